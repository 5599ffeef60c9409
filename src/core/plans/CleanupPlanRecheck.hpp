#pragma once

// The re-check of the items a user selected, between the selection checks of a
// preparation and the plan it assembles: every item is probed again, checked against
// the exclusion rules and snapshotted afresh, and the fresh snapshot must match the
// scan's. For the fixed targets an item that fails with a known reason is left out
// with that reason; for a chosen folder the first failure ends the preparation, so
// such a plan is all or nothing.
//
// Three passes: probes and snapshots; for the fixed targets the probes again against
// a second, fresh collection of activity taken after every snapshot; then the
// exclusion rules re-read until two reads in a row agree. The service's lock is never
// held here: every probe, rule read and snapshot runs unlocked, and the stop of a
// smart cleanup is read afresh before each item.
//
// Failures that end the preparation in every scope: cancellation (of the caller or
// of the smart cleanup), the deadline or an exhausted allowance, CoreError
// `invalidSelection` and `invalidApplication`, an unreadable exclusion store, and
// any error of another kind.

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <core/service/CleanupService.hpp>

namespace sorvel {

class CleanupService::PlanRecheck final {
public:
    struct Result {
        std::map<std::string, CleanupDescriptor::Snapshot> snapshots;
        std::map<std::string, HandlePermission> permissions;
        // Items that passed the first pass, in selection order; a skip made later
        // still leaves them here.
        std::vector<CleanupCandidate> passed;
        std::map<std::string, CleanupPreparationSkip> skips;
        // The second pass's collection and the items it checked; empty without one.
        OperationActivity activity;
    };

    // `budget` is the preparation's; every item budget ends at `deadline` with the
    // same message.
    // `earlier`, when it has a checker, answers the first pass in place of a fresh
    // collection: the second pass, collected after every item's snapshot, is the one
    // the verdict rests on.
    PlanRecheck(CleanupService& service, const StoredReport& stored, CleanupTraversalBudget& budget,
                CleanupInstant deadline, std::stop_token stop, const OperationActivity* earlier = nullptr);

    Result run(const std::vector<CleanupCandidate>& selection);

    // The reason an error leaves an item out of a fixed-target plan; none when the
    // error must end the preparation.
    static std::optional<CleanupDecisionReason> preparationSkipReason(const std::exception& error);

private:
    void checkpoint() { m_budget.checkpoint(); }
    void requireNotStopped() const;
    CleanupTraversalBudget itemBudget() const;
    const CleanupRecipeContext* contextOf(const CleanupCandidate& item) const;
    std::optional<HandlePermission> permissionOf(const CleanupCandidate& item) const;

    void firstPass(const std::vector<CleanupCandidate>& selection, CleanupActivityChecking* checker,
                   const std::optional<std::vector<ExclusionRule>>& rules);
    void checkFirst(const CleanupCandidate& item, CleanupActivityChecking* checker,
                    const std::optional<std::vector<ExclusionRule>>& rules);
    void secondPass(CleanupOperationActivitySnapshotting& source);
    void thirdPass();
    void checkSettled(const CleanupCandidate& item, const std::vector<ExclusionRule>& rules);
    // Refuses an item an enabled rule of scope `all` or the report's scope overlaps
    // in either direction.
    void refuseOverlap(const CleanupCandidate& item, const std::vector<ExclusionRule>& rules) const;

    // Runs `check`; a failure becomes a skip when the scope allows and the failure
    // has a reason, else it ends the preparation. `dropFresh` also forgets what the
    // first pass recorded for the item.
    template <class Check>
    void guarded(const CleanupCandidate& item, bool dropFresh, Check&& check);

    CleanupService& m_service;
    const StoredReport& m_stored;
    const ExclusionScope m_scope;
    CleanupTraversalBudget& m_budget;
    const CleanupInstant m_deadline;
    const std::stop_token m_stop;
    const OperationActivity* const m_earlier;
    // The re-check's own reader of the rules: it may hold the data folder until the
    // re-check ends, each read still answering as a fresh read would.
    const ExclusionLoader m_rules;
    Result m_result;
};

} // namespace sorvel
