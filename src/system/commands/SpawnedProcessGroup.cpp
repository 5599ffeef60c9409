#include <cerrno>
#include <chrono>
#include <new>
#include <string_view>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <platform/BootClock.hpp>
#include <platform/SystemCall.hpp>
#include <system/commands/SpawnedProcessGroup.hpp>

namespace sorvel {

namespace {

using namespace std::chrono_literals;

constexpr auto reapWindow = 200ms;
constexpr auto reapPollInterval = 5ms;

class FileActions {
public:
    explicit FileActions(const std::string& path) {
        check(::posix_spawn_file_actions_init(&m_actions), "posix_spawn_file_actions_init", path);
    }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    posix_spawn_file_actions_t* get() noexcept { return &m_actions; }

    static void check(int code, const char* call, const std::string& path) {
        if (code != 0) {
            throw platform::SystemCallError(call, code, path);
        }
    }

private:
    posix_spawn_file_actions_t m_actions{};
};

class SpawnAttributes {
public:
    explicit SpawnAttributes(const std::string& path) {
        FileActions::check(::posix_spawnattr_init(&m_attributes), "posix_spawnattr_init", path);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    posix_spawnattr_t* get() noexcept { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes{};
};

// NUL-terminated copies and the null-ended pointer list over them. A string with
// a NUL inside would reach the program cut short, so it is refused.
class CStringList {
public:
    CStringList(std::vector<std::string> strings, const std::string& path) {
        try {
            m_strings = std::move(strings);
            m_pointers.reserve(m_strings.size() + 1);
            for (std::string& text : m_strings) {
                if (text.find('\0') != std::string::npos) {
                    throw platform::SystemCallError("posix_spawn", EINVAL, path);
                }
                m_pointers.push_back(text.data());
            }
            m_pointers.push_back(nullptr);
        } catch (const std::bad_alloc&) {
            throw platform::SystemCallError("posix_spawn", ENOMEM, path);
        }
    }

    char* const* get() noexcept { return m_pointers.data(); }

private:
    std::vector<std::string> m_strings;
    std::vector<char*> m_pointers;
};

std::vector<std::string> argumentVector(const std::string& executablePath,
                                        const std::vector<std::string>& arguments) {
    try {
        std::vector<std::string> result;
        result.reserve(arguments.size() + 1);
        result.push_back(executablePath);
        result.insert(result.end(), arguments.begin(), arguments.end());
        return result;
    } catch (const std::bad_alloc&) {
        throw platform::SystemCallError("posix_spawn", ENOMEM, executablePath);
    }
}

// The background waiter of a child that did not die within the reap window (for
// example one stuck in an uninterruptible sleep): it blocks until the kernel lets
// go of it, so that no zombie outlives the program's interest in it.
void reapInBackground(pid_t pid) noexcept {
    try {
        std::thread([pid] {
            platform::retryOnInterrupt([&] { return ::waitpid(pid, nullptr, 0); });
        }).detach();
    } catch (...) {
        // No thread to be had: the zombie stays until the program exits. Nothing
        // else can be done for it without reaping children of others.
    }
}

} // namespace

SpawnedProcessGroup SpawnedProcessGroup::spawn(const std::string& executablePath,
                                               const std::vector<std::string>& arguments, int outputFd,
                                               const std::vector<std::string>& environment) {
    FileActions actions(executablePath);
    SpawnAttributes attributes(executablePath);

    FileActions::check(::posix_spawnattr_setpgroup(attributes.get(), 0), "posix_spawnattr_setpgroup",
                       executablePath);
    // The child must not inherit what the program blocked or ignored for its own
    // threads (an ignored SIGPIPE would keep a tool writing into a closed pipe).
    sigset_t noSignals;
    sigemptyset(&noSignals);
    FileActions::check(::posix_spawnattr_setsigmask(attributes.get(), &noSignals),
                       "posix_spawnattr_setsigmask", executablePath);
    sigset_t allSignals;
    sigfillset(&allSignals);
    FileActions::check(::posix_spawnattr_setsigdefault(attributes.get(), &allSignals),
                       "posix_spawnattr_setsigdefault", executablePath);
    FileActions::check(::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP |
                                                                        POSIX_SPAWN_SETSIGMASK |
                                                                        POSIX_SPAWN_SETSIGDEF),
                       "posix_spawnattr_setflags", executablePath);

    FileActions::check(
        ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0),
        "posix_spawn_file_actions_addopen", executablePath);
    FileActions::check(::posix_spawn_file_actions_adddup2(actions.get(), outputFd, STDOUT_FILENO),
                       "posix_spawn_file_actions_adddup2", executablePath);
    FileActions::check(::posix_spawn_file_actions_adddup2(actions.get(), outputFd, STDERR_FILENO),
                       "posix_spawn_file_actions_adddup2", executablePath);
    // Descriptors the program opened without O_CLOEXEC, and the pipes of runs in
    // flight on other threads, stay out of the child: another run's end of file
    // never waits for this child.
    FileActions::check(::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1),
                       "posix_spawn_file_actions_addclosefrom_np", executablePath);

    if (executablePath.find('\0') != std::string::npos) {
        throw platform::SystemCallError("posix_spawn", EINVAL, executablePath);
    }
    CStringList argv(argumentVector(executablePath, arguments), executablePath);
    CStringList envp(environment, executablePath);

    pid_t pid = -1;
    FileActions::check(
        ::posix_spawn(&pid, executablePath.c_str(), actions.get(), attributes.get(), argv.get(), envp.get()),
        "posix_spawn", executablePath);
    return SpawnedProcessGroup(pid);
}

SpawnedProcessGroup::SpawnedProcessGroup(SpawnedProcessGroup&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)) {
}

std::optional<std::int32_t> SpawnedProcessGroup::exitStatus() {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == -1) {
        const int code = errno;
        if (code == EINTR) {
            return std::nullopt;
        }
        if (code == ECHILD) {
            abandon();
        }
        throw platform::SystemCallError("waitid", code, {});
    }
    if (info.si_pid != m_pid) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(info.si_status);
}

void SpawnedProcessGroup::finish() noexcept {
    const pid_t pid = std::exchange(m_pid, -1);
    if (pid <= 0) {
        return;
    }
    siginfo_t info{};
    if (platform::retryOnInterrupt([&] {
            return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        }) == -1) {
        return;
    }
    // While the child is unreaped its pid is the group's id and cannot be reused,
    // so this reaches the child's group and nothing else.
    ::kill(-pid, SIGKILL);

    const auto deadline = platform::BootClock::now() + reapWindow;
    for (;;) {
        const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
        if (reaped == pid || (reaped == -1 && errno != EINTR)) {
            return;
        }
        if (platform::BootClock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(reapPollInterval);
    }
    reapInBackground(pid);
}

} // namespace sorvel
