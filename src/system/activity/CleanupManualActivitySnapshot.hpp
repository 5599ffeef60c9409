#pragma once

// The checker of one scan of a folder the user picked: the open-file evidence (and
// the running applications it weighs) gathered once, before the first item, answers
// every item's open-file question and its manual-scope question for projects and
// large files; the disk-image question and git provenance go to the live checker.
// A scan of many items thus runs the lister once instead of twice per item.

#include <memory>
#include <stop_token>

#include <core/service/CleanupServiceProtocols.hpp>
#include <system/activity/CleanupScanActivitySnapshot.hpp>

namespace sorvel {

class CleanupManualActivitySnapshot final : public CleanupActivityChecking {
public:
    // `live` must outlive the checker.
    CleanupManualActivitySnapshot(CleanupActivityChecking& live, std::shared_ptr<CleanupScanActivitySnapshot> handles)
        : m_live(live), m_handles(std::move(handles)) {}

    using CleanupActivityChecking::cacheActivity;
    using CleanupActivityChecking::manualActivity;
    using CleanupActivityChecking::openHandleObservation;
    using CleanupActivityChecking::openHandles;
    using CleanupActivityChecking::ownerActivity;
    using CleanupActivityChecking::producerActivity;
    using CleanupActivityChecking::projectProvenance;
    using CleanupActivityChecking::worktreeArtifactProvenance;

    CleanupProbeState cacheActivity(const URL& folder, const std::optional<std::string>& bundleIdentifier,
                                    std::stop_token stop) override;
    CleanupProbeState cacheActivity(const URL& folder, const std::optional<std::string>& bundleIdentifier) override;
    CleanupProbeState producerActivity(const URL& folder, CleanupCacheProducer producer,
                                       std::stop_token stop) override;
    CleanupProbeState producerActivity(const URL& folder, CleanupCacheProducer producer) override;
    CleanupProbeState ownerActivity(const std::string& bundleIdentifier, const std::optional<URL>& applicationURL,
                                    std::stop_token stop) override;
    CleanupProbeState ownerActivity(const std::string& bundleIdentifier,
                                    const std::optional<URL>& applicationURL) override;
    CleanupProbeState openHandles(const URL& url) override;
    CleanupHandleObservation openHandleObservation(const URL& url) override;
    CleanupProbeState manualActivity(const URL& url, ExclusionScope scope, std::stop_token stop) override;
    CleanupProbeState manualActivity(const URL& url, ExclusionScope scope) override;
    CleanupProbeState projectProvenance(const URL& url, std::stop_token stop) override;
    CleanupProbeState projectProvenance(const URL& url) override;
    CleanupProbeState worktreeArtifactProvenance(const URL& url, std::stop_token stop) override;
    CleanupProbeState worktreeArtifactProvenance(const URL& url) override;

private:
    CleanupActivityChecking& m_live;
    const std::shared_ptr<CleanupScanActivitySnapshot> m_handles;
};

} // namespace sorvel
