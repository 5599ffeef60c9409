#pragma once

// The owner question over one process listing (pid and executable path of each of
// the user's processes): the owner runs when some executable lies inside its bundle
// folder. Where the listing shows "-" (the executable cannot be read), the process is
// read from /proc: one that is gone or a zombie runs nothing, and one that still
// runs (non-dumpable) may be the owner only when its task name or first argument
// names the owner's executable (CFBundleExecutable). A "-" whose process cannot be
// read at all leaves the listing incomplete.

#include <optional>
#include <string>
#include <vector>

#include <platform/RunningApplications.hpp>
#include <system/activity/RunningApplications.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

namespace sorvel::CleanupOwnerProcesses {

struct Listing {
    // The executable path of every process that showed one; "-" for a process
    // that could not be described.
    std::vector<std::string> commands;
    // The running processes whose executable could not be read, with their names.
    std::vector<platform::UnreadableProcess> unreadable;
};

// The listing of one ps run. Throws platform::FileReadError (corruptFile) where the
// strict listing parser refuses it.
Listing read(const WorkspaceCommandResult& result);

struct Verdict {
    enum class Kind { owner, noOwner, incomplete, unverified };
    Kind kind = Kind::noOwner;
    // For `unverified`: the first process that may be the owner.
    std::optional<UnverifiedProcess> process;
};

// `bundlePath` is the owner's standardized bundle path; `executable` the name its
// list gives (absent: any unreadable process may be the owner).
Verdict judge(const Listing& listing, const std::string& bundlePath, const std::optional<std::string>& executable);

// The CFBundleExecutable of a bundle list's bytes, absent when there is none.
std::optional<std::string> executableOf(const std::string& listBytes);

} // namespace sorvel::CleanupOwnerProcesses
