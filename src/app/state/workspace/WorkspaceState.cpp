/*
 * Builds the workspace model, moves it between sections and tabs, and drops reports that a
 * deletion has made untrue. Work that may block runs on one of two job pools: a worker lambda
 * receives shared pointers and copies, and a second lambda applies its answer to the members.
 * Since such an answer can arrive late, it is checked against a generation token, a report pointer
 * or a counter before it replaces anything. Navigation cancels what was prepared in the place
 * being left, then records the new place, then starts whatever that place shows. The destructor
 * asks running work to end, joins both pools, and only then writes removal results that were not
 * yet recorded.
 */
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <unordered_set>

#include <app/state/workspace/WorkspaceState.hpp>
#include <app/state/workspace/WorkspaceTexts.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <core/service/CleanupService.hpp>
#include <system/access/MacCleanupAccessChecker.hpp>
#include <system/activity/MacCleanupActivityService.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>
#include <system/workspace/WorkspaceService.hpp>

namespace sorvel {
namespace {

std::shared_ptr<CleanupServicing> cleanupOrDefault(std::shared_ptr<CleanupServicing> cleanup,
                                                   const std::shared_ptr<ExclusionStore>& exclusions) {
    if (cleanup) {
        return cleanup;
    }
    // The default service gets the same exclusion store as the view model, so rules saved through
    // that store are the ones the service is built over.
    return std::make_shared<CleanupService>(
        CleanupConfiguration::currentUser(),
        std::make_shared<MacCleanupActivityService>(std::make_shared<WorkspaceCommandRunner>()), exclusions);
}

std::shared_ptr<WorkspaceServicing> workspaceOrDefault(std::shared_ptr<WorkspaceServicing> workspace,
                                                       const std::shared_ptr<ExclusionStore>& exclusions) {
    if (workspace) {
        return workspace;
    }
    // The maintenance history lives beside the other stores' files.
    return std::make_shared<WorkspaceService>(exclusions, std::make_shared<WorkspaceCommandRunner>(),
                                              ScanConfiguration::currentUser().storage.directory(),
                                              WorkspaceService::defaultMaximumNodes,
                                              WorkspaceService::runsAsRoot());
}

// The application's checker asks the cleanup service to prepare access when it can;
// without that it refuses every check in words.
std::shared_ptr<CleanupAccessChecking> checkerOrDefault(std::shared_ptr<CleanupAccessChecking> checker,
                                                        const std::shared_ptr<CleanupServicing>& cleanup) {
    if (checker) {
        return checker;
    }
    return std::make_shared<MacCleanupAccessChecker>(
        std::dynamic_pointer_cast<CleanupAccessPreparing>(cleanup));
}

// Every tab but startup maps to extensions, the status tab included. selectSystemTab() therefore
// handles status itself before it asks here.
Module moduleOf(SystemTab tab) {
    return tab == SystemTab::startup ? Module::startup : Module::extensions;
}

} // namespace

// Members are initialised in the order the header declares them, and the order matters: the store
// must exist before the default services that take it, and m_cleanup before the checker made from
// it. A thread count of 0 or less becomes 1 for the long pool; the quick pool is always given 4.
WorkspaceState::WorkspaceState(AppState& appState, WorkspaceCollaborators collaborators, QObject* parent)
    : QObject(parent), m_appState(appState),
      m_exclusionStore(collaborators.exclusions ? std::move(collaborators.exclusions)
                                                : appState.exclusionStore()),
      m_cleanup(cleanupOrDefault(std::move(collaborators.cleanup), m_exclusionStore)),
      m_workspace(workspaceOrDefault(std::move(collaborators.workspace), m_exclusionStore)),
      m_loadExclusions(std::move(collaborators.loadExclusions)),
      m_saveExclusions(std::move(collaborators.saveExclusions)), m_folders(std::move(collaborators.folders)),
      m_activity(collaborators.activity ? std::move(collaborators.activity)
                                        : std::make_shared<ApplicationActivity>()),
      m_sleep(collaborators.monitoringSleep ? std::move(collaborators.monitoringSleep) : timerSleep()),
      m_diskRoot(collaborators.diskRoot ? *collaborators.diskRoot : currentHomeFolder()),
      m_deletedPathLookupStarting(std::move(collaborators.deletedPathLookupStarting)),
      m_accessChecker(checkerOrDefault(std::move(collaborators.accessChecker), m_cleanup)),
      m_smartSessionStarting(std::move(collaborators.smartSessionStarting)), m_quickJobs(*this, 4),
      m_jobs(*this, std::max(collaborators.serviceThreads, 1)) {
    if (!m_loadExclusions) {
        // The lambda holds the store itself, not this object, so a worker can call it without
        // touching the view model's members.
        m_loadExclusions = [store = m_exclusionStore] {
            return store->load();
        };
    }
    if (!m_saveExclusions) {
        m_saveExclusions = [store = m_exclusionStore](const std::vector<ExclusionRule>& rules) {
            store->save(rules);
        };
    }
    // The connection ends with this object: a result published later reaches nothing.
    connect(&m_appState, &AppState::latestResultChanged, this, &WorkspaceState::latestResultChanged);
    connect(m_activity.get(), &ApplicationActivity::activeChanged, this, &WorkspaceState::activityChanged);
    // Last, because the jobs it starts use the load function and the collaborators settled above.
    startStartJob();
}

WorkspaceState::~WorkspaceState() {
    cancelOverviewPause();
    stopMonitoringRun();
    // A session is never stopped through its token; it is asked to end, and what it
    // deleted until then still enters the history below.
    if (m_smartSessionRunning && m_smartCleanupSessionID) {
        // Only a service that also offers streaming can be asked to stop a session; with any
        // other, the joins below simply wait for the job to end.
        if (const auto streaming = std::dynamic_pointer_cast<CleanupStreamingServicing>(m_cleanup)) {
            if (m_sessionStopped) {
                // The flag covers a session whose worker has not yet asked the service to begin,
                // the call below one that is already running. Both are needed because this thread
                // cannot tell which of the two it meets.
                m_sessionStopped->store(true);
            }
            streaming->stopSmartCleanup(*m_smartCleanupSessionID);
        }
    }
    // The joins come before the unrecorded results are read: once they return, no worker can still
    // be writing to those shared slots.
    m_jobs.stopAndJoin();
    m_quickJobs.stopAndJoin();
    // A deletion that ended after its result could be delivered: its items are gone,
    // so the history learns of it here.
    if (m_unrecordedRemoval && *m_unrecordedRemoval && !isBusyRemoval(**m_unrecordedRemoval)) {
        try {
            // Written directly on this thread, since the pools are already stopped. The catch is
            // needed because an exception leaving a destructor would end the program.
            m_appState.store().append(**m_unrecordedRemoval);
        } catch (...) {
            // Nobody is left to be told.
        }
    }
    if (m_unrecordedSession && *m_unrecordedSession) {
        try {
            m_appState.store().append(**m_unrecordedSession);
        } catch (...) {
        }
    }
    // AppState is not owned here, so a removing flag left true would outlast this object. The
    // session's own ending, which would normally be delivered to this object, can no longer be.
    if (m_smartSessionRunning) {
        m_appState.setRemoving(false);
    }
}

bool WorkspaceState::settleJobs(int milliseconds) {
    const QDeadlineTimer deadline(milliseconds);
    // A job counts as unfinished until its answer is delivered, so waiting for the workers alone
    // would never bring the counts to zero. Delivered answers may also start further jobs, as the
    // rules' read at start-up starts the history read, so both pools are asked again on every
    // turn.
    while (m_jobs.unfinished() > 0 || m_quickJobs.unfinished() > 0) {
        if (deadline.hasExpired()) {
            return false;
        }
        // The waits are short so that events are delivered between them. The deadline is tested
        // only once per turn, so the call can overrun it slightly; with 0 milliseconds it returns
        // false at once if anything is unfinished.
        m_jobs.waitForIdle(10);
        m_quickJobs.waitForIdle(10);
        QCoreApplication::sendPostedEvents(this);
    }
    QCoreApplication::sendPostedEvents(this);
    return true;
}

// Start-up: the rules first (whatever their read gives), then the stored maintenance
// history merged with the runs that ended meanwhile.
void WorkspaceState::startStartJob() {
    loadMaintenanceAvailability();
    loadExclusions([this] { loadMaintenanceHistory(); });
}

void WorkspaceState::reloadMaintenance() {
    loadMaintenanceAvailability();
    loadMaintenanceHistory();
}

void WorkspaceState::loadMaintenanceHistory() {
    // No generation guards this read: two overlapping answers do no harm, because merging drops
    // every id that is already held.
    m_quickJobs.run(
        std::stop_source(),
        [workspace = m_workspace](std::stop_token) { return workspace->loadMaintenanceHistory(); },
        [this](JobOutcome<std::vector<MaintenanceResult>> loaded) {
            if (loaded) {
                mergeMaintenanceHistory(std::move(*loaded));
            } else {
                setMessage(std::string(texts::maintenanceHistoryLoadFailed) + errorText(loaded.error()));
            }
        });
}

// Whether a task's program exists is a look at the file system (the pnpm one at
// every folder of the search path): not a question for this thread.
void WorkspaceState::loadMaintenanceAvailability() {
    using Reasons = decltype(m_maintenanceUnavailable);
    // Each read makes the earlier ones outdated. If two reloads overlap, only the answer to the
    // second is taken, whichever arrives first.
    const Generation::Token token = m_maintenanceAvailabilityGeneration.renew();
    m_quickJobs.run(
        std::stop_source(),
        [workspace = m_workspace](std::stop_token) {
            Reasons reasons;
            for (const MaintenanceTask task : allMaintenanceTasks) {
                // The task's integer value is the index, here and in
                // maintenanceUnavailableReason(), so the values must run from 0 without gaps for
                // the table to hold them all.
                reasons[static_cast<std::size_t>(task)] = workspace->maintenanceUnavailableReason(task);
            }
            return reasons;
        },
        [this, token](JobOutcome<Reasons> reasons) {
            // A failed read shows no message and leaves the reasons from the last good one in
            // place.
            if (!reasons || !m_maintenanceAvailabilityGeneration.isCurrent(token)) {
                return;
            }
            // The new table has to be stored before the ticks are filtered, because the filter
            // reads it through maintenanceUnavailableReason().
            m_maintenanceUnavailable = std::move(*reasons);
            emit maintenanceAvailabilityChanged();
            // A task that cannot run here is never left ticked.
            std::set<MaintenanceTask> ticked = m_selectedMaintenance;
            std::erase_if(ticked, [this](MaintenanceTask task) {
                return maintenanceUnavailableReason(task).has_value();
            });
            // Tasks were only erased from the copy, so equal sizes mean equal sets, and an
            // unchanged selection is not assigned again.
            if (ticked.size() != m_selectedMaintenance.size()) {
                setSelectedMaintenance(std::move(ticked));
            }
        });
}

// Joins the runs already held with those read from the store, one entry per id. The held list is
// walked first, so its copy wins over a stored one. Holding A from 10:00 and loading A and B from
// 12:00 gives B, A.
void WorkspaceState::mergeMaintenanceHistory(std::vector<MaintenanceResult> loaded) {
    std::vector<MaintenanceResult> merged;
    merged.reserve(m_maintenanceHistory.size() + loaded.size());
    std::unordered_set<UUID> seen;
    for (std::vector<MaintenanceResult>* list : {&m_maintenanceHistory, &loaded}) {
        for (MaintenanceResult& result : *list) {
            if (seen.insert(result.id).second) {
                merged.push_back(std::move(result));
            }
        }
    }
    // Newest first. The sort is stable, so runs with the same date keep the order of the walk
    // above, held ones before loaded ones.
    std::ranges::stable_sort(merged, std::ranges::greater{}, &MaintenanceResult::date);
    m_maintenanceHistory = std::move(merged);
    emit maintenanceHistoryChanged();
}

// Runs for each result AppState announces, whichever screen it came from, since an uninstall can
// delete paths that a cleanup report shows. An absent result changes nothing.
void WorkspaceState::latestResultChanged() {
    if (const std::shared_ptr<const RemovalResult>& result = m_appState.latestResult()) {
        invalidateDeletedReports(result);
    }
}

// Travels to the worker and back: the GUI thread fills in what it saw, the worker marks what is
// stale, and dropDeletedPaths() compares both with the present. Holding the reports keeps them
// alive, so a newer report cannot take the address of an old one and be mistaken for it.
struct WorkspaceState::DeletedPathsAnswer {
    // The reports as the lookup saw them, and which of them hold a deleted path.
    std::array<SharedCleanupReport, EnumCases<CleanupScanMode>::all.size()> seen;
    std::array<bool, EnumCases<CleanupScanMode>::all.size()> stale{};
    // The disk usage report is held by value and has no pointer to compare, so a counter stands
    // for its identity.
    std::uint64_t diskReportBasis = 0;
    bool diskRootDeleted = false;
};

// What a deletion removed makes every report that shows it, and every scan still
// running, stale; a prepared plan never survives a deletion. The plan and the scans
// go now. Which reports hold a deleted path is found on a worker: the deleted paths
// (there may be 100,000) are normalised there, and every row of five reports of
// 100,000 is looked up there; the answer drops each report that is still the one
// it looked at (a report replaced since came from a scan that began after the
// deletion).
void WorkspaceState::invalidateDeletedReports(const std::shared_ptr<const RemovalResult>& result) {
    // If no item was deleted, for instance because each one failed, the reports still hold and the
    // prepared plan is kept.
    if (std::ranges::none_of(result->items, [](const RemovalItemResult& item) {
            return item.status.kind == RemovalStatus::Kind::deleted;
        })) {
        return;
    }
    cancelCleanupPlan();
    DeletedPathsAnswer seen;
    for (const CleanupScanMode mode : EnumCases<CleanupScanMode>::all) {
        ModeState& mine = state(mode);
        // A running scan may already have read paths that are now gone. Its job is retired and the
        // generation renewed, so that whatever it still delivers is refused, and the mode is then
        // emptied at once without waiting for the lookup.
        if (mine.task) {
            retireCleanupTask(mine.task);
            mine.generation.renew();
            setScanning(false, mode);
            setReport(nullptr, mode);
            setSelection(CleanupSelection(), mode);
            if (mode == CleanupScanMode::disk) {
                setDiskReport(std::nullopt);
            }
        }
        // Taken after the clearing above, so a mode whose scan was retired hands over no report
        // and the worker skips it.
        seen.seen[static_cast<std::size_t>(mode)] = mine.report;
    }
    // Read after the loop for the same reason: clearing the disk report there moves the counter
    // on, and an earlier reading would no longer match.
    seen.diskReportBasis = m_diskReportBasis;
    std::optional<URL> diskRoot = m_diskReport ? std::optional(m_diskReport->root) : std::nullopt;
    m_quickJobs.run(
        std::stop_source(),
        [result, answer = std::move(seen), diskRoot = std::move(diskRoot),
         hook = m_deletedPathLookupStarting](std::stop_token stop) mutable {
            if (hook) {
                hook();
            }
            std::vector<URL> deleted;
            for (const RemovalItemResult& item : result->items) {
                if (item.status.kind == RemovalStatus::Kind::deleted) {
                    deleted.push_back(standardizedFileURL(item.originalURL));
                }
            }
            const PathKeySet gone{PathKeys(deleted)};
            if (diskRoot) {
                // The root is passed as a list of one, so its key is row 0.
                answer.diskRootDeleted = gone.overlaps(PathKeys(std::span(&*diskRoot, 1)), 0);
            }
            for (std::size_t mode = 0; mode < answer.seen.size(); ++mode) {
                if (const SharedCleanupReport& report = answer.seen[mode]) {
                    const PathKeys& keys = report->keys();
                    // One hit is enough to drop a whole report, so the walk ends at the first, and
                    // also when the job is asked to stop.
                    for (std::size_t row = 0;
                         row < keys.size() && !answer.stale[mode] && !stop.stop_requested(); ++row) {
                        answer.stale[mode] = gone.overlaps(keys, row);
                    }
                }
            }
            return answer;
        },
        [this](JobOutcome<DeletedPathsAnswer> answer) {
            if (answer) {
                dropDeletedPaths(std::move(*answer));
            }
        });
}

// Applies the lookup's answer on the GUI thread. The plan is cancelled even if no report turns out
// to be stale; the reports go only where they are still the ones looked at.
void WorkspaceState::dropDeletedPaths(DeletedPathsAnswer answer) {
    // A plan prepared while the answer was on its way may hold what it drops.
    cancelCleanupPlan();
    // If the lookup began at counter 7 and a new measurement has since made it 8, the answer
    // concerns a report that is gone, and the new one stays.
    if (answer.diskRootDeleted && m_diskReportBasis == answer.diskReportBasis) {
        setDiskReport(std::nullopt);
    }
    for (const CleanupScanMode mode : EnumCases<CleanupScanMode>::all) {
        const auto index = static_cast<std::size_t>(mode);
        ModeState& mine = state(mode);
        // This compares which report it is, not what it contains: a later scan's report stays even
        // if it lists the same items.
        if (!answer.stale[index] || mine.report != answer.seen[index]) {
            continue;
        }
        setReport(nullptr, mode);
        setSelection(CleanupSelection(), mode);
        // If the root's own deletion has already cleared the disk report above, the counter has
        // moved on, this test fails, and it is not cleared twice.
        if (mode == CleanupScanMode::disk && m_diskReportBasis == answer.diskReportBasis) {
            setDiskReport(std::nullopt);
        }
    }
}

// Leaving a place drops what was prepared there: this model's cleanup plan and,
// unless an uninstall runs, the uninstaller's plan.
void WorkspaceState::leavePlace() {
    cancelCleanupPlan();
    if (!m_appState.removing()) {
        m_appState.discardPlan();
    }
}

void WorkspaceState::navigate(WorkspaceSection section) {
    // Choosing the section already shown keeps its plan and its file-access check, but the switch
    // below still runs, so the choice acts as a refresh for the sections that load something.
    if (section != m_section) {
        cancelFileAccessSetup();
        leavePlace();
    }
    setSection(section);
    switch (section) {
    case WorkspaceSection::applications:
        // Going through the remembered tab brings AppState's module back in line with it, since
        // another section may have changed the module meanwhile.
        selectApplicationsTab(m_applicationsTab);
        break;
    case WorkspaceSection::system:
        selectSystemTab(m_systemTab);
        break;
    case WorkspaceSection::history:
        m_appState.setModule(Module::history);
        m_appState.changeModule(false);
        break;
    case WorkspaceSection::overview:
        refreshOverview();
        break;
    // These sections start nothing on entry; their scans and runs begin only when asked for.
    case WorkspaceSection::clean:
    case WorkspaceSection::disk:
    case WorkspaceSection::maintenance:
        break;
    }
}

void WorkspaceState::selectSystemTab(SystemTab tab) {
    setSystemTab(tab);
    // The status tab is served by this model's own samples, so AppState's module is left as it
    // was; the other tabs are AppState's lists.
    if (tab == SystemTab::status) {
        refreshSystemStatus();
    } else {
        m_appState.setModule(moduleOf(tab));
        m_appState.changeModule(false);
    }
}

void WorkspaceState::selectApplicationsTab(ApplicationsTab tab) {
    setApplicationsTab(tab);
    m_appState.setModule(tab == ApplicationsTab::applications ? Module::applications : Module::leftovers);
    m_appState.changeModule(false);
}

void WorkspaceState::selectCleanTab(CleanTab tab) {
    // Only a real change of tab drops the plan and the access check. Setting the same tab again
    // still announces it.
    if (tab != m_cleanTab) {
        cancelFileAccessSetup();
        cancelCleanupPlan();
    }
    setCleanTab(tab);
}

void WorkspaceState::refreshCurrentSection() {
    switch (m_section) {
    case WorkspaceSection::overview:
        // The overview draws on both models, so both are refreshed.
        m_appState.refresh();
        refreshOverview();
        break;
    case WorkspaceSection::applications:
    case WorkspaceSection::history:
        m_appState.refresh();
        break;
    case WorkspaceSection::clean:
        switch (m_cleanTab) {
        case CleanTab::projects:
            scanProjects();
            break;
        case CleanTab::installers:
            scanInstallers();
            break;
        case CleanTab::smart:
            // Refreshing here only resets. A smart cleanup deletes files, so it starts only
            // through its consent step, never through a refresh.
            resetSmartCleanup();
            break;
        case CleanTab::files:
            // The scan does not start here: the access check comes first and starts it when it
            // passes.
            requestFileAccessScan(CleanupScanMode::files, AccessIntent::scan);
            break;
        }
        break;
    case WorkspaceSection::disk:
        startScan(CleanupScanMode::disk, {m_diskRoot});
        break;
    case WorkspaceSection::system:
        if (m_systemTab == SystemTab::status) {
            refreshSystemStatus();
        } else {
            // Read again, with the list and its selection kept on screen meanwhile.
            m_appState.refresh();
        }
        break;
    case WorkspaceSection::maintenance:
        reloadMaintenance();
        break;
    }
}

namespace {

// The case of a value QML passes, none out of range.
template <class Enumeration>
std::optional<Enumeration> caseAt(int value) {
    // With five cases, 0 to 4 give a case, while 5 and -1 give none.
    const auto& all = EnumCases<Enumeration>::all;
    if (value < 0 || static_cast<std::size_t>(value) >= all.size()) {
        return std::nullopt;
    }
    // The getters hand out an enumerator's integer value while this reads it as a position, so the
    // list must be in value order for a value to come back as the same case.
    return all[static_cast<std::size_t>(value)];
}

} // namespace

// The integer overloads are for QML. A value outside the enumeration is ignored without a message,
// and a valid one takes the same path as the typed call.
void WorkspaceState::navigate(int section) {
    if (const auto value = caseAt<WorkspaceSection>(section)) {
        navigate(*value);
    }
}

void WorkspaceState::selectSystemTab(int tab) {
    if (const auto value = caseAt<SystemTab>(tab)) {
        selectSystemTab(*value);
    }
}

void WorkspaceState::selectApplicationsTab(int tab) {
    if (const auto value = caseAt<ApplicationsTab>(tab)) {
        selectApplicationsTab(*value);
    }
}

void WorkspaceState::selectCleanTab(int tab) {
    if (const auto value = caseAt<CleanTab>(tab)) {
        selectCleanTab(*value);
    }
}

void WorkspaceState::startScan(int mode, const QStringList& roots) {
    if (const auto value = caseAt<CleanupScanMode>(mode)) {
        std::vector<URL> urls;
        for (const QString& root : roots) {
            urls.push_back(URL::fileURL(utf8(root), true));
        }
        // The whole list is passed on, an empty one included, which the typed overload takes as a
        // scan of the fixed targets.
        startScan(*value, std::move(urls));
    }
}

void WorkspaceState::stopScan(int mode) {
    if (const auto value = caseAt<CleanupScanMode>(mode)) {
        stopScan(*value);
    }
}

// Published setters: every assignment is announced, the same value included.

void WorkspaceState::setSection(WorkspaceSection section) {
    m_section = section;
    emit sectionChanged();
    // The active cleanup mode follows from the section and the clean tab, so those two setters
    // announce it as well; the system and applications tabs have no part in it.
    emit activeCleanupChanged();
}

void WorkspaceState::setCleanTab(CleanTab tab) {
    m_cleanTab = tab;
    emit cleanTabChanged();
    emit activeCleanupChanged();
}

void WorkspaceState::setSystemTab(SystemTab tab) {
    m_systemTab = tab;
    emit systemTabChanged();
}

void WorkspaceState::setApplicationsTab(ApplicationsTab tab) {
    m_applicationsTab = tab;
    emit applicationsTabChanged();
}

void WorkspaceState::setMessage(std::optional<std::string> message, MessageTone tone) {
    // A message set this way belongs to no scan mode, so it also clears the mode of the message it
    // replaces.
    showMessage(std::move(message), tone, std::nullopt);
}

void WorkspaceState::showMessage(std::optional<std::string> message, MessageTone tone,
                                 std::optional<CleanupScanMode> mode) {
    m_message = std::move(message);
    // The member is tested, not the parameter, which has been moved from. Without a message, tone
    // and mode return to their defaults, so a dismissed success leaves no trace for the next
    // message.
    m_messageTone = m_message ? tone : MessageTone::warning;
    m_messageMode = m_message ? mode : std::nullopt;
    emit messageChanged();
}

void WorkspaceState::setMessageText(const QString& message) {
    // QML has no absent string here, so an empty text means no message.
    setMessage(message.isEmpty() ? std::nullopt : std::optional(utf8(message)));
}

void WorkspaceState::setDiskReport(std::optional<DiskUsageReport> report) {
    m_diskReport = std::move(report);
    // Counted on every assignment, clearing included, and before the signal, so a lookup begun
    // earlier can never match a report set later.
    ++m_diskReportBasis;
    emit diskReportChanged();
}

// Built anew on each read, in the order of the roots; without roots the list is empty.
QStringList WorkspaceState::projectRootPaths() const {
    QStringList paths;
    for (const URL& root : m_projectRoots) {
        paths.append(qString(root.path()));
    }
    return paths;
}

QStringList WorkspaceState::installerRootPaths() const {
    QStringList paths;
    for (const URL& root : m_installerRoots) {
        paths.append(qString(root.path()));
    }
    return paths;
}

} // namespace sorvel
