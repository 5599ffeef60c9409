#pragma once

// The process listings this system reads, as procps `ps` invocations. The readers
// expect three forms:
//
//   census    one line per process: pid, blank, the executable's name (a bare
//             name, so the strict listing parser with executable names accepts
//             every line); build tools are matched on that name.
//   owners    one line per process: pid, blank, the path of its executable (may
//             hold blanks); a process belongs to an application when that path
//             lies inside the application folder.
//   snapshot  one line per process: pid, blank, the path of its executable (may
//             hold blanks); read by the listing parser without executable names.
//
// How procps gives them (procps-ng 4, Debian 12):
//
//   * "-ww": no width limit, as everywhere. "=" after every column: no header.
//   * census: column `comm`, the kernel's task name. It is the last component of
//     the file handed to execve (for a script, the script's own name, so
//     "/usr/bin/pip" lists as "pip"), never a path, and at most 15 bytes: longer
//     names arrive cut, which matches no tool name of ours longer than that (only
//     platform tools such as "SimulatorTrampoline" are, and they do not run here).
//     A zombie lists under its bare name like a live process (procps adds
//     "<defunct>" only to the command-line columns), so a tool's zombie counts as
//     that tool until it is reaped: the safe side. `ps -c` is not used: in procps
//     it selects a scheduler column, not short names.
//   * owners, snapshot: column `exe`, the target of /proc/<pid>/exe. Where that
//     link cannot be read (kernel threads, zombies, non-dumpable processes) procps
//     prints "-", which no application folder contains: the owner check weighs such a
//     process by its names (its task name and first argument, read from /proc).
//   * whose processes: only the user's own can own, or build into, the user's caches
//     (another user's instance keeps its own home), so an ordinary user lists the
//     processes whose effective or real user is theirs ("-u <uid> -U <uid>", which
//     ps joins). Root lists every process but the kernel's threads, as below.
//   * kernel threads: their task names hold "/" ("kworker/0:1-events"), which the
//     strict parser rightly refuses, and they run no program. Every kernel thread
//     is a child of kthreadd, which is pid 2 in the first pid namespace; there the
//     listing is "--ppid 2 -p 2 --deselect" (all but kthreadd and its children).
//     In any other pid namespace no kernel thread is visible and pid 2 is an
//     ordinary process that must stay listed, so the listing is "-e" (every
//     process). Which of the two applies is read from pid 2's task flags.
//
// procps also reads PS_PERSONALITY and PS_FORMAT from the environment; the columns
// given with "-o" win over PS_FORMAT, and a personality does not change "-o",
// "-e", "-p", "--ppid" or "--deselect".

#include <cstdint>
#include <string>
#include <vector>

#include <core/model/URL.hpp>

namespace sorvel {

struct ProcessListCommand {
    URL executable;
    std::vector<std::string> arguments;
};

namespace ProcessListCommands {

// Time-out and output limit of every listing.
constexpr double timeoutSeconds = 3.0;
constexpr std::int64_t outputLimit = 1'048'576;

ProcessListCommand census();
ProcessListCommand owners();
ProcessListCommand snapshot();

} // namespace ProcessListCommands

} // namespace sorvel
