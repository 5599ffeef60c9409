/*
 * Decides whether an application still runs by comparing the listed bundle processes with a
 * location and an identifier. A certain match answers true at once. Only when there is none do the
 * processes that could not be read count, and one that may be the application makes the check
 * throw instead of answering. isApplicationRunning is the same check without further program
 * names.
 */
#include <algorithm>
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
    return isOwnerRunning(bundleIdentifier, location, {});
}

bool SystemApplicationActivity::isOwnerRunning(const std::string& bundleIdentifier, const URL& location,
                                               const std::vector<std::string>& executables) {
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
        // A bundle without a readable identifier is remembered as well, as an empty optional. That
        // equals no string, so its processes can match by location only.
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
    // The programs the owner may run: the probed bundle's, with the names given. A
    // bundle that names none could run anything, and so could an owner known by no name.
    const SystemRunningApplications::BundleFacts facts = SystemRunningApplications::bundleFacts(location);
    std::vector<std::string> names = executables;
    if (facts.executable) {
        names.push_back(*facts.executable);
    }
    // A bundle with an identifier but no executable makes every unreadable process a candidate,
    // even when the caller gave names. At a location that is no bundle, the given names {"agent"}
    // leave only processes that name "agent"; with no names at all, each one counts.
    const bool anyProgram = names.empty() || (facts.identifier && !facts.executable);
    for (const platform::UnreadableProcess& process : listing.unreadable) {
        if (anyProgram || std::ranges::any_of(names, [&](const std::string& name) {
                return platform::namesExecutable(process, name);
            })) {
            // The first candidate is enough to end the check; false is returned only when no
            // unreadable process could be the owner's.
            throw CoreError::unsafe(
                unverifiedProcessText({process.pid, SystemRunningApplications::processName(process)}));
        }
    }
    return false;
}

} // namespace sorvel
