/*
 * Feeds the history screen from two sources: removals come from the AppState held by the
 * workspace, maintenance results from the workspace itself. The constructor fills both child
 * models and then listens to both sources, and each later refresh ends in changed, the one signal
 * shared by the properties that can change.
 */
#include <app/presentation/uninstaller/HistoryPresentation.hpp>
#include <app/state/system/HistoryView.hpp>

namespace sorvel {

HistoryView::HistoryView(WorkspaceState& workspace, std::string dateLocale, std::string timeZone,
                         QObject* parent)
    : QObject(parent), m_workspace(workspace),
      m_removals(new RemovalHistoryListModel(dateLocale, timeZone, this)),
      m_maintenance(new MaintenanceResultListModel(dateLocale, timeZone, std::nullopt, this)) {
    AppState& state = m_workspace.appState();
    m_removals->setHistory(&state.history());
    m_maintenance->setResults(m_workspace.maintenanceHistory());
    // The model reads AppState's vector in place: it is told of every change before
    // the event loop runs again.
    connect(&state, &AppState::historyChanged, this, [this] {
        m_removals->setHistory(&m_workspace.appState().history());
        emit changed();
    });
    connect(&m_workspace, &WorkspaceState::maintenanceHistoryChanged, this, [this] {
        m_maintenance->setResults(m_workspace.maintenanceHistory());
        emit changed();
    });
    // showsTrash asks the removal model rather than the workspace, so a change of that model's
    // content has to be passed on for the property to be read again.
    connect(m_removals, &RemovalHistoryListModel::contentChanged, this, &HistoryView::changed);
}

bool HistoryView::empty() const {
    return m_workspace.appState().history().empty() && m_workspace.maintenanceHistory().empty();
}

bool HistoryView::hasMaintenance() const {
    return !m_workspace.maintenanceHistory().empty();
}

void HistoryView::openTrash() {
    m_workspace.appState().openTrash();
}

} // namespace sorvel
