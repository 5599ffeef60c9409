#include <cerrno>
#include <string>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <platform/ProcessHandle.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::platform {

// The C library's wrappers exist from glibc 2.36, but its header lacks C linkage
// there; the system calls themselves are called instead.

ProcessHandle ProcessHandle::open(pid_t pid) {
    const long fd = ::syscall(SYS_pidfd_open, pid, 0U);
    if (fd < 0) {
        throw SystemCallError("pidfd_open", errno, "/proc/" + std::to_string(pid));
    }
    // pidfd_open sets close-on-exec on the new descriptor itself.
    return ProcessHandle(pid, UniqueFd(static_cast<int>(fd)));
}

bool ProcessHandle::hasExited() const noexcept {
    pollfd entry{m_descriptor.get(), POLLIN, 0};
    const int ready = retryOnInterrupt([&] { return ::poll(&entry, 1, 0); });
    return ready > 0 && (entry.revents & POLLIN) != 0;
}

int ProcessHandle::sendSignal(int signal) const noexcept {
    const long result = ::syscall(SYS_pidfd_send_signal, m_descriptor.get(), signal, nullptr, 0U);
    return result == 0 ? 0 : errno;
}

} // namespace sorvel::platform
