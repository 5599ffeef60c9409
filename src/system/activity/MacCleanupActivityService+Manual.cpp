/*
 * Tells whether an item is in use by picking a probe for its scope: open handles for project and
 * disk items, mounted images for installers.
 */
#include <system/activity/CleanupHandleAnswers.hpp>
#include <system/activity/CleanupMountedImages.hpp>
#include <system/activity/MacCleanupActivityService.hpp>

namespace sorvel {

CleanupProbeState MacCleanupActivityService::manualActivity(const URL& url, ExclusionScope scope) {
    return manualActivity(url, scope, {});
}

CleanupProbeState MacCleanupActivityService::manualActivity(const URL& url, ExclusionScope scope,
                                                            std::stop_token stop) {
    switch (scope) {
    case ExclusionScope::projects:
        // A build folder is in use while its project is: any open file beside it counts.
        return probeState(openHandleObservation(url.deletingLastPathComponent(), std::move(stop)));
    case ExclusionScope::disk:
        return probeState(openHandleObservation(url, std::move(stop)));
    case ExclusionScope::installers:
        return CleanupMountedImages::check(*m_runner, url, std::move(stop));
    // Neither scope has a probe here, so the answer is unknown with a reason; inactive would claim
    // a check that never ran.
    case ExclusionScope::all:
    case ExclusionScope::clean:
        return CleanupProbeState::unknown(std::string(texts::scopeUnsupported));
    }
    // Reached only by a value outside the cases above, which is undefined behaviour, so a new
    // scope needs its own case.
    std::unreachable();
}

} // namespace sorvel
