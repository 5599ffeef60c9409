/*
 * Presents WorkspaceState's system report and history as tiles, a detail pane for one resource and
 * a process table, and starts and stops the monitoring behind them. A new report passes through
 * sampleArrived(), which updates the process model before reportChanged goes out. detailChanged
 * gathers what the detail pane depends on: the report, the chosen resource and the history. Values
 * are computed on each read from the workspace and m_resource. shown() and hidden() form a pair,
 * and the destructor makes up for a missing hidden().
 */
#include <app/state/common/QtStrings.hpp>
#include <app/state/system/SystemStatusView.hpp>

namespace sorvel {

SystemStatusView::SystemStatusView(WorkspaceState& workspace, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_processes(new SystemProcessListModel(this)) {
    connect(&m_workspace, &WorkspaceState::systemStatusChanged, this, &SystemStatusView::sampleArrived);
    // The pause button depends on two flags, whether monitoring is enabled and whether it is
    // running, so a change of either announces liveChanged.
    connect(&m_workspace, &WorkspaceState::systemMonitoringChanged, this, &SystemStatusView::liveChanged);
    connect(&m_workspace, &WorkspaceState::systemMonitoringEnabledChanged, this,
            &SystemStatusView::liveChanged);
    connect(&m_workspace, &WorkspaceState::systemRefreshingChanged, this,
            &SystemStatusView::refreshingChanged);
    connect(&m_workspace.systemStatusHistory(), &SystemStatusHistorySeries::changed, this,
            &SystemStatusView::detailChanged);
    // Chaining the signals means that code emitting reportChanged or resourceChanged needn't also
    // emit detailChanged.
    connect(this, &SystemStatusView::reportChanged, this, &SystemStatusView::detailChanged);
    connect(this, &SystemStatusView::resourceChanged, this, &SystemStatusView::detailChanged);
    // Takes over a report the workspace may already hold; otherwise the process table would stay
    // in its loading state until the next one.
    sampleArrived();
}

// A view destroyed while on screen would otherwise leave the monitoring run going. The workspace
// is held by reference and is used here, so it must outlive the view.
SystemStatusView::~SystemStatusView() {
    if (m_shown) {
        hidden();
    }
}

void SystemStatusView::sampleArrived() {
    // No report is passed as no sample, which the table shows as loading, unlike a report with an
    // empty process list. The explicit std::optional gives both branches of the conditional a
    // common type.
    m_processes->setSample(report() ? std::optional(report()->processes) : std::nullopt);
    emit reportChanged();
}

QString SystemStatusView::measured() const {
    return qString(SystemMonitorPresentation::measuredText(report()));
}

// Symbol, text and help are taken from the same pauseButton() call with the same two flags. Keep
// the arguments alike in all three getters, or the button's parts may contradict each other.
QString SystemStatusView::pauseSymbol() const {
    return qString(SystemMonitorPresentation::pauseButton(m_workspace.systemMonitoringEnabled(),
                                                          m_workspace.systemMonitoring())
                       .symbol);
}

QString SystemStatusView::pauseText() const {
    return qString(SystemMonitorPresentation::pauseButton(m_workspace.systemMonitoringEnabled(),
                                                          m_workspace.systemMonitoring())
                       .text);
}

QString SystemStatusView::pauseHelp() const {
    return qString(SystemMonitorPresentation::pauseButton(m_workspace.systemMonitoringEnabled(),
                                                          m_workspace.systemMonitoring())
                       .help);
}

bool SystemStatusView::refreshEnabled() const {
    return !m_workspace.systemRefreshing();
}

// One entry per resource, in the order of EnumCases. The `resource` number is what setResource()
// takes, and that uses it as an index, so the enum's values must count from 0 in this same order.
QVariantList SystemStatusView::tiles() const {
    QVariantList list;
    for (const SystemMonitorResource resource : EnumCases<SystemMonitorResource>::all) {
        const ColorPair color = accent(resource);
        list.append(QVariantMap{{QStringLiteral("resource"), static_cast<int>(resource)},
                                {QStringLiteral("title"), qString(title(resource))},
                                {QStringLiteral("symbol"), qString(symbol(resource))},
                                {QStringLiteral("value"), qString(tileValue(resource, report()))},
                                {QStringLiteral("accentLight"), static_cast<int>(color.light)},
                                {QStringLiteral("accentDark"), static_cast<int>(color.dark)}});
    }
    return list;
}

void SystemStatusView::setResource(int resource) {
    const auto& all = EnumCases<SystemMonitorResource>::all;
    // The range is tested before the number is used as an index. With n resources, n - 1 is
    // accepted while n and -1 are ignored; choosing the current resource again emits nothing.
    if (resource < 0 || resource >= static_cast<int>(all.size()) || all[resource] == m_resource) {
        return;
    }
    m_resource = all[resource];
    emit resourceChanged();
}

QString SystemStatusView::resourceName() const {
    return qString(rawValue(m_resource));
}

QString SystemStatusView::detailValue() const {
    return qString(tileValue(m_resource, report()));
}

QString SystemStatusView::detailSecondary() const {
    return qOptionalString(secondaryValue(m_resource, report()));
}

QString SystemStatusView::detailSubtitle() const {
    return qString(subtitle(m_resource));
}

int SystemStatusView::accentLight() const {
    return static_cast<int>(accent(m_resource).light);
}

int SystemStatusView::accentDark() const {
    return static_cast<int>(accent(m_resource).dark);
}

bool SystemStatusView::showsChart() const {
    // The qualification is needed: inside the class the plain name finds this member and not the
    // free function. The same goes for scaleText() and chartTotal() below.
    return sorvel::showsChart(m_resource, m_workspace.systemStatusHistory().points());
}

QString SystemStatusView::scaleText() const {
    return qString(sorvel::scaleText(m_resource, report()));
}

// A missing total becomes 0, which therefore means unknown as well as zero.
double SystemStatusView::chartTotal() const {
    const std::optional<std::uint64_t> total = sorvel::chartTotal(m_resource, report());
    return total ? static_cast<double>(*total) : 0;
}

QString SystemStatusView::firstTime() const {
    const auto points = m_workspace.systemStatusHistory().points();
    // The guard comes first because front() on an empty range is undefined. With a single point,
    // firstTime() and lastTime() show the same time.
    return points.empty() ? QString() : qString(SystemMonitorPresentation::time(points.front().date));
}

QString SystemStatusView::lastTime() const {
    const auto points = m_workspace.systemStatusHistory().points();
    return points.empty() ? QString() : qString(SystemMonitorPresentation::time(points.back().date));
}

QString SystemStatusView::methodLabel() const {
    return qString(SystemMonitorPresentation::methodLabel(report()));
}

QString SystemStatusView::methodText() const {
    return qString(SystemMonitorPresentation::texts::method);
}

QString SystemStatusView::powerLine() const {
    return qString(SystemMonitorPresentation::powerLine(report()));
}

QStringList SystemStatusView::warnings() const {
    return report() ? qStringList(report()->warnings) : QStringList();
}

// Uses the setters, so the screen hears of each change through the usual signals. Monitoring isn't
// touched; that belongs to shown() and hidden().
void SystemStatusView::startFresh() {
    setResource(static_cast<int>(SystemMonitorResource::cpu));
    m_processes->setQuery({});
    m_processes->setSort(SystemProcessSort::cpu);
    m_processes->setSelection(std::nullopt);
}

void SystemStatusView::shown() {
    // Records that a hidden() is due, which the destructor checks.
    m_shown = true;
    m_workspace.startSystemMonitoring();
}

// Clears the visible flag as well as ending the run, because setLive() consults that flag before
// it starts another.
void SystemStatusView::hidden() {
    m_shown = false;
    m_workspace.setMonitoringVisible(false);
    m_workspace.stopMonitoringRun();
}

// The setting is stored in every case, but the run follows it only as far as the screen allows.
// Enabling while not visible changes just the setting, whereas disabling stops the run regardless
// of visibility.
void SystemStatusView::setLive(bool enabled) {
    m_workspace.setSystemMonitoringEnabled(enabled);
    if (!enabled) {
        m_workspace.stopMonitoringRun();
    } else if (m_workspace.monitoringVisible()) {
        m_workspace.startSystemMonitoring();
    }
}

void SystemStatusView::refresh() {
    m_workspace.refreshSystemStatus();
}

} // namespace sorvel
