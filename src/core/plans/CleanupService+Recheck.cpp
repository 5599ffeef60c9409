/*
 * Checks every selected item again and records a fresh snapshot, a permission or a reason to skip
 * it. run drives up to three passes over one shared m_result: firstPass fills passed, and the
 * later passes walk that list and can only turn its items into skips. Nearly all per-item work
 * goes through guarded, which alone decides whether a failure costs one item or the whole
 * preparation. Chosen folders get the first pass only, with the rules read again for each item and
 * file contents hashed.
 */
#include <memory>
#include <thread>
#include <utility>

#include <core/descriptor/CleanupDescriptor+Snapshot.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/model/CoreError.hpp>
#include <core/plans/CleanupPlanRecheck.hpp>
#include <core/plans/CleanupPlanTexts.hpp>
#include <core/policy/PathSafety.hpp>
#include <core/stores/ExclusionStore.hpp>

namespace sorvel {

namespace {

[[noreturn]] void refuseExcluded() {
    throw CleanupDecisionError(CleanupDecisionReason::excluded, std::string(texts::pathExcluded));
}

} // namespace

// The service, the stored report, the budget and `earlier` are kept by reference or pointer, so
// they must outlive this object.
CleanupService::PlanRecheck::PlanRecheck(CleanupService& service, const StoredReport& stored,
                                         CleanupTraversalBudget& budget, CleanupInstant deadline,
                                         std::stop_token stop, const OperationActivity* earlier)
    : m_service(service), m_stored(stored), m_scope(stored.report.scope), m_budget(budget),
      m_deadline(deadline), m_stop(std::move(stop)), m_earlier(earlier),
      m_rules(service.operationExclusions()) {
}

std::optional<CleanupDecisionReason>
CleanupService::PlanRecheck::preparationSkipReason(const std::exception& error) {
    // Type and kind decide, never the message text. An empty result makes guarded rethrow, so any
    // error type not handled here ends the preparation.
    if (const auto* decision = dynamic_cast<const CleanupDecisionError*>(&error)) {
        // A spent allowance or the deadline is the whole preparation's, never one item's.
        if (decision->reason() == CleanupDecisionReason::enumerationLimit) {
            return std::nullopt;
        }
        return decision->reason();
    }
    if (dynamic_cast<const CleanupAccessError*>(&error)) {
        return CleanupDecisionReason::accessDenied;
    }
    if (const auto* core = dynamic_cast<const CoreError*>(&error)) {
        switch (core->kind()) {
        case CoreError::Kind::unsafe:
            return CleanupDecisionReason::unsafeFilesystem;
        case CoreError::Kind::invalidApplication:
        case CoreError::Kind::invalidSelection:
            return std::nullopt;
        }
        // Every kind returns inside the switch; a new CoreError kind needs its own case there,
        // because reaching this line is undefined behaviour.
        std::unreachable();
    }
    return std::nullopt;
}

void CleanupService::PlanRecheck::requireNotStopped() const {
    if (m_service.streamingStopped()) {
        throw CancellationError();
    }
}

CleanupTraversalBudget CleanupService::PlanRecheck::itemBudget() const {
    // Each item starts with the full enumeration allowance, so a large item does not eat into the
    // next one's, while the deadline is the same fixed instant for all.
    return CleanupTraversalBudget(m_service.m_configuration.maxEnumerationCount(), m_deadline,
                                  m_service.m_now, std::string(texts::preparationTimedOut),
                                  CleanupTraversalBudget::Progress{}, m_stop);
}

const CleanupRecipeContext* CleanupService::PlanRecheck::contextOf(const CleanupCandidate& item) const {
    const auto found = m_stored.contexts.find(item.id);
    return found == m_stored.contexts.end() ? nullptr : &found->second;
}

std::optional<CleanupService::HandlePermission>
CleanupService::PlanRecheck::permissionOf(const CleanupCandidate& item) const {
    const auto found = m_stored.handlePermissions.find(item.id);
    return found == m_stored.handlePermissions.end() ? std::nullopt : std::optional(found->second);
}

// Runs one item's check and sorts its failure. `dropFresh` is false in the first pass, where
// results are recorded only after the last step that can refuse the item, and true later, when
// entries from the first pass may exist.
template <class Check>
void CleanupService::PlanRecheck::guarded(const CleanupCandidate& item, bool dropFresh, Check&& check) {
    try {
        check();
    } catch (const std::exception& error) {
        // A cancellation or the deadline that came during the check ends the
        // preparation before the failure could be taken for the item's own.
        checkpoint();
        // Outside the clean scope the reason is always empty, which is what makes a chosen
        // folder's plan all or nothing.
        const std::optional<CleanupDecisionReason> reason =
            m_scope == ExclusionScope::clean ? preparationSkipReason(error) : std::nullopt;
        if (!reason) {
            // A bare throw passes on the original exception with its own type, so callers can
            // still tell the kinds apart.
            throw;
        }
        m_result.skips.insert_or_assign(item.id, CleanupPreparationSkip{item, *reason, error.what()});
        if (dropFresh) {
            m_result.snapshots.erase(item.id);
            m_result.permissions.erase(item.id);
        }
    }
}

void CleanupService::PlanRecheck::refuseOverlap(const CleanupCandidate& item,
                                                const std::vector<ExclusionRule>& rules) const {
    for (const ExclusionRule& rule : rules) {
        // Overlap counts in both directions: a rule for /a/b refuses the item /a/b/c and also the
        // item /a, since removing /a would take /a/b with it.
        if (rule.isEnabled && (rule.scope == ExclusionScope::all || rule.scope == m_scope) &&
            PathSafety::overlaps(item.url, rule.url())) {
            refuseExcluded();
        }
    }
}

CleanupService::PlanRecheck::Result
CleanupService::PlanRecheck::run(const std::vector<CleanupCandidate>& selection) {
    // Only the fixed targets share one collection of activity among their items; a
    // chosen folder's items are asked live, one by one.
    CleanupOperationActivitySnapshotting* source =
        m_scope == ExclusionScope::clean
            ? dynamic_cast<CleanupOperationActivitySnapshotting*>(m_service.m_activity.get())
            : nullptr;
    std::shared_ptr<CleanupActivityChecking> checker;
    if (source) {
        checker = m_earlier && m_earlier->checker ? m_earlier->checker : source->operationActivitySnapshot();
    }
    requireNotStopped();
    checkpoint();
    // Stays empty for a chosen folder, which tells checkFirst to read the rules itself for each
    // item.
    std::optional<std::vector<ExclusionRule>> rules;
    if (m_scope == ExclusionScope::clean) {
        rules = m_service.loadExclusionRules(m_rules);
    }
    checkpoint();

    firstPass(selection, checker.get(), rules);
    // With nothing passed there is nothing left to confirm, so the cost of a second collection is
    // saved.
    if (source && !m_result.passed.empty()) {
        secondPass(*source);
    }
    if (m_scope == ExclusionScope::clean) {
        thirdPass();
    }
    // The result is moved out, so run can be used only once per object.
    return std::move(m_result);
}

void CleanupService::PlanRecheck::firstPass(const std::vector<CleanupCandidate>& selection,
                                            CleanupActivityChecking* checker,
                                            const std::optional<std::vector<ExclusionRule>>& rules) {
    for (const CleanupCandidate& item : selection) {
        // Gives way: a stop request may be waiting.
        std::this_thread::yield();
        requireNotStopped();
        checkpoint();
        // Outside guarded on purpose: a missing snapshot is a fault of the request, not of the
        // item, and ends the preparation in every scope.
        if (!m_stored.snapshots.contains(item.id)) {
            throw CoreError::invalidSelection();
        }
        guarded(item, false, [&] { checkFirst(item, checker, rules); });
    }
}

// The order matters: probe, location, rules, then the snapshot, so that the snapshot describes the
// item as it was after the other checks. Results are stored only at the end, so a failure on the
// way leaves no trace of the item in m_result.
void CleanupService::PlanRecheck::checkFirst(const CleanupCandidate& item, CleanupActivityChecking* checker,
                                             const std::optional<std::vector<ExclusionRule>>& rules) {
    const CleanupDescriptor::Snapshot& scanned = m_stored.snapshots.at(item.id);
    const std::optional<HandlePermission> permission = permissionOf(item);
    const CleanupRecipeContext* context = contextOf(item);
    const bool manual = m_scope != ExclusionScope::clean;
    CleanupTraversalBudget budget = itemBudget();

    const ProbeObservation observation = m_service.probes(
        item, m_scope, m_stored.applications, context ? std::optional(*context) : std::nullopt, &budget,
        checker, permission, rules, m_rules, m_stop);
    checkpoint();
    if (manual) {
        m_service.manualLocationGuard(item.url);
    }
    // A chosen folder reads the rules for every item, so a rule added meanwhile
    // applies to every item checked after it.
    const std::vector<ExclusionRule> current = rules ? *rules : m_service.loadExclusionRules(m_rules);
    budget.checkpoint();
    refuseOverlap(item, current);
    // Asked again because reading the rules takes time, and the snapshot below should follow a
    // recent answer about the location.
    if (manual) {
        m_service.manualLocationGuard(item.url);
    }
    // Chosen folders have their contents hashed, so a file changed without a visible change of
    // metadata can still be noticed; fixed targets compare metadata alone.
    CleanupDescriptor::Snapshot fresh =
        CleanupDescriptor::snapshotImpl(item.url, item.url, m_service.m_configuration, context,
                                        manual ? CleanupDescriptor::ContentPolicy::hashContents
                                               : CleanupDescriptor::ContentPolicy::metadataOnly,
                                        &budget, 0, m_service.m_snapshotBoundary, m_service.m_now, m_stop);
    checkpoint();
    // The scan's snapshot is what the user saw and agreed to. Any mismatch refuses the item
    // instead of silently taking over the new state.
    if (!fresh.matches(scanned)) {
        throw CleanupDecisionError(CleanupDecisionReason::changed, std::string(texts::changedSinceScan));
    }

    m_result.snapshots.insert_or_assign(item.id, std::move(fresh));
    // A manual permission is carried over as it stands. The one for an unresolved vnode is kept
    // only if this probe met that condition again, so an item that now resolves is not marked as
    // unverified.
    if (permission == HandlePermission::manual) {
        m_result.permissions.insert_or_assign(item.id, HandlePermission::manual);
    } else if (permission == HandlePermission::unresolvedVnode &&
               observation.kind == ProbeObservation::Kind::unresolvedVnode) {
        m_result.permissions.insert_or_assign(item.id, HandlePermission::unresolvedVnode);
    }
    m_result.passed.push_back(item);
}

void CleanupService::PlanRecheck::secondPass(CleanupOperationActivitySnapshotting& source) {
    checkpoint();
    // Collected after every item's snapshot: the final verdict rests on activity
    // newer than the state the plan will expect. Its age counts from before it was
    // collected.
    const CleanupInstant taken = m_service.m_now();
    const std::shared_ptr<CleanupActivityChecking> checker = source.operationActivitySnapshot();
    // Stored before any item is probed, with the count at zero; prepareStored hands it back to its
    // caller.
    m_result.activity = {checker, taken, 0};
    requireNotStopped();
    checkpoint();
    // Read afresh, so a rule added during the first pass already counts in these probes.
    const std::optional<std::vector<ExclusionRule>> rules = m_service.loadExclusionRules(m_rules);
    checkpoint();
    // Items skipped in the first pass never entered passed, so no look at the skips is needed
    // here.
    for (const CleanupCandidate& item : m_result.passed) {
        std::this_thread::yield();
        requireNotStopped();
        checkpoint();
        const std::optional<HandlePermission> permission = permissionOf(item);
        const CleanupRecipeContext* context = contextOf(item);
        CleanupTraversalBudget budget = itemBudget();
        // Counted before the check, so an item whose probe fails is included as well.
        ++m_result.activity.uses;
        guarded(item, true, [&] {
            const ProbeObservation observation = m_service.probes(
                item, m_scope, m_stored.applications, context ? std::optional(*context) : std::nullopt,
                &budget, checker.get(), permission, rules, m_rules, m_stop);
            checkpoint();
            // This only adds a permission. One recorded in the first pass goes away only when the
            // item is skipped.
            if (permission == HandlePermission::unresolvedVnode &&
                observation.kind == ProbeObservation::Kind::unresolvedVnode) {
                m_result.permissions.insert_or_assign(item.id, HandlePermission::unresolvedVnode);
            }
        });
    }
}

// Ends once the rules read after a round equal those the round used. If the first read gives A and
// the reread gives B, all remaining items are checked against B; when the next read gives B again,
// the pass is done.
void CleanupService::PlanRecheck::thirdPass() {
    std::vector<ExclusionRule> rules = m_service.loadExclusionRules(m_rules);
    checkpoint();
    // No count limit: rules that never settle run into the preparation's deadline.
    for (;;) {
        for (const CleanupCandidate& item : m_result.passed) {
            // Skips are final: an item refused under one set of rules does not return if the next
            // read no longer contains that rule.
            if (m_result.skips.contains(item.id)) {
                continue;
            }
            checkpoint();
            guarded(item, true, [&] { checkSettled(item, rules); });
        }
        std::vector<ExclusionRule> reread = m_service.loadExclusionRules(m_rules);
        checkpoint();
        if (reread == rules) {
            return;
        }
        rules = std::move(reread);
        checkpoint();
    }
}

void CleanupService::PlanRecheck::checkSettled(const CleanupCandidate& item,
                                               const std::vector<ExclusionRule>& rules) {
    refuseOverlap(item, rules);
    const CleanupRecipeContext* context = contextOf(item);
    // Without a recipe context the item's own location is all there is to compare, and that has
    // just been done.
    if (!context) {
        return;
    }
    // The first pass's fresh snapshot refused any item outside its recipe's root, so
    // a rule holding the root holds the item too and the overlap check above has
    // already refused it; this is the recipe's own refusal, covered by that one.
    if (ExclusionStore::matches(context->root, ExclusionScope::clean, rules, true)) {
        refuseExcluded();
    }
    // Project artifacts get one more guard, which receives the whole context and the rules reader
    // besides the current rules.
    if (context->kind == CleanupRecipeContext::Kind::projectArtifact) {
        m_service.worktreeExclusionGuard(*context, rules, m_rules);
    }
}

} // namespace sorvel
