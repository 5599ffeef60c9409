// The machine's programs beside the bundles, read from fixture folders laid out as a
// desktop, Flatpak and PATH lay them out: links, odd files and limits included.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/applications/InstalledProgramsReader.hpp>

namespace sorvel::installed_programs_reader_test {
namespace {

using test::makeFolder;
using test::makeSymlink;
using test::TemporaryFolder;
using test::writeFile;

// "title | names | identifiers | program" per program, paths below the folder as "~".
std::vector<std::string> linesOf(const InstalledPrograms& programs, const std::string& folder) {
    const auto below = [&](std::string text) {
        for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder)) {
            text.replace(at, folder.size(), "~");
        }
        return text;
    };
    const auto joined = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) {
            text += (text.empty() ? "" : ",") + name;
        }
        return text;
    };
    std::vector<std::string> lines;
    for (const InstalledProgram& program : programs.programs) {
        lines.push_back(below(program.title + " | " + joined(program.names) + " | " +
                              joined(program.identifiers) + " | " + program.programPath.value_or("-")));
    }
    return lines;
}

std::vector<std::string> warningLines(const InstalledPrograms& programs) {
    std::vector<std::string> lines;
    for (const ScanWarning& warning : programs.warnings) {
        lines.push_back((warning.path ? warning.path->path() : "-") + " | " + warning.message);
    }
    return lines;
}

void writeEntry(const std::string& path, const std::string& keys) {
    writeFile(path, "[Desktop Entry]\nType=Application\n" + keys);
}

TEST(InstalledProgramsReaderTest, EveryFolderKindGivesItsProgramsAndNoLinkIsFollowedInside) {
    const TemporaryFolder folder;
    // The data home's entries: a plain one, one in a subfolder, a Flatpak-like link
    // whose target says more, and what is no entry at all.
    makeFolder(folder / "data");
    makeFolder(folder / "data/applications");
    writeEntry(folder / "data/applications/code.desktop", "Name=Visual Studio Code\nExec=/usr/bin/code %F\n");
    makeFolder(folder / "data/applications/kde4");
    writeEntry(folder / "data/applications/kde4/foo.desktop",
               "Name=Foo\nStartupWMClass=FooWindow\nExec=foo\n");
    makeFolder(folder / "outside");
    writeEntry(folder / "outside/org.example.Linked.desktop", "Name=Hidden Behind A Link\n");
    makeSymlink(folder / "outside/org.example.Linked.desktop",
                folder / "data/applications/org.example.Linked.desktop");
    makeFolder(folder / "outside/apps");
    writeEntry(folder / "outside/apps/inner.desktop", "Name=Inner\n");
    makeSymlink(folder / "outside/apps", folder / "data/applications/linked-folder");
    writeFile(folder / "data/applications/bad.desktop", "[Desktop Entry]\nName=Caf\xE9\n");
    writeFile(folder / "data/applications/plain.desktop", "just text");
    writeEntry(folder / "data/applications/.hidden.desktop", "Name=Hidden\n");
    writeEntry(folder / "data/applications/notes.txt", "Name=Notes\n");
    ASSERT_EQ(::mkfifo((folder / "data/applications/pipe.desktop").c_str(), 0644), 0);
    // A data folder whose "applications" is itself a link: the named folder is followed.
    makeFolder(folder / "real-apps");
    writeEntry(folder / "real-apps/signal-desktop.desktop",
               "Name=Signal\nExec=/opt/Signal/signal-desktop --no-sandbox %U\n");
    makeFolder(folder / "share");
    makeSymlink(folder / "real-apps", folder / "share/applications");
    // Flatpak's applications, a PATH folder with a link and a folder, the same PATH
    // folder by a second name, and a folder that is absent.
    makeFolder(folder / "flatpak");
    makeFolder(folder / "flatpak/org.signal.Signal");
    makeFolder(folder / "bin");
    writeFile(folder / "bin/slack", "#!/bin/sh\n");
    makeSymlink("/nonexistent/code", folder / "bin/code");
    makeFolder(folder / "bin/lib");
    makeSymlink(folder / "bin", folder / "bin-again");

    const InstalledProgramsReader reader({{folder / "data/applications", folder / "share/applications"},
                                          {folder / "flatpak", folder / "missing"},
                                          {folder / "bin", folder / "bin-again", folder / "missing"}});
    const InstalledPrograms programs = reader.installedPrograms({});
    EXPECT_EQ(
        linesOf(programs, folder.path()),
        (std::vector<std::string>{
            "Visual Studio Code | code,Visual Studio Code,code | code | /usr/bin/code",
            "Foo | kde4-foo,Foo,FooWindow,foo | kde4-foo | -",
            "org.example.Linked | org.example.Linked | org.example.Linked | -",
            "Signal | signal-desktop,Signal,signal-desktop | signal-desktop | /opt/Signal/signal-desktop",
            "org.signal.Signal | org.signal.Signal | org.signal.Signal | -",
            "~/bin/code | code |  | ~/bin/code",
            "~/bin/slack | slack |  | ~/bin/slack",
        }));
    EXPECT_EQ(warningLines(programs), std::vector<std::string>{});
    EXPECT_TRUE(programs.isComplete);
}

TEST(InstalledProgramsReaderTest, ADesktopFileIsReadOnlyUpToItsBound) {
    const TemporaryFolder folder;
    makeFolder(folder / "applications");
    // The bound falls inside a two-byte character of the comment: the cut line is dropped.
    std::string comment = "#";
    for (int count = 0; count < 3000; ++count) {
        comment += "é";
    }
    writeEntry(folder / "applications/huge.desktop", "Name=Huge\n" + comment + "\nStartupWMClass=Late\n");
    writeEntry(folder / "applications/small.desktop", "Name=Small\nStartupWMClass=Early\n");
    InstalledProgramsReader::Limits limits;
    limits.maxDesktopFileBytes = 1024;
    const InstalledProgramsReader reader({{folder / "applications"}, {}, {}}, limits);
    EXPECT_EQ(
        linesOf(reader.installedPrograms({}), folder.path()),
        (std::vector<std::string>{"Huge | huge,Huge | huge | -", "Small | small,Small,Early | small | -"}));
}

TEST(InstalledProgramsReaderTest, AFolderThatCannotBeReadIsAWarningAndTheRestIsRead) {
    const TemporaryFolder folder;
    makeFolder(folder / "locked");
    makeFolder(folder / "locked/applications", 0);
    makeFolder(folder / "open");
    writeEntry(folder / "open/code.desktop", "Name=Visual Studio Code\nExec=/usr/bin/code %F\n");
    makeFolder(folder / "bin");
    writeFile(folder / "bin/slack");
    for (const char* path :
         {"", "locked", "locked/applications", "open", "open/code.desktop", "bin", "bin/slack"}) {
        SORVEL_SKIP_IF_REFUSED(test::giveToUnprivileged(folder / path));
    }
    const std::string locked = folder / "locked/applications";
    const std::vector<std::string> expectedWarnings{
        locked + " | Не удалось прочитать папку установленных программ: " + locked + " (отказано в доступе)"};
    const std::string verdict = test::runUnprivileged([&]() -> std::string {
        const InstalledProgramsReader reader({{locked, folder / "open"}, {}, {folder / "bin"}});
        const InstalledPrograms programs = reader.installedPrograms({});
        const std::vector<std::string> expected{
            "Visual Studio Code | code,Visual Studio Code,code | code | /usr/bin/code",
            "~/bin/slack | slack |  | ~/bin/slack"};
        if (linesOf(programs, folder.path()) != expected) {
            return "programs: " + std::to_string(programs.programs.size());
        }
        if (warningLines(programs) != expectedWarnings) {
            return "warnings: " +
                   (programs.warnings.empty() ? std::string("none") : programs.warnings[0].message);
        }
        return programs.isComplete ? "the list reads as complete" : "";
    });
    EXPECT_EQ(verdict, "");
}

TEST(InstalledProgramsReaderTest, AReadingEndsAtItsLimitsAsIncomplete) {
    const TemporaryFolder folder;
    makeFolder(folder / "bin");
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        writeFile(folder / ("bin/" + std::string(name)));
    }
    const InstalledProgramFolders folders{{}, {}, {folder / "bin"}};

    InstalledProgramsReader::Limits few;
    few.maxEntries = 3;
    const InstalledPrograms counted = InstalledProgramsReader(folders, few).installedPrograms({});
    EXPECT_EQ(counted.programs.size(), 3U);
    EXPECT_EQ(warningLines(counted),
              std::vector<std::string>{folder / "bin | Достигнут предел чтения установленных программ"});
    EXPECT_FALSE(counted.isComplete);

    // A clock that moves a millisecond at each look: two entries fit in two milliseconds.
    InstalledProgramsReader::Limits brief;
    brief.maxDuration = std::chrono::milliseconds(2);
    platform::BootClock::time_point now{};
    const InstalledPrograms timed = InstalledProgramsReader(folders, brief, [&] {
                                        now += std::chrono::milliseconds(1);
                                        return now;
                                    }).installedPrograms({});
    EXPECT_EQ(timed.programs.size(), 2U);
    EXPECT_EQ(warningLines(timed),
              std::vector<std::string>{"- | Истекло время чтения установленных программ"});
    EXPECT_FALSE(timed.isComplete);

    std::stop_source stop;
    stop.request_stop();
    const InstalledPrograms stopped = InstalledProgramsReader(folders).installedPrograms(stop.get_token());
    EXPECT_TRUE(stopped.programs.empty());
    EXPECT_EQ(warningLines(stopped), std::vector<std::string>{});
    EXPECT_FALSE(stopped.isComplete);
}

TEST(InstalledProgramsReaderTest, TheFoldersOfAnEnvironment) {
    struct EnvironmentCase {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<std::string> applications;
        std::vector<std::string> programs;
    };
    const std::vector<std::string> exported{"/var/lib/flatpak/exports/share/applications",
                                            "/home/u/.local/share/flatpak/exports/share/applications",
                                            "/var/lib/snapd/desktop/applications"};
    const auto with = [&](std::vector<std::string> first) {
        first.insert(first.end(), exported.begin(), exported.end());
        return first;
    };
    for (const EnvironmentCase& c : std::vector<EnvironmentCase>{
             {"the defaults",
              {},
              with({"/home/u/.local/share/applications", "/usr/local/share/applications",
                    "/usr/share/applications"}),
              {"/usr/local/bin", "/usr/bin", "/bin"}},
             {"set lists, relative and empty entries left out, each folder once",
              {{"XDG_DATA_DIRS", "/opt/share/:relative/share::/usr/share:/var/lib/flatpak/exports/share"},
               {"PATH", "/home/u/bin:.:bin::/usr/bin/:/opt/tools"}},
              {"/home/u/.local/share/applications", "/opt/share/applications", "/usr/share/applications",
               "/var/lib/flatpak/exports/share/applications",
               "/home/u/.local/share/flatpak/exports/share/applications",
               "/var/lib/snapd/desktop/applications"},
              {"/home/u/bin", "/usr/bin", "/opt/tools", "/usr/local/bin", "/bin"}},
             {"empty values as unset",
              {{"XDG_DATA_DIRS", ""}, {"PATH", ""}},
              with({"/home/u/.local/share/applications", "/usr/local/share/applications",
                    "/usr/share/applications"}),
              {"/usr/local/bin", "/usr/bin", "/bin"}},
         }) {
        const InstalledProgramFolders folders =
            InstalledProgramFolders::forEnvironment("/home/u/.local/share", [&](const std::string& key) {
                const auto found = c.environment.find(key);
                return found == c.environment.end() ? std::nullopt
                                                    : std::optional<std::string>(found->second);
            });
        EXPECT_EQ(folders.applications, c.applications) << c.name;
        EXPECT_EQ(folders.flatpakApplications,
                  (std::vector<std::string>{"/var/lib/flatpak/app", "/home/u/.local/share/flatpak/app"}))
            << c.name;
        EXPECT_EQ(folders.programs, c.programs) << c.name;
    }
}

} // namespace
} // namespace sorvel::installed_programs_reader_test
