#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include <sys/stat.h>

#include <core/model/UnicodeText.hpp>
#include <platform/FileReadError.hpp>
#include <platform/ProcessEntry.hpp>
#include <platform/SystemCall.hpp>
#include <system/activity/CleanupArgumentErrors.hpp>
#include <system/activity/CleanupProbeParsing.hpp>
#include <system/activity/CleanupProcessArguments.hpp>

namespace sorvel {

namespace {

using ArgumentKind = CleanupArgumentReadError::Kind;

[[noreturn]] void fail(ArgumentKind kind) {
    throw CleanupArgumentReadError(kind);
}

struct ProcessIdentity {
    pid_t pid = 0;
    std::uint64_t startedSeconds = 0;
    std::uint64_t startedMicroseconds = 0;
    std::string executable;

    bool operator==(const ProcessIdentity&) const = default;
};

// Holds the argument area of one read and clears it on every way out: the area may
// hold secrets passed on a command line.
class ZeroedBuffer {
public:
    explicit ZeroedBuffer(std::size_t size) : m_bytes(size, '\0') {}
    ZeroedBuffer(const ZeroedBuffer&) = delete;
    ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;
    ~ZeroedBuffer() { ::explicit_bzero(m_bytes.data(), m_bytes.size()); }

    std::span<char> bytes() noexcept { return m_bytes; }

private:
    std::vector<char> m_bytes;
};

bool isAbsence(int code) {
    return code == ENOENT || code == ESRCH;
}

// Whether the pid is confirmed to name no process at all.
bool confirmedAbsent(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

ProcessIdentity identity(const platform::ProcessEntry& entry, bool confirmInitialAbsence) {
    platform::ProcessEntry::Status status;
    try {
        status = entry.status();
    } catch (const platform::SystemCallError& error) {
        if (confirmInitialAbsence && isAbsence(error.code()) && confirmedAbsent(entry.pid())) {
            fail(ArgumentKind::processExited);
        }
        fail(ArgumentKind::identityUnavailable);
    } catch (const Error&) {
        fail(ArgumentKind::identityUnavailable);
    }
    if (status.pid != entry.pid()) {
        fail(ArgumentKind::identityUnavailable);
    }
    const std::optional<std::string> executable = entry.executablePath();
    if (!executable || !executable->starts_with('/')) {
        fail(ArgumentKind::executableUnavailable);
    }
    return {status.pid, status.startedSeconds, status.startedMicroseconds, *executable};
}

// A read of the argument area failed with `kind`. An exec switches the executable
// before it sets up the new program's area, so a read that met one gets a broken
// area or none: the process is looked at again, and a change is said as such.
[[noreturn]] void failRead(const platform::ProcessEntry& entry, const ProcessIdentity& before,
                           ArgumentKind kind) {
    if (identity(entry, false) != before) {
        fail(ArgumentKind::executableChanged);
    }
    fail(kind);
}

platform::ProcessEntry openEntry(pid_t pid) {
    try {
        return platform::ProcessEntry::open(pid);
    } catch (const platform::SystemCallError& error) {
        if (isAbsence(error.code()) && confirmedAbsent(pid)) {
            fail(ArgumentKind::processExited);
        }
        fail(ArgumentKind::identityUnavailable);
    }
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> regularFileIdentity(const std::string& path) {
    struct stat record {};
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &record) != 0 ||
        !S_ISREG(record.st_mode)) {
        return std::nullopt;
    }
    return std::pair<std::uint64_t, std::uint64_t>(record.st_dev, record.st_ino);
}

std::string argumentParentPath(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

} // namespace

bool CleanupProcessArguments::sameExecutable(const std::string& first, const std::string& second) {
    const auto one = regularFileIdentity(first);
    const auto other = regularFileIdentity(second);
    return one && other && *one == *other;
}

bool CleanupProcessArguments::matchesListedName(const std::string& executable, std::string_view listedName) {
    if (CleanupProbeParsing::lastPathComponent(executable) == listedName) {
        return true;
    }
    if (!listedName.empty() && listedName != "." && listedName != ".." && !listedName.contains('/') &&
        !listedName.contains('\0')) {
        const std::string folder = argumentParentPath(executable);
        const std::string sibling = (folder == "/" ? std::string() : folder) + "/" + std::string(listedName);
        if (sameExecutable(sibling, executable)) {
            return true;
        }
    }
    return listedName == "sh" && sameExecutable(executable, "/bin/bash");
}

std::vector<std::string> CleanupProcessArguments::parse(std::span<const char> buffer, std::size_t length) {
    if (length < 1 || buffer.size() < length || buffer[length - 1] != '\0') {
        throw platform::FileReadError::corruptFile();
    }
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < length) {
        if (arguments.size() == maximumArgumentCount) {
            throw platform::FileReadError::corruptFile();
        }
        const std::string_view rest(buffer.data() + start, length - start);
        const auto end = rest.find('\0');
        const std::string_view argument = rest.substr(0, end);
        if (!unicode::isValidUTF8(argument)) {
            throw platform::FileReadError::corruptFile();
        }
        arguments.emplace_back(argument);
        start += end + 1;
    }
    if (arguments.front().empty()) {
        throw platform::FileReadError::corruptFile();
    }
    return arguments;
}

std::vector<std::string> CleanupProcessArguments::arguments(std::int32_t pid,
                                                            const std::string& executableName) {
    if (pid < 1) {
        fail(ArgumentKind::malformedArguments);
    }
    const platform::ProcessEntry entry = openEntry(pid);
    const ProcessIdentity before = identity(entry, true);
    if (!matchesListedName(before.executable, executableName)) {
        fail(ArgumentKind::inventoryMismatch);
    }

    const std::optional<std::int64_t> limit = platform::maximumArgumentBytes();
    if (!limit || *limit < 1) {
        fail(ArgumentKind::argumentLimitUnavailable);
    }
    // The C library derives the limit from this process's stack limit, which can
    // be far above it: an area longer than the bound is still reported as longer
    // than the buffer and refused.
    ZeroedBuffer buffer(static_cast<std::size_t>(std::min(*limit, maximumArgumentBytes)));
    std::size_t length = 0;
    try {
        length =
            m_seams.readArea ? m_seams.readArea(entry, buffer.bytes()) : entry.readArguments(buffer.bytes());
    } catch (const platform::SystemCallError&) {
        failRead(entry, before, ArgumentKind::argumentsUnavailable);
    }
    if (length > buffer.bytes().size()) {
        failRead(entry, before, ArgumentKind::argumentsUnavailable);
    }
    std::vector<std::string> arguments;
    try {
        arguments = parse(buffer.bytes(), length);
    } catch (const platform::FileReadError&) {
        failRead(entry, before, ArgumentKind::malformedArguments);
    }
    // The argument area names no executable here; the one the process runs right
    // after the read stands for it, so that an exec before the read is caught.
    const std::optional<std::string> areaExecutable = entry.executablePath();
    if (!areaExecutable || !sameExecutable(*areaExecutable, before.executable)) {
        fail(ArgumentKind::executableChanged);
    }

    if (m_seams.afterArgumentRead) {
        m_seams.afterArgumentRead(pid);
    }

    if (identity(entry, false) != before) {
        fail(ArgumentKind::executableChanged);
    }
    if (!sameExecutable(*areaExecutable, before.executable)) {
        fail(ArgumentKind::executableChanged);
    }
    if (arguments.empty() || CleanupProbeParsing::lastPathComponent(arguments.front()) != executableName) {
        fail(ArgumentKind::invocationMismatch);
    }
    return arguments;
}

} // namespace sorvel
