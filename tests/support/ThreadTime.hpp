#pragma once

// CPU time used so far. A bound on the cost of a step holds on a busy machine only
// when it counts the step's own work, not the time other programs ran in its place.

#include <chrono>
#include <ctime>

#include <sys/resource.h>

namespace sorvel::test {

// The calling thread's.
inline std::chrono::nanoseconds threadTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The whole process's, its threads' and the kernel's work for it, together with the
// children it has reaped (the programs a check runs count as the check's own work).
inline std::chrono::nanoseconds processWorkTime() {
    timespec own{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    const auto microseconds = [](const timeval& value) {
        return std::chrono::seconds(value.tv_sec) + std::chrono::microseconds(value.tv_usec);
    };
    return std::chrono::seconds(own.tv_sec) + std::chrono::nanoseconds(own.tv_nsec) +
           microseconds(children.ru_utime) + microseconds(children.ru_stime);
}

} // namespace sorvel::test
