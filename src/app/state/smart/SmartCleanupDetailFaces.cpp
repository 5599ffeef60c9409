/*
 * Turns the workspace's smart cleanup state into ready-to-show maps and texts, one group for each
 * part of the detail screen. Any of the connected workspace signals leads to refresh(), which
 * reads the whole state anew, rebuilds every face and then emits facesChanged once. The helpers at
 * the top only convert: wording, block choice and button rules come from the presentation
 * functions, and the results are packed under string keys. Nothing is carried over from one
 * refresh to the next except the date formatter, so a missed signal is made good by the next one.
 */
#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/presentation/common/DateText.hpp>
#include <app/presentation/smart/SmartCleanupPresentation.hpp>
#include <app/presentation/smart/SmartCleanupResultPresentation.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/smart/SmartCleanupDetailFaces.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

namespace sorvel {

namespace {

// The string keys are the contract with whoever reads the map: a misspelt or renamed key still
// compiles and merely reads as an invalid value.
QVariantMap footerMap(const SmartCleanupFooterFace& face) {
    return {{"title", qString(face.title)},
            {"subtitle", qString(face.subtitle)},
            {"busy", face.busy},
            {"stopText", qString(face.stopText)},
            {"stopEnabled", face.stopEnabled},
            {"reportButton", face.reportButton},
            {"startText", qString(face.startText)},
            {"startEnabled", face.startEnabled}};
}

QVariantMap accessMap(const SmartCleanupAccessFace& face) {
    return {{"title", qString(face.title)},
            {"checkingCard", face.checkingCard},
            {"checkingPath", qOptionalString(face.checkingPath)},
            {"errorNote", qOptionalString(face.errorNote)},
            {"settingsCard", face.settingsCard},
            {"revealButton", face.revealButton},
            {"revealError", qOptionalString(face.revealError)},
            {"retryButton", face.retryButton}};
}

// Built from one progress snapshot, whether the cleanup is still running or has left its result.
// Only the activity line depends on stopping.
QVariantMap liveMap(const CleanupStreamingProgress& progress, bool stopping) {
    QVariantList categories;
    for (const SmartCategoryRow& row : categoryRows(progress)) {
        categories.append(QVariantMap{{"symbol", qString(row.symbol)},
                                      {"title", qString(row.title)},
                                      {"counts", qString(row.counts)},
                                      {"removed", qString(row.removed)}});
    }
    QVariantList journal;
    // journalRows gets just the number of events and answers with positions, which decide both the
    // choice and the order of the rows. They index recentEvents unchecked, so each must be below
    // that number.
    for (const std::size_t position : journalRows(progress.recentEvents.size())) {
        const CleanupStreamingEvent& event = progress.recentEvents[position];
        journal.append(QVariantMap{{"name", qString(event.url.lastPathComponent())},
                                   {"path", qString(event.url.path())},
                                   {"status", qString(resultStatusLine(event.status, false))},
                                   {"size", qString(resultSize(event.size))}});
    }
    return {{"removedBytes", qString(sizeText(progress.removedBytes))},
            {"removedLine", qString(removedForeverLine(progress.removedItemCount))},
            {"activity", qString(activityLine(progress, stopping))},
            {"currentPath", progress.scan.currentURL ? qString(progress.scan.currentURL->path()) : QString()},
            {"categories", categories},
            {"journal", journal}};
}

QVariantMap outcomeMap(const CleanupStreamingResult& result, const ResultDateFormatter& dates) {
    const SmartCleanupOutcome outcome = smartCleanupOutcome(result);
    QVariantList metrics;
    for (const SmartCleanupMetric& metric : summaryMetrics(result.progress)) {
        // The number goes out as text already, without digit grouping, because QString::number
        // ignores the locale.
        metrics.append(
            QVariantMap{{"value", QString::number(metric.value)}, {"title", qString(metric.title)}});
    }
    // Both limited notes are derived from the same count of unverified deleted items, so they
    // can't disagree about it. Optional notes become empty strings when absent. The manual count
    // is the number of items in the result's report, widened to qlonglong because QVariant takes
    // that type without ambiguity.
    return {{"title", qString(outcome.title)},
            {"symbol", qString(outcome.symbol)},
            {"tone", static_cast<int>(outcome.tone)},
            {"removedBytes", qString(sizeText(result.progress.removedBytes))},
            {"dataLine", qString(removedDataLine(result.progress.removedItemCount))},
            {"metrics", metrics},
            {"errorNote", qOptionalString(result.errorMessage)},
            {"limitedNote", qOptionalString(limitedDeletionNote(result.unverifiedDeletedItemIDs.size()))},
            {"limitedReportNote", qOptionalString(limitedReportNote(result.unverifiedDeletedItemIDs.size()))},
            {"date", qString(dates.format(result.removalResult.date))},
            {"manualCount", static_cast<qlonglong>(result.report.items.size())}};
}

} // namespace

SmartCleanupDetailFaces::SmartCleanupDetailFaces(WorkspaceState& state, QObject* parent)
    : QObject(parent), m_state(state) {
    // The braced list gives signal a single type, so only signals with the same signature can join
    // it; one with other parameters needs a connect of its own. Each signal causes a full refresh,
    // so several changes in a row rebuild the faces several times.
    for (const auto signal :
         {&WorkspaceState::smartCleanupStateChanged, &WorkspaceState::smartCleanupProgressChanged,
          &WorkspaceState::smartCleanupResultChanged, &WorkspaceState::messageChanged,
          &WorkspaceState::cleanupPreparingChanged, &WorkspaceState::cleanupRemovingChanged,
          &WorkspaceState::fileAccessCheckingChanged, &WorkspaceState::fileAccessErrorChanged,
          &WorkspaceState::fileAccessProgressChanged}) {
        connect(&m_state, signal, this, &SmartCleanupDetailFaces::refresh);
    }
    // Back in the application while the access page is shown: the pending check
    // runs again (the view model decides whether it may).
    connect(&m_state.activity(), &ApplicationActivity::activeChanged, this, [this] {
        // The active() test drops the change that comes with leaving the application, and the
        // state test keeps a return from any other page from starting a check.
        if (m_state.activity().active() &&
            m_state.smartCleanupState() == SmartCleanupState::preparingAccess) {
            m_state.recheckPendingFileAccess();
        }
    });
    // No signal has arrived yet at this point, so the faces are filled once by hand from the
    // current state.
    refresh();
}

// The formatter is static and so shared by all instances: its locale is read at the first refresh,
// and a later change of the environment has no effect on the dates.
void SmartCleanupDetailFaces::refresh() {
    // ICU takes milliseconds to make a formatter: one for the life of the screen.
    static const ResultDateFormatter dates(AbbreviatedDateFormatter::environmentLocale());
    const SmartCleanupState state = m_state.smartCleanupState();
    const std::optional<CleanupStreamingProgress>& progress = m_state.smartCleanupProgress();
    const std::optional<CleanupStreamingResult>& result = m_state.smartCleanupResult();
    // Running progress wins over the progress stored in the result. With neither, shown is null,
    // and completedWithoutRemoval is handed that null pointer as well.
    const CleanupStreamingProgress* shown = progress ? &*progress : result ? &result->progress : nullptr;
    const bool withoutRemoval = completedWithoutRemoval(state, shown);
    m_title = qString(smartCleanupTitle(state, withoutRemoval));
    m_subtitle = qString(smartCleanupSubtitle(state, withoutRemoval));
    m_block = static_cast<int>(smartCleanupBlock(state, progress.has_value(), result.has_value()));
    m_note = qString(smartCleanupNote(m_state.message()));
    // The values are passed by position, and several neighbours are bools, so swapping two of them
    // would still compile. Keep the order in step with the fields of the input type.
    m_footer = footerMap(smartCleanupFooterFace(
        {state, result.has_value(), withoutRemoval, m_state.cleanupPreparing(), m_state.cleanupRemoving()}));
    const std::optional<CleanupScanProgress>& checked = m_state.fileAccessProgress();
    std::optional<std::string> checkingPath;
    // The path stays empty both when no check has reported progress and when the progress names no
    // current place.
    if (checked && checked->currentURL) {
        checkingPath = checked->currentURL->path();
    }
    m_access = accessMap(
        smartCleanupAccessFace({m_state.fileAccessChecking(), checkingPath, m_state.fileAccessError(),
                                !m_state.fileAccessRefusedPaths().empty(), std::nullopt}));
    // The live face outlasts the run, because shown falls back to the result's progress. An empty
    // map stands for no progress at all, and likewise for no result in the outcome below.
    m_live = shown ? liveMap(*shown, state == SmartCleanupState::stopping) : QVariantMap();
    m_outcome = result ? outcomeMap(*result, dates) : QVariantMap();
    // Emitted after the last field is set, so a handler that reads several faces sees them all
    // from the same state.
    emit facesChanged();
}

} // namespace sorvel
