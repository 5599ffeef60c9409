#include <numeric>

#include <gtest/gtest.h>
#include <state/workspace/ScriptedAccessPreparer.hpp>
#include <state/workspace/WorkspaceStateFixture.hpp>

namespace sorvel {
namespace {

using Mode = CleanupScanMode;

// An application picked by hand from anywhere leaves the place the user was in, as
// a move to the applications list would: the cleanup plan or the pending check
// goes, and the picked bundle is shown selected there.
TEST(WorkspacePicking, APickedApplicationIsShownInTheApplicationsList) {
    test::WorkspaceFixture fixture;
    fixture.app.folders = fixture.folders;
    auto preparer = std::make_shared<test::ScriptedPreparer>(
        std::vector{CleanupAccessPreparation::blocked(test::refused(1))});
    fixture.accessChecker = std::make_shared<MacCleanupAccessChecker>(preparer);
    fixture.addCaches();
    WorkspaceState& state = fixture.scanned(Mode::files);
    fixture.app.state->refresh();
    fixture.settle();
    state.navigate(WorkspaceSection::clean);
    state.selectCleanTab(CleanTab::files);
    std::vector<std::size_t> rows(state.report(Mode::files)->items().size());
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    state.toggleVisibleCleanupRows(rows);
    state.prepareActiveSelection();
    fixture.settle();
    ASSERT_TRUE(state.cleanupPlan());

    const std::string bundle = fixture.app.applications.folder / "Downloads/Other.app";
    test::makeApp(bundle, "org.example.other", "Other");
    state.pickApplication();
    ASSERT_EQ(fixture.folders->pending.size(), 1u);
    EXPECT_EQ(state.section(), WorkspaceSection::clean) << "nothing moves before the choice";
    fixture.folders->answer(test::folderURL(bundle));
    fixture.settle();
    EXPECT_EQ(state.section(), WorkspaceSection::applications);
    EXPECT_EQ(state.applicationsTab(), ApplicationsTab::applications);
    EXPECT_FALSE(state.cleanupPlan());
    EXPECT_EQ(fixture.app.state->selectedID(), bundle);
    EXPECT_EQ(fixture.app.state->module(), Module::applications);

    // A refused check left open goes too.
    state.navigate(WorkspaceSection::clean);
    state.requestFileAccessScan(Mode::files);
    fixture.settle();
    ASSERT_EQ(state.pendingFileAccessMode(), Mode::files);
    state.pickApplication();
    fixture.folders->answer(test::folderURL(bundle));
    fixture.settle();
    EXPECT_EQ(state.section(), WorkspaceSection::applications);
    EXPECT_FALSE(state.pendingFileAccessMode());
    EXPECT_FALSE(state.fileAccessError());

    // A cancelled choice changes nothing.
    state.navigate(WorkspaceSection::clean);
    state.pickApplication();
    fixture.folders->answer(std::nullopt);
    fixture.settle();
    EXPECT_EQ(state.section(), WorkspaceSection::clean);
}

} // namespace
} // namespace sorvel
