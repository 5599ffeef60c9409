#pragma once

// The argument vector of a live process, tied to the process instance the listing
// named. The process is identified before and after the read (pid, start time and
// executable, all read through one /proc/<pid> descriptor, see
// platform::ProcessEntry), and every mismatch is an error, so that arguments are
// never credited to a process that exited, was replaced under its pid, or exec'd
// another program in between. A read that fails is followed by another look at the
// process: an exec switches the executable before it sets up the new program's
// argument area, so a read that met one is said to be an exec, not a broken area.
//
// Errors are CleanupArgumentReadError; they never reach the user.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <platform/ProcessEntry.hpp>

namespace sorvel {

class CleanupProcessArgumentsReading {
public:
    virtual ~CleanupProcessArgumentsReading() = default;

    // The argument vector (element 0 the invoked program) of process `pid`, whose
    // listed name is `executableName`. Throws CleanupArgumentReadError (or, from a
    // fake, anything else: the caller counts every error as doubt).
    virtual std::vector<std::string> arguments(std::int32_t pid, const std::string& executableName) = 0;

protected:
    CleanupProcessArgumentsReading() = default;
    CleanupProcessArgumentsReading(const CleanupProcessArgumentsReading&) = default;
    CleanupProcessArgumentsReading& operator=(const CleanupProcessArgumentsReading&) = default;
};

class CleanupProcessArguments final : public CleanupProcessArgumentsReading {
public:
    // Runs between the argument read and the second identity read; a test seam for
    // a process that exits or execs at that moment.
    using ReadHook = std::function<void(pid_t)>;
    // Reads the argument area into the buffer and returns its length, as
    // platform::ProcessEntry::readArguments does; a test seam for a read that meets
    // an exec.
    using AreaRead = std::function<std::size_t(const platform::ProcessEntry&, std::span<char>)>;
    struct Seams {
        AreaRead readArea;
        ReadHook afterArgumentRead;
    };

    // The largest argument count accepted.
    static constexpr std::size_t maximumArgumentCount = 32'768;
    // The largest argument area accepted, in bytes (4 MiB).
    static constexpr std::int64_t maximumArgumentBytes = 4'194'304;

    CleanupProcessArguments() = default;
    explicit CleanupProcessArguments(ReadHook afterArgumentRead)
        : m_seams{{}, std::move(afterArgumentRead)} {}
    explicit CleanupProcessArguments(Seams seams) : m_seams(std::move(seams)) {}

    std::vector<std::string> arguments(std::int32_t pid, const std::string& executableName) override;

    // The arguments in the first `length` bytes of `buffer`, in the form of
    // /proc/<pid>/cmdline: every argument UTF-8 and ended by one NUL byte (two NULs
    // in a row make an empty argument), 1 to maximumArgumentCount of them, the
    // first not empty. Anything else throws platform::FileReadError::corruptFile.
    static std::vector<std::string> parse(std::span<const char> buffer, std::size_t length);

    // Whether two paths (links followed) name the same regular file.
    static bool sameExecutable(const std::string& first, const std::string& second);

    // Whether a process listed as `listedName` runs `executable`: the executable's
    // last component is that name, or the name beside it is a link to (or another
    // name of) the same file, as "python3" beside "python3.11", or "sh" beside
    // "dash", or the name is "sh" and the executable is "/bin/bash".
    static bool matchesListedName(const std::string& executable, std::string_view listedName);

private:
    Seams m_seams;
};

} // namespace sorvel
