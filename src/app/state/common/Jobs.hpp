#pragma once

// How a view model runs service calls without holding up the GUI thread.
//
// A job is one blocking service call run on the view model's own thread pool with a
// std::stop_token. Its handle is a std::stop_source kept by the view model (one
// field per kind of job); starting that kind again or invalidating it requests a
// stop of the old handle and renews the kind's Generation. The result comes back as
// a queued call on the view model's thread, which publishes it only while the
// generation it started with is still current and its handle was not stopped (and,
// where it matters, the module is still the one it started for): a late answer of a
// superseded job is dropped there, never raced.
//
// JobRunner owns the pool. Its destructor stops every job it runs and joins them, so
// no worker outlives the services the view model owns; a call that cannot stop (a
// deletion that has begun, a store write) finishes first. A result that arrives
// after the view model is gone is never delivered.
//
//     m_moduleTask.request_stop();
//     m_moduleTask = std::stop_source();
//     const auto token = m_moduleGeneration.renew();
//     m_jobs.run(m_moduleTask,
//                [scanner = m_scanner](std::stop_token stop) { return scanner->scanApplications(stop); },
//                [this, token, source = m_moduleTask](JobOutcome<ApplicationInventory> inventory) {
//                    if (source.stop_requested() || !m_moduleGeneration.isCurrent(token) || !inventory) {
//                        return;
//                    }
//                    acceptInventory(std::move(*inventory));
//                });

#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <exception>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <app/state/common/Generation.hpp>

namespace sorvel {

// A job's value, or what it threw (CancellationError for a stopped job among others).
template <class Result>
using JobOutcome = std::expected<Result, std::exception_ptr>;

// The text of a failed outcome's error: what() of a std::exception, else a fixed
// text, so that a view model can always show something.
std::string errorText(const std::exception_ptr& error);

class JobRunner {
public:
    // Results are delivered on `owner`'s thread while `owner` lives.
    JobRunner(QObject& owner, int maximumThreads);
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Runs work(token of `handle`) on the pool, then deliver(outcome) on the owner's
    // thread. `deliver` runs also after a stop: it is where the job's staleness is
    // judged. Work that returns void delivers JobOutcome<std::monostate>.
    template <class Work, class Deliver>
    void run(const std::stop_source& handle, Work work, Deliver deliver);

    // Requests a stop of every job still running and waits for all of them.
    void stopAndJoin();
    // Jobs started and not yet delivered (or dropped with their owner).
    int unfinished() const noexcept { return m_unfinished.load(); }
    // Waits up to `milliseconds` for the running jobs (not their deliveries).
    bool waitForIdle(int milliseconds);

private:
    using Live = std::list<std::stop_source>::iterator;

    Live enter(const std::stop_source& handle);
    void leave(Live live);
    void post(std::function<void()> delivery);

    QObject& m_owner;
    std::atomic<int> m_unfinished = 0;
    QThreadPool m_pool;
    std::mutex m_mutex;
    // guarded by m_mutex: the handles of the jobs running now
    std::list<std::stop_source> m_live;
};

template <class Work, class Deliver>
void JobRunner::run(const std::stop_source& handle, Work work, Deliver deliver) {
    using Returned = std::invoke_result_t<Work&, std::stop_token>;
    using Result = std::conditional_t<std::is_void_v<Returned>, std::monostate, Returned>;
    ++m_unfinished;
    const Live live = enter(handle);
    // QThreadPool wants copyable callables; the work and the delivery are moved once
    // into shared state instead.
    auto state = std::make_shared<std::pair<Work, Deliver>>(std::move(work), std::move(deliver));
    m_pool.start([this, live, state, token = handle.get_token()] {
        auto outcome = std::make_shared<JobOutcome<Result>>(std::unexpected(std::exception_ptr()));
        try {
            if constexpr (std::is_void_v<Returned>) {
                state->first(token);
                *outcome = std::monostate();
            } else {
                *outcome = state->first(token);
            }
        } catch (...) {
            *outcome = std::unexpected(std::current_exception());
        }
        post([this, state, outcome] {
            --m_unfinished;
            state->second(std::move(*outcome));
        });
        leave(live);
    });
}

} // namespace sorvel
