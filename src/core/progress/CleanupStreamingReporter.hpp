#pragma once

// Keeps the counters of one smart-cleanup run and turns them into numbered
// snapshots: at most one unforced snapshot per 0.15 s, phase changes and the end
// always. A skipped item is counted once per id, whenever it is reported skipped.
//
// Every operation runs under one recursive lock and the handler is called while it
// is held, so snapshots reach the handler in `sequence` order and a handler may read
// the reporter on its own thread. A handler therefore only copies and posts the
// snapshot: it must return quickly and never wait for another thread that uses the
// same reporter.
//
// The reporter does not look at cancellation; stopping a run is the service's task.

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <core/progress/CleanupClock.hpp>
#include <core/model/CleanupModels.hpp>
#include <core/progress/CleanupScanProgress.hpp>
#include <core/progress/CleanupStreamingModels.hpp>
#include <core/model/Models.hpp>
#include <core/model/UUID.hpp>

namespace sorvel {

class CleanupStreamingReporter final {
public:
    using Handler = std::function<void(const CleanupStreamingProgress&)>;

    // Sends nothing; the first snapshot comes with the first forced or unforced emission.
    CleanupStreamingReporter(UUID sessionID, CleanupClock now, Handler handler);

    CleanupStreamingReporter(const CleanupStreamingReporter&) = delete;
    CleanupStreamingReporter& operator=(const CleanupStreamingReporter&) = delete;

    void entered(CleanupStreamingPhase phase);
    void scanned(const CleanupScanProgress& progress);
    void checked(const CleanupCandidate& candidate);
    void outcome(const RemovalItemResult& result, const CleanupCandidate& item);
    // Sends and returns the final snapshot.
    CleanupStreamingProgress finish(const std::vector<CleanupCandidate>& items,
                                    const std::map<CleanupCategory, CleanupCategoryState>& states);

private:
    using Lock = std::unique_lock<std::recursive_mutex>;

    void emitLocked(const Lock& lock, bool force);
    void countSkippedLocked(const Lock& lock, const std::string& id,
                            CleanupStreamingCategoryProgress& counters);

    std::recursive_mutex m_mutex;
    const UUID m_sessionID;
    const Handler m_handler;
    const CleanupClock m_now;

    // guarded by m_mutex
    std::optional<CleanupInstant> m_lastEmission;
    std::int64_t m_sequence = 0;
    CleanupStreamingPhase m_phase = CleanupStreamingPhase::scanning;
    CleanupScanProgress m_scan;
    std::map<CleanupCategory, CleanupStreamingCategoryProgress> m_categories;
    std::vector<CleanupStreamingEvent> m_events;
    std::set<std::string> m_skippedIDs;
    CleanupStreamingProgress m_latest;
};

} // namespace sorvel
