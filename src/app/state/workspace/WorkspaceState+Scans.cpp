/*
 * Runs one cleanup scan per mode and keeps which rows of its report are ticked. A scan starts on
 * the calling thread, waits for stopped jobs to drain, works in a job, and comes back through a
 * completion handler that drops it if something superseded it meanwhile. Report, selection,
 * exclusion flags, progress and task live in the mode's state; rows are indexes into its current
 * report, so a new report has to be set before a selection of its rows. Any change of selection by
 * the user first cancels the prepared plan, which was made from the old one.
 */
#include <algorithm>
#include <limits>

#include <app/state/workspace/WorkspaceState.hpp>
#include <app/state/workspace/WorkspaceTexts.hpp>
#include <core/model/CleanupScanScope.hpp>
#include <core/policy/ScanConfiguration.hpp>

namespace sorvel {
namespace {

// What a starting scan shows until its first emission.
CleanupScanProgress initialProgress() {
    return CleanupScanProgress{
        CleanupScanProgress::Phase::discovering, std::nullopt, std::nullopt, 0, 0, 0, false, -1};
}

} // namespace

// The disk section wins over the clean tab. In every other section the tab last set decides, even
// while that tab is not on screen.
CleanupScanMode WorkspaceState::activeCleanupMode() const noexcept {
    if (m_section == WorkspaceSection::disk) {
        return CleanupScanMode::disk;
    }
    switch (m_cleanTab) {
    case CleanTab::smart:
        return CleanupScanMode::smart;
    case CleanTab::files:
        return CleanupScanMode::files;
    case CleanTab::projects:
        return CleanupScanMode::projects;
    case CleanTab::installers:
        return CleanupScanMode::installers;
    }
    // Every tab returns above. A tab added to the enum without a case would reach this line, which
    // is undefined behaviour, not a fallback mode.
    std::unreachable();
}

// Refused without a message while a deletion or the smart cleanup is busy, and a scan already
// running then goes on. Otherwise a running scan of the same mode is replaced. Only the first root
// is scanned; with no roots the service scans by mode alone.
void WorkspaceState::startScan(CleanupScanMode mode, std::vector<URL> roots) {
    if (smartCleanupBusy() || m_appState.removing() || m_cleanupRemoving) {
        return;
    }
    // The plan's preparation and the mode's old scan are both retired before the new job exists,
    // so that the wait at the end of this method covers them both.
    cancelCleanupPlan();
    ModeState& mine = state(mode);
    retireCleanupTask(mine.task);
    // From here on, progress already queued by the old scan carries an outdated token and is
    // dropped when it arrives.
    const Generation::Token token = mine.generation.renew();
    setScanning(true, mode);
    setReport(nullptr, mode);
    setSelection(CleanupSelection(), mode);
    setMessage(std::nullopt);
    supersedeResult(mode);
    // Copied here, so that the worker reads a list of its own and not this object's state.
    std::vector<ApplicationRecord> applications = m_appState.apps();
    setProgress(initialProgress(), mode);

    // Called on the service's thread: copies and posts, nothing else.
    CleanupScanProgressHandler progress = [this, mode, token](const CleanupScanProgress& value) {
        // The queued call runs on this object's thread. Mode and token travel with each value
        // because a newer scan may have begun by the time it is delivered.
        QMetaObject::invokeMethod(
            this, [this, mode, token, value] { receiveProgress(mode, token, value); }, Qt::QueuedConnection);
    };
    // Set before the wait below, so that a scan still waiting for its turn can already be stopped
    // or replaced. The local copy shares the stop and the completion with the stored job, and
    // still reaches them after the stored one is reset.
    mine.task = TrackedJob();
    const TrackedJob job = *mine.task;
    std::optional<URL> root = roots.empty() ? std::nullopt : std::optional(std::move(roots.front()));
    auto launch = [this, mode, token, job, root = std::move(root), applications = std::move(applications),
                   progress = std::move(progress)]() mutable {
        m_jobs.run(
            job.stop,
            [cleanup = m_cleanup, mode, root = std::move(root), applications = std::move(applications),
             progress = std::move(progress)](std::stop_token stop) -> SharedCleanupReport {
                if (!root) {
                    return KeyedCleanupReport::make(cleanup->scan(mode, applications, progress, stop));
                }
                // The null goes out only after a stop was requested, so the completion handler
                // meets it as a stale scan and not as a failed one.
                if (stop.stop_requested()) {
                    return nullptr;
                }
                return KeyedCleanupReport::make(
                    cleanup->scanManual(*root, exclusionScopeOf(mode), applications, progress, stop));
            },
            [this, mode, token, job](JobOutcome<SharedCleanupReport> report) {
                // A stale scan changes nothing on screen, but it must still finish its completion:
                // the drain made when it was retired waits for that, and so does the next scan.
                if (scanIsStale(mode, token, job)) {
                    job.completion->finish();
                    return;
                }
                if (!report || !*report) {
                    // The scans never fail; a service that did anyway ends the scan with its words.
                    setScanning(false, mode);
                    state(mode).task.reset();
                    setMessage(report ? std::nullopt : std::optional(errorText(report.error())));
                    job.completion->finish();
                    return;
                }
                finishScan(mode, *report, job);
            });
    };
    // A stopped scan or preparation holds the service until it notices its stop; a
    // scan asked for meanwhile would be answered busy. It waits for them instead,
    // showing that it runs.
    whenCleanupDrained([self = QPointer(this), mode, token, job, launch = std::move(launch)]() mutable {
        // The wait may outlast this object, and the launch uses it directly, so the guarded
        // pointer is asked first.
        WorkspaceState* const workspace = self.data();
        if (!workspace) {
            return;
        }
        // Suppose B waits for A to stop, and C is started. B was retired, so it ends here without
        // ever reaching the service, and finishing its completion is what lets C go. Without that,
        // C would wait for good.
        if (workspace->scanIsStale(mode, token, job)) {
            job.completion->finish();
            return;
        }
        launch();
    });
}

// Whatever supersedes a scan (a newer scan, a stop, a deletion that drops the scans)
// both stops its job and renews its mode's generation, so either half alone tells a
// superseded scan; both are asked, so that neither rests on the other.
bool WorkspaceState::scanIsStale(CleanupScanMode mode, Generation::Token token, const TrackedJob& job) const {
    return job.stop.stop_requested() || !state(mode).generation.isCurrent(token);
}

void WorkspaceState::receiveProgress(CleanupScanMode mode, Generation::Token token,
                                     const CleanupScanProgress& progress) {
    const ModeState& mine = state(mode);
    // The task is asked as well as the token: a scan that ended normally keeps its generation
    // current, and a late emission would otherwise bring the progress back after the end had
    // cleared it.
    if (!mine.generation.isCurrent(token) || !mine.task) {
        return;
    }
    // Late, repeated and out-of-order emissions never move the display backwards.
    if (mine.progress ? mine.progress->sequence < progress.sequence : progress.sequence >= 0) {
        // With sequence 4 shown, a 3 or another 4 is dropped and a 5 is shown. With no progress
        // shown, numbers from 0 up are taken.
        setProgress(progress, mode);
    }
}

// Takes a scan that the caller has just found current. The report goes in first, since ending the
// scan reads the exclusion flags refreshed with it and its selection must match the report's row
// count.
void WorkspaceState::finishScan(CleanupScanMode mode, const SharedCleanupReport& report,
                                const TrackedJob& job) {
    setReport(report, mode);
    if (mode == CleanupScanMode::disk) {
        // The job is handed on unfinished: the mode still reads as scanning, and a scan started
        // meanwhile waits for the measurement too. The current generation is this scan's own, as
        // the caller has checked.
        measureDisk(state(mode).generation.current(), job);
        return;
    }
    endScan(mode, report);
    job.completion->finish();
}

// The disk mode measures its folder after the cleanup report is shown, under the same
// job: the folder as it is now.
void WorkspaceState::measureDisk(Generation::Token token, const TrackedJob& job) {
    m_jobs.run(
        job.stop,
        [workspace = m_workspace, root = m_diskRoot](std::stop_token stop) {
            return workspace->disk(root, stop);
        },
        [this, token, job](JobOutcome<DiskUsageReport> disk) {
            constexpr CleanupScanMode mode = CleanupScanMode::disk;
            if (scanIsStale(mode, token, job)) {
                job.completion->finish();
                return;
            }
            // A failed measurement leaves the disk report as it was and says nothing. The scan
            // still ends normally with its cleanup report.
            if (disk) {
                setDiskReport(std::move(*disk));
            }
            endScan(mode, state(mode).report);
            job.completion->finish();
        });
}

void WorkspaceState::endScan(CleanupScanMode mode, const SharedCleanupReport& report) {
    ModeState& mine = state(mode);
    // The smart cleanup takes what it recommends. A folder scan recommends only what a
    // stopped deletion left, which the user chose to delete before: it starts ticked.
    // The files tab leaves every choice to the user.
    if (mode != CleanupScanMode::files && m_exclusionsReady && report) {
        // Sized to the report, because a selection with another row count would be replaced by an
        // empty one. If the exclusions are not ready, this block is skipped and nothing starts
        // ticked.
        CleanupSelection selection(report->items().size());
        for (std::size_t row = 0; row < report->items().size(); ++row) {
            if (report->items()[row].eligibility.kind == CleanupEligibility::Kind::recommended &&
                mine.excluded[row] == 0) {
                selection.insert(row);
            }
        }
        setSelection(std::move(selection), mode);
    }
    setScanning(false, mode);
    mine.task.reset();
    // A scan that ends without a warning leaves the message to whoever set it since.
    if (report && !report->report().warnings.empty()) {
        // Only the first warning is shown, in place of whatever message stood there.
        setMessage(report->report().warnings.front().message);
    }
}

// Does nothing when no scan runs, so a finished report stays. Otherwise the job is told to stop
// and its generation is renewed, and the screen changes at once without waiting for the service to
// notice.
void WorkspaceState::stopScan(CleanupScanMode mode) {
    ModeState& mine = state(mode);
    if (!mine.task) {
        return;
    }
    cancelCleanupPlan();
    retireCleanupTask(mine.task);
    mine.generation.renew();
    setScanning(false, mode);
    setSelection(CleanupSelection(), mode);
    setReport(stoppedReport(mode), mode);
}

// Stands in for the list a stopped scan did not deliver: no rows, every category marked partial,
// and one warning. The warning is part of the report and is not shown as the workspace's message.
SharedCleanupReport WorkspaceState::stoppedReport(CleanupScanMode mode) const {
    CleanupScanReport report{
        UUID::random(), std::chrono::system_clock::now(), mode, exclusionScopeOf(mode), {}, {}, {}, {}, {}};
    for (const CleanupCategory category : EnumCases<CleanupCategory>::all) {
        report.categoryStates.emplace(category,
                                      CleanupCategoryState::partial(std::string(texts::scanStoppedState)));
    }
    report.warnings.push_back(ScanWarning{std::nullopt, std::string(texts::scanStoppedWarning)});
    return KeyedCleanupReport::make(std::move(report));
}

void WorkspaceState::scanProjects() {
    if (m_projectRoots.empty()) {
        // Choosing a folder takes this request back: setRoots compares the current message with
        // the same text.
        setMessage(std::string(texts::chooseProjectsFolderFirst));
        return;
    }
    startScan(CleanupScanMode::projects, m_projectRoots);
}

void WorkspaceState::scanInstallers() {
    if (m_installerRoots.empty()) {
        setMessage(std::string(texts::chooseInstallersFolderFirst));
        return;
    }
    startScan(CleanupScanMode::installers, m_installerRoots);
}

// Does nothing without a folder chooser, or when no folder comes back. The handlers passed in hold
// a bare pointer to this object and rely on the check made here before they are called.
void WorkspaceState::chooseFolder(FolderKind kind, std::function<void(const URL&)> handler) {
    if (!m_folders) {
        return;
    }
    m_folders->choose(kind, [self = QPointer(this), handler = std::move(handler)](std::optional<URL> folder) {
        if (self && folder) {
            handler(standardizedFileURL(*folder));
        }
    });
}

void WorkspaceState::addProjectRoot() {
    chooseFolder(FolderKind::project,
                 [this](const URL& folder) { setRoots(CleanupScanMode::projects, folder); });
}

void WorkspaceState::chooseInstallerRoot() {
    chooseFolder(FolderKind::installers,
                 [this](const URL& folder) { setRoots(CleanupScanMode::installers, folder); });
}

// Replaces the mode's folder; it does not add to a list. Every mode but projects is treated as
// installers, so only these two may be passed. A URL that is not a file's is ignored before
// anything is stopped.
void WorkspaceState::setRoots(CleanupScanMode mode, const URL& folder) {
    if (!folder.isFileURL()) {
        return;
    }
    stopScan(mode);
    // Needed besides the stop: stopScan returns early when no scan runs, and would then leave a
    // plan made for the former folder.
    cancelCleanupPlan();
    if (mode == CleanupScanMode::projects) {
        m_projectRoots = {folder};
        emit projectRootsChanged();
    } else {
        m_installerRoots = {folder};
        emit installerRootsChanged();
    }
    // Clears the former folder's list, or the stopped report that stopScan has just put in its
    // place.
    setReport(nullptr, mode);
    setSelection(CleanupSelection(), mode);
    supersedeResult(mode);
    // The request for a folder is answered: it stays no longer.
    const std::string_view asked = mode == CleanupScanMode::projects ? texts::chooseProjectsFolderFirst
                                                                     : texts::chooseInstallersFolderFirst;
    if (m_message == asked) {
        setMessage(std::nullopt);
    }
}

void WorkspaceState::chooseDiskRoot() {
    chooseFolder(FolderKind::disk, [this](const URL& folder) { chooseDiskRoot(folder); });
}

void WorkspaceState::chooseDiskRoot(const URL& url) {
    if (!url.isFileURL()) {
        return;
    }
    // Stopping makes the running job stale, so a measurement of the former folder cannot land
    // under the new one. No scan of the new folder is started here.
    stopScan(CleanupScanMode::disk);
    cancelCleanupPlan();
    m_diskRoot = url;
    emit diskRootChanged();
    setDiskReport(std::nullopt);
    setReport(nullptr, CleanupScanMode::disk);
    setSelection(CleanupSelection(), CleanupScanMode::disk);
}

// Selection.

std::set<std::string> WorkspaceState::cleanupSelectionIDs(CleanupScanMode mode) const {
    std::set<std::string> ids;
    const ModeState& mine = state(mode);
    if (mine.report) {
        // Turns rows into ids: with rows 0 and 2 ticked, the ids of the report's items 0 and 2.
        // This holds because the selection is replaced whenever the report is.
        mine.selection.forEach([&](std::size_t row) { ids.insert(mine.report->items()[row].id); });
    }
    return ids;
}

std::set<std::string> WorkspaceState::activeCleanupSelection() const {
    return cleanupSelectionIDs(activeCleanupMode());
}

// Limited to the largest int, so that a huge count cannot turn negative in the conversion.
int WorkspaceState::activeCleanupSelectionCount() const noexcept {
    return static_cast<int>(
        std::min<std::size_t>(state(activeCleanupMode()).selection.count(), std::numeric_limits<int>::max()));
}

bool WorkspaceState::isExcluded(CleanupScanMode mode, std::size_t row) const noexcept {
    const ModeState& mine = state(mode);
    // A row beyond the flags reads as not excluded instead of being looked up out of range.
    return row < mine.excluded.size() && mine.excluded[row] != 0;
}

// The caller must have checked that there is a report and that the row lies in it.
bool WorkspaceState::selectableRow(const ModeState& mode, std::size_t row) const {
    return mode.report->items()[row].eligibility.canSelect() && mode.excluded[row] == 0;
}

bool WorkspaceState::canSelectCleanup(const CleanupCandidate& candidate) const {
    // While the rules are being loaded or saved, the flags kept per row may not match them, so
    // nothing can be selected.
    if (!m_exclusionsReady || m_exclusionsSaving) {
        return false;
    }
    const ModeState& mine = state(activeCleanupMode());
    if (!mine.report) {
        return false;
    }
    const std::optional<std::size_t> row = mine.report->indexOf(candidate);
    return row && selectableRow(mine, *row);
}

bool WorkspaceState::canSelectCleanup(std::size_t row) const {
    const ModeState& mine = state(activeCleanupMode());
    return m_exclusionsReady && !m_exclusionsSaving && mine.report && row < mine.report->items().size() &&
           selectableRow(mine, row);
}

CleanupAvailability WorkspaceState::cleanupAvailability(const CleanupCandidate& candidate) const {
    const ModeState& mine = state(activeCleanupMode());
    const CleanupAvailabilityInputs inputs{m_exclusionsSaving, m_exclusionsReady,
                                           mine.report ? mine.report->report().scope : ExclusionScope::clean,
                                           m_exclusions};
    // The report's own item: the rules' answer is kept with its row.
    if (mine.report) {
        // The URL is compared too: a candidate that finds a row but names another place is judged
        // afresh from the exclusions below, not by that row's kept answer.
        if (const auto row = mine.report->indexOf(candidate);
            row && mine.report->items()[*row].url == candidate.url) {
            // The namespace is spelled out because the member of the same name would hide the free
            // function.
            return sorvel::cleanupAvailability(candidate, inputs, mine.excluded[*row] != 0);
        }
    }
    return sorvel::cleanupAvailability(candidate, inputs);
}

void WorkspaceState::toggleCleanup(const CleanupCandidate& candidate) {
    if (m_cleanupRemoving || !canSelectCleanup(candidate)) {
        return;
    }
    // Comes after the checks, so a refused toggle leaves the plan standing.
    cancelCleanupPlan();
    const CleanupScanMode mode = activeCleanupMode();
    const ModeState& mine = state(mode);
    // Read without a check, since canSelectCleanup has just found this candidate in the same
    // report.
    const std::size_t row = *mine.report->indexOf(candidate);
    CleanupSelection selection = mine.selection;
    if (selection.contains(row)) {
        selection.erase(row);
    } else {
        selection.insert(row);
    }
    setSelection(std::move(selection), mode);
}

void WorkspaceState::toggleCleanup(const QString& id) {
    const ModeState& mine = state(activeCleanupMode());
    if (!mine.report) {
        return;
    }
    if (const auto row = mine.report->indexOf(utf8(id))) {
        toggleCleanup(mine.report->items()[*row]);
    }
}

void WorkspaceState::toggleVisibleCleanup(std::span<const CleanupCandidate> candidates) {
    const ModeState& mine = state(activeCleanupMode());
    if (!mine.report) {
        return;
    }
    std::vector<std::size_t> rows;
    rows.reserve(candidates.size());
    for (const CleanupCandidate& candidate : candidates) {
        // A candidate the report does not hold is passed over. Whether a found row may be ticked
        // is decided in toggleRows.
        if (const auto row = mine.report->indexOf(candidate)) {
            rows.push_back(*row);
        }
    }
    toggleRows(std::move(rows));
}

void WorkspaceState::toggleVisibleCleanup(std::span<const std::string> ids) {
    const ModeState& mine = state(activeCleanupMode());
    if (!mine.report) {
        return;
    }
    std::vector<std::size_t> rows;
    rows.reserve(ids.size());
    for (const std::string& id : ids) {
        if (const auto row = mine.report->indexOf(id)) {
            rows.push_back(*row);
        }
    }
    toggleRows(std::move(rows));
}

void WorkspaceState::toggleVisibleCleanupRows(std::span<const std::size_t> rows) {
    toggleRows(std::vector<std::size_t>(rows.begin(), rows.end()));
}

// Ticks all the given rows, or clears them if all were ticked already. With row 2 ticked, {2, 5}
// first ticks 5 as well, and the same call again clears both.
void WorkspaceState::toggleRows(std::vector<std::size_t> rows) {
    const CleanupScanMode mode = activeCleanupMode();
    const ModeState& mine = state(mode);
    if (m_cleanupRemoving || !m_exclusionsReady || m_exclusionsSaving || !mine.report) {
        return;
    }
    // Rows that cannot be ticked go first: one of them would keep the group from ever counting as
    // fully ticked, and it could then not be cleared.
    std::erase_if(rows, [&](std::size_t row) {
        return row >= mine.report->items().size() || !selectableRow(mine, row);
    });
    if (rows.empty()) {
        return;
    }
    cancelCleanupPlan();
    CleanupSelection selection = mine.selection;
    // Decided once, before any row changes, so a row given twice is not flipped back.
    const bool allSelected =
        std::ranges::all_of(rows, [&](std::size_t row) { return selection.contains(row); });
    for (const std::size_t row : rows) {
        if (allSelected) {
            selection.erase(row);
        } else {
            selection.insert(row);
        }
    }
    setSelection(std::move(selection), mode);
}

// Worked out anew at each call by gathering every ticked row. The two methods below each repeat
// that work, so a caller that needs both answers does better to ask once here.
CleanupMeasuredSize WorkspaceState::cleanupMeasuredSize() const {
    const ModeState& mine = state(activeCleanupMode());
    if (!mine.report) {
        return {};
    }
    std::vector<std::size_t> rows;
    rows.reserve(mine.selection.count());
    mine.selection.forEach([&](std::size_t row) { rows.push_back(row); });
    // A selected folder and a selected item inside it hold the same bytes once.
    return mine.report->sizes().measuredSize(rows);
}

std::uint64_t WorkspaceState::cleanupMeasuredBytes() const {
    return cleanupMeasuredSize().bytes;
}

bool WorkspaceState::cleanupHasUnknownSizes() const {
    return cleanupMeasuredSize().unmeasuredCount > 0;
}

// Per-mode setters: every assignment is announced.

void WorkspaceState::setScanning(bool scanning, CleanupScanMode mode) {
    // Cleared before the flag is announced, so that whoever hears the scan is over finds no
    // progress left.
    if (!scanning) {
        setProgress(std::nullopt, mode);
    }
    state(mode).scanning = scanning;
    emitScanning(mode);
}

void WorkspaceState::emitScanning(CleanupScanMode mode) {
    switch (mode) {
    case CleanupScanMode::smart:
        emit smartScanningChanged();
        break;
    case CleanupScanMode::files:
        emit filesScanningChanged();
        break;
    case CleanupScanMode::projects:
        emit projectsScanningChanged();
        break;
    case CleanupScanMode::installers:
        emit installersScanningChanged();
        break;
    case CleanupScanMode::disk:
        emit diskScanningChanged();
        break;
    }
}

// A new report starts with an empty selection of its own rows, judged against the
// current rules.
void WorkspaceState::setReport(SharedCleanupReport report, CleanupScanMode mode) {
    ModeState& mine = state(mode);
    mine.report = std::move(report);
    // Selection and exclusion flags are both renewed before the first signal, so that a listener
    // never reads the new report with the old rows.
    mine.selection = CleanupSelection(mine.report ? mine.report->items().size() : 0);
    refreshExcludedRows(mine);
    emit reportChanged(mode);
    emit cleanupSelectionChanged(mode);
    emit activeCleanupChanged();
}

void WorkspaceState::setSelection(CleanupSelection selection, CleanupScanMode mode) {
    ModeState& mine = state(mode);
    const std::size_t rows = mine.report ? mine.report->items().size() : 0;
    // A selection of 8 rows given for a report of 10 becomes an empty one of 10, which also lets
    // callers clear with a default selection. Only the counts are compared, so rows of another
    // report of equal length would pass: callers must build from the current one.
    mine.selection = selection.rows() == rows ? std::move(selection) : CleanupSelection(rows);
    emit cleanupSelectionChanged(mode);
    emit activeCleanupChanged();
}

void WorkspaceState::setProgress(std::optional<CleanupScanProgress> progress, CleanupScanMode mode) {
    state(mode).progress = std::move(progress);
    emit cleanupProgressChanged(mode);
}

} // namespace sorvel
