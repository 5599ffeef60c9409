#pragma once

// Whether another thread of this process is asleep on a lock: a test that holds a
// lock waits for a thread to reach it, and then knows that the thread is inside the
// call that takes it, not on its way there.

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <sys/types.h>

namespace sorvel::test {

// Whether thread `tid` of this process sleeps in the system call that waits on a
// lock (a futex), as its /proc entry tells.
inline bool waitsOnALock(pid_t tid) {
    std::ifstream call("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return static_cast<bool>(call >> number) && number == SYS_futex;
}

// Waits (20 s at most) until `done` holds or the thread `tid` names, once it has named
// itself, waits on a lock; whether either came.
inline bool waitUntilDoneOrWaiting(const std::atomic<pid_t>& tid, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t named = tid.load();
        if (done() || (named != 0 && waitsOnALock(named))) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace sorvel::test
