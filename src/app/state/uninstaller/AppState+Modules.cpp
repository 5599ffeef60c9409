/*
 * Switches between modules and loads what each one shows, from a cache where there is one and
 * otherwise by a background job. navigate and reload both end in changeModule, which resets the
 * shared state and calls startModuleLoad; that obtains an application inventory if needed, and
 * continueModuleLoad then does the module's own work. Callbacks carry a token of
 * m_moduleGeneration and check it before they publish, so a load that was overtaken leaves the
 * newer one alone. The leftovers and system caches are judged against the application list and are
 * dropped whenever a new inventory is accepted.
 */
#include <algorithm>
#include <exception>
#include <vector>

#include <app/state/uninstaller/AppState.hpp>
#include <core/applications/HelperRemains.hpp>

namespace sorvel {
namespace {

// Only asks for the stop and does not wait, so callbacks still have to check for staleness.
void stop(std::optional<std::stop_source>& task) {
    if (task) {
        task->request_stop();
    }
}

// The banner of the applications names what it is about, as the other tabs' warning
// lines do: a bundle the scan cannot prove (what a stopped removal put back, root's) is
// otherwise listed nowhere.
std::optional<std::string> firstWarning(const std::vector<ScanWarning>& warnings) {
    if (warnings.empty()) {
        return std::nullopt;
    }
    return warningLine(warnings.front());
}

// The user's scan cannot look inside the helper's private folders: their rows take
// the bundle's name from the removal history, the saved results and those still being
// saved. A history that cannot be read leaves them as they are.
LeftoversReport namedByHistory(LeftoversReport report, RemovalHistoryStore& store,
                               const std::vector<SharedRemovalResult>& unsaved) {
    // Spares reading the history when no row lacks its name.
    if (!HelperRemains::hasUntoldRows(report)) {
        return report;
    }
    HelperRemains::HistoryNames names;
    try {
        for (const RemovalResult& result : store.load()) {
            names.add(result);
        }
    } catch (const std::exception&) {
        // The history screen says why it cannot be read.
    }
    // Added also when the history could not be read, since these results are held in memory.
    for (const SharedRemovalResult& result : unsaved) {
        names.add(*result);
    }
    names.name(report);
    return report;
}

std::vector<std::string> warningLines(std::span<const ScanWarning> warnings) {
    std::vector<std::string> lines;
    lines.reserve(warnings.size());
    for (const ScanWarning& warning : warnings) {
        lines.push_back(warningLine(warning));
    }
    return lines;
}

} // namespace

// Expects m_module to be set already. With force the module is loaded anew and its old content
// stays visible meanwhile; without it, old system items are cleared and a cached result is used
// where one exists.
void AppState::changeModule(bool force) {
    const Module module = m_module;
    if (module == Module::startup && m_startupBusyItemID) {
        return;
    }
    // A plan being carried out must not be cancelled here; any other plan belongs to the content
    // that is about to change.
    if (!m_removing) {
        discardPlan();
    }
    stop(m_moduleTask);
    stop(m_measurementTask);
    m_generation.renew();
    // Two counters: m_generation guards the measurements, this one the module loads. It is renewed
    // before startModuleLoad, which takes the current token.
    m_moduleGeneration.renew();
    setMessage(std::nullopt);
    setSectionWarnings({});
    setSystemInventoryNotice(std::nullopt);
    if (!force) {
        if (!m_systemItems.empty()) {
            m_systemItems.clear();
            emit systemItemsChanged();
        }
        m_displayedModules.erase(module);
    }
    setLoading(false);
    if (module == Module::leftovers && (m_sort == SortOrder::added || m_sort == SortOrder::lastUse)) {
        setSort(SortOrder::name);
    }
    if (module == Module::applications) {
        // The selection falls back in steps: the current one if still listed, then the one
        // remembered by navigate, then the first record, then none.
        if (!(m_selectedID && m_applications.index.contains(*m_selectedID))) {
            if (m_applicationSelection && m_applications.index.contains(*m_applicationSelection)) {
                setSelectedID(m_applicationSelection);
            } else {
                setSelectedID(m_applications.records->empty()
                                  ? std::nullopt
                                  : std::optional(m_applications.records->front().id));
            }
        }
        // An empty list alone does not force a load: an accepted inventory may hold no
        // applications at all.
        if (force || m_inventoryRequiresRefresh ||
            (!m_applicationInventory && m_applications.records->empty())) {
            startModuleLoad(module, force);
        } else {
            setMessage(m_applicationInventory ? firstWarning(m_applicationInventory->warnings)
                                              : std::nullopt);
            refreshMeasurements();
        }
        emitModuleContentChanged();
        return;
    }
    setSelectedID(std::nullopt);
    if (!force) {
        if (module == Module::leftovers && m_leftoversCache) {
            presentLeftovers(m_leftoversCache, std::nullopt);
            emitModuleContentChanged();
            return;
        }
        if (const auto cached = m_systemCaches.find(module); cached != m_systemCaches.end()) {
            presentSystemInventory(cached->second);
            emitModuleContentChanged();
            return;
        }
        if (module == Module::history && m_historyLoaded) {
            emitModuleContentChanged();
            return;
        }
        // Nothing is cached, so an empty list stands in until the load publishes its own.
        if (module == Module::leftovers) {
            setLeftovers(sharedList(KeyedLeftovers()));
        }
    }
    if (const auto cached = m_systemCaches.find(module); cached != m_systemCaches.end()) {
        // A forced reload keeps the old items on screen until the new ones come.
        presentSystemInventory(cached->second);
    }
    startModuleLoad(module, force);
    emitModuleContentChanged();
}

bool AppState::moduleLoadIsStale(Generation::Token token, Module module, const std::stop_source& task) const {
    return task.stop_requested() || !m_moduleGeneration.isCurrent(token) || m_module != module;
}

void AppState::startModuleLoad(Module module, bool force) {
    setLoading(true);
    m_moduleTask = std::stop_source();
    // The copy shares its stop state with m_moduleTask, so a later stop reaches this load, while a
    // new source put into m_moduleTask does not affect it.
    const std::stop_source task = *m_moduleTask;
    const Generation::Token token = m_moduleGeneration.current();
    if (module == Module::history) {
        loadHistory(task, [this, token, module] { finishModuleLoad(token, module); });
        return;
    }
    // The other modules need the application list first; an inventory accepted earlier serves them
    // without another scan.
    if (!force && m_applicationInventory) {
        continueModuleLoad(token, module, task);
        return;
    }
    m_jobs.run(
        task,
        [scanner = m_scanner, this](std::stop_token stop) {
            // The sort keys are made here on the worker, which leaves the callback only the
            // handover.
            ApplicationInventory inventory = scanner->scanApplications(stop);
            return KeyedInventory{keyedApplications(std::move(inventory.applications), m_collator),
                                  std::move(inventory.warnings), inventory.isComplete};
        },
        [this, token, module, task](JobOutcome<KeyedInventory> keyed) {
            // On failure or staleness the load still passes through finishModuleLoad, which clears
            // the loading state only if this load is the current one.
            if (!keyed || moduleLoadIsStale(token, module, task)) {
                finishModuleLoad(token, module);
                return;
            }
            acceptInventory(std::move(*keyed));
            continueModuleLoad(token, module, task);
        });
}

void AppState::continueModuleLoad(Generation::Token token, Module module, const std::stop_source& task) {
    // Checked here as well, because this is reached both directly from startModuleLoad and from
    // the scan's callback.
    if (moduleLoadIsStale(token, module, task)) {
        finishModuleLoad(token, module);
        return;
    }
    switch (module) {
    case Module::startup:
    case Module::extensions:
        m_jobs.run(
            task,
            [inventory = m_systemInventory, apps = m_applications.records, module](std::stop_token stop) {
                return module == Module::startup ? inventory->startupItems(*apps, stop)
                                                 : inventory->extensions(*apps, stop);
            },
            [this, token, module, task](JobOutcome<SystemInventory> result) {
                if (result && !moduleLoadIsStale(token, module, task)) {
                    m_systemCaches[module] = *result;
                    presentSystemInventory(*result);
                }
                finishModuleLoad(token, module);
            });
        return;
    case Module::leftovers:
        // The default ticks of 100,000 groups are made with the report, on the
        // worker, from the rules and unticked files as they are now.
        m_jobs.run(
            task,
            [scanner = m_scanner, system = m_system, accepted = *m_applicationInventory,
             rules = m_exclusionRules, unticked = m_excludedIDs, store = m_store, unsaved = unsavedResults(),
             this](std::stop_token stop) {
                const ApplicationInventory inventory{*accepted.applications, accepted.warnings,
                                                     accepted.isComplete};
                Leftovers keyed = sharedList(keyedLeftovers(
                    namedByHistory(scanner->scanLeftovers(inventory, *system, stop), *store, unsaved),
                    m_collator));
                Selections defaults = defaultSelections(keyed->report.groups, rules, unticked);
                return std::pair(std::move(keyed), std::move(defaults));
            },
            [this, token, module, task,
             basis = m_tickBasis](JobOutcome<std::pair<Leftovers, Selections>> made) {
                if (made && !moduleLoadIsStale(token, module, task)) {
                    m_leftoversCache = std::move(made->first);
                    presentLeftovers(m_leftoversCache,
                                     basis == m_tickBasis
                                         ? std::move(made->second)
                                         : defaultSelections(m_leftoversCache->report.groups,
                                                             m_exclusionRules, m_excludedIDs));
                }
                finishModuleLoad(token, module);
            });
        return;
    case Module::applications:
        selectFirstApplicationUnlessListed();
        setMessage(firstWarning(m_applicationInventory->warnings));
        // Cleared before refreshMeasurements, which returns without measuring while m_loading is
        // set.
        setLoading(false);
        refreshMeasurements();
        finishModuleLoad(token, module);
        return;
    case Module::history:
        finishModuleLoad(token, module);
        return;
    }
}

// An overtaken load must not end the loading state of its successor, hence the check of token and
// module; the content signal goes out either way.
void AppState::finishModuleLoad(Generation::Token token, Module module) {
    if (m_moduleGeneration.isCurrent(token) && m_module == module) {
        setLoading(false);
    }
    emitModuleContentChanged();
}

void AppState::selectFirstApplicationUnlessListed() {
    if (!m_selectedID || !m_applications.index.contains(*m_selectedID)) {
        setSelectedID(m_applications.records->empty() ? std::nullopt
                                                      : std::optional(m_applications.records->front().id));
    }
}

void AppState::navigate(Module target) {
    if (target == m_module) {
        return;
    }
    if (m_module == Module::applications) {
        // Remembered because changeModule clears the selection for every other module; it is
        // restored from here on the way back.
        m_applicationSelection = m_selectedID;
    }
    // changeModule returns at once for a busy startup module, so the content and load of the
    // module being left are cleared here instead.
    if (target == Module::startup && m_startupBusyItemID) {
        if (!m_systemItems.empty()) {
            m_systemItems.clear();
            emit systemItemsChanged();
        }
        m_displayedModules.erase(Module::startup);
        setSectionWarnings({});
        setSystemInventoryNotice(std::nullopt);
        stop(m_moduleTask);
        m_moduleGeneration.renew();
        setLoading(false);
    }
    setModule(target);
    changeModule(false);
}

void AppState::refresh() {
    // Only a result whose origin module is known is cleared, and not while the history is shown.
    if (m_module != Module::history && m_latestResult && resultModule(m_latestResult->id)) {
        clearLatestResult();
    }
    reload();
}

void AppState::reload() {
    if (m_module == Module::applications) {
        // The history loads under its own task beside the inventory, so changeModule, which stops
        // m_moduleTask, does not cut it short.
        stop(m_historyTask);
        m_historyTask = std::stop_source();
        loadHistory(*m_historyTask, {});
    }
    changeModule(true);
}

bool AppState::hasModuleContent() const {
    switch (m_module) {
    case Module::history:
        return m_historyLoaded;
    case Module::applications:
        return m_applicationInventory.has_value() || !m_applications.records->empty();
    default:
        return m_displayedModules.contains(m_module);
    }
}

// Replaces the inventory and drops what was derived from the old one: reports, related files,
// leftovers and system items. The reports go before setApps, so the new list does not meet reports
// of the old scan.
void AppState::acceptInventory(KeyedInventory inventory) {
    ++m_inventoryBasis;
    // The records are shared with the list, so this is taken before setApps receives the rest by
    // move.
    m_applicationInventory = AcceptedInventory{inventory.applications.records, std::move(inventory.warnings),
                                               inventory.isComplete};
    setInventoryIsComplete(m_applicationInventory->isComplete);
    m_inventoryRequiresRefresh = false;
    m_reports.clear();
    setApps(std::move(inventory.applications));
    emit reportsChanged();
    rebuildRelatedFiles();
    m_leftoversCache.reset();
    m_systemCaches.clear();
}

void AppState::presentLeftovers(const Leftovers& report, std::optional<Selections> defaults) {
    m_displayedModules.insert(Module::leftovers);
    setLeftovers(report);
    // Without defaults, as when the cache is shown again, the present ticks are kept and only
    // reconciled with the report.
    if (defaults) {
        adoptSelections(std::move(*defaults));
    }
    reconcileLeftoverSelection();
    setSectionWarnings(warningLines(report->report.warnings));
    emitModuleContentChanged();
}

void AppState::presentSystemInventory(const SystemInventory& inventory) {
    m_displayedModules.insert(m_module);
    if (m_module == Module::startup && !m_startupActionResults.empty()) {
        m_startupActionResults.clear();
        emit startupActionResultsChanged();
    }
    m_systemItems = inventory.items;
    emit systemItemsChanged();
    std::span<const ScanWarning> warnings(inventory.warnings);
    // A leading warning without a path concerns the inventory as a whole and becomes the notice.
    // Of three warnings whose first has no path, one is the notice and two are section lines.
    if (!warnings.empty() && !warnings.front().path) {
        setSystemInventoryNotice(warnings.front().message);
        warnings = warnings.subspan(1);
    } else {
        setSystemInventoryNotice(std::nullopt);
    }
    setSectionWarnings(warningLines(warnings));
    emitModuleContentChanged();
}

// Called once a removal has ended, whether or not it succeeded, as files may be gone either way.
// It starts no load itself.
void AppState::invalidateInventoryAfterMutation() {
    stop(m_moduleTask);
    m_moduleGeneration.renew();
    setLoading(false);
    m_applicationInventory.reset();
    setInventoryIsComplete(false);
    // Makes the next changeModule scan again although the old records are still listed.
    m_inventoryRequiresRefresh = true;
    clearReports();
    m_leftoversCache.reset();
    m_systemCaches.clear();
    stop(m_measurementTask);
    m_generation.renew();
    emitModuleContentChanged();
}

void AppState::invalidateStartupInventory() {
    m_systemCaches.erase(Module::startup);
    // The running load is stopped only if it is the startup module's; another module's load does
    // not depend on this cache.
    if (m_module == Module::startup) {
        stop(m_moduleTask);
        m_moduleGeneration.renew();
        setLoading(false);
    }
}

} // namespace sorvel
