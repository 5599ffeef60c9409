#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <platform/BootClock.hpp>
#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

namespace sorvel::workspace_command_runner_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const URL shell = URL::fileURL("/bin/sh");

// What a process needs to end, be reaped or report itself, however busy the machine:
// a passing test waits only as long as the event takes.
constexpr auto patience = 60s;
// The time-out of a run that must end some other way first (its program's end, a
// stop): only a run that waited for something it must not wait for reaches it.
constexpr double guardSeconds = 120;

WorkspaceCommandResult runScript(const std::string& script, double timeout = 10, std::int64_t limit = 1 << 20,
                                 std::stop_token stop = {}) {
    WorkspaceCommandRunner runner;
    return runner.run(shell, {"-c", script}, timeout, limit, std::move(stop));
}

std::optional<WorkspaceCommandError::Kind> commandErrorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const WorkspaceCommandError& error) {
        return error.kind();
    }
    return std::nullopt;
}

pid_t readPid(const std::string& path) {
    std::ifstream stream(path);
    long pid = 0;
    stream >> pid;
    return static_cast<pid_t>(pid);
}

bool isGoneOrDead(pid_t pid) {
    if (::kill(pid, 0) == -1 && errno == ESRCH) {
        return true;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && line.size() > nameEnd + 2 && line[nameEnd + 2] == 'Z';
}

// SIGKILL and the reaping of an orphan by init take a moment after the run.
bool becomesGone(pid_t pid) {
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
        if (isGoneOrDead(pid)) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The run's own child must be reaped by the run, not merely killed: a zombie left
// behind keeps its pid, and the group id, taken. Nobody else reaps it.
bool isReaped(pid_t pid) {
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// A run that ended by killing its group reaps within its reap window, or in the
// background when the kernel is slow to let the child go.
bool becomesReaped(pid_t pid) {
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
        if (isReaped(pid)) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class WorkspaceCommandRunnerTest : public test::LeakCheckedTest {};

struct CompletedCase {
    const char* name;
    std::string script;
    std::int64_t limit;
    std::int32_t status;
    std::string output;
};

TEST_F(WorkspaceCommandRunnerTest, ReturnsStatusAndMergedOutput) {
    const CompletedCase cases[] = {
        {"output of exactly the limit", "printf 12345", 5, 0, "12345"},
        {"many reads up to the limit", "head -c 20000 /dev/zero | tr '\\0' a", 20000, 0,
         std::string(20000, 'a')},
        {"limit 0 allows one byte", "printf 1", 0, 0, "1"},
        {"a negative limit allows one byte", "printf 1", -7, 0, "1"},
        {"standard error merged in arrival order", "printf a; printf b >&2; printf c", 100, 0, "abc"},
        {"standard input is at end of file", "if read line; then echo data; else echo eof; fi", 100, 0,
         "eof\n"},
        {"a non-zero status is returned", "echo failing; exit 3", 100, 3, "failing\n"},
        {"an immediate exit without output", "exit 0", 100, 0, ""},
        {"a signal's number as the status", "kill -TERM $$", 100, SIGTERM, ""},
        {"ill-formed UTF-8 replaced, the limit in bytes", "printf 'a\\377b'", 3, 0,
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = runScript(c.script, 10, c.limit);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.output);
    }
}

TEST_F(WorkspaceCommandRunnerTest, OutputBeyondTheLimitThrows) {
    const struct {
        const char* name;
        const char* script;
        std::int64_t limit;
    } cases[] = {
        {"one byte more than the limit", "printf 123456", 5},
        {"two bytes with limit 0", "printf 12", 0},
        {"one byte past the limit after many reads", "head -c 20001 /dev/zero", 20000},
        {"a replaced byte still counts as one", "printf 'a\\377b'", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(commandErrorOf([&] { runScript(c.script, 10, c.limit); }),
                  WorkspaceCommandError::Kind::outputLimit);
    }
}

// A clock that moves a millisecond at each reading: a run's time-out is counted in
// its own looks at the child, not in what a busy machine makes them take.
class SteppingClock {
public:
    WorkspaceCommandRunner::Clock clock() {
        return [this] {
            return platform::BootClock::time_point(std::chrono::milliseconds(++m_readings));
        };
    }
    // From the first reading (the run's start) to the last.
    std::chrono::milliseconds spent() const { return std::chrono::milliseconds(m_readings.load() - 1); }

private:
    std::atomic<std::int64_t> m_readings{0};
};

TEST_F(WorkspaceCommandRunnerTest, TinyOrInvalidTimeoutsCountAsFiftyMilliseconds) {
    const struct {
        const char* name;
        double timeout;
        std::chrono::milliseconds counted;
    } cases[] = {
        {"zero", 0.0, 50ms},
        {"negative", -1.0, 50ms},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 50ms},
        {"just below the shortest", 0.049, 50ms},
        {"the shortest", 0.05, 50ms},
        {"a longer one, as given", 0.2, 200ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SteppingClock clock;
        WorkspaceCommandRunner runner(clock.clock());
        EXPECT_EQ(commandErrorOf([&] {
                      runner.run(shell, {"-c", "sleep 60"}, c.timeout, 100, {});
                  }),
                  WorkspaceCommandError::Kind::timedOut);
        // The time-out comes at the first look that reaches it, not before.
        EXPECT_GE(clock.spent(), c.counted);
        EXPECT_LE(clock.spent(), c.counted + 1ms);
    }
}

TEST_F(WorkspaceCommandRunnerTest, BackgroundChildHoldingTheOutputTimesOutAndIsKilled) {
    test::TemporaryFolder folder;
    const std::string pidFile = folder / "pid";
    const auto start = Clock::now();
    EXPECT_EQ(commandErrorOf([&] { runScript("sleep 300 & echo $! > '" + pidFile + "'; exit 0", 1.0); }),
              WorkspaceCommandError::Kind::timedOut);
    // Ended by its own second, not by the background child's end.
    EXPECT_LT(secondsSince(start), guardSeconds);
    const pid_t background = readPid(pidFile);
    ASSERT_GT(background, 0);
    EXPECT_TRUE(becomesGone(background));
}

TEST_F(WorkspaceCommandRunnerTest, EveryWayOutReapsTheChild) {
    test::TemporaryFolder folder;
    const std::string pidFile = folder / "pid";
    const std::string report = "echo $$ > '" + pidFile + "'; ";
    // Only the time-out case waits for its second; the others end on their own, and a
    // long time-out keeps a busy machine from turning them into time-outs.
    const struct {
        const char* name;
        std::string script;
        double timeout;
        std::optional<WorkspaceCommandError::Kind> error;
    } cases[] = {
        {"a normal exit", report + "exit 0", 30.0, std::nullopt},
        {"a non-zero exit", report + "exit 5", 30.0, std::nullopt},
        {"a time-out", report + "sleep 30", 1.0, WorkspaceCommandError::Kind::timedOut},
        {"the output limit", report + "head -c 4096 /dev/zero; sleep 30", 30.0,
         WorkspaceCommandError::Kind::outputLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(pidFile.c_str());
        EXPECT_EQ(commandErrorOf([&] { runScript(c.script, c.timeout, 100); }), c.error);
        const pid_t child = readPid(pidFile);
        ASSERT_GT(child, 0);
        if (!c.error) {
            // An exited child is reaped before the run returns.
            EXPECT_TRUE(isReaped(child));
        }
        EXPECT_TRUE(becomesReaped(child));
    }
}

TEST_F(WorkspaceCommandRunnerTest, BackgroundChildThatClosedTheOutputDoesNotDelayTheRun) {
    test::TemporaryFolder folder;
    const std::string pidFile = folder / "pid";
    // A run that waited for the background child would reach its time-out first.
    const auto result =
        runScript("sleep 300 >/dev/null 2>&1 & echo $! > '" + pidFile + "'; echo done", guardSeconds);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "done\n");
    const pid_t background = readPid(pidFile);
    ASSERT_GT(background, 0);
    EXPECT_TRUE(becomesGone(background));
}

TEST_F(WorkspaceCommandRunnerTest, ProcessInAnotherGroupIsNotSignalled) {
    test::TemporaryFolder folder;
    const std::string pidFile = folder / "pid";
    // The script waits until the new session exists, so that the run cannot end
    // while the process is still in the run's group.
    const auto result =
        runScript("setsid sh -c 'echo $$ > \"$0\"; exec sleep 30' '" + pidFile +
                      "' >/dev/null 2>&1 & while [ ! -s '" + pidFile + "' ]; do sleep 0.01; done",
                  20);
    EXPECT_EQ(result.status, 0);
    const pid_t other = readPid(pidFile);
    ASSERT_GT(other, 0);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(isGoneOrDead(other));
    ::kill(other, SIGKILL);
    EXPECT_TRUE(becomesGone(other));
}

TEST_F(WorkspaceCommandRunnerTest, StoppedProgramIsNotTakenAsExited) {
    test::TemporaryFolder folder;
    const std::string pidFile = folder / "pid";
    const auto start = Clock::now();
    EXPECT_EQ(commandErrorOf([&] { runScript("echo $$ > '" + pidFile + "'; kill -STOP $$", 1.0); }),
              WorkspaceCommandError::Kind::timedOut);
    // Ended by its own second: a stopped program is not waited for either.
    EXPECT_LT(secondsSince(start), guardSeconds);
    const pid_t stopped = readPid(pidFile);
    ASSERT_GT(stopped, 0);
    EXPECT_TRUE(becomesGone(stopped));
}

std::pair<pid_t, pid_t> readTwoPids(const std::string& path) {
    std::ifstream stream(path);
    long first = 0;
    long second = 0;
    stream >> first >> second;
    return {static_cast<pid_t>(first), static_cast<pid_t>(second)};
}

TEST_F(WorkspaceCommandRunnerTest, CancellationKillsTheGroupWithinAPoll) {
    test::TemporaryFolder folder;
    const std::string pidFile = folder / "pid";
    std::stop_source source;
    std::optional<Clock::time_point> requested;
    std::jthread canceller([&] {
        // On a loaded machine the script may need a while to report its processes.
        const auto reported = Clock::now() + patience;
        while (readTwoPids(pidFile).second <= 0 && Clock::now() < reported) {
            std::this_thread::sleep_for(5ms);
        }
        requested = Clock::now();
        source.request_stop();
    });
    EXPECT_EQ(commandErrorOf([&] {
                  runScript("echo $$ > '" + pidFile + "'; sleep 300 & echo $! >> '" + pidFile + "'; wait",
                            guardSeconds, 1 << 20, source.get_token());
              }),
              WorkspaceCommandError::Kind::cancelled);
    canceller.join();
    ASSERT_TRUE(requested);
    // Ended by the stop, long before its time-out or its program's end.
    EXPECT_LT(secondsSince(*requested), guardSeconds / 2);
    const auto [leader, background] = readTwoPids(pidFile);
    ASSERT_GT(leader, 0);
    ASSERT_GT(background, 0);
    EXPECT_TRUE(becomesReaped(leader));
    EXPECT_TRUE(becomesGone(background));
}

TEST_F(WorkspaceCommandRunnerTest, CancellationBeforeTheStartStartsNothing) {
    test::TemporaryFolder folder;
    const std::string marker = folder / "started";
    std::stop_source source;
    source.request_stop();
    EXPECT_EQ(commandErrorOf([&] { runScript("echo > '" + marker + "'", 10, 100, source.get_token()); }),
              WorkspaceCommandError::Kind::cancelled);
    std::this_thread::sleep_for(50ms);
    EXPECT_NE(::access(marker.c_str(), F_OK), 0);
}

TEST_F(WorkspaceCommandRunnerTest, SpawnFailuresCarryTheErrorNumberAndStartNothing) {
    test::TemporaryFolder folder;
    const std::string marker = folder / "started";
    WorkspaceCommandRunner runner;
    const struct {
        const char* name;
        URL executable;
        std::vector<std::string> arguments;
        int code;
    } cases[] = {
        {"a missing executable", URL::fileURL(folder / "missing"), {}, ENOENT},
        {"a URL that is not a file URL", *URL::parse("https://example.com/bin/sh"), {}, EINVAL},
        {"an argument that a NUL byte would cut short",
         shell,
         {"-c", "echo > '" + marker + "'", std::string("x\0y", 3)},
         EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            runner.run(c.executable, c.arguments, 10, 100, {});
            ADD_FAILURE() << "the run succeeded";
        } catch (const platform::SystemCallError& error) {
            EXPECT_EQ(error.code(), c.code);
        }
    }
    EXPECT_NE(::access(marker.c_str(), F_OK), 0);
}

TEST_F(WorkspaceCommandRunnerTest, ChildStartsWithDefaultSignalsWhateverTheCallerBlocked) {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigset_t previous;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    const auto result = runScript("kill -TERM $$; echo survived");
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &previous, nullptr), 0);
    EXPECT_EQ(result.status, SIGTERM);
    EXPECT_EQ(result.output, "");
}

// The signals of a /proc/<pid>/status mask line ("SigIgn:\t0000000180000000").
std::vector<int> signalsOf(const std::string& status, const std::string& field) {
    const auto start = status.find(field + ":\t");
    if (start == std::string::npos) {
        ADD_FAILURE() << "no " << field << " in " << status;
        return {};
    }
    const std::uint64_t mask = std::stoull(status.substr(start + field.size() + 2, 16), nullptr, 16);
    std::vector<int> signals;
    for (int signal = 1; signal <= 64; ++signal) {
        if ((mask >> (signal - 1)) & 1) {
            signals.push_back(signal);
        }
    }
    return signals;
}

// A disposition set to "ignore" survives exec, and a blocked signal stays blocked:
// only resetting every signal and the mask keeps them from the child. The C
// library's own two internal signals (32 and 33) are outside both: it cannot reset
// them and leaves them ignored, and every program built on it installs its own
// handlers for them at start-up.
TEST_F(WorkspaceCommandRunnerTest, ChildStartsWithNoSignalIgnoredOrBlocked) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &previous), 0);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigset_t previousMask;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
    WorkspaceCommandRunner runner;
    const auto status = runner.run(URL::fileURL("/bin/cat"), {"/proc/self/status"}, 10, 1 << 16, {});
    const auto killed = runScript("kill -USR1 $$; echo survived");
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr), 0);
    ASSERT_EQ(::sigaction(SIGUSR1, &previous, nullptr), 0);

    sigset_t resettable;
    sigfillset(&resettable);
    for (const char* field : {"SigIgn", "SigBlk"}) {
        for (const int signal : signalsOf(status.output, field)) {
            EXPECT_FALSE(sigismember(&resettable, signal)) << field << " holds signal " << signal;
        }
    }
    EXPECT_EQ(killed.status, SIGUSR1);
    EXPECT_EQ(killed.output, "");
}

TEST_F(WorkspaceCommandRunnerTest, ChildInheritsNoDescriptorButItsStandardStreams) {
    test::TemporaryFolder folder;
    const std::string leaked = folder / "leaked-descriptor-marker";
    test::writeFile(leaked, "x");
    // Opened without O_CLOEXEC, as a library might.
    const UniqueFd open(::open(leaked.c_str(), O_RDONLY));
    ASSERT_TRUE(open);
    const auto result = runScript("ls -l /proc/$$/fd/");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(result.output, ::testing::HasSubstr("/dev/null")) << "the listing shows the descriptors";
    EXPECT_THAT(result.output, ::testing::Not(::testing::HasSubstr("leaked-descriptor-marker")));
}

TEST_F(WorkspaceCommandRunnerTest, ConcurrentRunsDoNotInheritEachOthersPipes) {
    test::TemporaryFolder folder;
    const std::string started = folder / "started";
    std::atomic<bool> slowEnded = false;
    std::optional<WorkspaceCommandError::Kind> slowError;
    // Stopped once the quick run has ended (or as the test leaves).
    std::jthread slow([&](std::stop_token stop) {
        slowError = commandErrorOf([&] {
            runScript("echo > '" + started + "'; exec sleep 300", guardSeconds, 1 << 20, std::move(stop));
        });
        slowEnded = true;
    });
    const auto deadline = Clock::now() + patience;
    while (::access(started.c_str(), F_OK) != 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(::access(started.c_str(), F_OK), 0) << "the slow run's program did not start";
    const auto result = runScript("echo quick", guardSeconds);
    EXPECT_EQ(result.output, "quick\n");
    EXPECT_FALSE(slowEnded) << "the quick run ended only with the slow one";
    slow.request_stop();
    slow.join();
    EXPECT_EQ(slowError, WorkspaceCommandError::Kind::cancelled);
}

TEST(WorkspaceCommandEnvironment, RemovesGitVariablesForGitOnly) {
    const std::vector<std::string> environment = {"PATH=/usr/bin",     "GIT_DIR=/elsewhere", "git_lower=1",
                                                  "GITHUB_TOKEN=t",    "NO_EQUALS",          "GIT_=x",
                                                  "PATH=/second/copy", "HOME=/home/u"};
    EXPECT_EQ(commandEnvironment("/usr/bin/git", environment),
              (std::vector<std::string>{"PATH=/usr/bin", "git_lower=1", "GITHUB_TOKEN=t", "HOME=/home/u"}));
    const std::vector<std::string> unchanged = {
        "PATH=/usr/bin", "GIT_DIR=/elsewhere", "git_lower=1", "GITHUB_TOKEN=t", "GIT_=x", "HOME=/home/u"};
    for (const char* other : {"/usr/local/bin/git", "/usr/bin/git2", "/bin/sh", "/usr/bin//git"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(commandEnvironment(other, environment), unchanged);
    }
}

TEST_F(WorkspaceCommandRunnerTest, GitSeesNoGitVariablesOfTheCaller) {
    ASSERT_EQ(::access("/usr/bin/git", X_OK), 0) << "git is part of the build environment";
    test::TemporaryFolder folder;
    ASSERT_EQ(::setenv("GIT_SORVEL_PROBE", "leaked", 1), 0);
    ASSERT_EQ(::setenv("SORVEL_PLAIN_PROBE", "passed", 1), 0);
    WorkspaceCommandRunner runner;
    const auto git =
        runner.run(URL::fileURL("/usr/bin/git"),
                   {"-C", folder.path(), "-c", "alias.sorvelenv=!env", "sorvelenv"}, 10, 1 << 20, {});
    const auto env = runner.run(URL::fileURL("/usr/bin/env"), {}, 10, 1 << 20, {});
    ::unsetenv("GIT_SORVEL_PROBE");
    ::unsetenv("SORVEL_PLAIN_PROBE");
    EXPECT_EQ(git.status, 0) << git.output;
    EXPECT_THAT(git.output, ::testing::HasSubstr("SORVEL_PLAIN_PROBE=passed"));
    EXPECT_THAT(git.output, ::testing::Not(::testing::HasSubstr("GIT_SORVEL_PROBE")));
    EXPECT_THAT(env.output, ::testing::HasSubstr("GIT_SORVEL_PROBE=leaked"));
}

} // namespace
} // namespace sorvel::workspace_command_runner_test
