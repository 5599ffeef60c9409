#pragma once

// The in-use questions of the cleanup engine, answered from this machine: whether
// the application that owns a cache runs, whether a build tool of a cache producer
// runs. Every answer is proved by identity: the path or the bundle is examined
// before and after the activity test, and any doubt is an `unknown` with the
// Russian reason the user sees; nothing here answers `inactive` without proof.
//
// The open-file question builds one inventory of every open file of the machine
// per call, within 20 seconds: a held item stays, and an incomplete inventory can
// prove use but never absence. This program's own process is left out of it (its
// held folders, watches and snapshots, its working folder): they are no use of the
// user's files; every other process, of any user, counts. It does not see what the
// kernel itself holds (a loop device's backing file, a swap file), files in io_uring
// tables or descriptors in flight over a socket; for an ordinary user other users'
// processes are doubt, so an item that needs a complete check stays.
//
// A snapshot (scan or operation, the same) gathers the running applications, the
// producer census, one process listing and one open-file inventory once, and then
// answers the cache, producer, owner and open-file questions of many items without
// starting another program (CleanupScanActivitySnapshot). Nothing is cached
// between snapshots; every call gathers anew.
//
// An item of a folder the user picked is asked by its scan's scope: a project item
// is in use while any file of its containing folder is open, a disk item while a
// file at or under it is open, an installer while it is the backing file of an
// attached loop device (CleanupMountedImages).
//
// A build folder is offered only on git's word, through /usr/bin/git with the
// caller's GIT_ variables removed: a project's `node_modules` or `.dart_tool` when
// the index tracks nothing in it; an agent worktree's `build` or `.dart_tool` only
// when the folder is a real directory at the top level of its work tree, nothing
// in it is tracked, the project's own root .gitignore ignores it with either case
// rule, and nothing the proof rests on (the project folder, pubspec.yaml, .git,
// .gitignore, the git directory and its index) changed while it ran.
//
// The only mutable state is whether the open-file lister has once proved that it
// lists every process, an atomic that only ever turns true; everything else works
// in each call's own frame, so calls may run concurrently from any thread without a
// lock. Construction runs nothing and touches no file.

#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <core/progress/CleanupClock.hpp>
#include <core/service/CleanupServiceProtocols.hpp>
#include <system/activity/CleanupHandleJudgement.hpp>
#include <system/activity/CleanupHandleVisibility.hpp>
#include <system/activity/CleanupNativeDescriptorProofs.hpp>
#include <system/activity/CleanupProcessArguments.hpp>
#include <system/activity/RunningApplications.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

namespace sorvel {

namespace texts {
inline constexpr std::string_view ownerPathUnconfirmed = "Путь владельца не подтверждён";
inline constexpr std::string_view processInventoryUnavailable = "Инвентаризация процессов недоступна";
inline constexpr std::string_view processInventoryIncomplete = "Инвентаризация процессов неполная";
inline constexpr std::string_view ownerChanged = "Владелец изменился во время проверки";
inline constexpr std::string_view cachePathUnsafe = "Путь кэша не прошёл безопасную проверку";
inline constexpr std::string_view cachePathUnconfirmed = "Путь кэша не подтверждён";
inline constexpr std::string_view cachePathChanged = "Путь кэша изменился во время проверки";
inline constexpr std::string_view buildProcessCheckUnavailable = "Проверка процессов сборки недоступна";
inline constexpr std::string_view cacheFolderUnconfirmed = "Каталог кэша не подтверждён";
inline constexpr std::string_view cacheFolderChanged = "Каталог кэша изменился во время проверки";
inline constexpr std::string_view scopeUnsupported = "Область проверки не поддерживается";
inline constexpr std::string_view unknownArtifact = "Неизвестный артефакт";
inline constexpr std::string_view provenanceUnavailable = "Проверка происхождения артефакта недоступна";
inline constexpr std::string_view artifactFolderUnavailable = "Каталог артефакта недоступен";
inline constexpr std::string_view gitOwnershipUnconfirmed = "Принадлежность Git не подтверждена";
inline constexpr std::string_view gitRootInvalid = "Некорректный корень Git";
inline constexpr std::string_view gitRootUnconfirmed = "Корень Git не подтверждён";
inline constexpr std::string_view gitDirectoryUnconfirmed = "Каталог Git не подтверждён";
inline constexpr std::string_view gitSplitIndexUnsupported = "Разделённый индекс Git не поддерживается";
inline constexpr std::string_view gitIndexUnavailable = "Индекс Git недоступен";
inline constexpr std::string_view gitArtifactUnconfirmed = "Git не подтверждает пересоздаваемый артефакт";
inline constexpr std::string_view projectMetadataChanged = "Метаданные проекта или индекс Git изменились";
} // namespace texts

// The open-file check's collaborators; a null one (an empty clock) takes its
// production default.
struct CleanupHandleCollaborators {
    std::shared_ptr<CleanupEmptyDescriptorVerifying> emptyDescriptorVerifier;
    std::shared_ptr<CleanupUnresolvedVnodeVerifying> unresolvedVnodeVerifier;
    std::shared_ptr<CleanupHandleVisibility> visibility;
    CleanupClock now;
};

class CleanupScanActivitySnapshot;

class MacCleanupActivityService final : public CleanupScanActivitySnapshotting,
                                        public CleanupOperationActivitySnapshotting,
                                        public CleanupManualActivitySnapshotting {
public:
    // A null collaborator takes its production default.
    explicit MacCleanupActivityService(std::shared_ptr<WorkspaceCommandRunning> runner);
    MacCleanupActivityService(std::shared_ptr<WorkspaceCommandRunning> runner,
                              std::shared_ptr<CleanupProcessArgumentsReading> argumentReader,
                              std::shared_ptr<RunningApplicationsListing> applications = nullptr,
                              CleanupHandleCollaborators handles = {});

    using CleanupActivityChecking::cacheActivity;
    using CleanupActivityChecking::manualActivity;
    using CleanupActivityChecking::openHandleObservation;
    using CleanupActivityChecking::openHandles;
    using CleanupActivityChecking::projectProvenance;
    using CleanupActivityChecking::worktreeArtifactProvenance;

    CleanupProbeState cacheActivity(const URL& folder,
                                    const std::optional<std::string>& bundleIdentifier) override;
    CleanupProbeState producerActivity(const URL& folder, CleanupCacheProducer producer) override;
    CleanupProbeState ownerActivity(const std::string& bundleIdentifier,
                                    const std::optional<URL>& applicationURL) override;
    CleanupProbeState openHandles(const URL& url) override;
    CleanupHandleObservation openHandleObservation(const URL& url) override;
    CleanupProbeState manualActivity(const URL& url, ExclusionScope scope) override;
    CleanupProbeState projectProvenance(const URL& url) override;
    CleanupProbeState worktreeArtifactProvenance(const URL& url) override;

    // The same questions, ended early through `stop` (then unknown).
    CleanupProbeState producerActivity(const URL& folder, CleanupCacheProducer producer,
                                       std::stop_token stop) override;
    CleanupProbeState ownerActivity(const std::string& bundleIdentifier,
                                    const std::optional<URL>& applicationURL, std::stop_token stop) override;
    CleanupProbeState openHandles(const URL& url, std::stop_token stop) override;
    CleanupHandleObservation openHandleObservation(const URL& url, std::stop_token stop) override;
    CleanupProbeState manualActivity(const URL& url, ExclusionScope scope, std::stop_token stop) override;
    CleanupProbeState projectProvenance(const URL& url, std::stop_token stop) override;
    CleanupProbeState worktreeArtifactProvenance(const URL& url, std::stop_token stop) override;

    // The sorted paths (in the parser's comparison form) of every file open on the
    // machine. Throws CleanupHandleProbeFailure, or CleanupPartialHandleInventory
    // with the paths an incomplete inventory did see.
    std::vector<std::string> handleInventory(std::stop_token stop = {});

    // The same inventory with the identities and undecodable names it saw. A
    // partial one whose only gap is processes it could not read (other users',
    // non-dumpable ones) is not tried again: the same processes stay unreadable.
    CleanupHandleEvidence handleEvidence(std::stop_token stop = {});

    // A fresh CleanupScanActivitySnapshot each. The forms with `stop` are this
    // service's own (the snapshot interfaces have none): a stop leaves what is still
    // to gather missing, so the snapshot answers it with doubt.
    std::shared_ptr<CleanupActivityChecking> scanActivitySnapshot() override;
    std::shared_ptr<CleanupActivityChecking> scanActivitySnapshot(std::stop_token stop);
    std::shared_ptr<CleanupActivityChecking> operationActivitySnapshot() override;
    std::shared_ptr<CleanupActivityChecking> operationActivitySnapshot(std::stop_token stop);

    // The checker of one folder scan (CleanupManualActivitySnapshot); it asks this
    // service for what it does not hold, so it must not outlive it.
    std::shared_ptr<CleanupActivityChecking> manualActivitySnapshot(std::stop_token stop) override;

private:
    std::shared_ptr<CleanupActivityChecking> collectActivitySnapshot(std::stop_token stop);
    // The open-file part of a snapshot, with the clock its answers walk by.
    void collectHandles(CleanupScanActivitySnapshot& snapshot, const std::stop_token& stop);
    // What is known of a flagged process whose proof failed; none for one that is gone.
    std::optional<CleanupUnreadProcess> unreadProcess(std::int32_t pid,
                                                      const CleanupHandleProbeFailure& failure);
    static CleanupUnreadProcess unreadProcess(std::int32_t pid, const CleanupProcessDescription& description,
                                              const CleanupHandleProbeFailure& failure);
    // Whether an unread non-dumpable process of the user may work in caches: it
    // names a producer's tool or an application found.
    CleanupMayUseCaches mayUseCaches();

    const std::shared_ptr<WorkspaceCommandRunning> m_runner;
    const std::shared_ptr<CleanupProcessArgumentsReading> m_argumentReader;
    const std::shared_ptr<RunningApplicationsListing> m_applications;
    const std::shared_ptr<CleanupEmptyDescriptorVerifying> m_emptyDescriptorVerifier;
    const std::shared_ptr<CleanupUnresolvedVnodeVerifying> m_unresolvedVnodeVerifier;
    const std::shared_ptr<CleanupHandleVisibility> m_visibility;
    const CleanupClock m_handleInventoryNow;
    // Set once the lister has shown that it lists every process; never cleared.
    std::atomic<bool> m_unrestrictedLsof{false};
};

} // namespace sorvel
