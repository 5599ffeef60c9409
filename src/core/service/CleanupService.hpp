#pragma once

// The cleanup engine's one service: the scans of the fixed targets and of a folder
// the user picks, plan preparation, removal, the streaming smart cleanup and access
// preparation all run through it. This file holds what they share: the stored state,
// the one-operation gate, the guards and budgets, the recipe targets of a root and
// the probe ladder every candidate climbs before it may be deleted.
//
// Threads. Operations are blocking calls, safe from any thread. One mutex guards the
// reports, the plans, the gate and the streaming session, and is held only while
// they are read or changed: never across a walk, a checker question, a rule load, a
// snapshot or a deletion, so that a second gated call answers busy at once instead
// of waiting behind a 15-second walk or a large deletion. Whoever re-takes the mutex
// re-reads what it needs. Stop requests live under their own small lock, which is
// never held while a reporter is called, so a stop never waits. Each deletion runs,
// with the last checks before it, inside the running operation's own critical
// section (`m_deletionSection`), which only the gate's holder takes; the service
// mutex may be taken briefly inside it, never the other way round.
//
// Doubt is never proof: every in-use question goes to the activity checker, and a
// checker that cannot answer makes the ladder refuse with the checker's own Russian
// reason, unless the item's handle policy and permission tolerate that doubt.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <core/descriptor/CleanupDescriptor+Removal.hpp>
#include <core/descriptor/CleanupDescriptor+Snapshot.hpp>
#include <core/descriptor/CleanupInventory.hpp>
#include <core/model/CleanupModels.hpp>
#include <core/model/Models.hpp>
#include <core/model/URL.hpp>
#include <core/model/UUID.hpp>
#include <core/policy/PathSafety.hpp>
#include <core/progress/CleanupClock.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <core/progress/CleanupProgressReporter.hpp>
#include <core/progress/CleanupStreamingReporter.hpp>
#include <core/progress/CleanupTraversalBudget.hpp>
#include <core/recipes/CleanupRecipeCatalog.hpp>
#include <core/recipes/CleanupRecipeContext.hpp>
#include <core/service/CleanupServiceProtocols.hpp>
#include <core/stores/ExclusionRule.hpp>
#include <core/stores/ExclusionTexts.hpp>
#include <platform/Error.hpp>

namespace sorvel {

class ExclusionStore;

namespace texts {
inline constexpr std::string_view cleanupBusy = "Другая операция очистки ещё выполняется";
inline constexpr std::string_view manualLocationRefused =
    "Выберите собственную папку вне Library и Applications";
inline constexpr std::string_view cacheRootUnsafe = "Корень кэша общий или защищён";
inline constexpr std::string_view artifactTrackedByGit = "Артефакт отслеживается Git";
inline constexpr std::string_view projectProvenanceRefused =
    "Артефакт отслеживается Git или принадлежность не подтверждена";
inline constexpr std::string_view ownerAmbiguous = "Владелец не подтверждён однозначно";
inline constexpr std::string_view producerInUse = "Производитель кэша используется";
inline constexpr std::string_view ownerInUse = "Владелец используется";
inline constexpr std::string_view cacheInUse = "Кэш используется";
inline constexpr std::string_view fileInUse = "Файл используется";
inline constexpr std::string_view openFilesFound = "Есть открытые файлы";
inline constexpr std::string_view manifestChanged = "Манифест проекта изменился или недоступен";
inline constexpr std::string_view accessPreparationTimedOut =
    "Подготовка доступа заняла слишком много времени. Сканирование не запущено.";
inline constexpr std::string_view accessPreparationCancelled = "Проверка отменена";
inline constexpr std::string_view partlyExamined = "Часть объектов проверена не полностью";
} // namespace texts

// The rules could not be read; the user sees the store's own message.
class CleanupExclusionReadError : public Error {
public:
    explicit CleanupExclusionReadError(std::string underlying) : Error(underlying) {}
    // The description of the store's failure.
    const std::string& underlying() const noexcept { return description(); }
};

class CleanupService final : public CleanupStreamingServicing, public CleanupAccessPreparing {
public:
    // Reads the current exclusion rules afresh on every call; may throw.
    using ExclusionLoader = std::function<std::vector<ExclusionRule>()>;
    // Makes the loader of one operation, which may keep what it opened between its
    // reads for as long as it lives, each read still answering as a fresh one. Given
    // readings, each read leaves there what it read of the held folders' names, for the
    // operation's own proof of a path through the same folders at the same moment.
    using ExclusionReading = std::function<ExclusionLoader(std::shared_ptr<PathSafety::LevelReadings>)>;
    // Replaces the measuring walk of one target when given.
    using Measurement = std::function<CleanupInventory::Measurement(const URL&, const CleanupConfiguration&)>;
    // A test's hold on one item at a moment of its handling; may throw.
    using ItemBoundary = std::function<void(const URL&)>;

    // Measuring one target may take this long.
    static constexpr CleanupDuration measurementDuration = std::chrono::seconds(15);

    // What an incomplete open-handle check may still allow for an item probed again.
    enum class HandlePermission { scan, manual, unresolvedVnode };

    // What the probe ladder learned of the open-handle check of an item it let through.
    struct ProbeObservation {
        enum class Kind {
            verified,        // complete, nothing open
            unresolvedVnode, // stopped only at descriptors the system cannot resolve; tolerated
            limited          // incomplete but tolerated; `reason` is the check's own text
        };

        static ProbeObservation verified() { return {Kind::verified, {}}; }
        static ProbeObservation unresolvedVnode() { return {Kind::unresolvedVnode, {}}; }
        static ProbeObservation limited(std::string reason) { return {Kind::limited, std::move(reason)}; }

        bool operator==(const ProbeObservation&) const = default;

        Kind kind;
        std::string reason;
    };

    // A finished scan kept for plan preparation.
    struct StoredReport {
        const CleanupScanReport report;
        const std::map<std::string, CleanupDescriptor::Snapshot> snapshots;
        const std::vector<ApplicationRecord> applications;
        const std::map<std::string, CleanupRecipeContext> contexts;
        const std::map<std::string, HandlePermission> handlePermissions;
    };

    // A prepared plan waiting for removal.
    struct StoredPlan {
        const CleanupRemovalPlan plan;
        const std::map<std::string, CleanupDescriptor::Snapshot> snapshots;
        const std::vector<ApplicationRecord> applications;
        const std::map<std::string, CleanupRecipeContext> contexts;
        const std::map<std::string, HandlePermission> handlePermissions;
    };

    // The evaluation of one recipe target.
    struct TargetOutcome {
        const CleanupCandidate item;
        const std::optional<CleanupDescriptor::Snapshot> snapshot;
        const std::optional<URL> denied;
        const bool partial;
        std::optional<URL> protectedDescendantURL;
    };

    // A collection of activity an operation checks its items by: when it was taken
    // and how many items it has served. A removal that follows its re-check at once
    // goes on with the re-check's last collection while that is young enough (see
    // `operationSnapshotLifetime`).
    struct OperationActivity {
        std::shared_ptr<CleanupActivityChecking> checker;
        CleanupInstant taken{};
        int uses = 0;
    };

    // The state of one smart cleanup. Its stop flag is not here: it lives under the
    // service's stop lock (see `StopState`), so that a stop never waits for the mutex
    // that guards this record.
    struct StreamingSession {
        const UUID id;
        const std::shared_ptr<CleanupStreamingReporter> reporter;
        std::set<std::string> deletedIDs;
        std::set<std::string> unverifiedIDs;
        std::set<std::string> seenIDs;
        std::set<std::string> outcomeIDs;
        std::vector<CleanupCandidate> pending;
        std::vector<RemovalItemResult> results;
        bool firstBatch = true;
        // The start of the batch window: the session's creation, then the end of each
        // flush that took a batch, so that a slow flush leaves the next batch its
        // window to gather in.
        CleanupInstant batchStarted;
        std::optional<std::string> errorMessage;
        // The latest collection of activity: the scan's, then each batch's last. The
        // first pass of a batch's re-check asks it; the second pass collects anew.
        OperationActivity activity;
    };

    // The production service: boundaries that do nothing, the measuring walk, the
    // shared store's rules, and `now` as the clock of its deadlines and throttles (none:
    // the boot clock).
    CleanupService(CleanupConfiguration configuration, std::shared_ptr<CleanupActivityChecking> activity,
                   std::shared_ptr<ExclusionStore> exclusions, CleanupClock now = {});
    // Every hook given; an empty `measurement` keeps the measuring walk, an empty
    // boundary does nothing. `deletionBoundary` is handed to every deletion;
    // `beforeDeletion` is called with an item's location just before its deletion.
    // `reading`, when given, makes the rules' loader of each scan of a chosen folder;
    // `exclusions` serves every other read.
    CleanupService(CleanupConfiguration configuration, std::shared_ptr<CleanupActivityChecking> activity,
                   ExclusionLoader exclusions, CleanupDescriptor::ContentBoundary snapshotBoundary,
                   CleanupClock now, Measurement measurement,
                   CleanupDescriptor::RemovalBoundaryHook deletionBoundary, ItemBoundary beforeDeletion = {},
                   ExclusionReading reading = {});

    // The store's held reads (ExclusionStore::load with a FolderHold): each loader it
    // makes holds the data folder from its first read until it is dropped, and leaves
    // each read's readings of the held folders in the readings it was made with.
    static ExclusionReading heldReading(std::shared_ptr<ExclusionStore> store);

    CleanupService(const CleanupService&) = delete;
    CleanupService& operator=(const CleanupService&) = delete;

    const CleanupConfiguration& configuration() const noexcept { return m_configuration; }

    // The scan of a folder the user chose, for the scope projects, installers or disk.
    // Never throws: a refusal, a limit or a cancellation ends in the report, which is
    // filed for plan preparation; the busy report while another gated operation runs.
    CleanupScanReport scanManual(const URL& root, ExclusionScope scope,
                                 const std::vector<ApplicationRecord>& applications,
                                 const CleanupScanProgressHandler& progress, std::stop_token stop) override;
    CleanupScanReport scanManual(const URL& root, ExclusionScope scope,
                                 const std::vector<ApplicationRecord>& applications,
                                 std::stop_token stop) override;

    // Plans. `prepare` turns the ticked items of a filed report into a plan after
    // re-checking each against the live system; it throws CoreError (`unsafe` while
    // another operation runs, `invalidSelection` for a selection it cannot use),
    // CleanupDecisionError (the preparation deadline), CancellationError,
    // CleanupPreparationUnavailable when no item remains, or, for a chosen folder,
    // the error of the first item that failed. `remove` deletes a prepared plan's
    // items one by one and never throws; `cancel` drops a plan without waiting for
    // the gate.
    CleanupRemovalPlan prepare(const CleanupScanReport& report,
                               const std::set<std::string>& selectedIDs) override;
    CleanupRemovalPlan prepare(const CleanupScanReport& report, const std::set<std::string>& selectedIDs,
                               std::stop_token stop) override;
    void cancel(const UUID& planID) override;
    RemovalResult remove(const UUID& planID) override;
    RemovalResult remove(const UUID& planID, std::stop_token stop);

    // Access preparation: lists the targets of every recipe root and walks each target
    // a scan could offer for deletion, reading only metadata and listings, to collect
    // every place the system refuses. Not gated, so it runs beside a suspended gated
    // operation; never throws. All of it ends within `accessPreparationDuration`.
    CleanupAccessPreparation prepareAccess(std::stop_token stop) override;
    CleanupAccessPreparation prepareAccess(const CleanupScanProgressHandler& progress,
                                           std::stop_token stop) override;
    // The same with `boundary` handed to every target walk (called before each metadata
    // read, open and listing; may throw, which counts as that operation's failure).
    CleanupAccessPreparation prepareAccess(const CleanupInventory::Boundary& boundary,
                                           const CleanupScanProgressHandler& progress, std::stop_token stop);

    static constexpr CleanupDuration accessPreparationDuration = std::chrono::seconds(300);

    // The scan of the fixed cleanup targets. Never throws: whatever could not be
    // examined ends in the report, which is filed for plan preparation; the busy
    // report while another gated operation runs.
    CleanupScanReport scan(CleanupScanMode mode, const std::vector<ApplicationRecord>& applications,
                           std::stop_token stop) override;
    CleanupScanReport scan(CleanupScanMode mode, const std::vector<ApplicationRecord>& applications,
                           const CleanupScanProgressHandler& progress, std::stop_token stop) override;

    // The one-click cleanup: scans the fixed targets and deletes the recommended items
    // in batches while it scans. Throws CoreError (`unsafe`) while another gated
    // operation runs and CancellationError when `stop` is already requested; nothing
    // else. `stopSmartCleanup` never waits and never throws; a stop for a session that
    // has not started yet is kept for it.
    CleanupStreamingResult runSmartCleanup(const UUID& sessionID,
                                           const std::vector<ApplicationRecord>& applications,
                                           const CleanupStreamingProgressHandler& progress,
                                           std::stop_token stop) override;
    void stopSmartCleanup(const UUID& sessionID) override;

private:
    friend struct CleanupServiceTesting;
    // The state and steps of one manual scan and of one target's evaluation.
    class ManualScan;
    class TargetEvaluation;
    // The state and steps of one scan of the fixed targets.
    class RecipeScan;

    // The gate of one running gated operation. Only the holder that set the
    // operation id clears it, on every way out.
    class OperationTicket {
    public:
        OperationTicket(CleanupService& service, UUID id) : m_service(&service), m_id(id) {}
        OperationTicket(OperationTicket&& other) noexcept;
        OperationTicket& operator=(OperationTicket&&) = delete;
        OperationTicket(const OperationTicket&) = delete;
        ~OperationTicket();

        const UUID& id() const noexcept { return m_id; }

    private:
        CleanupService* m_service;
        UUID m_id;
    };

    // Stop requests: the running session's id and flag, and the stops that came before
    // their session started (at most 32, oldest dropped).
    struct StopState {
        std::optional<UUID> sessionID;
        bool stopped = false;
        std::vector<UUID> pendingStopIDs;
    };

    // The gate: tested and set in one locked step. Absent while another gated
    // operation runs.
    std::optional<OperationTicket> beginOperation();

    // The answers while another gated operation runs.
    CleanupScanReport busyReport(CleanupScanMode mode, ExclusionScope scope) const;
    RemovalResult busyRemovalResult(const UUID& planID) const;

    // The current rules, read afresh. A failure is recorded as the running session's
    // error and thrown as CleanupExclusionReadError.
    std::vector<ExclusionRule> loadExclusionRules();
    // The same through an operation's own loader.
    std::vector<ExclusionRule> loadExclusionRules(const ExclusionLoader& loader);
    // A loader for one operation: made by the reading when there is one; `readings`, when
    // given, receives what each of its reads read of the held folders (none without a
    // reading).
    ExclusionLoader operationExclusions(std::shared_ptr<PathSafety::LevelReadings> readings = {}) const;
    // A session exists and was stopped or failed.
    bool streamingStopped() const;

    // A budget over the configuration's entry limit, fed into the reporter; the
    // deadline, when a duration is given, is fixed now.
    CleanupTraversalBudget progressBudget(std::shared_ptr<CleanupProgressReporter> reporter,
                                          std::optional<CleanupDuration> duration,
                                          std::stop_token stop) const;
    // The size, completeness and newest date of one target, within 15 seconds. Never
    // fails: trouble makes the measurement partial.
    CleanupInventory::Measurement measure(const URL& url, std::shared_ptr<CleanupProgressReporter> reporter,
                                          std::stop_token stop) const;
    // Refuses a URL an enabled rule of scope `all` or `scope` covers: at or below the
    // rule's path, or (unless ancestorsOnly) holding it. Absent rules are loaded through
    // `loader`, the operation's own.
    void exclusionGuard(const URL& url, ExclusionScope scope, bool ancestorsOnly,
                        const std::optional<std::vector<ExclusionRule>>& rules,
                        const ExclusionLoader& loader);
    // Refuses a location outside the home folder, or at or below Library or an
    // application folder.
    void manualLocationGuard(const URL& url) const;
    // The folders that guard compares a location with: the home folder, which must
    // hold it, then Library and each application folder, which must not.
    std::vector<URL> manualLocationFolders() const;
    // The same test of a location whose chain is `item`; `folder(i)` gives the chain
    // of manualLocationFolders()[i], missing components allowed, asked in that order,
    // each used before the next is asked.
    void manualLocationGuard(const PathSafety::Chain& item,
                             const std::function<const PathSafety::Chain&(std::size_t)>& folder) const;

    // Refuses a worktree artifact whose root overlaps a rule of the cleaning or the
    // projects scope in either direction. Absent rules are loaded once per scope,
    // through `loader`.
    void worktreeExclusionGuard(const CleanupRecipeContext& context,
                                const std::optional<std::vector<ExclusionRule>>& rules,
                                const ExclusionLoader& loader);
    // The place a root's walk shows as the current one: the root when anything is at
    // its path (a place it may not read included), none for a root absent on this
    // machine (the Library folders on Linux, a browser never installed).
    static std::optional<URL> shownPlace(const URL& root);
    // The targets of one root, once the root is proved the user's own, changeable
    // only by its owner and not excluded (the rules read through `loader`). A root that
    // does not exist has none.
    std::vector<CleanupRecipeTarget> recipeTargets(const CleanupRecipeRoot& root,
                                                   const std::vector<ApplicationRecord>& applications,
                                                   const ExclusionLoader& loader,
                                                   CleanupTraversalBudget* budget, std::stop_token stop);

    // The probe ladder: every rung passes or throws its refusal. `checker` null asks
    // the service's activity; `budget` null makes no checkpoints. Without
    // `exclusionRules` each exclusion rung reads the rules through `rulesLoader`, the
    // operation's own.
    ProbeObservation probes(const CleanupCandidate& candidate, ExclusionScope scope,
                            const std::vector<ApplicationRecord>& applications,
                            const std::optional<CleanupRecipeContext>& context,
                            CleanupTraversalBudget* budget, CleanupActivityChecking* checker,
                            std::optional<HandlePermission> handlePermission,
                            const std::optional<std::vector<ExclusionRule>>& exclusionRules,
                            const ExclusionLoader& rulesLoader, std::stop_token stop);

    // One recipe target judged into an item. Never throws: every refusal, limit,
    // access failure and cancellation becomes the outcome. `checker` answers the
    // probe ladder's questions; `rules` reads the rules, the scan's own loader.
    TargetOutcome scanTarget(const CleanupRecipeTarget& target,
                             const std::vector<ApplicationRecord>& applications,
                             CleanupActivityChecking& checker, const ExclusionLoader& rules,
                             const std::shared_ptr<CleanupProgressReporter>& reporter, std::stop_token stop);
    // The item of a target; a snapshot's size and date win over a measurement's.
    static CleanupCandidate candidate(const CleanupRecipeTarget& target,
                                      const std::optional<CleanupInventory::Measurement>& measurement,
                                      const std::optional<CleanupDescriptor::Snapshot>& snapshot,
                                      CleanupEligibility eligibility,
                                      std::optional<CleanupDecisionReason> reason);

    // The report store holds at most this many reports; filing one more empties it.
    static constexpr std::size_t maximumStoredReports = 16;

    // Files a finished report with its scan snapshots, the applications it judged
    // owners against and its recipe contexts, plus the handle permission of each item
    // whose incomplete open-handle check its recipe tolerates. Returns the report.
    CleanupScanReport store(CleanupScanReport report,
                            std::map<std::string, CleanupDescriptor::Snapshot> snapshots,
                            std::vector<ApplicationRecord> applications,
                            std::map<std::string, CleanupRecipeContext> contexts);
    static std::map<std::string, HandlePermission>
    handlePermissions(const CleanupScanReport& report,
                      const std::map<std::string, CleanupDescriptor::Snapshot>& snapshots,
                      const std::map<std::string, CleanupRecipeContext>& contexts);
    // Refuses a selection in which a path repeats or lies textually below another.
    static void validateSelectionPaths(const std::vector<std::string>& paths,
                                       const std::function<void()>& checkpoint);

    // One preparation may take this long, its item re-check included.
    static constexpr CleanupDuration preparationDuration = std::chrono::seconds(120);
    // An operation's activity snapshot is trusted for less than this long, and by at
    // most this many items in a row.
    static constexpr CleanupDuration operationSnapshotLifetime = std::chrono::seconds(2);
    static constexpr int operationSnapshotUses = 256;

    // The item re-check of one preparation (plans/CleanupPlanRecheck.hpp).
    class PlanRecheck;
    // Receives every removal entry as it is appended, with its item and whether the
    // item's open-handle check was incomplete.
    using RemovalOutcomeSink =
        std::function<void(const RemovalItemResult& entry, const CleanupCandidate& item, bool unverified)>;

    // The preparation body; the caller holds the gate.
    // With `activity`, the first pass asks its checker where it has one, and the
    // second pass's collection is left there for the removal.
    CleanupRemovalPlan prepareStored(const StoredReport& stored, const std::set<std::string>& selectedIDs,
                                     std::stop_token stop, OperationActivity* activity = nullptr);
    // The removal loop; the caller holds the gate. Appends one entry per item it
    // handles and returns them all.
    // With `activity`, the loop begins with that collection (renewed by the same
    // rules as its own) and leaves its last one there.
    RemovalResult removeStored(const StoredPlan& stored, std::vector<RemovalItemResult>& results,
                               const RemovalOutcomeSink& outcomes, std::stop_token stop,
                               OperationActivity* activity = nullptr);
    // streamingStopped() for a caller that holds m_mutex.
    bool streamingStoppedLocked(const std::unique_lock<std::mutex>& lock) const;

    // The scan body, shared by both `scan` forms and the smart cleanup (mode smart,
    // with a session open). Never throws; files the report and returns it.
    CleanupScanReport scanStored(CleanupScanMode mode, const std::vector<ApplicationRecord>& applications,
                                 const CleanupScanProgressHandler& progress, std::stop_token stop);

    // What a scan has judged so far: its items in order and, by item id, the snapshot
    // and recipe context of each item that has both.
    struct ScanBooks {
        std::vector<CleanupCandidate> items;
        std::map<std::string, CleanupDescriptor::Snapshot> snapshots;
        std::map<std::string, CleanupRecipeContext> contexts;
    };

    // The scan's last word on its recommended items: each is probed again against a
    // fresh activity snapshot, since an owner may have started while the scan ran. An
    // item that fails becomes protected and loses its snapshot and context, so no plan
    // can take it; one left to doubt becomes the user's choice. Ends early on `stop`
    // or a stopped session; the items not reached keep their verdict.
    // The rules are read through `rules`, the scan's own loader.
    void finalActivityCheck(ScanBooks& books, CleanupScanActivitySnapshotting& activity,
                            const std::vector<ApplicationRecord>& applications, const ExclusionLoader& rules,
                            const std::shared_ptr<CleanupProgressReporter>& reporter, std::stop_token stop);

    // The scan's hand-off to a smart cleanup's session. Each does nothing when no
    // session is open, and reads the session afresh.
    // Records the target's path; true when this session took it up before.
    bool streamingSeen(const URL& target);
    // Counts the judged item, queues it when it may be deleted in the stream and
    // flushes a batch when one is due.
    void streamingHandOver(const CleanupCandidate& item, const ScanBooks& books,
                           const std::vector<ApplicationRecord>& applications, std::stop_token stop);
    // The flush after every root that did not fail.
    // Keeps the scan's collection of activity as the session's latest.
    void streamingScanActivity(const std::shared_ptr<CleanupActivityChecking>& checker);
    void streamingFlushAfterRoot(const ScanBooks& books, const std::vector<ApplicationRecord>& applications,
                                 std::stop_token stop);
    // Drops the items this session deleted, with their snapshots and contexts.
    void streamingDropDeleted(ScanBooks& books);
    // After a stop: every category without a state or `complete` becomes partial.
    void streamingMarkStopped(std::map<CleanupCategory, CleanupCategoryState>& states);

    // A smart cleanup's batch step: deletes what waits in the session's pending list,
    // batch by batch, until it is empty or the session stops. Never throws.
    void flushStreaming(const ScanBooks& books, const std::vector<ApplicationRecord>& applications,
                        std::stop_token stop);
    // Books one item's removal entry in the session and its progress feed, once per item.
    void recordStreamingOutcome(const RemovalItemResult& entry, const CleanupCandidate& item,
                                bool unverified);

    const CleanupConfiguration m_configuration;
    const std::shared_ptr<CleanupActivityChecking> m_activity;
    const ExclusionLoader m_exclusions;
    const ExclusionReading m_exclusionReading;
    const CleanupDescriptor::ContentBoundary m_snapshotBoundary;
    const CleanupDescriptor::RemovalBoundaryHook m_deletionBoundary;
    const ItemBoundary m_beforeDeletion;
    const Measurement m_measurement;
    const CleanupClock m_now;

    mutable std::mutex m_mutex;
    // guarded by m_mutex
    std::map<UUID, StoredReport> m_reports;
    std::map<UUID, StoredPlan> m_plans;
    std::optional<UUID> m_operationID;
    std::optional<StreamingSession> m_streaming;

    mutable std::mutex m_stopMutex;
    // guarded by m_stopMutex
    StopState m_stop;

    // Held from an item's last checks to the end of its deletion.
    std::mutex m_deletionSection;
};

} // namespace sorvel
