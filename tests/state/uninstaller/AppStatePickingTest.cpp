/*
 * Checks how an application bundle chosen by hand in a folder dialog enters the application list.
 * Tests queue answers in a scripted chooser and then call pickApplication, which gets the answer
 * through the chooser's callback. Without a handler the bundle is listed, selected and measured;
 * with one, its record goes to the handler and joins the list through acceptPickedApplication. The
 * fixture's gates log calls, which shows whether a pick led to a new scan, and can hold a scan
 * while a pick overtakes it. Background work has to settle before its outcome is compared.
 */
#include <deque>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <state/uninstaller/AppStateFixture.hpp>

#include <app/state/common/FolderChoosing.hpp>

namespace sorvel {
namespace {

using test::folderURL;

// The user's answers to the folder chooser, in turn: a folder, or none for a
// cancel. Each answer comes at once, as a dialog's would come later.
class ScriptedFolders final : public FolderChoosing {
public:
    void choose(FolderKind kind, std::function<void(std::optional<URL>)> done) override {
        ++opened;
        kinds.push_back(kind);
        std::optional<URL> answer;
        // An unscripted request counts as a cancel; front() on an empty deque would be undefined.
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        // The answer is already off the queue, so a callback that opened the chooser again would
        // get the next one.
        done(answer);
    }
    std::deque<std::optional<URL>> answers;
    int opened = 0;
    std::vector<FolderKind> kinds;
};

class AppStatePickingTest : public ::testing::Test {
protected:
    // The chooser has to be in the fixture before make() builds the state. It is shared, so a test
    // can still queue answers and read the counts afterwards.
    void SetUp() override { fixture.folders = folders; }

    std::string bundle(const std::string& name) const {
        return fixture.applications.systemRoot() + "/" + name + ".app";
    }
    // A bundle the inventory does not list: outside both application roots.
    std::string elsewhere(const std::string& name) {
        // The bundle is really written to disk, with the identifier built from the name: "Other"
        // gives org.example.Other.
        const std::string path = fixture.applications.folder / ("Downloads/" + name + ".app");
        test::makeApp(path, "org.example." + name, name);
        return path;
    }
    AppState& loaded() {
        AppState& state = fixture.make();
        state.refresh();
        fixture.settle();
        return state;
    }
    // Adds up the calls whose text starts with the kind in both logs, so a caller need not know
    // which of the two sources served the scan.
    std::size_t inventoryCalls(const std::string& kind) const {
        const auto calls = fixture.inventory->gate.calls();
        const auto modules = fixture.modules->gate.calls();
        return static_cast<std::size_t>(
            std::ranges::count_if(calls, [&](const auto& c) { return c.starts_with(kind); }) +
            std::ranges::count_if(modules, [&](const auto& c) { return c.starts_with(kind); }));
    }

    test::AppStateFixture fixture;
    std::shared_ptr<ScriptedFolders> folders = std::make_shared<ScriptedFolders>();
};

TEST_F(AppStatePickingTest, APickedBundleIsShownSelectedAndMeasuredLikeAListedOne) {
    fixture.addApplication("Tool", "org.example.tool");
    AppState& state = loaded();
    // Once the leftovers and the startup items were looked at, a new bundle makes
    // them stale; a listed one does not.
    state.navigate(Module::leftovers);
    fixture.settle();
    state.navigate(Module::applications);
    fixture.settle();
    // The baseline is taken after the first visit, so what the cases add to it comes from their
    // picks.
    const std::size_t leftoverScans = inventoryCalls("leftovers");

    // The path is a function because elsewhere() creates the bundle, which must wait for its
    // case's turn. cachesKept tells whether the next visit to the leftovers may reuse the earlier
    // scan.
    struct Case {
        const char* name;
        std::function<std::string()> bundlePath;
        std::vector<std::string> apps;
        bool cachesKept;
    };
    // The order matters: the third case picks the bundle that the second one added. From a
    // baseline of n scans the totals are n, n + 1 and n + 1.
    const Case cases[] = {
        {"listed", [&] { return bundle("Tool"); }, {"Tool"}, true},
        {"elsewhere", [&] { return elsewhere("Other"); }, {"Tool", "Other"}, false},
        {"elsewhere again",
         [&] { return fixture.applications.folder / "Downloads/Other.app"; },
         {"Tool", "Other"},
         true},
    };
    std::size_t expectedScans = leftoverScans;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.bundlePath();
        folders->answers.push_back(folderURL(path));
        // An empty handler leaves the state to accept the picked bundle itself.
        state.pickApplication({});
        fixture.settle();
        EXPECT_EQ(test::namesOf(state.apps()), c.apps);
        EXPECT_EQ(state.selectedID(), path);
        EXPECT_EQ(state.module(), Module::applications);
        // The report is there without a separate select(), so the pick itself started the
        // measuring.
        EXPECT_TRUE(state.reports().contains(path));
        EXPECT_FALSE(state.message());
        state.navigate(Module::leftovers);
        fixture.settle();
        expectedScans += c.cachesKept ? 0 : 1;
        EXPECT_EQ(inventoryCalls("leftovers"), expectedScans);
        state.navigate(Module::applications);
        fixture.settle();
    }
}

TEST_F(AppStatePickingTest, PickingDuringTheFirstScanShowsThePickedBundleAlone) {
    fixture.addApplication("Tool", "org.example.tool");
    AppState& state = fixture.make();
    // Held before the refresh, so the scan cannot slip through before the pick.
    fixture.modules->gate.hold("applications");
    state.refresh();
    ASSERT_TRUE(fixture.modules->gate.waitForCalls("applications", 1));
    EXPECT_TRUE(state.loading());

    folders->answers.push_back(folderURL(elsewhere("Other")));
    state.pickApplication({});
    // Polls instead of settling, because the held scan cannot finish yet.
    ASSERT_TRUE(test::eventually([&] { return !state.apps().empty(); }));
    EXPECT_FALSE(state.loading());
    // Lets the old scan answer late. It would bring Tool, so a list without Tool shows that its
    // answer was not used.
    fixture.modules->gate.open("applications");
    fixture.settle();
    // The scan that was running is dropped: the picked bundle stays alone.
    EXPECT_EQ(test::namesOf(state.apps()), std::vector<std::string>{"Other"});
    EXPECT_EQ(state.selectedID(), fixture.applications.folder / "Downloads/Other.app");
}

TEST_F(AppStatePickingTest, ACancelOrANonBundleChangesNothingButTheMessage) {
    fixture.addApplication("Tool", "org.example.tool");
    AppState& state = loaded();
    const auto selected = state.selectedID();

    folders->answers.push_back(std::nullopt);
    state.pickApplication({});
    fixture.settle();
    // The chooser did open, so the unchanged state below comes from the cancel and not from a pick
    // that never started.
    EXPECT_EQ(folders->opened, 1);
    EXPECT_EQ(folders->kinds, std::vector<FolderKind>{FolderKind::application});
    EXPECT_FALSE(state.message());
    EXPECT_EQ(test::namesOf(state.apps()), std::vector<std::string>{"Tool"});
    const auto inspections = std::ranges::count_if(
        fixture.modules->gate.calls(), [](const std::string& c) { return c.starts_with("inspect"); });
    // A cancel ends before anything is inspected.
    EXPECT_EQ(inspections, 0);

    // An existing folder that is no bundle: it passes the chooser and fails at the inspection.
    const std::string plain = fixture.applications.folder / "Documents";
    test::makeFolder(plain);
    folders->answers.push_back(folderURL(plain));
    state.pickApplication({});
    fixture.settle();
    EXPECT_EQ(state.message(), "Не удалось проверить пакет приложения");
    EXPECT_EQ(test::namesOf(state.apps()), std::vector<std::string>{"Tool"});
    EXPECT_EQ(state.selectedID(), selected);
}

TEST_F(AppStatePickingTest, WithAHandlerThePickedRecordGoesOnlyToIt) {
    fixture.addApplication("Tool", "org.example.tool");
    AppState& state = loaded();
    const auto selected = state.selectedID();
    folders->answers.push_back(folderURL(elsewhere("Other")));
    std::vector<ApplicationRecord> handed;
    // Captures the local list by reference, which holds because settle() follows while the list is
    // still alive.
    state.pickApplication([&handed](const ApplicationRecord& record) { handed.push_back(record); });
    fixture.settle();
    ASSERT_EQ(handed.size(), 1U);
    EXPECT_EQ(handed.front().name, "Other");
    EXPECT_EQ(handed.front().bundleIdentifier, "org.example.Other");
    // Handing the record over changes neither the list nor the selection.
    EXPECT_EQ(test::namesOf(state.apps()), std::vector<std::string>{"Tool"});
    EXPECT_EQ(state.selectedID(), selected);

    // The handler takes it on from there, as the workspace does.
    state.acceptPickedApplication(handed.front());
    // Compared without settling: the list and the selection are updated before the call returns,
    // while the measuring may still be going on.
    EXPECT_EQ(test::namesOf(state.apps()), (std::vector<std::string>{"Tool", "Other"}));
    EXPECT_EQ(state.selectedID(), handed.front().id);
}

} // namespace
} // namespace sorvel
