// Deletes a generated tree through the quarantine deletion, an identical tree through
// the uninstaller's permanent removal and a third with rm -rf, and prints the times,
// their ratios and the peak memory of this process.
//
//   QuarantineDeleteBenchmark [folders [files-per-folder [work-folder [depth [data]]]]]
//
// Defaults: 100 folders of 1,000 empty files in a fresh folder under /tmp, each folder
// directly inside the item (depth 1). With a depth of 8 every folder lies eight levels
// below the item. With "data" every file holds a few bytes and the data is synced to
// disk before anything is timed. The work folder is created with mkdtemp and removed
// at the end.
//
// For counting system calls (bench/measure-deletion.sh) the same program also runs one
// step at a time on a tree it made before:
//
//   QuarantineDeleteBenchmark generate TREE folders files depth empty|data
//   QuarantineDeleteBenchmark snapshot ITEM
//   QuarantineDeleteBenchmark delete ITEM
//   QuarantineDeleteBenchmark uninstall ITEM
//
// "generate" makes TREE/parent (private) holding the item TREE/parent/item; "snapshot"
// takes the snapshot a cleanup offers; "delete" takes it and deletes the item, so that
// the difference of the two counts is the deletion's own; "uninstall" removes the item
// as the uninstaller does, with the identity recorded a moment before.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <core/applications/NativeFileRemover.hpp>
#include <core/descriptor/CleanupDescriptor+Removal.hpp>
#include <core/descriptor/CleanupDescriptor+Snapshot.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <platform/OtherWriters.hpp>
#include <platform/UniqueFd.hpp>

extern char** environ;

namespace {

using namespace sorvel;
using Clock = std::chrono::steady_clock;

struct Shape {
    int folders = 100;
    int files = 1000;
    int depth = 1;
    bool data = false;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of this process, which a loaded machine does not stretch as it
// stretches the wall clock.
double cpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

long peakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void makeFolder(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0) {
        throw std::runtime_error("mkdir " + path);
    }
}

void writeFile(const std::string& path, bool data) {
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd.valid() || (data && ::write(fd.get(), "data", 4) != 4)) {
        throw std::runtime_error("write " + path);
    }
}

void generate(const std::string& root, const Shape& shape) {
    makeFolder(root, 0755);
    for (int folder = 0; folder < shape.folders; ++folder) {
        std::string path = root + "/d" + std::to_string(folder);
        makeFolder(path, 0755);
        for (int level = 2; level <= shape.depth; ++level) {
            path += "/l" + std::to_string(level);
            makeFolder(path, 0755);
        }
        for (int file = 0; file < shape.files; ++file) {
            writeFile(path + "/f" + std::to_string(file), shape.data);
        }
    }
}

// rm -rf started directly, without a shell.
int removeWithRm(const std::string& path) {
    std::string program = "/bin/rm";
    std::string flags = "-rf";
    std::string target = path;
    std::vector<char*> arguments{program.data(), flags.data(), target.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CleanupConfiguration configurationFor(const std::string& work) {
    const URL home = URL::fileURL(work + "/home", true);
    return CleanupConfiguration(home, home.appendingPathComponent("Library", true),
                                home.appendingPathComponent("tmp", true), {}, 1'000'000, 64,
                                CleanupConfiguration::Age(0), CleanupConfiguration::Age(0),
                                CleanupConfiguration::Age(0), std::nullopt);
}

// Each within one reading of the account database, as the service's scan and each of
// its deletions are.
CleanupDescriptor::Snapshot offered(const std::string& item, const CleanupConfiguration& configuration) {
    platform::AccountTableScope accounts;
    return CleanupDescriptor::snapshot(URL::fileURL(item), configuration, nullptr,
                                       CleanupDescriptor::ContentPolicy::metadataOnly, nullptr);
}

std::optional<URL> deleted(const std::string& item, const CleanupDescriptor::Snapshot& expected,
                           const CleanupConfiguration& configuration) {
    platform::AccountTableScope accounts;
    return CleanupDescriptor::delete_(URL::fileURL(item), expected, configuration, nullptr);
}

// One step on a tree made before; see the head of the file.
int runStep(std::string_view step, int argc, char** argv) {
    if (step == "generate" && argc == 7) {
        const std::string tree = argv[2];
        const Shape shape{std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                          std::string_view(argv[6]) == "data"};
        makeFolder(tree, 0755);
        makeFolder(tree + "/parent", 0700);
        generate(tree + "/parent/item", shape);
        ::sync();
        return 0;
    }
    if ((step == "snapshot" || step == "delete") && argc == 3) {
        const std::string item = argv[2];
        const CleanupConfiguration configuration =
            configurationFor(std::filesystem::path(item).parent_path().parent_path().string());
        auto start = Clock::now();
        double cpu = cpuSeconds();
        const auto expected = offered(item, configuration);
        std::printf("snapshot %zu nodes %.3f s cpu %.3f s\n", expected.nodes.size(), secondsSince(start),
                    cpuSeconds() - cpu);
        if (step == "delete") {
            start = Clock::now();
            cpu = cpuSeconds();
            const auto leftover = deleted(item, expected, configuration);
            std::printf("delete %.3f s cpu %.3f s%s\n", secondsSince(start), cpuSeconds() - cpu,
                        leftover ? " (quarantine left)" : "");
        }
        std::printf("peak %ld KiB\n", peakKilobytes());
        return 0;
    }
    if (step == "uninstall" && argc == 3) {
        const std::string item = argv[2];
        const auto start = Clock::now();
        const double cpu = cpuSeconds();
        NativeFileRemover().removeItem(URL::fileURL(item, true), removalIdentityAt(item));
        std::printf("uninstall %.3f s cpu %.3f s\n", secondsSince(start), cpuSeconds() - cpu);
        std::printf("peak %ld KiB\n", peakKilobytes());
        return 0;
    }
    std::cerr << "usage: see the head of QuarantineDeleteBenchmark.cpp\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]).find_first_not_of("0123456789") != std::string_view::npos) {
        try {
            return runStep(argv[1], argc, argv);
        } catch (const std::exception& error) {
            std::cerr << "benchmark failed: " << error.what() << "\n";
            return 1;
        }
    }
    Shape shape;
    shape.folders = argc > 1 ? std::atoi(argv[1]) : 100;
    shape.files = argc > 2 ? std::atoi(argv[2]) : 1000;
    std::string pattern =
        (argc > 3 ? std::string(argv[3]) : std::string("/tmp")) + "/quarantine-bench-XXXXXX";
    shape.depth = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
    shape.data = argc > 5 && std::string_view(argv[5]) == "data";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::cerr << "mkdtemp failed\n";
        return 1;
    }
    const std::string work = std::filesystem::canonical(pattern).string();
    int result = 0;
    try {
        const std::string parent = work + "/parent";
        makeFolder(parent, 0700);
        const std::string item = parent + "/item";
        const std::string copy = work + "/copy";
        const std::string bundle = work + "/bundle";

        auto start = Clock::now();
        generate(item, shape);
        generate(copy, shape);
        generate(bundle, shape);
        const long total = static_cast<long>(shape.folders) * shape.files;
        std::printf("generated three trees of %ld files in %d folders, %d deep, each (%.2f s)\n", total,
                    shape.folders, shape.depth, secondsSince(start));
        ::sync();

        const CleanupConfiguration configuration = configurationFor(work);
        start = Clock::now();
        const auto expected = offered(item, configuration);
        const double snapshotSeconds = secondsSince(start);

        start = Clock::now();
        const auto leftover = deleted(item, expected, configuration);
        const double quarantineSeconds = secondsSince(start);
        if (leftover || std::filesystem::exists(item)) {
            std::cerr << "the quarantine deletion left data behind\n";
            result = 1;
        }

        start = Clock::now();
        NativeFileRemover().removeItem(URL::fileURL(bundle, true), removalIdentityAt(bundle));
        const double uninstallSeconds = secondsSince(start);
        if (std::filesystem::exists(bundle)) {
            std::cerr << "the uninstaller's removal left data behind\n";
            result = 1;
        }

        start = Clock::now();
        const int status = removeWithRm(copy);
        const double rmSeconds = secondsSince(start);
        if (status != 0 || std::filesystem::exists(copy)) {
            std::cerr << "rm -rf failed\n";
            result = 1;
        }

        std::printf("snapshot when offered:  %8.3f s\n", snapshotSeconds);
        std::printf("quarantine deletion:    %8.3f s  (%.1f us per file)\n", quarantineSeconds,
                    quarantineSeconds * 1e6 / static_cast<double>(total));
        std::printf("uninstaller removal:    %8.3f s  (%.1f us per file)\n", uninstallSeconds,
                    uninstallSeconds * 1e6 / static_cast<double>(total));
        std::printf("rm -rf:                 %8.3f s  (%.1f us per file)\n", rmSeconds,
                    rmSeconds * 1e6 / static_cast<double>(total));
        std::printf("ratio (quarantine / rm -rf): %.1f\n", quarantineSeconds / rmSeconds);
        std::printf("ratio (uninstaller / rm -rf): %.1f\n", uninstallSeconds / rmSeconds);
        std::printf("peak memory of this process: %ld KiB\n", peakKilobytes());
    } catch (const std::exception& error) {
        std::cerr << "benchmark failed: " << error.what() << "\n";
        result = 1;
    }
    std::filesystem::remove_all(work);
    return result;
}
