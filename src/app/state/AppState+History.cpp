#include <algorithm>

#include <app/state/AppState.hpp>
#include <app/state/PathOverlapIndex.hpp>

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
        task, [store = m_store](std::stop_token) { return store->load(); },
        [this, token, task, then = std::move(then)](JobOutcome<std::vector<RemovalResult>> loaded) {
            if (!task.stop_requested() && m_historyGeneration.isCurrent(token)) {
                if (loaded) {
                    std::vector<RemovalResult> merged;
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

void AppState::recordRemovalResult(const RemovalResult& result, std::function<void()> done) {
    invalidateDeletedReports(result);
    m_latestResult = result;
    emit latestResultChanged();
    m_historyGeneration.renew();
    m_unsavedResults.insert_or_assign(result.id, result);
    std::vector<RemovalResult> history;
    history.reserve(m_history.size() + 1);
    history.push_back(result);
    // Moved, never copied: every entry may hold 100,000 items.
    std::ranges::move(m_history, std::back_inserter(history));
    m_history = newestFirst(std::move(history));
    emit historyChanged();
    // A write cannot be taken back half done: its job has a handle of its own that
    // only the destructor stops, and the store does not look at it.
    m_jobs.run(
        std::stop_source(), [store = m_store, result](std::stop_token) { store->append(result); },
        [this, id = result.id, done = std::move(done)](JobOutcome<std::monostate> saved) {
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

void AppState::invalidateDeletedReports(const RemovalResult& result) {
    std::vector<URL> deleted;
    for (const RemovalItemResult& item : result.items) {
        if (item.status.kind == RemovalStatus::Kind::deleted) {
            deleted.push_back(item.originalURL);
        }
    }
    if (deleted.empty()) {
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

    const PathOverlapIndex gone(deleted);
    const auto touched = [&gone](const std::vector<FileCandidate>& candidates) {
        return std::ranges::any_of(candidates,
                                   [&gone](const FileCandidate& file) { return gone.overlaps(file.url); });
    };
    std::vector<std::string> staleKeys;
    for (const auto& [id, report] : m_reports) {
        if (gone.overlaps(report.application.url) || touched(report.candidates)) {
            staleKeys.push_back(id);
        }
    }
    for (const std::string& id : staleKeys) {
        m_reports.erase(id);
        m_selections.erase(id);
    }
    LeftoversReport remaining{{}, m_leftovers->report.warnings};
    std::vector<LeftoverKeys> groupKeys;
    for (std::size_t index = 0; index < leftovers().size(); ++index) {
        if (touched(leftovers()[index].candidates)) {
            m_selections.erase(leftovers()[index].id);
        } else {
            remaining.groups.push_back(leftovers()[index]);
            groupKeys.push_back(m_leftovers->keys[index]);
        }
    }
    std::vector<ApplicationRecord> apps;
    std::vector<ApplicationKeys> keys;
    for (std::size_t index = 0; index < m_applications.records->size(); ++index) {
        if (!gone.overlaps((*m_applications.records)[index].url)) {
            apps.push_back((*m_applications.records)[index]);
            keys.push_back(m_applications.keys[index]);
        }
    }
    emit reportsChanged();
    emit selectionsChanged();
    setLeftovers(sharedList(keyedLeftovers(std::move(remaining), std::move(groupKeys))));
    setApps(keyedApplications(std::move(apps), std::move(keys)));
    setInventoryIsComplete(false);
    rebuildRelatedFiles();
    emitModuleContentChanged();
}

} // namespace sorvel
