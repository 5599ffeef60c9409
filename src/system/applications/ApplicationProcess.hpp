#pragma once

// One running process as the application services see it, so that the services do
// not depend on where the list of processes comes from. The source is called afresh
// by every operation that needs the processes; it throws when the list cannot be
// read in full, because a shortened list would read as "nothing runs".

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <core/model/URL.hpp>
#include <platform/RunningApplications.hpp>

namespace sorvel {

class ApplicationProcess {
public:
    virtual ~ApplicationProcess() = default;

    // Absent for a process without one.
    virtual std::optional<std::string> bundleIdentifier() const = 0;
    // The process's bundle location.
    virtual std::optional<URL> bundleURL() const = 0;
    // The display name.
    virtual std::optional<std::string> localizedName() const = 0;
    virtual pid_t processIdentifier() const = 0;
    // True once the process has exited. Not const: it asks the system.
    virtual bool isTerminated() = 0;
    // Asks the process to quit normally, never by force; true when the request was
    // delivered.
    virtual bool terminate() = 0;
    // For a process of the user whose executable could not be read: the names it
    // gives itself. It is then no proven application (no identifier, no bundle), is
    // never signalled, and may be an application only when it names the
    // application's executable.
    virtual std::optional<platform::UnreadableProcess> unverifiedNames() const { return std::nullopt; }

protected:
    ApplicationProcess() = default;
    ApplicationProcess(const ApplicationProcess&) = default;
    ApplicationProcess& operator=(const ApplicationProcess&) = default;
};

using ApplicationProcessList = std::vector<std::unique_ptr<ApplicationProcess>>;
using ApplicationProcessSource = std::function<ApplicationProcessList()>;

} // namespace sorvel
