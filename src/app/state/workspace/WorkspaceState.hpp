#pragma once

// The view model of the workspace window: the section and tabs the window shows,
// the scans of every cleanup mode with their progress, reports and selections, the
// cleanup plan from preparation to deletion, the exclusion rules as the window
// edits them, and the maintenance history. One instance lives on the GUI thread for
// the whole run, beside the uninstaller's AppState, which it drives when the user
// changes section or tab and which it tells of every deletion. It is told in one
// file per concern: this class and its navigation (WorkspaceState.cpp), scans and
// selection (+Scans), plans and deletion (+Plans), exclusion rules (+Exclusions),
// the one-click cleanup and the file-access check before it and before a files
// scan (+SmartCleanup), status samples and maintenance runs (+Monitoring).
//
// Published values are Q_PROPERTYs whose signal fires on every assignment, the same
// value included; reports, the plan, the rules and the selections are C++ values
// with change signals, read in place by the screens' list models.
//
// Jobs. Every service and store call runs off the GUI thread as a job of Jobs.hpp,
// each kind with its own generation: the scan of a mode (the mode's scan
// generation), the preparation of a plan (the preparation gate's token), exclusion
// reads and saves (exclusionGeneration). A result counts only while its token is
// current and its handle was not stopped. Long calls (scans, disk measurements,
// preparations, the deletion) run on one pool, short ones (plan cancels, rule and
// history reads and writes) on another, so that a cancel never queues behind scans
// that are still finding their stop. A stopped scan or preparation is retired: it
// finishes in the background, and the cleanup drain awaits the retired jobs one
// after another (whenCleanupDrained). The destructor stops every job that can stop
// and joins all of them; a deletion that has begun finishes, and its result still
// enters the removal history.
//
// Reports are kept as KeyedCleanupReport: the id index and path keys of their items
// are made on the scan's worker, the rules' keys with the rules, so that a selection
// question, a rule change or a deletion compares keys instead of normalising paths.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include <app/presentation/cleanup/CleanupPresentation.hpp>
#include <app/presentation/window/OutcomeMessage.hpp>
#include <app/presentation/workspace/WorkspaceSection.hpp>
#include <app/state/common/ApplicationActivity.hpp>
#include <app/state/common/FolderChoosing.hpp>
#include <app/state/common/Generation.hpp>
#include <app/state/common/JobCompletion.hpp>
#include <app/state/common/Jobs.hpp>
#include <app/state/common/PreparationGate.hpp>
#include <app/state/common/SharedList.hpp>
#include <app/state/uninstaller/AppState.hpp>
#include <app/state/workspace/CleanupSelection.hpp>
#include <app/state/workspace/ExclusionRuleKeys.hpp>
#include <app/state/workspace/KeyedCleanupReport.hpp>
#include <app/state/workspace/MonitoringSleep.hpp>
#include <app/state/workspace/PreparedPlan.hpp>
#include <app/state/workspace/SmartCleanupState.hpp>
#include <app/state/workspace/SystemStatusHistorySeries.hpp>
#include <core/model/CleanupModels.hpp>
#include <core/progress/CleanupScanProgress.hpp>
#include <core/progress/CleanupStreamingModels.hpp>
#include <core/service/CleanupServiceProtocols.hpp>
#include <core/stores/ExclusionRule.hpp>
#include <system/access/CleanupAccessChecking.hpp>
#include <system/workspace/WorkspaceModels.hpp>
#include <system/workspace/WorkspaceServicing.hpp>

namespace sorvel {

// What a one-click session's job hands over (WorkspaceState+SmartCleanup.cpp).
struct SmartCleanupEnd;

// What the view model is built over beside AppState. Every member left empty is the
// application's own, made as the constructor says; a test passes its own for all.
struct WorkspaceCollaborators {
    // None: a CleanupService over CleanupConfiguration::currentUser(), a
    // MacCleanupActivityService with a command runner of its own, and the exclusion
    // store.
    std::shared_ptr<CleanupServicing> cleanup;
    // None: a WorkspaceService over the exclusion store, a command runner of its
    // own, the stores' data folder as its history folder, the default node budget,
    // privileged only as root.
    std::shared_ptr<WorkspaceServicing> workspace;
    // None: AppState's store.
    std::shared_ptr<ExclusionStore> exclusions;
    // The reads and writes of the rules; empty: those of the exclusion store.
    std::function<std::vector<ExclusionRule>()> loadExclusions;
    std::function<void(const std::vector<ExclusionRule>&)> saveExclusions;
    // The disk mode's first folder; none: the current user's home folder.
    std::optional<URL> diskRoot;
    // The folder chooser of the folder modes; none: choosing a folder does nothing.
    std::shared_ptr<FolderChoosing> folders;
    // The file-access check; none: the application's checker over the cleanup
    // service, which prepares access when it can.
    std::shared_ptr<CleanupAccessChecking> accessChecker;
    // Whether the application is active; none: one of the view model's own, active.
    // The status is sampled only while it is.
    std::shared_ptr<ApplicationActivity> activity;
    // The pause between two status samples; none: two seconds on a timer.
    std::shared_ptr<MonitoringSleep> monitoringSleep;
    // A test's seam: called on the session's worker before it asks whether the
    // session was stopped before it began.
    std::function<void()> smartSessionStarting;
    // A test's seam: called on the worker before it looks up which reports hold a
    // path a removal deleted.
    std::function<void()> deletedPathLookupStarting;
    // The long jobs' pool: scans of every mode, their retired predecessors still
    // finding their stop, a preparation and a deletion all run at once.
    int serviceThreads = 16;
};

class WorkspaceState final : public QObject {
    Q_OBJECT
    // WorkspaceFrame's enumerations, as their integer values.
    Q_PROPERTY(int section READ sectionValue NOTIFY sectionChanged)
    Q_PROPERTY(int cleanTab READ cleanTabValue NOTIFY cleanTabChanged)
    Q_PROPERTY(int systemTab READ systemTabValue NOTIFY systemTabChanged)
    Q_PROPERTY(int applicationsTab READ applicationsTabValue NOTIFY applicationsTabChanged)
    Q_PROPERTY(QString message READ messageText WRITE setMessageText NOTIFY messageChanged)
    Q_PROPERTY(bool smartScanning READ smartScanning NOTIFY smartScanningChanged)
    Q_PROPERTY(bool filesScanning READ filesScanning NOTIFY filesScanningChanged)
    Q_PROPERTY(bool projectsScanning READ projectsScanning NOTIFY projectsScanningChanged)
    Q_PROPERTY(bool installersScanning READ installersScanning NOTIFY installersScanningChanged)
    Q_PROPERTY(bool diskScanning READ diskScanning NOTIFY diskScanningChanged)
    Q_PROPERTY(QStringList projectRoots READ projectRootPaths NOTIFY projectRootsChanged)
    Q_PROPERTY(QStringList installerRoots READ installerRootPaths NOTIFY installerRootsChanged)
    Q_PROPERTY(QString diskRoot READ diskRootPath NOTIFY diskRootChanged)
    Q_PROPERTY(bool hasCleanupPlan READ hasCleanupPlan NOTIFY cleanupPlanChanged)
    Q_PROPERTY(bool cleanupPreparing READ cleanupPreparing NOTIFY cleanupPreparingChanged)
    Q_PROPERTY(bool cleanupRemoving READ cleanupRemoving NOTIFY cleanupRemovingChanged)
    Q_PROPERTY(bool exclusionsReady READ exclusionsReady NOTIFY exclusionsReadyChanged)
    Q_PROPERTY(bool exclusionsLoading READ exclusionsLoading NOTIFY exclusionsLoadingChanged)
    Q_PROPERTY(bool exclusionsSaving READ exclusionsSaving NOTIFY exclusionsSavingChanged)
    Q_PROPERTY(QString exclusionsLoadError READ exclusionsLoadErrorText NOTIFY exclusionsLoadErrorChanged)
    Q_PROPERTY(QString exclusionsSaveError READ exclusionsSaveErrorText NOTIFY exclusionsSaveErrorChanged)
    // Derived from the section, the clean tab, the reports and the selections.
    Q_PROPERTY(int activeCleanupMode READ activeCleanupModeValue NOTIFY activeCleanupChanged)
    Q_PROPERTY(qulonglong cleanupMeasuredBytes READ cleanupMeasuredBytesValue NOTIFY activeCleanupChanged)
    Q_PROPERTY(bool cleanupHasUnknownSizes READ cleanupHasUnknownSizes NOTIFY activeCleanupChanged)
    Q_PROPERTY(int activeCleanupSelectionCount READ activeCleanupSelectionCount NOTIFY activeCleanupChanged)
    // The one-click cleanup (SmartCleanupState as its integer value) and its check.
    Q_PROPERTY(int smartCleanupState READ smartCleanupStateValue NOTIFY smartCleanupStateChanged)
    Q_PROPERTY(bool smartCleanupBusy READ smartCleanupBusy NOTIFY smartCleanupStateChanged)
    Q_PROPERTY(bool smartCleanupConsent READ smartCleanupConsent WRITE setSmartCleanupConsent NOTIFY
                   smartCleanupConsentChanged)
    Q_PROPERTY(bool systemRefreshing READ systemRefreshing NOTIFY systemRefreshingChanged)
    Q_PROPERTY(bool systemMonitoring READ systemMonitoring NOTIFY systemMonitoringChanged)
    Q_PROPERTY(bool systemMonitoringEnabled READ systemMonitoringEnabled WRITE setSystemMonitoringEnabled
                   NOTIFY systemMonitoringEnabledChanged)
    Q_PROPERTY(bool maintenanceRunning READ maintenanceRunning NOTIFY maintenanceRunningChanged)
    Q_PROPERTY(bool hasMaintenancePlan READ hasMaintenancePlan NOTIFY maintenancePlanChanged)
    Q_PROPERTY(int pendingFileAccessMode READ pendingFileAccessModeValue NOTIFY pendingFileAccessModeChanged)
    Q_PROPERTY(bool fileAccessChecking READ fileAccessChecking NOTIFY fileAccessCheckingChanged)
    Q_PROPERTY(QString fileAccessError READ fileAccessErrorText NOTIFY fileAccessErrorChanged)
    Q_PROPERTY(
        QStringList fileAccessRefusedPaths READ fileAccessRefusedPathTexts NOTIFY fileAccessErrorChanged)
    // The check's progress card: title, path (empty: none), checks (empty: none), closingNote.
    Q_PROPERTY(
        QVariantMap fileAccessProgressFace READ fileAccessProgressFace NOTIFY fileAccessProgressChanged)

public:
    WorkspaceState(AppState& appState, WorkspaceCollaborators collaborators = {}, QObject* parent = nullptr);
    ~WorkspaceState() override;
    WorkspaceState(const WorkspaceState&) = delete;
    WorkspaceState& operator=(const WorkspaceState&) = delete;

    // The update gate: false makes preparing and deleting a cleanup plan do nothing.
    // Scans, exclusion saves and reloads do not ask it. Asked on the GUI thread; the
    // program entry replaces it.
    std::function<bool()> mutationAllowed = [] {
        return true;
    };

    // Place and navigation.
    WorkspaceSection section() const noexcept { return m_section; }
    CleanTab cleanTab() const noexcept { return m_cleanTab; }
    SystemTab systemTab() const noexcept { return m_systemTab; }
    ApplicationsTab applicationsTab() const noexcept { return m_applicationsTab; }
    void navigate(WorkspaceSection section);
    void selectSystemTab(SystemTab tab);
    void selectApplicationsTab(ApplicationsTab tab);
    void selectCleanTab(CleanTab tab);
    // The uninstaller's chooser of an application by hand; the one chosen is shown
    // in the applications list of the applications section.
    Q_INVOKABLE void pickApplication();
    void selectPickedApplication(const ApplicationRecord& application);
    Q_INVOKABLE void refreshCurrentSection();
    Q_INVOKABLE void navigate(int section);
    Q_INVOKABLE void selectSystemTab(int tab);
    Q_INVOKABLE void selectApplicationsTab(int tab);
    Q_INVOKABLE void selectCleanTab(int tab);

    // The window's one-line message; the banner writes none when dismissed. Every
    // message is a warning but the outcome of a deletion or a maintenance run in
    // which everything asked for was done.
    const std::optional<std::string>& message() const noexcept { return m_message; }
    MessageTone messageTone() const noexcept { return m_messageTone; }
    // The scan mode whose deletion's outcome or refused plan the message tells, which
    // belongs to that mode's screen; none for every other message.
    std::optional<CleanupScanMode> messageMode() const noexcept { return m_messageMode; }
    void setMessage(std::optional<std::string> message, MessageTone tone = MessageTone::warning);
    Q_INVOKABLE void clearMessage() { setMessage(std::nullopt); }

    // The scan mode whose report a removal result recorded by this view model was
    // made of (smart for the one-click cleanup); none for any other result, such as
    // an uninstall's. The window shows a result on the screen it came from.
    std::optional<CleanupScanMode> resultMode(const UUID& resultID) const noexcept;
    // Whether that result's screen has moved on since: a folder scan's result tells
    // of the folder it was made in, and goes once another folder is chosen there or
    // the tab scans again.
    bool resultSuperseded(const UUID& resultID) const noexcept;

    // Newest first.
    const std::vector<MaintenanceResult>& maintenanceHistory() const noexcept { return m_maintenanceHistory; }
    bool maintenanceRunning() const noexcept { return m_maintenanceRunning; }
    const std::set<MaintenanceTask>& selectedMaintenance() const noexcept { return m_selectedMaintenance; }
    // The screen ticks tasks by writing the whole set.
    void setSelectedMaintenance(std::set<MaintenanceTask> tasks);
    // The tasks awaiting confirmation, in run order; the sheet shows while present.
    const std::optional<std::vector<MaintenanceTask>>& maintenancePlan() const noexcept {
        return m_maintenancePlan;
    }
    bool hasMaintenancePlan() const noexcept { return m_maintenancePlan.has_value(); }
    Q_INVOKABLE void prepareMaintenance();
    // The sheet's cancel; nothing while a run is in progress.
    Q_INVOKABLE void cancelMaintenancePlan();
    // Refused while the smart cleanup is busy, an uninstall runs or a cleanup plan
    // is being deleted, and while a run is in progress.
    Q_INVOKABLE void executeMaintenance();
    // The pnpm store ticked alone, then the maintenance screen.
    Q_INVOKABLE void preparePnpmMaintenance();
    // Why a task cannot run on this system (its program is missing), as last read
    // off this thread; none for a task that may run, and for every task until the
    // first read has answered.
    const std::optional<std::string>& maintenanceUnavailableReason(MaintenanceTask task) const noexcept {
        return m_maintenanceUnavailable[static_cast<std::size_t>(task)];
    }
    // The maintenance data read again: the stored history (merged with the runs of
    // this session) and which tasks this system can run.
    Q_INVOKABLE void reloadMaintenance();

    // Status samples. One at a time; the monitor samples only while the status
    // screen is visible and the application active.
    const std::optional<SystemStatusReport>& systemStatus() const noexcept { return m_systemStatus; }
    bool systemRefreshing() const noexcept { return m_systemRefreshing; }
    bool systemMonitoring() const noexcept { return m_systemMonitoring; }
    bool systemMonitoringEnabled() const noexcept { return m_systemMonitoringEnabled; }
    void setSystemMonitoringEnabled(bool enabled);
    bool monitoringVisible() const noexcept { return m_monitoringVisible; }
    // The status screen's own flag: true on screen, false when it disappears.
    Q_INVOKABLE void setMonitoringVisible(bool visible);
    SystemStatusHistorySeries& systemStatusHistory() noexcept { return m_statusHistory; }
    ApplicationActivity& activity() const noexcept { return *m_activity; }
    Q_INVOKABLE void refreshSystemStatus();
    // The overview's sample: as refreshSystemStatus(), and when that sample has no
    // processor load (the first one, or one long after the last), one more after the
    // monitoring pause, without starting the monitor. The window's start-up task,
    // the overview's visits and its refresh ask it.
    Q_INVOKABLE void refreshOverview();
    Q_INVOKABLE void startSystemMonitoring();
    Q_INVOKABLE void stopMonitoringRun();

    // Scans, per mode.
    CleanupScanMode activeCleanupMode() const noexcept;
    const SharedCleanupReport& report(CleanupScanMode mode) const noexcept { return state(mode).report; }
    bool scanning(CleanupScanMode mode) const noexcept { return state(mode).scanning; }
    // Present only while the mode's scan runs.
    const std::optional<CleanupScanProgress>& cleanupProgress(CleanupScanMode mode) const noexcept {
        return state(mode).progress;
    }
    const std::vector<URL>& projectRoots() const noexcept { return m_projectRoots; }
    const std::vector<URL>& installerRoots() const noexcept { return m_installerRoots; }
    const URL& diskRoot() const noexcept { return m_diskRoot; }
    const std::optional<DiskUsageReport>& diskReport() const noexcept { return m_diskReport; }
    // Only the first root is scanned; an empty list scans the fixed targets.
    void startScan(CleanupScanMode mode, std::vector<URL> roots);
    void stopScan(CleanupScanMode mode);
    Q_INVOKABLE void startScan(int mode, const QStringList& roots);
    Q_INVOKABLE void stopScan(int mode);
    Q_INVOKABLE void scanProjects();
    Q_INVOKABLE void scanInstallers();
    // Shows the folder chooser; `handler` gets the chosen folder's standardized file
    // URL (links not resolved). Nothing happens on cancel.
    void chooseFolder(FolderKind kind, std::function<void(const URL&)> handler);
    Q_INVOKABLE void addProjectRoot();
    Q_INVOKABLE void chooseInstallerRoot();
    Q_INVOKABLE void chooseDiskRoot();
    void chooseDiskRoot(const URL& url);

    // Selection, per mode: rows of the mode's report.
    const CleanupSelection& cleanupSelection(CleanupScanMode mode) const noexcept {
        return state(mode).selection;
    }
    std::set<std::string> cleanupSelectionIDs(CleanupScanMode mode) const;
    std::set<std::string> activeCleanupSelection() const;
    // Whether an enabled rule covers row `row` of the mode's report for its scope.
    bool isExcluded(CleanupScanMode mode, std::size_t row) const noexcept;
    bool canSelectCleanup(const CleanupCandidate& candidate) const;
    // The same for a row of the active mode's report.
    bool canSelectCleanup(std::size_t row) const;
    // Whether the item may be selected in the active mode, and why not.
    CleanupAvailability cleanupAvailability(const CleanupCandidate& candidate) const;
    void toggleCleanup(const CleanupCandidate& candidate);
    Q_INVOKABLE void toggleCleanup(const QString& id);
    // The candidates, ids or rows of the active report shown now: all of the
    // selectable ones become selected, or, when all of them are, none.
    void toggleVisibleCleanup(std::span<const CleanupCandidate> candidates);
    void toggleVisibleCleanup(std::span<const std::string> ids);
    void toggleVisibleCleanupRows(std::span<const std::size_t> rows);
    // Of the active selection, with nested and repeated paths counted once: the
    // measured size, its saturating bytes, and whether an unmeasured item is left
    // that no measured selected folder holds.
    CleanupMeasuredSize cleanupMeasuredSize() const;
    std::uint64_t cleanupMeasuredBytes() const;
    bool cleanupHasUnknownSizes() const;
    int activeCleanupSelectionCount() const noexcept;

    // Plans.
    const std::shared_ptr<const CleanupRemovalPlan>& cleanupPlan() const noexcept { return m_cleanupPlan; }
    // Each item at most once, since the last preparation began.
    const std::vector<CleanupPreparationSkip>& cleanupPreparationSkippedItems() const noexcept {
        return *m_skippedItems;
    }
    // The same list as one shared value: a new list only when a preparation adds to it.
    using SharedSkips = SharedCleanupSkips;
    const SharedSkips& cleanupPreparationSkips() const noexcept { return m_skippedItems; }
    // What the confirmation sheet reads of every item of cleanupPlan(), made with it
    // on the preparation's worker; none without a plan.
    const std::shared_ptr<const CleanupPlanFacts>& cleanupPlanFacts() const noexcept {
        return m_cleanupPlanFacts;
    }
    bool hasCleanupPlan() const noexcept { return m_cleanupPlan != nullptr; }
    bool cleanupPreparing() const noexcept { return m_cleanupPreparing; }
    bool cleanupRemoving() const noexcept { return m_cleanupRemoving; }
    // Preparing and deleting are refused while a maintenance run is in progress.
    void prepare(SharedCleanupReport report, std::set<std::string> ids);
    // prepare() with the active mode's report and selection.
    Q_INVOKABLE void prepareActiveSelection();
    void removeFromCleanupPlan(const std::string& id);
    Q_INVOKABLE void removeFromCleanupPlan(const QString& id) { removeFromCleanupPlan(utf8(id)); }
    Q_INVOKABLE void cancelCleanupPlan();
    Q_INVOKABLE void executeCleanup();
    // Whether retired jobs are still being awaited; `waiter` runs once every job
    // retired so far has ended (at once when none is pending).
    bool cleanupDrainPending() const noexcept { return m_pendingCleanupDrain != nullptr; }
    void whenCleanupDrained(std::function<void()> waiter);

    // The one-click cleanup.
    SmartCleanupState smartCleanupState() const noexcept { return m_smartCleanupState; }
    bool smartCleanupBusy() const noexcept { return isBusy(m_smartCleanupState); }
    bool smartCleanupConsent() const noexcept { return m_smartCleanupConsent; }
    // True is refused while the smart cleanup is busy.
    void setSmartCleanupConsent(bool consent);
    const std::optional<CleanupStreamingProgress>& smartCleanupProgress() const noexcept {
        return m_smartCleanupProgress;
    }
    const std::optional<CleanupStreamingResult>& smartCleanupResult() const noexcept {
        return m_smartCleanupResult;
    }
    // The rows of the result's report that were kept (savedItems), found on the
    // session's worker with the result; empty without a result.
    const std::vector<std::size_t>& smartCleanupSavedItems() const noexcept {
        return m_smartCleanupSavedItems;
    }
    const std::optional<UUID>& smartCleanupSessionID() const noexcept { return m_smartCleanupSessionID; }
    // The overview's "Умная очистка": the smart cleanup tab with its consent step, or,
    // while a session is busy, that running session.
    Q_INVOKABLE void openSmartCleanup();
    // After the consent: checks access, then runs the session off the GUI thread.
    Q_INVOKABLE void startSmartCleanup();
    // Closes the check, or asks the service to stop the session; never waits.
    Q_INVOKABLE void stopSmartCleanup();
    Q_INVOKABLE void resetSmartCleanup();
    // A test's seam: whether the session's job has not ended yet.
    bool smartCleanupSessionRunning() const noexcept { return m_smartSessionRunning; }

    // The file-access check before a smart cleanup and before a files scan. Only one
    // is open at a time; a refused one stays open until closed or checked again.
    const std::optional<CleanupScanMode>& pendingFileAccessMode() const noexcept {
        return m_pendingFileAccessMode;
    }
    bool fileAccessChecking() const noexcept { return m_fileAccessChecking; }
    const std::optional<std::string>& fileAccessError() const noexcept { return m_fileAccessError; }
    // The refused places of that refusal, at most the first three.
    const std::vector<URL>& fileAccessRefusedPaths() const noexcept { return m_fileAccessRefusedPaths; }
    const std::optional<CleanupScanProgress>& fileAccessProgress() const noexcept {
        return m_fileAccessProgress;
    }
    // A check that starts the mode's scan when it passes.
    void requestFileAccessScan(CleanupScanMode mode);
    Q_INVOKABLE void requestFileAccessScan(int mode);
    Q_INVOKABLE void cancelFileAccessSetup();
    // The notice's retry: the pending check of that mode again, else a new files
    // check; nothing for the other modes.
    void retryFileAccessScan(CleanupScanMode mode);
    Q_INVOKABLE void retryFileAccessScan(int mode);
    // The pending check again with its intent (a scan when none); nothing when no
    // check is pending.
    Q_INVOKABLE void retryPendingFileAccess();
    // The same once the application is active again, unless a check runs or a
    // cleanup plan is being deleted.
    Q_INVOKABLE void recheckPendingFileAccess();

    // Exclusion rules, as last read from the store.
    const std::vector<ExclusionRule>& exclusions() const noexcept { return m_exclusions; }
    bool exclusionsReady() const noexcept { return m_exclusionsReady; }
    bool exclusionsLoading() const noexcept { return m_exclusionsLoading; }
    bool exclusionsSaving() const noexcept { return m_exclusionsSaving; }
    const std::optional<std::string>& exclusionsLoadError() const noexcept { return m_exclusionsLoadError; }
    // The last save's own failure; none at start, while saving and after a save
    // that was written (also when reading it back failed: that is a load error).
    const std::optional<std::string>& exclusionsSaveError() const noexcept { return m_exclusionsSaveError; }
    Q_INVOKABLE void reloadExclusions();
    void saveExclusions(std::vector<ExclusionRule> rules);
    // Whether an enabled rule of scope `all` or `scope` equals, holds or lies inside
    // the URL, compared as the preview compares paths.
    static bool excluded(const URL& url, ExclusionScope scope, std::span<const ExclusionRule> rules);

    AppState& appState() const noexcept { return m_appState; }
    CleanupServicing& cleanup() const noexcept { return *m_cleanup; }
    WorkspaceServicing& workspace() const noexcept { return *m_workspace; }

    // A test's seam: runs until no job runs or waits to be delivered.
    bool settleJobs(int milliseconds);
    // Jobs started and not yet delivered (a benchmark's and test's view).
    int unfinishedJobs() const noexcept { return m_quickJobs.unfinished() + m_jobs.unfinished(); }

    // Properties as Qt reads them.
    int sectionValue() const noexcept { return static_cast<int>(m_section); }
    int cleanTabValue() const noexcept { return static_cast<int>(m_cleanTab); }
    int systemTabValue() const noexcept { return static_cast<int>(m_systemTab); }
    int applicationsTabValue() const noexcept { return static_cast<int>(m_applicationsTab); }
    QString messageText() const { return qOptionalString(m_message); }
    void setMessageText(const QString& message);
    bool smartScanning() const noexcept { return scanning(CleanupScanMode::smart); }
    bool filesScanning() const noexcept { return scanning(CleanupScanMode::files); }
    bool projectsScanning() const noexcept { return scanning(CleanupScanMode::projects); }
    bool installersScanning() const noexcept { return scanning(CleanupScanMode::installers); }
    bool diskScanning() const noexcept { return scanning(CleanupScanMode::disk); }
    QStringList projectRootPaths() const;
    QStringList installerRootPaths() const;
    QString diskRootPath() const { return qString(m_diskRoot.path()); }
    QString exclusionsLoadErrorText() const { return qOptionalString(m_exclusionsLoadError); }
    QString exclusionsSaveErrorText() const { return qOptionalString(m_exclusionsSaveError); }
    int activeCleanupModeValue() const noexcept { return static_cast<int>(activeCleanupMode()); }
    qulonglong cleanupMeasuredBytesValue() const { return cleanupMeasuredBytes(); }
    int smartCleanupStateValue() const noexcept { return static_cast<int>(m_smartCleanupState); }
    // -1 when no check is pending.
    int pendingFileAccessModeValue() const noexcept {
        return m_pendingFileAccessMode ? static_cast<int>(*m_pendingFileAccessMode) : -1;
    }
    QString fileAccessErrorText() const { return qOptionalString(m_fileAccessError); }
    QStringList fileAccessRefusedPathTexts() const;
    QVariantMap fileAccessProgressFace() const;

signals:
    void sectionChanged();
    void cleanTabChanged();
    void systemTabChanged();
    void applicationsTabChanged();
    void messageChanged();
    void maintenanceHistoryChanged();
    void maintenanceAvailabilityChanged();
    void smartScanningChanged();
    void filesScanningChanged();
    void projectsScanningChanged();
    void installersScanningChanged();
    void diskScanningChanged();
    // The mode's report was assigned (none included).
    void reportChanged(CleanupScanMode mode);
    // The mode's selection was assigned or changed.
    void cleanupSelectionChanged(CleanupScanMode mode);
    // The mode's progress entry was assigned or removed.
    void cleanupProgressChanged(CleanupScanMode mode);
    void projectRootsChanged();
    void installerRootsChanged();
    void diskRootChanged();
    void diskReportChanged();
    void cleanupPlanChanged();
    void cleanupPreparationSkippedItemsChanged();
    void cleanupPreparingChanged();
    void cleanupRemovingChanged();
    // A result this view model recorded was superseded on its screen.
    void resultSupersededChanged();
    void exclusionsChanged();
    void exclusionsReadyChanged();
    void exclusionsLoadingChanged();
    void exclusionsSavingChanged();
    void exclusionsLoadErrorChanged();
    void exclusionsSaveErrorChanged();
    // The active mode, its report or its selection may have changed.
    void activeCleanupChanged();
    void systemStatusChanged();
    void systemRefreshingChanged();
    void systemMonitoringChanged();
    void systemMonitoringEnabledChanged();
    void selectedMaintenanceChanged();
    void maintenancePlanChanged();
    void maintenanceRunningChanged();
    void smartCleanupStateChanged();
    void smartCleanupConsentChanged();
    void smartCleanupProgressChanged();
    void smartCleanupResultChanged();
    void pendingFileAccessModeChanged();
    void fileAccessCheckingChanged();
    // The error and the refused places together.
    void fileAccessErrorChanged();
    void fileAccessProgressChanged();

private:
    // What a scan mode keeps.
    struct ModeState {
        SharedCleanupReport report;
        CleanupSelection selection;
        // Per row of the report: whether a rule covers it for the report's scope.
        std::vector<std::uint8_t> excluded;
        std::optional<CleanupScanProgress> progress;
        bool scanning = false;
        std::optional<TrackedJob> task;
        Generation generation;
    };
    // What an exclusion read gives: the rules and their keys, made on the worker.
    struct LoadedRules {
        std::vector<ExclusionRule> rules;
        std::shared_ptr<const ExclusionRuleKeys> keys;
    };
    static LoadedRules keyed(std::vector<ExclusionRule> rules);

    ModeState& state(CleanupScanMode mode) noexcept { return m_modes[static_cast<std::size_t>(mode)]; }
    const ModeState& state(CleanupScanMode mode) const noexcept {
        return m_modes[static_cast<std::size_t>(mode)];
    }

    // Start-up.
    void startStartJob();
    void loadMaintenanceHistory();
    void loadMaintenanceAvailability();
    void mergeMaintenanceHistory(std::vector<MaintenanceResult> loaded);

    // Removals.
    void latestResultChanged();
    struct DeletedPathsAnswer;
    void invalidateDeletedReports(const std::shared_ptr<const RemovalResult>& result);
    void dropDeletedPaths(DeletedPathsAnswer answer);

    // Scans.
    void setScanning(bool scanning, CleanupScanMode mode);
    void setReport(SharedCleanupReport report, CleanupScanMode mode);
    void setSelection(CleanupSelection selection, CleanupScanMode mode);
    void setProgress(std::optional<CleanupScanProgress> progress, CleanupScanMode mode);
    void receiveProgress(CleanupScanMode mode, Generation::Token token, const CleanupScanProgress& progress);
    bool scanIsStale(CleanupScanMode mode, Generation::Token token, const TrackedJob& job) const;
    void finishScan(CleanupScanMode mode, const SharedCleanupReport& report, const TrackedJob& job);
    void measureDisk(Generation::Token token, const TrackedJob& job);
    void endScan(CleanupScanMode mode, const SharedCleanupReport& report);
    void setRoots(CleanupScanMode mode, const URL& folder);
    SharedCleanupReport stoppedReport(CleanupScanMode mode) const;
    // The rows of the active report among `rows` that the selection may take
    // (tests 5 and 6 of canSelectCleanup), and the toggle over them.
    void toggleRows(std::vector<std::size_t> rows);
    bool selectableRow(const ModeState& mode, std::size_t row) const;

    // Plans.
    using SelectionIDs = std::function<std::set<std::string>()>;
    void startPreparation(SharedCleanupReport report, SelectionIDs ids, PreparationGate::Token token,
                          std::shared_ptr<const CleanupRemovalPlan> replaced);
    void presentCleanupPlan(PreparedPlan prepared, SharedCleanupReport report);
    void endPreparation(PreparationGate::Token token);
    void failPreparation(PreparationGate::Token token, bool replacing, CleanupScanMode mode,
                         const std::exception_ptr& error);
    void cancelInService(const UUID& planID);
    void retireCleanupTask(std::optional<TrackedJob>& job);
    void finishRemoval(const UUID& planID, CleanupScanMode mode, const SharedCleanupReport& planReport,
                       RemovalResult result);
    void dropPlanReport(CleanupScanMode mode, const SharedCleanupReport& planReport,
                        const RemovalResult& result);
    void supersedeResult(CleanupScanMode mode);
    void addHistoryFailure(const OutcomeMessage& outcome, CleanupScanMode mode);
    void showMessage(std::optional<std::string> message, MessageTone tone,
                     std::optional<CleanupScanMode> mode);
    // A removal that met another cleanup operation and so attempted nothing.
    static bool isBusyRemoval(const RemovalResult& result);
    void setCleanupPlan(std::shared_ptr<const CleanupRemovalPlan> plan);
    void clearSkippedItems();
    void setCleanupPreparing(bool preparing);
    void setCleanupRemoving(bool removing);

    // Status and maintenance.
    struct StatusTask {
        std::uint64_t id = 0;
        Generation::Token generation = 0;
        std::stop_source stop;
        // Run once the sample has ended, published or not.
        std::vector<std::function<void()>> waiters;
    };
    void refreshSystemStatus(Generation::Token generation, std::function<void()> then);
    void monitorCycle(Generation::Token monitoring);
    void overviewSampled(Generation::Token overview);
    void cancelOverviewPause();
    void activityChanged();
    void setMaintenancePlan(std::optional<std::vector<MaintenanceTask>> plan);
    void setMaintenanceRunning(bool running);
    void setSystemRefreshing(bool refreshing);
    void setSystemMonitoring(bool monitoring);

    // The one-click cleanup and the file-access check.
    void requestFileAccessScan(CleanupScanMode mode, AccessIntent intent);
    void closeFileAccess();
    void finishAccessCheck(CleanupScanMode mode, Generation::Token token, const std::stop_source& job,
                           const CleanupAccessAssessment& assessment);
    bool accessCheckIsCurrent(CleanupScanMode mode, Generation::Token token,
                              const std::stop_source& job) const;
    void receiveAccessProgress(CleanupScanMode mode, Generation::Token token,
                               const CleanupScanProgress& progress);
    void runSmartCleanup();
    void receiveSessionProgress(const CleanupStreamingProgress& progress);
    void finishSession(const UUID& sessionID, JobOutcome<SmartCleanupEnd> outcome);
    void endSession();
    void failSmartCleanup(std::string message);
    void setSmartCleanupState(SmartCleanupState state);
    void setSmartCleanupProgress(std::optional<CleanupStreamingProgress> progress);
    void setSmartCleanupResult(std::optional<CleanupStreamingResult> result,
                               std::vector<std::size_t> savedItems = {});
    void setPendingFileAccessMode(std::optional<CleanupScanMode> mode);
    void setFileAccessChecking(bool checking);
    void setFileAccessError(std::optional<std::string> error, std::vector<URL> refusedPaths = {});
    void setFileAccessProgress(std::optional<CleanupScanProgress> progress);

    // Exclusions.
    void loadExclusions(std::function<void()> then);
    void adoptExclusions(LoadedRules loaded);
    void applyExclusions();
    void refreshExcludedRows(ModeState& mode) const;
    void setExclusionsReady(bool ready);
    void setExclusionsLoading(bool loading);
    void setExclusionsSaving(bool saving);
    void setExclusionsLoadError(std::optional<std::string> error);
    void setExclusionsSaveError(std::optional<std::string> error);

    // Navigation and published setters.
    void leavePlace();
    void setSection(WorkspaceSection section);
    void setCleanTab(CleanTab tab);
    void setSystemTab(SystemTab tab);
    void setApplicationsTab(ApplicationsTab tab);
    void setDiskReport(std::optional<DiskUsageReport> report);
    void emitScanning(CleanupScanMode mode);

    // Collaborators.
    AppState& m_appState;
    std::shared_ptr<ExclusionStore> m_exclusionStore;
    std::shared_ptr<CleanupServicing> m_cleanup;
    std::shared_ptr<WorkspaceServicing> m_workspace;
    std::function<std::vector<ExclusionRule>()> m_loadExclusions;
    std::function<void(const std::vector<ExclusionRule>&)> m_saveExclusions;
    std::shared_ptr<FolderChoosing> m_folders;

    // Place.
    WorkspaceSection m_section = WorkspaceSection::overview;
    CleanTab m_cleanTab = CleanTab::smart;
    SystemTab m_systemTab = SystemTab::status;
    ApplicationsTab m_applicationsTab = ApplicationsTab::applications;
    std::optional<std::string> m_message;
    MessageTone m_messageTone = MessageTone::warning;
    std::optional<CleanupScanMode> m_messageMode;
    // The last removal result this view model recorded, and the mode it came from.
    struct ResultOrigin {
        UUID id;
        CleanupScanMode mode;
        bool superseded = false;
    };
    std::optional<ResultOrigin> m_resultOrigin;
    std::vector<MaintenanceResult> m_maintenanceHistory;
    bool m_maintenanceRunning = false;
    std::set<MaintenanceTask> m_selectedMaintenance;
    std::optional<std::vector<MaintenanceTask>> m_maintenancePlan;
    std::array<std::optional<std::string>, allMaintenanceTasks.size()> m_maintenanceUnavailable;
    Generation m_maintenanceAvailabilityGeneration;

    // Status.
    std::shared_ptr<ApplicationActivity> m_activity;
    std::shared_ptr<MonitoringSleep> m_sleep;
    std::optional<SystemStatusReport> m_systemStatus;
    bool m_systemRefreshing = false;
    bool m_systemMonitoring = false;
    bool m_systemMonitoringEnabled = true;
    bool m_monitoringVisible = false;
    SystemStatusHistorySeries m_statusHistory;
    Generation m_statusGeneration;
    Generation m_monitoringGeneration;
    std::optional<StatusTask> m_statusTask;
    std::uint64_t m_statusTaskCount = 0;
    std::function<void()> m_cancelSleep;
    // The overview's second sample: its pause, and the generation a newer request,
    // the monitor or the destructor renews.
    Generation m_overviewGeneration;
    std::function<void()> m_cancelOverviewPause;

    // Scans.
    std::array<ModeState, EnumCases<CleanupScanMode>::all.size()> m_modes;
    std::vector<URL> m_projectRoots;
    std::vector<URL> m_installerRoots;
    URL m_diskRoot;
    std::optional<DiskUsageReport> m_diskReport;
    // Renewed by every disk report set: a lookup's answer about the report it saw.
    std::uint64_t m_diskReportBasis = 0;
    std::function<void()> m_deletedPathLookupStarting;

    // Plans.
    std::shared_ptr<const CleanupRemovalPlan> m_cleanupPlan;
    // The plan's items as rows of m_preparedReport, as the preparation's worker
    // found them: taking one out changes one row of the selection.
    std::optional<CleanupSelection> m_cleanupPlanRows;
    std::shared_ptr<const CleanupPlanFacts> m_cleanupPlanFacts;
    SharedSkips m_skippedItems = sharedList(std::vector<CleanupPreparationSkip>());
    bool m_cleanupPreparing = false;
    bool m_cleanupRemoving = false;
    SharedCleanupReport m_preparedReport;
    PreparationGate m_preparationGate;
    std::optional<TrackedJob> m_preparationTask;
    std::shared_ptr<JobCompletion> m_pendingCleanupDrain;
    Generation m_cleanupDrainGeneration;
    // The result of the deletion in flight until it is recorded; a destructor that
    // finds one here appends it to the history itself.
    std::shared_ptr<std::optional<RemovalResult>> m_unrecordedRemoval;

    // The one-click cleanup.
    std::shared_ptr<CleanupAccessChecking> m_accessChecker;
    std::function<void()> m_smartSessionStarting;
    SmartCleanupState m_smartCleanupState = SmartCleanupState::ready;
    bool m_smartCleanupConsent = false;
    std::optional<CleanupStreamingProgress> m_smartCleanupProgress;
    std::optional<CleanupStreamingResult> m_smartCleanupResult;
    std::vector<std::size_t> m_smartCleanupSavedItems;
    std::optional<UUID> m_smartCleanupSessionID;
    bool m_smartSessionRunning = false;
    // Set by a stop that comes before the session's worker has asked the service.
    std::shared_ptr<std::atomic<bool>> m_sessionStopped;
    // The session's removal result until it is recorded, as m_unrecordedRemoval.
    std::shared_ptr<std::optional<RemovalResult>> m_unrecordedSession;

    // The file-access check.
    std::optional<CleanupScanMode> m_pendingFileAccessMode;
    bool m_fileAccessChecking = false;
    std::optional<std::string> m_fileAccessError;
    std::vector<URL> m_fileAccessRefusedPaths;
    std::optional<CleanupScanProgress> m_fileAccessProgress;
    std::optional<AccessIntent> m_accessIntent;
    std::optional<std::stop_source> m_accessTask;
    Generation m_accessGeneration;

    // Exclusions.
    std::vector<ExclusionRule> m_exclusions;
    std::shared_ptr<const ExclusionRuleKeys> m_exclusionKeys = std::make_shared<const ExclusionRuleKeys>();
    bool m_exclusionsReady = false;
    bool m_exclusionsLoading = true;
    bool m_exclusionsSaving = false;
    std::optional<std::string> m_exclusionsLoadError;
    std::optional<std::string> m_exclusionsSaveError;
    Generation m_exclusionGeneration;

    // Last, so that they are stopped and joined before anything above goes.
    JobRunner m_quickJobs;
    JobRunner m_jobs;
};

} // namespace sorvel
