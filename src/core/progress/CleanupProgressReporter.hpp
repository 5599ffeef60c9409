#pragma once

// Collects what one scan reports and turns it into numbered, throttled snapshots for
// the caller's handler: at most one unforced snapshot per 0.15 s. Found totals are
// kept per candidate id, so an item judged again replaces its earlier contribution,
// and byte totals pin at the largest 64-bit value instead of wrapping.
//
// Safe from any thread. The handler is called after the reporter's lock has been
// released, so it may call back into the reporter; snapshots from different threads
// may therefore reach it out of `sequence` order. A handler only copies and posts
// the snapshot (the window drops one whose sequence is not newer than the shown
// one); it must not block.
//
// Cancellation of the calling operation (its stop token) suppresses snapshots:
// `update` then changes nothing, `replace` and `finish` still keep the totals exact.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include <core/model/CleanupModels.hpp>
#include <core/model/URL.hpp>
#include <core/progress/CleanupClock.hpp>
#include <core/progress/CleanupScanProgress.hpp>

namespace sorvel {

class CleanupProgressReporter {
public:
    using Handler = std::function<void(const CleanupScanProgress&)>;

    CleanupProgressReporter(CleanupScanProgress::Phase phase, Handler handler,
                            CleanupClock now = bootClock());

    CleanupProgressReporter(const CleanupProgressReporter&) = delete;
    CleanupProgressReporter& operator=(const CleanupProgressReporter&) = delete;

    // Absent values leave the state as it is; `visit` counts one visited entry.
    void update(std::optional<CleanupScanProgress::Phase> phase, std::optional<URL> url,
                std::optional<CleanupCategory> category, bool visit, bool force, std::stop_token stop);

    // A category's walk begins at `place`, which becomes the current one; none (a
    // place absent here) leaves no earlier place shown.
    void enter(std::optional<CleanupScanProgress::Phase> phase, std::optional<URL> place,
               CleanupCategory category, std::stop_token stop);

    // Makes the candidate's contribution to the found totals reflect its current
    // judgement; an item that cannot be selected contributes nothing.
    void replace(const CleanupCandidate& candidate, std::stop_token stop);

    // Rebuilds the found totals from the final list and sends the final snapshot.
    void finish(const std::vector<CleanupCandidate>& items, bool partial, std::stop_token stop);

private:
    struct Found {
        std::uint64_t bytes = 0;
        bool partial = false; // the item's size is not fully known
    };

    using Lock = std::unique_lock<std::mutex>;

    static Found contribution(const CleanupCandidate& candidate);
    void change(std::optional<CleanupScanProgress::Phase> phase, std::optional<URL> url, bool replaceURL,
                std::optional<CleanupCategory> category, bool visit, bool force, const std::stop_token& stop);
    std::optional<CleanupScanProgress> emissionLocked(const Lock& lock, bool force,
                                                      const std::stop_token& stop);
    void addBytesLocked(const Lock& lock, std::uint64_t bytes);
    void recountBytesLocked(const Lock& lock);
    void deliver(const std::optional<CleanupScanProgress>& snapshot, const std::stop_token& stop) const;

    std::mutex m_mutex;
    const Handler m_handler;
    const CleanupClock m_now;

    // guarded by m_mutex
    std::optional<CleanupInstant> m_lastEmission;
    CleanupScanProgress::Phase m_phase;
    std::optional<URL> m_url;
    std::optional<CleanupCategory> m_category;
    std::int64_t m_visits = 0;
    std::int64_t m_sequence = 0;
    std::unordered_map<std::string, Found> m_found;
    std::uint64_t m_bytes = 0;
    std::int64_t m_partialItemCount = 0;
    bool m_partial = false;  // the scan as a whole ended incomplete
    bool m_overflow = false; // m_bytes is pinned because the exact sum does not fit
};

// The shortest time between two unforced snapshots of a progress feed.
inline constexpr CleanupDuration progressThrottleInterval = std::chrono::milliseconds(150);

} // namespace sorvel
