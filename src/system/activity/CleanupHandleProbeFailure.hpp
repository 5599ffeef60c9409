#pragma once

// The vocabulary of every open-handle failure: why an inventory of open files is
// missing or incomplete, each with the Russian reason the user sees; the turning of
// any error into one; the second reading of a listing the parser refused; the error
// that carries what an incomplete inventory did see; and the time budget of one
// inventory run.

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/RawValue.hpp>
#include <core/progress/CleanupClock.hpp>
#include <platform/Error.hpp>
#include <platform/RunningApplications.hpp>
#include <system/activity/CleanupHandleParsing.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

namespace sorvel {

class CleanupHandleProbeFailure : public Error {
public:
    enum class Kind {
        descriptorProof,
        capability,
        timeout,
        outputLimit,
        malformedInventory,
        missingDescriptorType,
        cancellation,
        unresolvedVnode
    };

    // The stage of a descriptor proof, or of the checks around it, that failed.
    enum class DescriptorStage {
        beforeIdentity,
        threadWorkingDirectory,
        descriptorListError,
        descriptorListNonempty,
        fileportListError,
        fileportListNonempty,
        afterIdentity,
        processQueryMismatch
    };

    static CleanupHandleProbeFailure descriptorProof(DescriptorStage stage) {
        return {Kind::descriptorProof, stage};
    }
    static CleanupHandleProbeFailure capability() { return {Kind::capability, std::nullopt}; }
    static CleanupHandleProbeFailure timeout() { return {Kind::timeout, std::nullopt}; }
    static CleanupHandleProbeFailure outputLimit() { return {Kind::outputLimit, std::nullopt}; }
    static CleanupHandleProbeFailure malformedInventory() { return {Kind::malformedInventory, std::nullopt}; }
    static CleanupHandleProbeFailure missingDescriptorType() {
        return {Kind::missingDescriptorType, std::nullopt};
    }
    static CleanupHandleProbeFailure cancellation() { return {Kind::cancellation, std::nullopt}; }
    static CleanupHandleProbeFailure unresolvedVnode() { return {Kind::unresolvedVnode, std::nullopt}; }

    Kind kind() const noexcept { return m_kind; }
    // Present exactly for `descriptorProof`.
    std::optional<DescriptorStage> stage() const noexcept { return m_stage; }
    // The Russian text the answers carry (also what()).
    const std::string& reason() const noexcept { return description(); }

    bool operator==(const CleanupHandleProbeFailure& other) const noexcept {
        return m_kind == other.m_kind && m_stage == other.m_stage;
    }

    // Any error as a failure, first match winning: a partial inventory's failure;
    // a failure itself; a cancellation; the runner's time-out, output limit and
    // cancellation; anything else is `malformedInventory`.
    static CleanupHandleProbeFailure classify(const std::exception& error);
    static CleanupHandleProbeFailure classify(const std::exception_ptr& error);

    // Why the parser refused the result of a listing: `missingDescriptorType` when a
    // numbered descriptor has a name and no type, `malformedInventory` otherwise.
    static CleanupHandleProbeFailure inventoryFailure(const WorkspaceCommandResult& result);

private:
    CleanupHandleProbeFailure(Kind kind, std::optional<DescriptorStage> stage);

    Kind m_kind;
    std::optional<DescriptorStage> m_stage;
};

std::string_view rawValue(CleanupHandleProbeFailure::DescriptorStage stage);

template <>
struct EnumCases<CleanupHandleProbeFailure::DescriptorStage> {
    using Stage = CleanupHandleProbeFailure::DescriptorStage;
    static constexpr std::array all{Stage::beforeIdentity,      Stage::threadWorkingDirectory,
                                    Stage::descriptorListError, Stage::descriptorListNonempty,
                                    Stage::fileportListError,   Stage::fileportListNonempty,
                                    Stage::afterIdentity,       Stage::processQueryMismatch};
};

// A process whose open files the inventory could not list, and what is known of it.
struct CleanupUnreadProcess {
    std::int32_t pid = 0;
    // Why its descriptors stayed unknown.
    CleanupHandleProbeFailure failure = CleanupHandleProbeFailure::malformedInventory();
    // One of its user ids is ours; true where they cannot be read (the safe side).
    bool isUsers = true;
    // Open to inspection by its own user (see CleanupProcessDescription): not a
    // non-dumpable process.
    bool dumpable = true;
    // Its task name and first argument.
    platform::UnreadableProcess names;
};

// What an inventory saw: the open paths (sorted, in the parser's comparison form),
// the device and inode of each open file and of the file each listed unix socket is
// bound at, as the kernel's socket diagnostics tell it (sorted), the names it could
// not decode, the mount points of the file systems it could not examine (sorted,
// comparison form), and whether it listed sockets whose files the kernel would not
// tell.
struct CleanupHandleEvidence {
    std::vector<std::string> paths;
    std::vector<CleanupProbeParsing::HandleIdentity> identities;
    std::vector<CleanupProbeParsing::UncertainHandleName> uncertainNames;
    std::vector<std::string> unexaminedMounts = {};
    bool unresolvedSockets = false;
};

// An inventory that is incomplete for `failure`, with what it did see: its paths
// and identities still prove use. When `unreadProcesses` is not empty, they are the
// only gap: every other process was listed in full, and `failure` is the first
// one's.
class CleanupPartialHandleInventory : public Error {
public:
    CleanupPartialHandleInventory(std::vector<std::string> seen, CleanupHandleProbeFailure why)
        : Error(why.reason()), paths(std::move(seen)), failure(std::move(why)) {}
    CleanupPartialHandleInventory(CleanupHandleEvidence seen, CleanupHandleProbeFailure why,
                                  std::vector<CleanupUnreadProcess> unread = {})
        : Error(why.reason()), paths(std::move(seen.paths)), failure(std::move(why)),
          identities(std::move(seen.identities)), uncertainNames(std::move(seen.uncertainNames)),
          unexaminedMounts(std::move(seen.unexaminedMounts)), unresolvedSockets(seen.unresolvedSockets),
          unreadProcesses(std::move(unread)) {}

    std::vector<std::string> paths;
    CleanupHandleProbeFailure failure;
    std::vector<CleanupProbeParsing::HandleIdentity> identities;
    std::vector<CleanupProbeParsing::UncertainHandleName> uncertainNames;
    std::vector<std::string> unexaminedMounts;
    bool unresolvedSockets = false;
    std::vector<CleanupUnreadProcess> unreadProcesses;

    CleanupHandleEvidence evidence() const {
        return {paths, identities, uncertainNames, unexaminedMounts, unresolvedSockets};
    }
};

// The time one inventory run may spend, on the engine's clock.
struct CleanupHandleInventoryBudget {
    CleanupClock now;
    CleanupInstant deadline;

    // The seconds the next step may use: what is left, at most `cap`. Throws
    // CancellationError when `stop` is set and `timeout` when less than 0.05 s is
    // left.
    double timeout(double cap, const std::stop_token& stop) const;
};

} // namespace sorvel
