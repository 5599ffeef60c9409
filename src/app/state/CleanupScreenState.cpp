#include <QVariantMap>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <app/presentation/CleanupProgressPresentation.hpp>
#include <app/presentation/ObjectCount.hpp>
#include <app/state/CleanupScreenState.hpp>
#include <app/state/QtStrings.hpp>
#include <app/state/WorkspaceState.hpp>

namespace sorvel {

namespace {

// The short time of day of the scan, as the Russian short style writes it; the
// date is left out on purpose, also for a report of an earlier day.
std::string shortTime(Date date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) {
        return {};
    }
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour % 100, local.tm_min % 100);
    return text;
}

QVariantMap summaryLine(const CleanupSummaryLine& line) {
    return {{"title", qString(line.title)}, {"count", qString(line.count)}, {"size", qString(line.size)}};
}

} // namespace

CleanupScreenState::CleanupScreenState(WorkspaceState& state, QObject* parent)
    : QObject(parent), m_state(state), m_rows(state, CleanupScanMode::files, CleanupRowsForm::filesTab) {
    connect(&m_rows, &CleanupRowsModel::categoryChanged, this, [this] {
        refresh();
        emit categoryChanged();
    });
    connect(&m_rows, &CleanupRowsModel::filterChanged, this, [this] {
        refresh();
        emit filterChanged();
    });
    connect(&m_rows, &CleanupRowsModel::judgedChanged, this, &CleanupScreenState::refresh);
    // The selection moves no text here (the column sizes what can be selected, not
    // what is): the rows model repaints the boxes, the footer tells the selection.
    connect(&m_state, &WorkspaceState::filesScanningChanged, this, &CleanupScreenState::refresh);
    connect(&m_state, &WorkspaceState::cleanupProgressChanged, this, [this](CleanupScanMode mode) {
        if (mode == CleanupScanMode::files) {
            m_progress = progressFace(m_state.cleanupProgress(mode), false);
            emit progressChanged();
        }
    });
    m_progress = progressFace(m_state.cleanupProgress(CleanupScanMode::files), false);
    refresh();
}

QVariantMap CleanupScreenState::progressFace(const std::optional<CleanupScanProgress>& progress,
                                             bool accessOnly) {
    const CleanupProgressFace face = cleanupProgressFace(progress, accessOnly);
    return {{"title", qString(face.title)},
            {"category", face.category ? qString(*face.category) : QString()},
            {"pathHeading", qString(progressTexts::currentPlace)},
            {"path", qOptionalString(face.path)},
            {"pathLabel", face.path ? qString(currentPathLabel(*face.path)) : QString()},
            {"checks", qOptionalString(face.checks)},
            {"foundHeading", qString(progressTexts::foundHeading)},
            {"found", qOptionalString(face.found)},
            {"recheckHint", face.found ? qString(progressTexts::recheckHint) : QString()},
            {"closingNote", qString(face.closingNote)}};
}

QVariantList CleanupScreenState::selectionReasonFaces(const CleanupJudgedItems& items,
                                                      std::span<const std::size_t> rows,
                                                      const CleanupSizeTree& sizes) {
    QVariantList faces;
    for (const CleanupSelectionReasonRows& group : selectionReasonGroupRows(items, rows)) {
        faces.append(QVariantMap{
            {"title", qString(sorvel::title(group.reason))},
            {"explanation", qString(explanation(group.reason))},
            {"detail", qString(selectionReasonDetail(sizes.measuredSize(group.rows), group.rows.size()))}});
    }
    return faces;
}

QVariantList CleanupScreenState::skipReasonFaces(const CleanupJudgedItems& items,
                                                 std::span<const std::size_t> rows,
                                                 const CleanupSizeTree& sizes,
                                                 std::optional<std::size_t> limit) {
    QVariantList faces;
    for (const CleanupReasonRows& group : reasonGroupRows(items, rows, limit)) {
        faces.append(
            QVariantMap{{"title", qString(group.title)}, {"line", qString(reasonGroupLine(group, sizes))}});
    }
    return faces;
}

void CleanupScreenState::scan() {
    m_state.requestFileAccessScan(CleanupScanMode::files);
}

void CleanupScreenState::stop() {
    m_state.stopScan(m_state.activeCleanupMode());
}

void CleanupScreenState::refresh() {
    m_scanning = m_state.filesScanning();
    const CleanupCategory category = m_rows.category();
    m_title = qString(sorvel::title(category));
    m_categories.clear();
    m_summaryLines.clear();
    m_selectionReasons.clear();
    m_filterButtons.clear();
    m_skipReasons.clear();
    m_coverageNote.clear();
    m_skippedLine.clear();
    m_shownCountLine.clear();
    m_selectListedEnabled = false;

    const std::optional<JudgedCleanupReport>& judged = m_rows.judgedReport();
    m_scanButtonText = qString(judged ? cleanupTexts::nextScan : cleanupTexts::firstScan);
    if (!judged) {
        m_checkedLine = qString(cleanupTexts::notChecked);
        emit facesChanged();
        return;
    }
    const CleanupJudgedItems items = judged->judged();
    const CleanupSizeTree& sizes = judged->report->sizes();
    m_checkedLine = qString(std::string(cleanupTexts::checkedAt) + shortTime(judged->report->report().date));
    for (const CleanupCategory shown : reportCategories(judged->report->report())) {
        const std::vector<std::size_t>& rows = judged->rows[static_cast<std::size_t>(shown)];
        std::vector<std::size_t> selectable;
        for (const std::size_t row : rows) {
            if (items.availability[row].canSelect) {
                selectable.push_back(row);
            }
        }
        m_categories.append(QVariantMap{{"category", static_cast<int>(shown)},
                                        {"title", qString(sorvel::title(shown))},
                                        {"symbol", qString(categorySymbol(shown))},
                                        {"size", qString(measuredCleanup(sizes, selectable))},
                                        {"selected", shown == category}});
    }

    const std::vector<std::size_t>& files = judged->rows[static_cast<std::size_t>(category)];
    const CleanupSummaryRows summary = summaryRows(items, files);
    for (const CleanupSummaryLine& line : compactSummaryLines(summary, sizes)) {
        m_summaryLines.append(summaryLine(line));
    }
    m_selectionReasons = selectionReasonFaces(items, files, sizes);
    m_skippedLine = qString(sorvel::skippedLine(summary.skipped.size()));
    m_coverageNote = qOptionalString(coverageCounts(items, files).note());
    for (const CleanupFilterButton& button : sorvel::filterButtons(m_rows.filter())) {
        m_filterButtons.append(
            QVariantMap{{"text", qString(button.text)}, {"target", static_cast<int>(button.target)}});
    }
    if (m_rows.filter() == CleanupListFilter::skipped) {
        m_skipReasons = skipReasonFaces(items, files, sizes);
    }
    const std::vector<std::size_t> visible = m_rows.listedRows(category);
    m_shownCountLine = qString(sorvel::shownCountLine(visible.size()));
    m_selectListedEnabled = anySelectable(items, visible);
    emit facesChanged();
}

} // namespace sorvel
