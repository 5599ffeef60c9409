// What reading the machine's programs costs on the shapes that once took it past its
// bound: a 256 KiB desktop file reached by 1,001 names beside 1,000 small ones, and
// Exec lines of 256 KiB whose env splits its own splits; and on a desktop of 95,000
// entries written as distributions write theirs (translated names, a wrapper in
// Exec, an icon, an action), with the index of the names they claim. Prints the best
// of five readings (wall and this thread's CPU time) beside the reading's own bound,
// and the splits' reading alone.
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

#include <core/policy/ProgramClaims.hpp>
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

// The entry of the `index`th tool of a large desktop, as distributions write theirs.
std::string distributionEntry(int index) {
    const std::string number = std::to_string(index);
    std::string text = "Type=Application\nName=Tool " + number + "\n";
    for (const char* locale : {"de", "es", "fr", "it", "ja", "nl", "pl", "pt_BR", "ru", "uk", "zh_CN"}) {
        text += "Name[" + std::string(locale) + "]=Tool " + number + " " + locale + "\n";
        text += "Comment[" + std::string(locale) + "]=Edits the files of tool " + number + "\n";
    }
    text += "Comment=Edits the files of tool " + number + "\nKeywords=edit;tool;text;\n";
    text += "Exec=env GDK_BACKEND=x11 /usr/bin/tool-" + number + " --new-window %U\n";
    text += "TryExec=/usr/bin/tool-" + number + "\nIcon=org.example.Tool" + number + "\n";
    text += "StartupWMClass=Tool" + number + "\nMimeType=text/plain;\nActions=new-window;\n\n";
    text += "[Desktop Action new-window]\nName=New Window\nName[ru]=Новое окно\n";
    text += "Exec=/usr/bin/tool-" + number + " --new-window\n";
    return text;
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

    const std::string desktop =
        std::filesystem::canonical(argv[1]).string() + "/desktop-" + std::to_string(::getpid());
    std::filesystem::create_directories(desktop);
    constexpr int desktopEntries = 95'000;
    for (int index = 0; index < desktopEntries; ++index) {
        writeEntry(desktop + "/org.example.Tool" + std::to_string(index) + ".desktop", distributionEntry(index));
    }
    InstalledPrograms large;
    const Timing largeReading =
        bestOf(5, [&] { large = InstalledProgramsReader({{desktop}, {}, {}}).installedPrograms({}); });
    std::size_t names = 0;
    for (const InstalledProgram& program : large.programs) {
        names += program.names.size();
    }
    const bool largeWhole = large.isComplete && large.programs.size() == desktopEntries;
    std::printf("95,000 entries of a distribution: %.3f s (cpu %.3f s) of the %.0f s bound, %zu names, %s\n",
                largeReading.seconds, largeReading.processor, bound, names, largeWhole ? "whole" : "NOT whole");
    // Copies made beforehand: the reading hands its list over to the index.
    std::vector<InstalledPrograms> copies(5, large);
    const Timing indexing = bestOf(5, [&] {
        const ProgramClaims claims(std::move(copies.back()));
        copies.pop_back();
    });
    std::printf("their claims indexed: %.3f s (cpu %.3f s)\n", indexing.seconds, indexing.processor);
    std::filesystem::remove_all(desktop);
    return whole && largeWhole && reading.seconds < bound && largeReading.seconds < bound ? 0 : 1;
}
