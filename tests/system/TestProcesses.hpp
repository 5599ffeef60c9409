#pragma once

// Real processes with crafted argument vectors for the activity probes. A program
// is a copy of a small system binary under the name a test needs; it is started
// traced, so that it stops right after its exec and never runs: its name, its
// executable and its argument vector are there to be read for as long as the test
// wants, whatever arguments the binary itself would refuse. Every process a test
// starts is killed and reaped when its owner goes.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <support/ExecReport.hpp>

namespace sorvel::test {

// Copies `source` (default: /bin/true) to `path`, executable.
inline void installProgram(const std::string& path, const std::string& source = "/bin/true") {
    std::filesystem::copy_file(std::filesystem::canonical(source), path,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(path, std::filesystem::perms(0755));
}

inline std::optional<std::string> executableOf(pid_t pid) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error) {
        return std::nullopt;
    }
    return target.string();
}

// Closes the child's input pipe, kills the child and reaps it; both are -1 afterwards.
inline void endChild(pid_t& pid, int& input) noexcept {
    if (input >= 0) {
        ::close(input);
        input = -1;
    }
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
}

class TestProcess {
public:
    enum class Mode { stoppedAtExec, running };

    // Starts `path` with `arguments` (element 0 the invoked name). In `running`
    // mode standard input is a pipe the test can write to (`send`).
    TestProcess(const std::string& path, const std::vector<std::string>& arguments,
                Mode mode = Mode::stoppedAtExec) {
        std::vector<char*> vector;
        for (const std::string& argument : arguments) {
            vector.push_back(const_cast<char*>(argument.c_str()));
        }
        vector.push_back(nullptr);
        ExecReport report;
        int input[2] = {-1, -1};
        if (mode == Mode::running && ::pipe2(input, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        m_pid = ::fork();
        if (m_pid < 0) {
            throw std::runtime_error("fork failed");
        }
        if (m_pid == 0) {
            if (mode == Mode::stoppedAtExec) {
                ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            } else {
                ::dup2(input[0], STDIN_FILENO);
            }
            ::execv(path.c_str(), vector.data());
            report.failed();
        }
        if (mode == Mode::running) {
            ::close(input[0]);
            m_input = input[1];
        }
        if (const std::string failure = report.failure(); !failure.empty()) {
            end();
            throw std::runtime_error("the program did not start " + path + ": " + failure);
        }
        if (mode == Mode::running) {
            return;
        }
        int status = 0;
        if (::waitpid(m_pid, &status, 0) != m_pid || !WIFSTOPPED(status)) {
            m_pid = -1;
            throw std::runtime_error("the traced program did not stop at its exec: " + path);
        }
    }
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;
    ~TestProcess() { end(); }

    pid_t pid() const noexcept { return m_pid; }

    void send(const std::string& text) const {
        if (::write(m_input, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            throw std::runtime_error("write to the test process failed");
        }
    }

    // Waits until the process runs `executable` (or, with `other`, anything else). An
    // exec switches the executable before it sets up the new argument area: one that
    // waits for the arguments too calls waitForArguments.
    bool waitForExecutable(const std::string& executable, bool other = false) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto current = executableOf(m_pid);
            if (current && (*current == executable) != other) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Waits until the process's argument area reads `arguments`: its exec is over.
    bool waitForArguments(const std::vector<std::string>& arguments) const {
        std::string expected;
        for (const std::string& argument : arguments) {
            expected += argument;
            expected.push_back('\0');
        }
        const std::string path = "/proc/" + std::to_string(m_pid) + "/cmdline";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream area(path, std::ios::binary);
            const std::string read((std::istreambuf_iterator<char>(area)), std::istreambuf_iterator<char>());
            if (read == expected) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Kills and reaps; the pid is gone afterwards.
    void end() noexcept { endChild(m_pid, m_input); }

private:
    pid_t m_pid = -1;
    int m_input = -1;
};

} // namespace sorvel::test
