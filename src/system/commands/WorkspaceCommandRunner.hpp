#pragma once

// The one way this program starts an outside program. A run executes one program
// by its absolute path with an argument vector (no shell, no PATH search), with
// standard input from /dev/null and standard output and standard error merged into
// one pipe, in a process group of its own. It collects the output up to a byte
// limit, waits for the exit within a time-out, and every run that started a child
// ends, successfully or not, with SIGKILL sent to the child's whole process group
// and the child reaped.
//
// The run is a blocking call on the caller's thread: a caller that is an actor
// releases its mutex around it. Cancellation comes through the stop token and ends
// the run within about one idle poll (5 ms), after the group has been killed.
//
// Process-wide rule: nothing in this program may reap children it did not start.
// No waitpid(-1), wait(), waitid(P_ALL) or waitid(P_PGID), and SIGCHLD is never set
// to SIG_IGN or given SA_NOCLDWAIT. Each run watches its own child with
// waitid(WNOWAIT) so that the zombie keeps the process-group id reserved until the
// group has been killed; a foreign reaper would free that id for reuse, and the
// run's kill(-pgid) could then reach an unrelated group.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <core/model/URL.hpp>
#include <platform/BootClock.hpp>
#include <platform/Error.hpp>

namespace sorvel {

struct WorkspaceCommandResult {
    // si_status as waitid reports it: the exit value, or the number of the signal
    // that ended the child. The two are not told apart.
    std::int32_t status = 0;
    // Standard output and standard error of the child and of everything that
    // inherited them, in arrival order, decoded as UTF-8 with every ill-formed byte
    // replaced by U+FFFD.
    std::string output;
};

class WorkspaceCommandError : public Error {
public:
    enum class Kind { timedOut, outputLimit, cancelled };

    static WorkspaceCommandError timedOut() {
        return WorkspaceCommandError(Kind::timedOut, "Команда не завершилась вовремя.");
    }
    static WorkspaceCommandError outputLimit() {
        return WorkspaceCommandError(Kind::outputLimit, "Вывод команды превышает допустимый размер.");
    }
    static WorkspaceCommandError cancelled() {
        return WorkspaceCommandError(Kind::cancelled, "Операция остановлена.");
    }

    Kind kind() const noexcept { return m_kind; }
    bool operator==(const WorkspaceCommandError& other) const noexcept { return m_kind == other.m_kind; }

private:
    WorkspaceCommandError(Kind kind, std::string message) : Error(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};

// The capability every consumer holds, so that a fake can stand in for it.
class WorkspaceCommandRunning {
public:
    virtual ~WorkspaceCommandRunning() = default;

    // Starts `executable` (an absolute file path, also argv[0]) with `arguments`.
    // `timeout` is in seconds; below 0.05 s or NaN it counts as 0.05 s.
    // `outputLimit` is in bytes; below 1 it counts as 1.
    // Returns once the child has exited and the pipe has reached end of file,
    // whatever the status. Throws WorkspaceCommandError (timedOut, outputLimit,
    // cancelled) or platform::SystemCallError with the failing call's errno; every
    // throw discards the output gathered so far.
    virtual WorkspaceCommandResult run(const URL& executable, const std::vector<std::string>& arguments,
                                       double timeout, std::int64_t outputLimit, std::stop_token stop) = 0;
};

class WorkspaceCommandRunner final : public WorkspaceCommandRunning {
public:
    using Clock = std::function<platform::BootClock::time_point()>;

    // `now` is the clock a run's time-out is counted on: the boot clock unless a test
    // drives its own. A run reads it as it starts and at each look at its child, and
    // several runs may read it at once.
    explicit WorkspaceCommandRunner(Clock now = platform::BootClock::now) : m_now(std::move(now)) {}

    WorkspaceCommandResult run(const URL& executable, const std::vector<std::string>& arguments,
                               double timeout, std::int64_t outputLimit, std::stop_token stop) override;

private:
    Clock m_now;
};

// The environment a run passes to its program, built from `environment` (entries
// "NAME=value", as in environ; the first entry of a name wins, entries without
// "=" are dropped). For exactly "/usr/bin/git" every name that begins with "GIT_"
// is removed, so that the caller's repository, index or configuration overrides
// never steer git; every other program gets the entries unchanged.
std::vector<std::string> commandEnvironment(std::string_view executablePath,
                                            const std::vector<std::string>& environment);

} // namespace sorvel
