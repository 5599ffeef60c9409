/*
 * Checks the update gate on two levels: table tests pass plain inputs to the functions that choose
 * the window's shape, the busy state and the enabled commands, and fixture tests run a real
 * UpdateGate over a real controller. Most fixture tests set the fetcher's answer, make the gate,
 * call start() and then settle(). The gate keeps its own copy of the controller's state and
 * catches up through the Qt event loop, so a test must let that loop run before it reads the gate.
 * The controller's steady clock is a fixture field, which lets tests pass the hourly limit without
 * waiting.
 */
#include <gtest/gtest.h>
#include <state/window/UpdateGateFixture.hpp>

#include <app/state/window/Composition.hpp>
#include <app/state/window/UpdateGateTable.hpp>

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using Requirement = UpdateRequirement;
using Content = UpdateGateContent;
using Strip = UpdateGateStrip;
using Sheet = UpdateGateSheet;

// A required update outranks the rest: it blocks the window when idle, becomes a strip while an
// operation runs, and suppresses sheets in both cases. A recommendation opens its sheet when idle
// and not dismissed, or at any time after a manual check. With no requirement, only a manual check
// opens a panel.
TEST(UpdateGateTable, FollowsTheRequirementTheRunningOperationAndTheManualCheck) {
    struct Case {
        const char* name;
        UpdateGateInputs inputs;
        UpdateGateShape expected;
    };
    // Judging by the case names, the flags after the requirement are, in order: an operation is
    // running, the first check is pending, the recommendation is still to be shown, a manual
    // result is wanted, and a policy is known. They are positional, so a change in the order of
    // the struct's fields would silently alter the cases.
    const std::vector<Case> cases = {
        {"required, idle: the blocking screen alone, never a sheet",
         {Requirement::required, false, false, true, true, true},
         {Content::blocking, Strip::none, Sheet::none}},
        {"required, busy: the warning strip over the workspace, never a sheet",
         {Requirement::required, true, false, true, true, true},
         {Content::workspace, Strip::required, Sheet::none}},
        {"recommended, idle, not dismissed: the update sheet",
         {Requirement::recommended, false, false, true, false, true},
         {Content::workspace, Strip::none, Sheet::update}},
        {"recommended, idle, dismissed: nothing",
         {Requirement::recommended, false, false, false, false, true},
         {Content::workspace, Strip::none, Sheet::none}},
        {"recommended, dismissed, manual check: the update sheet",
         {Requirement::recommended, false, false, false, true, true},
         {Content::workspace, Strip::none, Sheet::update}},
        {"recommended, busy: no sheet until asked",
         {Requirement::recommended, true, false, true, false, true},
         {Content::workspace, Strip::none, Sheet::none}},
        {"recommended, busy, manual check: the update sheet",
         {Requirement::recommended, true, false, true, true, true},
         {Content::workspace, Strip::none, Sheet::update}},
        {"none: no sheet",
         {Requirement::none, false, false, false, false, true},
         {Content::workspace, Strip::none, Sheet::none}},
        {"none, manual check: the result panel",
         {Requirement::none, true, false, false, true, true},
         {Content::workspace, Strip::none, Sheet::result}},
        {"no policy, manual check: the result panel",
         {Requirement::none, false, false, false, true, false},
         {Content::workspace, Strip::none, Sheet::result}},
        {"first check running: the check strip",
         {Requirement::none, false, true, false, false, false},
         {Content::workspace, Strip::checking, Sheet::none}},
        {"first check running with a cached recommendation: strip and sheet",
         {Requirement::recommended, false, true, true, false, true},
         {Content::workspace, Strip::checking, Sheet::update}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(updateGateShape(c.inputs), c.expected) << c.name;
    }
}

TEST(UpdateGateTable, CountsTheOperationsThatMustFinishButNotTheAccessCheck) {
    using State = SmartCleanupState;
    EXPECT_FALSE(updateGateBusy({}));
    // One operation is set at a time, so each must be enough by itself to make the gate busy.
    EXPECT_TRUE(updateGateBusy({.removing = true}));
    EXPECT_TRUE(updateGateBusy({.cleanupRemoving = true}));
    EXPECT_TRUE(updateGateBusy({.maintenanceRunning = true}));
    EXPECT_TRUE(updateGateBusy({.smartCleanup = State::running}));
    // A cleanup that is stopping still has work to finish, so it counts as busy just like a
    // running one.
    EXPECT_TRUE(updateGateBusy({.smartCleanup = State::stopping}));
    EXPECT_TRUE(updateGateBusy({.startupSwitching = true}));
    // preparingAccess belongs here because a required update may end that step instead of waiting
    // for it.
    for (const State state :
         {State::ready, State::preparingAccess, State::completed, State::stopped, State::failed}) {
        EXPECT_FALSE(updateGateBusy({.smartCleanup = state})) << static_cast<int>(state);
    }
}

TEST(UpdateGateTable, EnablesTheMenuCommands) {
    EXPECT_TRUE(canPickApplication(false, Requirement::none));
    EXPECT_TRUE(canPickApplication(false, Requirement::recommended));
    // The flag disables picking even when no update is needed. canRefreshSection takes no such
    // flag; only a required update turns refreshing off.
    EXPECT_FALSE(canPickApplication(true, Requirement::none));
    EXPECT_FALSE(canPickApplication(false, Requirement::required));
    // "Обновить" stays enabled while the first check runs.
    EXPECT_TRUE(canRefreshSection(Requirement::none));
    EXPECT_TRUE(canRefreshSection(Requirement::recommended));
    EXPECT_FALSE(canRefreshSection(Requirement::required));
}

class UpdateGateTest : public ::testing::Test {
protected:
    test::UpdateGateFixture fixture;
};

TEST_F(UpdateGateTest, MirrorsTheControllerOnTheGuiThreadFromTheFirstCheckToItsResult) {
    // Without the hold the fetch could end before the test sees the gate in its checking state.
    fixture.fetcher->hold();
    fixture.fetcher->answer(test::updatePolicy(10, 12, "3.1"));
    UpdateGate& gate = fixture.makeGate();
    // Read before start() and before any event is processed, so the gate must take over the
    // controller's state when it is constructed.
    EXPECT_TRUE(gate.initialCheckPending());
    EXPECT_EQ(gate.shape().strip, Strip::checking);
    EXPECT_FALSE(gate.canPickApplication());
    EXPECT_TRUE(gate.canRefresh());

    gate.start();
    EXPECT_TRUE(gate.timerActive());
    // The start of the check reaches the gate through the event loop, so the test polls instead of
    // reading the flag at once.
    ASSERT_TRUE(test::eventually([&] { return gate.checking(); }));
    fixture.fetcher->release();
    ASSERT_TRUE(fixture.settle());
    EXPECT_FALSE(gate.initialCheckPending());
    EXPECT_EQ(gate.requirementValue(), static_cast<int>(Requirement::recommended));
    EXPECT_EQ(gate.latestVersion(), "3.1");
    EXPECT_EQ(gate.shape(), (UpdateGateShape{Content::workspace, Strip::none, Sheet::update}));
    EXPECT_TRUE(gate.canPickApplication());
}

TEST_F(UpdateGateTest, TheFirstCheckHappensOncePerController) {
    fixture.fetcher->answer(test::updatePolicy());
    UpdateGate& gate = fixture.makeGate();
    gate.start();
    ASSERT_TRUE(fixture.settle());
    // A second start() on the same gate must not fetch again.
    gate.start();
    // A gate made anew over the same controller, as when the window is shown again.
    fixture.gate.reset();
    // makeGate reuses the fixture's controller. Since the first gate is destroyed, whatever
    // prevents a second fetch has to live in the controller.
    UpdateGate& again = fixture.makeGate();
    again.start();
    ASSERT_TRUE(fixture.settle());
    EXPECT_EQ(fixture.fetcher->calls(), 1);
}

// Without a test's interval the application checks again once a minute.
TEST_F(UpdateGateTest, TheRecheckIsOnceAMinuteByDefault) {
    // The interval is pinned twice: here as the composition's default, and below on a gate made
    // without an explicit interval.
    EXPECT_EQ(CompositionFactories().checkInterval, 60s);
    fixture.fetcher->answer(test::updatePolicy());
    UpdateGate& gate = fixture.makeGate();
    gate.start();
    ASSERT_TRUE(fixture.settle());
    EXPECT_TRUE(gate.timerActive());
    EXPECT_EQ(gate.checkInterval(), 60s);
}

TEST_F(UpdateGateTest, TheTimerAsksForAThrottledCheck) {
    fixture.fetcher->answer(test::updatePolicy());
    // At 20 ms the timer has time to fire several times within the 100 ms window below.
    UpdateGate& gate = fixture.makeGate(20ms);
    gate.start();
    ASSERT_TRUE(fixture.settle());
    ASSERT_EQ(fixture.fetcher->calls(), 1);
    // Within the hour the timer's checks fetch nothing.
    const QDeadlineTimer quiet(100ms);
    // The timer fires only while events are processed, so simply sleeping here would prove
    // nothing.
    while (!quiet.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(fixture.fetcher->calls(), 1);

    // The clock goes from 10 h to 12 h, past the one hour limit, so the next tick may fetch. No
    // events are processed before the following line, so the answer is in place by then.
    fixture.steadyNow += 2h;
    fixture.fetcher->answer(test::updatePolicy());
    EXPECT_TRUE(test::eventually([&] { return fixture.fetcher->calls() == 2; }));
}

TEST_F(UpdateGateTest, BecomingActiveAsksForAThrottledCheck) {
    fixture.fetcher->answer(test::updatePolicy());
    UpdateGate& gate = fixture.makeGate();
    gate.start();
    ASSERT_TRUE(fixture.settle());
    ApplicationActivity& activity = *fixture.workspace.applicationActivity;

    // Going inactive first makes the second call a real change to active, and that change is what
    // asks for a check.
    activity.setActive(false);
    activity.setActive(true);
    ASSERT_TRUE(fixture.settle());
    EXPECT_EQ(fixture.fetcher->calls(), 1) << "within the hour of the last attempt";

    fixture.steadyNow += 2h;
    fixture.fetcher->answer(test::updatePolicy());
    // More than an hour has now passed, so a fetch would be allowed; the unchanged count shows
    // that only activation asks for one.
    activity.setActive(false);
    EXPECT_EQ(fixture.fetcher->calls(), 1) << "becoming inactive checks nothing";
    activity.setActive(true);
    EXPECT_TRUE(test::eventually([&] { return fixture.fetcher->calls() == 2; }));
}

// An access check that stays open until the test ends it.
class HeldAccess final : public CleanupAccessChecking {
public:
    using CleanupAccessChecking::checkAccess;
    // The answer is a refusal, and in the test below it arrives after the cleanup has already been
    // ended. It must then change nothing.
    CleanupAccessAssessment checkAccess(std::stop_token stop) override {
        latch.pass(stop);
        return CleanupAccessAssessment::blocked("Нет доступа");
    }
    test::Latch latch;
};

TEST_F(UpdateGateTest, ARequiredUpdateDuringTheAccessStepEndsItOnce) {
    const auto access = std::make_shared<HeldAccess>();
    // Must be set before makeGate, which creates the workspace view model if there is none yet.
    fixture.workspace.accessChecker = access;
    fixture.fetcher->answer(test::updatePolicy(12, 12));
    UpdateGate& gate = fixture.makeGate();
    WorkspaceState& workspace = *fixture.workspace.state;
    ASSERT_TRUE(test::eventually([&] { return workspace.exclusionsReady(); }));
    // Armed right before the cleanup starts, so that the access check it begins is the one held.
    access->latch.arm();
    workspace.setSmartCleanupConsent(true);
    workspace.startSmartCleanup();
    ASSERT_TRUE(access->latch.waitUntilHeld());
    ASSERT_EQ(workspace.smartCleanupState(), SmartCleanupState::preparingAccess);
    EXPECT_FALSE(gate.busy()) << "an access check is no operation to finish";

    // Connected after the access step began, so setting the mode is not seen. Only changes that
    // leave it empty are counted, which makes a repeated cancel show up as 2.
    int cancels = 0;
    QObject::connect(&workspace, &WorkspaceState::pendingFileAccessModeChanged, [&] {
        if (!workspace.pendingFileAccessMode()) {
            ++cancels;
        }
    });
    gate.start();
    ASSERT_TRUE(fixture.settle());
    EXPECT_EQ(gate.requirementValue(), static_cast<int>(Requirement::required));
    EXPECT_EQ(workspace.smartCleanupState(), SmartCleanupState::ready);
    // Ending the step also withdraws the consent, so the cleanup cannot be started again on the
    // old one.
    EXPECT_FALSE(workspace.smartCleanupConsent());
    EXPECT_EQ(cancels, 1);
    // Lets the held check return its late refusal. The state must remain ready and not move to a
    // failure.
    access->latch.release();
    fixture.workspace.settle();
    EXPECT_EQ(workspace.smartCleanupState(), SmartCleanupState::ready);
}

TEST_F(UpdateGateTest, ARunningOperationKeepsTheWindowUntilItEnds) {
    fixture.fetcher->answer(test::updatePolicy(12, 12));
    UpdateGate& gate = fixture.makeGate();
    AppState& state = fixture.workspace.state->appState();
    // Set before start(), so the required update arrives while a removal is already running.
    state.setRemoving(true);
    gate.start();
    ASSERT_TRUE(fixture.settle());
    EXPECT_TRUE(gate.busy());
    EXPECT_EQ(gate.shape(), (UpdateGateShape{Content::workspace, Strip::required, Sheet::none}));
    // No events are processed before the next line: the gate must follow the end of the operation
    // at once, going from the strip to the blocking screen.
    state.setRemoving(false);
    EXPECT_EQ(gate.shape(), (UpdateGateShape{Content::blocking, Strip::none, Sheet::none}));
    EXPECT_FALSE(gate.canPickApplication());
    EXPECT_FALSE(gate.canRefresh());
}

TEST_F(UpdateGateTest, DismissingTheSheetRecordsTheBuildAndEndsTheManualResult) {
    fixture.fetcher->answer(test::updatePolicy(10, 12));
    UpdateGate& gate = fixture.makeGate();
    gate.start();
    ASSERT_TRUE(fixture.settle());
    ASSERT_EQ(gate.shape().sheet, Sheet::update);

    // The build recorded is the latest one on offer, 12, and not the running build 11.
    gate.dismissSheet();
    ASSERT_TRUE(fixture.settle());
    EXPECT_EQ(fixture.dismissals, std::vector<std::int64_t>{12});
    EXPECT_EQ(gate.shape().sheet, Sheet::none);

    // A manual check shows the sheet again; closing it ends the manual result.
    fixture.fetcher->answer(test::updatePolicy(10, 12));
    gate.checkManually();
    ASSERT_TRUE(fixture.settle());
    EXPECT_TRUE(gate.presentsManualResult());
    EXPECT_EQ(gate.shape().sheet, Sheet::update);
    // Build 12 is still dismissed, and only the manual result brought the sheet back, so ending
    // that result is enough to hide it.
    gate.dismissSheet();
    ASSERT_TRUE(fixture.settle());
    EXPECT_FALSE(gate.presentsManualResult());
    EXPECT_EQ(gate.shape().sheet, Sheet::none);
}

// The dismissal holds for the run, and the window says that it could not be kept.
TEST_F(UpdateGateTest, ADismissalTheSettingsCannotKeepIsToldInTheWindow) {
    // Makes the fixture's saveDismissal throw, but only after it has noted the build, so
    // `dismissals` still shows the attempt.
    fixture.dismissalFailure = "Файл «~/.config/Sorvel/Sorvel.ini» не записан: недостаточно места на диске";
    fixture.fetcher->answer(test::updatePolicy(10, 12));
    UpdateGate& gate = fixture.makeGate();
    gate.start();
    ASSERT_TRUE(fixture.settle());
    ASSERT_EQ(gate.shape().sheet, Sheet::update);

    gate.dismissSheet();
    ASSERT_TRUE(fixture.settle());
    EXPECT_EQ(fixture.dismissals, std::vector<std::int64_t>{12});
    EXPECT_EQ(gate.shape().sheet, Sheet::none) << "dismissed for this run";
    // The failure text has no full stop of its own. The message adds one, then a sentence saying
    // that the update will be offered again at the next start.
    EXPECT_EQ(fixture.workspace.state->message(),
              std::optional<std::string>(
                  "Файл «~/.config/Sorvel/Sorvel.ini» не записан: недостаточно места на диске. "
                  "Обновление будет предложено снова при следующем запуске."));
}

TEST_F(UpdateGateTest, AManualCheckWithoutAPolicyShowsTheResultPanel) {
    // Must come before makeGate, which would otherwise make a controller with a fetcher.
    fixture.makeController(false);
    UpdateGate& gate = fixture.makeGate();
    gate.start();
    gate.checkManually();
    ASSERT_TRUE(fixture.settle());
    EXPECT_EQ(gate.shape().sheet, Sheet::result);
    EXPECT_EQ(gate.statusText().toStdString(), std::string(updatetexts::notConfigured));
    // The result panel has its own way to close; like dismissing the sheet, it leaves no sheet
    // open.
    gate.closeResult();
    ASSERT_TRUE(fixture.settle());
    EXPECT_EQ(gate.shape().sheet, Sheet::none);
}

TEST_F(UpdateGateTest, AGateGoneBeforeItsControllerIsNeverCalledBack) {
    fixture.fetcher->hold();
    fixture.fetcher->answer(test::updatePolicy());
    UpdateGate& gate = fixture.makeGate();
    gate.start();
    // Makes sure that the check is really under way when the gate is destroyed.
    ASSERT_TRUE(test::eventually([&] { return fixture.controller->state().checking; }));
    fixture.gate.reset();
    fixture.fetcher->release();
    fixture.controller->waitForCheck();
    // Delivers anything still queued for the gate, so a late callback to the destroyed object
    // would happen here, inside the test.
    QCoreApplication::processEvents();
    EXPECT_FALSE(fixture.controller->state().initialCheckPending);
}

TEST_F(UpdateGateTest, AControllerGoneLeavesTheLastStateAndCallsNothing) {
    fixture.fetcher->answer(test::updatePolicy(12, 12));
    UpdateGate& gate = fixture.makeGate();
    gate.start();
    ASSERT_TRUE(fixture.settle());
    fixture.controller.reset();
    // With the controller gone, these three calls must do nothing. The gate goes on answering from
    // its last copy, so the window stays blocked and does not reopen.
    gate.checkManually();
    gate.dismissSheet();
    gate.start();
    EXPECT_EQ(gate.requirementValue(), static_cast<int>(Requirement::required));
    EXPECT_TRUE(gate.blocking());
}

} // namespace
} // namespace sorvel
