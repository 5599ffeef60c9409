#include <fcntl.h>
#include <sys/stat.h>

#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/model/PropertyList.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/FileStatus.hpp>
#include <platform/RunningApplications.hpp>
#include <system/activity/CleanupOwnerProof.hpp>
#include <system/activity/RunningApplications.hpp>

namespace sorvel {

std::optional<std::string> SystemRunningApplications::bundleIdentifier(const URL& bundle) {
    try {
        const URL list = bundle.appendingPathComponent("Contents/Info.plist");
        const std::optional<UniqueFd> contents = CleanupDescriptor::openParent(list, false);
        if (!contents) {
            return std::nullopt;
        }
        const UniqueFd file = platform::openAt(*contents, "Info.plist", CleanupDescriptor::leafFlags);
        const platform::FileStatus status = platform::statusOf(file);
        if (!S_ISREG(status.mode) || status.size > CleanupOwnerProof::maximumMetadataBytes) {
            return std::nullopt;
        }
        return PropertyList::readDictionary(file, CleanupOwnerProof::maximumMetadataBytes, list.path())
            .string("CFBundleIdentifier");
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::vector<RunningApplication> SystemRunningApplications::runningApplications() {
    // A copy: a range over a member of the temporary configuration would dangle.
    const std::vector<URL> applicationRoots =
        m_roots ? *m_roots : CleanupConfiguration::currentUser().applicationRoots();
    std::vector<std::string> roots;
    for (const URL& root : applicationRoots) {
        roots.push_back(root.path());
    }
    std::vector<RunningApplication> applications;
    for (const platform::RunningBundleProcess& process : platform::runningBundleProcesses(roots)) {
        const URL bundle = URL::fileURL(process.bundlePath, true);
        applications.push_back({process.isTerminated, bundleIdentifier(bundle), bundle});
    }
    return applications;
}

} // namespace sorvel
