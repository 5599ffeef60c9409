#pragma once

// Dates are system_clock instants. Stored files count seconds from the reference
// date 2001-01-01 00:00:00 UTC, as a floating-point number.

#include <chrono>

namespace sorvel {

using Date = std::chrono::system_clock::time_point;

inline constexpr std::chrono::seconds referenceDateOffset{978'307'200};

inline double secondsSinceReferenceDate(Date date) {
    const auto sinceEpoch = std::chrono::duration<double>(date.time_since_epoch());
    return sinceEpoch.count() - static_cast<double>(referenceDateOffset.count());
}

inline Date dateFromReferenceSeconds(double seconds) {
    const auto sinceEpoch =
        std::chrono::duration<double>(seconds + static_cast<double>(referenceDateOffset.count()));
    return Date(std::chrono::duration_cast<Date::duration>(sinceEpoch));
}

} // namespace sorvel
