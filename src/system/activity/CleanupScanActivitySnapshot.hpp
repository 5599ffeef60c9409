#pragma once

// The evidence of the in-use questions gathered once, for the many items of one
// scan or one operation, and the answers given from it without starting another
// program. Each kind of evidence is either there or marked missing; a question that
// needs missing evidence answers with doubt, never `inactive`.
//
// A snapshot is an immutable value: it can be copied and asked from any thread.
// Each answer still inspects the asked path once (MetadataPath), so a path that
// cannot be walked safely is doubt here as in the live answers. The manual-scope
// and provenance questions are not answered from a snapshot: they keep the
// protocol's unknown answers, and callers ask those of the service itself.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/CleanupModels.hpp>
#include <core/model/URL.hpp>
#include <core/service/CleanupServiceProtocols.hpp>
#include <system/activity/CleanupHandleProbeFailure.hpp>
#include <system/activity/RunningApplications.hpp>

namespace sorvel {

namespace texts {
inline constexpr std::string_view snapshotCacheFolderUnsafe = "Каталог кэша не прошёл безопасную проверку";
inline constexpr std::string_view ownerInventoryIncomplete = "Инвентаризация владельца неполная";
inline constexpr std::string_view ownerUnconfirmed = "Владелец не подтверждён";
inline constexpr std::string_view handlePathUnsafe = "Путь открытых файлов не прошёл безопасную проверку";
inline constexpr std::string_view handleInventoryMissing = "Проверка открытых файлов недоступна или неполная";
inline constexpr std::string_view unresolvedVnodePath =
    "Система не смогла определить путь открытого vnode-дескриптора";
} // namespace texts

// One running application as seen when the snapshot was taken.
struct CleanupRunningApplication {
    std::optional<std::string> bundleIdentifier;
    std::optional<URL> url;
    // A process that may be this application and could not be verified (see
    // RunningApplication); absent for a proven one.
    std::optional<UnverifiedProcess> unverified{};

    bool operator==(const CleanupRunningApplication&) const = default;
};

class CleanupScanActivitySnapshot final : public CleanupActivityChecking {
public:
    // The applications that ran and had not ended, in the listing's order; absent
    // when the list could not be read (an empty list would read "nothing runs").
    std::optional<std::vector<CleanupRunningApplication>> runningApplications;
    // The producer census; a producer without an entry is doubt.
    std::map<CleanupCacheProducer, CleanupProbeState> producerStates;
    // The executable path of every process of the user, "-" where neither the
    // system nor /proc would tell it; absent when the listing failed to run or to
    // parse.
    std::optional<std::vector<std::string>> ownerCommands;
    // The user's running processes whose executable could not be read (see
    // CleanupOwnerProcesses), with their names.
    std::vector<platform::UnreadableProcess> unreadableProcesses;
    // The sorted open paths (comparison form) of a complete open-file inventory;
    // absent when the inventory failed.
    std::optional<std::vector<std::string>> handlePaths;
    // Why the inventory failed; absent when it succeeded.
    std::optional<CleanupHandleProbeFailure> handleFailure;
    // The sorted open paths a failed inventory did see before it stopped.
    std::vector<std::string> positiveHandlePaths;
    // The device and inode of every open file the inventory saw (sorted), and the
    // names it could not decode.
    std::vector<CleanupProbeParsing::HandleIdentity> handleIdentities;
    std::vector<CleanupProbeParsing::UncertainHandleName> uncertainHandleNames;
    // The mount points of the file systems the lister could not examine (sorted,
    // comparison form): a target at, below or above one is doubt.
    std::vector<std::string> unexaminedHandleMounts;
    // Whether the inventory listed unix sockets whose files the kernel would not
    // tell: a socket of a target may then be one of them.
    bool unresolvedHandleSockets = false;
    // The processes that are the inventory's only gap (see
    // CleanupPartialHandleInventory); `handleFailure` is then the first one's.
    std::vector<CleanupUnreadProcess> unreadHandleProcesses;
    // The clock of the walk each open-file answer makes of its target.
    CleanupClock now = bootClock();
    // Runs between the two owner proofs of an owner question; empty in production.
    // A test seam: it reaches the moment a bundle could be swapped.
    std::function<void()> betweenOwnerProofs;

    using CleanupActivityChecking::cacheActivity;
    using CleanupActivityChecking::manualActivity;
    using CleanupActivityChecking::openHandleObservation;
    using CleanupActivityChecking::openHandles;
    using CleanupActivityChecking::ownerActivity;
    using CleanupActivityChecking::producerActivity;
    using CleanupActivityChecking::projectProvenance;
    using CleanupActivityChecking::worktreeArtifactProvenance;

    CleanupProbeState cacheActivity(const URL& folder,
                                    const std::optional<std::string>& bundleIdentifier) override;
    CleanupProbeState producerActivity(const URL& folder, CleanupCacheProducer producer) override;
    CleanupProbeState ownerActivity(const std::string& bundleIdentifier,
                                    const std::optional<URL>& applicationURL) override;
    CleanupProbeState openHandles(const URL& url) override;
    CleanupHandleObservation openHandleObservation(const URL& url) override;
};

} // namespace sorvel
