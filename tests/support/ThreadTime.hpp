#pragma once

// The CPU time the calling thread has used. A bound on the cost of a step holds on a
// busy machine only when it counts the step's own work, not the time other programs
// ran in its place.

#include <chrono>
#include <ctime>

namespace sorvel::test {

inline std::chrono::nanoseconds threadTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace sorvel::test
