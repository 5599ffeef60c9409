/*
 * Presents the maintenance tasks and their ticks straight from the workspace and keeps only a
 * short list of recent results of its own. The getters compute their values on each read, and
 * changes of the workspace come back as the single changed signal. A tick goes the other way:
 * setTicked checks it and writes a whole new selection to the workspace.
 */
#include <app/presentation/system/MaintenancePresentation.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/system/MaintenanceView.hpp>

namespace sorvel {

MaintenanceView::MaintenanceView(WorkspaceState& workspace, std::string dateLocale, std::string timeZone,
                                 QObject* parent)
    : QObject(parent), m_workspace(workspace),
      m_recent(new MaintenanceResultListModel(dateLocale, timeZone,
                                              MaintenancePresentation::recentResultCount, this)) {
    // The connection below reports only later changes, so results that already exist are loaded
    // here.
    m_recent->setResults(m_workspace.maintenanceHistory());
    connect(&m_workspace, &WorkspaceState::maintenanceHistoryChanged, this, [this] {
        m_recent->setResults(m_workspace.maintenanceHistory());
        emit changed();
    });
    connect(&m_workspace, &WorkspaceState::selectedMaintenanceChanged, this, &MaintenanceView::changed);
    connect(&m_workspace, &WorkspaceState::maintenanceRunningChanged, this, &MaintenanceView::changed);
    connect(&m_workspace, &WorkspaceState::maintenanceAvailabilityChanged, this, &MaintenanceView::changed);
}

// Builds the list anew on each read. A task without a reason counts as available, which selects
// its description, and the reason together with the running flag decides whether its box is
// enabled.
QVariantList MaintenanceView::tasks() const {
    QVariantList list;
    for (const MaintenanceTask task : allMaintenanceTasks) {
        const std::optional<std::string>& reason = m_workspace.maintenanceUnavailableReason(task);
        list.append(QVariantMap{{QStringLiteral("task"), static_cast<int>(task)},
                                {QStringLiteral("title"), qString(title(task))},
                                {QStringLiteral("description"), qString(description(task, !reason))},
                                {QStringLiteral("ticked"), m_workspace.selectedMaintenance().contains(task)},
                                {QStringLiteral("enabled"),
                                 MaintenancePresentation::canTick(m_workspace.maintenanceRunning(), reason)},
                                {QStringLiteral("unavailableReason"), qOptionalString(reason)}});
    }
    return list;
}

QString MaintenanceView::countText() const {
    return qString(MaintenancePresentation::selectedCountText(m_workspace.selectedMaintenance().size()));
}

bool MaintenanceView::continueEnabled() const {
    return MaintenancePresentation::canContinue(m_workspace.selectedMaintenance().size(),
                                                m_workspace.maintenanceRunning());
}

bool MaintenanceView::running() const {
    return m_workspace.maintenanceRunning();
}

bool MaintenanceView::hasResults() const {
    return !m_workspace.maintenanceHistory().empty();
}

// The index is a position in allMaintenanceTasks, the order in which tasks() lists its rows, and
// not the enum value that a row carries as "task". An index outside that range is ignored.
void MaintenanceView::setTicked(int index, bool ticked) {
    if (index < 0 || index >= static_cast<int>(allMaintenanceTasks.size())) {
        return;
    }
    const MaintenanceTask task = allMaintenanceTasks[static_cast<std::size_t>(index)];
    // Only ticking is tested for availability, so a task that became unavailable while ticked can
    // still be unticked.
    if (ticked && !MaintenancePresentation::canTick(m_workspace.maintenanceRunning(),
                                                    m_workspace.maintenanceUnavailableReason(task))) {
        return;
    }
    // Unticking skips the test above, so this check is what keeps the selection unchanged during a
    // run.
    if (m_workspace.maintenanceRunning()) {
        return;
    }
    // The selection is edited as a copy and set as a whole. Repeating a tick or an untick leaves
    // the set as it was, and changed is not emitted here but follows from the workspace's own
    // signal.
    std::set<MaintenanceTask> tasks = m_workspace.selectedMaintenance();
    if (ticked) {
        tasks.insert(task);
    } else {
        tasks.erase(task);
    }
    m_workspace.setSelectedMaintenance(std::move(tasks));
}

void MaintenanceView::proceed() {
    m_workspace.prepareMaintenance();
}

} // namespace sorvel
