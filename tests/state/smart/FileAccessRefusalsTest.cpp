#include <gtest/gtest.h>
#include <state/workspace/WorkspaceStateFixture.hpp>

#include <app/state/smart/FileAccessRefusals.hpp>

namespace sorvel {
namespace {

using Mode = CleanupScanMode;

CleanupScanReport refusing(Mode mode, int count) {
    CleanupScanReport report{UUID::random(), Date{}, mode, ExclusionScope::clean, {}, {}, {}, {}, {}};
    for (int index = 1; index <= count; ++index) {
        report.accessDeniedPaths.push_back(URL::fileURL("/home/u/.cache/place" + std::to_string(index)));
    }
    return report;
}

QStringList rows(const FileAccessRefusals& refusals) {
    const FileAccessRefusalRows& model = refusals.rows();
    QStringList paths;
    for (int row = 0; row < model.rowCount(); ++row) {
        paths << model.data(model.index(row), FileAccessRefusalRows::pathRole).toString();
    }
    return paths;
}

// The strip lists the refused places of its own mode's latest report, in order, and
// asks the file manager for the first three.
TEST(FileAccessRefusals, FollowsTheModesReport) {
    test::WorkspaceFixture fixture;
    auto scripted = std::make_shared<test::ScriptedCleanup>();
    WorkspaceState& state = fixture.make(scripted);
    fixture.settle();
    FileAccessRefusals refusals;
    refusals.setMode(static_cast<int>(Mode::files));
    refusals.setWorkspace(&state);
    EXPECT_EQ(refusals.count(), 0) << "no report";

    int resets = 0;
    QObject::connect(&refusals.rows(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    state.startScan(Mode::files, {});
    ASSERT_TRUE(scripted->waitForCalls(1));
    scripted->answer(0, refusing(Mode::files, 4));
    fixture.settle();
    EXPECT_EQ(refusals.count(), 4);
    EXPECT_EQ(rows(refusals), (QStringList{"/home/u/.cache/place1", "/home/u/.cache/place2",
                                           "/home/u/.cache/place3", "/home/u/.cache/place4"}));
    EXPECT_EQ(refusals.shownPaths(),
              (QStringList{"/home/u/.cache/place1", "/home/u/.cache/place2", "/home/u/.cache/place3"}));
    EXPECT_EQ(resets, 1);

    // Another mode's report is not this strip's.
    state.startScan(Mode::smart, {});
    ASSERT_TRUE(scripted->waitForCalls(2));
    scripted->answer(1, refusing(Mode::smart, 1));
    fixture.settle();
    EXPECT_EQ(refusals.count(), 4);

    // A new scan drops the old report; one that was refused nothing shows nothing.
    state.startScan(Mode::files, {});
    EXPECT_EQ(refusals.count(), 0);
    ASSERT_TRUE(scripted->waitForCalls(3));
    scripted->answer(2, refusing(Mode::files, 0));
    fixture.settle();
    EXPECT_EQ(refusals.count(), 0);
    EXPECT_TRUE(refusals.shownPaths().isEmpty());

    // Given places replace the report's.
    refusals.setPaths(std::make_shared<const std::vector<URL>>(refusing(Mode::files, 2).accessDeniedPaths));
    EXPECT_EQ(refusals.workspaceObject(), nullptr);
    EXPECT_EQ(rows(refusals), (QStringList{"/home/u/.cache/place1", "/home/u/.cache/place2"}));
    EXPECT_FALSE(refusals.rows().data(refusals.rows().index(2), FileAccessRefusalRows::pathRole).isValid());
}

} // namespace
} // namespace sorvel
