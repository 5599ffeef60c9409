#include <QPointer>

#include <app/state/workspace/WorkspaceState.hpp>

namespace sorvel {

void WorkspaceState::pickApplication() {
    m_appState.pickApplication([self = QPointer<WorkspaceState>(this)](const ApplicationRecord& application) {
        if (self) {
            self->selectPickedApplication(application);
        }
    });
}

// Leaves the place the user was in, as a move to the applications list does, and
// shows the picked application there; the uninstaller's module is AppState's to set.
void WorkspaceState::selectPickedApplication(const ApplicationRecord& application) {
    cancelFileAccessSetup();
    leavePlace();
    setSection(WorkspaceSection::applications);
    setApplicationsTab(ApplicationsTab::applications);
    m_appState.acceptPickedApplication(application);
}

} // namespace sorvel
