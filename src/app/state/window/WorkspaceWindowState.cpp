/*
 * Connects the application's and the workspace's view models to the window rules. Their change
 * signals are passed on as one signal, and each getter then gathers fresh inputs from both models
 * and asks the rules, so no copy here can go stale. It also writes back in two cases: a new sort
 * order sets its starting direction, and dismissing clears the messages.
 */
#include <app/state/common/QtStrings.hpp>
#include <app/state/uninstaller/AppState.hpp>
#include <app/state/window/WorkspaceWindowRules.hpp>
#include <app/state/window/WorkspaceWindowState.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

namespace sorvel {

WorkspaceWindowState::WorkspaceWindowState(AppState& appState, WorkspaceState& workspace, QObject* parent)
    : QObject(parent), m_appState(appState), m_workspace(workspace) {
    // A value that the inputs read needs its signal in one of these two lists, or the window keeps
    // showing the old answer until something else changes.
    for (const auto signal :
         {&AppState::messageChanged, &AppState::historyErrorChanged, &AppState::latestResultChanged}) {
        connect(&m_appState, signal, this, &WorkspaceWindowState::changed);
    }
    for (const auto signal :
         {&WorkspaceState::sectionChanged, &WorkspaceState::cleanTabChanged,
          &WorkspaceState::applicationsTabChanged, &WorkspaceState::messageChanged,
          &WorkspaceState::smartCleanupResultChanged, &WorkspaceState::resultSupersededChanged}) {
        connect(&m_workspace, signal, this, &WorkspaceWindowState::changed);
    }
    // Only a change counts: the order the window opens with keeps its direction.
    connect(&m_appState, &AppState::sortChanged, this,
            [this] { m_appState.setAscending(ascendingFor(m_appState.sort())); });
}

WorkspaceWindowInputs WorkspaceWindowState::inputs() const {
    WorkspaceWindowInputs inputs;
    inputs.section = m_workspace.section();
    inputs.cleanTab = m_workspace.cleanTab();
    inputs.applicationsTab = m_workspace.applicationsTab();
    // Without a finished smart cleanup the three smart fields keep their defaults, and the rules
    // then treat the smart tab like any other.
    if (const std::optional<CleanupStreamingResult>& smart = m_workspace.smartCleanupResult()) {
        inputs.hasSmartResult = true;
        inputs.smartRemovalID = smart->removalResult.id;
        inputs.smartError = smart->errorMessage;
    }
    inputs.workspaceMessage = m_workspace.message();
    inputs.workspaceMessageTone = m_workspace.messageTone();
    inputs.workspaceMessageMode = m_workspace.messageMode();
    inputs.appMessage = m_appState.message();
    inputs.historyError = m_appState.historyError();
    // The result's id is the key for everything else about it: the workspace knows its mode and
    // whether it was superseded, the application state its module.
    if (const SharedRemovalResult& latest = m_appState.latestResult()) {
        inputs.latestResultID = latest->id;
        inputs.latestResultMode = m_workspace.resultMode(latest->id);
        inputs.latestResultSuperseded = m_workspace.resultSuperseded(latest->id);
        // An unknown module leaves the tab unset, which lets an uninstall's banner show on both
        // tabs of the applications section. Any module but leftovers counts as the applications
        // tab.
        if (const std::optional<Module> module = m_appState.resultModule(latest->id)) {
            inputs.latestResultTab =
                *module == Module::leftovers ? ApplicationsTab::leftovers : ApplicationsTab::applications;
        }
    }
    return inputs;
}

QString WorkspaceWindowState::displayMessage() const {
    return qOptionalString(workspaceDisplayMessage(inputs()));
}

// False also when no message is shown, since the tone is then warning.
bool WorkspaceWindowState::displayMessageDone() const {
    return workspaceDisplayTone(inputs()) == MessageTone::done;
}

bool WorkspaceWindowState::showsResultBanner() const {
    return showsRemovalResultBanner(inputs());
}

// Both messages go together: clearing the workspace's alone would bring up the application's,
// which the display falls back to. The history error is left as it is.
void WorkspaceWindowState::dismissMessage() {
    m_workspace.setMessage(std::nullopt);
    m_appState.clearMessage();
}

} // namespace sorvel
