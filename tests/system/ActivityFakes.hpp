#pragma once

// Stand-ins for the activity probes' collaborators: a runner that answers from a
// script (in order, or by argument list, or by failing to start the program), a runner that runs the real
// listing but keeps only the processes a test started (so that the rest of the machine cannot change a
// verdict), an argument reader that answers from a table, a list of running applications, and the
// open-file check's proofs, visibility and listings.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <unistd.h>

#include <platform/SystemCall.hpp>
#include <system/HoldingChild.hpp>
#include <system/activity/CleanupArgumentErrors.hpp>
#include <system/activity/CleanupHandleVisibility.hpp>
#include <system/activity/CleanupNativeDescriptorProofs.hpp>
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

// A runner the test owns, handed to a service that wants shared ownership.
inline std::shared_ptr<WorkspaceCommandRunning> borrowedRunner(WorkspaceCommandRunning& runner) {
    return {&runner, [](WorkspaceCommandRunning*) {
            }};
}

inline WorkspaceCommandResult listing(std::string output, std::int32_t status = 0) {
    return {status, std::move(output)};
}

// The open-file lister's field form: one set per element, fields split at "|", each
// field ended by a NUL and each set by a newline.
inline std::string handleFields(std::initializer_list<std::string_view> sets) {
    std::string output;
    for (const std::string_view set : sets) {
        std::size_t start = 0;
        while (true) {
            const auto end = std::min(set.find('|', start), set.size());
            output.append(set.substr(start, end - start));
            output.push_back('\0');
            if (end == set.size()) {
                break;
            }
            start = end + 1;
        }
        output.push_back('\n');
    }
    return output;
}

// Runs the real open-file lister over the test process and the processes of `pids`
// that still run (less one the arguments exclude), and keeps only their sets, so
// that the rest of the machine (processes no proof can clear) cannot change a
// verdict. Other runs (the capability probe) pass unchanged.
class HandleFilteringRunner final : public WorkspaceCommandRunning {
public:
    explicit HandleFilteringRunner(std::set<pid_t> pids) : m_pids(std::move(pids)) {
        m_pids.insert(::getpid());
        m_bystander.exec();
        m_pids.insert(m_bystander.pid());
    }

    WorkspaceCommandResult run(const URL& executable, const std::vector<std::string>& arguments,
                               double timeout, std::int64_t outputLimit, std::stop_token stop) override {
        ++runCount;
        if (arguments.empty() || arguments.front() != "+w") {
            return m_runner.run(executable, arguments, timeout, outputLimit, std::move(stop));
        }
        std::vector<std::string> selected = arguments;
        // A listing of the whole machine, or of all of it but one process (`-p ^pid`),
        // becomes a listing of the processes of the test that still run.
        const auto selection = std::ranges::find(selected, "-p");
        const bool whole = selection == selected.end();
        const bool excluding = !whole && selection + 1 != selected.end() && (selection + 1)->starts_with('^');
        std::set<pid_t> listed = m_pids;
        if (excluding) {
            listed.erase(static_cast<pid_t>(std::atoi((selection + 1)->c_str() + 1)));
        }
        std::string running;
        for (const pid_t pid : listed) {
            if (::kill(pid, 0) == 0) {
                running += (running.empty() ? "" : ",") + std::to_string(pid);
            }
        }
        if (whole) {
            selected.push_back("-p");
            selected.push_back(running);
        } else if (excluding) {
            *(selection + 1) = running;
        }
        WorkspaceCommandResult result =
            m_runner.run(executable, selected, timeout, outputLimit, std::move(stop));
        // The lister's warnings (about a file system it cannot examine) come through
        // the same pipe wherever its field output was cut; glued to a set's opening
        // field they would hide that set from the filter. They are taken out first and
        // kept in front, where the parser reads them as it would in a whole listing.
        std::string warnings;
        const std::string output = withoutWarnings(result.output, warnings);
        std::string kept;
        bool keeping = false;
        std::size_t start = 0;
        while (start < output.size()) {
            auto end = output.find('\0', start);
            end = end == std::string::npos ? output.size() : end + 1;
            std::string_view piece = std::string_view(output).substr(start, end - start);
            const bool opensSet = piece.starts_with("p") || piece.starts_with("\np");
            if (opensSet) {
                const std::string_view digits = piece.substr(piece.find('p') + 1);
                keeping = listed.contains(static_cast<pid_t>(std::atoi(std::string(digits).c_str())));
                if (keeping && kept.empty() && piece.starts_with('\n')) {
                    piece.remove_prefix(1);
                }
            }
            if (keeping) {
                kept.append(piece);
            }
            start = end;
        }
        if (!kept.empty() && !kept.ends_with('\n')) {
            kept.push_back('\n');
        }
        kept.insert(0, warnings);
        result.output = kept;
        return result;
    }

    int runCount = 0;

private:
    // A process that holds none of the test's files and runs as long as the runner:
    // with the test's own process left out and its holders ended, the listing is
    // still one of a machine that runs something, as the real one always is.
    HoldingChild m_bystander{[] {
        return true;
    }};
    // `output` without the warning blocks that begin where a field could begin; the
    // blocks are appended to `warnings`.
    static std::string withoutWarnings(const std::string& output, std::string& warnings) {
        constexpr std::string_view opening = "lsof: WARNING: ";
        constexpr std::string_view tail = "      Output information may be incomplete.\n";
        std::string rest;
        std::size_t from = 0;
        while (true) {
            std::size_t at = output.find(opening, from);
            while (at != std::string::npos && at > 0 && output[at - 1] != '\0' && output[at - 1] != '\n') {
                at = output.find(opening, at + 1);
            }
            if (at == std::string::npos) {
                rest.append(output, from);
                return rest;
            }
            const std::size_t ends = output.find(tail, at);
            const std::size_t end = ends == std::string::npos ? output.size() : ends + tail.size();
            rest.append(output, from, at - from);
            warnings.append(output, at, end - at);
            from = end;
        }
    }

    WorkspaceCommandRunner m_runner;
    std::set<pid_t> m_pids;
};

// Descriptor proofs that answer from a function of the pid and the call count.
class ScriptedEmptyVerifier final : public CleanupEmptyDescriptorVerifying {
public:
    using Answer = std::function<CleanupHandleProcessIdentity(std::int32_t pid, int call)>;
    explicit ScriptedEmptyVerifier(Answer answer) : m_answer(std::move(answer)) {}

    CleanupHandleProcessIdentity emptyIdentity(std::int32_t pid) override {
        calls.push_back(pid);
        return m_answer(pid, static_cast<int>(calls.size()));
    }

    std::vector<std::int32_t> calls;

private:
    Answer m_answer;
};

class ScriptedVnodeVerifier final : public CleanupUnresolvedVnodeVerifying {
public:
    using Answer = std::function<CleanupHandleProcessIdentity(std::int32_t pid, int call)>;
    explicit ScriptedVnodeVerifier(Answer answer) : m_answer(std::move(answer)) {}

    CleanupHandleProcessIdentity unresolvedIdentity(std::int32_t pid,
                                                    const std::set<std::int32_t>& descriptors) override {
        calls.emplace_back(pid, descriptors);
        return m_answer(pid, static_cast<int>(calls.size()));
    }

    std::vector<std::pair<std::int32_t, std::set<std::int32_t>>> calls;

private:
    Answer m_answer;
};

// A proof answer that always holds for the same process.
inline CleanupHandleProcessIdentity sameProcess(std::int32_t pid, int /*call*/) {
    return {static_cast<std::uint32_t>(pid), 100, 5, "/usr/bin/held", false};
}

class FixedVisibility final : public CleanupHandleVisibility {
public:
    // A user id no test runs as.
    static constexpr std::uint32_t otherUser = 12345;

    bool allProcessesVisible() override { return visible; }
    CleanupProcessNamespace mountNamespace(std::int32_t pid) override {
        const auto found = namespaces.find(pid);
        return found == namespaces.end() ? CleanupProcessNamespace::same : found->second;
    }

    std::optional<CleanupProcessDescription> describe(std::int32_t pid) override {
        const auto found = descriptions.find(pid);
        if (found != descriptions.end()) {
            return found->second;
        }
        // Unknown to the test: another user's process that cannot be read.
        return CleanupProcessDescription{
            {otherUser, otherUser, otherUser, otherUser}, false, {pid, "daemon", "/usr/sbin/daemon"}};
    }

    bool taskExists(std::int32_t pid, std::int32_t task) override { return liveTasks.contains({pid, task}); }

    // The machine's own record, unless the test refuses it; with socketDevicesRenamed,
    // each file's device is another number, as btrfs's kernel names a subvolume's
    // files by the file system's number while stat gives the subvolume's.
    std::optional<std::vector<platform::BoundUnixSocket>>
    boundSockets(const std::vector<std::uint64_t>& socketInodes) override {
        if (socketTableRefused) {
            return std::nullopt;
        }
        std::optional<std::vector<platform::BoundUnixSocket>> bound =
            SystemHandleVisibility().boundSockets(socketInodes);
        if (bound && socketDevicesRenamed) {
            for (platform::BoundUnixSocket& socket : *bound) {
                socket.device += 1;
            }
        }
        return bound;
    }

    bool visible = true;
    std::map<std::int32_t, CleanupProcessNamespace> namespaces;
    std::set<std::pair<std::int32_t, std::int32_t>> liveTasks;
    std::map<std::int32_t, CleanupProcessDescription> descriptions;
    bool socketTableRefused = false;
    bool socketDevicesRenamed = false;
};

} // namespace sorvel::test
