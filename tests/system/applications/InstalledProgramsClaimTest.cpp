// The uninstaller over the machine's programs as real desktops lay out their entries
// (links into Flatpak's deploy folders and into a profile's store, old and odd files):
// a folder one of them claims stays with the entry that claims it, byte for byte,
// and what no program claims still goes. The removal reads the entries again within
// the reading's bound and stops with the removal.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <core/applications/LinuxHomeFixture.hpp>
#include <core/applications/RemovalEngineFixture.hpp>
#include <system/applications/InstalledProgramsReader.hpp>

namespace sorvel::installed_programs_claim_test {
namespace {

using test::folderURL;
using test::judgedBelowHome;
using test::LinuxHome;
using test::makeFolder;
using test::makeSymlink;
using test::readFile;
using test::writeFile;

// The expected text is matched whole: "protected: " is the verdict, the rest is the reason shown
// to the user, and each case appends its claimant straight after the final space. Checks on
// removal outcomes spell the same reason out after "skipped: ", so a change of wording has to
// reach both.
const std::string mayBelong = "protected: Может принадлежать другой программе: ";
// One file in each of Notes2's five folders: three folders are named by the identifier
// com.example.notes2 and two by the name Notes2. The difference matters when the list of programs
// is in doubt, because then only the folders named by the identifier may go. With the bundle
// itself they make the six confirmed candidates that the tests count.
const std::vector<std::string> notes2Files{
    ".cache/com.example.notes2/render.cache", ".config/com.example.notes2/settings.ini",
    ".config/Notes2/Notes2.conf", ".local/share/com.example.notes2/notes.db", ".local/share/Notes2/index.db"};

// A home beside a machine whose desktop entries live in `machine/applications` and in
// Flatpak's exports, read by the real reader.
struct MachineHome : LinuxHome {
    MachineHome() {
        // Only these folders exist at the start. Flatpak's exports, the autostart folders and the
        // unit folders are made by the cases that need them, so most cases also show that an
        // absent folder does not make the list of programs incomplete.
        for (const char* path : {"machine", "machine/applications", "machine/flatpak", "machine/store"}) {
            makeFolder(folder / path);
        }
        test::placeNotes2(*this);
    }

    std::string applications() const { return folder / "machine/applications"; }
    // The session's other records: the autostart and user unit folders of the home and
    // of the machine, and the program files of the two applications folders.
    std::string userAutostart() const { return home() + "/.config/autostart"; }
    std::string systemAutostart() const { return folder / "machine/xdg/autostart"; }
    std::string userUnits() const { return home() + "/.config/systemd/user"; }
    std::string systemUnits() const { return folder / "machine/systemd/user"; }

    // Both defaults are the reader's own: value-initialised limits and no clock. An empty
    // std::function converts to false, which selects the constructor without a clock, so a stepped
    // clock is used only by a test that passes one.
    std::shared_ptr<InstalledProgramsReader> reader(InstalledProgramLimits limits = {},
                                                    InstalledProgramsReader::Clock clock = {}) const {
        // The two empty braces stand for members that this line leaves empty; the autostart, unit
        // and program folders are then set by name, which keeps them apart although they are all
        // lists of folders. The home is given so that the reader can tell the user's own records
        // from the machine's.
        InstalledProgramFolders folders{
            {applications(), folder / "machine/flatpak/exports/share/applications"}, {}, {}, home()};
        folders.autostart = {userAutostart(), systemAutostart()};
        folders.units = {userUnits(), systemUnits()};
        folders.programFiles = {systemRoot(), userRoot()};
        return clock ? std::make_shared<InstalledProgramsReader>(std::move(folders), limits, std::move(clock))
                     : std::make_shared<InstalledProgramsReader>(std::move(folders), limits);
    }

    // The reader travels inside the configuration, so a test that passes one configuration to
    // relatedOf() and then to engine() has the scan and the removal ask the same reader. The tests
    // that add records between the two steps depend on this.
    ScanConfiguration configuration(std::shared_ptr<const InstalledProgramsReading> reading) const {
        return test::linuxConfigurationOf(*this, std::move(reading));
    }

    // Each call makes a new engine, while the fakes behind it belong to the home and are shared by
    // all engines made from it. Two removals in one test therefore act on one home but keep
    // separate plans, and a plan's id must go back to the engine that prepared it.
    RemovalEngine engine(const ScanConfiguration& configuration) const {
        return RemovalEngine(configuration, activity, registration, remover, privileged, 501, nullptr);
    }

    // Inspects the bundle below the home's Applications folder and returns what the scan relates
    // to it, the bundle included. `bundle` is the folder's name with its ".app". The candidates
    // are returned by value and so outlive the scanner, which is local to the call.
    std::vector<FileCandidate> relatedOf(const ScanConfiguration& configuration,
                                         const std::string& bundle) const {
        ApplicationScanner scanner(configuration, metadata, registration, "en_US");
        return scanner
            .scanRelatedFiles(scanner.inspectApplication(folderURL(home() + "/Applications/" + bundle)))
            .candidates;
    }

    // The default initialisers give every MachineHome its own fakes, so nothing one case does to
    // them is seen by the next.
    std::shared_ptr<test::FakeActivity> activity = std::make_shared<test::FakeActivity>();
    std::shared_ptr<test::ScriptedRemover> remover = std::make_shared<test::ScriptedRemover>();
    std::shared_ptr<test::FakePrivilegedRemoval> privileged = std::make_shared<test::FakePrivilegedRemoval>();
};

// Picks what a user could select: protected and ambiguous candidates are left out, so a plan built
// from this set never asks for them. Being a set, it holds an id once, and a size of 6 therefore
// means six different candidates.
std::set<std::string> confirmedIDs(const std::vector<FileCandidate>& candidates) {
    std::set<std::string> ids;
    for (const FileCandidate& candidate : candidates) {
        if (candidate.eligibility.isConfirmed()) {
            ids.insert(candidate.id);
        }
    }
    return ids;
}

// `keys` must bring its own line ends. It may also open further groups, as the Firefox entry does
// for its action, since it is simply appended after the entry group's first key. Files that need
// other bytes before the group's line, such as a byte-order mark, are written with writeFile()
// instead.
void writeEntry(const std::string& path, const std::string& keys) {
    writeFile(path, "[Desktop Entry]\nType=Application\n" + keys);
}

// Flatpak's exported entry, a relative link into the deploy folder through its
// "current" and "active" links.
void exportFlatpakEntry(const std::string& installation, const std::string& id, const std::string& keys) {
    // The last folder stands for one deployed revision. Its name has to match the target of the
    // "active" link below, or the exported entry would dangle.
    const std::string deploy = installation + "/app/" + id + "/x86_64/stable/1f2e3d";
    std::filesystem::create_directories(deploy + "/export/share/applications");
    std::filesystem::create_directories(installation + "/exports/share/applications");
    // A relative target is resolved from the folder that holds the link: "current" leads from
    // app/<id> to x86_64/stable, and "active" leads from there to 1f2e3d.
    makeSymlink("x86_64/stable", installation + "/app/" + id + "/current");
    makeSymlink("1f2e3d", installation + "/app/" + id + "/x86_64/stable/active");
    writeEntry(deploy + "/export/share/applications/" + id + ".desktop", keys);
    // Three steps up from exports/share/applications reach the installation. For im.riot.Riot the
    // path then runs through app/im.riot.Riot/current to x86_64/stable, through active to 1f2e3d,
    // and on to export/share/applications/im.riot.Riot.desktop. Three links must be followed
    // before the file is reached.
    makeSymlink("../../../app/" + id + "/current/active/export/share/applications/" + id + ".desktop",
                installation + "/exports/share/applications/" + id + ".desktop");
}

// Each case puts one awkward entry beside a bundle whose settings folder bears the name that entry
// claims. The scan must protect the folder and name the claimant, the removal must take the bundle
// alone, and Notes2 must afterwards still go whole, which shows that the odd entry cast no doubt
// on unrelated names.
TEST(InstalledProgramsClaimTest, ALinkedOrImperfectEntryKeepsTheFolderItClaims) {
    struct EntryCase {
        const char* name;
        // The bundle, named as the folder that the entry claims.
        std::string application;
        // Writes the case's entry into a home that already holds the bundle and its settings. It
        // returns nothing because an ASSERT macro, used in the pipe's case, can only stand in a
        // function returning void.
        std::function<void(const MachineHome&)> arrange;
        // A title with the entry's id in brackets, or the id alone where no title could be read.
        // The id is the path below the applications folder with each "/" turned into "-".
        std::string claimant;
    };
    const std::vector<EntryCase> cases{
        {"Flatpak's exported entry, a link into its deploy folder", "Element",
         [](const MachineHome& home) {
             // The entry's id holds no word "Element", so the claim depends on the title and the
             // Exec line, which can be read only by following the links.
             exportFlatpakEntry(home.folder / "machine/flatpak", "im.riot.Riot",
                                "Name=Element\nExec=/app/bin/element\n");
         },
         "Element (im.riot.Riot.desktop)"},
        {"a profile's entry, a link into its store", "Signal",
         [](const MachineHome& home) {
             // The store lies outside the folders given to the reader, so the entry counts only
             // through the link made below. The program its Exec line names does not exist here,
             // and the entry claims all the same.
             makeFolder(home.folder / "machine/store/0abc-signal-desktop");
             writeEntry(home.folder / "machine/store/0abc-signal-desktop/signal-desktop.desktop",
                        "Name=Signal\nExec=/nix/store/0abc-signal-desktop/bin/signal-desktop\n");
             makeSymlink(home.folder / "machine/store/0abc-signal-desktop/signal-desktop.desktop",
                         home.applications() + "/signal-desktop.desktop");
         },
         "Signal (signal-desktop.desktop)"},
        {"a dangling link", "Slack",
         [](const MachineHome& home) {
             // Nothing exists at the target, so there are no keys to read and the link's own file
             // name has to claim. "slack" holds the folder "Slack", hence letter case does not
             // count, and the claimant is shown without a title.
             makeSymlink(home.folder / "machine/store/gone.desktop", home.applications() + "/slack.desktop");
         },
         "slack.desktop"},
        {"a link to a pipe", "Code",
         [](const MachineHome& home) {
             // Opening a pipe for reading normally blocks until something opens it for writing,
             // and nothing here does. A reader that opened it in that way would hang this test
             // instead of failing it. A failed ASSERT leaves only this lambda, not the test.
             ASSERT_EQ(::mkfifo((home.folder / "machine/store/pipe").c_str(), 0644), 0);
             makeSymlink(home.folder / "machine/store/pipe", home.applications() + "/code.desktop");
         },
         "code.desktop"},
        {"a translated line in Latin-1", "Signal",
         [](const MachineHome& home) {
             // A hex escape takes every hex digit that follows, so the "c" and "e" after \xE9 are
             // written as \x63 and \x65; otherwise they would be read as part of the escape. Only
             // the comment's line is in another encoding, so the title still stands.
             writeEntry(home.applications() + "/signal-desktop.desktop",
                        "Name=Signal\nComment[fr]=Messagerie s\xE9\x63uris\xE9\x65\nExec=signal-desktop\n");
         },
         "Signal (signal-desktop.desktop)"},
        {"the Name in Latin-1", "Element",
         [](const MachineHome& home) {
             // The only Name is not valid UTF-8 and is dropped, which leaves no title. The claim
             // rests on the file name "element", and the claimant is the bare id.
             writeEntry(home.applications() + "/element.desktop", "Name=\xC9l\xE9ment\n");
         },
         "element.desktop"},
        {"a byte-order mark", "Element",
         [](const MachineHome& home) {
             // writeEntry() would put the group's line first, but the mark must be the very first
             // bytes of the file.
             writeFile(home.applications() + "/element-desktop.desktop",
                       "\xEF\xBB\xBF[Desktop Entry]\nName=Element\n");
         },
         "Element (element-desktop.desktop)"},
        {"lines ended by carriage returns alone", "Signal",
         [](const MachineHome& home) {
             // With no line feed in the file, a reader that split at line feeds alone would see
             // one long line and find neither the group nor the Name.
             writeFile(home.applications() + "/org.signal.Signal.desktop",
                       "[Desktop Entry]\rType=Application\rName=Signal\r");
         },
         "Signal (org.signal.Signal.desktop)"},
        {"a first line past the bound", "Slack",
         [](const MachineHome& home) {
             // The comment line is 307,200 bytes long and the group's line comes only after it.
             // The expected claimant has no title, so the Name beyond it is not taken, and the
             // file name claims instead. Unlike the entries of several megabytes in the next test,
             // this file leaves the rest of the list beyond doubt.
             writeFile(home.applications() + "/slack.desktop",
                       std::string(300 * 1024, '#') + "\n[Desktop Entry]\nName=Slack\n");
         },
         "slack.desktop"},
        {"an entry whose file name is in Latin-1", "Signal",
         [](const MachineHome& home) {
             // Linux file names are bytes, so the lone \xE9 is stored as it stands. The claimant
             // is text for the user: each of the two bytes appears there as the replacement
             // character, EF BF BD in UTF-8, while the claim itself comes from the Name.
             writeEntry(home.applications() + "/messagerie-s\xE9\x63uris\xE9\x65.desktop",
                        "Name=Signal\nExec=signal-desktop %U\n");
         },
         "Signal (messagerie-s\xEF\xBF\xBD\x63uris\xEF\xBF\xBD\x65.desktop)"},
        {"an entry in a folder named in Latin-1", "Signal",
         [](const MachineHome& home) {
             // The folder's name becomes the first part of the entry's id, so its bytes need the
             // same replacement as those of a file name.
             makeFolder(home.applications() + "/Messageries s\xE9\x63uris\xE9\x65s");
             writeEntry(home.applications() + "/Messageries s\xE9\x63uris\xE9\x65s/signal.desktop",
                        "Name=Signal\n");
         },
         "Signal (Messageries s\xEF\xBF\xBD\x63uris\xEF\xBF\xBD\x65s-signal.desktop)"},
        {"Wine's entry four folders deep", "Signal",
         [](const MachineHome& home) {
             // The entry's four folders and its file name join into the id "wine-Programs-Signal
             // Foundation-Signal-Signal.desktop"; the space inside a folder's name is kept.
             const std::string folder = home.applications() + "/wine/Programs/Signal Foundation/Signal";
             std::filesystem::create_directories(folder);
             writeEntry(folder + "/Signal.desktop",
                        "Name=Signal\nExec=env WINEPREFIX=\"/home/u/.wine\" wine "
                        "C:\\\\\\\\users\\\\\\\\Public\\\\\\\\Desktop\\\\\\\\Signal.lnk\n");
         },
         "Signal (wine-Programs-Signal Foundation-Signal-Signal.desktop)"},
        {"a file that is no desktop entry", "Element",
         [](const MachineHome& home) { writeFile(home.applications() + "/element.desktop", "just text\n"); },
         "element.desktop"},
    };
    for (const EntryCase& c : cases) {
        // A new home for every case, since both the entry and the removals change what lies on
        // disk.
        const MachineHome home;
        const std::string bundle = c.application + ".app";
        // Only the name ties the bundle to its settings folder: for "Element" that is
        // .config/Element, while the identifier com.example.bundle matches no folder here. A claim
        // on that name is therefore enough to put the folder in question.
        home.app("Applications/" + bundle, "com.example.bundle", c.application, "bundle");
        const std::string settings = home.home() + "/.config/" + c.application + "/settings.json";
        home.file(".config/" + c.application + "/settings.json");
        // Replaces the content that file() gave with bytes of the case's own, so the check after
        // the removal proves that this very content survived.
        writeFile(settings, "{\"theirs\": true}\n");
        c.arrange(home);
        // Made after the entry is in place, so the first reading already finds it, whenever the
        // reader chooses to read.
        const ScanConfiguration configuration = home.configuration(home.reader());

        const std::vector<FileCandidate> candidates = home.relatedOf(configuration, bundle);
        // The list is compared whole, so a further candidate fails the case just as a wrong
        // verdict does.
        EXPECT_EQ(judgedBelowHome(candidates, home.home()),
                  (std::vector<std::string>{"application | Applications/" + bundle + " | confirmed",
                                            "preferences | .config/" + c.application + " | " + mayBelong +
                                                c.claimant + " | personal"}))
            << c.name;
        RemovalEngine removal = home.engine(configuration);
        // The protected folder is not selected, hence the single outcome expected below: it is
        // neither deleted nor reported as skipped.
        const RemovalPlan plan = removal.prepare(candidates, confirmedIDs(candidates));
        EXPECT_EQ(test::outcomesOf(removal.remove(plan.id)), std::vector<std::string>{bundle + " | deleted"})
            << c.name;
        EXPECT_EQ(readFile(settings), "{\"theirs\": true}\n") << c.name;

        // What no program claims goes whole.
        const std::vector<FileCandidate> notes2 = home.relatedOf(configuration, "Notes2.app");
        // Five folders and the bundle. The check is an ASSERT because the outcomes compared below
        // presuppose that all six were selected.
        ASSERT_EQ(confirmedIDs(notes2).size(), 6U) << c.name;
        RemovalEngine notes2Removal = home.engine(configuration);
        const RemovalPlan notes2Plan = notes2Removal.prepare(notes2, confirmedIDs(notes2));
        // An outcome shows only the last part of a path. The three lines for com.example.notes2
        // are those below .cache, .config and .local/share, in the order of notes2Files, and the
        // bundle comes last.
        EXPECT_EQ(test::outcomesOf(notes2Removal.remove(notes2Plan.id)),
                  (std::vector<std::string>{"com.example.notes2 | deleted", "com.example.notes2 | deleted",
                                            "Notes2 | deleted", "com.example.notes2 | deleted",
                                            "Notes2 | deleted", "Notes2.app | deleted"}))
            << c.name;
        for (const std::string& relative : notes2Files) {
            EXPECT_FALSE(test::entryExists(home.home() + "/" + relative)) << c.name << ": " << relative;
        }
    }
}

// Every entry below `folder` with its kind and its bytes, in path order: what must be
// byte for byte the same after a removal that keeps the folder.
std::vector<std::string> treeOf(const std::string& folder) {
    // Without this marker a deleted folder and an empty one could not be told apart, since an
    // existing empty folder gives an empty list.
    if (!test::entryExists(folder)) {
        return {"absent"};
    }
    std::vector<std::string> tree;
    // The iterator's order is unspecified, so the list is sorted before it is returned; two
    // readings of an unchanged folder could otherwise differ.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // `folder` must come without a trailing slash. Each entry then starts with one: below
        // .config/Signal the settings read "/config.json = " followed by the bytes. A folder ends
        // in "/" and has no bytes, so an emptied folder is noticed too. Permissions and times are
        // not compared.
        const std::string relative = entry.path().string().substr(folder.size());
        tree.push_back(entry.is_directory() ? relative + "/" : relative + " = " + readFile(entry.path()));
    }
    std::ranges::sort(tree);
    return tree;
}

// Where a record of another program lies: a desktop entry of the menus, one the
// session starts at login, a user unit of the service manager, or a program file of an
// applications folder; of the home or of the machine.
enum class Place {
    applications,
    userAutostart,
    systemAutostart,
    userUnit,
    systemUnit,
    userPrograms,
    systemPrograms
};

// Writes the record `file` with `text` where `place` says: an entry with its keys, a
// unit as written, a program file run by anyone; "{home}" in the text is the home.
void writeRecord(const MachineHome& home, Place place, const std::string& file, std::string text) {
    // The 6 is the length of "{home}". The search starts again from the front after each
    // replacement, which ends as long as the home's own path does not contain the placeholder.
    for (std::size_t at = text.find("{home}"); at != std::string::npos; at = text.find("{home}")) {
        text.replace(at, 6, home.home());
    }
    // Creates the folder on first use and returns the record's full path. create_directories
    // accepts a folder that already exists, so the places made by MachineHome need no separate
    // treatment.
    const auto inFolder = [](const std::string& folder, const std::string& name) {
        std::filesystem::create_directories(folder);
        return folder + "/" + name;
    };
    // Each enumerator has its own case and there is no default, so a compiler that warns about
    // unhandled enumerators will point here when a Place is added.
    switch (place) {
    case Place::applications:
        writeEntry(inFolder(home.applications(), file), text);
        return;
    case Place::userAutostart:
        writeEntry(inFolder(home.userAutostart(), file), text);
        return;
    case Place::systemAutostart:
        writeEntry(inFolder(home.systemAutostart(), file), text);
        return;
    case Place::userUnit:
        // Units bring their own group lines such as [Service], so they are written as they stand,
        // without the desktop entry's header.
        writeFile(inFolder(home.userUnits(), file), text);
        return;
    case Place::systemUnit:
        writeFile(inFolder(home.systemUnits(), file), text);
        return;
    case Place::userPrograms:
    case Place::systemPrograms: {
        const std::string path =
            inFolder(place == Place::userPrograms ? home.userRoot() : home.systemRoot(), file);
        writeFile(path, text);
        // Set after the writing, because a newly written file is not normally executable. A failed
        // ASSERT returns from this function only and the calling test goes on, so the path is
        // printed to explain the failures that follow.
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << path;
        return;
    }
    }
}

// A record of another program that starts it through a wrapper, names it in a
// translation alone, by a file name made of its parts, or is too large to be read
// whole, wherever the session keeps it: Signal.app removed beside it keeps
// ~/.config/Signal byte for byte, its claimant named, and what no program claims
// still goes.
TEST(InstalledProgramsClaimTest, AWrappedTranslatedOrHugeEntryKeepsTheFolderByteForByte) {
    // The cases cover three outcomes: a record that was read protects the folder and is named; a
    // record cut by the bound or leading nowhere makes the verdict "ambiguous" and names the
    // source not read; and in each of them the bundle goes while the folder keeps its bytes.
    struct EntryCase {
        const char* name;
        // The entry's file below the applications folder, and its keys; none for a link
        // that leads nowhere.
        std::string file;
        std::string keys;
        // How .config/Signal is judged.
        std::string judged;
        // Cut by the read bound: every name is in doubt, Notes2's too.
        bool cut = false;
        Place place = Place::applications;
    };
    const std::string messenger = mayBelong + "Messenger (messenger.desktop)";
    // About 5.6 MB: 307,200 bytes of comment, the Name, then 5,300,000 bytes more. writeEntry()
    // puts the group's line in front, so this is a true entry whose only Name lies deep inside it.
    // The expected verdict gives no title, only that the entry was not read whole.
    const std::string late =
        std::string(300 * 1024, '#') + "\nName=Signal\n" + std::string(5'300'000, '#') + "\n";
    // `source` is the entry's id. The verdict is "ambiguous" rather than "protected", as nothing
    // read proves a claim; it is only that one cannot be ruled out.
    const auto unread = [](const std::string& source) {
        return "ambiguous: Список установленных программ неполный: " + source + " не прочитан целиком";
    };
    // Where a title such as "Messenger" or "Secure Messenger" shares no word with Signal, the
    // claim must come from another key or from part of a file name: Signal-7.36.0-x86_64.AppImage
    // claims by "Signal". Entries of the menus are shown by their id, records elsewhere by their
    // path, with "~" for the home. A unit has its file name without the extension as its title.
    // `cut` is spelled out as false where a place follows, because the fields are filled in order.
    const std::vector<EntryCase> cases{
        {"a shell's command line", "messenger.desktop", "Name=Messenger\nExec=sh -c \"signal\"\n", messenger},
        {"snap run", "messenger.desktop", "Name=Messenger\nExec=/usr/bin/snap run signal %U\n", messenger},
        {"a Russian Name alone", "messenger.desktop", "Name[ru]=Signal\nExec=/opt/messenger/run\n",
         mayBelong + "Signal (messenger.desktop)"},
        {"a 5.6 MB entry of a package", "signal-desktop.desktop", late, unread("signal-desktop.desktop"),
         true},
        {"a 5.6 MB entry of Flatpak", "org.signal.Signal.desktop", late, unread("org.signal.Signal.desktop"),
         true},
        {"a 5.6 MB entry whose id names nothing of it", "messenger.desktop", late,
         unread("messenger.desktop"), true},
        {"a dangling link of a package's entry", "signal-desktop.desktop", "",
         unread("signal-desktop.desktop")},
        {"a 5.6 MB entry of Snap", "signal-desktop_signal-desktop.desktop", late,
         unread("signal-desktop_signal-desktop.desktop"), true},
        {"firejail", "messenger.desktop", "Name=Messenger\nExec=firejail --profile=messenger signal\n",
         messenger},
        {"systemd-run", "messenger.desktop",
         "Name=Messenger\nExec=systemd-run --user --scope /opt/Signal/signal\n", messenger},
        {"nice", "messenger.desktop", "Name=Messenger\nExec=nice -n 10 signal\n", messenger},
        {"gamemoderun and prime-run", "messenger.desktop",
         "Name=Messenger\nExec=gamemoderun prime-run signal\n", messenger},
        {"wine", "messenger.desktop",
         "Name=Messenger\nExec=env WINEPREFIX=\"/home/u/.wine\" wine "
         "C:\\\\\\\\windows\\\\\\\\command\\\\\\\\start.exe "
         "/Unix /home/u/.wine/dosdevices/c:/users/Public/Desktop/Signal.lnk\n",
         messenger},
        {"a login shell's command list", "messenger.desktop",
         "Name=Messenger\nExec=bash -lc \"cd /opt/messenger && exec ./Signal --no-sandbox\"\n", messenger},
        {"the program Flatpak runs", "messenger.desktop",
         "Name=Messenger\nExec=flatpak run --command=signal org.example.Messenger\n", messenger},
        {"TryExec", "messenger.desktop", "Name=Messenger\nTryExec=/opt/Signal/signal\nExec=messenger\n",
         messenger},
        {"an Icon's file name", "messenger.desktop",
         "Name=Messenger\nIcon=/usr/share/icons/hicolor/Signal.png\nExec=messenger\n", messenger},
        {"a single-quoted command line", "messenger.desktop", "Name=Messenger\nExec=sh -c 'exec signal' %F\n",
         messenger},
        {"env's single-quoted split text", "messenger.desktop",
         "Name=Messenger\nExec=env -S 'GDK_BACKEND=x11 signal'\n", messenger},
        {"an AppImage named with its version and architecture", "messenger.desktop",
         "Name=Secure Messenger\nExec={home}/Apps/Signal-7.36.0-x86_64.AppImage --no-sandbox %U\n",
         mayBelong + "Secure Messenger (messenger.desktop)"},
        {"an AppImage named with its version", "messenger.desktop",
         "Name=Secure Messenger\nExec={home}/Apps/Signal-7.36.0.AppImage --no-sandbox %U\n",
         mayBelong + "Secure Messenger (messenger.desktop)"},
        {"the user's autostart entry, switched off", "signal.desktop",
         "Name=Signal\nExec=/opt/Signal/signal-desktop --start-in-tray\nX-GNOME-Autostart-enabled=false\n",
         mayBelong + "Signal (~/.config/autostart/signal.desktop)", false, Place::userAutostart},
        {"the machine's autostart entry, hidden", "tray.desktop",
         "Name=Tray Messenger\nExec=/opt/Signal/signal-desktop --start-in-tray\nHidden=true\n",
         mayBelong + "Tray Messenger ({machine}/xdg/autostart/tray.desktop)", false, Place::systemAutostart},
        {"a user unit of the home", "messenger.service",
         "[Unit]\nDescription=Messenger\n[Service]\nExecStart=-/opt/Signal/signal-desktop --start-in-tray\n",
         mayBelong + "messenger (~/.config/systemd/user/messenger.service)", false, Place::userUnit},
        {"a user unit of the machine, named after the program", "signal.service",
         "[Service]\nExecStart=/usr/bin/true\n", mayBelong + "signal ({machine}/systemd/user/signal.service)",
         false, Place::systemUnit},
        {"a user unit that runs an AppImage in the home", "chat.service",
         "[Service]\nExecStart=%h/Apps/Signal-7.36.0-x86_64.AppImage \\\n  --start-in-tray\n",
         mayBelong + "chat ({machine}/systemd/user/chat.service)", false, Place::systemUnit},
        {"an AppImage in the home's applications folder, with no entry", "Signal-7.36.0-x86_64.AppImage",
         "ELF", mayBelong + "Signal-7.36.0-x86_64.AppImage (~/Applications/Signal-7.36.0-x86_64.AppImage)",
         false, Place::userPrograms},
        {"a program in the machine's applications folder", "signal-desktop", "#!/bin/sh\n",
         mayBelong + "signal-desktop ({root}/signal-desktop)", false, Place::systemPrograms},
    };
    for (const EntryCase& c : cases) {
        const MachineHome home;
        home.app("Applications/Signal.app", "org.example.bundle", "Signal", "bundle");
        home.file(".config/Signal/config.json");
        writeFile(home.home() + "/.config/Signal/config.json", "{\"theirs\": true}\n");
        // A file two folders down, with bytes that are no plain text, makes the comparison cover
        // the depth of the tree and its raw content.
        home.file(".config/Signal/attachments.noindex/0a/0a1b");
        writeFile(home.home() + "/.config/Signal/attachments.noindex/0a/0a1b", "\x01\x02 attachment");
        // Taken after the last write into the folder and before the record, the scan and the
        // removal, so any difference found later was made by one of those.
        const std::vector<std::string> before = treeOf(home.home() + "/.config/Signal");
        // No keys means a link whose target was never made. Its id, signal-desktop.desktop, only
        // resembles the name Signal, so the folder is left in doubt, whereas slack.desktop in the
        // test above matched "Slack" outright and protected it.
        if (c.keys.empty()) {
            makeSymlink(home.folder / "machine/store/gone.desktop", home.applications() + "/" + c.file);
        } else {
            writeRecord(home, c.place, c.file, c.keys);
        }
        // A copy, since the case is const and the real paths are known only now that this home
        // exists. One replacement for each placeholder is enough: no expected text holds the same
        // one twice.
        std::string judged = c.judged;
        for (const auto& [placeholder, path] :
             {std::pair<std::string, std::string>{"{machine}", home.folder / "machine"},
              {"{root}", home.systemRoot()}}) {
            if (const std::size_t at = judged.find(placeholder); at != std::string::npos) {
                judged.replace(at, placeholder.size(), path);
            }
        }
        const ScanConfiguration configuration = home.configuration(home.reader());

        const std::vector<FileCandidate> candidates = home.relatedOf(configuration, "Signal.app");
        EXPECT_EQ(judgedBelowHome(candidates, home.home()),
                  (std::vector<std::string>{"application | Applications/Signal.app | confirmed",
                                            "preferences | .config/Signal | " + judged + " | personal"}))
            << c.name;
        RemovalEngine removal = home.engine(configuration);
        const RemovalPlan plan = removal.prepare(candidates, confirmedIDs(candidates));
        EXPECT_EQ(test::outcomesOf(removal.remove(plan.id)), std::vector<std::string>{"Signal.app | deleted"})
            << c.name;
        // An entry added, removed, renamed or rewritten anywhere below the folder fails here, with
        // both lists printed.
        EXPECT_EQ(treeOf(home.home() + "/.config/Signal"), before) << c.name;

        // Notes2's folders no word of the entry names go whole; past a cut, those named
        // by Notes2's name stay too, and only those named by its identifier go.
        const std::vector<FileCandidate> notes2 = home.relatedOf(configuration, "Notes2.app");
        // After a cut the two folders named Notes2 are no longer confirmed, because the unread
        // part could name any program. The bundle and the three folders named by the identifier
        // remain, which makes 4 instead of 6.
        ASSERT_EQ(confirmedIDs(notes2).size(), c.cut ? 4U : 6U) << c.name;
        RemovalEngine notes2Removal = home.engine(configuration);
        const RemovalPlan notes2Plan = notes2Removal.prepare(notes2, confirmedIDs(notes2));
        // The number of outcomes differs between the cases, so only the last one is compared: the
        // bundle's, which comes after its folders.
        EXPECT_EQ(test::outcomesOf(notes2Removal.remove(notes2Plan.id)).back(), "Notes2.app | deleted")
            << c.name;
        for (const std::string& relative : notes2Files) {
            // A file should remain only if the entry was cut and its folder is named Notes2. The
            // search is case-sensitive: "Notes2/" is found in .config/Notes2/Notes2.conf but not
            // in .config/com.example.notes2/settings.ini.
            EXPECT_EQ(test::entryExists(home.home() + "/" + relative),
                      c.cut && relative.find("Notes2/") != std::string::npos)
                << c.name << ": " << relative;
        }
    }
}

// A plain desktop, whose entries name other programs: Signal's folder is Signal.app's
// own, and goes with it.
TEST(InstalledProgramsClaimTest, OnAPlainDesktopTheApplicationsFolderGoesWithIt) {
    // The counterpart to the two tests above: with no record naming Signal, caution must not turn
    // into keeping everything.
    const MachineHome home;
    home.app("Applications/Signal.app", "org.example.bundle", "Signal", "bundle");
    home.file(".config/Signal/config.json");
    // Fills Name, a translated Name, Exec, Icon, StartupWMClass and TryExec, so each of these keys
    // is shown to leave an unrelated folder alone.
    writeEntry(home.applications() + "/org.gnome.TextEditor.desktop",
               "Name=Text Editor\nName[ru]=Текстовый редактор\nExec=gnome-text-editor %U\n"
               "Icon=org.gnome.TextEditor\nStartupWMClass=gnome-text-editor\nTryExec=gnome-text-editor\n");
    // The keys go on into an action's group, whose Exec line is read for names as well and must
    // not reach Signal either.
    writeEntry(
        home.applications() + "/firefox-esr.desktop",
        "Name=Firefox ESR\nExec=/usr/lib/firefox-esr/firefox-esr %u\nIcon=firefox-esr\n"
        "[Desktop Action new-private-window]\nExec=/usr/lib/firefox-esr/firefox-esr --private-window %u\n");
    writeEntry(home.applications() + "/htop.desktop", "Name=Htop\nExec=htop\nTerminal=true\nIcon=htop\n");
    // This link leads nowhere, so the entry cannot be read, yet Signal's folder is still confirmed
    // below. An unreadable link casts doubt only on names its own id resembles, unlike an entry
    // cut by the bound, which casts doubt on every name.
    makeSymlink(home.folder / "machine/store/gone.desktop",
                home.applications() + "/com.github.tchx84.Flatseal.desktop");
    const ScanConfiguration configuration = home.configuration(home.reader());

    const std::vector<FileCandidate> candidates = home.relatedOf(configuration, "Signal.app");
    EXPECT_EQ(judgedBelowHome(candidates, home.home()),
              (std::vector<std::string>{"application | Applications/Signal.app | confirmed",
                                        "preferences | .config/Signal | confirmed | personal"}));
    RemovalEngine removal = home.engine(configuration);
    const RemovalPlan plan = removal.prepare(candidates, confirmedIDs(candidates));
    // Both candidates were confirmed and selected, so the folder now appears among the outcomes,
    // ahead of the bundle.
    EXPECT_EQ(test::outcomesOf(removal.remove(plan.id)),
              (std::vector<std::string>{"Signal | deleted", "Signal.app | deleted"}));
    EXPECT_FALSE(test::entryExists(home.home() + "/.config/Signal"));
}

// The records of the bundle being removed, which start its own program, claim
// nothing wherever they lie: Signal's folder goes with Signal.app.
TEST(InstalledProgramsClaimTest, TheBundlesOwnRecordsClaimNothingWhereverTheyLie) {
    struct RecordCase {
        const char* name;
        Place place;
        std::string file;
        std::string text;
    };
    // Every record is named Signal, or has a file name that says so, and would hold the folder if
    // names alone decided. What sets it apart is that its command starts a program inside the
    // bundle, whether the path is written out, follows env and an assignment, or begins with a
    // unit's %h.
    for (const RecordCase& c : std::vector<RecordCase>{
             {"its menu entry", Place::applications, "signal.desktop",
              "Name=Signal\nExec={home}/Applications/Signal.app/Contents/MacOS/Signal %U\n"},
             {"its autostart entry", Place::userAutostart, "signal.desktop",
              "Name=Signal\nExec={home}/Applications/Signal.app/Contents/MacOS/Signal --start-in-tray\n"},
             {"its autostart entry of the machine", Place::systemAutostart, "signal.desktop",
              "Name=Signal\nExec=env A=1 {home}/Applications/Signal.app/Contents/MacOS/Signal\n"},
             {"its user unit, by the home's specifier", Place::userUnit, "signal.service",
              "[Service]\nExecStart=-%h/Applications/Signal.app/Contents/MacOS/Signal --start-in-tray\n"},
             {"its user unit of the machine", Place::systemUnit, "signal.service",
              "[Service]\nExecStart={home}/Applications/Signal.app/Contents/MacOS/Signal\n"},
         }) {
        const MachineHome home;
        // The last argument is "Signal" here, where the other tests pass "bundle", to agree with
        // the Contents/MacOS/Signal that the records start.
        home.app("Applications/Signal.app", "org.example.bundle", "Signal", "Signal");
        home.file(".config/Signal/config.json");
        // Expands "{home}" to this home's real path, but leaves %h as it is: resolving that
        // specifier is the reader's task, using the home it was given.
        writeRecord(home, c.place, c.file, c.text);
        const ScanConfiguration configuration = home.configuration(home.reader());

        const std::vector<FileCandidate> candidates = home.relatedOf(configuration, "Signal.app");
        EXPECT_EQ(judgedBelowHome(candidates, home.home()),
                  (std::vector<std::string>{"application | Applications/Signal.app | confirmed",
                                            "preferences | .config/Signal | confirmed | personal"}))
            << c.name;
        RemovalEngine removal = home.engine(configuration);
        const RemovalPlan plan = removal.prepare(candidates, confirmedIDs(candidates));
        EXPECT_EQ(test::outcomesOf(removal.remove(plan.id)),
                  (std::vector<std::string>{"Signal | deleted", "Signal.app | deleted"}))
            << c.name;
        EXPECT_FALSE(test::entryExists(home.home() + "/.config/Signal")) << c.name;
    }
}

// A record the session gained after the scan is read again before the deletion, as
// the menus' entries are: the folder it claims stays, named by it.
TEST(InstalledProgramsClaimTest, ARecordWrittenAfterTheScanKeepsTheFolderAtTheRemoval) {
    struct RecordCase {
        Place place;
        std::string file;
        std::string text;
        std::string claimant;
    };
    // An entry, a unit and a program file without any entry. The last two claim through the
    // "Signal" in a versioned file name, so the reading at the removal must apply the same rules
    // as the one at the scan.
    for (const RecordCase& c : std::vector<RecordCase>{
             {Place::userAutostart, "tray.desktop", "Name=Tray\nExec=/opt/Signal/signal-desktop\n",
              "Tray (~/.config/autostart/tray.desktop)"},
             {Place::userUnit, "chat.service", "[Service]\nExecStart=%h/Apps/Signal-7.36.0.AppImage\n",
              "chat (~/.config/systemd/user/chat.service)"},
             {Place::userPrograms, "Signal-7.36.0.AppImage", "ELF",
              "Signal-7.36.0.AppImage (~/Applications/Signal-7.36.0.AppImage)"},
         }) {
        const MachineHome home;
        home.app("Applications/Signal.app", "org.example.bundle", "Signal", "bundle");
        home.file(".config/Signal/config.json");
        const ScanConfiguration configuration = home.configuration(home.reader());
        const std::vector<FileCandidate> candidates = home.relatedOf(configuration, "Signal.app");
        // Bundle and folder are both confirmed before the record exists. This makes sure that the
        // folder is part of the plan and that a later skip is the removal's own decision.
        ASSERT_EQ(confirmedIDs(candidates).size(), 2U) << c.file;
        RemovalEngine removal = home.engine(configuration);
        const RemovalPlan plan = removal.prepare(candidates, confirmedIDs(candidates));

        // Written between prepare() and remove(), with the configuration and its reader unchanged.
        // An answer remembered from the scan would let the folder be deleted.
        writeRecord(home, c.place, c.file, c.text);
        EXPECT_EQ(
            test::outcomesOf(removal.remove(plan.id)),
            (std::vector<std::string>{"Signal | skipped: Может принадлежать другой программе: " + c.claimant,
                                      "Signal.app | deleted"}))
            << c.file;
        // "data" is what file() writes by default; this test does not overwrite it.
        EXPECT_EQ(readFile(home.home() + "/.config/Signal/config.json"), "data") << c.file;
    }
}

// A clock that moves a millisecond at each look, and may stop the removal at a look.
struct SteppingClock {
    // Starts at the clock's epoch and moves only through look(), so elapsed time equals the number
    // of looks and does not depend on how fast the machine is.
    platform::BootClock::time_point now{};
    std::stop_source* stopAtNextLook = nullptr;
    // -1 means that no stop has been requested yet. It becomes 0 at the look that requests the
    // stop and counts the looks after that one.
    int looksSinceStop = -1;

    // The count comes before the request, so the look that asks for the stop is not counted
    // itself. Clearing the pointer makes the request happen once and ends the use of the caller's
    // stop_source.
    platform::BootClock::time_point look() {
        if (looksSinceStop >= 0) {
            ++looksSinceStop;
        }
        if (stopAtNextLook != nullptr) {
            stopAtNextLook->request_stop();
            stopAtNextLook = nullptr;
            looksSinceStop = 0;
        }
        now += std::chrono::milliseconds(1);
        return now;
    }
};

// The entries written after the scan are too many to read within the bound at the
// removal: what a name claims is not proven and stays; the rest goes.
TEST(InstalledProgramsClaimTest, TheRemovalsReadingEndsAtItsBoundAndKeepsWhatItCannotProve) {
    const MachineHome home;
    // Shared with the function handed to the reader, so the clock lives for as long as either the
    // test or the reader needs it.
    auto clock = std::make_shared<SteppingClock>();
    InstalledProgramLimits limits;
    // One millisecond a look makes this a budget of 200 looks.
    limits.maxDuration = std::chrono::milliseconds(200);
    const ScanConfiguration configuration =
        home.configuration(home.reader(limits, [clock] { return clock->look(); }));
    const std::vector<FileCandidate> candidates = home.relatedOf(configuration, "Notes2.app");
    // At the scan the applications folder is still empty, so the reading ends well within the
    // bound and all six are confirmed. The doubt can only come from the entries written later.
    ASSERT_EQ(confirmedIDs(candidates).size(), 6U);
    RemovalEngine removal = home.engine(configuration);
    const RemovalPlan plan = removal.prepare(candidates, confirmedIDs(candidates));

    // Few enough to be listed within the bound, too many to be read within it too.
    for (int index = 0; index < 120; ++index) {
        // At one look to list an entry and one to read it, 120 entries fit into the 200 looks
        // while being listed but need 240 in all, so the bound falls amid the reading. Counting
        // from 100 gives every name three digits, tool100 to tool219.
        writeEntry(home.applications() + "/tool" + std::to_string(100 + index) + ".desktop",
                   "Name=Tool\nExec=/usr/bin/tool\n");
    }
    const std::string incomplete = "skipped: Список установленных программ неполный";
    // The folders named by the identifier go even though the list is incomplete; the two named
    // Notes2 are skipped. No source is named in the reason, as it is the reading as a whole that
    // ran out of time, not one file that was too large.
    EXPECT_EQ(test::outcomesOf(removal.remove(plan.id)),
              (std::vector<std::string>{"com.example.notes2 | deleted", "com.example.notes2 | deleted",
                                        "Notes2 | " + incomplete, "com.example.notes2 | deleted",
                                        "Notes2 | " + incomplete, "Notes2.app | deleted"}));
    EXPECT_TRUE(test::entryExists(home.home() + "/.config/Notes2/Notes2.conf"));
    EXPECT_TRUE(test::entryExists(home.home() + "/.local/share/Notes2/index.db"));
}

// A removal stopped while it reads the entries again: the reading ends at once and
// nothing more is deleted.
TEST(InstalledProgramsClaimTest, TheRemovalsReadingStopsWithTheRemoval) {
    const MachineHome home;
    // Written before the scan this time, so the removal has a long reading to be stopped in.
    for (int index = 0; index < 200; ++index) {
        writeEntry(home.applications() + "/tool" + std::to_string(100 + index) + ".desktop",
                   "Name=Tool\nExec=/usr/bin/tool\n");
    }
    auto clock = std::make_shared<SteppingClock>();
    // The reader's default limits apply, and the scan's reading of the 200 entries passes within
    // them: the assertion below finds all six confirmed.
    const ScanConfiguration configuration =
        home.configuration(home.reader({}, [clock] { return clock->look(); }));
    const std::vector<FileCandidate> candidates = home.relatedOf(configuration, "Notes2.app");
    ASSERT_EQ(confirmedIDs(candidates).size(), 6U);
    RemovalEngine removal = home.engine(configuration);
    const RemovalPlan plan = removal.prepare(candidates, confirmedIDs(candidates));

    std::stop_source stop;
    // Set only after the scan and prepare(), so the stop is requested at the first look that
    // remove() causes. The clock holds a plain pointer, and `stop` must stay alive until that look
    // has cleared it.
    clock->stopAtNextLook = &stop;
    const std::string cancelled = "skipped: Удаление отменено";
    // All six are skipped, the bundle and the folders named by the identifier included. That is
    // the difference from a reading that reaches its bound, after which whatever does not depend
    // on the list is still deleted.
    EXPECT_EQ(
        test::outcomesOf(removal.remove(plan.id, stop.get_token())),
        (std::vector<std::string>{"com.example.notes2 | " + cancelled, "com.example.notes2 | " + cancelled,
                                  "Notes2 | " + cancelled, "com.example.notes2 | " + cancelled,
                                  "Notes2 | " + cancelled, "Notes2.app | " + cancelled}));
    // The 400 looks of a whole reading were never taken.
    EXPECT_LT(clock->looksSinceStop, 5);
    // Checks the disk itself and not only the reported outcomes: all five files must still be
    // there.
    for (const std::string& relative : notes2Files) {
        EXPECT_TRUE(test::entryExists(home.home() + "/" + relative)) << relative;
    }
}

} // namespace
} // namespace sorvel::installed_programs_claim_test
