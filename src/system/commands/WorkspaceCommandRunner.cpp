#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <core/model/UnicodeText.hpp>
#include <platform/BootClock.hpp>
#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>
#include <system/commands/SpawnedProcessGroup.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

extern char** environ;

namespace sorvel {

namespace {

using namespace std::chrono_literals;
using platform::BootClock;
using platform::SystemCallError;

constexpr double shortestTimeoutSeconds = 0.05;
// Far beyond any caller's need, and small enough for a nanosecond clock.
constexpr double longestTimeoutSeconds = 1.0e9;
constexpr auto idlePollInterval = 5ms;
constexpr std::size_t readChunkSize = 8192;

BootClock::duration effectiveTimeout(double seconds) {
    if (!(seconds >= shortestTimeoutSeconds)) {
        seconds = shortestTimeoutSeconds;
    }
    seconds = std::min(seconds, longestTimeoutSeconds);
    return std::chrono::duration_cast<BootClock::duration>(std::chrono::duration<double>(seconds));
}

struct OutputPipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;
};

// Keeps a pipe end off descriptors 0 to 2: were the program started with one of
// them closed, the child's /dev/null or dup2 steps would overwrite the pipe.
UniqueFd aboveStandardStreams(UniqueFd fd, const std::string& path) {
    if (fd.get() > STDERR_FILENO) {
        return fd;
    }
    UniqueFd moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!moved) {
        throw SystemCallError("fcntl", errno, path);
    }
    return moved;
}

OutputPipe makeOutputPipe(const std::string& path) {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) == -1) {
        throw SystemCallError("pipe2", errno, path);
    }
    OutputPipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
    pipe.readEnd = aboveStandardStreams(std::move(pipe.readEnd), path);
    pipe.writeEnd = aboveStandardStreams(std::move(pipe.writeEnd), path);
    // Only the reading end is non-blocking: the child's writes block as a pipe's
    // writer expects, while the run polls.
    const int flags = ::fcntl(pipe.readEnd.get(), F_GETFL);
    if (flags == -1 || ::fcntl(pipe.readEnd.get(), F_SETFL, flags | O_NONBLOCK) == -1) {
        throw SystemCallError("fcntl", EIO, path);
    }
    return pipe;
}

// Closing the write end is what lets end of file arrive, so its failure is the
// run's failure. On Linux the descriptor is released even when close reports
// EINTR, which therefore counts as closed.
void closeWriteEnd(UniqueFd writeEnd, const std::string& path) {
    if (::close(writeEnd.release()) == -1 && errno != EINTR) {
        throw SystemCallError("close", errno, path);
    }
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

// The idle wait between two polls; a stop request ends it at once.
void idleWait(const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    wakeUp.wait_for(lock, stop, idlePollInterval, [] { return false; });
}

void throwIfCancelled(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw WorkspaceCommandError::cancelled();
    }
}

} // namespace

std::vector<std::string> commandEnvironment(std::string_view executablePath,
                                            const std::vector<std::string>& environment) {
    const bool isGit = executablePath == "/usr/bin/git";
    std::vector<std::string> result;
    result.reserve(environment.size());
    std::unordered_set<std::string_view> names;
    for (const std::string& entry : environment) {
        const auto separator = entry.find('=');
        if (separator == std::string::npos) {
            continue;
        }
        const std::string_view name(entry.data(), separator);
        if (!names.insert(name).second) {
            continue;
        }
        if (isGit && name.starts_with("GIT_")) {
            continue;
        }
        result.push_back(entry);
    }
    return result;
}

WorkspaceCommandResult WorkspaceCommandRunner::run(const URL& executable,
                                                   const std::vector<std::string>& arguments, double timeout,
                                                   std::int64_t outputLimit, std::stop_token stop) {
    const std::string path = executable.path();
    // A relative path would be resolved against whatever the current folder is.
    if (!executable.isFileURL() || !path.starts_with('/')) {
        throw SystemCallError("posix_spawn", EINVAL, path);
    }
    const std::uint64_t limit = static_cast<std::uint64_t>(std::max<std::int64_t>(outputLimit, 1));

    OutputPipe pipe = makeOutputPipe(path);
    const auto deadline = m_now() + effectiveTimeout(timeout);
    throwIfCancelled(stop);

    SpawnedProcessGroup child = SpawnedProcessGroup::spawn(path, arguments, pipe.writeEnd.get(),
                                                           commandEnvironment(path, currentEnvironment()));
    closeWriteEnd(std::move(pipe.writeEnd), path);

    std::string output;
    std::array<char, readChunkSize> chunk;
    throwIfCancelled(stop);

    bool exited = false;
    std::int32_t status = 0;
    bool endOfFile = false;
    for (;;) {
        throwIfCancelled(stop);
        if (m_now() >= deadline) {
            throw WorkspaceCommandError::timedOut();
        }
        if (!exited) {
            if (const auto exitStatus = child.exitStatus()) {
                exited = true;
                status = *exitStatus;
            }
        }
        if (!endOfFile) {
            const ssize_t count = ::read(pipe.readEnd.get(), chunk.data(), chunk.size());
            const int code = errno;
            if (count > 0) {
                if (output.size() + static_cast<std::uint64_t>(count) > limit) {
                    throw WorkspaceCommandError::outputLimit();
                }
                output.append(chunk.data(), static_cast<std::size_t>(count));
                continue;
            }
            if (count == 0) {
                endOfFile = true;
            } else if (code != EAGAIN && code != EINTR) {
                throw SystemCallError("read", code, path);
            }
        }
        if (exited && endOfFile) {
            break;
        }
        idleWait(stop);
    }

    WorkspaceCommandResult result{status, unicode::replacingInvalidUTF8(output)};
    child.finish();
    return result;
}

} // namespace sorvel
