#pragma once

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace sorvel::test {

// A pipe through which a forked child tells the errno of an exec that failed: the
// exec closes its end (O_CLOEXEC) when it goes through. A program the system refuses
// (a file system mounted noexec, say) fails the start at once instead of leaving the
// test to wait for a process that never comes.
class ExecReport {
public:
    ExecReport() {
        if (::pipe2(m_fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
    }
    ExecReport(const ExecReport&) = delete;
    ExecReport& operator=(const ExecReport&) = delete;
    ~ExecReport() {
        for (int& fd : m_fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // In the child, after the exec failed: system calls only.
    [[noreturn]] void failed() noexcept {
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(m_fds[1], &error, sizeof error);
        ::_exit(127);
    }

    // In the parent: waits until the child's exec went through or failed; why it
    // failed ("" when it went through, or the child ended before it).
    std::string failure() {
        ::close(m_fds[1]);
        m_fds[1] = -1;
        int error = 0;
        ssize_t got = 0;
        do {
            got = ::read(m_fds[0], &error, sizeof error);
        } while (got < 0 && errno == EINTR);
        return got == static_cast<ssize_t>(sizeof error) ? std::string(std::strerror(error)) : std::string();
    }

private:
    int m_fds[2] = {-1, -1};
};

} // namespace sorvel::test
