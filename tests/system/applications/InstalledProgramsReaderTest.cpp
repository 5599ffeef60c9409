// The machine's programs beside the bundles, read from fixture folders laid out as a
// desktop, Flatpak, PATH and the Nix and Guix profiles lay them out: links, odd and
// imperfect files and the bounds included.

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/model/UnicodeText.hpp>
#include <core/policy/ProgramClaims.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <support/ThreadTime.hpp>
#include <system/applications/InstalledProgramsReader.hpp>

namespace sorvel::installed_programs_reader_test {
namespace {

using test::makeFolder;
using test::makeSymlink;
using test::TemporaryFolder;
using test::writeFile;

// "title | names | identifiers | program | source" per program, paths below the folder
// as "~", and " | unread: names" for an entry not read whole whose file id gives names
// of its own; with `withFiles`, " | files: names" for its file names.
std::vector<std::string> linesOf(const InstalledPrograms& programs, const std::string& folder,
                                 bool withFiles = false) {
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
        lines.push_back(
            below(program.title + " | " + joined(program.names) + " | " + joined(program.identifiers) +
                  " | " + program.programPath.value_or("-") + " | " + program.source +
                  (program.unreadNames.empty() ? "" : " | unread: " + joined(program.unreadNames)) +
                  (program.readInPart ? " | read in part" : "") +
                  (withFiles && !program.fileNames.empty() ? " | files: " + joined(program.fileNames) : "")));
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

TEST(InstalledProgramsReaderTest, EveryFolderKindGivesItsProgramsAndLinksAreFollowedAsByTheDesktop) {
    const TemporaryFolder folder;
    // The data home's entries: a plain one, one in a subfolder, a Flatpak-like link
    // whose target says more, a linked folder, and what is no entry at all, which
    // still claims its file id.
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
                                          {folder / "bin", folder / "bin-again", folder / "missing"},
                                          folder.path()});
    const InstalledPrograms programs = reader.installedPrograms({});
    EXPECT_EQ(linesOf(programs, folder.path()),
              (std::vector<std::string>{
                  "bad | bad | bad | - | bad.desktop",
                  "Visual Studio Code | code,Visual Studio Code | code | /usr/bin/code | code.desktop",
                  "Foo | kde4-foo,Foo,FooWindow,foo | kde4-foo | - | kde4-foo.desktop",
                  "Inner | linked-folder-inner,Inner | linked-folder-inner | - | linked-folder-inner.desktop",
                  "Hidden Behind A Link | org.example.Linked,Hidden Behind A Link | org.example.Linked | - | "
                  "org.example.Linked.desktop",
                  "pipe | pipe | pipe | - | pipe.desktop",
                  "plain | plain | plain | - | plain.desktop",
                  "Signal | signal-desktop,Signal | signal-desktop | /opt/Signal/signal-desktop | "
                  "signal-desktop.desktop",
                  "org.signal.Signal | org.signal.Signal | org.signal.Signal | - | Flatpak",
                  "code | code |  | ~/bin/code | ~/bin/code",
                  "slack | slack |  | ~/bin/slack | ~/bin/slack",
              }));
    EXPECT_EQ(warningLines(programs), std::vector<std::string>{});
    EXPECT_TRUE(programs.isComplete);
}

// A file of `mode` whatever the umask.
void writeFileOfMode(const std::string& path, const std::string& text, mode_t mode) {
    writeFile(path, text);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Every record the session keeps of a program it may start gives its program: the
// autostart entries (switched off ones too), the user units of the service manager
// (linked from a .wants folder, masked, a template, a drop-in) and the program files
// of the applications folders. Each is shown by its path, and claims as its kind
// does: an entry as a menu's, a unit by its name and its Exec lines' words, a program
// file by its file name, every file name by its parts too.
TEST(InstalledProgramsReaderTest, EveryRecordTheSessionKeepsGivesItsProgram) {
    const TemporaryFolder folder;
    for (const char* path :
         {"config", "config/autostart", "xdg", "xdg/autostart", "config/systemd", "config/systemd/user",
          "config/systemd/user/default.target.wants", "config/systemd/user/chat.service.d", "lib",
          "lib/systemd", "lib/systemd/user", "Applications", "Applications/Tool.app", "outside"}) {
        makeFolder(folder / path);
    }
    writeEntry(
        folder / "config/autostart/signal.desktop",
        "Name=Signal\nExec=/opt/Signal/signal-desktop --start-in-tray\nX-GNOME-Autostart-enabled=false\n");
    writeEntry(folder / "xdg/autostart/org.example.Tray.desktop",
               "Name=Tray\nExec=sh -c 'exec tray-applet'\nHidden=true\n");
    makeSymlink(folder / "outside/gone.desktop", folder / "xdg/autostart/org.example.Gone.desktop");
    const std::string units = folder / "config/systemd/user";
    writeFile(units + "/messenger.service",
              "[Unit]\nDescription=Messenger\n[Service]\n"
              "ExecStart=-%h/Apps/Signal-7.36.0-x86_64.AppImage --start-in-tray\n");
    writeFile(units + "/sync@.service", "[Service]\nExecStart=/usr/bin/rclone mount %i\n");
    makeSymlink("/dev/null", units + "/tracker-miner.service");
    writeFile(units + "/README", "ExecStart=/usr/bin/readme\n");
    writeFile(units + "/chat.service.d/override.conf",
              "[Service]\nExecStart=\nExecStart=/opt/Chat/chat-beta\n");
    writeFile(units + "/chat.service.d/notes.txt", "ExecStart=/usr/bin/notes\n");
    writeFile(folder / "lib/systemd/user/chat.service", "[Service]\nExecStart=/usr/bin/chat\n");
    makeSymlink(folder / "lib/systemd/user/chat.service", units + "/default.target.wants/chat.service");
    // The applications folder: an AppImage run without an entry, a link to a program
    // elsewhere, and what runs nothing.
    writeFileOfMode(folder / "Applications/Signal-7.36.0-x86_64.AppImage", "ELF", 0755);
    writeFileOfMode(folder / "outside/run-me", "#!/bin/sh\n", 0700);
    makeSymlink(folder / "outside/run-me", folder / "Applications/Runner");
    writeFileOfMode(folder / "Applications/notes.txt", "text", 0644);
    writeFileOfMode(folder / "outside/data", "data", 0644);
    makeSymlink(folder / "outside/data", folder / "Applications/Data");
    makeSymlink(folder / "outside/nowhere", folder / "Applications/Nowhere");

    InstalledProgramFolders folders{{}, {}, {}, folder.path()};
    folders.autostart = {folder / "config/autostart", folder / "xdg/autostart"};
    folders.units = {units, folder / "lib/systemd/user"};
    folders.programFiles = {folder / "Applications"};
    const InstalledPrograms programs = InstalledProgramsReader(folders).installedPrograms({});
    EXPECT_EQ(
        linesOf(programs, folder.path(), true),
        (std::vector<std::string>{
            "Signal | signal,Signal,signal-desktop | signal | /opt/Signal/signal-desktop | "
            "~/config/autostart/signal.desktop | files: signal-desktop",
            "org.example.Gone | org.example.Gone | org.example.Gone | - | "
            "~/xdg/autostart/org.example.Gone.desktop | "
            "unread: Gone",
            "Tray | org.example.Tray,Tray,sh,exec,tray-applet,exec tray-applet | org.example.Tray | - | "
            "~/xdg/autostart/org.example.Tray.desktop | files: sh,exec,tray-applet,exec tray-applet",
            "messenger | messenger,Signal-7.36.0-x86_64.AppImage,Signal-7.36.0-x86_64 | messenger | "
            "~/Apps/Signal-7.36.0-x86_64.AppImage | ~/config/systemd/user/messenger.service | "
            "files: messenger,Signal-7.36.0-x86_64.AppImage",
            "sync@ | sync@,sync,rclone,mount | sync@ | /usr/bin/rclone | ~/config/systemd/user/sync@.service "
            "| "
            "files: sync@,sync,rclone,mount",
            "tracker-miner | tracker-miner | tracker-miner | - | ~/config/systemd/user/tracker-miner.service "
            "| "
            "unread: tracker,miner | files: tracker-miner",
            "chat | chat,chat-beta | chat | /opt/Chat/chat-beta | "
            "~/config/systemd/user/chat.service.d/override.conf | files: chat,chat-beta",
            "chat | chat | chat | /usr/bin/chat | ~/config/systemd/user/default.target.wants/chat.service | "
            "files: chat",
            "chat | chat | chat | /usr/bin/chat | ~/lib/systemd/user/chat.service | files: chat",
            "Runner | Runner |  | ~/Applications/Runner | ~/Applications/Runner | files: Runner",
            "Signal-7.36.0-x86_64.AppImage | Signal-7.36.0-x86_64.AppImage,Signal-7.36.0-x86_64 |  | "
            "~/Applications/Signal-7.36.0-x86_64.AppImage | ~/Applications/Signal-7.36.0-x86_64.AppImage | "
            "files: Signal-7.36.0-x86_64.AppImage",
        }));
    EXPECT_EQ(warningLines(programs), std::vector<std::string>{});
    EXPECT_TRUE(programs.isComplete);
}

// The new folders count within the reading's bounds: its entries, names and time
// together with every other folder's, and a unit file's bytes as an entry's.
TEST(InstalledProgramsReaderTest, TheSessionsRecordsAreReadWithinTheSameBounds) {
    struct BoundCase {
        const char* name;
        // The folder the bound is reached in.
        std::string kind;
        InstalledProgramLimits limits;
        std::vector<std::string> lines;
        std::vector<std::string> warnings;
    };
    // The menus' entry fits alone; the first entry of the folder after it crosses the
    // bound.
    InstalledProgramLimits fewEntries;
    fewEntries.maxEntries = 1;
    InstalledProgramLimits fewBytes;
    fewBytes.maxDesktopFileBytes = 64;
    // The menus' entry and the first two program files fit: each program file claims by
    // its name and its file name.
    InstalledProgramLimits fewNames;
    fewNames.maxNames = 4;
    const std::string limit = "Достигнут предел чтения установленных программ";
    for (const BoundCase& c : std::vector<BoundCase>{
             {"entries counted over the menus and the autostart folder",
              "autostart",
              fewEntries,
              {"a | a | a | - | a.desktop"},
              {"~/autostart | " + limit}},
             {"entries counted over the menus and a unit folder",
              "units",
              fewEntries,
              {"a | a | a | - | a.desktop"},
              {"~/units | " + limit}},
             {"entries counted over the menus and the applications folder",
              "programs",
              fewEntries,
              {"a | a | a | - | a.desktop"},
              {"~/programs | " + limit}},
             {"a unit past the bytes bound",
              "units",
              fewBytes,
              {"a | a | a | - | a.desktop", "b | b | b | - | ~/units/b.service | read in part",
               "c | c | c | - | ~/units/c.service | read in part",
               "d | d | d | - | ~/units/d.service | read in part"},
              {}},
             // Past the bound, what was listed still claims by its name.
             {"names counted over every folder",
              "programs",
              fewNames,
              {"a | a | a | - | a.desktop", "b | b |  | ~/programs/b | ~/programs/b",
               "c | c |  | ~/programs/c | ~/programs/c", "d | d |  | ~/programs/d | ~/programs/d"},
              {"- | " + limit}},
         }) {
        const TemporaryFolder folder;
        for (const char* path : {"applications", "autostart", "units", "programs"}) {
            makeFolder(folder / path);
        }
        writeFile(folder / "applications/a.desktop", "just text");
        for (const char* id : {"b", "c", "d"}) {
            const std::string name(id);
            if (c.kind == "autostart") {
                writeFile(folder / ("autostart/" + name + ".desktop"), "just text");
            } else if (c.kind == "units") {
                writeFile(folder / ("units/" + name + ".service"),
                          "[Service]\n# " + std::string(100, 'x') + "\nExecStart=/usr/bin/late\n");
            } else {
                writeFileOfMode(folder / ("programs/" + name), "#!/bin/sh\n", 0755);
            }
        }
        InstalledProgramFolders folders{{folder / "applications"}, {}, {}, folder.path()};
        folders.autostart = {folder / "autostart"};
        folders.units = {folder / "units"};
        folders.programFiles = {folder / "programs"};
        const InstalledPrograms programs = InstalledProgramsReader(folders, c.limits).installedPrograms({});
        EXPECT_EQ(linesOf(programs, folder.path()), c.lines) << c.name;
        std::vector<std::string> warnings;
        for (const std::string& line : warningLines(programs)) {
            warnings.push_back(line.starts_with(folder.path()) ? "~" + line.substr(folder.path().size())
                                                               : line);
        }
        EXPECT_EQ(warnings, c.warnings) << c.name;
        EXPECT_EQ(programs.isComplete, c.warnings.empty()) << c.name;
    }

    // The time bound covers a unit's reading: a clock that moves a millisecond at each
    // look lets the two folders' openings, their listings and two units in.
    const TemporaryFolder folder;
    makeFolder(folder / "units");
    for (int index = 0; index < 10; ++index) {
        writeFile(folder / ("units/unit" + std::to_string(index) + ".service"), "ExecStart=/usr/bin/late\n");
    }
    InstalledProgramFolders folders{{}, {}, {}, folder.path()};
    folders.units = {folder / "units"};
    InstalledProgramLimits brief;
    brief.maxDuration = std::chrono::milliseconds(14);
    platform::BootClock::time_point now{};
    const InstalledPrograms timed = InstalledProgramsReader(folders, brief, [&] {
                                        now += std::chrono::milliseconds(1);
                                        return now;
                                    }).installedPrograms({});
    std::size_t read = 0;
    for (const InstalledProgram& program : timed.programs) {
        read += program.programPath ? 1 : 0;
    }
    EXPECT_EQ(timed.programs.size(), 10U);
    EXPECT_LT(read, 10U);
    EXPECT_GT(read, 0U);
    EXPECT_EQ(warningLines(timed),
              std::vector<std::string>{"- | Истекло время чтения установленных программ"});
    EXPECT_FALSE(timed.isComplete);
}

// Flatpak's exported entry: a relative link into the application's deploy folder,
// through its "current" and "active" links, as `flatpak install` lays it out below
// `installation`.
void exportFlatpakEntry(const std::string& installation, const std::string& id, const std::string& text) {
    const std::string app = installation + "/app/" + id;
    for (const std::string& folder :
         {installation, installation + "/app", app, app + "/x86_64", app + "/x86_64/stable",
          app + "/x86_64/stable/1f2e3d", app + "/x86_64/stable/1f2e3d/export",
          app + "/x86_64/stable/1f2e3d/export/share", app + "/x86_64/stable/1f2e3d/export/share/applications",
          installation + "/exports", installation + "/exports/share",
          installation + "/exports/share/applications"}) {
        makeFolder(folder);
    }
    makeSymlink("x86_64/stable", app + "/current");
    makeSymlink("1f2e3d", app + "/x86_64/stable/active");
    writeFile(app + "/x86_64/stable/1f2e3d/export/share/applications/" + id + ".desktop", text);
    makeSymlink("../../../app/" + id + "/current/active/export/share/applications/" + id + ".desktop",
                installation + "/exports/share/applications/" + id + ".desktop");
}

// Desktop entries as real desktops lay them out and old ones were written: each reads
// as the desktop reads it, and whatever cannot be read still claims its file id.
TEST(InstalledProgramsReaderTest, LinkedAndImperfectEntriesClaimAsTheDesktopReadsThem) {
    const TemporaryFolder folder;
    const std::string entries = folder / "applications";
    makeFolder(entries);
    exportFlatpakEntry(folder / "flatpak", "im.riot.Riot",
                       "[Desktop Entry]\nName=Element\nExec=/app/bin/element\n");
    // A Nix or Guix profile: every entry a link into the store.
    makeFolder(folder / "store");
    makeFolder(folder / "store/0abc-signal-desktop");
    writeEntry(folder / "store/0abc-signal-desktop/signal-desktop.desktop",
               "Name=Signal\nExec=/nix/store/0abc-signal-desktop/bin/signal-desktop\n");
    makeSymlink(folder / "store/0abc-signal-desktop/signal-desktop.desktop",
                entries + "/signal-desktop.desktop");
    makeSymlink(folder / "nowhere.desktop", entries + "/dangling.desktop");
    makeSymlink("looping.desktop", entries + "/looping.desktop");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
    makeSymlink(folder / "fifo", entries + "/fifo.desktop");
    makeSymlink("/dev/zero", entries + "/zero.desktop");
    makeSymlink(folder / "store", entries + "/store.desktop");
    writeEntry(entries + "/translated.desktop", "Name=Signal\nComment[fr]=Messagerie s\xE9\x63uris\xE9\x65\n"
                                                "StartupWMClass=Signal\n");
    writeEntry(entries + "/latin.desktop", "Name=\xC9l\xE9ment\nExec=element\n");
    writeFile(entries + "/marked.desktop", "\xEF\xBB\xBF[Desktop Entry]\nName=Marked\n");
    writeFile(entries + "/returns.desktop", "[Desktop Entry]\rName=Returns\rExec=/usr/bin/returns\r");
    writeFile(entries + "/long.desktop", std::string(300 * 1024, '#') + "\n[Desktop Entry]\nName=Long\n");
    writeFile(entries + "/text.desktop", "just text");

    const InstalledProgramsReader reader({{entries, folder / "flatpak/exports/share/applications"}, {}, {}});
    const InstalledPrograms programs = reader.installedPrograms({});
    EXPECT_EQ(
        linesOf(programs, folder.path()),
        (std::vector<std::string>{
            "dangling | dangling | dangling | - | dangling.desktop",
            "fifo | fifo | fifo | - | fifo.desktop",
            "latin | latin,element | latin | - | latin.desktop",
            "long | long | long | - | long.desktop",
            "looping | looping | looping | - | looping.desktop",
            "Marked | marked,Marked | marked | - | marked.desktop",
            "Returns | returns,Returns | returns | /usr/bin/returns | returns.desktop",
            "Signal | signal-desktop,Signal | signal-desktop | "
            "/nix/store/0abc-signal-desktop/bin/signal-desktop | signal-desktop.desktop",
            "store | store | store | - | store.desktop",
            "text | text | text | - | text.desktop",
            "Signal | translated,Signal | translated | - | translated.desktop",
            "zero | zero | zero | - | zero.desktop",
            "Element | im.riot.Riot,Element,element | im.riot.Riot | /app/bin/element | im.riot.Riot.desktop",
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
    EXPECT_EQ(linesOf(reader.installedPrograms({}), folder.path()),
              (std::vector<std::string>{"Huge | huge,Huge | huge | - | huge.desktop | read in part",
                                        "Small | small,Small,Early | small | - | small.desktop"}));
}

// A line the bound cuts is not read, whatever it names: a cut Name or Exec would
// claim a name no program goes by. A line whose end is the first byte past the
// bound is whole.
TEST(InstalledProgramsReaderTest, ALineTheBoundCutsIsNotRead) {
    struct CutCase {
        const char* name;
        std::string line;
        // The bytes of the line within the bound.
        std::size_t kept;
        std::string expected;
    };
    for (const CutCase& c : std::vector<CutCase>{
             {"a Name cut inside its value", "Name=Signal\n", 8,
              "cut | cut | cut | - | cut.desktop | read in part"},
             {"a longer Name cut to a shorter one", "Name=Signal Messenger\n", 11,
              "cut | cut | cut | - | cut.desktop | read in part"},
             {"an Exec cut inside its program", "Exec=/usr/bin/signal-desktop\n", 17,
              "cut | cut | cut | - | cut.desktop | read in part"},
             {"a Name whose line end is the first byte past", "Name=Signal\n", 11,
              "Signal | cut,Signal | cut | - | cut.desktop | read in part"},
             {"a Name whose \"\\r\\n\" the bound parts", "Name=Signal\r\n", 12,
              "Signal | cut,Signal | cut | - | cut.desktop | read in part"},
         }) {
        const TemporaryFolder folder;
        makeFolder(folder / "applications");
        const std::string before = "[Desktop Entry]\nType=Application\n";
        writeFile(folder / "applications/cut.desktop", before + c.line + "Comment=After\n");
        InstalledProgramsReader::Limits limits;
        limits.maxDesktopFileBytes = before.size() + c.kept;
        const InstalledProgramsReader reader({{folder / "applications"}, {}, {}}, limits);
        EXPECT_EQ(linesOf(reader.installedPrograms({}), folder.path()), std::vector<std::string>{c.expected})
            << c.name;
    }
}

// Names as the file system holds them: an entry whose file or folder name is in
// Latin-1 is read and claims what its text names; its file id, which is no text,
// claims nothing and is shown with its bad bytes replaced. A Flatpak id or a program
// whose name is no text is left out.
TEST(InstalledProgramsReaderTest, NamesThatAreNotUTF8AreReadAsTheFileSystemHoldsThem) {
    const TemporaryFolder folder;
    const std::string entries = folder / "applications";
    makeFolder(entries);
    writeEntry(entries + "/messagerie-s\xE9\x63uris\xE9\x65.desktop",
               "Name=Signal\nStartupWMClass=Signal\nExec=signal-desktop %U\n");
    makeFolder(entries + "/Programm\xE9s");
    writeEntry(entries + "/Programm\xE9s/app.desktop", "Name=App\nExec=/opt/app/run\n");
    ASSERT_EQ(::mkfifo((entries + "/caf\xE9.desktop").c_str(), 0644), 0);
    makeFolder(folder / "flatpak");
    makeFolder(folder / "flatpak/org.caf\xE9.App");
    makeFolder(folder / "flatpak/org.signal.Signal");
    makeFolder(folder / "bin");
    writeFile(folder / "bin/caf\xE9");
    writeFile(folder / "bin/slack");
    // A folder of PATH whose own name is in Latin-1 gives its programs all the same.
    makeFolder(folder / "outils-\xE9");
    writeFile(folder / "outils-\xE9/signal-desktop");

    const InstalledPrograms programs =
        InstalledProgramsReader(
            {{entries}, {folder / "flatpak"}, {folder / "bin", folder / "outils-\xE9"}, folder.path()})
            .installedPrograms({});
    const std::string replaced = "\xEF\xBF\xBD";
    EXPECT_EQ(linesOf(programs, folder.path()),
              (std::vector<std::string>{
                  "App | App,run |  | /opt/app/run | Programm" + replaced + "s-app.desktop",
                  "caf" + replaced + " |  |  | - | caf" + replaced + ".desktop",
                  "Signal | Signal,signal-desktop |  | - | messagerie-s" + replaced + "curis" + replaced +
                      "e.desktop",
                  "org.signal.Signal | org.signal.Signal | org.signal.Signal | - | Flatpak",
                  "slack | slack |  | ~/bin/slack | ~/bin/slack",
                  "signal-desktop | signal-desktop |  | ~/outils-\xE9/signal-desktop | ~/outils-" + replaced +
                      "/signal-desktop",
              }));
    for (const InstalledProgram& program : programs.programs) {
        EXPECT_TRUE(unicode::isValidUTF8(program.title) && unicode::isValidUTF8(program.source))
            << program.title;
    }
    EXPECT_EQ(warningLines(programs), std::vector<std::string>{});
    EXPECT_TRUE(programs.isComplete);
}

// Subfolders at any depth, as the desktop reads them: Wine's entries four folders
// down, a chain a hundred deep, and a link back up, which is not read again.
TEST(InstalledProgramsReaderTest, SubfoldersAreReadAtAnyDepth) {
    const TemporaryFolder folder;
    const std::string entries = folder / "applications";
    std::string wine = entries;
    for (const char* name : {"", "/wine", "/Programs", "/Signal Foundation", "/Signal"}) {
        wine += name;
        makeFolder(wine);
    }
    writeEntry(wine + "/Signal.desktop",
               "Name=Signal\nExec=env WINEPREFIX=\"/home/u/.wine\" wine "
               "C:\\\\\\\\users\\\\\\\\Public\\\\\\\\Start\\\\ Menu\\\\\\\\Signal.lnk\n");
    makeSymlink("../..", entries + "/wine/Programs/back");
    std::string deep = entries + "/d";
    std::string id = "d-";
    makeFolder(deep);
    for (int level = 1; level < 100; ++level) {
        deep += "/d";
        id += "d-";
        makeFolder(deep);
    }
    writeEntry(deep + "/deep.desktop", "Name=Deep\n");

    const InstalledPrograms programs = InstalledProgramsReader({{entries}, {}, {}}).installedPrograms({});
    EXPECT_EQ(linesOf(programs, folder.path()),
              (std::vector<std::string>{
                  "Deep | " + id + "deep,Deep | " + id + "deep | - | " + id + "deep.desktop",
                  "Signal | wine-Programs-Signal Foundation-Signal-Signal,Signal,env,wine,"
                  R"(C:\users\Public\Start Menu\Signal.lnk,C:\users\Public\Start Menu\Signal,Signal.lnk | )"
                  "wine-Programs-Signal Foundation-Signal-Signal | - | "
                  "wine-Programs-Signal Foundation-Signal-Signal.desktop",
              }));
    EXPECT_EQ(warningLines(programs), std::vector<std::string>{});
    EXPECT_TRUE(programs.isComplete);
}

// A chain of `depth` folders "0" below `top`, each with an entry "z.desktop" named
// `prefix` and its level, which sorts after the folder: the walk comes back to every
// folder to read the rest of it.
void writeChain(const std::string& top, int depth, const std::string& prefix) {
    std::string path = top;
    for (int level = 0; level <= depth; ++level) {
        if (level > 0) {
            path += "/0";
            makeFolder(path);
        }
        writeEntry(path + "/z.desktop", "Name=" + prefix + " " + std::to_string(level) + "\n");
    }
}

std::vector<std::string> chainLines(int from, int to, const std::string& prefix) {
    std::vector<std::string> lines;
    for (int level = from; level >= to; --level) {
        std::string id;
        for (int above = 0; above < level; ++above) {
            id += "0-";
        }
        id += "z";
        const std::string title = prefix + " " + std::to_string(level);
        lines.push_back(title + " | " + id + "," + title + " | " + id + " | - | " + id + ".desktop");
    }
    return lines;
}

// However deep the folders, the walk holds the named folder's descriptor and those of
// the few folders nearest the one it reads; a folder further up is opened again when
// the walk comes back to it.
TEST(InstalledProgramsReaderTest, ADeepWalkHoldsFewDescriptors) {
    const TemporaryFolder folder;
    const std::string entries = folder / "applications";
    makeFolder(entries);
    writeChain(entries, 40, "Level");
    InstalledProgramsReader::Limits limits;
    limits.maxHeldFolders = 3;
    const std::size_t before = test::openDescriptorCount();
    std::size_t most = 0;
    const InstalledProgramsReader reader(
        {{entries}, {}, {}}, limits, [] { return platform::BootClock::now(); },
        [&](int, const std::string&) { most = std::max(most, test::openDescriptorCount() - before); });
    const InstalledPrograms programs = reader.installedPrograms({});
    EXPECT_EQ(linesOf(programs, folder.path()), chainLines(40, 0, "Level"));
    EXPECT_EQ(warningLines(programs), std::vector<std::string>{});
    EXPECT_TRUE(programs.isComplete);
    // The three folders, and the look at the entry about to be opened.
    EXPECT_LE(most, 4U);
}

// A folder closed on the way down and exchanged before the walk comes back to it is
// not read as the folder it was: what is left of it claims its file ids alone, and
// the list is incomplete.
TEST(InstalledProgramsReaderTest, AFolderExchangedBeforeTheWalkComesBackIsNotRead) {
    const TemporaryFolder folder;
    const std::string entries = folder / "applications";
    makeFolder(entries);
    writeChain(entries, 5, "Level");
    makeFolder(folder / "other");
    writeChain(folder / "other", 5, "Other");
    InstalledProgramsReader::Limits limits;
    limits.maxHeldFolders = 3;
    bool exchanged = false;
    const InstalledProgramsReader reader(
        {{entries}, {}, {}}, limits, [] { return platform::BootClock::now(); },
        [&](int, const std::string&) {
            // At the deepest entry, the first folder below the named one is exchanged.
            if (!std::exchange(exchanged, true)) {
                ASSERT_EQ(std::rename((entries + "/0").c_str(), (folder / "read").c_str()), 0);
                ASSERT_EQ(std::rename((folder / "other/0").c_str(), (entries + "/0").c_str()), 0);
            }
        });
    const InstalledPrograms programs = reader.installedPrograms({});
    std::vector<std::string> expected = chainLines(5, 4, "Level");
    for (const char* id : {"0-0-0-z", "0-0-z", "0-z"}) {
        expected.push_back(std::string(id) + " | " + id + " | " + id + " | - | " + id + ".desktop");
    }
    expected.push_back("Level 0 | z,Level 0 | z | - | z.desktop");
    EXPECT_EQ(linesOf(programs, folder.path()), expected);
    EXPECT_EQ(
        warningLines(programs),
        std::vector<std::string>{
            entries + "/0 | Папка установленных программ изменилась во время чтения: " + entries + "/0"});
    EXPECT_FALSE(programs.isComplete);
}

// A chain of folders `name` below `top`, each with an entry "e.desktop", made and
// removed through descriptors: its paths outgrow what one system call takes, and
// the temporary folder's own removal goes by paths.
class DeepChain {
public:
    DeepChain(const std::string& top, const std::string& name) : m_name(name) {
        m_folders.push_back(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    DeepChain(const DeepChain&) = delete;
    DeepChain& operator=(const DeepChain&) = delete;
    ~DeepChain() {
        for (std::size_t level = m_folders.size(); level-- > 0;) {
            ::unlinkat(m_folders[level], "e.desktop", 0);
            if (level + 1 < m_folders.size()) {
                ::unlinkat(m_folders[level], m_name.c_str(), AT_REMOVEDIR);
            }
            ::close(m_folders[level]);
        }
    }

    // Writes the entry of the deepest folder and makes a folder below it; whether both could be.
    bool grow() {
        const int above = m_folders.back();
        const int entry = ::openat(above, "e.desktop", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (entry < 0) {
            return false;
        }
        const std::string text = "[Desktop Entry]\nName=E\n";
        const bool written = ::write(entry, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(entry);
        if (!written || ::mkdirat(above, m_name.c_str(), 0755) != 0) {
            return false;
        }
        m_folders.push_back(::openat(above, m_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return m_folders.back() >= 0;
    }

private:
    std::string m_name;
    std::vector<int> m_folders;
};

// The desktop reads its folders by their paths, and a path is shorter than PATH_MAX:
// a folder deeper than that is not read, and the list is incomplete. A second chain
// as deep, read after the first, adds no second warning.
TEST(InstalledProgramsReaderTest, AFolderWhosePathIsTooLongForAPathIsNotRead) {
    const TemporaryFolder folder;
    const std::string entries = folder / "applications";
    makeFolder(entries);
    const std::string name(200, 'd');
    DeepChain chain(entries, name);
    DeepChain second(entries, std::string(200, 'e'));
    std::size_t levels = 0;
    std::string deepest = entries;
    for (std::size_t length = entries.size(); length < PATH_MAX + 2 * name.size();) {
        ASSERT_TRUE(chain.grow());
        ASSERT_TRUE(second.grow());
        length += 1 + name.size();
        if (length < PATH_MAX) {
            ++levels;
            deepest += "/" + name;
        }
    }
    const InstalledPrograms programs = InstalledProgramsReader({{entries}, {}, {}}).installedPrograms({});
    // Each folder entered gives its entry, the named one's too; the deepest comes first.
    ASSERT_EQ(programs.programs.size(), 2 * levels + 1);
    std::string deepestID;
    for (std::size_t level = 0; level < levels; ++level) {
        deepestID += name + "-";
    }
    EXPECT_EQ(programs.programs.front().identifiers, std::vector<std::string>{deepestID + "e"});
    EXPECT_EQ(warningLines(programs),
              std::vector<std::string>{deepest + " | Достигнут предел чтения установленных программ"});
    EXPECT_FALSE(programs.isComplete);
}

// An entry that cannot be read leaves the list incomplete for the names its file id
// could give: the last part of a reverse-DNS id, the parts between "-" and "_", and
// the last dot-part of each of those.
TEST(InstalledProgramsReaderTest, AnEntryNotReadLeavesInDoubtTheNamesItsFileIDCouldGive) {
    struct IDCase {
        const char* id;
        const char* unread;
    };
    for (const IDCase& c : std::vector<IDCase>{
             {"org.x.Foo-Beta", "Foo-Beta,org.x.Foo,Foo,Beta"},
             {"org.gnome.Foo-bar", "Foo-bar,org.gnome.Foo,Foo,bar"},
             {"signal-desktop_signal-desktop", "signal,desktop"},
             {"org.signal.Signal", "Signal"},
             {"signal", ""},
         }) {
        const TemporaryFolder folder;
        makeFolder(folder / "applications");
        const std::string id(c.id);
        makeSymlink(folder / "gone.desktop", folder / ("applications/" + id + ".desktop"));
        const std::string unread = *c.unread == 0 ? "" : std::string(" | unread: ") + c.unread;
        EXPECT_EQ(
            linesOf(InstalledProgramsReader({{folder / "applications"}, {}, {}}).installedPrograms({}),
                    folder.path()),
            std::vector<std::string>{id + " | " + id + " | " + id + " | - | " + id + ".desktop" + unread})
            << c.id;
    }
}

// What is no regular file where an entry is, a pipe or a device, is never opened for
// reading: the reading reaches no open of it, and it claims its file id.
TEST(InstalledProgramsReaderTest, WhatIsNoRegularFileIsNeverOpenedForReading) {
    const TemporaryFolder folder;
    const std::string entries = folder / "applications";
    makeFolder(entries);
    ASSERT_EQ(::mkfifo((entries + "/fifo.desktop").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
    makeSymlink(folder / "fifo", entries + "/linked-fifo.desktop");
    makeSymlink("/dev/zero", entries + "/zero.desktop");
    makeSymlink("/dev/null", entries + "/null.desktop");
    writeEntry(entries + "/plain.desktop", "Name=Plain\n");
    std::vector<std::string> opened;
    const InstalledProgramsReader reader(
        {{entries}, {}, {}}, {}, [] { return platform::BootClock::now(); },
        [&](int, const std::string& name) { opened.push_back(name); });
    const InstalledPrograms programs = reader.installedPrograms({});
    EXPECT_EQ(opened, std::vector<std::string>{"plain.desktop"});
    EXPECT_EQ(linesOf(programs, folder.path()),
              (std::vector<std::string>{
                  "fifo | fifo | fifo | - | fifo.desktop",
                  "linked-fifo | linked-fifo | linked-fifo | - | linked-fifo.desktop | unread: linked,fifo",
                  "null | null | null | - | null.desktop",
                  "Plain | plain,Plain | plain | - | plain.desktop",
                  "zero | zero | zero | - | zero.desktop",
              }));
}

// The reading on a thread of its own: one that waits in the open of a pipe (without
// O_NONBLOCK it waits for a writer) is let go, after a generous while, by a writer's
// open, so that the test fails instead of hanging. Whether it had to be let go.
bool readingWaitedOnPipe(const InstalledProgramsReader& reader, const std::string& pipe,
                         InstalledPrograms& programs) {
    std::packaged_task<InstalledPrograms()> task([&] { return reader.installedPrograms({}); });
    std::future<InstalledPrograms> result = task.get_future();
    std::thread thread(std::move(task));
    bool waited = false;
    for (auto wait = std::chrono::seconds(60); result.wait_for(wait) != std::future_status::ready;
         wait = std::chrono::seconds(1)) {
        waited = true;
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
        }
    }
    thread.join();
    programs = result.get();
    return waited;
}

// A file exchanged between the look at what the entry's name leads to and its
// opening is not read as the entry: a pipe put there does not hold the reading, and
// another file is not taken for the entry; either claims the entry's file id alone.
TEST(InstalledProgramsReaderTest, AFileExchangedBetweenTheLookAndTheOpenIsNotReadAsTheEntry) {
    struct ExchangeCase {
        const char* name;
        std::function<void(const std::string& spare)> arrange;
    };
    for (const ExchangeCase& c : std::vector<ExchangeCase>{
             {"a pipe",
              [](const std::string& spare) {
                  ASSERT_EQ(::mkfifo(spare.c_str(), 0644), 0);
              }},
             {"another regular file",
              [](const std::string& spare) {
                  writeEntry(spare, "Name=Intruder\nExec=/usr/bin/intruder\n");
              }},
         }) {
        const TemporaryFolder folder;
        const std::string entries = folder / "applications";
        makeFolder(entries);
        writeEntry(entries + "/signal.desktop", "Name=Signal\n");
        c.arrange(folder / "spare");
        bool exchanged = false;
        const InstalledProgramsReader reader(
            {{entries}, {}, {}}, {}, [] { return platform::BootClock::now(); },
            [&](int, const std::string&) {
                exchanged = true;
                ASSERT_EQ(std::rename((folder / "spare").c_str(), (entries + "/signal.desktop").c_str()), 0);
            });
        InstalledPrograms programs;
        EXPECT_FALSE(readingWaitedOnPipe(reader, entries + "/signal.desktop", programs)) << c.name;
        EXPECT_TRUE(exchanged) << c.name;
        EXPECT_EQ(linesOf(programs, folder.path()),
                  std::vector<std::string>{"signal | signal | signal | - | signal.desktop"})
            << c.name;
    }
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
            "Visual Studio Code | code,Visual Studio Code | code | /usr/bin/code | code.desktop",
            "slack | slack |  | ~/bin/slack | ~/bin/slack"};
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

    // A clock that moves a millisecond at each look: the folder's opening and two
    // entries fit in three milliseconds.
    InstalledProgramsReader::Limits brief;
    brief.maxDuration = std::chrono::milliseconds(3);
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

// A file that names many words, read many times over: past the bound of names of the
// whole reading, the reading ends, and what is left claims its file ids alone.
TEST(InstalledProgramsReaderTest, AReadingEndsAtItsBoundOfNames) {
    const TemporaryFolder folder;
    const std::string entries = folder / "applications";
    makeFolder(entries);
    for (const char* id : {"a", "b", "c", "d", "e"}) {
        writeEntry(entries + "/" + id + ".desktop", "Name=Tool\nExec=env A=1 tool-" + std::string(id) + "\n");
    }
    InstalledProgramsReader::Limits limits;
    // Each entry claims by four names, two file names and the two parts of one of them.
    limits.maxNames = 15;
    const InstalledPrograms programs =
        InstalledProgramsReader({{entries}, {}, {}}, limits).installedPrograms({});
    EXPECT_EQ(linesOf(programs, folder.path()), (std::vector<std::string>{
                                                    "Tool | a,Tool,env,tool-a | a | - | a.desktop",
                                                    "Tool | b,Tool,env,tool-b | b | - | b.desktop",
                                                    "c | c | c | - | c.desktop",
                                                    "d | d | d | - | d.desktop",
                                                    "e | e | e | - | e.desktop",
                                                }));
    EXPECT_EQ(warningLines(programs),
              std::vector<std::string>{"- | Достигнут предел чтения установленных программ"});
    EXPECT_FALSE(programs.isComplete);
}

// What is shown of a program, and of a folder a warning names, is one line of text
// whatever its names hold: bad bytes replaced, control characters escaped. What it
// claims keeps the bytes it was read with.
TEST(InstalledProgramsReaderTest, AShownNameIsOneLineOfText) {
    const TemporaryFolder folder;
    const std::string entries = folder / "applications";
    makeFolder(entries);
    writeEntry(entries + "/sig\nnal.desktop", "Exec=/usr/bin/tool\n");
    writeEntry(entries + "/tool.desktop", "Name=Tool\\nNext\\tTab\x1B\x7F\xC2\x85\xC2\xA0"
                                          "end\n");
    makeFolder(folder / "bin");
    writeFile(folder / "bin/run\r");
    makeSymlink("bin\xE9", folder / "bin\xE9");
    makeSymlink("lo\nop", folder / "lo\nop");

    const InstalledPrograms programs =
        InstalledProgramsReader({{entries}, {}, {folder / "bin\xE9", folder / "lo\nop", folder / "bin"}})
            .installedPrograms({});
    EXPECT_EQ(linesOf(programs, folder.path()),
              (std::vector<std::string>{
                  "sig\\nnal | sig\nnal,tool | sig\nnal | /usr/bin/tool | sig\\nnal.desktop",
                  "Tool\\nNext\\tTab\\u001B\\u007F\\u0085\xC2\xA0"
                  "end | tool,Tool\nNext\tTab\x1B\x7F\xC2\x85\xC2\xA0"
                  "end | "
                  "tool | - | tool.desktop",
                  "run\\r | run\r |  | ~/bin/run\r | ~/bin/run\\r",
              }));
    const std::string loop = " (слишком много уровней символьных ссылок)";
    EXPECT_EQ(warningLines(programs),
              (std::vector<std::string>{
                  folder / "bin\xEF\xBF\xBD | Не удалось прочитать папку установленных программ: " +
                      (folder / "bin\xEF\xBF\xBD") + loop,
                  folder / "lo\nop | Не удалось прочитать папку установленных программ: " +
                      (folder / "lo\\nop") + loop,
              }));
    for (const InstalledProgram& program : programs.programs) {
        EXPECT_EQ(anotherProgramReason(program).find_first_of("\n\r\t\x1B\x7F"), std::string::npos)
            << program.title;
    }
}

// An Exec line of about `bytes` whose env splits each next "-S" again.
std::string envSplitsEntry(std::size_t bytes) {
    std::string exec = "Exec=env";
    while (exec.size() < bytes) {
        exec += " -S";
    }
    return "Name=Splits\n" + exec + " /usr/bin/splits\n";
}

// The bound covers the files' reading, not the listings alone: past it, what is left
// is not read, the entries listed still claim their file ids, and the list is
// incomplete with its warning. A clock that moves a millisecond at each look lets
// the listing and two files' reading in.
TEST(InstalledProgramsReaderTest, TheTimeBoundCoversOpeningReadingAndParsing) {
    struct BoundCase {
        const char* name;
        std::function<void(const std::string& folder)> arrange;
        std::size_t entries;
    };
    const std::string big = envSplitsEntry(256 * 1024 - 64);
    for (const BoundCase& c : std::vector<BoundCase>{
             {"many small entries",
              [](const std::string& folder) {
                  for (int index = 0; index < 40; ++index) {
                      writeEntry(folder + "/entry" + std::to_string(100 + index) + ".desktop",
                                 "Name=Small\n");
                  }
              },
              40},
             {"many hard links to one big entry",
              [&](const std::string& folder) {
                  writeEntry(folder + "/link100.desktop", big);
                  for (int index = 1; index < 40; ++index) {
                      ASSERT_EQ(::link((folder + "/link100.desktop").c_str(),
                                       (folder + "/link" + std::to_string(100 + index) + ".desktop").c_str()),
                                0);
                  }
              },
              40},
             {"entries of env splitting its splits",
              [&](const std::string& folder) {
                  for (int index = 0; index < 3; ++index) {
                      writeEntry(folder + "/splits" + std::to_string(index) + ".desktop", big);
                  }
              },
              3},
         }) {
        const TemporaryFolder folder;
        makeFolder(folder / "applications");
        c.arrange(folder / "applications");
        InstalledProgramsReader::Limits limits;
        limits.maxDuration = std::chrono::milliseconds(c.entries + 3);
        platform::BootClock::time_point now{};
        const InstalledPrograms programs =
            InstalledProgramsReader({{folder / "applications"}, {}, {}}, limits, [&] {
                now += std::chrono::milliseconds(1);
                return now;
            }).installedPrograms({});
        ASSERT_EQ(programs.programs.size(), c.entries) << c.name;
        std::size_t read = 0;
        for (const InstalledProgram& program : programs.programs) {
            read += program.names.size() > 1 ? 1 : 0;
            EXPECT_EQ(program.identifiers.size(), 1U) << c.name;
        }
        EXPECT_EQ(read, 2U) << c.name;
        EXPECT_EQ(warningLines(programs),
                  std::vector<std::string>{"- | Истекло время чтения установленных программ"})
            << c.name;
        EXPECT_FALSE(programs.isComplete) << c.name;
    }
}

// The same shapes at the real bounds: a file reached by many names is read once and
// env's splits take time in proportion to their line, so the reading ends whole
// within its time. The time is counted in this thread's own work, which a busy
// machine does not spend; how long the reading takes is measured by
// bench/InstalledProgramsBenchmark.
TEST(InstalledProgramsReaderTest, ManyNamesForOneBigEntryAndHugeSplitsReadWithinTheBound) {
    const TemporaryFolder folder;
    const std::string entries = folder / "applications";
    makeFolder(entries);
    writeEntry(entries + "/splits.desktop", envSplitsEntry(256 * 1024 - 64));
    writeEntry(entries + "/big.desktop", "Name=Big\n#" + std::string(256 * 1024 - 64, 'x') + "\n");
    for (int index = 0; index < 1000; ++index) {
        ASSERT_EQ(::link((entries + "/big.desktop").c_str(),
                         (entries + "/big" + std::to_string(index) + ".desktop").c_str()),
                  0);
        writeEntry(entries + "/small" + std::to_string(index) + ".desktop", "Name=Small\n");
    }
    std::size_t bigOpenings = 0;
    const InstalledPrograms programs =
        InstalledProgramsReader(
            {{entries}, {}, {}}, {},
            [] {
                return platform::BootClock::time_point(
                    std::chrono::duration_cast<platform::BootClock::duration>(test::threadTime()));
            },
            [&](int, const std::string& name) { bigOpenings += name.starts_with("big") ? 1 : 0; })
            .installedPrograms({});
    EXPECT_TRUE(programs.isComplete);
    EXPECT_EQ(warningLines(programs), std::vector<std::string>{});
    ASSERT_EQ(programs.programs.size(), 2002U);
    const auto splits = std::ranges::find(programs.programs, std::string("Splits"), &InstalledProgram::title);
    ASSERT_NE(splits, programs.programs.end());
    EXPECT_EQ(splits->programPath, "/usr/bin/splits");
    EXPECT_EQ(std::ranges::count(programs.programs, std::string("Big"), &InstalledProgram::title), 1001);
    EXPECT_EQ(bigOpenings, 1U) << "the big file is read once for its 1001 names";
}

TEST(InstalledProgramsReaderTest, TheFoldersOfAnEnvironment) {
    struct EnvironmentCase {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<std::string> applications;
        std::vector<std::string> programs;
        std::vector<std::string> autostart;
        std::vector<std::string> units;
    };
    const std::vector<std::string> exported{"/var/lib/flatpak/exports/share/applications",
                                            "/home/u/.local/share/flatpak/exports/share/applications",
                                            "/var/lib/snapd/desktop/applications"};
    const auto with = [&](std::vector<std::string> first) {
        first.insert(first.end(), exported.begin(), exported.end());
        return first;
    };
    const std::vector<std::string> defaultUnits{
        "/home/u/.config/systemd/user",      "/etc/xdg/systemd/user",         "/etc/systemd/user",
        "/home/u/.local/share/systemd/user", "/usr/local/share/systemd/user", "/usr/share/systemd/user",
        "/usr/local/lib/systemd/user",       "/usr/lib/systemd/user",         "/lib/systemd/user"};
    for (const EnvironmentCase& c : std::vector<EnvironmentCase>{
             {"the defaults",
              {},
              with({"/home/u/.local/share/applications", "/usr/local/share/applications",
                    "/usr/share/applications"}),
              {"/usr/local/bin", "/usr/bin", "/bin"},
              {"/home/u/.config/autostart", "/etc/xdg/autostart"},
              defaultUnits},
             {"set lists, relative and empty entries left out, each folder once",
              {{"XDG_DATA_DIRS", "/opt/share/:relative/share::/usr/share:/var/lib/flatpak/exports/share"},
               {"XDG_CONFIG_DIRS", "/opt/xdg:xdg::/etc/xdg/:/etc"},
               {"PATH", "/home/u/bin:.:bin::/usr/bin/:/opt/tools"}},
              {"/home/u/.local/share/applications", "/opt/share/applications", "/usr/share/applications",
               "/var/lib/flatpak/exports/share/applications",
               "/home/u/.local/share/flatpak/exports/share/applications",
               "/var/lib/snapd/desktop/applications"},
              {"/home/u/bin", "/usr/bin", "/opt/tools", "/usr/local/bin", "/bin"},
              {"/home/u/.config/autostart", "/opt/xdg/autostart", "/etc/xdg/autostart", "/etc/autostart"},
              {"/home/u/.config/systemd/user", "/opt/xdg/systemd/user", "/etc/xdg/systemd/user",
               "/etc/systemd/user", "/home/u/.local/share/systemd/user", "/opt/share/systemd/user",
               "/usr/share/systemd/user", "/var/lib/flatpak/exports/share/systemd/user",
               "/usr/local/lib/systemd/user", "/usr/lib/systemd/user", "/lib/systemd/user"}},
             {"empty values as unset",
              {{"XDG_DATA_DIRS", ""}, {"XDG_CONFIG_DIRS", ""}, {"PATH", ""}},
              with({"/home/u/.local/share/applications", "/usr/local/share/applications",
                    "/usr/share/applications"}),
              {"/usr/local/bin", "/usr/bin", "/bin"},
              {"/home/u/.config/autostart", "/etc/xdg/autostart"},
              defaultUnits},
         }) {
        const InstalledProgramFolders folders = InstalledProgramFolders::forEnvironment(
            "/home/u", platform::baseFolders("/home/u", {}),
            {"/Applications/", "/home/u/Applications", "relative"}, [&](const std::string& key) {
                const auto found = c.environment.find(key);
                return found == c.environment.end() ? std::nullopt
                                                    : std::optional<std::string>(found->second);
            });
        EXPECT_EQ(folders.applications, c.applications) << c.name;
        EXPECT_EQ(folders.flatpakApplications,
                  (std::vector<std::string>{"/var/lib/flatpak/app", "/home/u/.local/share/flatpak/app"}))
            << c.name;
        EXPECT_EQ(folders.programs, c.programs) << c.name;
        EXPECT_EQ(folders.autostart, c.autostart) << c.name;
        EXPECT_EQ(folders.units, c.units) << c.name;
        EXPECT_EQ(folders.programFiles, (std::vector<std::string>{"/Applications", "/home/u/Applications"}))
            << c.name;
        EXPECT_EQ(folders.home, "/home/u") << c.name;
    }
    // The config home as the base folders give it.
    const InstalledProgramFolders moved = InstalledProgramFolders::forEnvironment(
        "/home/u", {"/home/u/.cache", "/srv/u/data", "/srv/u/config", "/home/u/.local/state"}, {}, {});
    EXPECT_EQ(moved.autostart, (std::vector<std::string>{"/srv/u/config/autostart", "/etc/xdg/autostart"}));
    EXPECT_EQ(moved.units.front(), "/srv/u/config/systemd/user");
    EXPECT_EQ(moved.units[3], "/srv/u/data/systemd/user");
    EXPECT_EQ(moved.applications.front(), "/srv/u/data/applications");
}

} // namespace
} // namespace sorvel::installed_programs_reader_test
