#pragma once

// A hand-driven clock for throttles and deadlines. Safe to read and advance from
// several threads.

#include <atomic>
#include <chrono>

#include <core/progress/CleanupClock.hpp>

namespace sorvel::test {

class FakeCleanupClock {
public:
    CleanupClock clock() {
        return [this] {
            reads.fetch_add(1);
            return CleanupInstant(CleanupDuration(m_ticks.fetch_add(m_stepPerRead.load())));
        };
    }
    void advance(std::chrono::nanoseconds step) { m_ticks.fetch_add(step.count()); }
    // Every later read returns the current instant and then moves the clock on by
    // `step`, as if each read cost that long.
    void advancePerRead(std::chrono::nanoseconds step) { m_stepPerRead.store(step.count()); }

    std::atomic<int> reads{0};

private:
    // Starts well away from zero, so that no instant is the clock's epoch.
    std::atomic<CleanupDuration::rep> m_ticks{std::chrono::nanoseconds(std::chrono::hours(1)).count()};
    std::atomic<CleanupDuration::rep> m_stepPerRead{0};
};

} // namespace sorvel::test
