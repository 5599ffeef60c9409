#pragma once

// The owner of one child that leads a process group of its own. The child is
// started with posix_spawn in a new group (its pgid is its pid), with the default
// signal dispositions and an empty signal mask, /dev/null on descriptor 0, the
// output descriptor on 1 and 2, and every other descriptor closed.
//
// The group is finished exactly once: SIGKILL to the whole group, then the child
// reaped within 0.2 s, or handed to a background waiter when the reap takes longer.
// The destructor finishes the group unless finish() or abandon() already ran, so no
// way out of a run leaves a child behind.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace sorvel {

class SpawnedProcessGroup {
public:
    // Throws platform::SystemCallError with the error number a spawn step
    // returned (ENOMEM when a copy cannot be made, EINVAL for a string with a NUL
    // byte in it, which the program would otherwise see cut short).
    static SpawnedProcessGroup spawn(const std::string& executablePath,
                                     const std::vector<std::string>& arguments, int outputFd,
                                     const std::vector<std::string>& environment);

    SpawnedProcessGroup(SpawnedProcessGroup&& other) noexcept;
    SpawnedProcessGroup& operator=(SpawnedProcessGroup&&) = delete;
    SpawnedProcessGroup(const SpawnedProcessGroup&) = delete;
    SpawnedProcessGroup& operator=(const SpawnedProcessGroup&) = delete;
    ~SpawnedProcessGroup() { finish(); }

    pid_t pid() const noexcept { return m_pid; }

    // The child's si_status once it has exited, nothing while it runs or is only
    // stopped. The exited child is left a zombie, so that its pid, and with it the
    // group id, cannot be given to another process before finish(). Throws
    // platform::SystemCallError: with ECHILD the child is no longer ours to
    // signal or reap and the group is abandoned first.
    std::optional<std::int32_t> exitStatus();

    void finish() noexcept;
    // Forgets the child without signalling or reaping it.
    void abandon() noexcept { m_pid = -1; }

private:
    explicit SpawnedProcessGroup(pid_t pid) noexcept : m_pid(pid) {}

    pid_t m_pid;
};

} // namespace sorvel
