#pragma once

// Stand-ins for the activity probes' collaborators: a runner that answers from a
// script (in order, or by argument list, or by failing to start the program), a runner that runs the real
// listing but keeps only the processes a test started (so that the rest of the machine cannot change a
// verdict), an argument reader that answers from a table, and a list of running applications.

#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <platform/SystemCall.hpp>
#include <system/activity/CleanupArgumentErrors.hpp>
#include <system/activity/CleanupProcessArguments.hpp>
#include <system/activity/RunningApplications.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

namespace sorvel::test {

struct RecordedRun {
    std::string executable;
    std::vector<std::string> arguments;
    double timeout = 0;
    std::int64_t outputLimit = 0;
};

// The program could not be started: the run throws SystemCallError("posix_spawn",
// code), as the real runner does for a missing program.
struct StartFailure {
    int code = ENOENT;
};

class ScriptedRunner final : public WorkspaceCommandRunning {
public:
    using Step = std::variant<WorkspaceCommandResult, WorkspaceCommandError, StartFailure>;

    explicit ScriptedRunner(std::deque<Step> steps) : m_steps(std::move(steps)) {}

    // Answers for one exact argument list, taken in order before the common script;
    // the last one repeats.
    void answer(std::vector<std::string> arguments, std::deque<Step> steps) {
        m_byArguments[std::move(arguments)] = std::move(steps);
    }

    WorkspaceCommandResult run(const URL& executable, const std::vector<std::string>& arguments,
                               double timeout, std::int64_t outputLimit, std::stop_token /*stop*/) override {
        runs.push_back({executable.path(), arguments, timeout, outputLimit});
        if (beforeAnswer) {
            beforeAnswer();
        }
        Step step = nextStep(arguments);
        if (const auto* error = std::get_if<WorkspaceCommandError>(&step)) {
            throw *error;
        }
        if (const auto* failure = std::get_if<StartFailure>(&step)) {
            throw platform::SystemCallError("posix_spawn", failure->code, executable.path());
        }
        return std::get<WorkspaceCommandResult>(step);
    }

    // The recorded runs whose arguments begin with `first`.
    std::size_t runCount(const std::string& first) const {
        std::size_t count = 0;
        for (const RecordedRun& run : runs) {
            count += !run.arguments.empty() && run.arguments.front() == first ? 1 : 0;
        }
        return count;
    }

    std::vector<RecordedRun> runs;
    std::function<void()> beforeAnswer;

private:
    Step nextStep(const std::vector<std::string>& arguments) {
        const auto scripted = m_byArguments.find(arguments);
        if (scripted != m_byArguments.end() && !scripted->second.empty()) {
            Step step = scripted->second.front();
            if (scripted->second.size() > 1) {
                scripted->second.pop_front();
            }
            return step;
        }
        if (m_steps.empty()) {
            throw WorkspaceCommandError::timedOut();
        }
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        return step;
    }

    std::deque<Step> m_steps;
    std::map<std::vector<std::string>, std::deque<Step>> m_byArguments;
};

// Runs the real command and keeps only the lines whose first field is one of `pids`
// (for a listing without pids, the lines that `keep` accepts).
class FilteringRunner final : public WorkspaceCommandRunning {
public:
    explicit FilteringRunner(std::set<pid_t> pids) : m_pids(std::move(pids)) {}

    WorkspaceCommandResult run(const URL& executable, const std::vector<std::string>& arguments,
                               double timeout, std::int64_t outputLimit, std::stop_token stop) override {
        ++runCount;
        WorkspaceCommandResult result =
            m_runner.run(executable, arguments, timeout, outputLimit, std::move(stop));
        std::istringstream lines(result.output);
        std::string kept;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            pid_t pid = 0;
            if (fields >> pid && m_pids.contains(pid)) {
                kept += line + "\n";
            }
        }
        result.output = kept;
        return result;
    }

    int runCount = 0;

private:
    WorkspaceCommandRunner m_runner;
    std::set<pid_t> m_pids;
};

class TableArgumentReader final : public CleanupProcessArgumentsReading {
public:
    using Answer = std::variant<std::vector<std::string>, CleanupArgumentReadError>;

    explicit TableArgumentReader(std::map<std::int32_t, Answer> answers) : m_answers(std::move(answers)) {}

    std::vector<std::string> arguments(std::int32_t pid, const std::string& /*executableName*/) override {
        ++reads[pid];
        const auto found = m_answers.find(pid);
        if (found == m_answers.end()) {
            throw CleanupArgumentReadError(CleanupArgumentReadError::Kind::identityUnavailable);
        }
        if (const auto* error = std::get_if<CleanupArgumentReadError>(&found->second)) {
            throw *error;
        }
        return std::get<std::vector<std::string>>(found->second);
    }

    std::map<std::int32_t, int> reads;

private:
    std::map<std::int32_t, Answer> m_answers;
};

class FixedApplications final : public RunningApplicationsListing {
public:
    explicit FixedApplications(std::vector<RunningApplication> initial = {})
        : applications(std::move(initial)) {}

    std::vector<RunningApplication> runningApplications() override {
        ++readCount;
        if (duringRead) {
            duringRead();
        }
        return applications;
    }

    std::vector<RunningApplication> applications;
    std::function<void()> duringRead;
    int readCount = 0;
};

inline WorkspaceCommandResult listing(std::string output, std::int32_t status = 0) {
    return {status, std::move(output)};
}

} // namespace sorvel::test
