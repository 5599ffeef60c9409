#pragma once

// The running applications as the activity probes read them: whether each has
// ended, its bundle identifier and its bundle URL. The production list comes from
// platform::runningBundleProcesses over the user's application roots, with each
// bundle's identifier read from its Contents/Info.plist through descriptors that
// follow no link; a bundle whose list cannot be read is listed without identifier.
// A failed /proc listing, or a running process of the user that cannot be read,
// fails the whole list.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <core/model/URL.hpp>

namespace sorvel {

struct RunningApplication {
    bool isTerminated = false;
    std::optional<std::string> bundleIdentifier;
    std::optional<URL> bundleURL;
};

class RunningApplicationsListing {
public:
    virtual ~RunningApplicationsListing() = default;

    // Throws when the list cannot be read in full: an empty list would read as
    // "nothing runs".
    virtual std::vector<RunningApplication> runningApplications() = 0;

protected:
    RunningApplicationsListing() = default;
    RunningApplicationsListing(const RunningApplicationsListing&) = default;
    RunningApplicationsListing& operator=(const RunningApplicationsListing&) = default;
};

class SystemRunningApplications final : public RunningApplicationsListing {
public:
    // Without roots, the application roots of the current user's configuration,
    // read on every call.
    SystemRunningApplications() = default;
    explicit SystemRunningApplications(std::vector<URL> applicationRoots)
        : m_roots(std::move(applicationRoots)) {}

    std::vector<RunningApplication> runningApplications() override;

    // The identifier in <bundle>/Contents/Info.plist, when that is a regular file of
    // at most 2,000,000 bytes reached without links and holding one.
    static std::optional<std::string> bundleIdentifier(const URL& bundle);

private:
    std::optional<std::vector<URL>> m_roots;
};

} // namespace sorvel
