/*
 * Gives the overview screen its values, computed from the two view models on each read. Nothing
 * but the date formatter is kept here, so the signals of both models are forwarded as the single
 * changed signal, which tells the screen to read everything again.
 */
#include <QVariantMap>

#include <app/state/common/QtStrings.hpp>
#include <app/state/uninstaller/AppState.hpp>
#include <app/state/window/OverviewSummary.hpp>
#include <app/state/window/OverviewValues.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

namespace sorvel {

OverviewSummary::OverviewSummary(AppState& appState, WorkspaceState& workspace, std::string_view dateLocale,
                                 std::string_view timeZone, QObject* parent)
    : QObject(parent), m_appState(appState), m_workspace(workspace),
      m_dates(std::make_unique<ResultDateFormatter>(
          dateLocale.empty() ? std::string_view(AbbreviatedDateFormatter::environmentLocale()) : dateLocale,
          timeZone)) {
    // Signals are connected straight to changed. A new value read from either model needs its
    // signal in these lists, or the screen keeps showing the old one.
    for (const auto signal : {&AppState::loadingChanged, &AppState::appsChanged, &AppState::historyChanged}) {
        connect(&m_appState, signal, this, &OverviewSummary::changed);
    }
    for (const auto signal :
         {&WorkspaceState::diskReportChanged, &WorkspaceState::systemStatusChanged,
          &WorkspaceState::exclusionsChanged, &WorkspaceState::maintenanceHistoryChanged}) {
        connect(&m_workspace, signal, this, &OverviewSummary::changed);
    }
    // Connected apart because it carries the scan mode: cleanupValue() reads the smart report
    // only, so other scans cause no refresh.
    connect(&m_workspace, &WorkspaceState::reportChanged, this, [this](CleanupScanMode mode) {
        if (mode == CleanupScanMode::smart) {
            emit changed();
        }
    });
}

OverviewSummary::~OverviewSummary() = default;

QString OverviewSummary::diskValue() const {
    return qString(overviewDiskValue(m_workspace.diskReport(), m_workspace.systemStatus()));
}

QString OverviewSummary::cleanupValue() const {
    const SharedCleanupReport& report = m_workspace.report(CleanupScanMode::smart);
    // A null pointer stands for no report yet. The callback asks the workspace about exclusions
    // row by row, which is why exclusionsChanged is forwarded too.
    return qString(overviewCleanupValue(report ? &report->report() : nullptr, [this](std::size_t row) {
        return m_workspace.isExcluded(CleanupScanMode::smart, row);
    }));
}

QString OverviewSummary::applicationsValue() const {
    return qString(overviewApplicationsValue(m_appState.loading(), m_appState.apps().size()));
}

QString OverviewSummary::systemValue() const {
    return qString(overviewSystemValue(m_workspace.systemStatus()));
}

bool OverviewSummary::showsEmptyNote() const {
    // Maintenance entries alone are enough to hide the note, although recentRows() lists removals
    // only.
    return m_appState.history().empty() && m_workspace.maintenanceHistory().empty();
}

QVariantList OverviewSummary::recentRows() const {
    QVariantList rows;
    const std::vector<SharedRemovalResult>& history = m_appState.history();
    // Rows are taken from the front of the history, and the count must not exceed its size, as the
    // indexing is unchecked.
    for (std::size_t index = 0; index < overviewRecentCount(history.size()); ++index) {
        rows.append(QVariantMap{{QStringLiteral("date"), qString(m_dates->format(history[index]->date))},
                                {QStringLiteral("detail"), qString(overviewRecentDetail(*history[index]))}});
    }
    return rows;
}

} // namespace sorvel
