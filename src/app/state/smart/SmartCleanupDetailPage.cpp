/*
 * Turns the view model's signals and the user's page choices into one layout for the smart cleanup
 * screen. State changes and smart report changes first pass through m_detail, which holds the
 * chosen page, and then the layout is computed again; a result change only recomputes it. Each
 * path ends in pageChanged, even when the layout came out the same.
 */
#include <app/state/smart/SmartCleanupDetailPage.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

namespace sorvel {

SmartCleanupDetailPage::SmartCleanupDetailPage(WorkspaceState& state, QObject* parent)
    : QObject(parent), m_state(state) {
    connect(&m_state, &WorkspaceState::smartCleanupStateChanged, this, &SmartCleanupDetailPage::observe);
    connect(&m_state, &WorkspaceState::smartCleanupResultChanged, this, &SmartCleanupDetailPage::refresh);
    connect(&m_state, &WorkspaceState::reportChanged, this, [this](CleanupScanMode mode) {
        if (mode == CleanupScanMode::smart) {
            observe();
        }
    });
    // The values found now are the first ones seen: they move nothing.
    observe();
}

void SmartCleanupDetailPage::observe() {
    m_detail.observeState(m_state.smartCleanupState());
    const SharedCleanupReport& report = m_state.report(CleanupScanMode::smart);
    // Only the report's id is handed over; having no report is a value of its own, nullopt.
    m_detail.observeReport(report ? std::optional(report->report().id) : std::nullopt);
    refresh();
}

void SmartCleanupDetailPage::refresh() {
    m_layout = smartCleanupLayout(m_state.smartCleanupState(), m_detail.detail(),
                                  m_state.report(CleanupScanMode::smart) != nullptr,
                                  m_state.smartCleanupResult().has_value());
    emit pageChanged();
}

void SmartCleanupDetailPage::showSummary() {
    m_detail.showSummary();
    refresh();
}

void SmartCleanupDetailPage::showManual() {
    m_detail.showManual();
    refresh();
}

void SmartCleanupDetailPage::showReport() {
    m_detail.showReport();
    refresh();
}

} // namespace sorvel
