#include <gtest/gtest.h>
#include <state/workspace/WorkspaceStateFixture.hpp>

#include <app/state/window/OverviewValues.hpp>
#include <system/access/MacCleanupAccessChecker.hpp>

namespace sorvel {
namespace {

const std::string maintenanceFinished = "Обслуживание завершено. Пропущено: Обновить DNS-кэш, Перестроить "
                                        "поисковый индекс. Результаты доступны в "
                                        "истории.";

// The pause woken by the test; a cancelled pause never wakes.
class ManualSleep final : public MonitoringSleep {
public:
    std::function<void()> sleep(std::function<void()> wake) override {
        auto pause = std::make_shared<Pause>(std::move(wake));
        pauses.push_back(pause);
        return [pause] {
            pause->cancelled = true;
        };
    }
    // Wakes the newest pause; false when it was cancelled.
    bool wake() {
        const std::shared_ptr<Pause> pause = pauses.back();
        if (pause->cancelled) {
            return false;
        }
        pause->wake();
        return true;
    }
    struct Pause {
        explicit Pause(std::function<void()> then) : wake(std::move(then)) {}
        std::function<void()> wake;
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Pause>> pauses;
};

class WorkspaceMonitoring : public ::testing::Test {
protected:
    WorkspaceState& made() {
        fixture.monitoringSleep = sleep;
        fixture.applicationActivity = activity;
        WorkspaceState& state = fixture.make();
        fixture.settle();
        return state;
    }
    int samples() const { return fixture.workspace->statusCalls(); }

    test::WorkspaceFixture fixture;
    std::shared_ptr<ManualSleep> sleep = std::make_shared<ManualSleep>();
    std::shared_ptr<ApplicationActivity> activity = std::make_shared<ApplicationActivity>();
};

TEST_F(WorkspaceMonitoring, OneSampleAtATime) {
    WorkspaceState& state = made();
    fixture.workspace->statusLatch.arm();
    state.refreshSystemStatus();
    ASSERT_TRUE(fixture.workspace->statusLatch.waitUntilHeld());
    EXPECT_TRUE(state.systemRefreshing());
    state.refreshSystemStatus();
    // The monitor's first sample waits for the one in flight instead of taking another.
    state.startSystemMonitoring();
    EXPECT_EQ(samples(), 1);
    fixture.workspace->statusLatch.release();
    ASSERT_TRUE(test::eventually([&] { return !sleep->pauses.empty(); }));
    EXPECT_FALSE(state.systemRefreshing());
    ASSERT_TRUE(state.systemStatus());
    EXPECT_EQ(samples(), 1);
}

// The loop: a sample at once, the next one after the pause, each a chart point; a
// stop makes the sample in flight publish nothing and keeps the chart.
TEST_F(WorkspaceMonitoring, TheLoopSamplesAfterEachPauseUntilStopped) {
    WorkspaceState& state = made();
    state.startSystemMonitoring();
    EXPECT_TRUE(state.systemMonitoring());
    ASSERT_TRUE(test::eventually([&] { return sleep->pauses.size() == 1; }));
    EXPECT_EQ(state.systemStatusHistory().count(), 1);
    EXPECT_EQ(samples(), 1);
    state.startSystemMonitoring();
    EXPECT_EQ(samples(), 1) << "a second start while the loop runs";

    fixture.workspace->statusLatch.arm();
    ASSERT_TRUE(sleep->wake());
    ASSERT_TRUE(fixture.workspace->statusLatch.waitUntilHeld());
    EXPECT_EQ(samples(), 2);
    const SystemStatusReport shown = *state.systemStatus();
    state.setMonitoringVisible(false);
    state.stopMonitoringRun();
    EXPECT_FALSE(state.systemMonitoring());
    EXPECT_FALSE(state.systemRefreshing());
    fixture.workspace->statusLatch.release();
    fixture.settle();
    EXPECT_EQ(state.systemStatus()->date, shown.date) << "the stale sample is dropped";
    EXPECT_EQ(state.systemStatusHistory().count(), 1) << "the chart is kept";
    EXPECT_EQ(sleep->pauses.size(), 1u);

    // A new run starts a new chart, its first sample after the stale one ended.
    state.startSystemMonitoring();
    ASSERT_TRUE(test::eventually([&] { return sleep->pauses.size() == 2; }));
    EXPECT_EQ(state.systemStatusHistory().count(), 1);
    EXPECT_EQ(samples(), 3);
    state.stopMonitoringRun();
    EXPECT_FALSE(sleep->wake()) << "the stopped loop's pause was cancelled";
}

// The overview's processor figure is a difference of two readings: a first sample
// without one is followed by one more after the monitor's pause, and no more; the
// monitor itself never starts for it.
TEST_F(WorkspaceMonitoring, TheOverviewTakesASecondSampleForTheProcessorLoad) {
    WorkspaceState& state = made();
    SystemStatusReport first;
    SystemStatusReport second;
    second.cpuPercent = 42.2;
    fixture.workspace->answerStatus({first, second});
    state.refreshOverview();
    ASSERT_TRUE(test::eventually([&] { return sleep->pauses.size() == 1; }));
    EXPECT_EQ(samples(), 1);
    EXPECT_EQ(overviewSystemValue(state.systemStatus()), "Недоступно");
    EXPECT_FALSE(state.systemMonitoring());
    ASSERT_TRUE(sleep->wake());
    fixture.settle();
    EXPECT_EQ(samples(), 2);
    EXPECT_EQ(overviewSystemValue(state.systemStatus()), "42\u00A0%");
    EXPECT_EQ(state.systemStatusHistory().count(), 0) << "no chart of its own";

    // A figure at once: no pause.
    fixture.workspace->answerStatus({second});
    state.refreshOverview();
    fixture.settle();
    EXPECT_EQ(samples(), 3);
    EXPECT_EQ(sleep->pauses.size(), 1u);

    // Still none after the second reading: the card says so, and the sampling ends.
    fixture.workspace->answerStatus({first, first});
    state.refreshOverview();
    ASSERT_TRUE(test::eventually([&] { return sleep->pauses.size() == 2; }));
    ASSERT_TRUE(sleep->wake());
    fixture.settle();
    EXPECT_EQ(samples(), 5);
    EXPECT_EQ(sleep->pauses.size(), 2u);
    EXPECT_EQ(overviewSystemValue(state.systemStatus()), "Недоступно");

    // The status screen's loop takes over a pause under way.
    fixture.workspace->answerStatus({first});
    state.refreshOverview();
    ASSERT_TRUE(test::eventually([&] { return sleep->pauses.size() == 3; }));
    const std::shared_ptr<ManualSleep::Pause> overviewPause = sleep->pauses.back();
    state.startSystemMonitoring();
    EXPECT_TRUE(overviewPause->cancelled);
    state.stopMonitoringRun();
}

// Without a pause of its own the monitor samples every two seconds.
TEST_F(WorkspaceMonitoring, TheMonitorsDefaultPauseIsTwoSeconds) {
    fixture.applicationActivity = activity;
    WorkspaceState& state = fixture.make();
    fixture.settle();
    state.startSystemMonitoring();
    ASSERT_TRUE(test::eventually([&] { return state.systemStatusHistory().count() == 1; }));
    const auto first = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::eventually([&] { return state.systemStatusHistory().count() == 2; }));
    const auto pause = std::chrono::steady_clock::now() - first;
    // A coarse timer may fire up to 5 % early.
    EXPECT_GE(pause, std::chrono::milliseconds(1900));
    EXPECT_LT(pause, std::chrono::milliseconds(4000));
    state.stopMonitoringRun();
}

// Nothing is sampled while the screen is hidden or the application inactive.
TEST_F(WorkspaceMonitoring, NoSampleWhileHiddenOrInactive) {
    WorkspaceState& state = made();
    state.setSystemMonitoringEnabled(false);
    state.startSystemMonitoring();
    fixture.settle();
    EXPECT_EQ(samples(), 0) << "paused";
    state.setSystemMonitoringEnabled(true);
    activity->setActive(false);
    state.startSystemMonitoring();
    fixture.settle();
    EXPECT_EQ(samples(), 0) << "inactive";

    // Active again with the screen up: the loop runs; inactive: it stops at once.
    activity->setActive(true);
    ASSERT_TRUE(test::eventually([&] { return sleep->pauses.size() == 1; }));
    EXPECT_EQ(samples(), 1);
    activity->setActive(false);
    EXPECT_FALSE(state.systemMonitoring());
    EXPECT_FALSE(sleep->wake());
    state.setMonitoringVisible(false);
    activity->setActive(true);
    fixture.settle();
    EXPECT_EQ(samples(), 1) << "hidden";
    EXPECT_FALSE(state.systemMonitoring());
}

// A run through the real service: its results join the stored ones, newest first.
TEST_F(WorkspaceMonitoring, ARunJoinsTheHistory) {
    WorkspaceState& state = made();
    state.prepareMaintenance();
    EXPECT_FALSE(state.maintenancePlan()) << "nothing ticked";
    state.setSelectedMaintenance({MaintenanceTask::spotlight, MaintenanceTask::dns});
    state.prepareMaintenance();
    ASSERT_TRUE(state.maintenancePlan());
    EXPECT_EQ(*state.maintenancePlan(), (std::vector{MaintenanceTask::dns, MaintenanceTask::spotlight}));
    state.executeMaintenance();
    EXPECT_TRUE(state.maintenanceRunning());
    EXPECT_FALSE(state.maintenancePlan());
    fixture.settle();
    EXPECT_FALSE(state.maintenanceRunning());
    EXPECT_EQ(state.message(), maintenanceFinished);
    EXPECT_EQ(state.messageTone(), MessageTone::warning) << "nothing ran";
    ASSERT_EQ(state.maintenanceHistory().size(), 2u);
    // Neither task has its program on this system: both are skipped, and say so.
    EXPECT_EQ(state.maintenanceHistory()[0].status.kind, MaintenanceStatus::Kind::skipped);

    state.setSelectedMaintenance({MaintenanceTask::dns});
    state.prepareMaintenance();
    state.executeMaintenance();
    fixture.settle();
    ASSERT_EQ(state.maintenanceHistory().size(), 3u);
    EXPECT_TRUE(
        std::ranges::is_sorted(state.maintenanceHistory(), std::ranges::greater{}, &MaintenanceResult::date));
    // What the service stored reads back the same.
    EXPECT_EQ(fixture.workspace->loadMaintenanceHistory().size(), 3u);

    state.preparePnpmMaintenance();
    EXPECT_EQ(state.selectedMaintenance(), (std::set{MaintenanceTask::pnpmStore}));
    EXPECT_EQ(state.section(), WorkspaceSection::maintenance);
}

// A pnpm that is installed or removed while the application runs.
class SwitchedPnpm final : public PnpmMaintaining {
public:
    MaintenanceStatus run(std::stop_token) override { return MaintenanceStatus::completed("Готово."); }
    std::optional<std::string> unavailableReason() const override {
        if (installed) {
            return std::nullopt;
        }
        return "pnpm не установлен";
    }
    std::atomic<bool> installed = false;
};

// "Обновить раздел" on the maintenance screen reads its data again: a run another
// instance stored, and which programs are there now. It takes no status sample,
// which this screen does not show.
TEST_F(WorkspaceMonitoring, RefreshingMaintenanceReadsItsDataAgain) {
    const auto pnpm = std::make_shared<SwitchedPnpm>();
    fixture.pnpm = pnpm;
    WorkspaceState& state = made();
    state.navigate(WorkspaceSection::maintenance);
    fixture.settle();
    ASSERT_TRUE(state.maintenanceHistory().empty());
    EXPECT_EQ(state.maintenanceUnavailableReason(MaintenanceTask::pnpmStore), "pnpm не установлен");
    const int before = samples();

    WorkspaceService other(fixture.app.exclusions, std::make_shared<WorkspaceCommandRunner>(),
                           test::folderURL(fixture.app.dataFolder()), WorkspaceService::defaultMaximumNodes,
                           false, pnpm);
    pnpm->installed = true;
    ASSERT_EQ(other.runMaintenance({MaintenanceTask::pnpmStore}, {}).size(), 1u);
    state.refreshCurrentSection();
    fixture.settle();
    ASSERT_EQ(state.maintenanceHistory().size(), 1u);
    EXPECT_EQ(state.maintenanceHistory()[0].task, MaintenanceTask::pnpmStore);
    EXPECT_EQ(state.maintenanceUnavailableReason(MaintenanceTask::pnpmStore), std::nullopt);
    state.refreshCurrentSection();
    fixture.settle();
    EXPECT_EQ(state.maintenanceHistory().size(), 1u) << "a run read twice is one run";
    EXPECT_EQ(samples(), before);

    // A ticked task whose program went is unticked with the next reading.
    state.setSelectedMaintenance({MaintenanceTask::pnpmStore});
    pnpm->installed = false;
    state.refreshCurrentSection();
    fixture.settle();
    EXPECT_TRUE(state.selectedMaintenance().empty());
}

// A check held until released or stopped.
class HeldAccessChecker final : public CleanupAccessChecking {
public:
    using CleanupAccessChecking::checkAccess;
    CleanupAccessAssessment checkAccess(std::stop_token stop) override {
        latch.pass(stop);
        return CleanupAccessAssessment::ready();
    }
    test::Latch latch;
};

// A cleanup plan being deleted holds maintenance back until it is done.
TEST_F(WorkspaceMonitoring, MaintenanceWaitsForACleanupDeletion) {
    fixture.addCaches();
    WorkspaceState& state = made();
    state.startScan(CleanupScanMode::files, {});
    fixture.settle();
    state.navigate(WorkspaceSection::clean);
    state.selectCleanTab(CleanTab::files);
    const std::vector<std::size_t> first{0};
    state.toggleVisibleCleanupRows(first);
    state.prepareActiveSelection();
    fixture.settle();
    ASSERT_TRUE(state.cleanupPlan());
    test::Latch deletion;
    deletion.arm();
    fixture.beforeDeletion = [&](const URL&) {
        deletion.pass({});
    };
    state.executeCleanup();
    ASSERT_TRUE(deletion.waitUntilHeld());
    ASSERT_TRUE(state.cleanupRemoving());

    state.navigate(WorkspaceSection::maintenance);
    state.setSelectedMaintenance({MaintenanceTask::dns});
    state.prepareMaintenance();
    ASSERT_TRUE(state.maintenancePlan());
    state.executeMaintenance();
    EXPECT_FALSE(state.maintenanceRunning());
    EXPECT_TRUE(state.maintenancePlan()) << "the sheet stays";

    deletion.release();
    fixture.settle();
    EXPECT_FALSE(state.cleanupRemoving());
    state.executeMaintenance();
    EXPECT_TRUE(state.maintenanceRunning());
    fixture.settle();
    EXPECT_EQ(state.maintenanceHistory().size(), 1u);
}

// Maintenance and the cleanups refuse each other both ways.
TEST_F(WorkspaceMonitoring, MaintenanceAndCleanupsRefuseEachOther) {
    struct Case {
        std::string name;
        std::function<void(test::WorkspaceFixture&, WorkspaceState&)> arrange;
    };
    const std::vector<Case> cases = {
        {"gate closed",
         [](test::WorkspaceFixture&, WorkspaceState& state) {
             state.mutationAllowed = [] {
                 return false;
             };
         }},
        {"uninstall running",
         [](test::WorkspaceFixture&, WorkspaceState& state) {
             state.appState().setRemoving(true);
         }},
        {"smart cleanup checking access",
         [](test::WorkspaceFixture& local, WorkspaceState& state) {
             std::static_pointer_cast<HeldAccessChecker>(local.accessChecker)->latch.arm();
             state.setSmartCleanupConsent(true);
             state.startSmartCleanup();
             ASSERT_EQ(state.smartCleanupState(), SmartCleanupState::preparingAccess);
         }},
    };
    for (const Case& c : cases) {
        test::WorkspaceFixture local;
        local.monitoringSleep = std::make_shared<ManualSleep>();
        auto held = std::make_shared<HeldAccessChecker>();
        local.accessChecker = held;
        WorkspaceState& state = local.make();
        local.settle();
        state.setSelectedMaintenance({MaintenanceTask::dns});
        state.prepareMaintenance();
        ASSERT_TRUE(state.maintenancePlan()) << c.name;
        c.arrange(local, state);
        state.executeMaintenance();
        EXPECT_FALSE(state.maintenanceRunning()) << c.name;
        EXPECT_TRUE(state.maintenancePlan()) << c.name << ": the sheet stays";
        local.activity->latch.release();
        held->latch.release();
        state.stopSmartCleanup();
        state.appState().setRemoving(false);
        local.settle();
        EXPECT_TRUE(state.maintenanceHistory().empty()) << c.name;
    }

    // The other way: no smart cleanup starts while a run is in progress.
    WorkspaceState& state = made();
    state.setSelectedMaintenance({MaintenanceTask::dns});
    state.prepareMaintenance();
    fixture.workspace->maintenanceLatch.arm();
    state.executeMaintenance();
    ASSERT_TRUE(fixture.workspace->maintenanceLatch.waitUntilHeld());
    state.setSmartCleanupConsent(true);
    state.startSmartCleanup();
    EXPECT_EQ(state.smartCleanupState(), SmartCleanupState::ready);
    EXPECT_TRUE(state.smartCleanupConsent());
    fixture.workspace->maintenanceLatch.release();
    fixture.settle();
}

} // namespace
} // namespace sorvel
