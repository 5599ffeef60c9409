/*
 * Turns five values of the workspace view model into one footer face and hands out its parts as Qt
 * strings. Four signals of that model lead to refresh(), which builds the whole face again, and
 * the buttons go back to the same model.
 */
#include <app/state/cleanup/CleanupScreenFooter.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

namespace sorvel {

CleanupScreenFooter::CleanupScreenFooter(WorkspaceState& state, QObject* parent)
    : QObject(parent), m_state(state) {
    connect(&m_state, &WorkspaceState::activeCleanupChanged, this, &CleanupScreenFooter::refresh);
    connect(&m_state, &WorkspaceState::cleanupPreparingChanged, this, &CleanupScreenFooter::refresh);
    connect(&m_state, &WorkspaceState::cleanupRemovingChanged, this, &CleanupScreenFooter::refresh);
    connect(&m_state, &WorkspaceState::maintenanceRunningChanged, this, &CleanupScreenFooter::refresh);
    // The signals tell only of later changes, so the first face has to be made here.
    refresh();
}

QString CleanupScreenFooter::size() const {
    return qString(m_face.size);
}

QString CleanupScreenFooter::count() const {
    return qString(m_face.count);
}

QString CleanupScreenFooter::status() const {
    return qString(m_face.status);
}

QString CleanupScreenFooter::warning() {
    return qString(cleanupTexts::footerWarning);
}

void CleanupScreenFooter::prepare() {
    // The face that disables the button also guards the call, so a call while deletion is disabled
    // does nothing.
    if (m_face.deleteEnabled) {
        m_state.prepareActiveSelection();
    }
}

void CleanupScreenFooter::cancel() {
    m_state.cancelCleanupPlan();
}

void CleanupScreenFooter::refresh() {
    m_face = cleanupFooterFace(
        {m_state.cleanupMeasuredSize(), static_cast<std::size_t>(m_state.activeCleanupSelectionCount()),
         m_state.cleanupPreparing(), m_state.cleanupRemoving(), m_state.maintenanceRunning()});
    emit faceChanged();
}

} // namespace sorvel
