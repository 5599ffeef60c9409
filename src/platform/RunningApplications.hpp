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
// that still runs but whose executable cannot be read could be any application, so
// it fails the whole list. Reading the bundle's identifier is left to the caller,
// which owns the property-list reader.

#include <string>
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

// `applicationRoots` are absolute folder paths; a trailing "/" is ignored. Throws
// SystemCallError when /proc cannot be listed to its end, and
// SystemCallError("readlink", EACCES, "/proc/<pid>/exe") for a running process of
// the user whose executable cannot be read.
std::vector<RunningBundleProcess> runningBundleProcesses(const std::vector<std::string>& applicationRoots);

// The bundle folder of an executable path below one of the roots: the path up to
// its innermost component ending in ".app" (ASCII case ignored) that is not the
// last component. Empty when there is none.
std::string bundlePathOf(const std::string& executable, const std::vector<std::string>& applicationRoots);

} // namespace sorvel::platform
