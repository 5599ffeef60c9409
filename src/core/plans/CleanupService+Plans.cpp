/*
 * Turns a user's selection from a filed report into a removal plan. prepare claims the operation,
 * copies what it needs of the report under the lock, and leaves the rest to prepareStored, which
 * runs unlocked. There the selection is validated, PlanRecheck examines every item again, and the
 * plan is assembled from the items that survived with their fresh snapshots. The plan is filed
 * under its own id in the last step, so a preparation that throws leaves no plan behind.
 */
#include <limits>
#include <type_traits>
#include <utility>

#include <core/model/CoreError.hpp>
#include <core/plans/CleanupPlanRecheck.hpp>
#include <core/plans/CleanupPlanTexts.hpp>
#include <core/service/CleanupService.hpp>
#include <platform/OtherWriters.hpp>

namespace sorvel {

namespace {

// The part of a filed report one preparation reads: every item, for the selection's
// order, but the snapshots, contexts and permissions of the selected items only, so
// that the copy stays small however large the report.
CleanupService::StoredReport selectionCopy(const CleanupService::StoredReport& stored,
                                           const std::set<std::string>& selectedIDs) {
    // An id without an entry is passed over here, not refused; prepareStored later rejects unknown
    // ids and items without a snapshot.
    const auto only = [&](const auto& map) {
        std::remove_cvref_t<decltype(map)> kept;
        for (const std::string& id : selectedIDs) {
            if (const auto found = map.find(id); found != map.end()) {
                kept.emplace(*found);
            }
        }
        return kept;
    };
    return {stored.report, only(stored.snapshots), stored.applications, only(stored.contexts),
            only(stored.handlePermissions)};
}

} // namespace

CleanupRemovalPlan CleanupService::prepare(const CleanupScanReport& report,
                                           const std::set<std::string>& selectedIDs) {
    return prepare(report, selectedIDs, {});
}

CleanupRemovalPlan CleanupService::prepare(const CleanupScanReport& report,
                                           const std::set<std::string>& selectedIDs, std::stop_token stop) {
    // The ticket lives until this function returns, so it spans the whole preparation, including
    // the slow unlocked part.
    const std::optional<OperationTicket> ticket = beginOperation();
    if (!ticket) {
        throw CoreError::unsafe(std::string(texts::cleanupBusy));
    }
    platform::AccountTableScope accounts;
    // The lambda limits the lock to the lookup and the copy. Working on a copy means later changes
    // to m_reports cannot affect this preparation.
    const StoredReport stored = [&] {
        const std::lock_guard lock(m_mutex);
        const auto found = m_reports.find(report.id);
        if (found == m_reports.end()) {
            throw CoreError::invalidSelection();
        }
        return selectionCopy(found->second, selectedIDs);
    }();
    // The report stays filed whatever happens: it may be prepared again with another
    // selection.
    return prepareStored(stored, selectedIDs, std::move(stop));
}

// `activity` works both ways: a checker it already holds may serve the first pass, and afterwards
// it receives the collection of the second pass, if there was one.
CleanupRemovalPlan CleanupService::prepareStored(const StoredReport& stored,
                                                 const std::set<std::string>& selectedIDs,
                                                 std::stop_token stop, OperationActivity* activity) {
    const CleanupInstant deadline = m_now() + preparationDuration;
    CleanupTraversalBudget budget(m_configuration.maxEnumerationCount(), deadline, m_now,
                                  std::string(texts::preparationTimedOut), CleanupTraversalBudget::Progress{},
                                  stop);
    // A stop that has already been requested or a spent deadline should win over complaints about
    // the selection.
    budget.checkpoint();
    if (selectedIDs.empty()) {
        throw CoreError::invalidSelection();
    }

    std::vector<CleanupCandidate> selection;
    std::set<std::string> found;
    // Walking the report instead of the id set gives the selection the report's order, which the
    // plan's items and skips then keep.
    for (const CleanupCandidate& item : stored.report.items) {
        budget.checkpoint();
        if (selectedIDs.contains(item.id)) {
            selection.push_back(item);
            found.insert(item.id);
        }
    }
    // Catches ids the report does not contain: with {a, x} selected and only a in the report,
    // found is {a} and the whole request is refused.
    if (found != selectedIDs) {
        throw CoreError::invalidSelection();
    }
    std::vector<std::string> paths;
    paths.reserve(selection.size());
    for (const CleanupCandidate& item : selection) {
        paths.push_back(item.url.path());
    }
    // The checkpoint goes along as a callback so that a stop or the deadline can interrupt the
    // path check too.
    validateSelectionPaths(paths, [&budget] { budget.checkpoint(); });
    for (const CleanupCandidate& item : selection) {
        budget.checkpoint();
        if (!item.eligibility.canSelect() || !stored.snapshots.contains(item.id)) {
            throw CoreError::invalidSelection();
        }
    }

    PlanRecheck::Result checked = PlanRecheck(*this, stored, budget, deadline, stop, activity).run(selection);
    if (activity && checked.activity.checker) {
        *activity = checked.activity;
    }

    CleanupRemovalPlan plan{UUID::random(), {}, 0, stored.report.scope, false, {}, {}};
    std::map<std::string, CleanupRecipeContext> contexts;
    std::uint64_t total = 0;
    // An item can be in passed and in skips at once, when a later pass dropped it, so both must be
    // consulted.
    for (const CleanupCandidate& item : checked.passed) {
        if (checked.skips.contains(item.id)) {
            continue;
        }
        budget.checkpoint();
        const auto fresh = checked.snapshots.find(item.id);
        if (fresh == checked.snapshots.end()) {
            throw CoreError::invalidSelection();
        }
        // The fresh snapshots' sizes, never the scan's: those may be partial or absent.
        if (fresh->second.size > std::numeric_limits<std::uint64_t>::max() - total) {
            // Comparing with the room left avoids the overflow itself: if total is 5 below the
            // maximum, a size of 5 still fits and a size of 6 is refused.
            throw CoreError::invalidSelection();
        }
        total += fresh->second.size;
        if (const auto context = stored.contexts.find(item.id); context != stored.contexts.end()) {
            contexts.insert(*context);
        }
        plan.containsPersonalData = plan.containsPersonalData || item.containsPersonalData;
        plan.items.push_back(item);
    }
    budget.checkpoint();
    plan.totalSize = total;
    for (const auto& [id, permission] : checked.permissions) {
        plan.unverifiedHandleItemIDs.insert(id);
    }
    // The skips are keyed by id; going through the selection again lists them in the report's
    // order.
    for (const CleanupCandidate& item : selection) {
        if (const auto skip = checked.skips.find(item.id); skip != checked.skips.end()) {
            plan.skippedItems.push_back(skip->second);
        }
    }
    // The exception carries the plan with its skip reasons, so the caller can still explain why
    // nothing is left. Such a plan is never filed.
    if (plan.items.empty()) {
        throw CleanupPreparationUnavailable(std::move(plan));
    }

    // Built in a node of its own, so that the lock is held only to link it in.
    std::map<UUID, StoredPlan> staging;
    // The plan is copied because it is also returned; the snapshots, contexts and permissions are
    // moved and must not be read from here on.
    staging.emplace(plan.id, StoredPlan{plan, std::move(checked.snapshots), stored.applications,
                                        std::move(contexts), std::move(checked.permissions)});
    auto node = staging.extract(plan.id);
    const std::lock_guard lock(m_mutex);
    m_plans.insert(std::move(node));
    return plan;
}

} // namespace sorvel
