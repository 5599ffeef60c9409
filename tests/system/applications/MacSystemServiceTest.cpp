/*
 * Checks that the service passes its questions to the collaborators given at construction and
 * hands their answers back. The fixture holds a desktop opener that records, a system object that
 * logs, and a fake process source; a test builds its service from them, acts, then compares both
 * the answers and what was recorded. The opener and the system object are shared with the service
 * by pointer, so a test can change an answer halfway and the same service meets it. The Trash path
 * rule is checked apart, without the fixture.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <support/PolicyFixtures.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/applications/ApplicationProcessFakes.hpp>
#include <system/applications/MacSystemService.hpp>

namespace sorvel::mac_system_service_test {
namespace {

using test::folderURL;

// Each call is recorded before the common answer is returned, so a call that is answered with
// false still leaves its trace.
class RecordingOpener final : public DesktopOpening {
public:
    // One entry per call, holding the whole list: two files revealed together stay distinguishable
    // from two calls with one file each. The stop token is ignored.
    bool revealFiles(const std::vector<URL>& urls, std::stop_token) override {
        revealed.push_back(urls);
        return answer;
    }
    bool openFolder(const URL& folder, std::stop_token) override {
        opened.push_back(folder);
        return answer;
    }
    bool openLoginItemsSettings() override {
        ++settingsCalls;
        return answer;
    }

    // Shared by all three calls: setting it to false makes every later one fail.
    bool answer = true;
    std::vector<std::vector<URL>> revealed;
    std::vector<URL> opened;
    int settingsCalls = 0;
};

// One object plays three roles, so that a single log keeps the order of calls across all of them.
class CountingSystem final : public ApplicationMetadataProviding,
                             public ApplicationRegistrationChecking,
                             public ApplicationActivityChecking {
public:
    ApplicationDates dates(const URL& url) override {
        asked.push_back("dates " + url.path());
        return {.addedAt = Date(std::chrono::seconds(1)), .lastUsedAt = std::nullopt};
    }
    std::vector<URL> registeredApplicationURLs(const std::string& identifier) override {
        asked.push_back("registry " + identifier);
        return {folderURL("/Applications/Tool.app")};
    }
    // Answers true where isOwnerRunning answers false: a service that mixed up the two questions
    // would return the wrong one.
    bool isApplicationRunning(const std::string& identifier, const URL& url) override {
        asked.push_back("running " + identifier + " " + url.path());
        return true;
    }
    // Only the first executable is logged, so the list must not be empty.
    bool isOwnerRunning(const std::string& identifier, const URL& url,
                        const std::vector<std::string>& executables) override {
        asked.push_back("owner running " + identifier + " " + url.path() + " as " + executables.front());
        return false;
    }
    std::vector<std::string> asked;
};

class MacSystemServiceTest : public ::testing::Test {
protected:
    // The Trash path is only named here, not created: openTrash first has to cope with a missing
    // folder. Every call builds a new service over the same fakes.
    MacSystemService service() {
        return MacSystemService({.metadata = system,
                                 .registration = system,
                                 .activity = system,
                                 .processes = fakes.source(),
                                 .desktop = opener,
                                 .trashFolder = folderURL(folder / "data/Trash/files"),
                                 .quitTiming = {}});
    }

    test::TemporaryFolder folder;
    test::FakeProcessSource fakes;
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<CountingSystem> system = std::make_shared<CountingSystem>();
};

TEST_F(MacSystemServiceTest, ForwardsTheThreeQuestions) {
    MacSystemService subject = service();
    EXPECT_EQ(subject.dates(folderURL("/Applications/Tool.app")).addedAt, Date(std::chrono::seconds(1)));
    EXPECT_EQ(subject.registeredApplicationURLs("org.example.tool"),
              std::vector<URL>{folderURL("/Applications/Tool.app")});
    EXPECT_TRUE(subject.isApplicationRunning("org.example.tool", folderURL("/Applications/Tool.app")));
    EXPECT_FALSE(subject.isOwnerRunning("org.example.tool", folderURL("/home/u/.config/Tool"), {"tool"}));
    // The whole log is compared, so an extra, missing or reordered question fails as well as a
    // changed argument.
    EXPECT_EQ(system->asked,
              (std::vector<std::string>{"dates /Applications/Tool.app", "registry org.example.tool",
                                        "running org.example.tool /Applications/Tool.app",
                                        "owner running org.example.tool /home/u/.config/Tool as tool"}));
    // Both running questions were answered by the activity checker; the process source was not
    // listed for them.
    EXPECT_EQ(fakes.listings, 0);
}

TEST_F(MacSystemServiceTest, RunningApplicationsBuildsOneRecordPerNamedProcess) {
    const ApplicationRecord tool =
        test::applicationRecord("Tool", "org.example.tool", "/Applications/Tool.app");
    const ApplicationRecord other =
        test::applicationRecord("Other", "org.example.other", "/Applications/Other.app");
    // In the source's order: by identifier, by location inside the bundle, ended,
    // without a location, unrelated, without a name.
    fakes.add({.bundleIdentifier = "org.example.tool",
               .bundleURL = folderURL("/Volumes/Copy/Tool.app"),
               .localizedName = "Tool Copy",
               .pid = 11});
    // The identifier matches neither application; the location inside Tool.app is what ties this
    // process to it.
    fakes.add({.bundleIdentifier = "org.example.agent",
               .bundleURL = folderURL("/Applications/Tool.app/Contents/Agent.app"),
               .localizedName = "Agent",
               .pid = 12});
    // Identifier and location both match, yet an ended process yields no record.
    fakes.add({.bundleIdentifier = "org.example.tool",
               .bundleURL = folderURL("/Applications/Tool.app"),
               .pid = 13,
               .terminated = true});
    // A matching identifier alone is not enough: a record needs a location.
    fakes.add({.bundleIdentifier = "org.example.tool", .localizedName = "Nowhere", .pid = 14});
    // The path shares the text "/Applications/Tool" with Tool.app but goes on with "box", so a
    // comparison by plain text up to that point would wrongly match.
    fakes.add({.bundleIdentifier = "org.example.unrelated",
               .bundleURL = folderURL("/Applications/Toolbox.app"),
               .pid = 15});
    // Matched by location alone. Only the last extension is dropped for the name:
    // "Helper.tool.app" becomes "Helper.tool".
    fakes.add({.bundleURL = folderURL("/Applications/Other.app/Contents/Helper.tool.app"), .pid = 16});

    MacSystemService subject = service();
    // Of the six processes 11, 12 and 16 remain, in the order of the source; 13, 14 and 15 drop
    // out.
    EXPECT_EQ(subject.runningApplications({tool, other}),
              (std::vector<RunningApplicationRecord>{
                  {"org.example.tool", folderURL("/Volumes/Copy/Tool.app"), "Tool Copy", 11},
                  {"org.example.agent", folderURL("/Applications/Tool.app/Contents/Agent.app"), "Agent", 12},
                  // No identifier of its own: the matched application's; no name: the bundle's.
                  {"org.example.other", folderURL("/Applications/Other.app/Contents/Helper.tool.app"),
                   "Helper.tool", 16},
              }));
    EXPECT_EQ(subject.runningApplications({}), std::vector<RunningApplicationRecord>{});

    // One rule everywhere: a list that cannot be read counts as running.
    fakes.failFrom = fakes.listings;
    // No process was read, so each application asked about gets one record made from its own
    // identifier, location and name, with 0 as the process number.
    EXPECT_EQ(subject.runningApplications({tool, other}),
              (std::vector<RunningApplicationRecord>{{"org.example.tool", tool.url, "Tool", 0},
                                                     {"org.example.other", other.url, "Other", 0}}));
}

TEST_F(MacSystemServiceTest, DesktopCallsReportWhatReallyHappened) {
    MacSystemService subject = service();
    const std::vector<URL> files = {folderURL("/Applications/Tool.app"), URL::fileURL("/tmp/a.txt")};

    // An empty list is answered with false before the opener is reached, although the opener would
    // have said true.
    EXPECT_FALSE(subject.reveal({}));
    EXPECT_TRUE(opener->revealed.empty());
    EXPECT_TRUE(subject.reveal(files));
    EXPECT_EQ(opener->revealed, std::vector<std::vector<URL>>{files});

    // No Trash folder yet: nothing is opened.
    EXPECT_FALSE(subject.openTrash());
    EXPECT_TRUE(opener->opened.empty());
    test::makeFolder(folder / "data");
    test::makeFolder(folder / "data/Trash");
    test::makeFolder(folder / "data/Trash/files");
    EXPECT_TRUE(subject.openTrash());
    // Exactly one entry: the earlier attempt without the folder did not reach the opener.
    EXPECT_EQ(opener->opened, std::vector<URL>{folderURL(folder / "data/Trash/files")});

    EXPECT_TRUE(subject.openLoginItemsSettings());
    EXPECT_TRUE(subject.openExtensionSettings());
    // Login items and extensions lead to the same call of the opener, hence two calls counted.
    EXPECT_EQ(opener->settingsCalls, 2);

    // A desktop that fails is reported as failing, never as done.
    opener->answer = false;
    // The Trash folder exists by now, so the false from openTrash below comes from the opener's
    // answer and not from a missing folder.
    EXPECT_FALSE(subject.reveal(files));
    EXPECT_FALSE(subject.openTrash());
    EXPECT_FALSE(subject.openLoginItemsSettings());
    EXPECT_FALSE(subject.openExtensionSettings());

    // Without a desktop every call says it could not be done.
    MacSystemService headless({.metadata = system,
                               .registration = system,
                               .activity = system,
                               .processes = fakes.source(),
                               .desktop = std::make_shared<NoDesktopOpener>(),
                               .trashFolder = folderURL(folder / "data/Trash/files"),
                               .quitTiming = {}});
    EXPECT_FALSE(headless.reveal(files));
    EXPECT_FALSE(headless.openTrash());
    EXPECT_FALSE(headless.openLoginItemsSettings());
    EXPECT_FALSE(headless.openExtensionSettings());
}

// The data home counts only when it is an absolute path. Unset, empty and relative values all fall
// back to .local/share under the home folder, and a trailing slash is not doubled: "/data/user/"
// gives "/data/user/Trash/files".
TEST(MacSystemServiceTrashTest, TrashFolderFollowsTheDataHome) {
    const URL home = folderURL("/home/user");
    struct TrashCase {
        const char* dataHome;
        const char* expected;
    };
    for (const TrashCase& c : std::vector<TrashCase>{
             {nullptr, "/home/user/.local/share/Trash/files"},
             {"", "/home/user/.local/share/Trash/files"},
             {"relative/data", "/home/user/.local/share/Trash/files"},
             {"/data/user", "/data/user/Trash/files"},
             {"/data/user/", "/data/user/Trash/files"},
         }) {
        const URL trash = MacSystemService::trashFolder(c.dataHome, home);
        // A null data home is shown as "(unset)", which keeps it apart from the empty string in a
        // failure message.
        EXPECT_EQ(trash.path(), c.expected) << (c.dataHome ? c.dataHome : "(unset)");
        // The path text carries no trailing slash, so that the URL stands for a folder has to be
        // checked separately.
        EXPECT_TRUE(trash.hasDirectoryPath());
    }
}

} // namespace
} // namespace sorvel::mac_system_service_test
