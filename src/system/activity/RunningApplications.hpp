#pragma once

// The running applications as the activity probes read them: whether each has
// ended, its bundle identifier and its bundle URL. The production list comes from
// platform::listBundleProcesses over the user's application roots, with each
// bundle's identifier read from its Contents/Info.plist through descriptors that
// follow no link; a bundle whose list cannot be read is listed without identifier.
// A failed /proc listing fails the whole list.
//
// A process of the user whose executable cannot be read (non-dumpable) is a
// possible instance only of the applications found whose executable
// (CFBundleExecutable) it names by its task name or first argument; it is listed
// once for each of them, marked unverified, and answers doubt that names it. One that
// names none of them is no application. Where the applications cannot be found in
// full, such a process could be any of them: it is listed once without identifier
// and URL.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <core/model/URL.hpp>
#include <platform/RunningApplications.hpp>

namespace sorvel {

// A process that may be an application and could not be proved one way or the other.
struct UnverifiedProcess {
    std::int32_t pid = 0;
    // Its task name, or what its first argument names.
    std::string name;

    bool operator==(const UnverifiedProcess&) const = default;
};

// "Не удалось проверить процесс <name> (<pid>)": the doubt such a process leaves.
std::string unverifiedProcessText(const UnverifiedProcess& process);

struct RunningApplication {
    bool isTerminated = false;
    std::optional<std::string> bundleIdentifier;
    std::optional<URL> bundleURL;
    // Set for a possible instance, whose identifier and URL are those of the
    // application it names (both absent: any application).
    std::optional<UnverifiedProcess> unverified{};
};

// Whether a listed application is, or may be, the one asked for: same identifier,
// or same standardized bundle URL; an unverified entry without either may be any.
bool mayBeApplication(const RunningApplication& application, const std::string& bundleIdentifier,
                      const std::optional<URL>& applicationURL);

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

    // The identifier and the executable's name from the same list, each absent where
    // it cannot be read.
    struct BundleFacts {
        std::optional<std::string> identifier;
        std::optional<std::string> executable;
    };
    static BundleFacts bundleFacts(const URL& bundle);

    // The application bundles below the roots: each ".app" folder reached through
    // folders that are not bundles, at most four levels down and at most 10,000
    // entries in all; absent when the walk could not be finished.
    static std::optional<std::vector<URL>> installedBundles(const std::vector<URL>& roots);

    // What an unreadable process is called in the doubt it leaves: its task name, or
    // else the last component of its first argument.
    static std::string processName(const platform::UnreadableProcess& process);

private:
    std::optional<std::vector<URL>> m_roots;
};

} // namespace sorvel
