#pragma once

// The view model of the uninstaller and of the startup and extension tabs: the
// installed applications, the related files of every measured one, the ticked
// files, the leftovers of removed applications, the startup items and
// extensions, the removal history, the pending removal plan and the latest result.
// One instance lives on the GUI thread for the whole run; every value the screens
// read is a Q_PROPERTY with a change signal, or a list model.
//
// Work is divided into modules; exactly one is current, and switching to one or
// reloading it starts at most one load. Every service call runs as a job of
// Jobs.hpp on this object's pool: the module load (moduleTask, moduleGeneration),
// the measurement of related files one application at a time, the selected one
// first (measurementTask, generation), and the history jobs (historyTask,
// historyGeneration). A job publishes only while its generation is current, its
// handle was not stopped and, for the module and measurement jobs, the module is
// the one it started for. The destructor stops every job and joins it, so no
// worker is left on services this object owned (a removal that has begun finishes
// first).
//
// The lists the user scrolls are models rebuilt in place on change: the searched
// and sorted applications (filteredApps) and leftovers (filteredLeftovers), and
// the selected entry's related files, flattened into groups and rows
// (relatedFiles). Names are folded for the search and keyed for the name order on
// the worker that scanned them; a keystroke folds only the search text.
//
// The operations of the removal plans (prepare, remove), picking an application
// by hand and switching startup items build on this class in files of their own.

#include <QAbstractItemModel>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <app/presentation/common/DateText.hpp>
#include <app/presentation/uninstaller/UninstallerPresentation.hpp>
#include <app/state/common/FolderChoosing.hpp>
#include <app/state/common/Generation.hpp>
#include <app/state/common/Jobs.hpp>
#include <app/state/common/PreparationGate.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/common/SharedList.hpp>
#include <app/state/uninstaller/DefaultTicks.hpp>
#include <app/state/uninstaller/ListKeys.hpp>
#include <app/state/uninstaller/ModuleScanning.hpp>
#include <core/applications/RemovalEngine.hpp>
#include <core/model/LocalizedCollator.hpp>
#include <core/model/Models.hpp>
#include <core/model/UUID.hpp>
#include <core/stores/ExclusionRule.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <core/stores/RemovalHistoryStore.hpp>
#include <system/applications/MacSystemService.hpp>
#include <system/applications/RunningApplicationRecord.hpp>
#include <system/startup/StartupControlModels.hpp>
#include <system/startup/StartupControlServicing.hpp>
#include <system/startup/SystemItem.hpp>

namespace sorvel {

class IndexListModel;
class RelatedFileListModel;

// A removal result as the history, the result banner, the workspace and the save
// job all hold it: one immutable object (one may list 100,000 items), freed off the
// GUI thread by whichever holder lets it go last (sharedList).
using SharedRemovalResult = std::shared_ptr<const RemovalResult>;

// What the view model is built over beside the five arguments of its constructor.
// The application's own set is made in one place (makeApplicationState of the user
// interface library); a test passes its own.
struct AppStateCollaborators {
    // Both required: the application services and the removal engine over them.
    std::shared_ptr<MacSystemService> system;
    std::shared_ptr<RemovalEngine> engine;
    // The POSIX locale names of the name order and of the dates.
    std::string collationLocale = LocalizedCollator::environmentLocale();
    std::string dateLocale = AbbreviatedDateFormatter::environmentLocale();
    // An Olson name for the dates; empty for the system's zone.
    std::string dateTimeZone;
    // Where the user picks an application by hand; none: picking does nothing.
    std::shared_ptr<FolderChoosing> folders;
    // The service jobs' pool. Scans, history reads and writes and plan jobs run at
    // once; a cancelled scan still holds a thread until it notices its stop.
    int serviceThreads = 4;
    // Runs on the worker before the paths a removal deleted are looked up (a test
    // holds the lookup there); none in the application.
    std::function<void()> beforeDeletedPathLookup;
};

class AppState final : public QObject {
    Q_OBJECT
    // The list of applications never changes in place: a change makes a new one, so
    // that a job keeps the list it began with without a copy.
    using Applications = std::shared_ptr<const std::vector<ApplicationRecord>>;
    using Leftovers = std::shared_ptr<const KeyedLeftovers>;
    Q_PROPERTY(int module READ moduleValue WRITE setModuleValue NOTIFY moduleChanged)
    Q_PROPERTY(QString selectedID READ selectedIDText NOTIFY selectedIDChanged)
    Q_PROPERTY(QString search READ searchText WRITE setSearchText NOTIFY searchChanged)
    Q_PROPERTY(int sort READ sortValue WRITE setSortValue NOTIFY sortChanged)
    Q_PROPERTY(bool ascending READ ascending WRITE setAscending NOTIFY ascendingChanged)
    Q_PROPERTY(QString directionTitle READ directionTitleText NOTIFY directionTitleChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)
    Q_PROPERTY(QString startupBusyItemID READ startupBusyItemIDText NOTIFY startupBusyItemIDChanged)
    // Whether this system can switch startup items at all (asked once, at construction).
    Q_PROPERTY(bool startupSwitchAvailable READ startupSwitchAvailable CONSTANT)
    Q_PROPERTY(QStringList sectionWarnings READ sectionWarningList WRITE setSectionWarningList NOTIFY
                   sectionWarningsChanged)
    Q_PROPERTY(
        QString systemInventoryNotice READ systemInventoryNoticeText NOTIFY systemInventoryNoticeChanged)
    Q_PROPERTY(bool hasPlan READ hasPlan NOTIFY planChanged)
    Q_PROPERTY(bool removing READ removing NOTIFY removingChanged)
    Q_PROPERTY(bool preparing READ preparing NOTIFY preparingChanged)
    Q_PROPERTY(bool readingPrograms READ readingPrograms NOTIFY readingProgramsChanged)
    Q_PROPERTY(bool hasLatestResult READ hasLatestResult NOTIFY latestResultChanged)
    Q_PROPERTY(QString historyError READ historyErrorText NOTIFY historyErrorChanged)
    Q_PROPERTY(bool inventoryIsComplete READ inventoryIsComplete NOTIFY inventoryIsCompleteChanged)
    Q_PROPERTY(bool hasModuleContent READ hasModuleContent NOTIFY hasModuleContentChanged)
    Q_PROPERTY(int listCount READ listCount NOTIFY listCountChanged)
    Q_PROPERTY(bool showsEmptyListNote READ showsEmptyListNote NOTIFY showsEmptyListNoteChanged)
    // Models, as objects: QML takes any item model where a model goes.
    Q_PROPERTY(QObject* filteredApps READ filteredAppsObject CONSTANT)
    Q_PROPERTY(QObject* filteredLeftovers READ filteredLeftoversObject CONSTANT)
    Q_PROPERTY(QObject* relatedFiles READ relatedFilesObject CONSTANT)

public:
    // The roles of filteredApps and filteredLeftovers.
    enum ListRole { idRole = Qt::UserRole + 1, nameRole, subtitleRole, pathRole };
    Q_ENUM(ListRole)

    // `scanner` and `systemInventory` may be null: the current user's scanner and
    // inventory over `collaborators.system` and `startupControl` are made then.
    AppState(std::shared_ptr<RemovalHistoryStore> store, std::shared_ptr<ExclusionStore> exclusions,
             std::shared_ptr<ModuleScanning> scanner, std::shared_ptr<SystemModuleScanning> systemInventory,
             std::shared_ptr<StartupControlServicing> startupControl, AppStateCollaborators collaborators,
             QObject* parent = nullptr);
    ~AppState() override;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // The update gate: false blocks plan preparation, removal and startup switches.
    // Asked on the GUI thread; the program entry replaces it.
    std::function<bool()> mutationAllowed = [] {
        return true;
    };

    // Published values.
    Module module() const noexcept { return m_module; }
    // Only assigns; changeModule() then loads it (the workspace does both).
    void setModule(Module module);
    const std::vector<ApplicationRecord>& apps() const noexcept { return *m_applications.records; }
    // Each report held once: the related-file rows share the selected one's files.
    using SharedReport = std::shared_ptr<const RelatedFilesReport>;
    const std::unordered_map<std::string, SharedReport>& reports() const noexcept { return m_reports; }
    // The ticked files of each measured application, and of each leftover group.
    const Selections& selections() const noexcept { return m_selections; }
    const Selections& leftoverSelections() const noexcept { return m_leftoverSelections; }
    const std::optional<std::string>& selectedID() const noexcept { return m_selectedID; }
    const std::string& search() const noexcept { return m_search; }
    // Every change while the leftovers module is current keeps the selection on a
    // visible group.
    void setSearch(std::string search);
    SortOrder sort() const noexcept { return m_sort; }
    void setSort(SortOrder sort);
    bool ascending() const noexcept { return m_ascending; }
    void setAscending(bool ascending);
    bool loading() const noexcept { return m_loading; }
    const std::optional<std::string>& message() const noexcept { return m_message; }
    // Screens write their own failure texts here; none clears it.
    void setMessage(std::optional<std::string> message);
    const std::vector<LeftoverGroup>& leftovers() const noexcept { return m_leftovers->report.groups; }
    const std::vector<SystemItem>& systemItems() const noexcept { return m_systemItems; }
    const std::optional<std::string>& startupBusyItemID() const noexcept { return m_startupBusyItemID; }
    // Set while a startup item is switched; the switch sets and clears it.
    void setStartupBusyItemID(std::optional<std::string> id);
    const std::map<std::string, StartupControlResult>& startupActionResults() const noexcept {
        return m_startupActionResults;
    }
    bool startupSwitchAvailable() const noexcept { return m_startupSwitchAvailable; }
    // Switches a startup item on or off, as the panel shows it, under the guards of
    // AppState+Startup.cpp; the outcome appears only in the published state.
    void setStartupEnabled(bool enabled, const SystemItem& item);
    const std::vector<std::string>& sectionWarnings() const noexcept { return m_sectionWarnings; }
    void setSectionWarnings(std::vector<std::string> warnings);
    const std::optional<std::string>& systemInventoryNotice() const noexcept {
        return m_systemInventoryNotice;
    }
    // Newest first, each id once.
    const std::vector<SharedRemovalResult>& history() const noexcept { return m_history; }
    const std::optional<RemovalPlan>& plan() const noexcept { return m_plan; }
    const std::vector<RunningApplicationRecord>& running() const noexcept { return m_running; }
    bool removing() const noexcept { return m_removing; }
    // The workspace holds it true for a whole smart cleanup; a removal of this
    // object sets it itself.
    void setRemoving(bool removing);
    bool preparing() const noexcept { return m_preparing; }
    // While the preparation or the removal under way reads the installed programs, as
    // the engine tells it from its thread; false once neither runs.
    bool readingPrograms() const noexcept { return m_readingPrograms; }
    // None when no result is shown.
    const SharedRemovalResult& latestResult() const noexcept { return m_latestResult; }
    // The result banner's close button.
    Q_INVOKABLE void clearLatestResult();
    // The module whose plan a removal result of this object came from (applications
    // or leftovers), which is the tab that shows it; none for any other result, such
    // as a cleanup's.
    std::optional<Module> resultModule(const UUID& resultID) const noexcept;
    const std::optional<std::string>& historyError() const noexcept { return m_historyError; }
    bool inventoryIsComplete() const noexcept { return m_inventoryIsComplete; }
    const std::vector<ExclusionRule>& exclusionRules() const noexcept { return m_exclusionRules; }

    // The services.
    const std::shared_ptr<ExclusionStore>& exclusionStore() const noexcept { return m_exclusionStore; }
    MacSystemService& system() const noexcept { return *m_system; }
    const std::shared_ptr<MacSystemService>& systemService() const noexcept { return m_system; }
    ModuleScanning& scanner() const noexcept { return *m_scanner; }
    RemovalEngine& engine() const noexcept { return *m_engine; }
    RemovalHistoryStore& store() const noexcept { return *m_store; }
    SystemModuleScanning& systemInventory() const noexcept { return *m_systemInventory; }
    StartupControlServicing& startupControl() const noexcept { return *m_startupControl; }

    // Modules.
    Q_INVOKABLE void changeModule(bool force);
    void navigate(Module target);
    // The user's "Обновить": the current module read anew. Every module but the
    // history reads the lists anew, and the result strip of this object's last removal
    // then spoke of lists no longer shown: it goes, as its close button makes it go
    // (the history keeps the removal). A result another screen recorded stays.
    Q_INVOKABLE void refresh();
    bool hasModuleContent() const;
    void invalidateInventoryAfterMutation();
    void invalidateStartupInventory();
    void presentSystemInventory(const SystemInventory& inventory);

    // Lists, selection and exclusions.
    std::vector<ApplicationRecord> filteredApps() const;
    std::vector<LeftoverGroup> filteredLeftovers() const;
    std::string directionTitle() const;
    std::string subtitle(const ApplicationRecord& application) const;
    std::optional<ApplicationRecord> selectedApp() const;
    std::vector<FileCandidate> candidates() const;
    // How many candidates() holds, without copying them (a leftover group may hold 10,000).
    std::size_t candidateCount() const;
    std::vector<FileCandidate> selectedFiles() const;
    void select(const std::string& id);
    void toggleGroup(std::span<const FileCandidate* const> files);
    bool isExcluded(const URL& url) const;
    void applyExclusions(std::vector<ExclusionRule> rules);
    void reconcileLeftoverSelection();

    // History and results.
    // Reads the history in a job of its own (refresh() does this in the
    // applications module).
    void loadHistory();
    // Publishes the result at once (latest result, history) and saves it in a job;
    // `done` runs on the GUI thread once the save has ended, whatever its outcome
    // (not when this object is destroyed first). Never fails for the caller.
    // When it deleted something, the plan goes and every load and measurement is
    // stopped at once; the reports, leftovers and applications that show what it
    // deleted are found on a worker and dropped when its answer comes (see
    // invalidateDeletedReports).
    void recordRemovalResult(SharedRemovalResult result, std::function<void()> done = {});
    void recordRemovalResult(RemovalResult result, std::function<void()> done = {});

    // Measurement of related files.
    void refreshMeasurements();

    // Plans.
    Q_INVOKABLE void discardPlan();
    // The end of a preparation that its gate still accepts: the gate is released,
    // `preparing` turns false and the plan with its running owners is published.
    void publishPlan(RemovalPlan plan, std::vector<RunningApplicationRecord> running);
    PreparationGate& preparationGate() noexcept { return m_preparationGate; }
    void setPreparing(bool preparing);
    // The ticked files of the selected entry become a plan in the engine, with the
    // running owners found; nothing while the gate is closed, a removal runs, a plan
    // is pending or a preparation is in flight.
    Q_INVOKABLE void prepare();
    // Carries the pending plan out, asking the running owners to quit first when
    // `quit` allows it (when some run and it does not, nothing happens).
    Q_INVOKABLE void remove(bool quit);

    // Picking an application by hand: the folder chooser, then the scanner's
    // inspection on a worker; the record goes to `onSelection`, or, without one, to
    // acceptPickedApplication. A refused bundle becomes the message.
    void pickApplication(std::function<void(const ApplicationRecord&)> onSelection);
    // Lists the record unless it is listed, selects it and measures it.
    void acceptPickedApplication(const ApplicationRecord& application);
    const AbbreviatedDateFormatter& dates() const noexcept { return m_dates; }

    // Shows the file in the file manager, off the GUI thread; the answer is ignored.
    Q_INVOKABLE void reveal(const QString& path);
    // The user's Trash in the file manager, off this thread; the message says when it
    // could not be shown.
    void openTrash();
    Q_INVOKABLE void select(const QString& id) { select(utf8(id)); }
    Q_INVOKABLE void clearMessage() { setMessage(std::nullopt); }
    Q_INVOKABLE void clearHistoryError();

    // The jobs, for the operations of the other files and for tests.
    JobRunner& jobs() noexcept { return m_jobs; }
    // Waits until no job runs, then delivers what they left queued (a test's seam).
    bool settleJobs(int milliseconds);

    // Properties as Qt reads them.
    int moduleValue() const noexcept { return static_cast<int>(m_module); }
    void setModuleValue(int module);
    QString selectedIDText() const;
    QString searchText() const;
    void setSearchText(const QString& search);
    int sortValue() const noexcept { return static_cast<int>(m_sort); }
    void setSortValue(int sort);
    QString directionTitleText() const;
    QString messageText() const;
    QString startupBusyItemIDText() const;
    QStringList sectionWarningList() const;
    void setSectionWarningList(const QStringList& warnings);
    QString systemInventoryNoticeText() const;
    bool hasPlan() const noexcept { return m_plan.has_value(); }
    bool hasLatestResult() const noexcept { return m_latestResult != nullptr; }
    QString historyErrorText() const;
    int listCount() const;
    bool showsEmptyListNote() const;
    QAbstractItemModel* filteredAppsModel() const;
    QAbstractItemModel* filteredLeftoversModel() const;
    QAbstractItemModel* relatedFilesModel() const;
    QObject* filteredAppsObject() const { return filteredAppsModel(); }
    QObject* filteredLeftoversObject() const { return filteredLeftoversModel(); }
    QObject* relatedFilesObject() const { return relatedFilesModel(); }
    RelatedFileListModel& relatedFileRows() const noexcept { return *m_relatedFiles; }

signals:
    void moduleChanged();
    void appsChanged();
    void reportsChanged();
    void selectionsChanged();
    void selectedIDChanged();
    void searchChanged();
    void sortChanged();
    void ascendingChanged();
    void directionTitleChanged();
    void loadingChanged();
    void messageChanged();
    void leftoversChanged();
    void systemItemsChanged();
    void startupBusyItemIDChanged();
    void startupActionResultsChanged();
    void sectionWarningsChanged();
    void systemInventoryNoticeChanged();
    void historyChanged();
    void planChanged();
    void runningChanged();
    void removingChanged();
    void preparingChanged();
    void readingProgramsChanged();
    void latestResultChanged();
    void historyErrorChanged();
    void inventoryIsCompleteChanged();
    void exclusionRulesChanged();
    void hasModuleContentChanged();
    void listCountChanged();
    void showsEmptyListNoteChanged();

private:
    // Module load.
    // The current module read anew, the latest result kept: the removal's own
    // reading of the lists it changed.
    void reload();
    bool moduleLoadIsStale(Generation::Token token, Module module, const std::stop_source& task) const;
    void startModuleLoad(Module module, bool force);
    void continueModuleLoad(Generation::Token token, Module module, const std::stop_source& task);
    void finishModuleLoad(Generation::Token token, Module module);
    void acceptInventory(KeyedInventory inventory);
    // With `defaults`, every group's ticks are set to them.
    void presentLeftovers(const Leftovers& report, std::optional<Selections> defaults);
    void loadHistory(const std::stop_source& task, std::function<void()> then);
    // The results recorded whose save has not ended, for a job to read beside the store.
    std::vector<SharedRemovalResult> unsavedResults() const;
    void selectFirstApplicationUnlessListed();

    // Measurement.
    // The order names entries of `apps`, a snapshot of the list as the job began.
    void measureNext(Generation::Token token, const std::stop_source& task, Applications apps,
                     std::shared_ptr<const std::vector<int>> order, std::size_t next);
    bool measurementIsStale(Generation::Token token, const std::stop_source& task) const;
    void storeReport(const std::string& id, RelatedFilesReport report);

    // Selection.
    const std::vector<FileCandidate>* candidatesOfSelection() const;
    // The same files, kept alive (and unchanged) for as long as the holder wants them.
    std::shared_ptr<const std::vector<FileCandidate>> sharedCandidatesOfSelection() const;
    void initializeSelection(const std::string& id, const std::vector<FileCandidate>& candidates);
    // Sets the ticks of every entry of `defaults` (default ticks made off the GUI thread).
    void adoptSelections(Selections defaults);
    const std::set<std::string>* currentSelection() const;
    // The ticks of the entries the current module lists.
    Selections& moduleSelections() noexcept;
    // What removals deleted, found on a worker over the lists as they were when the
    // last of them was recorded; only the answer of the newest one counts, and it
    // covers every removal recorded before it whose answer has not come.
    struct DeletedPathsAnswer;
    void invalidateDeletedReports(const SharedRemovalResult& result);
    void dropDeletedPaths(Generation::Token token, DeletedPathsAnswer answer);

    // Startup switches.
    void finishStartupSwitch(const SystemItem& listed, StartupControlResult result);

    // Plans and picking.
    void findRunningOwners(Generation::Token token, RemovalPlan plan, std::vector<ApplicationRecord> owners);
    void cancelInEngine(const UUID& planID);
    // What the engine tells of its reading of the installed programs, posted to this
    // thread and published while `current` holds there.
    PhasePrograms::ReadingHook programReadingHook(std::function<bool(const AppState&)> current);
    void setReadingPrograms(bool reading);
    void executePlan(const UUID& planID, Module module);
    void inspectPickedApplication(const URL& folder,
                                  std::function<void(const ApplicationRecord&)> onSelection);
    // The result of a removal from the moment the engine returns it until it is
    // recorded: a removal the destructor stopped is saved from here.
    struct UnrecordedRemoval {
        void hold(SharedRemovalResult result);
        void release();
        SharedRemovalResult take();
        std::mutex mutex;
        SharedRemovalResult pending; // guarded by mutex
    };

    // Published setters that announce only a change.
    void setLoading(bool loading);
    void setSelectedID(std::optional<std::string> id);
    void setSystemInventoryNotice(std::optional<std::string> notice);
    void setHistoryError(std::optional<std::string> error);
    void setInventoryIsComplete(bool complete);
    void setPlan(std::optional<RemovalPlan> plan);
    void setLeftovers(Leftovers leftovers);
    void setApps(KeyedApplications apps);
    void clearReports();
    void emitModuleContentChanged();

    // Lists.
    bool applicationBefore(int lhs, int rhs) const;
    void sortApplications();
    void sortLeftovers();
    std::vector<int> visibleApplications() const;
    std::vector<int> visibleLeftovers() const;
    // What changed decides how much is redone: the order, or only the filter.
    void rebuildApplicationRows(bool reorder);
    void rebuildLeftoverRows(bool reorder);
    void reportArrived(int index);
    void rebuildRelatedFiles();
    void publishListValues();
    QVariant applicationRole(int index, int role) const;
    QVariant leftoverRole(int index, int role) const;

    // Constants.
    std::shared_ptr<RemovalHistoryStore> m_store;
    std::shared_ptr<ExclusionStore> m_exclusionStore;
    std::shared_ptr<MacSystemService> m_system;
    std::shared_ptr<ModuleScanning> m_scanner;
    std::shared_ptr<RemovalEngine> m_engine;
    std::shared_ptr<SystemModuleScanning> m_systemInventory;
    std::shared_ptr<StartupControlServicing> m_startupControl;
    const LocalizedCollator m_collator;
    const AbbreviatedDateFormatter m_dates;

    // The accepted inventory, its applications shared with `apps` until a bundle
    // picked by hand is added.
    struct AcceptedInventory {
        Applications applications;
        std::vector<ScanWarning> warnings;
        bool isComplete = false;
    };

    // Published state.
    Module m_module = Module::applications;
    // `apps`, with its keys, id index and name order.
    KeyedApplications m_applications;
    std::unordered_map<std::string, SharedReport> m_reports;
    Selections m_selections;
    // Apart from the applications' ticks: a leftovers report comes with the ticks of
    // all its groups, which replace these whole.
    Selections m_leftoverSelections;
    std::optional<std::string> m_selectedID;
    std::string m_search;
    SortOrder m_sort = SortOrder::name;
    bool m_ascending = true;
    bool m_loading = false;
    std::optional<std::string> m_message;
    // `leftovers`, with their keys, name order and totals.
    Leftovers m_leftovers = sharedList(KeyedLeftovers());
    std::vector<SystemItem> m_systemItems;
    std::optional<std::string> m_startupBusyItemID;
    std::map<std::string, StartupControlResult> m_startupActionResults;
    bool m_startupSwitchAvailable = false;
    std::vector<std::string> m_sectionWarnings;
    std::optional<std::string> m_systemInventoryNotice;
    std::vector<SharedRemovalResult> m_history;
    std::optional<RemovalPlan> m_plan;
    std::vector<RunningApplicationRecord> m_running;
    bool m_removing = false;
    bool m_preparing = false;
    bool m_readingPrograms = false;
    SharedRemovalResult m_latestResult;
    // The last removal result this object made, and the module of its plan.
    struct ResultOrigin {
        UUID id;
        Module module;
    };
    std::optional<ResultOrigin> m_resultOrigin;
    std::optional<std::string> m_historyError;
    bool m_inventoryIsComplete = false;
    std::vector<ExclusionRule> m_exclusionRules;

    // Private state.
    std::unordered_map<UUID, SharedRemovalResult> m_unsavedResults;
    // Removals whose deleted paths are still being looked up, and the lookup's
    // generation; the inventory's, renewed by every accepted inventory, tells a
    // list a scan made since from one changed by hand.
    std::vector<SharedRemovalResult> m_pendingDeletions;
    Generation m_deletionGeneration;
    std::uint64_t m_inventoryBasis = 0;
    std::optional<std::string> m_historySaveError;
    Generation m_historyGeneration;
    std::optional<std::stop_source> m_moduleTask;
    std::optional<std::stop_source> m_measurementTask;
    std::optional<std::stop_source> m_historyTask;
    std::optional<AcceptedInventory> m_applicationInventory;
    bool m_inventoryRequiresRefresh = false;
    Leftovers m_leftoversCache;
    std::map<Module, SystemInventory> m_systemCaches;
    bool m_historyLoaded = false;
    std::set<Module> m_displayedModules;
    std::optional<std::string> m_applicationSelection;
    Generation m_generation;
    std::optional<UUID> m_preparedID;
    Generation m_moduleGeneration;
    std::unordered_set<std::string> m_excludedIDs;
    // Changes whenever the rules or the user's unticked files change: default ticks
    // made on a worker hold only while it is the one they were made with.
    std::uint64_t m_tickBasis = 0;
    PreparationGate m_preparationGate;
    std::shared_ptr<FolderChoosing> m_folders;
    std::function<void()> m_beforeDeletedPathLookup;
    std::shared_ptr<UnrecordedRemoval> m_unrecordedRemoval = std::make_shared<UnrecordedRemoval>();

    // What the lists are built from, beside the published state: per application
    // (by index into `apps`) its known total; the full orders of both lists.
    // Outer none: no report yet; inner none: the report has no total.
    std::vector<std::optional<std::optional<std::uint64_t>>> m_appTotals;
    std::vector<int> m_appOrder;
    std::vector<int> m_leftoverOrder;
    std::string m_foldedSearch;
    int m_publishedListCount = 0;
    bool m_publishedEmptyNote = false;
    bool m_publishedModuleContent = false;

    IndexListModel* m_filteredApps = nullptr;
    IndexListModel* m_filteredLeftovers = nullptr;
    RelatedFileListModel* m_relatedFiles = nullptr;

    // Last, so that they are stopped and joined before anything above goes.
    JobRunner m_desktopJobs;
    JobRunner m_jobs;
};

} // namespace sorvel
