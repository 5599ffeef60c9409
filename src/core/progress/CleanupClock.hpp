#pragma once

// The time source of the cleanup engine's throttles and deadlines: instants of the
// clock that keeps counting while the machine sleeps. Injected, so that tests can
// drive time by hand.

#include <functional>

#include <platform/BootClock.hpp>

namespace sorvel {

using CleanupInstant = platform::BootClock::time_point;
using CleanupDuration = platform::BootClock::duration;
using CleanupClock = std::function<CleanupInstant()>;

inline CleanupClock bootClock() {
    return [] {
        return platform::BootClock::now();
    };
}

} // namespace sorvel
