#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>
#include <state/workspace/WorkspaceStateFixture.hpp>

namespace sorvel::workspace_folder_scan_results_test {
namespace {

using Mode = CleanupScanMode;

// The history store whose write waits until released, as a long history does.
class HeldAppends final : public RemovalHistoryStore {
public:
    std::vector<RemovalResult> load() override { return {}; }
    void append(const RemovalResult&) override { latch.pass({}); }
    test::Latch latch;
};

// The projects tab of the clean screen over the real services: two project folders
// with old dependencies, one chosen, scanned, its dependencies ticked and their plan
// shown or deleted.
struct ProjectsTab {
    void project(const std::string& name) const {
        const std::string modules = "Projects/" + name + "/node_modules";
        fixture.oldFile(modules + "/left-pad/index.js", "module.exports = 1;");
        test::dateEntry(fixture.at(modules + "/left-pad"), test::longAgo);
        test::dateEntry(fixture.at(modules), test::longAgo);
        test::writeFile(fixture.at("Projects/" + name + "/package.json"), "{}");
    }

    WorkspaceState& made(std::shared_ptr<RemovalHistoryStore> history = nullptr) {
        project("app");
        project("site");
        if (history) {
            fixture.app.make(history);
        }
        WorkspaceState& state = fixture.make();
        fixture.settle();
        state.navigate(WorkspaceSection::clean);
        state.selectCleanTab(CleanTab::projects);
        return state;
    }

    // Chooses the project folder and scans it.
    void scanned(WorkspaceState& state, const std::string& name) {
        state.addProjectRoot();
        fixture.folders->answer(test::folderURL(fixture.at("Projects/" + name)));
        state.scanProjects();
        fixture.settle();
        ASSERT_TRUE(state.report(Mode::projects));
    }

    // The project's dependencies ticked and their plan shown.
    void planned(WorkspaceState& state, const std::string& name) {
        scanned(state, name);
        const SharedCleanupReport& report = state.report(Mode::projects);
        const std::optional<std::size_t> row =
            report->indexOf(fixture.at("Projects/" + name + "/node_modules"));
        ASSERT_TRUE(row) << testing::PrintToString(test::itemIDs(report));
        if (!state.cleanupSelection(Mode::projects).contains(*row)) {
            state.toggleVisibleCleanupRows(std::span(&*row, 1));
        }
        ASSERT_EQ(state.activeCleanupSelectionCount(), 1);
        state.prepareActiveSelection();
        fixture.settle();
        ASSERT_TRUE(state.cleanupPlan());
        ASSERT_EQ(state.cleanupPlan()->items.size(), 1u);
    }

    // The project's dependencies deleted from the tab, to the end.
    void deleted(WorkspaceState& state, const std::string& name) {
        planned(state, name);
        state.executeCleanup();
        fixture.settle();
        ASSERT_FALSE(std::filesystem::exists(fixture.at("Projects/" + name + "/node_modules")));
    }

    test::WorkspaceFixture fixture;
};

class WorkspaceFolderScanResults : public ::testing::Test, protected ProjectsTab {};

// Once the deletion's result is in, its outcome is told and the list it was made of
// is gone with it, while the history is still written and the other reports are
// still being looked through for what the deletion removed.
TEST_F(WorkspaceFolderScanResults, TheOutcomeAndTheListsEndComeTogether) {
    auto history = std::make_shared<HeldAppends>();
    test::Latch lookup;
    fixture.deletedPathLookupStarting = [&lookup] {
        lookup.pass({});
    };
    WorkspaceState& state = made(history);
    planned(state, "app");
    history->latch.arm();
    lookup.arm();

    state.executeCleanup();
    ASSERT_TRUE(test::eventually([&] { return !state.cleanupRemoving(); }));
    ASSERT_TRUE(history->latch.waitUntilHeld());
    ASSERT_TRUE(lookup.waitUntilHeld());
    EXPECT_FALSE(std::filesystem::exists(fixture.at("Projects/app/node_modules")));
    const std::string done = state.message().value_or("");
    EXPECT_TRUE(done.starts_with("Операция завершена: освобождено ")) << done;
    EXPECT_EQ(state.messageMode(), Mode::projects);
    ASSERT_TRUE(fixture.app.state->latestResult());
    EXPECT_EQ(state.resultMode(fixture.app.state->latestResult()->id), Mode::projects);
    EXPECT_FALSE(state.report(Mode::projects)) << "the list showed what is gone beside its outcome";
    EXPECT_EQ(state.cleanupSelection(Mode::projects).count(), 0u);
    EXPECT_EQ(state.activeCleanupSelectionCount(), 0);

    history->latch.release();
    lookup.release();
    fixture.settle();
    EXPECT_EQ(state.message(), done);
    EXPECT_FALSE(state.report(Mode::projects));
}

// A deletion that removed nothing leaves its list as it was: each row still holds.
TEST_F(WorkspaceFolderScanResults, ADeletionThatRemovedNothingKeepsTheList) {
    WorkspaceState& state = made();
    planned(state, "app");
    const SharedCleanupReport shown = state.report(Mode::projects);
    // The manifest goes between the plan and its deletion: the item is skipped.
    std::filesystem::remove(fixture.at("Projects/app/package.json"));
    state.executeCleanup();
    fixture.settle();
    ASSERT_TRUE(fixture.app.state->latestResult());
    ASSERT_EQ(fixture.app.state->latestResult()->items.size(), 1u);
    EXPECT_EQ(fixture.app.state->latestResult()->items[0].status.kind, RemovalStatus::Kind::skipped);
    EXPECT_TRUE(std::filesystem::exists(fixture.at("Projects/app/node_modules")));
    EXPECT_EQ(state.report(Mode::projects), shown);
}

// The tab's result and outcome tell of the folder they were made in: choosing
// another folder, or scanning again, supersedes them; a result of another screen is
// left alone.
TEST(WorkspaceFolderScanResultsTable, AnotherFolderOrANewScanSupersedesTheResult) {
    const struct {
        const char* name;
        bool chooseAnother;
    } cases[] = {{"another folder chosen", true}, {"scanned again", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectsTab tab;
        test::WorkspaceFixture& fixture = tab.fixture;
        WorkspaceState& state = tab.made();
        tab.deleted(state, "app");
        const SharedRemovalResult result = fixture.app.state->latestResult();
        ASSERT_TRUE(result);
        ASSERT_EQ(state.messageMode(), Mode::projects);
        EXPECT_FALSE(state.resultSuperseded(result->id));
        int superseded = 0;
        QObject::connect(&state, &WorkspaceState::resultSupersededChanged, [&superseded] { ++superseded; });

        if (c.chooseAnother) {
            state.addProjectRoot();
            fixture.folders->answer(test::folderURL(fixture.at("Projects/site")));
        } else {
            state.scanProjects();
        }
        EXPECT_TRUE(state.resultSuperseded(result->id));
        EXPECT_EQ(superseded, 1);
        EXPECT_FALSE(state.message()) << "the outcome of the other folder";
        fixture.settle();
        EXPECT_EQ(fixture.app.state->latestResult(), result) << "the result itself stays, as in the history";

        // A second supersession announces nothing new.
        state.scanProjects();
        fixture.settle();
        EXPECT_EQ(superseded, 1);
    }
}

// A scan of another tab leaves the result of a folder scan with its own tab.
TEST_F(WorkspaceFolderScanResults, AnotherTabsScanLeavesTheResultAlone) {
    WorkspaceState& state = made();
    deleted(state, "app");
    const SharedRemovalResult result = fixture.app.state->latestResult();
    ASSERT_TRUE(result);
    state.startScan(Mode::files, {});
    fixture.settle();
    EXPECT_FALSE(state.resultSuperseded(result->id));
    state.selectCleanTab(CleanTab::installers);
    state.chooseInstallerRoot();
    fixture.folders->answer(test::folderURL(fixture.at("Projects")));
    EXPECT_FALSE(state.resultSuperseded(result->id));
}

} // namespace
} // namespace sorvel::workspace_folder_scan_results_test
