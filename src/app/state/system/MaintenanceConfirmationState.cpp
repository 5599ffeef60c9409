/*
 * Turns the workspace's maintenance plan into cards for a sheet and passes the user's decision
 * back to the workspace. The cards are kept as a copy that refresh rebuilds, while the open, run
 * and dismissal states are worked out from the workspace on each read. The workspace is held by a
 * QPointer, which becomes null when the object is destroyed, so each accessor has an answer for
 * null.
 */
#include <QVariantMap>

#include <app/presentation/system/MaintenanceConfirmationPresentation.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/system/MaintenanceConfirmationState.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

namespace sorvel {

MaintenanceConfirmationState::MaintenanceConfirmationState(QObject* parent) : QObject(parent) {
}

QObject* MaintenanceConfirmationState::workspaceObject() const {
    return m_workspace.data();
}

// An object of another type casts to null, so passing one detaches the current workspace just as
// passing null does.
void MaintenanceConfirmationState::setWorkspace(QObject* workspace) {
    setWorkspace(qobject_cast<WorkspaceState*>(workspace));
}

void MaintenanceConfirmationState::setWorkspace(WorkspaceState* workspace) {
    if (workspace == m_workspace) {
        return;
    }
    // Without this the previous workspace would go on triggering refresh after it was replaced.
    if (m_workspace) {
        disconnect(m_workspace, nullptr, this, nullptr);
    }
    m_workspace = workspace;
    if (workspace) {
        connect(workspace, &WorkspaceState::maintenancePlanChanged, this,
                &MaintenanceConfirmationState::refresh);
        connect(workspace, &WorkspaceState::maintenanceRunningChanged, this,
                &MaintenanceConfirmationState::refresh);
    }
    emit workspaceChanged();
    refresh();
}

bool MaintenanceConfirmationState::open() const {
    WorkspaceState* const ws = m_workspace.data();
    return ws && ws->hasMaintenancePlan();
}

bool MaintenanceConfirmationState::canRun() const {
    WorkspaceState* const ws = m_workspace.data();
    return ws && MaintenanceConfirmation::canRun(ws->maintenancePlan(), ws->maintenanceRunning());
}

// With no workspace nothing can be running, so the sheet may be dismissed, whereas open and canRun
// answer false in that case.
bool MaintenanceConfirmationState::dismissible() const {
    WorkspaceState* const ws = m_workspace.data();
    return !ws || MaintenanceConfirmation::dismissible(ws->maintenanceRunning());
}

void MaintenanceConfirmationState::cancel() {
    WorkspaceState* const ws = m_workspace.data();
    if (ws && MaintenanceConfirmation::cancelDropsPlan(ws->maintenanceRunning())) {
        ws->cancelMaintenancePlan();
    }
}

void MaintenanceConfirmationState::run() {
    WorkspaceState* const ws = m_workspace.data();
    // canRun is false for a null workspace, so ws is valid inside the branch.
    if (canRun()) {
        ws->executeMaintenance();
    }
}

// Also runs when only the running flag changes: the cards then come out the same, but canRun and
// dismissible depend on that flag and are announced through changed.
void MaintenanceConfirmationState::refresh() {
    WorkspaceState* const ws = m_workspace.data();
    m_cards.clear();
    if (ws) {
        for (const MaintenanceTaskCard& card : MaintenanceConfirmation::cards(ws->maintenancePlan())) {
            m_cards.append(
                QVariantMap{{"title", qString(card.title)}, {"description", qString(card.description)}});
        }
    }
    emit changed();
}

} // namespace sorvel
