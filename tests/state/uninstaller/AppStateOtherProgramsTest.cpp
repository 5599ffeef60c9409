// Removing a bundle with the default ticks on a Linux home, whose other programs are
// desktop entries and programs on PATH read from the machine's folders (here the
// test's own): what one of them claims stays, with its reason; the rest goes.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <state/uninstaller/AppStateFixture.hpp>

#include <app/presentation/uninstaller/HistoryPresentation.hpp>
#include <core/applications/LinuxHomeFixture.hpp>
#include <system/applications/InstalledProgramsReader.hpp>

namespace sorvel::app_state_other_programs_test {
namespace {

using test::bundleBelowHome;
using test::fileBelowHome;
using test::homeOf;
using test::writeFile;

// The constructor lays out the disk and sets the configuration before a test calls loaded(), which
// builds the state from them. Tests then go through relatedOf() and removeTicked() in that order,
// because the removal works on whichever bundle was selected last.
class AppStateOtherProgramsTest : public ::testing::Test {
protected:
    AppStateOtherProgramsTest() {
        const test::ApplicationsFixture& applications = fixture.applications;
        // The machine: two data folders of desktop entries and a folder of programs.
        for (const char* folder : {"machine", "machine/share", "machine/share/applications", "machine/vendor",
                                   "machine/vendor/applications", "machine/bin"}) {
            // The list names each parent before its children, so every folder is made inside one
            // that already exists.
            test::makeFolder(applications.folder / folder);
        }
        // The displayed name is not the folder's name here. What resembles .config/Code is the
        // entry's file name and the program in Exec, both "code" in lower case.
        writeFile(applications.folder / "machine/share/applications/code.desktop",
                  "[Desktop Entry]\nType=Application\nName=Visual Studio Code\nExec=/usr/bin/code %F\n");
        // The opposite case: Name equals the folder's name, while the file name and the program
        // are both signal-desktop. It lies in the second data folder, so the claim also shows that
        // more than the first folder is read.
        writeFile(applications.folder / "machine/vendor/applications/signal-desktop.desktop",
                  "[Desktop Entry]\nType=Application\nName=Signal\n"
                  "Exec=/opt/Signal/signal-desktop --no-sandbox %U\n");
        // Slack has no desktop entry, so a claim on .config/Slack can come from this program file
        // alone.
        writeFile(applications.folder / "machine/bin/slack", "#!/bin/sh\n");

        // The home: three bundles named like those programs, each with their folder,
        // and Notes2 with its five files.
        bundleBelowHome(applications, "Applications/Code.app", "com.example.code", "Code", "code");
        fileBelowHome(applications, ".config/Code/settings.json");
        bundleBelowHome(applications, "Applications/Signal.app", "com.example.signal", "Signal", "signal");
        fileBelowHome(applications, ".config/Signal/config.json");
        bundleBelowHome(applications, "Applications/Slack.app", "com.example.slack", "Slack", "slack");
        fileBelowHome(applications, ".config/Slack/storage.json");
        test::placeNotes2(applications);

        // The configuration gets a reader over the folders, not a finished list of programs, so an
        // entry written later can still be found. The desktop entry folders come first and the
        // folder of programs last.
        fixture.configuration = test::linuxConfigurationOf(
            applications, std::make_shared<InstalledProgramsReader>(
                              InstalledProgramFolders{{applications.folder / "machine/share/applications",
                                                       applications.folder / "machine/vendor/applications"},
                                                      {},
                                                      {applications.folder / "machine/bin"}}));
    }

    std::string home() const { return homeOf(fixture.applications); }
    // This path also serves as the bundle's id in select(), reports() and selections().
    std::string bundle(const std::string& name) const { return home() + "/Applications/" + name + ".app"; }

    AppState& loaded() {
        AppState& state = fixture.make();
        state.refresh();
        // The refresh works in the background; selecting before it settles could come too early
        // for the list to hold the bundle.
        fixture.settle();
        return state;
    }

    // The selected bundle's related files as "path below the home | eligibility | ticked".
    std::vector<std::string> relatedOf(AppState& state, const std::string& name) {
        // Selecting is what starts the search for related files, and it leaves this bundle as the
        // one removeTicked() will prepare.
        state.select(bundle(name));
        fixture.settle();
        std::vector<std::string> lines;
        const auto report = state.reports().find(bundle(name));
        // Without a report the answer is empty, so the caller's comparison fails instead of an end
        // iterator being read.
        if (report == state.reports().end()) {
            return lines;
        }
        // at() throws when the bundle has no entry, so a report without its default ticks fails
        // the test rather than passing as "nothing ticked".
        const std::set<std::string>& ticked = state.selections().at(bundle(name));
        for (const FileCandidate& candidate : report->second->candidates) {
            // The extra 1 drops the slash after the home: with a home of /h, /h/.config/Code
            // becomes .config/Code. The candidate must therefore lie below the home.
            lines.push_back(candidate.url.path().substr(home().size() + 1) + " | " +
                            test::eligibilityText(candidate.eligibility) +
                            (ticked.contains(candidate.id) ? " | ticked" : ""));
        }
        return lines;
    }

    // Prepares the selected bundle's default ticks and removes them; each item's status.
    std::vector<std::string> removeTicked(AppState& state) {
        state.prepare();
        fixture.settle();
        // The state's message takes the place of the result lines, so a failed comparison shows
        // why no plan came.
        if (!state.plan()) {
            return {"no plan: " + state.message().value_or("")};
        }
        // The plan is fixed by now and nothing is deleted yet, so a change made here is one the
        // plan could not know of. An empty function is skipped.
        if (beforeRemoval) {
            beforeRemoval();
        }
        // With false the state may not ask running programs to quit. The bundles here are not
        // running, so the removal can start at once.
        state.remove(false);
        fixture.settle();
        std::vector<std::string> lines;
        if (state.latestResult()) {
            for (const RemovalItemResult& item : state.latestResult()->items) {
                // The lines keep the result's own order, which the tests compare as well.
                lines.push_back(item.originalURL.path().substr(home().size() + 1) + " | " +
                                statusText(item.status));
            }
        }
        return lines;
    }

    test::AppStateFixture fixture;
    // Empty unless a test sets it. It may capture the test's locals by reference, because
    // removeTicked() calls it while the test is still running.
    std::function<void()> beforeRemoval;
};

// All four uninstalls go through one state in turn, so each starts from the lists as the previous
// removal left them.
TEST_F(AppStateOtherProgramsTest, AFolderAnotherProgramClaimsIsKeptAndNeverDeleted) {
    AppState& state = loaded();
    // The first word comes from eligibilityText(); the rest is the reason given to the user, "May
    // belong to another program", to which each case adds the program.
    const std::string claimed = "protected: Может принадлежать другой программе: ";
    // The program is written as its name with its source in brackets: a desktop entry's file name,
    // or the full path of a program found in the folder of programs.
    struct ClaimCase {
        std::string name;
        std::string folder;
        std::string program;
    };
    for (const ClaimCase& c : std::vector<ClaimCase>{
             {"Code", ".config/Code", "Visual Studio Code (code.desktop)"},
             {"Signal", ".config/Signal", "Signal (signal-desktop.desktop)"},
             {"Slack", ".config/Slack", "slack (" + fixture.applications.folder / "machine/bin/slack" + ")"},
         }) {
        // The claimed folder is listed with its reason but carries no tick, so the default
        // selection holds the bundle alone.
        EXPECT_EQ(relatedOf(state, c.name),
                  (std::vector<std::string>{"Applications/" + c.name + ".app | confirmed | ticked",
                                            c.folder + " | " + claimed + c.program}))
            << c.name;
        // One line is expected: the unticked folder never entered the plan, so it is not even
        // reported as skipped.
        EXPECT_EQ(removeTicked(state),
                  std::vector<std::string>{"Applications/" + c.name + ".app | Удалено навсегда"})
            << c.name;
        // The disk is checked too, since a result could leave the folder out and still have lost
        // it.
        EXPECT_TRUE(test::entryExists(home() + "/" + c.folder)) << c.name;
        EXPECT_FALSE(test::entryExists(bundle(c.name))) << c.name;
    }

    // What no program claims still goes, every file of it.
    EXPECT_EQ(relatedOf(state, "Notes2"), (std::vector<std::string>{
                                              "Applications/Notes2.app | confirmed | ticked",
                                              ".cache/com.example.notes2 | confirmed | ticked",
                                              ".config/com.example.notes2 | confirmed | ticked",
                                              ".config/Notes2 | confirmed | ticked",
                                              ".local/share/com.example.notes2 | confirmed | ticked",
                                              ".local/share/Notes2 | confirmed | ticked",
                                          }));
    // The bundle heads the list of related files but ends the result, after the files that belong
    // to it.
    EXPECT_EQ(removeTicked(state), (std::vector<std::string>{
                                       ".cache/com.example.notes2 | Удалено навсегда",
                                       ".config/com.example.notes2 | Удалено навсегда",
                                       ".config/Notes2 | Удалено навсегда",
                                       ".local/share/com.example.notes2 | Удалено навсегда",
                                       ".local/share/Notes2 | Удалено навсегда",
                                       "Applications/Notes2.app | Удалено навсегда",
                                   }));
    for (const char* gone :
         {".cache/com.example.notes2", ".config/com.example.notes2", ".config/Notes2",
          ".local/share/com.example.notes2", ".local/share/Notes2", "Applications/Notes2.app"}) {
        EXPECT_FALSE(test::entryExists(home() + "/" + gone)) << gone;
    }
}

// The desktop entry is written after the plan was made: the removal reads the
// machine's folders again and keeps what the new entry claims.
TEST_F(AppStateOtherProgramsTest, ADesktopEntryWrittenAfterThePlanKeepsWhatItClaims) {
    AppState& state = loaded();
    // The bundle and its five folders are all found while no entry claims them. This call also
    // selects Notes2 for the removal below.
    ASSERT_EQ(relatedOf(state, "Notes2").size(), 6U);
    // Runs inside removeTicked(), between the finished plan and the start of the removal.
    beforeRemoval = [&] {
        writeFile(fixture.applications.folder / "machine/share/applications/notes2.desktop",
                  "[Desktop Entry]\nType=Application\nName=Notes 2\nExec=/usr/bin/notes2\n");
    };
    // The same reason as in the first test, now after "Skipped", because these folders were
    // already in the plan when the claim appeared.
    const std::string kept = "Пропущено: Может принадлежать другой программе: Notes 2 (notes2.desktop)";
    // The new entry claims the two folders called Notes2. Those named after the identifier
    // com.example.notes2 still go, and so does the bundle, so one claim does not stop the whole
    // removal.
    EXPECT_EQ(removeTicked(state), (std::vector<std::string>{
                                       ".cache/com.example.notes2 | Удалено навсегда",
                                       ".config/com.example.notes2 | Удалено навсегда",
                                       ".config/Notes2 | " + kept,
                                       ".local/share/com.example.notes2 | Удалено навсегда",
                                       ".local/share/Notes2 | " + kept,
                                       "Applications/Notes2.app | Удалено навсегда",
                                   }));
    // Looking at the files inside shows that the kept folders were not emptied either.
    EXPECT_TRUE(test::entryExists(home() + "/.config/Notes2/Notes2.conf"));
    EXPECT_TRUE(test::entryExists(home() + "/.local/share/Notes2/index.db"));
}

} // namespace
} // namespace sorvel::app_state_other_programs_test
