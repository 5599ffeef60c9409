// What reading the machine's programs costs on the shapes that once took it past its
// bound: a 256 KiB desktop file reached by 1,001 names beside 1,000 small ones, and
// Exec lines of 256 KiB whose env splits its own splits. Prints the best of five
// readings (wall and this thread's CPU time) beside the reading's own bound, and the
// splits' reading alone.
//
//   InstalledProgramsBenchmark SCRATCH_FOLDER
//
// SCRATCH_FOLDER must exist and hold nothing of value: the entries are made in a
// fresh folder inside it and removed at the end. Exits 1 when a reading is not whole
// or not within its bound.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <system/applications/DesktopEntryNames.hpp>
#include <system/applications/InstalledProgramsReader.hpp>

namespace {

using namespace sorvel;
using Clock = std::chrono::steady_clock;

double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Timing {
    double seconds = 1e300;
    double processor = 1e300;
};

Timing bestOf(int runs, const std::function<void()>& work) {
    Timing best;
    for (int run = 0; run < runs; ++run) {
        const auto started = Clock::now();
        const double startedProcessor = threadSeconds();
        work();
        best.seconds = std::min(best.seconds, std::chrono::duration<double>(Clock::now() - started).count());
        best.processor = std::min(best.processor, threadSeconds() - startedProcessor);
    }
    return best;
}

void writeEntry(const std::string& path, const std::string& body) {
    std::ofstream(path) << "[Desktop Entry]\n" << body;
}

// An Exec line of about `bytes` whose env splits each next "-S" again.
std::string envSplitsExec(std::size_t bytes) {
    std::string exec = "env";
    while (exec.size() < bytes) {
        exec += " -S";
    }
    return exec + " /usr/bin/splits";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SCRATCH_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string entries =
        std::filesystem::canonical(argv[1]).string() + "/programs-" + std::to_string(::getpid());
    std::filesystem::create_directories(entries);
    writeEntry(entries + "/splits.desktop", "Name=Splits\nExec=" + envSplitsExec(256 * 1024 - 64) + "\n");
    writeEntry(entries + "/big.desktop", "Name=Big\n#" + std::string(256 * 1024 - 64, 'x') + "\n");
    for (int index = 0; index < 1000; ++index) {
        std::filesystem::create_hard_link(entries + "/big.desktop",
                                          entries + "/big" + std::to_string(index) + ".desktop");
        writeEntry(entries + "/small" + std::to_string(index) + ".desktop", "Name=Small\n");
    }

    const double bound = std::chrono::duration<double>(InstalledProgramLimits{}.maxDuration).count();
    InstalledPrograms programs;
    const Timing reading = bestOf(5, [&] {
        programs = InstalledProgramsReader({{entries}, {}, {}}).installedPrograms({});
    });
    const bool whole = programs.isComplete && programs.programs.size() == 2002;
    std::printf("2,002 entries, one file of 1,001 names: %.3f s (cpu %.3f s) of the %.0f s bound, %s\n",
                reading.seconds, reading.processor, bound, whole ? "whole" : "NOT whole");

    std::string nested = "env -S";
    while (nested.size() < 256 * 1024) {
        nested += "-S";
    }
    nested += "/usr/bin/tool";
    const std::string repeated = envSplitsExec(256 * 1024);
    std::size_t named = 0;
    const Timing splits =
        bestOf(5, [&] { named = execPrograms(repeated).size() + execPrograms(nested).size(); });
    std::printf("env splits of 256 KiB, repeated and nested: %.3f s (cpu %.3f s), %zu programs named\n",
                splits.seconds, splits.processor, named);

    std::filesystem::remove_all(entries);
    return whole && reading.seconds < bound ? 0 : 1;
}
