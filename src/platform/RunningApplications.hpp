#pragma once

// Stand-in for the desktop's list of running applications. An application here is
// a process of the current user whose executable lies inside a ".app" folder below
// one of the application roots; the innermost such folder is its bundle, as a
// helper application inside another bundle is an application of its own.
//
// The list is read from /proc afresh on every call, in ascending pid order. A
// process of the user is one whose entry the user owns or whose real user is the
// user (a non-dumpable process's entry reads root). A process that is gone, a
// zombie, a kernel thread or another user's is not listed. A process of the user
// that still runs but whose executable cannot be read could be any application: it is
// listed apart, with the names it gives itself. Reading the bundle's identifier is left to the caller,
// which owns the property-list reader.

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace sorvel::platform {

struct RunningBundleProcess {
    pid_t pid = 0;
    // The bundle folder's absolute path, without a trailing "/".
    std::string bundlePath;
    // The process has ended and waits to be reaped, or is being torn down.
    bool isTerminated = false;
};

// A running process of the user whose executable cannot be read: it made itself
// non-dumpable, or runs a program with file capabilities (ssh-agent, gpg-agent,
// gnome-keyring-daemon). It could run any program; what it says it is are its
// names, which the caller weighs.
struct UnreadableProcess {
    pid_t pid = 0;
    // The kernel's task name: the invoked file's name, at most 15 bytes.
    std::string commandName;
    // The first element of its argument vector; empty when it has none.
    std::string firstArgument;
};

struct BundleProcessListing {
    std::vector<RunningBundleProcess> processes;
    // In ascending pid order.
    std::vector<UnreadableProcess> unreadable;
};

// `applicationRoots` are absolute folder paths; a trailing "/" is ignored. Throws
// SystemCallError when /proc cannot be listed to its end.
BundleProcessListing listBundleProcesses(const std::vector<std::string>& applicationRoots);

// The same bundle processes, for a caller to which any unreadable process is doubt:
// throws SystemCallError("readlink", EACCES, "/proc/<pid>/exe") for the first.
std::vector<RunningBundleProcess> runningBundleProcesses(const std::vector<std::string>& applicationRoots);

// Whether the process names the executable `name`: its task name is the name (or,
// for a name longer than the kernel keeps, the name's first 15 bytes), or its first
// argument's last component is the name.
bool namesExecutable(const UnreadableProcess& process, std::string_view name);

// The bundle folder of an executable path below one of the roots: the path up to
// its innermost component ending in ".app" (ASCII case ignored) that is not the
// last component. Empty when there is none.
std::string bundlePathOf(const std::string& executable, const std::vector<std::string>& applicationRoots);

} // namespace sorvel::platform
