/*
 * Feeds QML the clean section's folder-scan screen, turning the workspace's tab, roots, scans and
 * judged reports into rows and finished texts. Workspace signals lead to refresh() for the tab,
 * while the shown list's signals lead to the report's texts, made at once by refreshReport() or
 * over timed turns by refreshReportSoon(). Both ways end in publishReport(), which stores the
 * texts and has refreshFilters() derive what depends on the switches. m_reportTurn tells the
 * current chain of turns from an outdated one, and followList() is run after a change to the list
 * or the pending texts to keep listShown in step.
 */
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <chrono>
#include <numeric>
#include <vector>

#include <app/state/cleanup/CleanupScreenState.hpp>
#include <app/state/cleanup/FolderScanScreen.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

namespace sorvel {

namespace {

// The wait before each group of a judged report's texts: a timer, not a zero-time
// call, which the event loop would run in the same pass over its posted events as
// the step before it.
constexpr std::chrono::milliseconds reportTurn{1};
// The groups of a report's texts, each a pass over its items, made a turn apart.
constexpr int reportTextGroups = 4;

} // namespace

// The texts of a judged report, made a group at a time and published together.
struct FolderScanScreen::ReportTexts {
    // Filled together with the cards in group 0, since both come from the same summary.
    Counts counts;
    QVariantList summaryCards;
    QVariantList selectionReasons;
    QString coverageNote;
    // The full list of skip reasons; refreshFilters() cuts the short one from it, so a change of
    // filter needs no new pass over the items.
    QVariantList reasons;
};

FolderScanScreen::FolderScanScreen(QObject* parent) : QObject(parent) {
    // With no workspace yet these three give the empty state, including the scan button's text for
    // a screen without a report.
    refresh();
    refreshReport();
    refreshProgress();
}

FolderScanScreen::~FolderScanScreen() = default;

QObject* FolderScanScreen::workspaceObject() const {
    return m_workspace.data();
}

void FolderScanScreen::setWorkspace(QObject* workspace) {
    // An object of another type casts to null, which takes the current workspace away.
    setWorkspace(qobject_cast<WorkspaceState*>(workspace));
}

void FolderScanScreen::setWorkspace(WorkspaceState* workspace) {
    if (workspace == m_workspace) {
        return;
    }
    if (m_workspace) {
        // Without this the old workspace, if still alive, would go on refreshing a screen that no
        // longer shows it.
        disconnect(m_workspace, nullptr, this, nullptr);
    }
    m_workspace = workspace;
    // The models and the footer were made from the old workspace and go with it; destroying the
    // lists also ends their connections to this screen.
    m_projects.reset();
    m_installers.reset();
    m_footer.reset();
    if (workspace) {
        WorkspaceState& state = *workspace;
        m_projects = std::make_unique<CleanupRowsModel>(state, CleanupScanMode::projects,
                                                        CleanupRowsForm::folderSections);
        m_installers = std::make_unique<CleanupRowsModel>(state, CleanupScanMode::installers,
                                                          CleanupRowsForm::folderSections);
        m_footer = std::make_unique<CleanupScreenFooter>(state);
        for (CleanupRowsModel* list : {m_projects.get(), m_installers.get()}) {
            list->setListsInTurns(true);
            // The switches belong to the screen and outlive a workspace, so new lists start from
            // them, before their signals are connected.
            list->setFilter(m_filters.filter);
            list->setExactFiles(m_filters.exactFiles);
            // A report taken away is told at once; a judged one has just had its
            // first sections listed, so its texts follow on a later turn.
            connect(list, &CleanupRowsModel::judgedChanged, this, [this, list] {
                // The other tab's list may be judged meanwhile; its report is picked up by
                // refresh() once that tab is shown.
                if (list != rows()) {
                    return;
                }
                // Comes before the texts and followList(), because it may change the filter the
                // list is shown under.
                openOnFound();
                if (list->hasReport()) {
                    refreshReportSoon();
                } else {
                    refreshReport();
                }
                followList();
            });
            connect(list, &CleanupRowsModel::listedChanged, this, [this, list] {
                if (list == rows()) {
                    followList();
                }
            });
        }
        // A new report waits for its rows from here on.
        connect(&state, &WorkspaceState::reportChanged, this, [this](CleanupScanMode mode) {
            if (mode == m_shownMode) {
                followList();
            }
        });
        connect(&state, &WorkspaceState::cleanTabChanged, this, &FolderScanScreen::refresh);
        connect(&state, &WorkspaceState::projectsScanningChanged, this, &FolderScanScreen::refresh);
        connect(&state, &WorkspaceState::installersScanningChanged, this, &FolderScanScreen::refresh);
        connect(&state, &WorkspaceState::projectRootsChanged, this, &FolderScanScreen::refresh);
        connect(&state, &WorkspaceState::installerRootsChanged, this, &FolderScanScreen::refresh);
        connect(&state, &WorkspaceState::cleanupProgressChanged, this, [this](CleanupScanMode mode) {
            if (mode == m_shownMode) {
                refreshProgress();
            }
        });
    }
    emit workspaceChanged();
    emit rowsChanged();
    // refresh() remakes the report and the progress only when the mode moves, so the calls after
    // it cover a new workspace that shows the same mode.
    refresh();
    refreshReport();
    refreshProgress();
    followList();
}

CleanupRowsModel* FolderScanScreen::rows() const noexcept {
    return rows(m_shownMode);
}

CleanupRowsModel* FolderScanScreen::rows(CleanupScanMode mode) const noexcept {
    // Modes other than installers fall to the projects' list. The result is null while there is no
    // workspace, so callers check it.
    return mode == CleanupScanMode::installers ? m_installers.get() : m_projects.get();
}

void FolderScanScreen::setFilterValue(int filter) {
    for (const CleanupListFilter value : EnumCases<CleanupListFilter>::all) {
        // A number that matches no filter changes nothing, so a stray value from QML never becomes
        // an invalid enum.
        if (static_cast<int>(value) == filter) {
            setFilters({value, m_filters.exactFiles});
        }
    }
}

void FolderScanScreen::setExactFiles(bool exactFiles) {
    setFilters({m_filters.filter, exactFiles});
}

void FolderScanScreen::press(int action) {
    for (const FolderFilterAction value :
         {FolderFilterAction::exactFiles, FolderFilterAction::manual, FolderFilterAction::skipped}) {
        if (static_cast<int>(value) == action) {
            setFilters(pressed(m_filters, value));
        }
    }
}

void FolderScanScreen::showAllReasons() {
    setFilters(allSkipReasons(m_filters));
}

void FolderScanScreen::setFilters(FolderScanFilters filters) {
    // Stored before the lists are told, so that whatever their signals reach here already reads
    // the new switches.
    m_filters = filters;
    // Both tabs' lists follow, so that switching tabs keeps the switches.
    for (CleanupRowsModel* list : {m_projects.get(), m_installers.get()}) {
        if (list) {
            list->setFilter(filters.filter);
            list->setExactFiles(filters.exactFiles);
        }
    }
    emit filtersChanged();
    // Works from the stored counts and reasons, so a switch costs no new pass over the report.
    refreshFilters();
}

std::optional<FolderScanTab> FolderScanScreen::tab() const {
    WorkspaceState* const ws = m_workspace.data();
    // A value here also proves that the workspace exists, which is why scan(), stop() and
    // chooseFolder() use their pointer without a check of its own.
    return ws ? folderScanTab(ws->cleanTab()) : std::nullopt;
}

void FolderScanScreen::scan() {
    WorkspaceState* const ws = m_workspace.data();
    if (const std::optional<FolderScanTab> shown = tab()) {
        if (shown->mode == CleanupScanMode::projects) {
            ws->scanProjects();
        } else {
            ws->scanInstallers();
        }
    }
}

void FolderScanScreen::stop() {
    WorkspaceState* const ws = m_workspace.data();
    if (const std::optional<FolderScanTab> shown = tab()) {
        ws->stopScan(shown->mode);
    }
}

void FolderScanScreen::chooseFolder() {
    WorkspaceState* const ws = m_workspace.data();
    if (const std::optional<FolderScanTab> shown = tab()) {
        if (shown->mode == CleanupScanMode::projects) {
            ws->addProjectRoot();
        } else {
            ws->chooseInstallerRoot();
        }
    }
}

void FolderScanScreen::refreshProgress() {
    WorkspaceState* const ws = m_workspace.data();
    // Reads m_shownMode, so on a change of tab it has to run after refresh() has stored the new
    // mode.
    m_progress =
        CleanupScreenState::progressFace(ws ? ws->cleanupProgress(m_shownMode) : std::nullopt, false);
    emit progressChanged();
}

void FolderScanScreen::refresh() {
    WorkspaceState* const ws = m_workspace.data();
    m_route = ws ? cleanScreenRoute(ws->cleanTab()) : CleanScreenRoute::smart;
    const std::optional<FolderScanTab> shown = tab();
    // On a tab that is no folder scan the last mode stays, so the rows and the report are kept and
    // returning to the same folder tab does not count as a move.
    const CleanupScanMode mode = shown ? shown->mode : m_shownMode;
    const bool moved = mode != m_shownMode;
    m_shownMode = mode;
    m_title = shown ? qString(shown->title) : QString();
    m_rootTitle = shown ? qString(shown->rootTitle) : QString();
    m_rootNote = shown ? qString(shown->rootNote) : QString();
    m_chooseLabel = shown ? qString(chooseFolderLabel(shown->rootTitle)) : QString();
    m_roots = !ws                                 ? QStringList()
              : mode == CleanupScanMode::projects ? ws->projectRootPaths()
                                                  : ws->installerRootPaths();
    m_scanning = ws && ws->scanning(mode);
    if (moved) {
        // Forgetting the opened report makes entering a tab a first showing, even if that same
        // report was open there before.
        m_openedReport.reset();
        openOnFound();
        emit rowsChanged();
        // Made in one go rather than in turns; publishing also outdates any turns still waiting
        // for the tab just left, and emits facesChanged, which the other branch has to emit
        // itself.
        refreshReport();
        refreshProgress();
        followList();
    } else {
        emit facesChanged();
    }
}

void FolderScanScreen::openOnFound() {
    const CleanupRowsModel* const list = rows();
    const std::optional<JudgedCleanupReport>* const judged = list ? &list->judgedReport() : nullptr;
    // Stays empty when no report is judged. Storing that below means a report taken away and
    // judged again is opened anew.
    std::optional<UUID> shown;
    if (judged && *judged) {
        shown = (*judged)->report->report().id;
    }
    // The same report judged again keeps the switches the user has set since it was opened.
    if (shown == m_openedReport) {
        return;
    }
    m_openedReport = shown;
    if (shown) {
        const FolderScanFilters opened = openedFilters(m_filters, (*judged)->report->items().size());
        if (opened != m_filters) {
            setFilters(opened);
        }
    }
}

bool FolderScanScreen::settle(int milliseconds) {
    // Started before the list settles, so both waits share one limit: of 100 ms, a listing that
    // takes 60 leaves 40 for the texts.
    QDeadlineTimer deadline(milliseconds);
    CleanupRowsModel* const list = rows();
    if (list && !list->settle(milliseconds)) {
        return false;
    }
    while (m_reportPending) {
        if (deadline.hasExpired()) {
            return false;
        }
        // The texts are made by timers on this thread, so events must be run for them to advance;
        // slices of at most 5 ms let the deadline be checked between them.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void FolderScanScreen::refreshReportSoon() {
    // The new number outdates a chain already under way, so two reports never mix their texts. The
    // fields keep the earlier texts until the last turn publishes.
    const std::uint64_t turn = ++m_reportTurn;
    m_reportPending = true;
    makeReportGroupSoon(turn, std::make_shared<ReportTexts>(), 0);
}

void FolderScanScreen::makeReportGroupSoon(std::uint64_t turn, std::shared_ptr<ReportTexts> texts,
                                           int group) {
    // With this screen as the timer's context, a turn still waiting when the screen is destroyed
    // does not run. The lambda shares ownership of the texts, which are freed with the last turn
    // of a dropped chain.
    QTimer::singleShot(reportTurn, this, [this, turn, texts, group] {
        if (turn != m_reportTurn) {
            return;
        }
        // Looked up again on each turn, since the report may have gone during the wait;
        // makeReportGroup() would then dereference an empty optional.
        const CleanupRowsModel* list = rows();
        if (list == nullptr || !list->hasReport()) {
            refreshReport();
        } else {
            makeReportGroup(*texts, group);
            // With four groups, turns 0 to 2 each plan the next and return with the texts still
            // pending; after group 3 the test 4 < 4 fails, so the texts are published and
            // followList() may show the list.
            if (group + 1 < reportTextGroups) {
                makeReportGroupSoon(turn, texts, group + 1);
                return;
            }
            publishReport(true, std::move(*texts));
        }
        followList();
    });
}

void FolderScanScreen::followList() {
    const CleanupRowsModel* const list = rows();
    const WorkspaceState* const ws = m_workspace.data();
    // Starts from the present state because one case keeps it: a list that holds its rows while
    // texts are pending stays shown if it was shown and hidden if it was hidden.
    bool shown = m_listShown;
    if (list && ws) {
        // Checked before the pending texts, as missing rows hide the list whatever the state of
        // the texts.
        if (!list->holdsListed(ws->report(m_shownMode))) {
            shown = false;
        } else if (!m_reportPending) {
            shown = true;
        }
    } else {
        shown = !m_reportPending;
    }
    if (shown != m_listShown) {
        m_listShown = shown;
        emit listShownChanged();
    }
}

void FolderScanScreen::makeReportGroup(ReportTexts& texts, int group) const {
    // Needs a judged report in the shown list; both callers check hasReport() first.
    const JudgedCleanupReport& report = *rows()->judgedReport();
    const CleanupJudgedItems items = report.judged();
    const CleanupSizeTree& sizes = report.report->sizes();
    // Indexes of all the items, in order, because the summaries take a selection of indexes: three
    // items give 0, 1, 2.
    std::vector<std::size_t> all(items.items.size());
    std::iota(all.begin(), all.end(), std::size_t{0});
    // Groups are independent and may run on different turns, so nothing but texts passes between
    // them. The cases must match reportTextGroups, since a number beyond them would land in the
    // default and only remake the reasons.
    switch (group) {
    case 0: {
        const CleanupSummaryRows summary = summaryRows(items, all);
        const bool incomplete = CleanupPresentation::isIncomplete(report.report->report().categoryStates);
        // Qualified because the member function summaryCards() hides the free one here; the same
        // goes for filterNote and emptyFilterLine in refreshFilters().
        for (const CleanupCardFace& card : sorvel::summaryCards(summary, sizes, incomplete)) {
            texts.summaryCards.append(QVariantMap{{"title", qString(card.title)},
                                                  {"value", qString(card.value)},
                                                  {"detail", qString(card.detail)},
                                                  {"tone", card.tone ? static_cast<int>(*card.tone) : -1}});
        }
        texts.counts = {all.size(), summary.manual.size(), summary.skipped.size()};
        break;
    }
    case 1:
        texts.selectionReasons = CleanupScreenState::selectionReasonFaces(items, all, sizes);
        break;
    case 2:
        texts.coverageNote = qOptionalString(coverageCounts(items, all).note());
        break;
    default:
        // Every reason, largest first: the short list is its start.
        texts.reasons = CleanupScreenState::skipReasonFaces(items, all, sizes);
        break;
    }
}

void FolderScanScreen::refreshReport() {
    ReportTexts texts;
    const CleanupRowsModel* list = rows();
    const bool judged = list && list->hasReport();
    // Without a report the loop does not start, and the untouched texts publish zero counts and
    // empty lists, which clears the screen.
    for (int group = 0; judged && group < reportTextGroups; ++group) {
        makeReportGroup(texts, group);
    }
    publishReport(judged, std::move(texts));
}

void FolderScanScreen::publishReport(bool hasReport, ReportTexts texts) {
    // Outdates any turn still waiting, so that it cannot overwrite what is published here.
    ++m_reportTurn;
    m_reportPending = false;
    m_hasReport = hasReport;
    m_counts = texts.counts;
    m_summaryCards = std::move(texts.summaryCards);
    m_selectionReasons = std::move(texts.selectionReasons);
    m_coverageNote = std::move(texts.coverageNote);
    m_reasons = std::move(texts.reasons);
    // Comes last because it reads the report flag, the counts and the reasons stored above.
    // Showing the list is left to the callers, through followList().
    refreshFilters();
}

void FolderScanScreen::refreshFilters() {
    // Emptied first, since the parts below are filled only with a report, and some only under
    // certain filters.
    m_reasonLines.clear();
    m_allReasonLines.clear();
    m_filterButtons.clear();
    m_filterNote.clear();
    m_emptyFilterLine.clear();
    m_showsReasons = false;
    const FolderScanButton button = folderScanButton(m_hasReport);
    m_scanButtonText = qString(button.text);
    m_scanButtonPrimary = button.primary;
    if (m_hasReport) {
        m_showsReasons = showsReasonsBlock(m_filters.filter, m_counts.skipped);
        if (m_showsReasons) {
            // A list shorter than the limit is taken whole.
            m_reasonLines = m_reasons.mid(0, static_cast<qsizetype>(folderScanReasonLimit));
        }
        if (m_filters.filter == CleanupListFilter::skipped) {
            m_allReasonLines = m_reasons;
        }
        for (const FolderFilterButton& filterButton : folderFilterButtons(m_filters, m_counts.skipped)) {
            m_filterButtons.append(QVariantMap{{"text", qString(filterButton.text)},
                                               {"action", static_cast<int>(filterButton.action)}});
        }
        if (const std::optional<std::string_view> note = sorvel::filterNote(m_filters.filter)) {
            m_filterNote = qString(*note);
        }
        // How many items pass the filter, which decides on the line for an empty list: with 10
        // items, 2 manual and 5 skipped, the manual filter gives 2, the skipped one 5 and any
        // other 10.
        const std::size_t passing = m_filters.filter == CleanupListFilter::manual    ? m_counts.manual
                                    : m_filters.filter == CleanupListFilter::skipped ? m_counts.skipped
                                                                                     : m_counts.items;
        if (const std::optional<std::string_view> line = sorvel::emptyFilterLine(m_filters.filter, passing)) {
            m_emptyFilterLine = qString(*line);
        }
    }
    emit facesChanged();
}

} // namespace sorvel
