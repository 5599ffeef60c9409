#include <algorithm>

#include <app/state/common/PathOverlapIndex.hpp>
#include <app/state/uninstaller/AppState.hpp>
#include <core/applications/HelperRemains.hpp>

namespace sorvel {

void AppState::loadHistory() {
    if (m_historyTask) {
        m_historyTask->request_stop();
    }
    m_historyTask = std::stop_source();
    loadHistory(*m_historyTask, {});
}

void AppState::loadHistory(const std::stop_source& task, std::function<void()> then) {
    const Generation::Token token = m_historyGeneration.renew();
    m_jobs.run(
        task,
        [store = m_store](std::stop_token) {
            std::vector<RemovalResult> loaded = store->load();
            std::vector<SharedRemovalResult> shared;
            shared.reserve(loaded.size());
            for (RemovalResult& result : loaded) {
                shared.push_back(sharedList(std::move(result)));
            }
            return shared;
        },
        [this, token, task, then = std::move(then)](JobOutcome<std::vector<SharedRemovalResult>> loaded) {
            if (!task.stop_requested() && m_historyGeneration.isCurrent(token)) {
                if (loaded) {
                    std::vector<SharedRemovalResult> merged;
                    merged.reserve(m_unsavedResults.size() + loaded->size());
                    for (const auto& [id, result] : m_unsavedResults) {
                        merged.push_back(result);
                    }
                    std::ranges::move(*loaded, std::back_inserter(merged));
                    m_history = newestFirst(std::move(merged));
                    emit historyChanged();
                    m_historyLoaded = true;
                    setHistoryError(m_historySaveError);
                } else {
                    setHistoryError(std::string(texts::historyLoadFailed) + errorText(loaded.error()));
                }
            }
            if (then) {
                then();
            }
            emitModuleContentChanged();
        });
}

std::vector<SharedRemovalResult> AppState::unsavedResults() const {
    std::vector<SharedRemovalResult> results;
    results.reserve(m_unsavedResults.size());
    for (const auto& [id, result] : m_unsavedResults) {
        results.push_back(result);
    }
    return results;
}

void AppState::recordRemovalResult(RemovalResult result, std::function<void()> done) {
    recordRemovalResult(sharedList(std::move(result)), std::move(done));
}

void AppState::recordRemovalResult(SharedRemovalResult result, std::function<void()> done) {
    // One object for the banner, the history, the workspace and the save job: a
    // result may list 100,000 items, and a copy of it costs whole frames.
    invalidateDeletedReports(result);
    m_latestResult = result;
    emit latestResultChanged();
    m_historyGeneration.renew();
    m_unsavedResults.insert_or_assign(result->id, result);
    std::vector<SharedRemovalResult> history;
    history.reserve(m_history.size() + 1);
    history.push_back(result);
    std::ranges::move(m_history, std::back_inserter(history));
    m_history = newestFirst(std::move(history));
    emit historyChanged();
    // A write cannot be taken back half done: its job has a handle of its own that
    // only the destructor stops, and the store does not look at it.
    m_jobs.run(
        std::stop_source(), [store = m_store, result](std::stop_token) { store->append(*result); },
        [this, id = result->id, done = std::move(done)](JobOutcome<std::monostate> saved) {
            if (saved) {
                m_unsavedResults.erase(id);
                if (m_unsavedResults.empty()) {
                    m_historySaveError.reset();
                }
            } else {
                m_historySaveError = std::string(texts::historyAppendFailed) + errorText(saved.error());
            }
            m_historyGeneration.renew();
            setHistoryError(m_historySaveError);
            if (done) {
                done();
            }
        });
}

struct AppState::DeletedPathsAnswer {
    std::shared_ptr<const PathOverlapIndex> gone;
    // The related-file reports measured before the deletion that show a deleted
    // path, as the lookup saw them: one measured since is left alone.
    std::vector<std::pair<std::string, SharedReport>> staleReports;
    // The lists as the lookup saw them, and what it found in them: the groups that
    // hold a deleted path (with the list without them), the applications deleted.
    Leftovers leftoversSeen;
    Leftovers leftoversKept;
    std::vector<std::string> touchedGroups;
    Applications appsSeen;
    std::vector<std::size_t> goneApps;
    std::uint64_t inventoryBasis = 0;
};

namespace {

// A removal of a helper's remains reports the bundle they are of, as their row names it.
bool touches(const PathOverlapIndex& gone, const std::vector<FileCandidate>& candidates) {
    return std::ranges::any_of(candidates, [&gone](const FileCandidate& file) {
        const std::optional<URL> bundle = HelperRemains::namedBundle(file);
        return gone.overlaps(file.url) || (bundle && gone.overlaps(*bundle));
    });
}

std::vector<std::size_t> deletedApplications(const PathOverlapIndex& gone,
                                             const std::vector<ApplicationRecord>& records) {
    std::vector<std::size_t> indices;
    for (std::size_t index = 0; index < records.size(); ++index) {
        if (gone.overlaps(records[index].url)) {
            indices.push_back(index);
        }
    }
    return indices;
}

} // namespace

// Whatever the deletion touched must not be offered again: the plan goes and every
// load and measurement still running is stopped now, since they began before it.
// Normalising every deleted path (a result may list 100,000) and comparing every
// leftover with them takes seconds, so that is done on a worker; its answer drops
// the reports, groups and applications that show a deleted path.
void AppState::invalidateDeletedReports(const SharedRemovalResult& result) {
    if (std::ranges::none_of(result->items, [](const RemovalItemResult& item) {
            return item.status.kind == RemovalStatus::Kind::deleted;
        })) {
        return;
    }
    discardPlan();
    if (m_moduleTask) {
        m_moduleTask->request_stop();
        m_moduleTask.reset();
    }
    if (m_measurementTask) {
        m_measurementTask->request_stop();
    }
    m_generation.renew();
    m_moduleGeneration.renew();
    setLoading(false);
    m_applicationInventory.reset();
    m_inventoryRequiresRefresh = true;
    m_leftoversCache.reset();
    m_systemCaches.clear();
    setInventoryIsComplete(false);
    emitModuleContentChanged();

    m_pendingDeletions.push_back(result);
    const Generation::Token token = m_deletionGeneration.renew();
    m_jobs.run(
        std::stop_source(),
        [results = m_pendingDeletions, leftovers = m_leftovers, apps = m_applications.records,
         basis = m_inventoryBasis, reports = m_reports,
         hook = m_beforeDeletedPathLookup](std::stop_token stop) {
            if (hook) {
                hook();
            }
            DeletedPathsAnswer answer{nullptr, {}, leftovers, nullptr, {}, apps, {}, basis};
            std::vector<URL> deleted;
            for (const SharedRemovalResult& removal : results) {
                for (const RemovalItemResult& item : removal->items) {
                    if (item.status.kind == RemovalStatus::Kind::deleted) {
                        deleted.push_back(item.originalURL);
                    }
                }
            }
            // Freed off the GUI thread, as the answer that holds it is delivered there.
            answer.gone = sharedObject<PathOverlapIndex>(deleted);
            LeftoversReport remaining{{}, leftovers->report.warnings};
            std::vector<LeftoverKeys> keys;
            for (std::size_t index = 0; index < leftovers->report.groups.size() && !stop.stop_requested();
                 ++index) {
                const LeftoverGroup& group = leftovers->report.groups[index];
                if (touches(*answer.gone, group.candidates)) {
                    answer.touchedGroups.push_back(group.id);
                } else {
                    remaining.groups.push_back(group);
                    keys.push_back(leftovers->keys[index]);
                }
            }
            if (!answer.touchedGroups.empty()) {
                answer.leftoversKept = sharedList(keyedLeftovers(std::move(remaining), std::move(keys)));
            }
            answer.goneApps = deletedApplications(*answer.gone, *apps);
            for (const auto& [id, report] : reports) {
                if (stop.stop_requested()) {
                    break;
                }
                if (answer.gone->overlaps(report->application.url) ||
                    touches(*answer.gone, report->candidates)) {
                    answer.staleReports.emplace_back(id, report);
                }
            }
            return answer;
        },
        [this, token](JobOutcome<DeletedPathsAnswer> answer) {
            if (answer) {
                dropDeletedPaths(token, std::move(*answer));
            }
        });
}

// Only the newest lookup counts (it covers every removal before it), and only on
// the lists it looked at: a list replaced since came from a scan that began after
// the deletion. Applications changed by hand (a bundle picked) are looked at again.
void AppState::dropDeletedPaths(Generation::Token token, DeletedPathsAnswer answer) {
    if (!m_deletionGeneration.isCurrent(token)) {
        return;
    }
    m_pendingDeletions.clear();
    // A plan prepared while the answer was on its way was made of what it drops.
    if (!m_removing) {
        discardPlan();
    }
    const PathOverlapIndex& gone = *answer.gone;
    std::vector<std::string> staleReports;
    for (const auto& [id, seen] : answer.staleReports) {
        if (const auto found = m_reports.find(id); found != m_reports.end() && found->second == seen) {
            staleReports.push_back(id);
        }
    }
    for (const std::string& id : staleReports) {
        m_reports.erase(id);
        m_selections.erase(id);
        if (const auto index = m_applications.index.find(id); index != m_applications.index.end()) {
            m_appTotals[static_cast<std::size_t>(index->second)].reset();
        }
    }
    bool selectionsDropped = !staleReports.empty();
    if (answer.leftoversKept && m_leftovers == answer.leftoversSeen) {
        for (const std::string& id : answer.touchedGroups) {
            m_leftoverSelections.erase(id);
        }
        selectionsDropped = true;
        setLeftovers(std::move(answer.leftoversKept));
    }
    std::vector<std::size_t> goneApps;
    if (m_applications.records == answer.appsSeen) {
        goneApps = std::move(answer.goneApps);
    } else if (m_inventoryBasis == answer.inventoryBasis) {
        goneApps = deletedApplications(gone, *m_applications.records);
    }
    if (!staleReports.empty()) {
        emit reportsChanged();
    }
    if (selectionsDropped) {
        emit selectionsChanged();
    }
    if (!goneApps.empty()) {
        std::vector<ApplicationRecord> apps;
        std::vector<ApplicationKeys> keys;
        std::size_t next = 0;
        for (std::size_t index = 0; index < m_applications.records->size(); ++index) {
            if (next < goneApps.size() && goneApps[next] == index) {
                ++next;
                continue;
            }
            apps.push_back((*m_applications.records)[index]);
            keys.push_back(m_applications.keys[index]);
        }
        setApps(keyedApplications(std::move(apps), std::move(keys)));
    } else if (!staleReports.empty()) {
        rebuildApplicationRows(true);
    }
    rebuildRelatedFiles();
    emitModuleContentChanged();
    // What was dropped, and what the deletion stopped before it was measured, is
    // measured again (a module load under way measures once it is in).
    if (m_module == Module::applications && !m_loading) {
        refreshMeasurements();
    }
}

} // namespace sorvel
