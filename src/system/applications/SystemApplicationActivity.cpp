#include <map>
#include <optional>

#include <core/model/CoreError.hpp>
#include <core/policy/FilePolicy.hpp>
#include <platform/RunningApplications.hpp>
#include <platform/SystemCall.hpp>
#include <system/activity/RunningApplications.hpp>
#include <system/applications/SystemApplicationActivity.hpp>

namespace sorvel {

bool SystemApplicationActivity::isApplicationRunning(const std::string& bundleIdentifier,
                                                     const URL& location) {
    platform::BundleProcessListing listing;
    try {
        listing = platform::listBundleProcesses({"/"});
    } catch (const platform::SystemCallError&) {
        return true;
    }
    const std::string probe = standardizedPath(location);
    // One read of each bundle's identifier, however many of its processes run.
    std::map<std::string, std::optional<std::string>> identifiers;
    for (const platform::RunningBundleProcess& process : listing.processes) {
        if (process.isTerminated) {
            continue;
        }
        const URL bundle = URL::fileURL(process.bundlePath, true);
        if (FilePolicy::inside(bundle, URL::fileURL(probe, true))) {
            return true;
        }
        auto [entry, inserted] = identifiers.try_emplace(process.bundlePath);
        if (inserted) {
            entry->second = SystemRunningApplications::bundleIdentifier(bundle);
        }
        if (entry->second == bundleIdentifier) {
            return true;
        }
    }
    if (listing.unreadable.empty()) {
        return false;
    }
    // The executable the probed bundle runs; at a location that is no bundle with
    // one, any unreadable process could be the application.
    const std::optional<std::string> executable = SystemRunningApplications::bundleFacts(location).executable;
    for (const platform::UnreadableProcess& process : listing.unreadable) {
        if (!executable || platform::namesExecutable(process, *executable)) {
            throw CoreError::unsafe(
                unverifiedProcessText({process.pid, SystemRunningApplications::processName(process)}));
        }
    }
    return false;
}

} // namespace sorvel
