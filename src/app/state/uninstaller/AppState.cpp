/*
 * Builds the view model over its services and tears it down, guards its simple published values,
 * and converts them for Qt. The setters compare, assign and then emit, so a slot reads the new
 * value and setting an equal value raises no signal. Some setters also refresh values that depend
 * on theirs, such as the related files after a module change. File manager requests run as jobs on
 * a runner apart from the service jobs. The destructor joins both runners before it touches
 * anything a job could still use.
 */
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <stdexcept>

#include <app/presentation/uninstaller/HistoryPresentation.hpp>
#include <app/state/common/IndexListModel.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/uninstaller/AppState.hpp>
#include <app/state/uninstaller/RelatedFileListModel.hpp>
#include <core/policy/ScanConfiguration.hpp>

namespace sorvel {
namespace {

// Passes the service through, or throws with its name in the message. The constructor calls it in
// its initializer list for members declared before the two job runners, so a null service ends
// construction before any runner exists.
template <class Service>
std::shared_ptr<Service> required(std::shared_ptr<Service> service, const char* name) {
    if (!service) {
        throw std::invalid_argument(std::string("AppState needs ") + name);
    }
    return service;
}

std::shared_ptr<ModuleScanning> scannerOrDefault(std::shared_ptr<ModuleScanning> scanner,
                                                 const std::shared_ptr<MacSystemService>& system) {
    if (scanner) {
        return scanner;
    }
    // The one system service fills both of the scanner's service parameters, so scanner and view
    // model share the same object. The caller passes m_system, which is declared before m_scanner
    // and therefore already set.
    return std::make_shared<ApplicationScannerModules>(
        std::make_shared<ApplicationScanner>(ScanConfiguration::currentUser(), system, system));
}

std::shared_ptr<SystemModuleScanning>
inventoryOrDefault(std::shared_ptr<SystemModuleScanning> inventory,
                   const std::shared_ptr<StartupControlServicing>& control) {
    if (inventory) {
        return inventory;
    }
    return std::make_shared<SystemInventoryModules>(
        std::make_shared<SystemInventoryService>(SystemInventoryConfiguration::currentUser(), control));
}

} // namespace

// Members are initialized in the order the header declares them, whatever the order written here;
// m_scanner relies on m_system coming first. The desktop runner gets a single thread, so a slow
// file manager takes none of the service threads.
AppState::AppState(std::shared_ptr<RemovalHistoryStore> store, std::shared_ptr<ExclusionStore> exclusions,
                   std::shared_ptr<ModuleScanning> scanner,
                   std::shared_ptr<SystemModuleScanning> systemInventory,
                   std::shared_ptr<StartupControlServicing> startupControl,
                   AppStateCollaborators collaborators, QObject* parent)
    : QObject(parent), m_store(required(std::move(store), "a history store")),
      m_exclusionStore(required(std::move(exclusions), "an exclusion store")),
      m_system(required(std::move(collaborators.system), "the application services")),
      m_scanner(scannerOrDefault(std::move(scanner), m_system)),
      m_engine(required(std::move(collaborators.engine), "a removal engine")),
      m_startupControl(required(std::move(startupControl), "a startup control")),
      m_collator(collaborators.collationLocale, {LocalizedCollator::Strength::secondary, true}),
      m_dates(collaborators.dateLocale, collaborators.dateTimeZone),
      m_folders(std::move(collaborators.folders)),
      m_beforeDeletedPathLookup(std::move(collaborators.beforeDeletedPathLookup)), m_desktopJobs(*this, 1),
      m_jobs(*this, collaborators.serviceThreads) {
    // Made in the body because m_systemInventory is declared before m_startupControl: in the
    // initializer list, the default inventory would be given a control that does not exist yet.
    m_systemInventory = inventoryOrDefault(std::move(systemInventory), m_startupControl);
    m_startupSwitchAvailable = m_startupControl->canSwitch();
    m_filteredApps = new IndexListModel(
        {{idRole, "entryID"}, {nameRole, "name"}, {subtitleRole, "subtitle"}, {pathRole, "path"}},
        [this](int index, int role) { return applicationRole(index, role); }, this);
    m_filteredLeftovers = new IndexListModel(
        {{idRole, "entryID"}, {nameRole, "name"}, {subtitleRole, "subtitle"}, {pathRole, "path"}},
        [this](int index, int role) { return leftoverRole(index, role); }, this);
    // The callbacks ask this object at the moment they are called, so the model sees the current
    // selection and keeps no copy of it here.
    m_relatedFiles =
        new RelatedFileListModel({[this] { return currentSelection(); },
                                  [this](std::span<const FileCandidate* const> files) { toggleGroup(files); },
                                  [this](const URL& url) {
                                      reveal(qString(url.path()));
                                  }},
                                 this);
    // The starting point for later comparisons: emitModuleContentChanged, for one, signals only
    // when the value differs from the one stored here.
    m_publishedListCount = listCount();
    m_publishedEmptyNote = showsEmptyListNote();
    m_publishedModuleContent = hasModuleContent();
}

AppState::~AppState() {
    // Joined before the unrecorded result is taken; a removal still finishing on a worker could
    // otherwise hand its result over after take() had looked.
    m_jobs.stopAndJoin();
    m_desktopJobs.stopAndJoin();
    // A removal stopped by this destruction ended between two items; what it did
    // is history all the same.
    if (const SharedRemovalResult result = m_unrecordedRemoval->take()) {
        // An exception that left a destructor would end the program, so a failed save is dropped
        // here.
        try {
            m_store->append(*result);
        } catch (const std::exception&) {
        }
    }
    // The models read this object's vectors; they go before the vectors do.
    delete m_relatedFiles;
    delete m_filteredLeftovers;
    delete m_filteredApps;
}

// Returns true at once when nothing is unfinished, even with 0 milliseconds. With work left, 0
// gives false before anything is delivered, and -1 never expires. The deadline is checked once a
// turn, so the call may overrun it by the two short waits and the delivery.
bool AppState::settleJobs(int milliseconds) {
    const QDeadlineTimer deadline(milliseconds);
    // A delivered result may start the next job (the module load's second step, the
    // next measurement), so deliver until nothing is left running or queued.
    while (m_jobs.unfinished() > 0 || m_desktopJobs.unfinished() > 0) {
        if (deadline.hasExpired()) {
            return false;
        }
        m_jobs.waitForIdle(10);
        m_desktopJobs.waitForIdle(10);
        // Delivers only events posted to this object, without running the event loop, and must
        // therefore be called on the thread this object lives on.
        QCoreApplication::sendPostedEvents(this);
    }
    return true;
}

void AppState::setModule(Module module) {
    if (module == m_module) {
        return;
    }
    m_module = module;
    emit moduleChanged();
    rebuildRelatedFiles();
    publishListValues();
    emitModuleContentChanged();
}

// Numbers outside the enumeration are ignored without a signal. The check takes the cases to be
// numbered from 0 without gaps: with five of them, 4 would pass, while 5 and -1 would not.
void AppState::setModuleValue(int module) {
    if (module >= 0 && static_cast<std::size_t>(module) < EnumCases<Module>::all.size()) {
        setModule(static_cast<Module>(module));
    }
}

// No message and an empty message are different values, so going from one to the other is
// announced.
void AppState::setMessage(std::optional<std::string> message) {
    if (message == m_message) {
        return;
    }
    m_message = std::move(message);
    emit messageChanged();
}

void AppState::setLoading(bool loading) {
    if (loading == m_loading) {
        return;
    }
    m_loading = loading;
    emit loadingChanged();
    // Comes after the assignment, so the list values are worked out with the new flag.
    publishListValues();
}

// The id also serves as a lock: setStartupEnabled refuses every request while one is set, and
// finishStartupSwitch clears it before anything else can make it return.
void AppState::setStartupBusyItemID(std::optional<std::string> id) {
    if (id == m_startupBusyItemID) {
        return;
    }
    m_startupBusyItemID = std::move(id);
    emit startupBusyItemIDChanged();
}

// Compared line by line, so the same warnings in another order count as a change.
void AppState::setSectionWarnings(std::vector<std::string> warnings) {
    if (warnings == m_sectionWarnings) {
        return;
    }
    m_sectionWarnings = std::move(warnings);
    emit sectionWarningsChanged();
}

void AppState::setSystemInventoryNotice(std::optional<std::string> notice) {
    if (notice == m_systemInventoryNotice) {
        return;
    }
    m_systemInventoryNotice = std::move(notice);
    emit systemInventoryNoticeChanged();
}

void AppState::setHistoryError(std::optional<std::string> error) {
    if (error == m_historyError) {
        return;
    }
    m_historyError = std::move(error);
    emit historyErrorChanged();
}

void AppState::clearHistoryError() {
    setHistoryError(std::nullopt);
}

void AppState::setInventoryIsComplete(bool complete) {
    if (complete == m_inventoryIsComplete) {
        return;
    }
    m_inventoryIsComplete = complete;
    emit inventoryIsCompleteChanged();
}

void AppState::setRemoving(bool removing) {
    if (removing == m_removing) {
        return;
    }
    m_removing = removing;
    // The reading flag is cleared before removingChanged goes out, so its slots never see a
    // finished removal that still reads programs.
    if (!removing) {
        setReadingPrograms(false);
    }
    emit removingChanged();
}

void AppState::setPreparing(bool preparing) {
    if (preparing == m_preparing) {
        return;
    }
    m_preparing = preparing;
    if (!preparing) {
        setReadingPrograms(false);
    }
    emit preparingChanged();
}

void AppState::setReadingPrograms(bool reading) {
    if (reading == m_readingPrograms) {
        return;
    }
    m_readingPrograms = reading;
    emit readingProgramsChanged();
}

void AppState::clearLatestResult() {
    if (m_latestResult) {
        m_latestResult.reset();
        emit latestResultChanged();
    }
}

void AppState::emitModuleContentChanged() {
    const bool content = hasModuleContent();
    if (content != m_publishedModuleContent) {
        m_publishedModuleContent = content;
        emit hasModuleContentChanged();
    }
}

void AppState::reveal(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    // The job holds the service itself and not this object, and the path is converted before the
    // worker starts. Its stop source is not kept, so no later call here can cancel it.
    m_desktopJobs.run(
        std::stop_source(),
        [system = m_system, url = URL::fileURL(utf8(path))](std::stop_token stop) {
            return system->reveal({url}, stop);
        },
        [](JobOutcome<bool>) {});
}

void AppState::openTrash() {
    m_desktopJobs.run(
        std::stop_source(), [system = m_system](std::stop_token stop) { return system->openTrash(stop); },
        [this](JobOutcome<bool> opened) {
            // A job that ended without an answer and one that answered false are both failures.
            // Success leaves an earlier message standing.
            if (!opened || !*opened) {
                setMessage(std::string(HistoryPresentation::texts::openTrashFailed));
            }
        });
}

QString AppState::selectedIDText() const {
    return qOptionalString(m_selectedID);
}

QString AppState::searchText() const {
    return qString(m_search);
}

void AppState::setSearchText(const QString& search) {
    setSearch(utf8(search));
}

// The same range rule as in setModuleValue: a number with no matching order leaves the sort as it
// was.
void AppState::setSortValue(int sort) {
    if (sort >= 0 && static_cast<std::size_t>(sort) < EnumCases<SortOrder>::all.size()) {
        setSort(static_cast<SortOrder>(sort));
    }
}

QString AppState::directionTitleText() const {
    return qString(directionTitle());
}

QString AppState::messageText() const {
    return qOptionalString(m_message);
}

QString AppState::startupBusyItemIDText() const {
    return qOptionalString(m_startupBusyItemID);
}

QStringList AppState::sectionWarningList() const {
    return qStringList(m_sectionWarnings);
}

void AppState::setSectionWarningList(const QStringList& warnings) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(warnings.size()));
    for (const QString& warning : warnings) {
        lines.push_back(utf8(warning));
    }
    setSectionWarnings(std::move(lines));
}

QString AppState::systemInventoryNoticeText() const {
    return qOptionalString(m_systemInventoryNotice);
}

QString AppState::historyErrorText() const {
    return qOptionalString(m_historyError);
}

// The three models belong to this object and stay the same from construction to destruction; a
// caller must neither delete them nor use them afterwards.
QAbstractItemModel* AppState::filteredAppsModel() const {
    return m_filteredApps;
}

QAbstractItemModel* AppState::filteredLeftoversModel() const {
    return m_filteredLeftovers;
}

QAbstractItemModel* AppState::relatedFilesModel() const {
    return m_relatedFiles;
}

} // namespace sorvel
