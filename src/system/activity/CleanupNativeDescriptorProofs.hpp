#pragma once

// Proofs, from the kernel's own records, for the few processes whose descriptors the
// open-file lister could not name:
//
// - the empty-descriptor proof: the process holds no descriptor and no file-backed
//   memory mapping at all;
// - the unresolved-vnode proof: each named descriptor (1 to 64) is a file whose path
//   the kernel no longer reports, and the rest of the table did not change meanwhile.
//
// Each proof reads the process's identity (pid, start time, executable, whether a
// thread works in a folder of its own) before and after its checks and fails unless
// both readings agree: a process that exited or was replaced proves nothing.
//
// The kernel reads sit behind two reading protocols (the systems over /proc) and
// the proofs behind two verifying protocols, so that either side can be replaced.
// Here the kernel names every descriptor it lets us read, so the unresolved-vnode
// proof never holds on a real process; it is kept for the shape of the check.
// Proofs are a bounded handful of system calls and run to their end on the
// caller's thread; a stop is looked at by the caller between them.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <system/activity/CleanupHandleProbeFailure.hpp>

namespace sorvel {

struct CleanupHandleProcessIdentity {
    std::uint32_t pid = 0;
    std::uint64_t startedSeconds = 0;
    std::uint64_t startedMicroseconds = 0;
    std::string executable;
    bool hasThreadWorkingDirectory = false;

    bool operator==(const CleanupHandleProcessIdentity&) const = default;
};

struct CleanupNativeDescriptorEntry {
    // The type of a descriptor that is a file with a path.
    static constexpr std::uint32_t vnodeType = 1;

    std::int32_t descriptor = -1;
    std::uint32_t type = 0;
    // The open file, compared in the second reading.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t mountID = 0;

    auto operator<=>(const CleanupNativeDescriptorEntry&) const = default;
};

struct CleanupNativeDescriptorInventory {
    std::vector<CleanupNativeDescriptorEntry> entries;
    // An incomplete inventory has no entries.
    bool isComplete = false;
};

// What a listing call is asked for: the descriptors, or the file-backed mappings
// that stand here for the ports that carry files.
enum class CleanupDescriptorListing { descriptors, fileMappings };
// What a descriptor query is asked for: the file's record, or its path.
enum class CleanupDescriptorQuery { vnodeInfo, vnodePathInfo };

// A call's result (a count of bytes or records, negative on failure) and the errno
// after it.
struct CleanupCallStatus {
    std::int64_t result = 0;
    int error = 0;
};

class CleanupDescriptorSystemReading {
public:
    virtual ~CleanupDescriptorSystemReading() = default;
    // Throws platform::FileReadError (unknown) when the process cannot be read.
    virtual CleanupHandleProcessIdentity identity(std::int32_t pid) = 0;
    virtual CleanupCallStatus listingStatus(std::int32_t pid, CleanupDescriptorListing listing) = 0;
};

class CleanupUnresolvedVnodeSystemReading : public CleanupDescriptorSystemReading {
public:
    virtual CleanupNativeDescriptorInventory descriptorInventory(std::int32_t pid) = 0;
    virtual CleanupCallStatus descriptorInfoStatus(std::int32_t pid, std::int32_t descriptor,
                                                   CleanupDescriptorQuery query) = 0;
};

class CleanupEmptyDescriptorVerifying {
public:
    virtual ~CleanupEmptyDescriptorVerifying() = default;
    // The identity when the process holds nothing; throws CleanupHandleProbeFailure.
    virtual CleanupHandleProcessIdentity emptyIdentity(std::int32_t pid) = 0;
};

class CleanupUnresolvedVnodeVerifying {
public:
    virtual ~CleanupUnresolvedVnodeVerifying() = default;
    // The identity when every descriptor of the set is an unresolved file and the
    // table did not change; throws CleanupHandleProbeFailure or the system's error.
    virtual CleanupHandleProcessIdentity unresolvedIdentity(std::int32_t pid,
                                                            const std::set<std::int32_t>& descriptors) = 0;
};

// The reads over /proc.
class CleanupNativeDescriptorSystem : public CleanupDescriptorSystemReading {
public:
    CleanupHandleProcessIdentity identity(std::int32_t pid) override;
    CleanupCallStatus listingStatus(std::int32_t pid, CleanupDescriptorListing listing) override;
};

class CleanupNativeVnodeSystem final : public CleanupUnresolvedVnodeSystemReading {
public:
    CleanupHandleProcessIdentity identity(std::int32_t pid) override;
    CleanupCallStatus listingStatus(std::int32_t pid, CleanupDescriptorListing listing) override;
    CleanupNativeDescriptorInventory descriptorInventory(std::int32_t pid) override;
    CleanupCallStatus descriptorInfoStatus(std::int32_t pid, std::int32_t descriptor,
                                           CleanupDescriptorQuery query) override;
};

class CleanupEmptyDescriptorProof final : public CleanupEmptyDescriptorVerifying {
public:
    explicit CleanupEmptyDescriptorProof(std::shared_ptr<CleanupDescriptorSystemReading> system = nullptr);
    CleanupHandleProcessIdentity emptyIdentity(std::int32_t pid) override;

private:
    std::shared_ptr<CleanupDescriptorSystemReading> m_system;
};

class CleanupUnresolvedVnodeProof final : public CleanupUnresolvedVnodeVerifying {
public:
    // The most descriptors one proof examines.
    static constexpr std::size_t maximumDescriptors = 64;

    explicit CleanupUnresolvedVnodeProof(
        std::shared_ptr<CleanupUnresolvedVnodeSystemReading> system = nullptr);
    CleanupHandleProcessIdentity unresolvedIdentity(std::int32_t pid,
                                                    const std::set<std::int32_t>& descriptors) override;

private:
    std::shared_ptr<CleanupUnresolvedVnodeSystemReading> m_system;
};

} // namespace sorvel
