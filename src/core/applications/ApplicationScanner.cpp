/*
 * Walks the application roots breadth first, turns each ".app" directory into a record and returns
 * them sorted by name with the warnings met on the way. A warning marks the inventory incomplete,
 * which keeps the other scans from confirming related files or leftovers. The public methods take
 * the mutex and pass to the Locked ones, which call each other without locking again. The last
 * walk that was not stopped stays cached, along with the program claims read after it.
 */
#include <algorithm>
#include <deque>

#include <core/applications/ApplicationScanSupport.hpp>
#include <core/applications/ApplicationScanner.hpp>
#include <core/applications/HelperRemains.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/UnicodeText.hpp>
#include <core/policy/LocalFiles.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

// A folder waiting to be listed; depth is 0 for a configured root and grows by one per level.
struct QueuedFolder {
    URL folder;
    int depth;
};

// Some root strictly contains the bundle: at or below it, and not the root itself.
bool insideSomeRoot(const std::string& bundlePath, const std::vector<URL>& roots) {
    for (const URL& root : roots) {
        const std::string rootPath = standardizedPath(root);
        if (bundlePath == rootPath) {
            continue;
        }
        // The added slash stops "/opt" from matching "/optional/Notes.app". The root "/" already
        // ends in one, and "//" would match no standardized path.
        if (bundlePath.starts_with(rootPath == "/" ? rootPath : rootPath + "/")) {
            return true;
        }
    }
    return false;
}

} // namespace

URL ownershipFileURL(const ScanConfiguration& configuration) {
    return configuration.storage.directory().appendingPathComponent(std::string(ownershipFileName));
}

ApplicationScanner::ApplicationScanner(ScanConfiguration configuration,
                                       std::shared_ptr<ApplicationMetadataProviding> metadata,
                                       std::shared_ptr<ApplicationRegistrationChecking> registration,
                                       std::string_view collationLocale)
    : m_policy(std::move(configuration), ProtectedApplicationAlias::standard()),
      m_metadata(std::move(metadata)), m_registration(std::move(registration)), m_collator(collationLocale) {
}

// No metadata or registration provider is passed here, which is why their users test for null
// first.
ApplicationScanner::ApplicationScanner(FilePolicy policy, std::string_view collationLocale)
    : m_policy(std::move(policy)), m_collator(collationLocale) {
}

std::optional<ApplicationInventory> ApplicationScanner::cachedInventory() const {
    const std::lock_guard lock(m_mutex);
    // The caller gets a copy made under the lock, so a later scan cannot change it.
    return m_cachedInventory;
}

ApplicationRecord ApplicationScanner::inspectApplication(const URL& at, std::stop_token stopToken) {
    const std::lock_guard lock(m_mutex);
    return inspectLocked(at, stopToken);
}

// Called with the mutex held, both from the public method and for each bundle of the walk.
ApplicationRecord ApplicationScanner::inspectLocked(const URL& at, const std::stop_token& stopToken) {
    throwIfCancelled(stopToken);
    const URL bundle = standardizedFileURL(at);
    const std::string path = standardizedPath(bundle);
    // Records reach history.json and ownership.json, whose writer takes only text.
    if (!unicode::isValidUTF8(path)) {
        throw CoreError::unsafe(std::string(texts::nameNotUTF8));
    }
    ApplicationInfo info = m_policy.application(bundle);
    ApplicationDates dates;
    if (m_metadata) {
        dates = m_metadata->dates(bundle);
    }
    throwIfCancelled(stopToken);

    // Must come before the record, which moves the strings out of info. A bundle outside all the
    // roots, or one that is itself a root, counts as protected.
    const bool isProtected = m_policy.protected_(bundle, info.bundleIdentifier) ||
                             !insideSomeRoot(path, m_policy.configuration.applicationRoots);
    // The size is left empty here; relatedFilesLocked measures it when the application is
    // examined.
    return ApplicationRecord{
        path,
        bundle,
        std::move(info.bundleIdentifier),
        std::move(info.name),
        std::move(info.version),
        std::nullopt,
        dates.addedAt,
        dates.lastUsedAt,
        isProtected,
    };
}

ApplicationInventory ApplicationScanner::scanApplications(std::stop_token stopToken) {
    const std::lock_guard lock(m_mutex);
    return scanApplicationsLocked(stopToken);
}

ApplicationInventory ApplicationScanner::scanApplicationsLocked(const std::stop_token& stopToken) {
    const ScanConfiguration& configuration = m_policy.configuration;
    std::deque<QueuedFolder> queue;
    for (const URL& root : configuration.applicationRoots) {
        queue.push_back({root, 0});
    }
    // Counts entries over all roots together, so the limit bounds the whole walk and not one
    // folder.
    long long entryCount = 0;
    bool complete = true;
    ApplicationInventory inventory;
    // Any warning makes the inventory incomplete, even though the walk usually goes on.
    const auto warn = [&](std::optional<URL> path, std::string message) {
        inventory.warnings.push_back({std::move(path), std::move(message)});
        complete = false;
    };

    bool walking = true;
    while (walking && !queue.empty()) {
        // Moved out first, because pop_front destroys the element.
        const QueuedFolder current = std::move(queue.front());
        queue.pop_front();
        if (stopToken.stop_requested()) {
            complete = false;
            break;
        }
        const std::string folderPath = standardizedPath(current.folder);
        try {
            try {
                if (!LocalFiles::statusIfPresent(folderPath)) {
                    // A root that does not exist is normal: no warning, and the inventory can
                    // still be complete.
                    continue;
                }
            } catch (const platform::SystemCallError&) {
                // Rethrown as a CoreError so that the handler below the loop reports it like any
                // other folder failure.
                throw CoreError::unsafe(std::string(texts::noAccessToPath) + folderPath);
            }
            static_cast<void>(m_policy.ancestors(current.folder));
            for (const std::string& name : listApplicationFolder(folderPath)) {
                if (stopToken.stop_requested()) {
                    complete = false;
                    walking = false;
                    break;
                }
                // With a limit of 1000, the 1001st entry ends the walk; the queued folders are
                // dropped as well.
                if (++entryCount > configuration.maxEnumerationCount) {
                    warn(current.folder, std::string(texts::scanLimitReached));
                    queue.clear();
                    walking = false;
                    break;
                }
                const std::string entryPath = childPath(folderPath, name);
                // If this throws, the rest of the folder is skipped too, since the handler stands
                // outside the loop over names.
                const FileIdentity identity = m_policy.identity(URL::fileURL(entryPath, false));
                switch (identity.kind) {
                case FileKind::file:
                    break;
                case FileKind::symbolicLink: {
                    const URL link = URL::fileURL(entryPath, false);
                    // Links are not followed. A verified alias passes silently, while any other
                    // link costs the inventory its completeness.
                    if (!m_policy.isVerifiedProtectedAlias(link)) {
                        warn(link, std::string(texts::linkNotScanned));
                    }
                    break;
                }
                case FileKind::directory: {
                    const URL entry = URL::fileURL(entryPath, true);
                    // The extension is compared in lower case, so "Notes.APP" counts too. A bundle
                    // is never queued, so nothing inside it is listed as an application of its
                    // own.
                    if (lowercasedPathExtension(name) == "app") {
                        try {
                            inventory.applications.push_back(inspectLocked(entry, stopToken));
                        } catch (const Error& error) {
                            // After a stop the error says nothing about the bundle, so it is not
                            // reported against it.
                            if (stopToken.stop_requested()) {
                                complete = false;
                                walking = false;
                                break;
                            }
                            warn(entry, error.description());
                        }
                    } else if (HelperRemains::isHelperFolder(entryPath)) {
                        // Only the helper may look inside; the leftovers list it.
                    } else if (current.depth < configuration.maxApplicationDepth) {
                        // With a maximum depth of 2, folders at depths 0 and 1 queue their
                        // subfolders; those found at depth 2 get the warning instead.
                        queue.push_back({entry, current.depth + 1});
                    } else {
                        warn(entry, std::string(texts::folderBeyondDepth));
                    }
                    break;
                }
                }
                // A break inside the switch leaves only the switch, so the flag carries the stop
                // out to this loop and the outer one.
                if (!walking) {
                    break;
                }
            }
        } catch (const Error& error) {
            // The folder ends here; what its earlier entries gave stays.
            warn(current.folder, error.description());
        }
    }

    // Stable, so records whose names compare equal keep the order in which the walk found them.
    std::ranges::stable_sort(inventory.applications,
                             [&](const ApplicationRecord& a, const ApplicationRecord& b) {
                                 return m_collator.less(a.name, b.name);
                             });
    // Read once, so that completeness and caching agree even if a stop arrives between them.
    const bool stopped = stopToken.stop_requested();
    inventory.isComplete = complete && !stopped;
    // An inventory with warnings is cached as well; only a stopped one is not. The program claims
    // are dropped so that the next related scan reads them anew to go with this inventory.
    if (!stopped) {
        m_cachedInventory = inventory;
        m_cachedPrograms.reset();
    }
    return inventory;
}

std::shared_ptr<const ProgramClaims>
ApplicationScanner::programClaimsLocked(const std::stop_token& stopToken) {
    if (m_cachedPrograms) {
        return m_cachedPrograms;
    }
    auto claims = std::make_shared<const ProgramClaims>(
        ProgramClaims::read(m_policy.configuration.installedPrograms.get(), stopToken));
    // A stopped read may be partial: the caller still gets it, but it must not serve later scans.
    if (!stopToken.stop_requested()) {
        m_cachedPrograms = claims;
    }
    return claims;
}

} // namespace sorvel
