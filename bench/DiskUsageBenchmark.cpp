// Measures a generated tree of 200,000 files and /usr with the workspace disk walk,
// `du -s -b` and `gdu -n -p -a -x --no-prefix`, warm cache, the three alternating,
// five runs each, and prints the median times and the two ratios.
//
//   DiskUsageBenchmark [runs [extra-root ...]]
//   DiskUsageBenchmark --once ROOT      one walk of ROOT, for strace -c
//
// The generated tree lives in a fresh folder under /tmp and is removed at the end.
// The walk's budget is set above any tree measured here, so that every entry is
// read as du and gdu read it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/stores/ExclusionStore.hpp>
#include <platform/UniqueFd.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>
#include <system/workspace/WorkspaceService.hpp>

#include "PeerProcess.hpp"

namespace {

using namespace sorvel;
using Clock = std::chrono::steady_clock;

constexpr int budgetAboveEveryTree = 100'000'000;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void makeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0) {
        throw std::runtime_error("mkdir " + path);
    }
}

void writeSmallFile(const std::string& path, std::size_t bytes) {
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    const std::string data(bytes, 'x');
    if (!fd.valid() || ::write(fd.get(), data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
        throw std::runtime_error("write " + path);
    }
}

// 20 top-level folders, each of 20 folders of 500 files: 200,000 files.
void generate(const std::string& root) {
    makeFolder(root);
    for (int top = 0; top < 20; ++top) {
        const std::string topPath = root + "/top" + std::to_string(top);
        makeFolder(topPath);
        for (int inner = 0; inner < 20; ++inner) {
            const std::string innerPath = topPath + "/inner" + std::to_string(inner);
            makeFolder(innerPath);
            for (int file = 0; file < 500; ++file) {
                writeSmallFile(innerPath + "/file" + std::to_string(file),
                               static_cast<std::size_t>(file % 7));
            }
        }
    }
}

// The peer tool's wall time for one run.
double timePeer(std::vector<std::string> arguments) {
    return bench::runPeer(std::move(arguments)).wallSeconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void compare(WorkspaceService& service, const std::string& root, int runs) {
    const URL url = URL::fileURL(root, true);
    // Warm the cache once with every tool.
    const DiskUsageReport warm = service.disk(url);
    timePeer({"/usr/bin/du", "-s", "-b", root});
    timePeer({"/usr/bin/gdu", "-n", "-p", "-a", "-x", "--no-prefix", root});

    std::vector<double> walk;
    std::vector<double> du;
    std::vector<double> gdu;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        const DiskUsageReport report = service.disk(url);
        walk.push_back(secondsSince(start));
        du.push_back(timePeer({"/usr/bin/du", "-s", "-b", root}));
        gdu.push_back(timePeer({"/usr/bin/gdu", "-n", "-p", "-a", "-x", "--no-prefix", root}));
    }
    std::printf("%s: %zu items, %zu warnings, measured %llu bytes\n", root.c_str(), warm.items.size(),
                warm.warnings.size(), static_cast<unsigned long long>(warm.measuredSize.value_or(0)));
    for (std::size_t index = 0; index < std::min<std::size_t>(warm.warnings.size(), 3); ++index) {
        std::printf("  warning: %s\n", warm.warnings[index].c_str());
    }
    const double walkSeconds = median(walk);
    const double duSeconds = median(du);
    const double gduSeconds = median(gdu);
    std::printf("  disk walk  %8.3f s (median of %d)\n", walkSeconds, runs);
    std::printf("  du -s -b   %8.3f s\n", duSeconds);
    std::printf("  gdu        %8.3f s\n", gduSeconds);
    std::printf("  ratio walk / du:  %.2f\n", walkSeconds / duSeconds);
    std::printf("  ratio walk / gdu: %.2f\n", walkSeconds / gduSeconds);
}

} // namespace

int main(int argc, char** argv) {
    std::string pattern = "/tmp/disk-usage-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::cerr << "mkdtemp failed\n";
        return 1;
    }
    const std::string work = std::filesystem::canonical(pattern).string();
    int result = 0;
    try {
        // The application's matcher, over a Library without rules.
        auto exclusions = std::make_shared<ExclusionStore>(URL::fileURL(work + "/Library", true));
        WorkspaceService service(exclusions, std::make_shared<WorkspaceCommandRunner>(),
                                 URL::fileURL(work + "/history", true), budgetAboveEveryTree, false);
        if (argc > 2 && std::string(argv[1]) == "--once") {
            const auto report = service.disk(URL::fileURL(argv[2], true));
            std::printf("%zu items, %zu warnings\n", report.items.size(), report.warnings.size());
        } else {
            const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
            const std::string tree = work + "/tree";
            const auto start = Clock::now();
            generate(tree);
            std::printf("generated 200,000 files (%.2f s)\n", secondsSince(start));
            compare(service, tree, runs);
            compare(service, "/usr", runs);
            for (int index = 2; index < argc; ++index) {
                compare(service, argv[index], runs);
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "benchmark failed: " << error.what() << "\n";
        result = 1;
    }
    std::filesystem::remove_all(work);
    return result;
}
