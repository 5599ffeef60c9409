/*
 * Checks which cleanup reports, selections, plans and running scans the workspace state gives up
 * once a removal result is recorded. A hand-answered service takes the scans: a scan started on
 * the state becomes a numbered call, and the test answers that number with a report it builds. The
 * removal result goes in through the app's state, not the workspace state, and its effect arrives
 * later, so the tests wait before they look at the outcome. Call numbers start at 0 and follow the
 * order in which scans reach the service, so one scan must be seen there before the next starts.
 */
#include <gtest/gtest.h>
#include <state/workspace/WorkspaceStateFixture.hpp>

namespace sorvel {
namespace {

using Mode = CleanupScanMode;
using Kind = RemovalStatus::Kind;
using test::folderURL;

RemovalStatus statusOf(Kind kind) {
    switch (kind) {
    case Kind::deleted:
        return RemovalStatus::deleted();
    case Kind::trashed:
        return RemovalStatus::trashed();
    case Kind::skipped:
        return RemovalStatus::skipped("Используется");
    case Kind::failed:
        return RemovalStatus::failed("Нет доступа");
    }
    // Reached only by a value outside the four kinds above; it gives the function a result on that
    // path too.
    return RemovalStatus::deleted();
}

// Keeps the order and any duplicates of the pairs; an empty list gives a result without items.
RemovalResult resultOf(std::vector<std::pair<std::string, Kind>> items) {
    RemovalResult result{UUID::random(), std::chrono::system_clock::now(), {}};
    for (const auto& [path, kind] : items) {
        result.items.push_back({URL::fileURL(path), std::nullopt, statusOf(kind), 1, std::nullopt});
    }
    return result;
}

// Reports of three modes with their selections, a shown plan, a disk usage report
// of the home folder, and a smart scan still running; then one removal result.
class WorkspaceRemovals : public ::testing::Test {
protected:
    // The scans must start in this order, because replies go by number: files is call 0, projects
    // 1, disk 2 and smart 3. The first three are answered here, the smart one is left open.
    void SetUp() override {
        WorkspaceState& state = fixture.make(service);
        fixture.settle();
        state.navigate(WorkspaceSection::clean);
        answer(Mode::files, {fixture.at("Cache/data"), fixture.at("Logs")});
        answer(Mode::projects, {fixture.at("Projects/app/build")});
        // Started here because answer() would pass no folder for this mode. It then finds the scan
        // running and only replies.
        state.startScan(Mode::disk, {state.diskRoot()});
        answer(Mode::disk, {});
        ASSERT_TRUE(state.diskReport());
        for (const CleanTab tab : {CleanTab::files, CleanTab::projects}) {
            state.selectCleanTab(tab);
            // kept() needs a selection in both modes, and neither scan starts with one. The same
            // indices go to both tabs, although the projects report holds a single item.
            state.toggleVisibleCleanupRows(std::vector<std::size_t>{0, 1});
        }
        state.prepareActiveSelection();
        fixture.settle();
        ASSERT_TRUE(state.cleanupPlan());
        state.startScan(Mode::smart, {});
        // Counts the smart scan's call without answering it: calls goes from 3 to 4, so from here
        // on calls - 1 is that scan's number.
        ASSERT_TRUE(service->waitForCalls(++calls));
        ASSERT_TRUE(state.cleanupPlan() == nullptr);
        // The plan went with the scan's start: shown again while the scan runs.
        state.prepareActiveSelection();
        // Polls instead of settling, since the smart scan is still unanswered and would keep the
        // jobs from finishing.
        ASSERT_TRUE(test::eventually([&] { return state.cleanupPlan() != nullptr; }));
    }
    void TearDown() override {
        // Lets a smart scan that is still running end, so that settling can finish. After a test
        // whose deletion stopped the scan, this is just a late reply.
        service->answer(calls - 1);
        fixture.settle();
    }
    // Starts the mode's scan unless running, and answers it with these items.
    void answer(Mode mode, std::vector<std::string> paths) {
        WorkspaceState& state = *fixture.state;
        if (!state.scanning(mode)) {
            state.startScan(mode, mode == Mode::projects ? std::vector<URL>{folderURL(fixture.at("Projects"))}
                                                         : std::vector<URL>{});
        }
        // Waits for a count but replies by number: with calls at 1 it waits for two calls, then
        // answers call 1.
        ASSERT_TRUE(service->waitForCalls(calls + 1));
        CleanupScanReport report{UUID::random(), Date{}, mode, ExclusionScope::clean, {}, {}, {}, {}, {}};
        // A folder scan offers its items for the user's choice, as the service does: only
        // what a stopped deletion left is recommended there, and starts ticked.
        const CleanupEligibility eligibility =
            mode == Mode::projects
                ? CleanupEligibility::requiresSelection("Потребуется повторная установка зависимостей")
                : CleanupEligibility::recommended();
        for (const std::string& path : paths) {
            report.items.emplace_back(URL::fileURL(path), CleanupCategory::caches, std::nullopt, std::nullopt,
                                      1, false, std::nullopt, "", false, eligibility, std::nullopt);
        }
        service->answer(calls++, report);
        fixture.settle();
    }
    // The smart scan may still run: only the history write and what the deletion
    // started (the lookup of its paths, the plan's cancel) are awaited.
    void record(const RemovalResult& result) {
        fixture.app.state->recordRemovalResult(result);
        ASSERT_TRUE(fixture.app.state->settleJobs(20'000));
        // The expected number is worked out anew at each poll: one job may remain while the smart
        // scan runs, none once the deletion has stopped it.
        ASSERT_TRUE(test::eventually([&] {
            WorkspaceState& state = *fixture.state;
            return state.unfinishedJobs() == (state.smartScanning() ? 1 : 0);
        }));
    }
    // A report alone is not enough: its selection must have survived as well.
    bool kept(Mode mode) const {
        return fixture.state->report(mode) && !fixture.state->cleanupSelection(mode).empty();
    }

    test::WorkspaceFixture fixture;
    std::shared_ptr<test::ScriptedCleanup> service = std::make_shared<test::ScriptedCleanup>();
    // Calls seen at the service so far, which makes it the number of the next call answer()
    // replies to.
    std::size_t calls = 0;
};

// Only deleted items count.
TEST_F(WorkspaceRemovals, WithoutADeletedItemNothingChanges) {
    const SharedCleanupReport files = fixture.state->report(Mode::files);
    // These are exactly the paths of the reported items, so the paths would match; only the
    // statuses keep the result from having an effect.
    record(resultOf({{fixture.at("Cache/data"), Kind::trashed},
                     {fixture.at("Logs"), Kind::skipped},
                     {fixture.at("Projects/app/build"), Kind::failed}}));
    EXPECT_TRUE(fixture.state->cleanupPlan()) << "not even the plan goes";
    EXPECT_EQ(fixture.state->report(Mode::files), files);
    EXPECT_TRUE(kept(Mode::files));
    EXPECT_TRUE(kept(Mode::projects));
    EXPECT_TRUE(fixture.state->diskReport());
    EXPECT_TRUE(fixture.state->smartScanning());
}

TEST_F(WorkspaceRemovals, ADeletionDropsWhatSharesAPathWithItAndEveryRunningScan) {
    // The first path lies inside the item Cache/data, so the files report must go. Projects holds
    // the item Projects/app/build but was only trashed, so it must not count.
    record(
        resultOf({{fixture.at("Cache/data/inner"), Kind::deleted}, {fixture.at("Projects"), Kind::trashed}}));
    WorkspaceState& state = *fixture.state;
    EXPECT_FALSE(state.cleanupPlan());
    EXPECT_FALSE(state.report(Mode::files)) << "a deleted path inside an item";
    EXPECT_TRUE(state.cleanupSelection(Mode::files).empty());
    EXPECT_TRUE(kept(Mode::projects)) << "no shared path";
    EXPECT_FALSE(state.smartScanning()) << "a running scan stops whatever it looks at";
    EXPECT_FALSE(state.report(Mode::smart)) << "and shows no report";
    // The stop has to reach the service's own call, not just clear the scan from the state.
    EXPECT_TRUE(service->ended(calls - 1));
    EXPECT_FALSE(state.diskReport()) << "the home folder held the deleted path";
    EXPECT_TRUE(state.report(Mode::disk)) << "the disk mode's own report held none of it";
}

TEST(WorkspaceRemovalOverlap, WorksBothWaysAndIgnoresCase) {
    struct Case {
        const char* name;
        std::string deleted;
        // Whether this mode's report is still there after the deletion; files holds only Logs,
        // projects only Projects/app/build.
        bool files;
        bool projects;
    };
    // The last case guards against comparing paths as plain text: Projects/app/build2 begins with
    // the letters of Projects/app/build but is a sibling, not something inside it, so both reports
    // stay.
    const Case cases[] = {
        {"a parent folder of an item", "Projects/app", true, false},
        {"the same path in another case", "LOGS", false, true},
        {"beside every item", "Projects/app/build2", true, true},
    };
    for (const Case& deletion : cases) {
        // A new fixture for each case, so a report dropped by one deletion is not missing in the
        // next.
        test::WorkspaceFixture own;
        auto scripted = std::make_shared<test::ScriptedCleanup>();
        WorkspaceState& state = own.make(scripted);
        own.settle();
        state.navigate(WorkspaceSection::clean);
        std::size_t call = 0;
        for (const Mode mode : {Mode::files, Mode::projects}) {
            state.startScan(mode, {});
            ASSERT_TRUE(scripted->waitForCalls(call + 1));
            CleanupScanReport report{UUID::random(), Date{}, mode, ExclusionScope::clean, {}, {}, {}, {}, {}};
            const std::string path = mode == Mode::files ? own.at("Logs") : own.at("Projects/app/build");
            report.items.emplace_back(URL::fileURL(path), CleanupCategory::caches, std::nullopt, std::nullopt,
                                      1, false, std::nullopt, "", false, CleanupEligibility::recommended(),
                                      std::nullopt);
            scripted->answer(call++, report);
            own.settle();
        }
        own.app.state->recordRemovalResult(resultOf({{own.at(deletion.deleted), Kind::deleted}}));
        own.settle();
        EXPECT_EQ(state.report(Mode::files) != nullptr, deletion.files) << deletion.name;
        EXPECT_EQ(state.report(Mode::projects) != nullptr, deletion.projects) << deletion.name;
    }
}

// The reports that hold a deleted path are found on a worker; its answer drops only
// a report that is still the one it looked at.
TEST(WorkspaceRemovalOverlap, AReportScannedAgainBeforeTheAnswerStays) {
    test::WorkspaceFixture own;
    test::CallGate lookups;
    // Held before any deletion is recorded, so the first lookup stops in the hook below until the
    // gate is opened.
    lookups.hold("lookup");
    own.deletedPathLookupStarting = [&] {
        lookups.pass("lookup", {});
    };
    auto scripted = std::make_shared<test::ScriptedCleanup>();
    WorkspaceState& state = own.make(scripted);
    own.settle();
    state.navigate(WorkspaceSection::clean);
    std::size_t call = 0;
    const auto scanFiles = [&] {
        state.startScan(Mode::files, {});
        ASSERT_TRUE(scripted->waitForCalls(call + 1));
        CleanupScanReport report{
            UUID::random(), Date{}, Mode::files, ExclusionScope::clean, {}, {}, {}, {}, {}};
        report.items.emplace_back(URL::fileURL(own.at("Logs")), CleanupCategory::caches, std::nullopt,
                                  std::nullopt, 1, false, std::nullopt, "", false,
                                  CleanupEligibility::recommended(), std::nullopt);
        scripted->answer(call++, report);
        // Settling would also wait for the held lookup during the second scan, hence the polling.
        // The scan must have ended too, so that the report seen is the one just sent.
        ASSERT_TRUE(
            test::eventually([&] { return state.report(Mode::files) && !state.scanning(Mode::files); }));
    };
    scanFiles();
    const SharedCleanupReport before = state.report(Mode::files);
    own.app.state->recordRemovalResult(resultOf({{own.at("Logs"), Kind::deleted}}));
    // Makes sure the lookup has begun before the second scan replaces the report; otherwise the
    // test could pass without the two ever overlapping.
    ASSERT_TRUE(lookups.waitForCalls("lookup", 1));
    EXPECT_EQ(state.report(Mode::files), before) << "dropped only when the answer comes";
    scanFiles();
    // Both scans list the same path, so only the report itself tells them apart. Without this
    // check the later expectation could be met by the old report.
    ASSERT_NE(state.report(Mode::files), before);
    // A plan of the new report, prepared while the answer is on its way.
    state.selectCleanTab(CleanTab::files);
    state.toggleVisibleCleanupRows(std::vector<std::size_t>{0});
    state.prepareActiveSelection();
    ASSERT_TRUE(test::eventually([&] { return state.cleanupPlan() != nullptr; }));
    // Copied now, because the plan is gone by the time the cancelled ones are checked.
    const UUID planID = state.cleanupPlan()->id;
    lookups.open("lookup");
    own.settle();
    EXPECT_TRUE(state.report(Mode::files)) << "the answer was about the report before";
    // Report and plan part ways here: the new report stays although it lists the deleted path,
    // while the plan made from it goes.
    EXPECT_FALSE(state.cleanupPlan()) << "no plan outlives a deletion";
    const std::vector<UUID> cancelled = scripted->cancelled();
    // Dropping the plan from the state is not enough; the service must also be told to cancel it,
    // by its id.
    EXPECT_NE(std::ranges::find(cancelled, planID), cancelled.end());

    // Asked again with nothing in the way, the same deletion drops it.
    own.app.state->recordRemovalResult(resultOf({{own.at("Logs"), Kind::deleted}}));
    own.settle();
    EXPECT_FALSE(state.report(Mode::files));
}

} // namespace
} // namespace sorvel
