// Times the large-file scan of a chosen folder against the tools that do the same
// reading, in the same run and on the same, warm trees:
//
//   ManualScanBenchmark SCRATCH_FOLDER [folders files-per-folder big-files]
//
// It builds, inside SCRATCH_FOLDER (which must exist and hold nothing of value), a
// home with two chosen folders: "tree", folders of small files that the scan lists and
// examines but never offers, beside `du -s -b` of the same tree; and "big", a few
// sparse files of 100 MiB that the scan offers after digesting each twice, beside
// `sha256sum` run twice over them. The checker answers every question "idle". Each
// measurement runs three times after one warm-up; the best time counts.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <core/service/CleanupService.hpp>

namespace {

using namespace sorvel;

// Idle for every question, so that the scan's own work is what is timed.
class IdleChecker final : public CleanupActivityChecking {
public:
    using CleanupActivityChecking::manualActivity;
    using CleanupActivityChecking::openHandles;
    using CleanupActivityChecking::ownerActivity;

    CleanupProbeState ownerActivity(const std::string&, const std::optional<URL>&) override {
        return CleanupProbeState::inactive();
    }
    CleanupProbeState openHandles(const URL&) override { return CleanupProbeState::inactive(); }
    CleanupProbeState manualActivity(const URL&, ExclusionScope) override {
        return CleanupProbeState::inactive();
    }
};

template <class Body>
double bestOf(Body&& body) {
    body();
    double best = std::numeric_limits<double>::max();
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        body();
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::cerr << "failed: " << command << "\n";
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " SCRATCH_FOLDER [FOLDERS FILES BIG_FILES]\n";
        return 2;
    }
    const std::string scratch = std::filesystem::canonical(argv[1]).string();
    const int folders = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const int files = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100;
    const int bigFiles = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    const std::string home = scratch + "/home";
    std::filesystem::create_directories(home + "/tree");
    std::filesystem::create_directories(home + "/big");
    ::chmod(home.c_str(), 0755);
    for (int folder = 0; folder < folders; ++folder) {
        const std::string path = home + "/tree/f" + std::to_string(folder);
        std::filesystem::create_directories(path);
        for (int file = 0; file < files; ++file) {
            std::ofstream(path + "/" + std::to_string(file) + ".txt") << "small file " << file << "\n";
        }
    }
    std::string bigList;
    for (int file = 0; file < bigFiles; ++file) {
        const std::string path = home + "/big/" + std::to_string(file) + ".bin";
        std::ofstream(path).close();
        std::filesystem::resize_file(path, 104'857'600);
        bigList += " '" + path + "'";
    }

    const URL homeURL = URL::fileURL(home, true);
    const CleanupConfiguration configuration(homeURL, homeURL.appendingPathComponent("Library", true),
                                             homeURL.appendingPathComponent("tmp", true), {}, 250'000, 64,
                                             CleanupConfiguration::Age(0), CleanupConfiguration::Age(0),
                                             CleanupConfiguration::Age(0), std::nullopt);
    CleanupService service(configuration, std::make_shared<IdleChecker>(),
                           [] { return std::vector<ExclusionRule>{}; }, {}, bootClock(), {}, {});

    const auto scan = [&](const std::string& folder, std::size_t& offered, std::string& state) {
        const CleanupScanReport report =
            service.scanManual(URL::fileURL(home + "/" + folder, true), ExclusionScope::disk, {}, {});
        offered = 0;
        for (const CleanupCandidate& item : report.items) {
            offered += item.eligibility.canSelect() ? 1 : 0;
        }
        const CleanupCategoryState& category = report.categoryStates.begin()->second;
        state = category.kind == CleanupCategoryState::Kind::complete ? "complete" : category.reason;
    };

    std::size_t offered = 0;
    std::string state;
    const double treeScan = bestOf([&] { scan("tree", offered, state); });
    const double du = bestOf([&] { run("du -s -b '" + home + "/tree' > /dev/null"); });
    std::cout << "tree: " << folders << " folders x " << files << " files, state " << state << ", offered "
              << offered << "\n"
              << "  scan " << treeScan << " s, du -s -b " << du << " s, ratio " << treeScan / du << "\n";

    const double bigScan = bestOf([&] { scan("big", offered, state); });
    const double sha = bestOf([&] {
        run("sha256sum" + bigList + " > /dev/null");
        run("sha256sum" + bigList + " > /dev/null");
    });
    std::cout << "big: " << bigFiles << " files of 100 MiB, state " << state << ", offered " << offered
              << "\n"
              << "  scan " << bigScan << " s, sha256sum twice " << sha << " s, ratio " << bigScan / sha
              << "\n";
    return 0;
}
