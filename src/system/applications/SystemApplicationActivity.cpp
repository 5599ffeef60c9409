#include <map>
#include <optional>

#include <core/policy/FilePolicy.hpp>
#include <platform/RunningApplications.hpp>
#include <platform/SystemCall.hpp>
#include <system/activity/RunningApplications.hpp>
#include <system/applications/SystemApplicationActivity.hpp>

namespace sorvel {

bool SystemApplicationActivity::isApplicationRunning(const std::string& bundleIdentifier,
                                                     const URL& location) {
    std::vector<platform::RunningBundleProcess> processes;
    try {
        processes = platform::runningBundleProcesses({"/"});
    } catch (const platform::SystemCallError&) {
        return true;
    }
    const std::string probe = standardizedPath(location);
    // One read of each bundle's identifier, however many of its processes run.
    std::map<std::string, std::optional<std::string>> identifiers;
    for (const platform::RunningBundleProcess& process : processes) {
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
    return false;
}

} // namespace sorvel
