#pragma once

// A process held by a pidfd. A pid names a process only until that process is
// reaped; then the number may pass to another. The handle names the one process it
// was opened on for as long as it is open, so a signal sent through it can never
// reach a newcomer that took the number over: once the process is reaped, sending
// fails with ESRCH.
//
// The handle does not tell which program the process runs. A caller that read the
// process's records by pid opens the handle first and reads them again: what it
// reads then belongs to the held process, unless that process has already ended
// (hasExited), and then nothing is ever sent to the newcomer.

#include <sys/types.h>

#include <platform/UniqueFd.hpp>

namespace sorvel::platform {

class ProcessHandle {
public:
    // pidfd_open. Throws SystemCallError("pidfd_open", errno, "/proc/<pid>"): ESRCH
    // when no such process exists.
    static ProcessHandle open(pid_t pid);

    pid_t pid() const noexcept { return m_pid; }

    // The process has ended: it is a zombie or already reaped (the pidfd polls
    // readable). A poll that fails answers false: an end is never assumed.
    bool hasExited() const noexcept;

    // Sends `signal` through the handle; 0, or the errno (ESRCH once the process has
    // been reaped, EPERM when it may not be signalled).
    int sendSignal(int signal) const noexcept;

private:
    ProcessHandle(pid_t pid, UniqueFd descriptor) : m_pid(pid), m_descriptor(std::move(descriptor)) {}

    pid_t m_pid;
    UniqueFd m_descriptor;
};

} // namespace sorvel::platform
