/*
 * Routes each question of a scan to one of two sources: open-file questions go to the shared
 * snapshot, and cache, producer, owner and provenance questions go to the live checker. Manual
 * activity is split between the two by scope. The class keeps no results of its own, so an answer
 * is as fresh as the source behind it.
 */
#include <system/activity/CleanupHandleAnswers.hpp>
#include <system/activity/CleanupManualActivitySnapshot.hpp>

namespace sorvel {

CleanupProbeState CleanupManualActivitySnapshot::cacheActivity(const URL& folder,
                                                               const std::optional<std::string>& bundleIdentifier,
                                                               std::stop_token stop) {
    return m_live.cacheActivity(folder, bundleIdentifier, std::move(stop));
}

CleanupProbeState CleanupManualActivitySnapshot::cacheActivity(const URL& folder,
                                                               const std::optional<std::string>& bundleIdentifier) {
    // The form without a stop token calls the live checker's matching form instead of passing an
    // empty token, so whatever that checker does for such calls is kept.
    return m_live.cacheActivity(folder, bundleIdentifier);
}

CleanupProbeState CleanupManualActivitySnapshot::producerActivity(const URL& folder, CleanupCacheProducer producer,
                                                                  std::stop_token stop) {
    return m_live.producerActivity(folder, producer, std::move(stop));
}

CleanupProbeState CleanupManualActivitySnapshot::producerActivity(const URL& folder,
                                                                  CleanupCacheProducer producer) {
    return m_live.producerActivity(folder, producer);
}

CleanupProbeState CleanupManualActivitySnapshot::ownerActivity(const std::string& bundleIdentifier,
                                                               const std::optional<URL>& applicationURL,
                                                               std::stop_token stop) {
    return m_live.ownerActivity(bundleIdentifier, applicationURL, std::move(stop));
}

CleanupProbeState CleanupManualActivitySnapshot::ownerActivity(const std::string& bundleIdentifier,
                                                               const std::optional<URL>& applicationURL) {
    return m_live.ownerActivity(bundleIdentifier, applicationURL);
}

CleanupProbeState CleanupManualActivitySnapshot::openHandles(const URL& url) {
    // The snapshot pointer is used unchecked here and below, so the checker must be constructed
    // with a non-null one.
    return m_handles->openHandles(url);
}

CleanupHandleObservation CleanupManualActivitySnapshot::openHandleObservation(const URL& url) {
    return m_handles->openHandleObservation(url);
}

// The stop token matters only for the scopes passed to the live checker; the snapshot branches
// ignore it.
CleanupProbeState CleanupManualActivitySnapshot::manualActivity(const URL& url, ExclusionScope scope,
                                                                std::stop_token stop) {
    switch (scope) {
    // For /home/u/app/build the snapshot is asked about /home/u/app, so a file open in
    // /home/u/app/src is within the folder asked about.
    case ExclusionScope::projects:
        // A build folder is in use while its project is: any open file beside it counts.
        return probeState(m_handles->openHandleObservation(url.deletingLastPathComponent()));
    // Here the item itself is asked about, not its parent: a neighbour open in the same folder
    // must not make a large file look used.
    case ExclusionScope::disk:
        return probeState(m_handles->openHandleObservation(url));
    case ExclusionScope::installers:
    case ExclusionScope::all:
    case ExclusionScope::clean:
        return m_live.manualActivity(url, scope, std::move(stop));
    }
    // Every scope must return above. A new enumerator without a case would arrive here, which is
    // undefined behaviour, so extend the switch along with the enum.
    std::unreachable();
}

CleanupProbeState CleanupManualActivitySnapshot::manualActivity(const URL& url, ExclusionScope scope) {
    // Unlike the other short forms, this one goes through the overload above, so the scope routing
    // exists once. The empty token never reports a stop request.
    return manualActivity(url, scope, {});
}

CleanupProbeState CleanupManualActivitySnapshot::projectProvenance(const URL& url, std::stop_token stop) {
    return m_live.projectProvenance(url, std::move(stop));
}

CleanupProbeState CleanupManualActivitySnapshot::projectProvenance(const URL& url) {
    return m_live.projectProvenance(url);
}

CleanupProbeState CleanupManualActivitySnapshot::worktreeArtifactProvenance(const URL& url, std::stop_token stop) {
    return m_live.worktreeArtifactProvenance(url, std::move(stop));
}

CleanupProbeState CleanupManualActivitySnapshot::worktreeArtifactProvenance(const URL& url) {
    return m_live.worktreeArtifactProvenance(url);
}

} // namespace sorvel
