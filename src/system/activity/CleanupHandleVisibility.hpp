#pragma once

// What the open-file inventory must know of this machine beyond the lister's own
// word: whether /proc shows every process (a listing without hidden processes would
// look complete), and whether a listed process sees the file system as we do (a
// process in another mount namespace is listed in that namespace's spelling, so its
// paths prove nothing about ours), who a process is whose files it could not read,
// and at which files the sockets it listed are bound (the lister's own names of
// sockets are the kernel's text table's, which any local user can write).

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <platform/RunningApplications.hpp>
#include <platform/UnixSocketDiagnostics.hpp>

namespace sorvel {

enum class CleanupProcessNamespace { same, other, gone };

// What /proc tells anyone of a process whose files the lister could not read.
struct CleanupProcessDescription {
    // Real, effective, saved and file-system user ids.
    std::array<std::uint32_t, 4> users{};
    // Open to inspection by its own user: its /proc entry is that user's (a process
    // that made itself non-dumpable, or runs with file capabilities or after a change
    // of user, has root's) and its executable can be read.
    bool dumpable = false;
    platform::UnreadableProcess names;
    // Its descriptor list is open to us: a second listing of it alone, or a proof
    // from the kernel's records, could settle what the full listing left open.
    bool descriptorsReadable = false;
};

class CleanupHandleVisibility {
public:
    virtual ~CleanupHandleVisibility() = default;

    virtual bool allProcessesVisible() = 0;
    // `other` also when the namespace cannot be read; `gone` for a process that has
    // exited since it was listed (the lister itself, always), which holds nothing.
    virtual CleanupProcessNamespace mountNamespace(std::int32_t pid) = 0;
    // Absent when the process is gone or /proc will not say.
    virtual std::optional<CleanupProcessDescription> describe(std::int32_t pid) = 0;
    // Whether the task still exists (true also when that cannot be told).
    virtual bool taskExists(std::int32_t pid, std::int32_t task) = 0;
    // Of the unix sockets `socketInodes` (sorted), those bound at a file, with that
    // file, as the kernel records them; absent when the kernel's record cannot be
    // read.
    virtual std::optional<std::vector<platform::BoundUnixSocket>>
    boundSockets(const std::vector<std::uint64_t>& socketInodes) = 0;
};

// The answers of this machine's /proc.
class SystemHandleVisibility final : public CleanupHandleVisibility {
public:
    bool allProcessesVisible() override;
    CleanupProcessNamespace mountNamespace(std::int32_t pid) override;
    std::optional<CleanupProcessDescription> describe(std::int32_t pid) override;
    bool taskExists(std::int32_t pid, std::int32_t task) override;
    std::optional<std::vector<platform::BoundUnixSocket>>
    boundSockets(const std::vector<std::uint64_t>& socketInodes) override;
};

} // namespace sorvel
