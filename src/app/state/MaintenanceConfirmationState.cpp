#include <QVariantMap>

#include <app/presentation/MaintenanceConfirmationPresentation.hpp>
#include <app/state/MaintenanceConfirmationState.hpp>
#include <app/state/QtStrings.hpp>
#include <app/state/WorkspaceState.hpp>

namespace sorvel {

MaintenanceConfirmationState::MaintenanceConfirmationState(QObject* parent) : QObject(parent) {
}

QObject* MaintenanceConfirmationState::workspaceObject() const {
    return m_workspace.data();
}

void MaintenanceConfirmationState::setWorkspace(QObject* workspace) {
    setWorkspace(qobject_cast<WorkspaceState*>(workspace));
}

void MaintenanceConfirmationState::setWorkspace(WorkspaceState* workspace) {
    if (workspace == m_workspace) {
        return;
    }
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
    return m_workspace && m_workspace->hasMaintenancePlan();
}

bool MaintenanceConfirmationState::canRun() const {
    return m_workspace &&
           MaintenanceConfirmation::canRun(m_workspace->maintenancePlan(), m_workspace->maintenanceRunning());
}

bool MaintenanceConfirmationState::dismissible() const {
    return !m_workspace || MaintenanceConfirmation::dismissible(m_workspace->maintenanceRunning());
}

void MaintenanceConfirmationState::cancel() {
    if (m_workspace && MaintenanceConfirmation::cancelDropsPlan(m_workspace->maintenanceRunning())) {
        m_workspace->cancelMaintenancePlan();
    }
}

void MaintenanceConfirmationState::run() {
    if (canRun()) {
        m_workspace->executeMaintenance();
    }
}

void MaintenanceConfirmationState::refresh() {
    m_cards.clear();
    if (m_workspace) {
        for (const MaintenanceTaskCard& card :
             MaintenanceConfirmation::cards(m_workspace->maintenancePlan())) {
            m_cards.append(
                QVariantMap{{"title", qString(card.title)}, {"description", qString(card.description)}});
        }
    }
    emit changed();
}

} // namespace sorvel
