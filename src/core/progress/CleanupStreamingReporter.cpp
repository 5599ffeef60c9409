/*
 * Turns the reports of a cleanup run into counters per category, a short journal of outcomes and
 * numbered snapshots. Each reporting call takes the lock, changes the shared state and ends in
 * emitLocked, which either holds the snapshot back as too early or adds up the categories, stores
 * the result and hands a copy to the handler. A held-back snapshot loses nothing, because the
 * counters are already updated and the next one carries them. finish corrects the counters against
 * the final item list before it sends the last snapshot.
 */
#include <limits>

#include <core/progress/CleanupProgressReporter.hpp>
#include <core/progress/CleanupStreamingReporter.hpp>

namespace sorvel {

namespace {

constexpr std::uint64_t maxStreamedBytes = std::numeric_limits<std::uint64_t>::max();

std::uint64_t pinnedSum(std::uint64_t total, std::uint64_t bytes) {
    // Compares against the room left, because total + bytes could wrap before any test of it. With
    // 5 bytes of room, adding 10 gives the maximum, while adding 5 reaches it exactly.
    return bytes > maxStreamedBytes - total ? maxStreamedBytes : total + bytes;
}

bool isSkippedJudgement(const CleanupEligibility& eligibility) {
    return eligibility.kind == CleanupEligibility::Kind::protected_ ||
           eligibility.kind == CleanupEligibility::Kind::unavailable;
}

} // namespace

// m_latest is declared last, so m_scan is already initialised when it is copied here. Its sequence
// 0 marks a placeholder that no handler receives.
CleanupStreamingReporter::CleanupStreamingReporter(UUID sessionID, CleanupClock now, Handler handler)
    : m_sessionID(sessionID), m_handler(std::move(handler)), m_now(std::move(now)),
      m_latest(sessionID, 0, CleanupStreamingPhase::scanning, m_scan, 0, 0, 0, 0, 0, {}, {}) {
}

void CleanupStreamingReporter::entered(CleanupStreamingPhase phase) {
    Lock lock(m_mutex);
    m_phase = phase;
    emitLocked(lock, true);
}

void CleanupStreamingReporter::scanned(const CleanupScanProgress& progress) {
    Lock lock(m_mutex);
    m_scan = progress;
    emitLocked(lock, false);
}

void CleanupStreamingReporter::checked(const CleanupCandidate& candidate) {
    Lock lock(m_mutex);
    auto& counters = m_categories[candidate.category];
    ++counters.checkedItemCount;
    // Counted on every call without looking at the id, unlike skipped items; finish replaces this
    // running figure.
    if (candidate.eligibility.kind == CleanupEligibility::Kind::requiresSelection) {
        ++counters.requiresSelectionItemCount;
    } else if (isSkippedJudgement(candidate.eligibility)) {
        countSkippedLocked(lock, candidate.id, counters);
    }
    emitLocked(lock, false);
}

void CleanupStreamingReporter::outcome(const RemovalItemResult& result, const CleanupCandidate& item) {
    Lock lock(m_mutex);
    auto& counters = m_categories[item.category];
    switch (result.status.kind) {
    case RemovalStatus::Kind::skipped:
        countSkippedLocked(lock, item.id, counters);
        break;
    case RemovalStatus::Kind::failed:
        ++counters.failedItemCount;
        break;
    case RemovalStatus::Kind::deleted:
        ++counters.removedItemCount;
        // A deletion of unknown size still counts as removed but adds no bytes.
        if (result.size) {
            counters.removedBytes = pinnedSum(counters.removedBytes, *result.size);
        }
        break;
    // Changes no counter, yet the outcome is still journaled below.
    case RemovalStatus::Kind::trashed:
        break;
    }
    m_events.push_back({UUID::random(), item.url, item.category, result.status, result.size});
    // One event is added per call, so dropping one is enough: the 25th pushes out the oldest.
    if (m_events.size() > streamingJournalLimit) {
        m_events.erase(m_events.begin());
    }
    emitLocked(lock, false);
}

CleanupStreamingProgress
CleanupStreamingReporter::finish(const std::vector<CleanupCandidate>& items,
                                 const std::map<CleanupCategory, CleanupCategoryState>& states) {
    Lock lock(m_mutex);
    // Starts the selection counts again from the final items, otherwise those already counted by
    // checked would count twice. Three reported earlier with one left in `items` end as 1. Skipped
    // counts need no reset, as the id set filters repeats.
    for (auto& [category, counters] : m_categories) {
        counters.requiresSelectionItemCount = 0;
    }
    for (const auto& item : items) {
        if (item.eligibility.kind == CleanupEligibility::Kind::requiresSelection) {
            ++m_categories[item.category].requiresSelectionItemCount;
        } else if (isSkippedJudgement(item.eligibility)) {
            countSkippedLocked(lock, item.id, m_categories[item.category]);
        }
    }
    // A category named in `states` gets an entry here even if no item was ever counted in it.
    for (const auto& [category, state] : states) {
        m_categories[category].isComplete = state.kind == CleanupCategoryState::Kind::complete;
    }
    m_phase = CleanupStreamingPhase::finalizing;
    emitLocked(lock, true);
    return m_latest;
}

void CleanupStreamingReporter::countSkippedLocked(const Lock&, const std::string& id,
                                                  CleanupStreamingCategoryProgress& counters) {
    // The id set spans all categories, so an id skipped first in one category and later in another
    // stays counted in the first.
    if (m_skippedIDs.insert(id).second) {
        ++counters.skippedItemCount;
    }
}

void CleanupStreamingReporter::emitLocked(const Lock&, bool force) {
    const CleanupInstant now = m_now();
    // The first emission always passes, and a forced one restarts the interval too. After a
    // snapshot at 10.00 s, an unforced call at 10.10 s is held back.
    if (!force && m_lastEmission && now - *m_lastEmission < progressThrottleInterval) {
        return;
    }
    // Advanced only past the throttle, so held-back calls leave no gaps in the numbering. Both
    // fields are set before the handler runs, so a nested call from it meets the throttle and gets
    // a higher number.
    ++m_sequence;
    m_lastEmission = now;

    std::int64_t removed = 0;
    std::uint64_t removedBytes = 0;
    std::int64_t requiresSelection = 0;
    std::int64_t skipped = 0;
    std::int64_t failed = 0;
    for (const auto& [category, counters] : m_categories) {
        removed += counters.removedItemCount;
        removedBytes = pinnedSum(removedBytes, counters.removedBytes);
        requiresSelection += counters.requiresSelectionItemCount;
        skipped += counters.skippedItemCount;
        failed += counters.failedItemCount;
    }
    m_latest = CleanupStreamingProgress(m_sessionID, m_sequence, m_phase, m_scan, removed, removedBytes,
                                        requiresSelection, skipped, failed, m_categories, m_events);
    if (m_handler) {
        // A copy: a handler that calls back on this thread may replace m_latest.
        const CleanupStreamingProgress snapshot = m_latest;
        m_handler(snapshot);
    }
}

} // namespace sorvel
