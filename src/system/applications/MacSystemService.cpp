/*
 * Answers what the program asks about applications on this machine: some requests are forwarded to
 * a collaborator, while matching processes to applications is done here. Each such question reads
 * the process list anew, matchingProcesses filters it, and runningApplications turns the matches
 * into records, falling back to process id 0 where it cannot name a process. The collaborators are
 * set at construction and not replaced afterwards.
 */
#include <algorithm>
#include <cstdlib>

#include <sys/stat.h>

#include <core/policy/FilePolicy.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>
#include <system/activity/RunningApplications.hpp>
#include <system/applications/ApplicationIcon.hpp>
#include <system/applications/BundleProcessSource.hpp>
#include <system/applications/MacSystemService.hpp>
#include <system/applications/SystemApplicationActivity.hpp>
#include <system/applications/SystemApplicationMetadata.hpp>
#include <system/applications/SystemApplicationRegistration.hpp>

namespace sorvel {

MacSystemServiceCollaborators MacSystemServiceCollaborators::system() {
    // XDG_DATA_HOME is read once, here: a service built from these collaborators keeps its Trash
    // folder even if the variable changes later.
    return {.metadata = std::make_shared<SystemApplicationMetadata>(),
            .registration = std::make_shared<SystemApplicationRegistration>(),
            .activity = std::make_shared<SystemApplicationActivity>(),
            .processes = BundleProcessSource::shared(),
            .desktop = std::make_shared<NoDesktopOpener>(),
            .trashFolder = MacSystemService::trashFolder(std::getenv("XDG_DATA_HOME"), currentHomeFolder()),
            .quitTiming = {}};
}

MacSystemService::MacSystemService() : MacSystemService(MacSystemServiceCollaborators::system()) {
}

MacSystemService::MacSystemService(MacSystemServiceCollaborators collaborators)
    : m_collaborators(std::move(collaborators)) {
}

namespace {

// A process with unverified names is decided by those names alone and never reaches the identifier
// and bundle tests below. For the others either test is enough: a helper whose bundle lies inside
// the application's bundle belongs to it even with an identifier of its own.
bool belongsTo(const ApplicationProcess& process, const ApplicationRecord& application) {
    if (const std::optional<platform::UnreadableProcess> names = process.unverifiedNames()) {
        // Only by the application's executable; a bundle without one could run anything.
        const std::optional<std::string> executable =
            SystemRunningApplications::bundleFacts(application.url).executable;
        // Without a known executable the answer is yes, so one unverified process can belong to
        // several applications at once.
        return !executable || platform::namesExecutable(*names, *executable);
    }
    // A process without an identifier compares unequal to the string and is left to the bundle
    // test.
    if (process.bundleIdentifier() == application.bundleIdentifier) {
        return true;
    }
    const std::optional<URL> bundle = process.bundleURL();
    return bundle && FilePolicy::inside(*bundle, application.url);
}

} // namespace

// The check for an ended process is made here and not in belongsTo, so that belongsTo can still
// tell whose process it was after it has ended.
bool processMatches(ApplicationProcess& process, const ApplicationRecord& application) {
    return !process.isTerminated() && belongsTo(process, application);
}

ApplicationDates MacSystemService::dates(const URL& bundleURL) {
    return m_collaborators.metadata->dates(bundleURL);
}

std::vector<URL> MacSystemService::registeredApplicationURLs(const std::string& bundleIdentifier) {
    return m_collaborators.registration->registeredApplicationURLs(bundleIdentifier);
}

bool MacSystemService::isApplicationRunning(const std::string& bundleIdentifier, const URL& location) {
    return m_collaborators.activity->isApplicationRunning(bundleIdentifier, location);
}

ApplicationProcessList
MacSystemService::matchingProcesses(const std::vector<ApplicationRecord>& applications) const {
    ApplicationProcessList matching;
    // Each process is taken at most once, however many of the applications it matches, and is
    // moved out of the list so that the caller owns it. An exception from the source passes
    // through; the callers catch it and treat the processes as possibly running.
    for (std::unique_ptr<ApplicationProcess>& process : m_collaborators.processes()) {
        const bool matches = std::any_of(applications.begin(), applications.end(),
                                         [&](const auto& app) { return processMatches(*process, app); });
        if (matches) {
            matching.push_back(std::move(process));
        }
    }
    return matching;
}

std::vector<RunningApplicationRecord>
MacSystemService::runningApplications(const std::vector<ApplicationRecord>& applications) {
    std::vector<RunningApplicationRecord> records;
    ApplicationProcessList matching;
    try {
        matching = matchingProcesses(applications);
    } catch (const std::exception&) {
        // Unreadable: every application may be running, and none of its processes
        // can be named.
        for (const ApplicationRecord& application : applications) {
            records.push_back({application.bundleIdentifier, application.url, application.name, 0});
        }
        return records;
    }
    for (const std::unique_ptr<ApplicationProcess>& process : matching) {
        if (process->unverifiedNames()) {
            // It may be the application; no process of it can be named.
            for (const ApplicationRecord& application : applications) {
                const RunningApplicationRecord record{application.bundleIdentifier, application.url,
                                                      application.name, 0};
                // Records are equal when all four fields are, and here the process id is 0 in
                // each. Two unverified processes that may both be the same application would
                // therefore give two equal records; the second is dropped.
                if (belongsTo(*process, application) && std::ranges::find(records, record) == records.end()) {
                    records.push_back(record);
                }
            }
            continue;
        }
        const std::optional<URL> bundle = process->bundleURL();
        if (!bundle) {
            continue;
        }
        // It matched one of them a moment ago.
        const auto owner =
            std::find_if(applications.begin(), applications.end(),
                         [&](const ApplicationRecord& app) { return belongsTo(*process, app); });
        std::optional<std::string> identifier = process->bundleIdentifier();
        if (!identifier) {
            identifier = owner->bundleIdentifier;
        }
        // A process without a localized name is shown by its bundle's: a bundle at /opt/Notes.app
        // gives "Notes".
        std::optional<std::string> name = process->localizedName();
        if (!name) {
            name = withoutPathExtension(bundle->lastPathComponent());
        }
        records.push_back({std::move(*identifier), *bundle, std::move(*name), process->processIdentifier()});
    }
    return records;
}

std::optional<std::string> MacSystemService::iconData(const URL& bundleURL) {
    return ApplicationIcon::data(bundleURL);
}

bool MacSystemService::reveal(const std::vector<URL>& urls, std::stop_token stop) {
    if (urls.empty()) {
        return false;
    }
    return m_collaborators.desktop->revealFiles(urls, std::move(stop));
}

bool MacSystemService::openTrash(std::stop_token stop) {
    try {
        // Links are followed, so a Trash that is a link to a folder is opened too. A missing
        // folder makes the status call throw, which is answered with false like a path that is no
        // folder.
        if (!S_ISDIR(platform::statusFollowingLinks(m_collaborators.trashFolder.path()).mode)) {
            return false;
        }
    } catch (const platform::SystemCallError&) {
        return false;
    }
    return m_collaborators.desktop->openFolder(m_collaborators.trashFolder, std::move(stop));
}

bool MacSystemService::openLoginItemsSettings() {
    return m_collaborators.desktop->openLoginItemsSettings();
}

bool MacSystemService::openExtensionSettings() {
    return m_collaborators.desktop->openLoginItemsSettings();
}

URL MacSystemService::trashFolder(const char* dataHome, const URL& homeFolder) {
    // A relative data home is ignored, as other desktop programs ignore it: it would depend on the
    // folder the program was started from.
    const URL base = dataHome != nullptr && dataHome[0] == '/'
                         ? URL::fileURL(dataHome, true)
                         : homeFolder.appendingPathComponent(".local/share", true);
    return base.appendingPathComponent("Trash/files", true);
}

} // namespace sorvel
