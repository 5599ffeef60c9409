#include <cerrno>
#include <string>

#include <sys/stat.h>

#include <platform/ProcessDescriptors.hpp>
#include <system/activity/CleanupHandleVisibility.hpp>

namespace sorvel {

bool SystemHandleVisibility::allProcessesVisible() {
    return platform::allProcessesVisible();
}

CleanupProcessNamespace SystemHandleVisibility::mountNamespace(std::int32_t pid) {
    const auto own = platform::ownMountNamespace();
    const auto theirs = platform::mountNamespace(pid);
    if (own && theirs) {
        return *own == *theirs ? CleanupProcessNamespace::same : CleanupProcessNamespace::other;
    }
    struct stat record {};
    const std::string folder = "/proc/" + std::to_string(pid);
    if (pid > 0 && ::stat(folder.c_str(), &record) != 0 && errno == ENOENT) {
        return CleanupProcessNamespace::gone;
    }
    return CleanupProcessNamespace::other;
}

} // namespace sorvel
