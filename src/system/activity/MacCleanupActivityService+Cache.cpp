/*
 * Answers the cache and producer questions live, from the current applications or a new process
 * census. Both methods check the folder, do the lookup, then check the folder again, because the
 * lookup takes time in which the path can change. A lookup result, active included, is returned
 * only after the second check passes; any failed check gives unknown with its own reason.
 */
#include <sys/stat.h>

#include <system/activity/CleanupProducerCensus.hpp>
#include <system/activity/MacCleanupActivityService.hpp>
#include <system/activity/MetadataPath.hpp>

namespace sorvel {

namespace {

// Whether anything is at the path, a final link followed.
bool exists(const URL& url) {
    struct stat record {};
    const std::string path = url.path();
    // c_str() ends at the first NUL, so a path such as "/a\0b" would be tested as "/a"; it counts
    // as absent instead. So does a path for which stat fails for any reason, not only a missing
    // one.
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &record) == 0;
}

// `unreadable` also covers a missing entry. It is kept apart from `notFolder` because
// producerActivity gives the two different reasons.
enum class FolderState { folder, notFolder, unreadable };

// The entry itself, a link not followed: the inspection has already refused links.
FolderState folderState(const URL& url) {
    struct stat record {};
    const std::string path = url.path();
    if (path.find('\0') != std::string::npos || ::lstat(path.c_str(), &record) != 0) {
        return FolderState::unreadable;
    }
    return S_ISDIR(record.st_mode) ? FolderState::folder : FolderState::notFolder;
}

CleanupProbeState unknownCacheState(std::string_view reason) {
    return CleanupProbeState::unknown(std::string(reason));
}

} // namespace

CleanupProbeState
MacCleanupActivityService::cacheActivity(const URL& folder,
                                         const std::optional<std::string>& bundleIdentifier) {
    if (!MetadataPath::observation(folder)) {
        return unknownCacheState(texts::cachePathUnsafe);
    }
    if (!exists(folder)) {
        return unknownCacheState(texts::cachePathUnconfirmed);
    }
    bool running = false;
    std::optional<UnverifiedProcess> doubt;
    // Without an identifier the applications are not read, but the folder must still pass the
    // second check before the answer is inactive.
    if (bundleIdentifier) {
        std::vector<RunningApplication> applications;
        try {
            applications = m_applications->runningApplications();
        } catch (const std::exception&) {
            // An application that could not be seen may be the owner.
            return unknownCacheState(texts::cacheActivityUnavailable);
        }
        for (const RunningApplication& application : applications) {
            if (application.isTerminated || !mayBeApplication(application, *bundleIdentifier, std::nullopt)) {
                continue;
            }
            if (!application.unverified) {
                // Recorded rather than returned, since the folder has yet to be checked again. The
                // loop can stop here because a verified match outweighs any doubt.
                running = true;
                break;
            }
            doubt = doubt ? doubt : application.unverified;
        }
    }
    if (!MetadataPath::observation(folder)) {
        return unknownCacheState(texts::cachePathUnsafe);
    }
    if (!exists(folder)) {
        // The path existed before the lookup, so its absence now is reported as a change, not as
        // unconfirmed.
        return unknownCacheState(texts::cachePathChanged);
    }
    if (running) {
        return CleanupProbeState::active();
    }
    return doubt ? CleanupProbeState::unknown(unverifiedProcessText(*doubt)) : CleanupProbeState::inactive();
}

CleanupProbeState MacCleanupActivityService::producerActivity(const URL& folder,
                                                              CleanupCacheProducer producer) {
    // The empty token never requests a stop, so this form runs the census to its end.
    return producerActivity(folder, producer, {});
}

CleanupProbeState MacCleanupActivityService::producerActivity(const URL& folder,
                                                              CleanupCacheProducer producer,
                                                              std::stop_token stop) {
    if (!MetadataPath::observation(folder)) {
        return unknownCacheState(texts::buildProcessCheckUnavailable);
    }
    // Settled before the census, which may list every process twice and would be wasted on a path
    // that is no folder.
    switch (folderState(folder)) {
    case FolderState::unreadable:
        return unknownCacheState(texts::buildProcessCheckUnavailable);
    case FolderState::notFolder:
        return unknownCacheState(texts::cacheFolderUnconfirmed);
    case FolderState::folder:
        break;
    }
    // The census takes no folder and judges every producer; only the verdict of the asked one is
    // used.
    const CleanupProducerCensus::Verdicts verdicts =
        CleanupProducerCensus::collect(*m_runner, *m_argumentReader, std::move(stop));
    const auto verdict = verdicts.find(producer);
    if (verdict == verdicts.end()) {
        return unknownCacheState(texts::buildProcessCheckUnavailable);
    }
    if (!MetadataPath::observation(folder)) {
        return unknownCacheState(texts::buildProcessCheckUnavailable);
    }
    switch (folderState(folder)) {
    case FolderState::unreadable:
        return unknownCacheState(texts::buildProcessCheckUnavailable);
    case FolderState::notFolder:
        // It was a folder before the census, so another kind of entry here means it was replaced
        // meanwhile, and the verdict is withheld.
        return unknownCacheState(texts::cacheFolderChanged);
    case FolderState::folder:
        break;
    }
    return verdict->second;
}

} // namespace sorvel
