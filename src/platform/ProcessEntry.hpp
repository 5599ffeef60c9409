#pragma once

// Stand-in for the kernel's per-process records that other systems hand out by pid
// (the BSD-info record, the executable path, the argument area): here they are the
// files of /proc/<pid>.
//
// A pid names a process only until that process is reaped; then the number may pass
// to another. So the entry opens /proc/<pid> once, as a folder descriptor, and reads
// everything through it: once the first process is gone, every later read through
// that descriptor fails, even when a new process holds the same pid, instead of
// reading the newcomer. An exec keeps the process (and its pid and start time) but
// changes its executable, which a caller detects by reading the executable again.
//
// /proc/<pid>/cmdline holds the argument vector only: no argument count, no
// executable path, no environment.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

#include <platform/UniqueFd.hpp>

namespace sorvel::platform {

class ProcessEntry {
public:
    struct Status {
        pid_t pid = 0;
        // The start time, counted from boot, split as the kernel's clock ticks allow.
        std::uint64_t startedSeconds = 0;
        std::uint64_t startedMicroseconds = 0;
        // The state letter: 'Z' for a zombie, 'X' for a dying task.
        char state = '?';
        // The command name between the record's outer parentheses.
        std::string name;
        // CPU time in user and kernel mode and the start since boot, in clock ticks.
        std::uint64_t userTicks = 0;
        std::uint64_t systemTicks = 0;
        std::uint64_t startTicks = 0;
        // Resident pages (0 for a kernel thread).
        std::uint64_t residentPages = 0;
    };

    // The executable path is read into a zeroed buffer of this size; a path that
    // does not fit is not returned.
    static constexpr std::size_t executablePathCapacity = 4096;

    // Opens /proc/<pid>. Throws SystemCallError("open", errno, path): ENOENT when
    // no such process is visible.
    static ProcessEntry open(pid_t pid);

    pid_t pid() const noexcept { return m_pid; }

    // The fields of a stat record ("pid (name) state ... starttime ..."), also for
    // the fuzz target. Throws FileReadError::corruptFile.
    static Status parseStatus(std::string_view record);

    // pid, name, CPU times, start time and resident pages from the stat record. Throws SystemCallError (ESRCH
    // or ENOENT once the process is gone) or FileReadError::corruptFile.
    Status status() const;

    // The user id that owns the entry: the process's effective user, or root for a
    // process that cannot be inspected. Throws SystemCallError.
    std::uint32_t owner() const;

    // Whether the process is open to inspection by its own user: the kernel gives
    // the files of a process that made itself non-dumpable (or runs with file
    // capabilities, or changed its user) to root, all but the entry folder itself,
    // so the owner of its descriptor folder tells. Throws SystemCallError.
    bool inspectableByItsUser() const;

    // The real user id from the status record; readable even where owner() reads
    // root because the process made itself non-dumpable. Throws SystemCallError or
    // FileReadError::corruptFile.
    std::uint32_t realUser() const;

    // The real, effective, saved and file-system user ids from the status record.
    // Throws SystemCallError or FileReadError::corruptFile.
    std::array<std::uint32_t, 4> userIDs() const;

    // The first element of the argument vector (the name the program was invoked
    // by), at most `capacity` bytes of it; empty for a process without one (a
    // kernel thread, a zombie). Throws SystemCallError.
    std::string firstArgument(std::size_t capacity = 4096) const;

    // The target of the exe link. Absent when the link cannot be read (a kernel
    // thread, a zombie, another user's process, a process gone) or does not fit.
    std::optional<std::string> executablePath() const;

    // Reads the argument vector into `buffer` from its start and returns the byte
    // count. When the vector is longer than the buffer the count is buffer.size()
    // plus one, so that the caller sees an area larger than its buffer. Throws
    // SystemCallError. The caller owns and clears the buffer; the one byte this
    // reads beyond it is cleared here.
    std::size_t readArguments(std::span<char> buffer) const;

private:
    ProcessEntry(pid_t pid, UniqueFd directory) : m_pid(pid), m_directory(std::move(directory)) {}
    std::string record(const char* name) const;

    pid_t m_pid;
    UniqueFd m_directory;
};

// Stand-in for the kernel's maximum argument size: the argument space of a new
// program as the C library reports it. Absent when it cannot be read.
std::optional<std::int64_t> maximumArgumentBytes() noexcept;

} // namespace sorvel::platform
