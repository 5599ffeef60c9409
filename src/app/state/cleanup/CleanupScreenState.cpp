/*
 * Makes the texts around the files tab's cleanup list and decides when that list may be shown with
 * them. They come in three groups, the column, the pane and the filter line, each compared with
 * its old values and announced only when something moved. A change of category or filter remakes
 * its groups at once; a newly judged report marks all three stale and a chain of zero timers works
 * them off. After each such step followList() weighs the rows model's state against the groups
 * still stale.
 */
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVariantMap>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

#include <app/presentation/cleanup/CleanupProgressPresentation.hpp>
#include <app/presentation/common/ObjectCount.hpp>
#include <app/state/cleanup/CleanupScreenState.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

namespace sorvel {

namespace {

// The short time of day of the scan, as the Russian short style writes it; the
// date is left out on purpose, also for a report of an earlier day.
std::string shortTime(Date date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    // The caller's own buffer is filled, not the shared one of localtime(); a time that can't be
    // converted gives an empty text, which leaves only the prefix in the column's line.
    if (::localtime_r(&seconds, &local) == nullptr) {
        return {};
    }
    // The remainders keep each number within three characters, so even "-99:-99" and its
    // terminator fit the eight bytes; five past nine gives "09:05".
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour % 100, local.tm_min % 100);
    return text;
}

QVariantMap summaryLine(const CleanupSummaryLine& line) {
    return {{"title", qString(line.title)}, {"count", qString(line.count)}, {"size", qString(line.size)}};
}

// Sets `target` to `value`; whether it changed.
template <class Value>
bool assign(Value& target, Value value) {
    // Callers collect this answer to decide whether to emit, so an equal value must leave the
    // target alone and report false.
    if (target == value) {
        return false;
    }
    target = std::move(value);
    return true;
}

} // namespace

CleanupScreenState::CleanupScreenState(WorkspaceState& state, QObject* parent)
    : QObject(parent), m_state(state), m_rows(state, CleanupScanMode::files, CleanupRowsForm::filesTab) {
    // Set before the connections and before the first judged report can arrive, so that the first
    // listing already goes in turns.
    m_rows.setListsInTurns(true);
    // The texts are made before the signal is passed on, so a listener that reads them finds those
    // of the new category.
    connect(&m_rows, &CleanupRowsModel::categoryChanged, this, [this] {
        refresh(Refresh::all);
        emit categoryChanged();
    });
    connect(&m_rows, &CleanupRowsModel::filterChanged, this, [this] {
        refresh(Refresh::filterLine);
        emit filterChanged();
    });
    // A judged report swapped in: the list has just made its first rows for it, so
    // the texts follow on the next passes of the event loop rather than in the same
    // one, a group a pass (the pane, the filter line, then the column), and a window
    // with 10,000 rows in the category never waits for more than one of these steps
    // at a time. A report taken away leaves nothing to make them from: its texts
    // follow at once, as the folder-scan screen's do, so that the emptied list, still
    // shown, never stands under the counts of the report it held.
    connect(&m_rows, &CleanupRowsModel::judgedChanged, this, [this] {
        if (!m_rows.hasReport()) {
            refresh(Refresh::all);
            return;
        }
        // Marked before followList() runs, since with no stale group it would show the new rows
        // beside the old report's texts.
        m_staleGroups = allGroups;
        refreshNextGroupSoon();
        followList();
    });
    connect(&m_rows, &CleanupRowsModel::listedChanged, this, &CleanupScreenState::followList);
    // A new report waits for its rows from here on.
    connect(&m_state, &WorkspaceState::reportChanged, this, [this](CleanupScanMode mode) {
        if (mode == CleanupScanMode::files) {
            followList();
        }
    });
    // The selection moves no text here (the column sizes what can be selected, not
    // what is): the rows model repaints the boxes, the footer tells the selection.
    connect(&m_state, &WorkspaceState::filesScanningChanged, this, [this] { refresh(Refresh::all); });
    connect(&m_state, &WorkspaceState::cleanupProgressChanged, this, [this](CleanupScanMode mode) {
        if (mode == CleanupScanMode::files) {
            m_progress = progressFace(m_state.cleanupProgress(mode), false);
            emit progressChanged();
        }
    });
    m_progress = progressFace(m_state.cleanupProgress(CleanupScanMode::files), false);
    refresh(Refresh::all);
}

QVariantMap CleanupScreenState::progressFace(const std::optional<CleanupScanProgress>& progress,
                                             bool accessOnly) {
    const CleanupProgressFace face = cleanupProgressFace(progress, accessOnly);
    // Each key is set whatever the progress holds, so a view can bind to all of them.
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

bool CleanupScreenState::settle(int milliseconds) {
    // Started before the wait for the rows, so both waits draw on the same time. The rows come
    // first because taking their answer is what marks the groups stale.
    QDeadlineTimer deadline(milliseconds);
    if (!m_rows.settle(milliseconds)) {
        return false;
    }
    // A pending step is waited for too: refresh(Refresh::all) can clear the groups while its timer
    // is still to fire.
    while (m_staleGroups != 0 || m_groupStepPending) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void CleanupScreenState::refreshNextGroupSoon() {
    // At most one timer is under way; groups marked meanwhile are found by the step already
    // pending. With `this` as its context, the timer doesn't fire once the object is gone.
    if (m_groupStepPending || m_staleGroups == 0) {
        return;
    }
    m_groupStepPending = true;
    QTimer::singleShot(0, this, [this] {
        m_groupStepPending = false;
        // One group a pass: with all three stale, the first pass makes the pane, the second the
        // filter line, the third the column. Each bit is cleared before its work, and a pass that
        // finds none left does nothing.
        if ((m_staleGroups & paneGroup) != 0) {
            m_staleGroups &= ~paneGroup;
            if (refreshPane()) {
                emit paneChanged();
            }
        } else if ((m_staleGroups & filterLineGroup) != 0) {
            m_staleGroups &= ~filterLineGroup;
            if (refreshFilterLine()) {
                emit listFacesChanged();
            }
        } else if ((m_staleGroups & columnGroup) != 0) {
            m_staleGroups &= ~columnGroup;
            if (refreshColumn()) {
                emit columnChanged();
            }
        }
        // Asks for another pass only while a group is stale. After the last one, followList()
        // finds none left and can show the list.
        refreshNextGroupSoon();
        followList();
    });
}

void CleanupScreenState::followList() {
    // Three outcomes: a list that doesn't hold the current report whole is hidden, a whole one
    // with fresh texts is shown, and a whole one with stale texts keeps its state. So a new report
    // stays hidden until its last group is made, while the same report judged again stays in view.
    bool shown = m_listShown;
    if (!m_rows.holdsListed(m_state.report(CleanupScanMode::files))) {
        shown = false;
    } else if (m_staleGroups == 0) {
        shown = true;
    }
    if (assign(m_listShown, shown)) {
        emit listShownChanged();
    }
}

void CleanupScreenState::scan() {
    m_state.requestFileAccessScan(CleanupScanMode::files);
}

void CleanupScreenState::stop() {
    // Stops the active mode's scan, whichever that is, whereas scan() names the files mode.
    m_state.stopScan(m_state.activeCleanupMode());
}

void CleanupScreenState::refresh(Refresh what) {
    // What is made here needs no later step: a full refresh drops every stale group, a filter
    // change only its own, leaving the pane and column to the pending timer.
    m_staleGroups &= what == Refresh::all ? 0 : ~filterLineGroup;
    // All the values are assigned before the first signal goes out, so a listener to one group
    // never reads another of this refresh half done.
    const bool column = what == Refresh::all && refreshColumn();
    const bool pane = what == Refresh::all && refreshPane();
    const bool filterLine = refreshFilterLine();
    if (column) {
        emit columnChanged();
    }
    if (pane) {
        emit paneChanged();
    }
    if (filterLine) {
        emit listFacesChanged();
    }
    followList();
}

bool CleanupScreenState::refreshColumn() {
    const std::optional<JudgedCleanupReport>& judged = m_rows.judgedReport();
    const CleanupCategory category = m_rows.category();
    // What the column shows of each category moves with the judged report only,
    // so that opening another category measures nothing again.
    if (!judged) {
        m_judgedColumn = {};
        // The generation stands for the judged report: while it is the same, the sizes measured
        // for it are reused.
        m_judgedColumnOf.reset();
    } else if (m_judgedColumnOf != m_rows.shownGeneration()) {
        m_judgedColumn = {};
        m_judgedColumnOf = m_rows.shownGeneration();
        const CleanupJudgedItems items = judged->judged();
        for (const CleanupCategory shown : reportCategories(judged->report->report())) {
            std::vector<std::size_t> selectable;
            // The rows are indexes into the report's items, and availability is indexed the same
            // way. Only selectable rows are measured, so a category with none still appears, with
            // the size of an empty selection.
            for (const std::size_t row : judged->rows[static_cast<std::size_t>(shown)]) {
                if (items.availability[row].canSelect) {
                    selectable.push_back(row);
                }
            }
            m_judgedColumn[static_cast<std::size_t>(shown)] = {
                .shown = true, .size = qString(measuredCleanup(judged->report->sizes(), selectable))};
        }
    }
    // The selected mark goes on a copy, so the kept faces stay free of the open category and serve
    // the next one too.
    CleanupColumnFaces categories = m_judgedColumn;
    for (const CleanupCategory shown : EnumCases<CleanupCategory>::all) {
        CleanupColumnFace& face = categories[static_cast<std::size_t>(shown)];
        face.selected = face.shown && shown == category;
    }
    bool moved = assign(m_hasReport, judged.has_value());
    // `|=` always evaluates its right side; a short-circuiting `||` would skip the remaining
    // assignments after the first change.
    moved |= assign(m_scanning, m_state.filesScanning());
    moved |= m_categoryRows.assign(categories);
    moved |= assign(m_checkedLine, judged ? qString(std::string(cleanupTexts::checkedAt) +
                                                    shortTime(judged->report->report().date))
                                          : qString(cleanupTexts::notChecked));
    moved |= assign(m_scanButtonText, qString(judged ? cleanupTexts::nextScan : cleanupTexts::firstScan));
    return moved;
}

bool CleanupScreenState::refreshPane() {
    const std::optional<JudgedCleanupReport>& judged = m_rows.judgedReport();
    const CleanupCategory category = m_rows.category();
    QVariantList summaryLines;
    QVariantList selectionReasons;
    QString skipped;
    QString coverageNote;
    // Without a judged report the locals stay empty and the assignments below clear the old texts;
    // only the title, which needs no report, remains.
    if (judged) {
        const CleanupJudgedItems items = judged->judged();
        const CleanupSizeTree& sizes = judged->report->sizes();
        // The category's rows whole, not those under the filter, which is why a filter change
        // leaves the pane alone.
        const std::vector<std::size_t>& files = judged->rows[static_cast<std::size_t>(category)];
        const CleanupSummaryRows summary = summaryRows(items, files);
        for (const CleanupSummaryLine& line : compactSummaryLines(summary, sizes)) {
            summaryLines.append(summaryLine(line));
        }
        selectionReasons = selectionReasonFaces(items, files, sizes);
        skipped = qString(sorvel::skippedLine(summary.skipped.size()));
        coverageNote = qOptionalString(coverageCounts(items, files).note());
    }
    bool moved = assign(m_title, qString(sorvel::title(category)));
    moved |= assign(m_summaryLines, std::move(summaryLines));
    moved |= assign(m_selectionReasons, std::move(selectionReasons));
    moved |= assign(m_skippedLine, std::move(skipped));
    moved |= assign(m_coverageNote, std::move(coverageNote));
    return moved;
}

bool CleanupScreenState::refreshFilterLine() {
    const std::optional<JudgedCleanupReport>& judged = m_rows.judgedReport();
    QVariantList filterButtons;
    QVariantList skipReasons;
    QString shownCount;
    bool selectListed = false;
    if (judged) {
        const CleanupCategory category = m_rows.category();
        const CleanupJudgedItems items = judged->judged();
        for (const CleanupFilterButton& button : sorvel::filterButtons(m_rows.filter())) {
            filterButtons.append(
                QVariantMap{{"text", qString(button.text)}, {"target", static_cast<int>(button.target)}});
        }
        // The reasons cover every row of the category and are made under this filter alone; under
        // another the empty list clears them.
        if (m_rows.filter() == CleanupListFilter::skipped) {
            skipReasons = skipReasonFaces(items, judged->rows[static_cast<std::size_t>(category)],
                                          judged->report->sizes());
        }
        // The count and the select button speak of the same rows, those that pass the filter, so
        // the two always agree.
        const std::vector<std::size_t> visible = m_rows.listedRows(category);
        shownCount = qString(sorvel::shownCountLine(visible.size()));
        selectListed = anySelectable(items, visible);
    }
    bool moved = assign(m_filterButtons, std::move(filterButtons));
    moved |= assign(m_skipReasons, std::move(skipReasons));
    moved |= assign(m_shownCountLine, std::move(shownCount));
    moved |= assign(m_selectListedEnabled, selectListed);
    return moved;
}

} // namespace sorvel
