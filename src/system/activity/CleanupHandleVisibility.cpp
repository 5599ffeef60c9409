/*
 * Answers questions about processes from /proc and the kernel's socket records, leaning on the
 * platform helpers and turning their failures into cautious values instead of exceptions. The
 * methods share no state and can be called in any order. Each answer describes the moment of the
 * call, since a process may exit between two of them.
 */
#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <platform/Error.hpp>
#include <platform/ProcessDescriptors.hpp>
#include <platform/ProcessEntry.hpp>
#include <system/activity/CleanupHandleVisibility.hpp>

namespace sorvel {

bool SystemHandleVisibility::allProcessesVisible() {
    return platform::allProcessesVisible();
}

CleanupProcessNamespace SystemHandleVisibility::mountNamespace(std::int32_t pid) {
    const auto own = platform::ownMountNamespace();
    const auto theirs = platform::mountNamespace(pid);
    // Both namespaces must be read before they can be compared; one missing side says nothing
    // about sameness and falls through to the existence check.
    if (own && theirs) {
        return *own == *theirs ? CleanupProcessNamespace::same : CleanupProcessNamespace::other;
    }
    struct stat record {};
    const std::string folder = "/proc/" + std::to_string(pid);
    // Only ENOENT proves an exit; another error, such as EACCES, ends as `other`. Without the pid
    // guard, pid 0 would look up /proc/0, find nothing and pass for an exited process.
    if (pid > 0 && ::stat(folder.c_str(), &record) != 0 && errno == ENOENT) {
        return CleanupProcessNamespace::gone;
    }
    return CleanupProcessNamespace::other;
}

std::optional<std::vector<platform::BoundUnixSocket>>
SystemHandleVisibility::boundSockets(const std::vector<std::uint64_t>& socketInodes) {
    try {
        return platform::boundUnixSockets(socketInodes);
    } catch (const Error&) {
        return std::nullopt;
    }
}

bool SystemHandleVisibility::taskExists(std::int32_t pid, std::int32_t task) {
    struct stat record {};
    const std::string folder = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(task);
    return ::stat(folder.c_str(), &record) == 0 || errno != ENOENT;
}

std::optional<CleanupProcessDescription> SystemHandleVisibility::describe(std::int32_t pid) {
    try {
        const platform::ProcessEntry entry = platform::ProcessEntry::open(pid);
        CleanupProcessDescription description;
        description.users = entry.userIDs();
        // The executable is looked up only once the entry passes the first test; both must hold.
        description.dumpable = entry.inspectableByItsUser() && entry.executablePath().has_value();
        description.names = {pid, entry.status().name, {}};
        const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
        description.descriptorsReadable = ::access(descriptors.c_str(), R_OK | X_OK) == 0;
        // This read has its own try so that its failure does not reach the outer catch and discard
        // the ids and name already gathered.
        try {
            description.names.firstArgument = entry.firstArgument();
        } catch (const Error&) {
            // No first argument to go by; the task name stays.
        }
        return description;
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace sorvel
