/*
 * Builds the service and supplies the small pieces its longer operations share: answers given when
 * the gate is taken, loaders for exclusion rules, and the stop test of a streaming session. A rule
 * read that fails inside a session is stored there as its error, and the stop test then reports
 * the session as stopped, so loops that poll it end. Rule loaders run with the service mutex free,
 * since they may go to the store.
 */
#include <utility>

#include <core/service/CleanupService.hpp>
#include <core/stores/ExclusionStore.hpp>

namespace sorvel {

// The store pointer is copied into both the plain loader and the held reading, never moved:
// arguments are evaluated in no fixed order, so a move into one could leave the other null.
CleanupService::CleanupService(CleanupConfiguration configuration,
                               std::shared_ptr<CleanupActivityChecking> activity,
                               std::shared_ptr<ExclusionStore> exclusions, CleanupClock now)
    : CleanupService(
          std::move(configuration), std::move(activity), [store = exclusions] { return store->load(); }, {},
          std::move(now), {}, {}, {}, heldReading(exclusions)) {
}

CleanupService::CleanupService(CleanupConfiguration configuration,
                               std::shared_ptr<CleanupActivityChecking> activity, ExclusionLoader exclusions,
                               CleanupDescriptor::ContentBoundary snapshotBoundary, CleanupClock now,
                               Measurement measurement,
                               CleanupDescriptor::RemovalBoundaryHook deletionBoundary,
                               ItemBoundary beforeDeletion, ExclusionReading reading)
    : m_configuration(std::move(configuration)), m_activity(std::move(activity)),
      m_exclusions(std::move(exclusions)), m_exclusionReading(std::move(reading)),
      m_snapshotBoundary(std::move(snapshotBoundary)), m_deletionBoundary(std::move(deletionBoundary)),
      m_beforeDeletion(std::move(beforeDeletion)), m_measurement(std::move(measurement)),
      m_now(now ? std::move(now) : bootClock()) {
}

CleanupScanReport CleanupService::busyReport(CleanupScanMode mode, ExclusionScope scope) const {
    const std::string busy(texts::cleanupBusy);
    return {UUID::random(),
            std::chrono::system_clock::now(),
            mode,
            scope,
            {},
            {},
            {{CleanupCategory::caches, CleanupCategoryState::unavailable(busy)}},
            {ScanWarning{std::nullopt, busy}},
            {}};
}

// Reads the plan without erasing it, so a busy answer does not use it up. A stored plan of three
// items gives three skipped entries; an unknown id gives an empty result.
RemovalResult CleanupService::busyRemovalResult(const UUID& planID) const {
    // Dated by the wall clock: the result goes into the history the user reads.
    RemovalResult result{planID, std::chrono::system_clock::now(), {}};
    const std::lock_guard lock(m_mutex);
    if (const auto stored = m_plans.find(planID); stored != m_plans.end()) {
        for (const CleanupCandidate& item : stored->second.plan.items) {
            result.items.push_back({item.url, std::nullopt,
                                    RemovalStatus::skipped(std::string(texts::cleanupBusy)), std::nullopt,
                                    std::nullopt});
        }
    }
    return result;
}

CleanupService::ExclusionReading CleanupService::heldReading(std::shared_ptr<ExclusionStore> store) {
    return
        [store = std::move(store)](std::shared_ptr<PathSafety::LevelReadings> readings) -> ExclusionLoader {
            // Shared by the loader's copies: one hold per operation.
            auto hold = std::make_shared<std::shared_ptr<ExclusionStore::FolderHold>>();
            // Copying a std::function copies its captures, so the slot sits behind an outer
            // pointer: copies of one loader then share a single hold, while a second call of the
            // reading starts with an empty one.
            return [store, hold, readings = std::move(readings)] {
                return store->load(*hold, readings.get());
            };
        };
}

CleanupService::ExclusionLoader
CleanupService::operationExclusions(std::shared_ptr<PathSafety::LevelReadings> readings) const {
    return m_exclusionReading ? m_exclusionReading(std::move(readings)) : m_exclusions;
}

std::vector<ExclusionRule> CleanupService::loadExclusionRules() {
    return loadExclusionRules(m_exclusions);
}

std::vector<ExclusionRule> CleanupService::loadExclusionRules(const ExclusionLoader& loader) {
    try {
        return loader();
    } catch (const std::exception& error) {
        {
            // Locked only after the loader has failed, and released before the throw below, so
            // handlers may take the mutex again.
            const std::lock_guard lock(m_mutex);
            if (m_streaming) {
                m_streaming->errorMessage = error.what();
            }
        }
        throw CleanupExclusionReadError(error.what());
    }
}

// Takes the service mutex, which is not recursive: a caller already holding it must use the locked
// form.
bool CleanupService::streamingStopped() const {
    const std::unique_lock lock(m_mutex);
    return streamingStoppedLocked(lock);
}

bool CleanupService::streamingStoppedLocked(const std::unique_lock<std::mutex>& /*lock*/) const {
    if (!m_streaming) {
        return false;
    }
    if (m_streaming->errorMessage) {
        return true;
    }
    const std::lock_guard stopLock(m_stopMutex);
    // The ids must match, so a stop flagged for one session cannot end another. The stop lock is
    // taken inside the service mutex here; taking them in the opposite order elsewhere could
    // deadlock.
    return m_stop.stopped && m_stop.sessionID == m_streaming->id;
}

} // namespace sorvel
