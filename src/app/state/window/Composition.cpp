/*
 * Builds the application's long-lived objects through the factories, handing each one what was
 * made before it, and takes them down in a chosen order. Both view models get a gate that asks the
 * update controller on every call whether changes are allowed.
 */
#include <stdexcept>

#include <app/state/window/Composition.hpp>

namespace sorvel {

std::function<bool()> mutationGate(std::weak_ptr<AppUpdateController> controller) {
    return [controller = std::move(controller)] {
        // The lock keeps the controller alive while its state is read; once it is gone, the gate
        // stays closed.
        const std::shared_ptr<AppUpdateController> strong = controller.lock();
        if (!strong) {
            return false;
        }
        const AppUpdateController::State state = strong->state();
        return !state.initialCheckPending && state.requirement != UpdateRequirement::required;
    };
}

Composition::Composition(CompositionPlace place, CompositionFactories factories)
    : m_place(std::move(place)), m_factories(std::move(factories)) {
    m_history = m_factories.historyStore(m_place);
    m_exclusions = m_factories.exclusionStore(m_place);
    m_startupControl = m_factories.startupControl(m_place);
    m_appState = m_factories.appState(m_place, m_history, m_exclusions, m_startupControl);
    m_updates = m_factories.updates(m_place);
    // Checked before the first dereference. A throw from this constructor skips ~Composition(),
    // leaving the members to be destroyed in reverse order of declaration.
    if (!m_appState || !m_updates) {
        throw std::invalid_argument(
            "The composition needs the uninstaller's view model and the update controller");
    }
    m_appState->mutationAllowed = mutationGate(m_updates);
    m_activity = std::make_shared<ApplicationActivity>();
    m_workspace = m_factories.workspace(m_place, *m_appState, m_activity);
    if (!m_workspace) {
        throw std::invalid_argument("The composition needs the window's view model");
    }
    m_workspace->mutationAllowed = mutationGate(m_updates);
    if (m_factories.settingsNotice) {
        if (std::optional<std::string> notice = m_factories.settingsNotice(m_place)) {
            m_workspace->setMessage(std::move(notice));
        }
    }
    m_gate = std::make_unique<UpdateGate>(m_updates, *m_appState, *m_workspace, *m_activity,
                                          m_factories.checkInterval);
}

// The view models stop and join their jobs before the services below them go.
Composition::~Composition() {
    // Member order alone would destroy m_updates before m_appState, as it is declared later; the
    // explicit resets end both view models while the controller reference is still held.
    m_appearance.reset();
    m_gate.reset();
    m_workspace.reset();
    m_appState.reset();
}

QObject& Composition::appearance() {
    if (!m_appearance) {
        // Without an appearance factory a plain QObject stands in, so the returned reference has
        // an object behind it.
        m_appearance = m_factories.appearance ? m_factories.appearance(m_place) : std::make_unique<QObject>();
    }
    return *m_appearance;
}

} // namespace sorvel
