#include <QDir>

#include <app/state/cleanup/ExclusionsSheetState.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

namespace sorvel {

ExclusionsSheetState::ExclusionsSheetState(QObject* parent) : QObject(parent) {
}

ExclusionsSheetState::~ExclusionsSheetState() {
    if (m_choice && m_choice->isOpen()) {
        m_choice->cancel();
    }
    m_editor.reset();
    m_rules.reset();
}

QObject* ExclusionsSheetState::workspaceObject() const {
    return m_workspace.data();
}

void ExclusionsSheetState::setWorkspace(QObject* workspace) {
    setWorkspace(qobject_cast<WorkspaceState*>(workspace));
}

void ExclusionsSheetState::setWorkspace(WorkspaceState* workspace) {
    if (workspace == m_workspace) {
        return;
    }
    closeEditor();
    m_workspace = workspace;
    emit workspaceChanged();
    follow();
}

void ExclusionsSheetState::setHome(const QString& home) {
    if (home == m_home) {
        return;
    }
    m_home = home;
    // The next choice starts there; one open now keeps its folder.
    if (m_choice && !m_choice->isOpen()) {
        m_choice.reset();
        emit choiceChanged();
    }
    emit homeChanged();
}

void ExclusionsSheetState::setOpen(bool open) {
    if (open == m_open) {
        return;
    }
    m_open = open;
    emit openChanged();
    follow();
}

void ExclusionsSheetState::follow() {
    if (!m_open || !m_workspace) {
        closeEditor();
        return;
    }
    if (m_editor && m_editorOpen) {
        return;
    }
    if (!m_choice) {
        const QString home = m_home.isEmpty() ? QDir::homePath() : m_home;
        m_choice = std::make_unique<PathChoice>(URL::fileURL(utf8(home), true));
        emit choiceChanged();
    }
    // The editor of the last opening may still be read by its sheet's content as
    // that goes: it is dropped once the event loop turns.
    if (m_editor) {
        m_editor.release()->deleteLater();
        m_rules.release()->deleteLater();
    }
    m_rules = std::make_unique<WorkspaceExclusionRules>(*m_workspace);
    m_editor = std::make_unique<ExclusionsEditor>(*m_rules, *m_choice);
    m_editorOpen = true;
    connect(m_rules.get(), &WorkspaceExclusionRules::changed, m_editor.get(),
            &ExclusionsEditor::sourceChanged);
    connect(m_editor.get(), &ExclusionsEditor::closeRequested, this, &ExclusionsSheetState::closeRequested);
    emit editorChanged();
}

void ExclusionsSheetState::closeEditor() {
    if (!m_editor || !m_editorOpen) {
        return;
    }
    m_editorOpen = false;
    // A choice asked for by this sheet ends with nothing added, and the closed
    // editor no longer follows the rules nor asks to close. It stays readable
    // (its sheet's content may still bind to it while it goes) until the next
    // opening makes a new one.
    if (m_choice && m_choice->isOpen()) {
        m_choice->cancel();
    }
    disconnect(m_rules.get(), nullptr, m_editor.get(), nullptr);
    disconnect(m_editor.get(), nullptr, this, nullptr);
}

} // namespace sorvel
