#pragma once

// The update gate over the real update controller: a policy fetcher that can be
// held in the middle of a fetch, fixed clocks, and the workspace fixture's view
// models.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include <state/workspace/WorkspaceStateFixture.hpp>

#include <app/state/window/UpdateGate.hpp>
#include <system/update/AppUpdateController.hpp>
#include <system/update/HTTPUpdatePolicyService.hpp>
#include <system/update/LatchedPolicyFetcher.hpp>
#include <system/update/UpdatePolicyFixtures.hpp>

namespace sorvel::test {

// Build 11 against the fixtures' policies: minimum 10, latest 12 recommends; a
// minimum of 12 requires.
struct UpdateGateFixture {
    std::shared_ptr<AppUpdateController> makeController(bool configured = true) {
        controller = std::make_shared<AppUpdateController>(AppUpdateController::Collaborators{
            .currentBuild = 11,
            .fetcher = configured ? std::shared_ptr<UpdatePolicyFetching>(fetcher) : nullptr,
            .cache = nullptr,
            .now = [] { return updateTestNow(); },
            .steadyNow = [this] { return steadyNow; },
            .dismissedBuild = std::nullopt,
            .saveDismissal =
                [this](std::int64_t build) {
                    dismissals.push_back(build);
                    if (dismissalFailure) {
                        throw Error(*dismissalFailure);
                    }
                },
            .openURL = [](const URL&) { return false; },
        });
        return controller;
    }

    UpdateGate& makeGate(std::chrono::milliseconds interval = UpdateGate::defaultCheckInterval) {
        if (!controller) {
            makeController();
        }
        if (!workspace.applicationActivity) {
            workspace.applicationActivity = std::make_shared<ApplicationActivity>();
        }
        WorkspaceState& state = workspace.state ? *workspace.state : workspace.make();
        gate = std::make_unique<UpdateGate>(controller, state.appState(), state,
                                            *workspace.applicationActivity, interval);
        return *gate;
    }

    // Runs the event loop until the gate mirrors a controller with no check running.
    bool settle() {
        controller->waitForCheck();
        return eventually([this] {
            const AppUpdateController::State now = controller->state();
            const AppUpdateController::State& seen = gate->state();
            return !now.checking && !seen.checking && seen.initialCheckPending == now.initialCheckPending &&
                   seen.requirement == now.requirement && seen.status == now.status &&
                   seen.presentsManualResult == now.presentsManualResult &&
                   seen.showsRecommendation == now.showsRecommendation &&
                   seen.dismissedBuild == now.dismissedBuild;
        });
    }

    std::shared_ptr<LatchedFetcher> fetcher = std::make_shared<LatchedFetcher>();
    platform::BootClock::time_point steadyNow = platform::BootClock::time_point(std::chrono::hours(10));
    std::vector<std::int64_t> dismissals;
    // Why the settings could not keep a dismissal, when set.
    std::optional<std::string> dismissalFailure;
    WorkspaceFixture workspace;
    std::shared_ptr<AppUpdateController> controller;
    std::unique_ptr<UpdateGate> gate;
};

} // namespace sorvel::test
