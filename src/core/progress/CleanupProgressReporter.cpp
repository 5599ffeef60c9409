/*
 * Keeps one scan's running state under a mutex and turns it into snapshots for the handler.
 * Changes of place go through change(), changes of the found items through replace(), and finish()
 * rebuilds the totals at the end. These paths share one shape: alter the state under the lock, let
 * emissionLocked() decide whether a snapshot is due, then release the lock and deliver(). The byte
 * total, the partial count and the overflow flag are derived from m_found and must change together
 * with it.
 */
#include <limits>

#include <core/progress/CleanupProgressReporter.hpp>

namespace sorvel {

namespace {

constexpr std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t maxCount = std::numeric_limits<std::int64_t>::max();

} // namespace

CleanupProgressReporter::CleanupProgressReporter(CleanupScanProgress::Phase phase, Handler handler,
                                                 CleanupClock now)
    : m_handler(std::move(handler)), m_now(std::move(now)), m_phase(phase) {
}

void CleanupProgressReporter::update(std::optional<CleanupScanProgress::Phase> phase, std::optional<URL> url,
                                     std::optional<CleanupCategory> category, bool visit, bool force,
                                     std::stop_token stop) {
    // An absent URL means "keep the current one" here, whereas enter() passes true so that an
    // absent place clears it.
    const bool replaceURL = url.has_value();
    change(phase, std::move(url), replaceURL, category, visit, force, stop);
}

void CleanupProgressReporter::enter(std::optional<CleanupScanProgress::Phase> phase, std::optional<URL> place,
                                    CleanupCategory category, std::stop_token stop) {
    change(phase, std::move(place), true, category, false, false, stop);
}

void CleanupProgressReporter::change(std::optional<CleanupScanProgress::Phase> phase, std::optional<URL> url,
                                     bool replaceURL, std::optional<CleanupCategory> category, bool visit,
                                     bool force, const std::stop_token& stop) {
    std::optional<CleanupScanProgress> snapshot;
    {
        Lock lock(m_mutex);
        // Tested under the lock and before the first assignment, so a cancelled call leaves no
        // half-made change.
        if (stop.stop_requested()) {
            return;
        }
        if (phase) {
            m_phase = *phase;
        }
        if (replaceURL) {
            m_url = std::move(url);
        }
        if (category) {
            m_category = category;
        }
        // Stops at the largest value, since overflowing a signed integer is undefined behaviour.
        if (visit && m_visits < maxCount) {
            ++m_visits;
        }
        snapshot = emissionLocked(lock, force, stop);
    }
    deliver(snapshot, stop);
}

void CleanupProgressReporter::replace(const CleanupCandidate& candidate, std::stop_token stop) {
    std::optional<CleanupScanProgress> snapshot;
    {
        Lock lock(m_mutex);
        if (const auto earlier = m_found.find(candidate.id); earlier != m_found.end()) {
            // While pinned, m_bytes is not the sum of the entries, so subtracting from it would
            // give a meaningless total. Otherwise it is the exact sum and the subtraction cannot
            // wrap.
            if (!m_overflow) {
                m_bytes -= earlier->second.bytes;
            }
            if (earlier->second.partial) {
                --m_partialItemCount;
            }
            m_found.erase(earlier);
        }
        // The earlier entry is already gone, so an item that can no longer be selected simply
        // stays out.
        if (candidate.eligibility.canSelect()) {
            const Found found = contribution(candidate);
            m_found.emplace(candidate.id, found);
            if (found.partial) {
                ++m_partialItemCount;
            }
            addBytesLocked(lock, found.bytes);
        }
        // While pinned, only a recount can tell whether the exact total fits again.
        if (m_overflow) {
            recountBytesLocked(lock);
        }
        snapshot = emissionLocked(lock, false, stop);
    }
    deliver(snapshot, stop);
}

void CleanupProgressReporter::finish(const std::vector<CleanupCandidate>& items, bool partial,
                                     std::stop_token stop) {
    std::optional<CleanupScanProgress> snapshot;
    {
        Lock lock(m_mutex);
        m_found.clear();
        m_bytes = 0;
        m_overflow = false;
        m_partialItemCount = 0;
        for (const auto& item : items) {
            if (item.eligibility.canSelect()) {
                // For a repeated id the later selectable item wins: sizes 100 and 40 under one id
                // count as 40. That is why the partial count and the bytes are taken from the map
                // afterwards, not added up in this loop.
                m_found.insert_or_assign(item.id, contribution(item));
            }
        }
        for (const auto& [id, found] : m_found) {
            if (found.partial) {
                ++m_partialItemCount;
            }
        }
        recountBytesLocked(lock);
        m_partial = partial;
        m_phase = CleanupScanProgress::Phase::finalizing;
        m_url.reset();
        m_category.reset();
        // Forced, so the closing snapshot is not lost to the throttle when another went out just
        // before.
        snapshot = emissionLocked(lock, true, stop);
    }
    deliver(snapshot, stop);
}

// A partial size adds no bytes even when a value is present, and a missing size is treated alike;
// both mark the item partial. A known size of 500 adds 500.
CleanupProgressReporter::Found CleanupProgressReporter::contribution(const CleanupCandidate& candidate) {
    if (candidate.sizeIsPartial) {
        return {.bytes = 0, .partial = true};
    }
    return {.bytes = candidate.size.value_or(0), .partial = !candidate.size.has_value()};
}

std::optional<CleanupScanProgress> CleanupProgressReporter::emissionLocked(const Lock&, bool force,
                                                                           const std::stop_token& stop) {
    if (stop.stop_requested()) {
        return std::nullopt;
    }
    // The clock is read with m_mutex held, so it must not call back into the reporter.
    const CleanupInstant now = m_now();
    // After a snapshot at 1.00 s, a call at 1.10 s is held back and one at 1.15 s passes. A
    // held-back call leaves m_lastEmission alone, so a steady stream cannot postpone the next
    // snapshot forever, and its changes show up in that one.
    if (!force && m_lastEmission && now - *m_lastEmission < progressThrottleInterval) {
        return std::nullopt;
    }
    m_lastEmission = now;
    ++m_sequence;
    return CleanupScanProgress{
        .phase = m_phase,
        .currentURL = m_url,
        .category = m_category,
        .visitedItemCount = m_visits,
        .foundItemCount = static_cast<std::int64_t>(m_found.size()),
        .foundBytes = m_bytes,
        .foundSizeIsPartial = m_partial || m_overflow || m_partialItemCount > 0,
        .sequence = m_sequence,
    };
}

void CleanupProgressReporter::addBytesLocked(const Lock&, std::uint64_t bytes) {
    if (m_overflow) {
        return;
    }
    // Compares with the room left, because the sum itself could wrap. With 5 bytes of room, 5
    // still fit exactly and 10 pin the total.
    if (bytes > maxBytes - m_bytes) {
        m_bytes = maxBytes;
        m_overflow = true;
    } else {
        m_bytes += bytes;
    }
}

// Lifts the pin and adds up afresh; addBytesLocked() pins again if the entries still do not fit.
// Walks the whole map.
void CleanupProgressReporter::recountBytesLocked(const Lock& lock) {
    m_bytes = 0;
    m_overflow = false;
    for (const auto& [id, found] : m_found) {
        addBytesLocked(lock, found.bytes);
    }
}

void CleanupProgressReporter::deliver(const std::optional<CleanupScanProgress>& snapshot,
                                      const std::stop_token& stop) const {
    // Asks for a stop once more, as one may have come since the lock was released. An empty
    // handler is allowed; calling it would throw.
    if (snapshot && !stop.stop_requested() && m_handler) {
        m_handler(*snapshot);
    }
}

} // namespace sorvel
