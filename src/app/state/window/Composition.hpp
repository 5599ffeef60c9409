#pragma once

// Every long-lived object of the application, built once and in a fixed order from
// one place (CompositionPlace): the removal-history store, the exclusion store, the
// startup control with its own command runner, the uninstaller's view model, the
// update controller, the window's view model, each view model gated on the
// controller, then the update gate that mirrors the controller for the window.
// The appearance controller is made only when the window is first built.
//
// The factories are the seam: the application fills them with its services
// (applicationFactories), a test with logging or fake ones. Each factory is given
// the place, so that no service reaches for the logged-in user's home itself.

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <app/state/common/ApplicationActivity.hpp>
#include <app/state/uninstaller/AppState.hpp>
#include <app/state/window/CompositionPlace.hpp>
#include <app/state/window/UpdateGate.hpp>
#include <app/state/workspace/WorkspaceState.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <core/stores/RemovalHistoryStore.hpp>
#include <system/startup/StartupControlServicing.hpp>
#include <system/update/AppUpdateController.hpp>

namespace sorvel {

struct CompositionFactories {
    std::function<std::shared_ptr<RemovalHistoryStore>(const CompositionPlace&)> historyStore;
    std::function<std::shared_ptr<ExclusionStore>(const CompositionPlace&)> exclusionStore;
    std::function<std::shared_ptr<StartupControlServicing>(const CompositionPlace&)> startupControl;
    std::function<std::unique_ptr<AppState>(const CompositionPlace&, std::shared_ptr<RemovalHistoryStore>,
                                            std::shared_ptr<ExclusionStore>,
                                            std::shared_ptr<StartupControlServicing>)>
        appState;
    std::function<std::shared_ptr<AppUpdateController>(const CompositionPlace&)> updates;
    std::function<std::unique_ptr<WorkspaceState>(const CompositionPlace&, AppState&,
                                                  std::shared_ptr<ApplicationActivity>)>
        workspace;
    std::function<std::unique_ptr<QObject>(const CompositionPlace&)> appearance;
    // What the window's message tells once the window's view model is made, about
    // the settings file (its damage, or why the settings last only for the run);
    // none: nothing.
    std::function<std::optional<std::string>(const CompositionPlace&)> settingsNotice;
    // The update gate's periodic check.
    std::chrono::milliseconds checkInterval = UpdateGate::defaultCheckInterval;
};

// A gate over the controller that keeps it alive no longer than its owner does:
// open exactly while the controller exists, its first check has ended and no
// update is required. Computed afresh on every call.
std::function<bool()> mutationGate(std::weak_ptr<AppUpdateController> controller);

class Composition {
public:
    Composition(CompositionPlace place, CompositionFactories factories);
    ~Composition();
    Composition(const Composition&) = delete;
    Composition& operator=(const Composition&) = delete;

    const CompositionPlace& place() const noexcept { return m_place; }
    AppState& appState() const noexcept { return *m_appState; }
    WorkspaceState& workspace() const noexcept { return *m_workspace; }
    UpdateGate& updateGate() const noexcept { return *m_gate; }
    const std::shared_ptr<AppUpdateController>& updates() const noexcept { return m_updates; }
    // Followed by the program from the GUI application's state.
    ApplicationActivity& activity() const noexcept { return *m_activity; }
    // Made on the first call, kept for the run.
    QObject& appearance();

    // The update controller goes first, as when the program ends while the window
    // still refers to it; for the gate's tests.
    void dropUpdates() { m_updates.reset(); }

private:
    CompositionPlace m_place;
    CompositionFactories m_factories;
    std::shared_ptr<RemovalHistoryStore> m_history;
    std::shared_ptr<ExclusionStore> m_exclusions;
    std::shared_ptr<StartupControlServicing> m_startupControl;
    std::unique_ptr<AppState> m_appState;
    std::shared_ptr<AppUpdateController> m_updates;
    std::shared_ptr<ApplicationActivity> m_activity;
    std::unique_ptr<WorkspaceState> m_workspace;
    std::unique_ptr<UpdateGate> m_gate;
    std::unique_ptr<QObject> m_appearance;
};

} // namespace sorvel
