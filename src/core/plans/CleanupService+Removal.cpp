#include <memory>
#include <thread>
#include <utility>

#include <core/descriptor/CleanupDescriptor+Removal.hpp>
#include <core/model/CoreError.hpp>
#include <core/service/CleanupService.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <platform/OtherWriters.hpp>

namespace sorvel {

namespace {

// The current collection of activity an operation's items share, refreshed when it
// is too old or has served too many items.
class SharedActivity {
public:
    // `start`, when it has a checker, is current from the outset, with its own
    // instant and uses.
    SharedActivity(CleanupOperationActivitySnapshotting* source, const CleanupClock& now,
                   const CleanupService::OperationActivity* start)
        : m_source(source), m_now(now) {
        if (m_source && start && start->checker) {
            m_current = start->checker;
            m_taken = start->taken;
            m_uses = start->uses;
        }
    }

    // Collects afresh when none is current, when `uses` items were already checked
    // with it, or when it is `lifetime` old; a refresh counts its first use.
    // Returns whether it collected.
    bool refresh(bool force, int uses, CleanupDuration lifetime) {
        if (!m_source) {
            return false;
        }
        if (!force && m_current && m_uses < uses && m_now() - m_taken < lifetime) {
            return false;
        }
        m_current = m_source->operationActivitySnapshot();
        m_taken = m_now();
        m_uses = 0;
        return true;
    }
    void use() { ++m_uses; }
    // Null without a source, so that the probes ask the service's checker live.
    CleanupActivityChecking* checker() const { return m_current.get(); }
    bool olderThan(CleanupDuration lifetime) const {
        return m_source && m_current && m_now() - m_taken >= lifetime;
    }
    CleanupService::OperationActivity current() const { return {m_current, m_taken, m_uses}; }

private:
    CleanupOperationActivitySnapshotting* const m_source;
    const CleanupClock& m_now;
    std::shared_ptr<CleanupActivityChecking> m_current;
    CleanupInstant m_taken{};
    int m_uses = 0;
};

void requireRunning(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw CancellationError();
    }
}

} // namespace

void CleanupService::cancel(const UUID& planID) {
    const std::lock_guard lock(m_mutex);
    m_plans.erase(planID);
}

RemovalResult CleanupService::remove(const UUID& planID) {
    return remove(planID, {});
}

RemovalResult CleanupService::remove(const UUID& planID, std::stop_token stop) {
    const std::optional<OperationTicket> ticket = beginOperation();
    if (!ticket) {
        // The plan stays stored for a later attempt.
        return busyRemovalResult(planID);
    }
    // Taken out before anything is deleted: a plan runs once.
    auto stored = [&] {
        const std::lock_guard lock(m_mutex);
        return m_plans.extract(planID);
    }();
    if (stored.empty()) {
        return RemovalResult{planID, std::chrono::system_clock::now(), {}};
    }
    std::vector<RemovalItemResult> results;
    return removeStored(stored.mapped(), results, {}, std::move(stop));
}

RemovalResult CleanupService::removeStored(const StoredPlan& stored, std::vector<RemovalItemResult>& results,
                                           const RemovalOutcomeSink& outcomes, std::stop_token stop,
                                           OperationActivity* shared) {
    const CleanupRemovalPlan& plan = stored.plan;
    const auto finish = [&] {
        return RemovalResult{plan.id, std::chrono::system_clock::now(), results};
    };
    if (plan.items.empty()) {
        return finish();
    }
    // Only the fixed targets share collections of activity; a chosen folder's items
    // are asked live.
    SharedActivity activity(plan.scope == ExclusionScope::clean
                                ? dynamic_cast<CleanupOperationActivitySnapshotting*>(m_activity.get())
                                : nullptr,
                            m_now, shared);
    // Read before each item; it may hold the data folder until the plan is done.
    const ExclusionLoader exclusions = operationExclusions();

    for (const CleanupCandidate& item : plan.items) {
        // Each item's checks read the account database again: a user who joined a
        // group since the scan makes its entries shared before they are deleted.
        platform::AccountTableScope accounts;
        std::this_thread::yield();
        if (streamingStopped()) {
            break;
        }
        const auto contextFound = stored.contexts.find(item.id);
        const std::optional<CleanupRecipeContext> context =
            contextFound == stored.contexts.end() ? std::nullopt : std::optional(contextFound->second);
        const auto permissionFound = stored.handlePermissions.find(item.id);
        const std::optional<HandlePermission> permission = permissionFound == stored.handlePermissions.end()
                                                               ? std::nullopt
                                                               : std::optional(permissionFound->second);
        bool stopped = false;
        try {
            requireRunning(stop);
            if (activity.refresh(false, operationSnapshotUses, operationSnapshotLifetime)) {
                requireRunning(stop);
            }
            activity.use();
            probes(item, plan.scope, stored.applications, context, nullptr, activity.checker(), permission,
                   std::nullopt, exclusions, stop);
            const auto expected = stored.snapshots.find(item.id);
            if (expected == stored.snapshots.end()) {
                throw CoreError::invalidSelection();
            }
            const std::vector<ExclusionRule> rules = loadExclusionRules(exclusions);
            if (ExclusionStore::matches(item.url, plan.scope, rules, false)) {
                throw CoreError::unsafe(std::string(texts::pathExcluded));
            }
            if (context && context->kind == CleanupRecipeContext::Kind::projectArtifact) {
                worktreeExclusionGuard(*context, rules, exclusions);
            }
            if (plan.scope != ExclusionScope::clean) {
                manualLocationGuard(item.url);
            }
            // Slow checks leave the activity they rest on too old to delete by.
            if (activity.olderThan(operationSnapshotLifetime)) {
                activity.refresh(true, operationSnapshotUses, operationSnapshotLifetime);
                activity.use();
                requireRunning(stop);
                probes(item, plan.scope, stored.applications, context, nullptr, activity.checker(),
                       permission, std::nullopt, exclusions, stop);
            }

            // From the last checks to the end of the deletion nothing waits: they run
            // in the operation's own critical section, never under the service mutex,
            // so that a busy answer, a cancel or a stop never waits for a deletion. A
            // stop or cancellation that comes after these checks lets this deletion
            // finish; the deletion gets no stop token, since one stopped half-way
            // leaves the item in quarantine and reports it failed.
            const std::lock_guard section(m_deletionSection);
            requireRunning(stop);
            if (streamingStopped()) {
                stopped = true;
            } else {
                if (m_beforeDeletion) {
                    m_beforeDeletion(item.url);
                }
                const std::optional<URL> recovery =
                    CleanupDescriptor::delete_(item.url, expected->second, m_configuration,
                                               context ? &*context : nullptr, m_deletionBoundary);
                results.push_back(
                    {item.url, std::nullopt, RemovalStatus::deleted(), expected->second.size, recovery});
            }
        } catch (const CleanupRecoveryError& error) {
            results.push_back(
                {item.url, std::nullopt, RemovalStatus::failed(error.what()), std::nullopt, error.url()});
        } catch (const std::exception& error) {
            results.push_back(
                {item.url, std::nullopt, RemovalStatus::skipped(error.what()), std::nullopt, std::nullopt});
        }
        if (stopped) {
            break;
        }
        if (outcomes) {
            outcomes(results.back(), item, plan.unverifiedHandleItemIDs.contains(item.id));
        }
    }
    // The next operation may go on with the last collection.
    if (shared && activity.checker()) {
        *shared = activity.current();
    }
    return finish();
}

} // namespace sorvel
