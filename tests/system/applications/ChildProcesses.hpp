#pragma once

// Real child processes for the quit tests, and the listing of their bundles. The
// machine's own listing covers every process of the user, and a sandbox may hide
// one of them (its init), which fails that listing by design; the tests list their
// own children instead. A program may be started under a chosen pid
// (to take over the number of a process that has just been reaped), optionally with
// SIGTERM blocked, so that a signal sent to it stays pending where the test can see
// it instead of ending the process at some later moment. Each child is killed and
// reaped when its owner goes.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <platform/ProcessEntry.hpp>
#include <platform/RunningApplications.hpp>
#include <system/TestProcesses.hpp>

namespace sorvel::test {

// One bit of a signal-set line of /proc/<pid>/status ("SigIgn:", "ShdPnd:", …).
inline bool statusSignalBit(pid_t pid, const std::string& field, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            const std::uint64_t set = std::stoull(line.substr(field.size() + 1), nullptr, 16);
            return (set >> (signal - 1)) & 1U;
        }
    }
    return false;
}

struct ChildOptions {
    // Start under this pid; the child's constructor throws PidTaken when it is in use.
    std::optional<pid_t> pid;
    bool blockTerminate = false;
};

struct PidTaken : std::runtime_error {
    explicit PidTaken(int code) : std::runtime_error("the pid is not free"), errorCode(code) {}
    int errorCode;
};

// The bundle processes among `pids`, read as the system's listing reads every
// process: a process that has ended, or whose executable lies in no bundle, is left
// out.
inline std::vector<platform::RunningBundleProcess> bundleProcessesAmong(const std::vector<pid_t>& pids) {
    std::vector<platform::RunningBundleProcess> listed;
    for (const pid_t pid : pids) {
        try {
            const platform::ProcessEntry entry = platform::ProcessEntry::open(pid);
            const std::optional<std::string> executable = entry.executablePath();
            const char state = entry.status().state;
            if (!executable || state == 'Z' || state == 'X') {
                continue;
            }
            std::string bundle = platform::bundlePathOf(*executable, {"/"});
            if (!bundle.empty()) {
                listed.push_back({pid, std::move(bundle), false});
            }
        } catch (const std::exception&) {
            // Gone: not listed.
        }
    }
    return listed;
}

class ChildProcess {
public:
    ChildProcess(const std::string& path, const std::vector<std::string>& arguments,
                 ChildOptions options = {}) {
        std::vector<char*> vector;
        for (const std::string& argument : arguments) {
            vector.push_back(const_cast<char*>(argument.c_str()));
        }
        vector.push_back(nullptr);
        // Standard input is a pipe held open until the end, so that a script reading
        // it waits instead of meeting the end of its input.
        ExecReport report;
        int input[2] = {-1, -1};
        if (::pipe2(input, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        clone_args args{};
        args.exit_signal = SIGCHLD;
        pid_t wanted[1] = {options.pid.value_or(0)};
        if (options.pid) {
            args.set_tid = reinterpret_cast<std::uintptr_t>(wanted);
            args.set_tid_size = 1;
        }
        const long child = ::syscall(SYS_clone3, &args, sizeof args);
        if (child < 0) {
            const int code = errno;
            ::close(input[0]);
            ::close(input[1]);
            throw PidTaken(code);
        }
        if (child == 0) {
            // Only system calls from here to the exec: the child copies one thread.
            ::dup2(input[0], STDIN_FILENO);
            if (options.blockTerminate) {
                sigset_t set;
                ::sigemptyset(&set);
                ::sigaddset(&set, SIGTERM);
                ::sigprocmask(SIG_BLOCK, &set, nullptr);
            }
            ::execv(path.c_str(), vector.data());
            report.failed();
        }
        m_pid = static_cast<pid_t>(child);
        ::close(input[0]);
        m_input = input[1];
        if (const std::string failure = report.failure(); !failure.empty()) {
            end();
            throw std::runtime_error("the child did not start " + path + ": " + failure);
        }
        const auto deadline = std::chrono::steady_clock::now() + patience;
        const std::string executable = std::filesystem::canonical(path).string();
        while (!runs(executable)) {
            if (std::chrono::steady_clock::now() > deadline) {
                end();
                throw std::runtime_error("the child did not start " + path);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { end(); }

    pid_t pid() const noexcept { return m_pid; }

    bool hasPendingTerminate() const {
        return statusSignalBit(m_pid, "ShdPnd", SIGTERM) || statusSignalBit(m_pid, "SigPnd", SIGTERM);
    }

    // Waits until the child ignores SIGTERM (a script that has run its trap).
    bool waitUntilIgnoringTerminate() const {
        return waitFor([&] { return statusSignalBit(m_pid, "SigIgn", SIGTERM); });
    }

    // Waits until the child has ended (it stays a zombie until it is reaped).
    bool waitForEnd() const {
        return waitFor([&] { return hasEnded(); });
    }

    // Ended and not yet reaped.
    bool hasEnded() const {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == m_pid;
    }

    // Kills and reaps; the pid is free afterwards.
    void end() noexcept { endChild(m_pid, m_input); }

private:
    bool runs(const std::string& executable) const { return executableOf(m_pid) == executable; }

    // What a child needs to start, or to do what it was told, however busy the
    // machine: a passing test waits only as long as the child takes.
    static constexpr std::chrono::seconds patience{60};

    template <class Condition>
    static bool waitFor(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_input = -1;
};

} // namespace sorvel::test
