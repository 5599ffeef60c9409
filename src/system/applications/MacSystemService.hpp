#pragma once

// The application's one object for asking the system about installed and running
// applications: the dates, registry and running check of the core's three
// protocols (forwarded to their system implementations), the running instances of
// a set of applications, asking them to quit and waiting for them, an application's
// icon file, and the desktop's file manager, Trash and settings.
//
// One rule holds wherever processes are read: a process list that cannot be read
// counts as running. Then the applications themselves are named as running,
// nothing is asked to quit, and a quit never reports completion. A process that may
// be an application but cannot be read names that application as running with
// process id 0, and a quit that would have to ask it is refused with its name.
//
// No operation throws. The service keeps no state of its own apart from its
// collaborators, so its operations are safe from any thread and never wait for one
// another; requestQuit sleeps without holding anything.

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <core/model/Models.hpp>
#include <core/model/URL.hpp>
#include <system/applications/ApplicationProcess.hpp>
#include <system/applications/DesktopOpening.hpp>
#include <system/applications/RunningApplicationRecord.hpp>

namespace sorvel {

struct QuitTiming {
    // How long requestQuit waits for the processes it asked.
    std::chrono::nanoseconds wait = std::chrono::seconds(5);
    // How often it looks again meanwhile.
    std::chrono::nanoseconds interval = std::chrono::milliseconds(100);
};

struct MacSystemServiceCollaborators {
    std::shared_ptr<ApplicationMetadataProviding> metadata;
    std::shared_ptr<ApplicationRegistrationChecking> registration;
    std::shared_ptr<ApplicationActivityChecking> activity;
    ApplicationProcessSource processes;
    std::shared_ptr<DesktopOpening> desktop;
    // The folder openTrash shows.
    URL trashFolder;
    QuitTiming quitTiming;

    // The system's dates, registry, running check and bundle processes, no desktop
    // (every opener answers false) and the user's Trash folder.
    static MacSystemServiceCollaborators system();
};

class MacSystemService final : public ApplicationMetadataProviding,
                               public ApplicationRegistrationChecking,
                               public ApplicationActivityChecking {
public:
    MacSystemService();
    explicit MacSystemService(MacSystemServiceCollaborators collaborators);

    ApplicationDates dates(const URL& bundleURL) override;
    std::vector<URL> registeredApplicationURLs(const std::string& bundleIdentifier) override;
    bool isApplicationRunning(const std::string& bundleIdentifier, const URL& location) override;

    // The running instances of the applications, in the process list's order.
    std::vector<RunningApplicationRecord>
    runningApplications(const std::vector<ApplicationRecord>& applications);

    // Asks every matching process to quit (never this program itself, never by
    // force) and waits up to the quit timing's wait for them to end. A stop ends the
    // wait early; the answer then comes from a fresh look at the processes.
    QuitResult requestQuit(const std::vector<ApplicationRecord>& applications, std::stop_token stop = {});

    // The bytes of the bundle's icon file; none when it cannot be read safely.
    std::optional<std::string> iconData(const URL& bundleURL);

    // Selects the files in the file manager; false for an empty list, without asking.
    // Both may wait on the desktop until `stop` is requested.
    bool reveal(const std::vector<URL>& urls, std::stop_token stop = {});
    // Opens the user's Trash folder; false when it does not exist.
    bool openTrash(std::stop_token stop = {});
    bool openLoginItemsSettings();
    // The same settings page: extensions have no page of their own.
    bool openExtensionSettings();

    // $XDG_DATA_HOME when it is absolute, else ~/.local/share, followed by
    // "Trash/files": the folder the desktop's Trash shows.
    static URL trashFolder(const char* dataHome, const URL& homeFolder);

private:
    // The processes matching any of the applications, in the source's order.
    // Throws when the list cannot be read.
    ApplicationProcessList matchingProcesses(const std::vector<ApplicationRecord>& applications) const;

    MacSystemServiceCollaborators m_collaborators;
};

// A process matches an application when it has not ended and either carries the
// application's bundle identifier or its bundle is the application's bundle or lies
// inside it. An unverified process (one whose executable could not be read) matches
// when it names the application's executable, or when the application's list names
// none.
bool processMatches(ApplicationProcess& process, const ApplicationRecord& application);

} // namespace sorvel
