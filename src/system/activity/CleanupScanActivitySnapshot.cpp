#include <algorithm>
#include <utility>

#include <core/policy/PathSpelling.hpp>
#include <system/activity/CleanupHandleAnswers.hpp>
#include <system/activity/CleanupHandleParsing.hpp>
#include <system/activity/CleanupOwnerProof.hpp>
#include <system/activity/CleanupScanActivitySnapshot.hpp>
#include <system/activity/MacCleanupActivityService.hpp>
#include <system/activity/MetadataPath.hpp>

namespace sorvel {

namespace {

CleanupProbeState unknown(std::string_view reason) {
    return CleanupProbeState::unknown(std::string(reason));
}

CleanupHandleObservation unavailable(std::string_view reason) {
    return CleanupHandleObservation::unavailable(std::string(reason));
}

std::string standardizedPath(const URL& url) {
    return PathSpelling::lexicalURL(url).path();
}

enum class CommandVerdict { owner, noOwner, doubt };

// The listing names the executable of every process, or "-" where the system would
// not show it. Such a process may be the owner, so without a match the listing
// proves nothing.
CommandVerdict judgeCommands(const std::vector<std::string>& commands, const std::string& prefix) {
    bool doubt = false;
    for (const std::string& command : commands) {
        if (command.starts_with(prefix)) {
            return CommandVerdict::owner;
        }
        doubt = doubt || !command.starts_with('/');
    }
    return doubt ? CommandVerdict::doubt : CommandVerdict::noOwner;
}

} // namespace

CleanupProbeState
CleanupScanActivitySnapshot::cacheActivity(const URL& folder,
                                           const std::optional<std::string>& bundleIdentifier) {
    if (!MetadataPath::observation(folder)) {
        return unknown(texts::cachePathUnsafe);
    }
    if (!bundleIdentifier) {
        return CleanupProbeState::inactive();
    }
    if (!runningApplications) {
        return unknown(texts::cacheActivityUnavailable);
    }
    const bool running = std::ranges::any_of(*runningApplications, [&](const CleanupRunningApplication& app) {
        return app.bundleIdentifier == *bundleIdentifier;
    });
    return running ? CleanupProbeState::active() : CleanupProbeState::inactive();
}

CleanupProbeState CleanupScanActivitySnapshot::producerActivity(const URL& folder,
                                                                CleanupCacheProducer producer) {
    const auto observation = MetadataPath::observation(folder);
    if (!observation) {
        return unknown(texts::snapshotCacheFolderUnsafe);
    }
    if (!observation->isDirectory) {
        return unknown(texts::cacheFolderUnconfirmed);
    }
    const auto state = producerStates.find(producer);
    if (state == producerStates.end()) {
        return unknown(texts::buildProcessCheckUnavailable);
    }
    return state->second;
}

CleanupProbeState CleanupScanActivitySnapshot::ownerActivity(const std::string& bundleIdentifier,
                                                             const std::optional<URL>& applicationURL) {
    const std::optional<std::string> wantedPath =
        applicationURL ? std::optional(standardizedPath(*applicationURL)) : std::nullopt;
    if (runningApplications) {
        for (const CleanupRunningApplication& application : *runningApplications) {
            if (application.bundleIdentifier == bundleIdentifier ||
                (wantedPath && application.url && standardizedPath(*application.url) == *wantedPath)) {
                return CleanupProbeState::active();
            }
        }
    }
    if (!applicationURL || !ownerCommands || !runningApplications) {
        return unknown(texts::ownerInventoryIncomplete);
    }
    const std::optional<CleanupOwnerProof::Proof> before =
        CleanupOwnerProof::readIfProvable(*applicationURL, bundleIdentifier);
    if (!before) {
        return unknown(texts::ownerUnconfirmed);
    }
    const CommandVerdict verdict = judgeCommands(*ownerCommands, *wantedPath + "/");
    if (verdict == CommandVerdict::doubt) {
        return unknown(texts::ownerInventoryIncomplete);
    }
    if (betweenOwnerProofs) {
        betweenOwnerProofs();
    }
    const std::optional<CleanupOwnerProof::Proof> after =
        CleanupOwnerProof::readIfProvable(*applicationURL, bundleIdentifier);
    if (!after) {
        return unknown(texts::ownerUnconfirmed);
    }
    if (*after != *before) {
        return unknown(texts::ownerChanged);
    }
    return verdict == CommandVerdict::owner ? CleanupProbeState::active() : CleanupProbeState::inactive();
}

CleanupHandleObservation CleanupScanActivitySnapshot::openHandleObservation(const URL& url) {
    const auto observation = MetadataPath::observation(url);
    if (!observation) {
        return unavailable(texts::handlePathUnsafe);
    }
    const URL& target = observation->canonicalURL;
    CleanupProbeState seen = CleanupProbeState::inactive();
    try {
        seen = CleanupProbeParsing::handleState(handlePaths ? *handlePaths : positiveHandlePaths, target);
    } catch (const std::exception&) {
        return unavailable(texts::handlePathUnsafe);
    }
    if (seen.kind == CleanupProbeState::Kind::active) {
        return CleanupHandleObservation::active();
    }
    if (handlePaths) {
        return CleanupHandleObservation::inactive();
    }
    if (!handleFailure) {
        return unavailable(texts::handleInventoryMissing);
    }
    if (handleFailure->kind() == CleanupHandleProbeFailure::Kind::unresolvedVnode) {
        return CleanupHandleObservation::unresolvedVnode(std::string(texts::unresolvedVnodePath));
    }
    return unavailable(handleFailure->reason());
}

CleanupProbeState CleanupScanActivitySnapshot::openHandles(const URL& url) {
    return probeState(openHandleObservation(url));
}

} // namespace sorvel
