// The programs of a Linux machine that are no bundle (desktop entries, Flatpak
// applications, programs on PATH) keep their files in the same XDG folders: a folder
// one of them claims is never a bundle's related file nor a departed bundle's
// leftover, unless a departed bundle recorded it, and the removal asks the list again.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/applications/LinuxHomeFixture.hpp>
#include <core/applications/RemovalEngineFixture.hpp>
#include <support/DescriptorLeakCheck.hpp>

namespace sorvel::application_other_programs_test {
namespace {

using test::desktopEntry;
using test::flatpakApplication;
using test::folderURL;
using test::judgedBelowHome;
using test::LinuxHome;
using test::programOnPath;
using test::unreadDesktopEntry;

const std::string codeID = "com.example.code";
const std::string notes2ID = "com.example.notes2";
// The reason up to the program's label, which the tests append: a name with its desktop file, a
// command with its path, or an identifier with "(Flatpak)".
const std::string mayBelong = "protected: Может принадлежать другой программе: ";

// The judged line of the entry at `relative` below the home, or "" when it is not listed.
std::string lineOf(const std::vector<FileCandidate>& candidates, const LinuxHome& home,
                   const std::string& relative) {
    // The path is matched together with the separators on both sides, so .config/Code finds
    // neither .config/Code2 nor .config/com.example.code. The first match is returned.
    for (const std::string& line : judgedBelowHome(candidates, home.home())) {
        if (line.find(" | " + relative + " | ") != std::string::npos) {
            return line;
        }
    }
    // An empty line equals no expected text, so an entry missing from the report fails the
    // comparison instead of passing unseen.
    return "";
}

// Takes the bundle's path relative to the home, inspects it, then scans for its files. The scan
// also has a lasting effect that later tests depend on: entries it confirms are recorded as owned
// by the bundle, so they can be recognised after the bundle has gone.
RelatedFilesReport relatedOf(ApplicationScanner& scanner, const LinuxHome& home, const std::string& bundle) {
    return scanner.scanRelatedFiles(scanner.inspectApplication(folderURL(home.home() + "/" + bundle)));
}

// An entry can belong to the bundle by its name or by its identifier, and the two follow different
// rules. A name is claimed by a desktop entry's file id, Name, window class or program, or by a
// command on PATH; an identifier is claimed by a desktop entry or a Flatpak application of that
// identifier. Each case judges one entry against one list.
TEST(ApplicationOtherProgramsTest, ARelatedEntryAnotherProgramClaimsStaysWithItsName) {
    struct ClaimCase {
        const char* name;
        // Becomes the name of the bundle Code.app, and with it the name that a folder such as
        // .config/Code is matched against.
        std::string applicationName;
        // The entry below the home that is judged: by the name or by the identifier.
        std::string entry;
        // Paths that start with /.local/ or /Applications/ are meant below the home, which does
        // not exist yet when the table is built; the loop completes them.
        std::vector<InstalledProgram> programs;
        // False stands for a list of which some part could not be read, so that finding no claim
        // in it proves nothing about a name.
        bool complete;
        std::string expected;
    };
    // Completed with the home in the loop, after which it is the path of the bundle's own
    // executable. A desktop entry that starts it is the bundle's own and claims nothing.
    const std::string ownProgram = "/Applications/Code.app/Contents/MacOS/code";
    const std::string byName = "preferences | .config/Code | ";
    const std::string byID = "preferences | .config/com.example.code | ";
    // Whole names are compared after case folding. "code" claims Code, while "codec" and "codes"
    // do not; Straße folds to "strasse" and so meets STRASSE, where lowering alone would keep the
    // ß and miss it. An incomplete list makes an entry found by name ambiguous but leaves one
    // found by identifier confirmed, and an entry not read whole casts doubt just on the names it
    // might carry.
    const std::vector<ClaimCase> cases{
        {"a desktop file id, in another case",
         "Code",
         ".config/Code",
         {desktopEntry("code", "Visual Studio Code", "/usr/bin/code")},
         true,
         byName + mayBelong + "Visual Studio Code (code.desktop) | personal"},
        {"a desktop entry's Name",
         "Code",
         ".config/Code",
         {desktopEntry("com.visualstudio.code.oss", "Code", "/usr/share/code-oss/code-oss")},
         true,
         byName + mayBelong + "Code (com.visualstudio.code.oss.desktop) | personal"},
        {"a window class",
         "Code",
         ".config/Code",
         {desktopEntry("codium", "VSCodium", "/usr/bin/codium", "code")},
         true,
         byName + mayBelong + "VSCodium (codium.desktop) | personal"},
        {"the program an Exec line runs",
         "Code",
         ".config/Code",
         {desktopEntry("editor", "Editor", "/opt/editor/bin/CODE")},
         true,
         byName + mayBelong + "Editor (editor.desktop) | personal"},
        {"a program on PATH",
         "Code",
         ".config/Code",
         {programOnPath("/usr/bin/code")},
         true,
         byName + mayBelong + "code (/usr/bin/code) | personal"},
        {"a name folded, not lowered",
         "Straße",
         ".config/Straße",
         {desktopEntry("strasse", "STRASSE", "/usr/bin/strasse")},
         true,
         "preferences | .config/Straße | " + mayBelong + "STRASSE (strasse.desktop) | personal"},
        {"a program of another name",
         "Code",
         ".config/Code",
         {programOnPath("/usr/bin/codec"), desktopEntry("codes", "Codes", "/usr/bin/codes")},
         true,
         byName + "confirmed | personal"},
        {"a desktop entry that starts this very bundle",
         "Code",
         ".config/Code",
         {desktopEntry("code", "Code", ownProgram)},
         true,
         byName + "confirmed | personal"},
        // Another installed bundle is another program, however its entry names it.
        {"a desktop entry that starts another installed bundle",
         "Code",
         ".config/Code",
         {desktopEntry("code-insiders", "Code", "/Applications/Code Insiders.app/Contents/MacOS/code")},
         true,
         byName + mayBelong + "Code (code-insiders.desktop) | personal"},
        {"a program on PATH in the home",
         "Code",
         ".config/Code",
         {programOnPath("/.local/bin/code")},
         true,
         byName + mayBelong + "code (~/.local/bin/code) | personal"},
        {"a list that could not be read whole",
         "Code",
         ".config/Code",
         {},
         false,
         byName + "ambiguous: Список установленных программ неполный | personal"},
        // What an entry could not be read for may name the folder; the list is
        // incomplete for that name alone.
        {"an entry not read whole whose file id could name it",
         "Code",
         ".config/Code",
         {unreadDesktopEntry("code-oss", {"code", "oss"})},
         true,
         byName + "ambiguous: Список установленных программ неполный: code-oss.desktop не прочитан целиком | "
                  "personal"},
        {"an entry not read whole whose file id names another",
         "Code",
         ".config/Code",
         {unreadDesktopEntry("org.example.Editor", {"Editor"})},
         true,
         byName + "confirmed | personal"},
        {"an identifier's entry beside an entry not read whole",
         "Code",
         ".config/com.example.code",
         {unreadDesktopEntry("com.example.code-wrapper", {"com.example.code", "wrapper", "code-wrapper"})},
         true,
         byID + "confirmed | personal"},
        {"a desktop entry of the identifier",
         "Code",
         ".config/com.example.code",
         {desktopEntry("com.example.Code", "Code OSS", "/usr/bin/code-oss")},
         true,
         byID + mayBelong + "Code OSS (com.example.Code.desktop) | personal"},
        {"a Flatpak application of the identifier",
         "Code",
         ".config/com.example.code",
         {flatpakApplication("com.example.code")},
         true,
         byID + mayBelong + "com.example.code (Flatpak) | personal"},
        {"this bundle's own desktop entry of the identifier",
         "Code",
         ".config/com.example.code",
         {desktopEntry("com.example.code", "Code", ownProgram)},
         true,
         byID + "confirmed | personal"},
        // Only a desktop entry or a Flatpak application is an identifier's program.
        {"a program on PATH named as the identifier",
         "Code",
         ".config/com.example.code",
         {programOnPath("/usr/bin/com.example.code"),
          desktopEntry("tool", "com.example.code", "/usr/bin/tool")},
         true,
         byID + "confirmed | personal"},
        {"an identifier's entry of an incomplete list",
         "Code",
         ".config/com.example.code",
         {},
         false,
         byID + "confirmed | personal"},
    };
    for (const ClaimCase& c : cases) {
        // A new home for each case, so that no files or ownership records of an earlier case
        // influence the verdict.
        LinuxHome home;
        home.app("Applications/Code.app", codeID, c.applicationName, "code");
        // Installed in all cases, so that the desktop entry that starts Code Insiders points at a
        // real bundle other than the one being scanned.
        home.app("Applications/Code Insiders.app", "com.example.code.insiders", "Code - Insiders", "code");
        // Writing a file below the entry creates the entry as a folder, which is what the scan
        // lists.
        home.file(c.entry + "/settings.json");
        InstalledPrograms programs{c.programs, {}, c.complete};
        for (InstalledProgram& program : programs.programs) {
            // The path is optional, so it is tested before it is read: an entry need not name a
            // program.
            if (program.programPath && program.programPath->starts_with("/.local/")) {
                // Built anew and not just given a longer path, because the label depends on the
                // home too: /.local/bin/code becomes a program below the home that is shown as
                // "code (~/.local/bin/code)".
                program = programOnPath(home.home() + *program.programPath, home.home());
            }
            if (program.programPath && program.programPath->starts_with("/Applications/")) {
                // Changes the path alone and leaves the label as it is, since a desktop entry is
                // shown by its Name and file id.
                program.programPath = home.home() + *program.programPath;
            }
        }
        // Has to come before the scan, because a scanner reads the list once and keeps it until
        // the next inventory.
        home.programs->set(programs);
        const auto scanner = home.linuxScanner();
        EXPECT_EQ(lineOf(relatedOf(*scanner, home, "Applications/Code.app").candidates, home, c.entry),
                  c.expected)
            << c.name;
    }
}

TEST(ApplicationOtherProgramsTest, TheListIsReadOncePerInventoryAndItsWarningsReachEveryReport) {
    LinuxHome home;
    home.app("Applications/Code.app", codeID, "Code", "code");
    home.app("Applications/Notes2.app", notes2ID, "Notes2");
    const ScanWarning unreadable{folderURL("/usr/share/applications"),
                                 "Не удалось прочитать папку установленных программ: /usr/share/applications "
                                 "(отказано в доступе)"};
    // No programs, one warning, and marked incomplete: the state after a folder of programs could
    // not be read.
    home.programs->set({{}, {unreadable}, false});
    const auto scanner = home.linuxScanner();
    // Both bundles go through the same scanner without a call to scanApplications first, so the
    // first scan reads the list when it needs it. The second must repeat the warning without
    // reading again, which means that the warnings are kept with the list.
    for (const char* bundle : {"Applications/Code.app", "Applications/Notes2.app"}) {
        const RelatedFilesReport report = relatedOf(*scanner, home, bundle);
        EXPECT_EQ(test::warningsOf(report.warnings),
                  std::vector<std::string>{"/usr/share/applications | " + unreadable.message})
            << bundle;
    }
    EXPECT_EQ(home.programs->reads(), 1);
    // A new inventory, a new reading.
    static_cast<void>(scanner->scanApplications());
    // Without the new inventory above, this scan would use the list already held and the count
    // would stay at 1.
    static_cast<void>(relatedOf(*scanner, home, "Applications/Code.app"));
    EXPECT_EQ(home.programs->reads(), 2);
}

// A GNOME desktop's home: every entry it writes is an installed program's or one the
// desktop shares. Only what departed bundles recorded is a leftover.
TEST(ApplicationOtherProgramsTest, LeftoversAreOnlyWhatNoInstalledProgramOwns) {
    LinuxHome home;
    // None of these files was recorded by a bundle. Many names contain a dot, such as gtk-3.0,
    // goa-1.0 or pavucontrol.ini, and could pass for identifiers, so a scan that trusted the form
    // of a name would offer the desktop's own data as leftovers.
    for (const char* relative : {
             ".local/share/org.gnome.TextEditor/session.gvariant",
             ".cache/org.gnome.TextEditor/state",
             ".local/share/org.gnome.Nautilus/tags",
             ".config/org.gnome.Nautilus/bookmarks",
             ".config/pavucontrol.ini",
             ".cache/event-sound-cache.tdb.5d6e7f8091a2b3c4d5e6f708192a3b4c.x86_64-pc-linux-gnu",
             // Where the sound library of some versions keeps the same file.
             ".config/event-sound-cache.tdb.5d6e7f8091a2b3c4d5e6f708192a3b4c.x86_64-pc-linux-gnu",
             ".config/dconf/user",
             ".cache/dconf/user",
             ".config/goa-1.0/accounts.conf",
             ".cache/gegl-0.4/swap/0",
             ".config/gtk-3.0/bookmarks",
             ".local/share/gstreamer-1.0/presets",
             ".cache/org.gnome.Calculator/currency",
             // Nothing recorded it, and /usr/bin/code claims its last component.
             ".cache/org.example.code/data",
         }) {
        home.file(relative);
    }
    // Two bundles that went: Notes2 with its five files, and a Code whose folders were
    // recorded before another editor came that claims its name.
    test::placeNotes2(home);
    home.app("Applications/Code.app", codeID, "Code", "code");
    home.file(".config/com.example.code/state.json");
    home.file(".config/Code/settings.json");
    {
        // Scans while both bundles are still installed and before any programs are set, so nothing
        // claims their folders and all of them are recorded. The scanner lives in its own block;
        // the one used below starts from what was saved.
        const auto recording = home.linuxScanner();
        static_cast<void>(relatedOf(*recording, home, "Applications/Notes2.app"));
        static_cast<void>(relatedOf(*recording, home, "Applications/Code.app"));
    }
    // Deletes the bundles directly and not through the removal engine, so their files and records
    // stay behind.
    std::filesystem::remove_all(home.home() + "/Applications/Notes2.app");
    std::filesystem::remove_all(home.home() + "/Applications/Code.app");
    // Set after the recording scan, which makes these programs newcomers to a home with existing
    // records. The desktop entry "code" claims the folder named Code, and the command code matches
    // the last component of an identifier such as org.example.code.
    home.programs->set(
        {{desktopEntry("org.gnome.TextEditor", "Text Editor", "/usr/bin/gnome-text-editor"),
          desktopEntry("org.gnome.Nautilus", "Files", "/usr/bin/nautilus"),
          desktopEntry("org.gnome.Calculator", "Calculator", "/usr/bin/gnome-calculator"),
          desktopEntry("pavucontrol", "Volume Control", "pavucontrol"),
          desktopEntry("code", "Visual Studio Code", "/usr/bin/code"), programOnPath("/usr/bin/pavucontrol"),
          programOnPath("/usr/bin/dconf"), programOnPath("/usr/bin/code")},
         {},
         true});

    // The inventory is taken after the bundles were deleted, so neither of them counts as
    // installed.
    const auto scanner = home.linuxScanner();
    const LeftoversReport report = scanner->scanLeftovers(scanner->scanApplications(), *home.registration);
    std::vector<std::string> lines;
    for (const LeftoverGroup& group : report.groups) {
        // The group's identifier is put in front of each line, so a file listed under the wrong
        // bundle would fail the comparison.
        for (const std::string& line : judgedBelowHome(group.candidates, home.home())) {
            lines.push_back(group.id + " | " + line);
        }
    }
    // A record does not outweigh a claim on a name: .config/Code was recorded and is still
    // protected. The folder com.example.code stays confirmed beside the same programs, because it
    // was recorded and no desktop entry or Flatpak application has that whole identifier. Within a
    // category the paths are in byte order, which puts Notes2 before com.example.notes2.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "com.example.code | preferences | .config/Code | " + mayBelong +
                      "Visual Studio Code (code.desktop) | personal",
                  "com.example.code | preferences | .config/com.example.code | confirmed | personal",
                  "com.example.notes2 | cache | .cache/com.example.notes2 | confirmed",
                  "com.example.notes2 | preferences | .config/Notes2 | confirmed | personal",
                  "com.example.notes2 | preferences | .config/com.example.notes2 | confirmed | personal",
                  "com.example.notes2 | applicationSupport | .local/share/Notes2 | confirmed | personal",
                  "com.example.notes2 | applicationSupport | .local/share/com.example.notes2 | confirmed | "
                  "personal",
              }));
    // The list was complete and the folders readable, so leaving out the desktop's files is not
    // worth a warning.
    EXPECT_EQ(test::warningsOf(report.warnings), std::vector<std::string>{});
}

// A bundle removed outside Sorvel whose entries a desktop entry of its identifier
// claimed already when it was scanned: nothing of it was recorded, and the leftovers
// name the program that claims them rather than the missing record.
TEST(ApplicationOtherProgramsTest, ALeftoverAnInstalledProgramClaimsNamesTheProgram) {
    LinuxHome home;
    const std::string editorID = "org.gnome.TextEditor";
    // The bundle's name has no space while the desktop entry's Name is "Text Editor". The two
    // names differ, so the entry claims the folders of the identifier but not .config/TextEditor.
    home.app("Applications/TextEditor.app", editorID, "TextEditor", "gnome-text-editor");
    home.file(".local/share/org.gnome.TextEditor/session.gvariant");
    home.file(".cache/org.gnome.TextEditor/state");
    home.file(".config/TextEditor/settings.ini");
    // Set before the recording scan, unlike in the previous test: the folders of the identifier
    // are already claimed when the bundle is scanned and so are not recorded.
    home.programs->set({{desktopEntry(editorID, "Text Editor", "/usr/bin/gnome-text-editor")}, {}, true});
    {
        // Records just .config/TextEditor, the one entry that no program claims.
        const auto recording = home.linuxScanner();
        static_cast<void>(relatedOf(*recording, home, "Applications/TextEditor.app"));
    }
    // From here on the desktop entry is the one installed owner of the identifier.
    std::filesystem::remove_all(home.home() + "/Applications/TextEditor.app");

    const auto scanner = home.linuxScanner();
    const LeftoversReport report = scanner->scanLeftovers(scanner->scanApplications(), *home.registration);
    std::vector<std::string> lines;
    for (const LeftoverGroup& group : report.groups) {
        for (const std::string& line : judgedBelowHome(group.candidates, home.home())) {
            lines.push_back(group.id + " | " + line);
        }
    }
    // The whole verdict for a claimed folder. Seeing it, and not the text about a missing record,
    // shows that the claim is reported ahead of the record.
    const std::string claimed = mayBelong + "Text Editor (org.gnome.TextEditor.desktop)";
    // One group mixes both outcomes: the claim protects the two folders of the identifier, while
    // the settings folder found by name is confirmed through its record. The cache line ends
    // without the personal mark that settings and data carry.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         editorID + " | cache | .cache/org.gnome.TextEditor | " + claimed,
                         // No program claims its name: recorded, and now the bundle's own.
                         editorID + " | preferences | .config/TextEditor | confirmed | personal",
                         editorID + " | applicationSupport | .local/share/org.gnome.TextEditor | " + claimed +
                             " | personal",
                     }));
}

// A departed bundle's entry named by its name, which an entry that could not be read
// whole may claim by its file id: neither that entry nor the record decides, and it
// stays with the entry named, rather than with a missing record where the folder is no
// longer the one recorded.
TEST(ApplicationOtherProgramsTest, ALeftoverAnEntryNotReadWholeMayClaimStays) {
    LinuxHome home;
    test::placeNotes2(home);
    {
        // Runs with no programs set, so all five of the bundle's files are confirmed and recorded
        // before anything can cast doubt on them.
        const auto recording = home.linuxScanner();
        static_cast<void>(relatedOf(*recording, home, "Applications/Notes2.app"));
    }
    std::filesystem::remove_all(home.home() + "/Applications/Notes2.app");
    // Of the two folders found by name, this one is replaced while .config/Notes2 stays as
    // recorded. One matches its record and the other is new, and both must end with the same
    // reason, so the test covers both sides of the record check.
    std::filesystem::remove_all(home.home() + "/.local/share/Notes2");
    home.file(".local/share/Notes2/index.db");
    // The list as a whole is marked complete, so the doubt comes from this one entry and reaches
    // just the name it might carry, Notes2. With the flag false, the reason would not name the
    // entry.
    home.programs->set({{unreadDesktopEntry("org.example.Notes2", {"Notes2"})}, {}, true});

    const auto scanner = home.linuxScanner();
    const LeftoversReport report = scanner->scanLeftovers(scanner->scanApplications(), *home.registration);
    std::vector<std::string> lines;
    for (const LeftoverGroup& group : report.groups) {
        for (const std::string& line : judgedBelowHome(group.candidates, home.home())) {
            lines.push_back(group.id + " | " + line);
        }
    }
    // The general reason for an incomplete list, followed by the desktop file that caused it, so
    // the user can see which one to look at.
    const std::string unread =
        "ambiguous: Список установленных программ неполный: org.example.Notes2.desktop не прочитан целиком";
    // The folders of the identifier stay confirmed: org.example.Notes2 is another identifier than
    // com.example.notes2, and its possible name Notes2 does not touch them.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "com.example.notes2 | cache | .cache/com.example.notes2 | confirmed",
                  "com.example.notes2 | preferences | .config/Notes2 | " + unread + " | personal",
                  "com.example.notes2 | preferences | .config/com.example.notes2 | confirmed | personal",
                  "com.example.notes2 | applicationSupport | .local/share/Notes2 | " + unread + " | personal",
                  "com.example.notes2 | applicationSupport | .local/share/com.example.notes2 | confirmed | "
                  "personal",
              }));
}

// Sets up a removal from scan to outcome: a home with the Notes2 bundle and its five files, and an
// engine whose activity, remover and privileged removal are fakes.
class OtherProgramsRemovalTest : public test::LeakCheckedTest {
protected:
    OtherProgramsRemovalTest() { test::placeNotes2(home); }

    // Returns a new engine on each call, and all of them share the same home and fakes. A plan is
    // removed by its id, so prepare and remove have to be called on the same engine.
    RemovalEngine engine() const {
        return RemovalEngine(home.linuxConfiguration(), activity, home.registration, remover, privileged, 501,
                             nullptr);
    }

    LinuxHome home;
    // Shared pointers, so the test and the engines it creates work with the same objects.
    std::shared_ptr<test::FakeActivity> activity = std::make_shared<test::FakeActivity>();
    std::shared_ptr<test::ScriptedRemover> remover = std::make_shared<test::ScriptedRemover>();
    std::shared_ptr<test::FakePrivilegedRemoval> privileged = std::make_shared<test::FakePrivilegedRemoval>();
};

// What the list says at the removal, not what it said at the scan, decides.
TEST_F(OtherProgramsRemovalTest, AProgramThatAppearsAfterTheScanKeepsWhatItClaims) {
    // The change is applied between preparing the plan and carrying it out; the expected outcomes
    // list all six items in the plan's order.
    struct ChangeCase {
        const char* name;
        std::function<void(test::FakePrograms&)> change;
        std::vector<std::string> expected;
    };
    // The same reasons as in a scan, but reported as "skipped": at removal a claimed item is
    // passed over and the rest of the plan goes on.
    const std::string claimed = "skipped: Может принадлежать другой программе: ";
    const std::string incomplete = "skipped: Список установленных программ неполный";
    // In the plan's order: the cache, the settings by identifier and by name, the data
    // by identifier and by name, the bundle last.
    const std::vector<ChangeCase> cases{
        {"a desktop entry of the name",
         [](test::FakePrograms& programs) {
             // Differs in case from the bundle's name and still claims both folders called Notes2.
             // The three named by the identifier are deleted, since "notes2" is not the identifier
             // com.example.notes2.
             programs.add(desktopEntry("notes2", "Notes2", "/usr/bin/notes2"));
         },
         {"com.example.notes2 | deleted", "com.example.notes2 | deleted",
          "Notes2 | " + claimed + "Notes2 (notes2.desktop)", "com.example.notes2 | deleted",
          "Notes2 | " + claimed + "Notes2 (notes2.desktop)", "Notes2.app | deleted"}},
        {"a Flatpak application of the identifier",
         [](test::FakePrograms& programs) { programs.add(flatpakApplication(notes2ID)); },
         {"com.example.notes2 | " + claimed + notes2ID + " (Flatpak)",
          "com.example.notes2 | " + claimed + notes2ID + " (Flatpak)", "Notes2 | deleted",
          "com.example.notes2 | " + claimed + notes2ID + " (Flatpak)", "Notes2 | deleted",
          "Notes2.app | deleted"}},
        {"a folder of programs that can no longer be read",
         [](test::FakePrograms& programs) {
             // Nothing in the list claims anything, but it can no longer rule out a claim on a
             // name. The two folders called Notes2 are kept, while those of the identifier go,
             // just as a scan would judge them.
             programs.set({{}, {}, false});
         },
         {"com.example.notes2 | deleted", "com.example.notes2 | deleted", "Notes2 | " + incomplete,
          "com.example.notes2 | deleted", "Notes2 | " + incomplete, "Notes2.app | deleted"}},
        {"a desktop entry not read whole whose file id could name it",
         [](test::FakePrograms& programs) {
             // The list stays complete apart from this entry. "notes2" is among the names it might
             // carry, so the folders called Notes2 are kept and the reason names the file. In all
             // four cases the bundle itself is still deleted: a claim on its files does not hold
             // it back.
             programs.add(unreadDesktopEntry("notes2-desktop", {"notes2", "desktop"}));
         },
         {"com.example.notes2 | deleted", "com.example.notes2 | deleted",
          "Notes2 | " + incomplete + ": notes2-desktop.desktop не прочитан целиком",
          "com.example.notes2 | deleted",
          "Notes2 | " + incomplete + ": notes2-desktop.desktop не прочитан целиком", "Notes2.app | deleted"}},
    };
    for (const ChangeCase& c : cases) {
        // A new scanner for each case, because one that had already read the list would go on
        // using it until its next inventory.
        const auto scanner = home.linuxScanner();
        const RelatedFilesReport report = relatedOf(*scanner, home, "Applications/Notes2.app");
        // The five files and the bundle itself. Stopping here also catches a home that the
        // previous case did not restore.
        ASSERT_EQ(report.candidates.size(), 6U) << c.name;
        for (const FileCandidate& candidate : report.candidates) {
            // All items must be confirmed at the scan. Otherwise a later "skipped" could stem from
            // the scan and would say nothing about the check at removal.
            ASSERT_TRUE(candidate.eligibility.isConfirmed()) << c.name << ": " << candidate.id;
        }
        RemovalEngine removal = engine();
        // Selects all candidates, so that whatever is skipped later was skipped by the engine and
        // not left out of the plan.
        const RemovalPlan plan = removal.prepare(report.candidates, test::idsOf(report.candidates));
        // The order is the point of the test: after prepare and before remove. Moved above the
        // scan, the change would already make items unconfirmed there, and the assertion on
        // eligibility would fail.
        c.change(*home.programs);
        // The engine gets nothing but the plan's id, so it has to ask for the programs again
        // itself to notice the change.
        EXPECT_EQ(test::outcomesOf(removal.remove(plan.id)), c.expected) << c.name;

        // The next case starts from the same home again.
        home.programs->set({});
        // Needed together with the emptied list: the next scan again expects six confirmed items.
        // Skipped items may still be in place, so this call has to work over existing files.
        test::placeNotes2(home);
    }
}

} // namespace
} // namespace sorvel::application_other_programs_test
