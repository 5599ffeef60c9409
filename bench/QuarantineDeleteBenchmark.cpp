// Deletes a generated tree of about 100,000 files through the quarantine deletion
// and an identical tree with rm -rf, and prints both times and their ratio.
//
//   QuarantineDeleteBenchmark [folders [files-per-folder [work-folder]]]
//
// Defaults: 100 folders of 1,000 files in a fresh folder under /tmp. The work
// folder is created with mkdtemp and removed at the end.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <core/progress/CleanupConfiguration.hpp>
#include <core/descriptor/CleanupDescriptor+Removal.hpp>
#include <core/descriptor/CleanupDescriptor+Snapshot.hpp>
#include <platform/UniqueFd.hpp>

extern char** environ;

namespace {

using namespace sorvel;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void makeFolder(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0) {
        throw std::runtime_error("mkdir " + path);
    }
}

void writeSmallFile(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd.valid() || ::write(fd.get(), "data", 4) != 4) {
        throw std::runtime_error("write " + path);
    }
}

void generate(const std::string& root, int folders, int files) {
    makeFolder(root, 0755);
    for (int folder = 0; folder < folders; ++folder) {
        const std::string path = root + "/d" + std::to_string(folder);
        makeFolder(path, 0755);
        for (int file = 0; file < files; ++file) {
            writeSmallFile(path + "/f" + std::to_string(file));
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
                                home.appendingPathComponent("tmp", true), {}, 250'000, 64,
                                CleanupConfiguration::Age(0), CleanupConfiguration::Age(0),
                                CleanupConfiguration::Age(0), std::nullopt);
}

} // namespace

int main(int argc, char** argv) {
    const int folders = argc > 1 ? std::atoi(argv[1]) : 100;
    const int files = argc > 2 ? std::atoi(argv[2]) : 1000;
    std::string pattern =
        (argc > 3 ? std::string(argv[3]) : std::string("/tmp")) + "/quarantine-bench-XXXXXX";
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

        auto start = Clock::now();
        generate(item, folders, files);
        generate(copy, folders, files);
        const long total = static_cast<long>(folders) * files;
        std::printf("generated two trees of %ld files in %d folders each (%.2f s)\n", total, folders,
                    secondsSince(start));
        ::sync();

        const CleanupConfiguration configuration = configurationFor(work);
        start = Clock::now();
        const auto expected =
            CleanupDescriptor::snapshot(URL::fileURL(item), configuration, nullptr,
                                        CleanupDescriptor::ContentPolicy::metadataOnly, nullptr);
        const double snapshotSeconds = secondsSince(start);

        start = Clock::now();
        const auto leftover =
            CleanupDescriptor::delete_(URL::fileURL(item), expected, configuration, nullptr);
        const double quarantineSeconds = secondsSince(start);
        if (leftover || std::filesystem::exists(item)) {
            std::cerr << "the quarantine deletion left data behind\n";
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
        std::printf("rm -rf:                 %8.3f s  (%.1f us per file)\n", rmSeconds,
                    rmSeconds * 1e6 / static_cast<double>(total));
        std::printf("ratio (quarantine / rm -rf): %.1f\n", quarantineSeconds / rmSeconds);
    } catch (const std::exception& error) {
        std::cerr << "benchmark failed: " << error.what() << "\n";
        result = 1;
    }
    std::filesystem::remove_all(work);
    return result;
}
