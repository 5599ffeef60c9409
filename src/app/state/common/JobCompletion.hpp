#pragma once

// The end of a job, as the GUI thread waits for it: a job retired (stopped and left
// to finish in the background) must still be waited for before certain new work
// begins, one retired job after another. A JobCompletion turns done once, when the
// job's last delivery ran (also after a stop), and then runs the waiters given to
// it, in order; a waiter given later runs at once. GUI thread only.
//
// TrackedJob is the handle of such a job: the stop handle of Jobs.hpp and its
// completion. The owner finishes the completion itself on every way the job ends.

#include <functional>
#include <memory>
#include <stop_token>
#include <utility>
#include <vector>

namespace sorvel {

class JobCompletion {
public:
    bool done() const noexcept { return m_done; }

    void finish() {
        if (m_done) {
            return;
        }
        m_done = true;
        std::vector<std::function<void()>> waiters = std::exchange(m_waiters, {});
        for (std::function<void()>& waiter : waiters) {
            waiter();
        }
    }

    void whenDone(std::function<void()> waiter) {
        if (m_done) {
            waiter();
        } else {
            m_waiters.push_back(std::move(waiter));
        }
    }

private:
    bool m_done = false;
    std::vector<std::function<void()>> m_waiters;
};

struct TrackedJob {
    std::stop_source stop;
    std::shared_ptr<JobCompletion> completion = std::make_shared<JobCompletion>();
};

} // namespace sorvel
