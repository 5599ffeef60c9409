#pragma once

// A process that holds what a test needs held: a forked child that sets itself up
// with system calls only (the parent has threads), reports that it is ready, and
// then obeys one-letter commands: "o" opens one more descriptor, "e" replaces its
// program. It exits with 0 when its commands end (finish), and is killed and reaped
// with its owner otherwise.

#include <cerrno>
#include <csignal>
#include <functional>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvel::test {

class HoldingChild {
public:
    // `setup` runs in the child and returns false when the sandbox refused it.
    explicit HoldingChild(const std::function<bool()>& setup) {
        int ready[2] = {-1, -1};
        int commands[2] = {-1, -1};
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(commands, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(commands[1]);
            const char verdict = setup() ? 'y' : 'n';
            if (::write(ready[1], &verdict, 1) != 1) {
                ::_exit(1);
            }
            char command = 0;
            while (::read(commands[0], &command, 1) == 1) {
                if (command == 'o') {
                    (void)::open("/dev/null", O_RDONLY);
                } else if (command == 'e') {
                    char* const arguments[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
                    ::execv("/bin/sleep", arguments);
                }
                (void)::write(ready[1], "y", 1);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(commands[0]);
        m_ready = ready[0];
        m_commands = commands[1];
        char verdict = 0;
        m_refused = ::read(m_ready, &verdict, 1) != 1 || verdict != 'y';
    }
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;
    ~HoldingChild() { end(); }

    pid_t pid() const { return m_pid; }
    bool refused() const { return m_refused; }

    void openOneMore() const {
        char done = 0;
        if (::write(m_commands, "o", 1) != 1 || ::read(m_ready, &done, 1) != 1) {
            throw std::runtime_error("the child did not answer");
        }
    }

    void exec() const {
        if (::write(m_commands, "e", 1) != 1) {
            throw std::runtime_error("the child did not answer");
        }
        // The ready pipe is close-on-exec: end of file means the exec happened.
        char done = 0;
        (void)::read(m_ready, &done, 1);
    }

    // Ends its commands and waits: its exit code, or -1 when it did not exit by
    // itself (a signal, or it had been ended). A child forked since, and still
    // running, holds the command pipe open: finish waits for it too.
    int finish() {
        if (m_pid <= 0) {
            return -1;
        }
        ::close(m_commands);
        m_commands = -1;
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        end();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void end() noexcept {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
        for (int* fd : {&m_ready, &m_commands}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

private:
    pid_t m_pid = -1;
    int m_ready = -1;
    int m_commands = -1;
    bool m_refused = false;
};

} // namespace sorvel::test
