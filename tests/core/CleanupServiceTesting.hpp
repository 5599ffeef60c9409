/*
 * Lets a test build a service on scripted parts, put it in a chosen state, call one inner step and
 * read back what changed. ServiceRig wires a fake clock, scripted rules and a scripted activity
 * checker into the service, and the static functions of CleanupServiceTesting then act on that
 * service. Those that touch the gate, the session, the plans or the reports directly take the
 * service's own mutexes and return copies, so results stay valid after the lock is gone. Where
 * both mutexes are needed, m_mutex is taken before m_stopMutex. A session has to be opened before
 * candidates are queued or its batch window is set.
 */
#pragma once

// Reaches the cleanup service's private operations and state for the tests, and
// scripts the exclusion rules it reads: rules per read or a failing read, each read
// counted.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <core/CleanupFakeClock.hpp>
#include <core/ScriptedActivityChecker.hpp>
#include <core/model/CoreError.hpp>
#include <core/service/CleanupService.hpp>
#include <core/stores/ExclusionRule.hpp>

namespace sorvel {

// Holds no state of its own: everything is static and works on the service passed in. Functions
// that forward to a service method take no lock here, while functions that read or write members
// directly lock first. Keep that split when adding one, because std::mutex must not be locked
// twice by the same thread.
struct CleanupServiceTesting {
    using Service = CleanupService;

    static std::optional<Service::OperationTicket> beginOperation(Service& service) {
        return service.beginOperation();
    }
    // The service's lock, held by the caller as an operation holds it in its critical
    // section.
    static std::unique_lock<std::mutex> holdLock(Service& service) {
        // The lock travels to the caller by move and is released when the caller's object dies.
        // Until then the same thread must not call helpers that lock m_mutex themselves, such as
        // operationID(), session() or storedPlanIDs().
        return std::unique_lock(service.m_mutex);
    }
    // Sets the gate as beginOperation() does, under the lock `held` from holdLock().
    static void setOperationID(Service& service, const UUID& id, const std::unique_lock<std::mutex>& held) {
        // The lock is taken as a parameter so that a caller has to have one at hand. It is not
        // inspected, and locking here instead would lock the mutex a second time on the thread
        // that holds it.
        static_cast<void>(held);
        service.m_operationID = id;
    }
    // Returns a copy of the gate, empty when no operation ID is set. It waits for m_mutex, so a
    // thread that still holds the lock from holdLock() must release it first.
    static std::optional<UUID> operationID(const Service& service) {
        const std::lock_guard lock(service.m_mutex);
        return service.m_operationID;
    }
    // Asks for the busy answer directly, without going through beginOperation(), so no second
    // operation has to collide with a first to see it.
    static CleanupScanReport busyReport(const Service& service, CleanupScanMode mode, ExclusionScope scope) {
        return service.busyReport(mode, scope);
    }
    static RemovalResult busyRemovalResult(const Service& service, const UUID& planID) {
        return service.busyRemovalResult(planID);
    }
    static std::vector<ExclusionRule> loadExclusionRules(Service& service) {
        return service.loadExclusionRules();
    }
    static bool streamingStopped(const Service& service) { return service.streamingStopped(); }

    // A session as a smart cleanup opens it.
    static void openSession(Service& service, const UUID& id) { openSession(service, id, nullptr); }
    // The same with the session's progress going to `handler`.
    static void openSession(Service& service, const UUID& id, CleanupStreamingReporter::Handler handler) {
        const std::lock_guard lock(service.m_mutex);
        // The braces fill the session by position, so a field added or moved in StreamingSession
        // has to be matched here. The session starts with empty collections, firstBatch true, the
        // batch window starting at the service's current instant and no error message. emplace()
        // discards a session that was already open.
        service.m_streaming.emplace(Service::StreamingSession{
            id,
            std::make_shared<CleanupStreamingReporter>(id, service.m_now, std::move(handler)),
            {},
            {},
            {},
            {},
            {},
            {},
            true,
            service.m_now(),
            std::nullopt,
            {}});
        // Taken while m_mutex is still held, in the same order as closeSession(). Reversing the
        // order in one of them could deadlock two threads that run them at once.
        const std::lock_guard stopLock(service.m_stopMutex);
        service.m_stop.sessionID = id;
        // Clears a stop left over from an earlier session, so a requestStop() meant to count must
        // come after openSession().
        service.m_stop.stopped = false;
    }
    // Raises the flag without looking at the session ID, and needs m_stopMutex alone. A test can
    // therefore call it while another thread, or the caller itself, holds m_mutex.
    static void requestStop(Service& service) {
        const std::lock_guard stopLock(service.m_stopMutex);
        service.m_stop.stopped = true;
    }
    static std::optional<std::string> sessionError(const Service& service) {
        const std::lock_guard lock(service.m_mutex);
        // An empty result has two meanings: no session is open, or the open one has recorded no
        // error. Use session() to tell them apart, since it is empty only in the first case.
        return service.m_streaming ? service.m_streaming->errorMessage : std::nullopt;
    }
    // Drops the session with whatever is still pending and resets the stop's session ID and flag.
    // The list of pending stop IDs is left as it is, so pendingStopIDs() reads the same before and
    // after.
    static void closeSession(Service& service) {
        const std::lock_guard lock(service.m_mutex);
        service.m_streaming.reset();
        const std::lock_guard stopLock(service.m_stopMutex);
        service.m_stop.sessionID.reset();
        service.m_stop.stopped = false;
    }
    static std::vector<UUID> pendingStopIDs(const Service& service) {
        const std::lock_guard stopLock(service.m_stopMutex);
        return service.m_stop.pendingStopIDs;
    }
    // What the open session holds, by id; absent without a session.
    struct SessionView {
        std::set<std::string> deletedIDs;
        std::set<std::string> unverifiedIDs;
        std::set<std::string> seenIDs;
        std::set<std::string> outcomeIDs;
        // A vector, unlike the ID sets above, because queue order matters and a candidate queued
        // twice should show up twice.
        std::vector<std::string> pendingIDs;
        std::vector<RemovalItemResult> results;
        bool firstBatch;
        CleanupInstant batchStarted;
        std::optional<std::string> errorMessage;
    };
    // Copies the session while the lock is held, so the view is one consistent moment and does not
    // follow later changes. Call it again after each step to see the new state.
    static std::optional<SessionView> session(const Service& service) {
        const std::lock_guard lock(service.m_mutex);
        if (!service.m_streaming) {
            return std::nullopt;
        }
        const Service::StreamingSession& session = *service.m_streaming;
        // The empty braces in fifth place stand for pendingIDs, which cannot be copied directly
        // because the session queues whole candidates. The loop below fills it with their IDs.
        SessionView view{
            session.deletedIDs, session.unverifiedIDs, session.seenIDs,      session.outcomeIDs,  {},
            session.results,    session.firstBatch,    session.batchStarted, session.errorMessage};
        for (const CleanupCandidate& item : session.pending) {
            view.pendingIDs.push_back(item.id);
        }
        return view;
    }
    // Queues candidates as the scan's hand-over would and sets the batch window.
    static void queuePending(Service& service, std::vector<CleanupCandidate> items) {
        const std::lock_guard lock(service.m_mutex);
        for (CleanupCandidate& item : items) {
            // Requires an open session, since the optional is dereferenced without a test. Items
            // are appended behind those already queued, and the batch window is left alone.
            service.m_streaming->pending.push_back(std::move(item));
        }
    }
    // Overwrites both halves of the window together under one lock, so a running service cannot
    // see the new flag with the old start. It also requires an open session. Take `started` from
    // the rig's clock so that it can be compared with the service's instants.
    static void setBatchWindow(Service& service, bool firstBatch, CleanupInstant started) {
        const std::lock_guard lock(service.m_mutex);
        service.m_streaming->firstBatch = firstBatch;
        service.m_streaming->batchStarted = started;
    }

    // What a scan has judged, as the final activity check and the hand-off to a
    // smart cleanup read and change it.
    using ScanBooks = Service::ScanBooks;
    // Works on the session opened earlier and on books the caller has filled. A default
    // std::stop_token has no stop state, so a call that leaves `stop` out here, or in the other
    // helpers, cannot be cancelled through it.
    static void flushStreaming(Service& service, const ScanBooks& books,
                               const std::vector<ApplicationRecord>& applications,
                               std::stop_token stop = {}) {
        service.flushStreaming(books, applications, std::move(stop));
    }
    static void recordStreamingOutcome(Service& service, const RemovalItemResult& entry,
                                       const CleanupCandidate& item, bool unverified) {
        service.recordStreamingOutcome(entry, item, unverified);
    }
    // The scan body as a smart cleanup calls it, under whatever session is open.
    static CleanupScanReport scanStored(Service& service, CleanupScanMode mode,
                                        const std::vector<ApplicationRecord>& applications,
                                        const CleanupScanProgressHandler& progress,
                                        std::stop_token stop = {}) {
        return service.scanStored(mode, applications, progress, std::move(stop));
    }
    static bool streamingSeen(Service& service, const URL& target) { return service.streamingSeen(target); }
    static void streamingHandOver(Service& service, const CleanupCandidate& item, const ScanBooks& books,
                                  const std::vector<ApplicationRecord>& applications,
                                  std::stop_token stop = {}) {
        service.streamingHandOver(item, books, applications, std::move(stop));
    }
    static void streamingFlushAfterRoot(Service& service, const ScanBooks& books,
                                        const std::vector<ApplicationRecord>& applications,
                                        std::stop_token stop = {}) {
        service.streamingFlushAfterRoot(books, applications, std::move(stop));
    }
    // The books are passed by non-const reference, so the caller's own object shows what was
    // dropped.
    static void streamingDropDeleted(Service& service, ScanBooks& books) {
        service.streamingDropDeleted(books);
    }
    // Changes the caller's map in place. Fill it with the states to be judged before the call and
    // compare it afterwards.
    static void streamingMarkStopped(Service& service,
                                     std::map<CleanupCategory, CleanupCategoryState>& states) {
        service.streamingMarkStopped(states);
    }
    static void storePlan(Service& service, CleanupRemovalPlan plan) {
        const std::lock_guard lock(service.m_mutex);
        // Copied before the plan is moved. Argument evaluation order is unspecified, so reading
        // plan.id in the same call as std::move(plan) could read a plan already emptied.
        const UUID id = plan.id;
        // The four empty braces leave the plan without snapshots, applications, contexts or
        // permissions. storedPlan() then returns a value whose three collections are empty, not an
        // absent one.
        service.m_plans.emplace(id, Service::StoredPlan{std::move(plan), {}, {}, {}, {}});
    }

    // Files a finished report together with the references that belong to it. The moved arguments
    // are gone for the caller, so later checks go through storedReport() and storedReferences()
    // with the ID of the returned report.
    static CleanupScanReport store(Service& service, CleanupScanReport report,
                                   std::map<std::string, CleanupDescriptor::Snapshot> snapshots,
                                   std::vector<ApplicationRecord> applications,
                                   std::map<std::string, CleanupRecipeContext> contexts) {
        return service.store(std::move(report), std::move(snapshots), std::move(applications),
                             std::move(contexts));
    }
    static std::vector<UUID> storedReportIDs(const Service& service) {
        const std::lock_guard lock(service.m_mutex);
        std::vector<UUID> ids;
        for (const auto& [id, stored] : service.m_reports) {
            ids.push_back(id);
        }
        return ids;
    }
    // The stored report's item count and permissions; absent when not stored.
    static std::optional<std::pair<std::size_t, std::map<std::string, Service::HandlePermission>>>
    storedReport(const Service& service, const UUID& id) {
        const std::lock_guard lock(service.m_mutex);
        const auto found = service.m_reports.find(id);
        if (found == service.m_reports.end()) {
            return std::nullopt;
        }
        // A report with three items and one permission gives the pair of 3 and a one-entry map.
        // Both are copied before the lock ends.
        return std::pair{found->second.report.items.size(), found->second.handlePermissions};
    }
    // Needs no service, because the check is a static member. The checkpoint is handed over as it
    // is, so a test can count its calls or throw from it.
    static void validateSelectionPaths(const std::vector<std::string>& paths,
                                       const std::function<void()>& checkpoint) {
        Service::validateSelectionPaths(paths, checkpoint);
    }
    // A plan with everything its removal reads, filed as a preparation would.
    static void storePlan(Service& service, CleanupRemovalPlan plan,
                          std::map<std::string, CleanupDescriptor::Snapshot> snapshots,
                          std::vector<ApplicationRecord> applications,
                          std::map<std::string, CleanupRecipeContext> contexts,
                          std::map<std::string, Service::HandlePermission> permissions) {
        const std::lock_guard lock(service.m_mutex);
        const UUID id = plan.id;
        // Arguments follow the field order of StoredPlan: plan, snapshots, applications, contexts,
        // permissions. The shorter overload relies on the same order.
        service.m_plans.emplace(id, Service::StoredPlan{std::move(plan), std::move(snapshots),
                                                        std::move(applications), std::move(contexts),
                                                        std::move(permissions)});
    }
    // The removal loop over a stored plan, taken out of the store, with the caller's
    // earlier entries and an outcome sink.
    static RemovalResult removeStored(Service& service, const UUID& planID,
                                      std::vector<RemovalItemResult>& results,
                                      const Service::RemovalOutcomeSink& outcomes,
                                      std::stop_token stop = {}) {
        // The lambda limits the lock to the extraction, so the removal below starts without this
        // thread holding m_mutex. extract() moves the map node out, which keeps the plan alive in
        // `stored` until this function returns.
        auto stored = [&] {
            const std::lock_guard lock(service.m_mutex);
            return service.m_plans.extract(planID);
        }();
        // The plan must have been stored under planID, because an empty node has nothing to map.
        // Afterwards it no longer appears in storedPlanIDs(), even if the removal throws.
        // `results` is the caller's vector, so entries put there beforehand are visible to the
        // loop.
        return service.removeStored(stored.mapped(), results, outcomes, std::move(stop));
    }
    static std::vector<UUID> storedPlanIDs(const Service& service) {
        const std::lock_guard lock(service.m_mutex);
        std::vector<UUID> ids;
        for (const auto& [id, stored] : service.m_plans) {
            ids.push_back(id);
        }
        return ids;
    }
    // The stored plan's snapshot keys, context keys and permissions; absent when not stored.
    struct StoredPlanKeys {
        std::set<std::string> snapshots;
        std::set<std::string> contexts;
        std::map<std::string, Service::HandlePermission> permissions;
    };
    static std::optional<StoredPlanKeys> storedPlan(const Service& service, const UUID& id) {
        const std::lock_guard lock(service.m_mutex);
        const auto found = service.m_plans.find(id);
        if (found == service.m_plans.end()) {
            return std::nullopt;
        }
        // Permissions are copied whole and the two sets start empty. With snapshots under "a" and
        // "b" and a context under "a", the loops give snapshots {a, b} and contexts {a}.
        StoredPlanKeys keys{{}, {}, found->second.handlePermissions};
        for (const auto& [key, snapshot] : found->second.snapshots) {
            keys.snapshots.insert(key);
        }
        for (const auto& [key, context] : found->second.contexts) {
            keys.contexts.insert(key);
        }
        return keys;
    }

    static CleanupTraversalBudget progressBudget(const Service& service,
                                                 std::shared_ptr<CleanupProgressReporter> reporter,
                                                 std::optional<CleanupDuration> duration,
                                                 std::stop_token stop) {
        return service.progressBudget(std::move(reporter), duration, std::move(stop));
    }
    static CleanupInventory::Measurement measure(const Service& service, const URL& url,
                                                 std::shared_ptr<CleanupProgressReporter> reporter,
                                                 std::stop_token stop = {}) {
        return service.measure(url, std::move(reporter), std::move(stop));
    }
    // Fetches the operation's exclusions from the service on each call, so state left by an
    // earlier step takes part. `rules` is passed on unchanged, which keeps an absent list distinct
    // from an empty one.
    static void exclusionGuard(Service& service, const URL& url, ExclusionScope scope, bool ancestorsOnly,
                               const std::optional<std::vector<ExclusionRule>>& rules) {
        service.exclusionGuard(url, scope, ancestorsOnly, rules, service.operationExclusions());
    }
    static void manualLocationGuard(const Service& service, const URL& url) {
        service.manualLocationGuard(url);
    }
    static void worktreeExclusionGuard(Service& service, const CleanupRecipeContext& context,
                                       const std::optional<std::vector<ExclusionRule>>& rules) {
        service.worktreeExclusionGuard(context, rules, service.operationExclusions());
    }
    static std::vector<CleanupRecipeTarget> recipeTargets(Service& service, const CleanupRecipeRoot& root,
                                                          const std::vector<ApplicationRecord>& applications,
                                                          CleanupTraversalBudget* budget = nullptr,
                                                          std::stop_token stop = {}) {
        return service.recipeTargets(root, applications, service.operationExclusions(), budget,
                                     std::move(stop));
    }
    // Budget and checker are raw pointers that stay owned by the caller and must outlive the call.
    // Context, permission and rules are optionals handed on as given, so a test can leave out one
    // input at a time.
    static Service::ProbeObservation
    probes(Service& service, const CleanupCandidate& candidate, ExclusionScope scope,
           const std::vector<ApplicationRecord>& applications,
           const std::optional<CleanupRecipeContext>& context, CleanupTraversalBudget* budget,
           CleanupActivityChecking* checker, std::optional<Service::HandlePermission> permission,
           const std::optional<std::vector<ExclusionRule>>& rules, std::stop_token stop = {}) {
        return service.probes(candidate, scope, applications, context, budget, checker, permission, rules,
                              service.operationExclusions(), std::move(stop));
    }

    using TargetOutcome = Service::TargetOutcome;
    // Takes the checker by reference, unlike probes(), so one must exist. The exclusions come from
    // the service as in exclusionGuard().
    static TargetOutcome scanTarget(Service& service, const CleanupRecipeTarget& target,
                                    const std::vector<ApplicationRecord>& applications,
                                    CleanupActivityChecking& checker,
                                    const std::shared_ptr<CleanupProgressReporter>& reporter,
                                    std::stop_token stop = {}) {
        return service.scanTarget(target, applications, checker, service.operationExclusions(), reporter,
                                  std::move(stop));
    }
    static CleanupCandidate candidate(const CleanupRecipeTarget& target,
                                      const std::optional<CleanupInventory::Measurement>& measurement,
                                      const std::optional<CleanupDescriptor::Snapshot>& snapshot,
                                      CleanupEligibility eligibility,
                                      std::optional<CleanupDecisionReason> reason) {
        // A static member that sees nothing but these arguments, so measurement, snapshot,
        // eligibility and reason can be combined freely without running a scan.
        return Service::candidate(target, measurement, snapshot, std::move(eligibility), reason);
    }
    // The stored report's snapshot and context ids; absent when not stored.
    static std::optional<std::pair<std::set<std::string>, std::set<std::string>>>
    storedReferences(const Service& service, const UUID& id) {
        const std::lock_guard lock(service.m_mutex);
        const auto found = service.m_reports.find(id);
        if (found == service.m_reports.end()) {
            return std::nullopt;
        }
        // First holds the keys of the snapshots and second those of the contexts. An item that has
        // a snapshot but no context appears in first alone.
        std::pair<std::set<std::string>, std::set<std::string>> references;
        for (const auto& [item, snapshot] : found->second.snapshots) {
            references.first.insert(item);
        }
        for (const auto& [item, context] : found->second.contexts) {
            references.second.insert(item);
        }
        return references;
    }

    // Run it on books filled by hand to test the last check apart from a scan. It changes the
    // books in place, so the caller reads the verdict from its own object.
    static void finalActivityCheck(Service& service, ScanBooks& books,
                                   CleanupScanActivitySnapshotting& activity,
                                   const std::vector<ApplicationRecord>& applications,
                                   const std::shared_ptr<CleanupProgressReporter>& reporter,
                                   std::stop_token stop = {}) {
        service.finalActivityCheck(books, activity, applications, service.operationExclusions(), reporter,
                                   std::move(stop));
    }
};

namespace test {

// The rules a service reads: the same list on every read unless reads were queued,
// or a failure with the given text. Every read is counted.
class ScriptedRules {
public:
    // Replaces the standing list only. Lists already queued are still answered first, and a
    // failure that is set stays in force.
    void set(std::vector<ExclusionRule> rules) {
        const std::lock_guard lock(m_mutex);
        m_rules = std::move(rules);
    }
    // The next reads return these, one list per read, before the standing list.
    void queue(std::vector<ExclusionRule> rules) {
        const std::lock_guard lock(m_mutex);
        m_queued.push_back(std::move(rules));
    }
    // Stays in force for later reads until it is called again with std::nullopt. Queued lists are
    // not used up meanwhile: after queue(A) and fail("x"), a read throws, and once the failure is
    // cleared the next read returns A.
    void fail(std::optional<std::string> message) {
        const std::lock_guard lock(m_mutex);
        m_failure = std::move(message);
    }
    // Counts reads when they begin, so failing reads and a read whose hook is still running are
    // included.
    int reads() const {
        const std::lock_guard lock(m_mutex);
        return m_reads;
    }
    // Runs on every read, with its number (the first is 1), before the read answers:
    // the moment a reader waits for its rules. Set it before the service runs.
    void onRead(std::function<void(int)> hook) { m_onRead = std::move(hook); }

    // The returned function keeps a pointer to this object, which must therefore outlive the
    // service that holds the loader.
    CleanupService::ExclusionLoader loader() {
        return [this] {
            int read = 0;
            {
                // Counting has its own short lock, released before the hook runs. The hook can
                // then call set(), queue(), fail() or reads() without locking the mutex twice. The
                // number is kept in a local so that parallel readers each pass their own.
                const std::lock_guard lock(m_mutex);
                read = ++m_reads;
            }
            if (m_onRead) {
                m_onRead(read);
            }
            // Locked again only after the hook, so changes the hook makes already apply to this
            // same read. A hook that calls fail() on read 2 makes read 2 throw.
            const std::lock_guard lock(m_mutex);
            if (m_failure) {
                throw CoreError::unsafe(*m_failure);
            }
            // With {R} as the standing list and {} and then {S} queued, four reads return {}, {S},
            // {R} and {R}. A queued empty list is an answer of its own and does not fall through
            // to the standing list.
            if (!m_queued.empty()) {
                std::vector<ExclusionRule> next = std::move(m_queued.front());
                m_queued.pop_front();
                return next;
            }
            // Returns a copy, since the standing list has to serve later reads too.
            return m_rules;
        };
    }

private:
    // Mutable so that reads() can lock it while being const.
    mutable std::mutex m_mutex;
    // guarded by m_mutex
    std::vector<ExclusionRule> m_rules;
    std::deque<std::vector<ExclusionRule>> m_queued;
    std::optional<std::string> m_failure;
    int m_reads = 0;
    // Read by the loader without m_mutex, so that the hook runs unlocked. Changing it while a read
    // is under way would be a data race.
    std::function<void(int)> m_onRead;
};

// Each call draws a random ID, so two rules for the same path are still separate entries. Pass
// false for `enabled` to test that a switched-off rule is treated differently.
inline ExclusionRule rule(const std::string& path, ExclusionScope scope, bool enabled = true) {
    return ExclusionRule(UUID::random(), URL::fileURL(path, true), scope, enabled);
}

// A recipe context of the given kind over `root`; the fields the ladder does not
// read keep neutral values.
inline CleanupRecipeContext
recipeContext(CleanupRecipeContext::Kind kind, const URL& root, std::string owner = {},
              std::optional<CleanupCacheProducer> producer = std::nullopt,
              CleanupRecipeContext::HandlePolicy handlePolicy = CleanupRecipeContext::HandlePolicy::strict) {
    // Filled by position: kind, root, owner, producer and handle policy come from the caller and
    // the rest is fixed. A field added to the context must be given its place here, or later
    // values shift.
    return CleanupRecipeContext{kind,  root,         std::move(owner),
                                false, {},           0,
                                0,     producer,     CleanupRecipeContext::FreshPolicy::protected_,
                                false, std::nullopt, std::nullopt,
                                false, false,        handlePolicy};
}

// Gives a candidate in the caches category that is already recommended and carries no decision
// reason, so a test that sees another verdict knows the step under test produced it.
inline CleanupCandidate candidateAt(const URL& url, std::optional<std::string> owner = std::nullopt) {
    return CleanupCandidate(url, CleanupCategory::caches, std::move(owner), std::nullopt, 1, false,
                            std::nullopt, "", false, CleanupEligibility::recommended(), std::nullopt);
}

// A service over a configuration, a scripted checker and scripted rules.
struct ServiceRig {
    // The service receives callbacks that point into this rig. The atomic and mutex members rule
    // out copying or moving the rig, so those pointers stay good for its whole life.
    explicit ServiceRig(
        CleanupConfiguration configuration,
        std::shared_ptr<ScriptedActivityChecker> checker = std::make_shared<ScriptedActivityChecker>(),
        CleanupService::Measurement measurement = {})
        : activity(std::move(checker)), service(std::move(configuration), activity, rules.loader(),
                                                [this](const URL& url) {
                                                    // Looked up on each call and not at construction, so
                                                    // a test can set the hook after building the rig.
                                                    // The test for an empty function is needed because
                                                    // calling one throws std::bad_function_call.
                                                    if (snapshotBoundary) {
                                                        snapshotBoundary(url);
                                                    }
                                                },
                                                clock.clock(), std::move(measurement), {}) {}

    FakeCleanupClock clock;
    ScriptedRules rules;
    // Shared with the service, so a test can script the checker through this pointer after the rig
    // is built. It must be initialised before the service, which receives it in its constructor.
    std::shared_ptr<ScriptedActivityChecker> activity;
    // Called with every node a snapshot reads, when set; set it before the service runs.
    CleanupDescriptor::ContentBoundary snapshotBoundary;
    // Keep this member last. Members are built in declaration order and destroyed in reverse, so
    // the clock, rules and hook exist before the service gets its callbacks and are still there
    // while it shuts down.
    CleanupService service;
};

} // namespace test

} // namespace sorvel
