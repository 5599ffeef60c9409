#pragma once

// A policy fetcher for the tests above the update controller: the queued
// policies in order, a network failure when none is queued, and a hold that keeps
// a fetch waiting until released or stopped.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>

#include <core/update/UpdatePolicy.hpp>
#include <system/update/HTTPUpdatePolicyService.hpp>

namespace sorvel::test {

// Answers the queued policies in order, a failure when none is queued; a held
// fetch waits until released or stopped.
class LatchedFetcher final : public UpdatePolicyFetching {
public:
    void answer(UpdatePolicy policy) {
        const std::lock_guard lock(m_mutex);
        m_answers.push_back(std::move(policy));
    }
    void hold() {
        const std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release() {
        {
            const std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_changed.notify_all();
    }
    int calls() const {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }

    UpdatePolicy fetch(std::stop_token stop) override {
        std::unique_lock lock(m_mutex);
        ++m_calls;
        m_changed.wait(lock, stop, [this] { return !m_held; });
        if (stop.stop_requested()) {
            throw UpdateTransportError::cancelled();
        }
        if (m_answers.empty()) {
            throw UpdateTransportError::network(7, "no answer");
        }
        UpdatePolicy policy = std::move(m_answers.front());
        m_answers.pop_front();
        return policy;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<UpdatePolicy> m_answers;
    bool m_held = false;
    int m_calls = 0;
};

} // namespace sorvel::test
