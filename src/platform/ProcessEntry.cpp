/*
 * Reads facts about one process through a descriptor of its /proc folder. open() takes that
 * descriptor, and the member functions name their files relative to it instead of building a path
 * from the pid again. status(), realUser() and userIDs() fetch a whole small file with record()
 * and parse the text, answering an unexpected layout with corruptFile. The argument vector takes
 * another way: readArguments() fills a buffer the caller supplies, and firstArgument() cuts its
 * answer out of one. owner() and inspectableByItsUser() look at file ownership alone and parse
 * nothing.
 */
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/FileReadError.hpp>
#include <platform/ProcessEntry.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::platform {

namespace {

// record() refuses a file that fills this buffer, so the longest record accepted is 4095 bytes.
constexpr std::size_t statCapacity = 4096;

} // namespace

// The stat record is "pid (name) state ppid ...". The name may hold blanks and
// parentheses, so the fields after it are counted from the last ")".
ProcessEntry::Status ProcessEntry::parseStatus(std::string_view record) {
    // The first " (" ends the pid and the last ")" ends the name: "7 (a) b) S 1" gives the name
    // "a) b".
    const auto open = record.find(" (");
    const auto close = record.rfind(')');
    // Past this check `close` is at least open + 2, since open and open + 1 hold the blank and the
    // "(". The name length close - open - 2 therefore cannot wrap; "()" gives an empty name.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        throw FileReadError::corruptFile();
    }
    ProcessEntry::Status status;
    const std::string_view pidText = record.substr(0, open);
    // The number must take up the whole text before the name: "12x" parses as 12 but stops early
    // and is refused.
    if (const auto [end, error] =
            std::from_chars(pidText.data(), pidText.data() + pidText.size(), status.pid);
        error != std::errc() || end != pidText.data() + pidText.size()) {
        throw FileReadError::corruptFile();
    }
    status.name = std::string(record.substr(open + 2, close - open - 2));
    // Starts at the blank before the state letter; the loop below relies on that.
    std::string_view rest = record.substr(close + 1);
    // After the name: state (index 0), utime (11), stime (12), starttime (19), rss (21).
    constexpr int userTimeIndex = 11;
    constexpr int systemTimeIndex = 12;
    constexpr int startTimeIndex = 19;
    constexpr int residentIndex = 21;
    // Accepts a field only when it is a decimal number to its last character and fits 64 bits.
    const auto unsignedField = [](std::string_view field) {
        std::uint64_t value = 0;
        if (const auto [last, error] = std::from_chars(field.data(), field.data() + field.size(), value);
            error != std::errc() || last != field.data() + field.size()) {
            throw FileReadError::corruptFile();
        }
        return value;
    };
    std::uint64_t ticks = 0;
    // Each round takes one blank and the field after it. Fields that are not stored must still be
    // present, because the index is the only thing that tells fields apart. Whatever follows index
    // 21 is not looked at.
    for (int index = 0; index <= residentIndex; ++index) {
        if (!rest.starts_with(' ') || rest.size() < 2) {
            throw FileReadError::corruptFile();
        }
        rest.remove_prefix(1);
        // The search yields npos when the field runs to the end of the record; the minimum turns
        // that into the remaining length.
        const auto end = std::min(rest.find_first_of(" \n"), rest.size());
        const std::string_view field = rest.substr(0, end);
        if (field.empty()) {
            throw FileReadError::corruptFile();
        }
        switch (index) {
        case 0:
            if (field.size() != 1) {
                throw FileReadError::corruptFile();
            }
            status.state = field.front();
            break;
        case userTimeIndex:
            status.userTicks = unsignedField(field);
            break;
        case systemTimeIndex:
            status.systemTicks = unsignedField(field);
            break;
        case startTimeIndex:
            ticks = unsignedField(field);
            status.startTicks = ticks;
            break;
        case residentIndex:
            // Signed in the kernel; never negative in practice, read as none if so.
            status.residentPages = field.starts_with('-') ? 0 : unsignedField(field);
            break;
        default:
            break;
        }
        // Leaves the separator in place, as the next round checks for it.
        rest.remove_prefix(end);
    }
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    // Also keeps the divisions below from dividing by zero.
    if (ticksPerSecond <= 0) {
        throw FileReadError::corruptFile();
    }
    const auto perSecond = static_cast<std::uint64_t>(ticksPerSecond);
    status.startedSeconds = ticks / perSecond;
    // The whole seconds are taken off first, so the product stays small however long the system
    // has been up. With 100 ticks a second, 12345 ticks give 123 seconds and 45 * 1,000,000 / 100
    // = 450,000 microseconds.
    status.startedMicroseconds = (ticks % perSecond) * 1'000'000 / perSecond;
    return status;
}

ProcessEntry ProcessEntry::open(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid);
    // Zero and negative numbers name no process, so they are answered like a missing one without
    // asking the kernel.
    if (pid < 1) {
        throw SystemCallError("open", ENOENT, path);
    }
    const int fd = retryOnInterrupt(
        [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0) {
        throw SystemCallError("open", errno, path);
    }
    return ProcessEntry(pid, UniqueFd(fd));
}

// One small record file of the entry, read whole; a record that fills the buffer is
// refused as cut.
std::string ProcessEntry::record(const char* name) const {
    const UniqueFd file(retryOnInterrupt(
        [&] { return ::openat(m_directory.get(), name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!file) {
        throw SystemCallError("openat", errno, name);
    }
    std::array<char, statCapacity> buffer{};
    std::size_t count = 0;
    // A read may return less than asked for, so reading goes on until end of file or a full
    // buffer.
    while (count < buffer.size()) {
        const ssize_t got = retryOnInterrupt(
            [&] { return ::read(file.get(), buffer.data() + count, buffer.size() - count); });
        if (got < 0) {
            throw SystemCallError("read", errno, name);
        }
        if (got == 0) {
            break;
        }
        count += static_cast<std::size_t>(got);
    }
    if (count == 0 || count == buffer.size()) {
        throw FileReadError::corruptFile();
    }
    return std::string(buffer.data(), count);
}

ProcessEntry::Status ProcessEntry::status() const {
    return parseStatus(record("stat"));
}

std::uint32_t ProcessEntry::realUser() const {
    const std::string text = record("status");
    // The leading newline ties the match to the start of a line.
    constexpr std::string_view label = "\nUid:\t";
    const auto start = text.find(label);
    if (start == std::string::npos) {
        throw FileReadError::corruptFile();
    }
    const char* first = text.data() + start + label.size();
    std::uint32_t user = 0;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), user);
    // `end` may point just past the text. Reading it is still valid, because a std::string keeps a
    // NUL there, and that NUL is refused as neither tab nor newline.
    if (error != std::errc() || end == first || (*end != '\t' && *end != '\n')) {
        throw FileReadError::corruptFile();
    }
    return user;
}

std::array<std::uint32_t, 4> ProcessEntry::userIDs() const {
    const std::string text = record("status");
    // Unlike in realUser(), the tab is not part of the label: the loop takes one tab before each
    // of the four numbers. "Uid:\t1000\t0\t0\t1000\n" gives {1000, 0, 0, 1000}.
    constexpr std::string_view label = "\nUid:";
    const auto start = text.find(label);
    if (start == std::string::npos) {
        throw FileReadError::corruptFile();
    }
    std::array<std::uint32_t, 4> users{};
    const char* cursor = text.data() + start + label.size();
    const char* const end = text.data() + text.size();
    for (std::uint32_t& user : users) {
        if (cursor == end || *cursor != '\t') {
            throw FileReadError::corruptFile();
        }
        ++cursor;
        const auto [last, error] = std::from_chars(cursor, end, user);
        if (error != std::errc() || last == cursor) {
            throw FileReadError::corruptFile();
        }
        cursor = last;
    }
    // A fifth number or a cut line is refused, not ignored.
    if (cursor == end || *cursor != '\n') {
        throw FileReadError::corruptFile();
    }
    return users;
}

std::string ProcessEntry::firstArgument(std::size_t capacity) const {
    // Zero-filled, so a search for NUL stops no later than the end of the bytes read, unless they
    // fill the buffer.
    std::string buffer(capacity, '\0');
    const std::size_t count = readArguments(std::span<char>(buffer.data(), buffer.size()));
    // Only the first element is kept; the rest may hold what the process was given in
    // confidence and is cleared before the buffer is let go.
    const std::size_t end = std::min({buffer.find('\0'), count, buffer.size()});
    ::explicit_bzero(buffer.data() + end, buffer.size() - end);
    buffer.resize(end);
    return buffer;
}

bool ProcessEntry::inspectableByItsUser() const {
    struct stat folder {};
    struct stat descriptors {};
    // Both owners come through the held descriptor, so they describe the same process.
    if (::fstat(m_directory.get(), &folder) != 0 ||
        ::fstatat(m_directory.get(), "fd", &descriptors, AT_SYMLINK_NOFOLLOW) != 0) {
        throw SystemCallError("fstatat", errno, "/proc/" + std::to_string(m_pid) + "/fd");
    }
    return descriptors.st_uid == folder.st_uid;
}

std::uint32_t ProcessEntry::owner() const {
    struct stat record {};
    if (::fstat(m_directory.get(), &record) != 0) {
        throw SystemCallError("fstat", errno, "/proc/" + std::to_string(m_pid));
    }
    return record.st_uid;
}

std::optional<std::string> ProcessEntry::executablePath() const {
    std::array<char, executablePathCapacity> buffer{};
    const ssize_t count = ::readlinkat(m_directory.get(), "exe", buffer.data(), buffer.size());
    // readlinkat cuts a long target without an error and adds no NUL. A count equal to the buffer
    // size may thus be a cut path and is dropped; 4095 bytes is the longest returned.
    if (count <= 0 || static_cast<std::size_t>(count) >= buffer.size()) {
        return std::nullopt;
    }
    return std::string(buffer.data(), static_cast<std::size_t>(count));
}

std::size_t ProcessEntry::readArguments(std::span<char> buffer) const {
    const UniqueFd cmdline(retryOnInterrupt(
        [&] { return ::openat(m_directory.get(), "cmdline", O_RDONLY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!cmdline) {
        throw SystemCallError("openat", errno, "cmdline");
    }
    std::size_t count = 0;
    while (count < buffer.size()) {
        const ssize_t got = retryOnInterrupt(
            [&] { return ::read(cmdline.get(), buffer.data() + count, buffer.size() - count); });
        if (got < 0) {
            throw SystemCallError("read", errno, "cmdline");
        }
        // The vector ended before the buffer was full, so the count is exact and no further byte
        // need be tried.
        if (got == 0) {
            return count;
        }
        count += static_cast<std::size_t>(got);
    }
    // With the buffer full, one more byte tells an exact fit from a longer vector. For a 10-byte
    // buffer, a 10-byte vector returns 10 and a 25-byte one returns 11.
    char beyond = 0;
    const ssize_t more = retryOnInterrupt([&] { return ::read(cmdline.get(), &beyond, 1); });
    // Saved at once, before another call can replace it.
    const int readError = errno;
    ::explicit_bzero(&beyond, sizeof beyond);
    if (more < 0) {
        throw SystemCallError("read", readError, "cmdline");
    }
    return more == 0 ? count : count + 1;
}

std::optional<std::int64_t> maximumArgumentBytes() noexcept {
    errno = 0;
    const long value = ::sysconf(_SC_ARG_MAX);
    // sysconf answers -1 for a limit that is not fixed as well as for an error; both become
    // absent.
    if (value < 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

} // namespace sorvel::platform
