// Times the large-file scan of a chosen folder against the tools that do the same
// reading, in the same run and on the same, warm trees:
//
//   ManualScanBenchmark SCRATCH_FOLDER [FOLDERS FILES BIG_FILES RULES]
//   ManualScanBenchmark generate SCRATCH_FOLDER FOLDERS FILES BIG_FILES
//   ManualScanBenchmark scan SCRATCH_FOLDER tree|big [RULES]
//   ManualScanBenchmark user FOLDER disk|installers [fresh] [live] [prepare]
//   ManualScanBenchmark rules COUNT
//   ManualScanBenchmark downloads SCRATCH_FOLDER
//
// The first form builds, inside SCRATCH_FOLDER (which must exist and hold nothing of
// value), a home with two chosen folders: "tree", folders of small files that the
// scan lists and examines but never offers, beside `du -s -b` of the same tree; and
// "big", a few sparse files of 100 MiB that the scan offers after digesting each
// twice, beside `sha256sum` run twice over them. Each measurement runs three times
// after one warm-up; the best time counts. `generate` only builds the trees and
// `scan` runs one scan of a tree already built, so that a tracer can count the
// system calls of the scan alone (bench/measure.sh manual). RULES enabled exclusion
// rules of the large-file scope, on folders of the home beside the trees, are read
// for every check; the checker answers every question "idle". `user` scans FOLDER as
// the application would for the user running it: the user's own configuration and
// exclusion store, the report summed up on standard output (its offers, its refusals
// but the folders walked, its warnings); `fresh` makes the service
// read every rule from "/" instead of through the data folder it holds for the scan,
// so that both can be timed in one run; `live` asks the activity service the
// application builds (open handles through lsof, running applications) instead of
// the idle checker; `prepare` then prepares a removal plan of every offered item, as
// the user's "clean" would before the confirmation (it deletes nothing), and times it. `rules` saves COUNT
// rules of the large-file scope, on folders "kept/N" of the running user's home, in the user's own store.
// `downloads` builds the folders a real home's Downloads reaches, as the tests judge them:
// "flat", 20,000 entries in one folder (two sparse files of 100 MiB and an installer
// among them), and "tree", 200 folders of 99 files (a large file in the first and in the
// last) beside an installer; it times the large-file and the installer scan of each
// against the scan's own deadline (15 seconds) and says whether each ended complete with
// its two or one offers. Run it as an ordinary user (`runuser -u nobody`) for the cost the
// user meets.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/policy/ScanConfiguration.hpp>
#include <core/service/CleanupService.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <system/activity/MacCleanupActivityService.hpp>
#include <system/activity/RunningApplications.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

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

double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& value) {
        return value.tv_sec + value.tv_usec / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
    double seconds = std::numeric_limits<double>::max();
    double processor = std::numeric_limits<double>::max();
};

template <class Body>
Timing bestOf(Body&& body) {
    body();
    Timing best;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const double processor = processorSeconds();
        body();
        best.seconds = std::min(
            best.seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        best.processor = std::min(best.processor, processorSeconds() - processor);
    }
    return best;
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::cerr << "failed: " << command << "\n";
        std::exit(1);
    }
}

std::string bigList(const std::string& home) {
    std::string list;
    for (const auto& entry : std::filesystem::directory_iterator(home + "/big")) {
        list += " '" + entry.path().string() + "'";
    }
    return list;
}

void generate(const std::string& home, int folders, int files, int bigFiles) {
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
    for (int file = 0; file < bigFiles; ++file) {
        const std::string path = home + "/big/" + std::to_string(file) + ".bin";
        std::ofstream(path).close();
        std::filesystem::resize_file(path, 104'857'600);
    }
}

// A service over the home whose rules, read afresh for every check, are `rules`
// folders beside the trees.
std::unique_ptr<CleanupService> serviceOver(const std::string& home, int rules) {
    const URL homeURL = URL::fileURL(home, true);
    const CleanupConfiguration configuration(homeURL, homeURL.appendingPathComponent("Library", true),
                                             homeURL.appendingPathComponent("tmp", true), {}, 250'000, 64,
                                             CleanupConfiguration::Age(0), CleanupConfiguration::Age(0),
                                             CleanupConfiguration::Age(0), std::nullopt);
    std::vector<ExclusionRule> list;
    for (int rule = 0; rule < rules; ++rule) {
        const std::string folder = home + "/kept/" + std::to_string(rule);
        std::filesystem::create_directories(folder);
        list.emplace_back(UUID::random(), URL::fileURL(folder, true), ExclusionScope::disk, true);
    }
    return std::make_unique<CleanupService>(
        configuration, std::make_shared<IdleChecker>(), [list] { return list; },
        CleanupDescriptor::ContentBoundary{}, bootClock(), CleanupService::Measurement{},
        CleanupDescriptor::RemovalBoundaryHook{});
}

struct Scanned {
    std::size_t offered = 0;
    std::string state;
};

Scanned scan(CleanupService& service, const std::string& folder,
             ExclusionScope scope = ExclusionScope::disk) {
    const CleanupScanReport report = service.scanManual(URL::fileURL(folder, true), scope, {}, {});
    Scanned scanned;
    for (const CleanupCandidate& item : report.items) {
        scanned.offered += item.eligibility.canSelect() ? 1 : 0;
    }
    const CleanupCategoryState& category = report.categoryStates.begin()->second;
    scanned.state = category.kind == CleanupCategoryState::Kind::complete ? "complete" : category.reason;
    return scanned;
}

// The trees of `downloads`, as the tests lay them out.
void generateDownloads(const std::string& home) {
    const auto sparse = [](const std::string& path) {
        std::ofstream(path).close();
        std::filesystem::resize_file(path, 104'857'600);
    };
    std::filesystem::create_directories(home + "/flat");
    std::filesystem::create_directories(home + "/tree");
    ::chmod(home.c_str(), 0755);
    sparse(home + "/flat/big-1.bin");
    sparse(home + "/flat/big-2.bin");
    std::ofstream(home + "/flat/setup.dmg").close();
    for (int file = 3; file < 20'000; ++file) {
        std::ofstream(home + "/flat/" + std::to_string(file) + ".txt").close();
    }
    std::ofstream(home + "/tree/setup.dmg").close();
    for (int folder = 0; folder < 200; ++folder) {
        const std::string path = home + "/tree/f" + std::to_string(folder);
        std::filesystem::create_directories(path);
        for (int file = 0; file < 99; ++file) {
            if (file == 0 && (folder == 0 || folder == 199)) {
                sparse(path + "/0.bin");
            } else {
                std::ofstream(path + "/" + std::to_string(file) + ".txt").close();
            }
        }
    }
}

// Each scan of the downloads' trees, its best of three beside the deadline.
int timeDownloads(const std::string& scratch) {
    constexpr double deadline = 15;
    const std::string home = std::filesystem::canonical(scratch).string() + "/home";
    generateDownloads(home);
    const auto service = serviceOver(home, 0);
    struct Case {
        const char* tree;
        ExclusionScope scope;
        const char* name;
        std::size_t offers;
    };
    int over = 0;
    for (const Case& scanCase : {Case{"flat", ExclusionScope::disk, "large files", 2},
                                 Case{"flat", ExclusionScope::installers, "installers", 1},
                                 Case{"tree", ExclusionScope::disk, "large files", 2},
                                 Case{"tree", ExclusionScope::installers, "installers", 1}}) {
        Scanned scanned;
        const Timing timing =
            bestOf([&] { scanned = scan(*service, home + "/" + scanCase.tree, scanCase.scope); });
        const bool whole = scanned.state == "complete" && scanned.offered == scanCase.offers;
        over += whole && timing.seconds < deadline ? 0 : 1;
        std::cout << scanCase.tree << ", " << scanCase.name << ": " << timing.seconds << " s (cpu "
                  << timing.processor << " s) of the " << deadline << " s deadline, state " << scanned.state
                  << ", offered " << scanned.offered << " of " << scanCase.offers << "\n";
    }
    return over == 0 ? 0 : 1;
}

struct UserRun {
    std::string folder;
    ExclusionScope scope = ExclusionScope::disk;
    bool fresh = false;
    bool live = false;
    bool prepare = false;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A plan of every offered item, prepared and left unused: nothing is deleted.
void prepareOffers(CleanupService& service, const CleanupScanReport& report) {
    std::set<std::string> offered;
    for (const CleanupCandidate& item : report.items) {
        if (item.eligibility.canSelect()) {
            offered.insert(item.id);
        }
    }
    if (offered.empty()) {
        std::cout << "  nothing to prepare\n";
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        const CleanupRemovalPlan plan = service.prepare(report, offered);
        std::cout << "  prepared " << plan.items.size() << " of " << offered.size() << " items, "
                  << plan.totalSize.value_or(0) << " bytes, in " << secondsSince(start) << " s\n";
        for (const CleanupPreparationSkip& skip : plan.skippedItems) {
            std::cout << "    skipped " << skip.item.id << ": " << skip.message << "\n";
        }
    } catch (const std::exception& error) {
        std::cout << "  preparation refused after " << secondsSince(start) << " s: " << error.what() << "\n";
    }
}

// The scan of a folder as the running user: production configuration and store.
int scanAsUser(const UserRun& run) {
    const auto store = std::make_shared<ExclusionStore>(ScanConfiguration::currentUser().storage);
    const CleanupConfiguration configuration = CleanupConfiguration::currentUser();
    std::shared_ptr<CleanupActivityChecking> checker = std::make_shared<IdleChecker>();
    if (run.live) {
        // As the application composes it.
        checker = std::make_shared<MacCleanupActivityService>(
            std::make_shared<WorkspaceCommandRunner>(), nullptr,
            std::make_shared<SystemRunningApplications>(configuration.applicationRoots()));
    }
    CleanupService held(configuration, checker, store);
    CleanupService unheld(
        configuration, checker, [store] { return store->load(); }, CleanupDescriptor::ContentBoundary{},
        bootClock(), CleanupService::Measurement{}, CleanupDescriptor::RemovalBoundaryHook{});
    CleanupService& service = run.fresh ? unheld : held;
    const auto start = std::chrono::steady_clock::now();
    const CleanupScanReport report = service.scanManual(URL::fileURL(run.folder, true), run.scope, {}, {});
    const double seconds = secondsSince(start);
    const CleanupCategoryState& state = report.categoryStates.begin()->second;
    std::cout << "uid " << ::getuid() << ", " << report.items.size() << " items in " << seconds
              << " s, state "
              << (state.kind == CleanupCategoryState::Kind::complete ? "complete" : state.reason) << "\n";
    // Every offer, and every refusal but the folders listed only to be walked.
    std::size_t walked = 0;
    for (const CleanupCandidate& item : report.items) {
        if (item.eligibility.canSelect()) {
            std::cout << "  offered " << item.id << " (" << item.size.value_or(0)
                      << " bytes): " << item.eligibility.reason << "\n";
        } else if (item.eligibility.reason == "Папка доступна только для просмотра") {
            ++walked;
        } else {
            std::cout << "  refused " << item.id << ": " << item.eligibility.reason << "\n";
        }
    }
    std::cout << "  " << walked << " folders listed to be walked\n";
    for (const ScanWarning& warning : report.warnings) {
        std::cout << "  warning " << (warning.path ? warning.path->path() : "-") << ": " << warning.message
                  << "\n";
    }
    if (run.prepare) {
        prepareOffers(service, report);
    }
    return 0;
}

// COUNT rules of the large-file scope in the running user's own store.
int saveRules(int count) {
    const URL home = CleanupConfiguration::currentUser().homeURL();
    std::vector<ExclusionRule> list;
    for (int rule = 0; rule < count; ++rule) {
        const URL folder = home.appendingPathComponent("kept/" + std::to_string(rule), true);
        std::filesystem::create_directories(folder.path());
        list.emplace_back(UUID::random(), folder, ExclusionScope::disk, true);
    }
    ExclusionStore(ScanConfiguration::currentUser().storage).save(list);
    std::cout << count << " rules in "
              << ExclusionStore(ScanConfiguration::currentUser().storage).fileURL().path() << "\n";
    return 0;
}

int usage(const char* program) {
    std::cerr << "usage: " << program << " SCRATCH_FOLDER [FOLDERS FILES BIG_FILES RULES]\n"
              << "       " << program << " generate SCRATCH_FOLDER FOLDERS FILES BIG_FILES\n"
              << "       " << program << " scan SCRATCH_FOLDER tree|big [RULES]\n"
              << "       " << program << " user FOLDER disk|installers [fresh] [live] [prepare]\n"
              << "       " << program << " rules COUNT\n"
              << "       " << program << " downloads SCRATCH_FOLDER\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage(argv[0]);
    }
    const std::string mode = argv[1];
    if (mode == "user") {
        if (argc < 4) {
            return usage(argv[0]);
        }
        UserRun run{argv[2],
                    std::string(argv[3]) == "installers" ? ExclusionScope::installers : ExclusionScope::disk};
        for (int index = 4; index < argc; ++index) {
            const std::string option = argv[index];
            if (option == "fresh") {
                run.fresh = true;
            } else if (option == "live") {
                run.live = true;
            } else if (option == "prepare") {
                run.prepare = true;
            } else {
                return usage(argv[0]);
            }
        }
        return scanAsUser(run);
    }
    if (mode == "downloads") {
        return argc < 3 ? usage(argv[0]) : timeDownloads(argv[2]);
    }
    if (mode == "rules") {
        return argc < 3 ? usage(argv[0]) : saveRules(std::max(0, std::atoi(argv[2])));
    }
    if (mode == "generate" || mode == "scan") {
        if (argc < 4) {
            return usage(argv[0]);
        }
        const std::string home = std::filesystem::canonical(argv[2]).string() + "/home";
        if (mode == "generate") {
            if (argc < 6) {
                return usage(argv[0]);
            }
            generate(home, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
            return 0;
        }
        const auto service = serviceOver(home, argc > 4 ? std::atoi(argv[4]) : 0);
        const auto start = std::chrono::steady_clock::now();
        const Scanned scanned = scan(*service, home + "/" + argv[3]);
        std::cout << "scan "
                  << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
                  << " s, state " << scanned.state << ", offered " << scanned.offered << "\n";
        return 0;
    }

    const std::string home = std::filesystem::canonical(argv[1]).string() + "/home";
    const int folders = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    const int files = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100;
    const int bigFiles = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    const int rules = argc > 5 ? std::max(0, std::atoi(argv[5])) : 0;
    generate(home, folders, files, bigFiles);
    const auto service = serviceOver(home, rules);

    Scanned scanned;
    const Timing treeScan = bestOf([&] { scanned = scan(*service, home + "/tree"); });
    const Timing du = bestOf([&] { run("du -s -b '" + home + "/tree' > /dev/null"); });
    std::cout << "tree: " << folders << " folders x " << files << " files, " << rules << " rules, state "
              << scanned.state << ", offered " << scanned.offered << "\n"
              << "  scan " << treeScan.seconds << " s (cpu " << treeScan.processor << " s), du -s -b "
              << du.seconds << " s, ratio " << treeScan.seconds / du.seconds << "\n";

    const Timing bigScan = bestOf([&] { scanned = scan(*service, home + "/big"); });
    const std::string list = bigList(home);
    const Timing sha = bestOf([&] {
        run("sha256sum" + list + " > /dev/null");
        run("sha256sum" + list + " > /dev/null");
    });
    std::cout << "big: " << bigFiles << " files of 100 MiB, state " << scanned.state << ", offered "
              << scanned.offered << "\n"
              << "  scan " << bigScan.seconds << " s, sha256sum twice " << sha.seconds << " s, ratio "
              << bigScan.seconds / sha.seconds << "\n";
    return 0;
}
