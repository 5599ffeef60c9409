/*
 * Holds the parts of JobRunner that do not depend on a job's types. enter() and leave() bracket a
 * job in the list of live handles, which stopAndJoin() walks to request the stops, and post()
 * queues a delivery to the owner's thread.
 */
#include <app/state/common/Jobs.hpp>

namespace sorvel {

std::string errorText(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
    }
    return "Внутренняя ошибка";
}

JobRunner::JobRunner(QObject& owner, int maximumThreads) : m_owner(owner) {
    m_pool.setMaxThreadCount(maximumThreads);
}

JobRunner::~JobRunner() {
    stopAndJoin();
}

void JobRunner::stopAndJoin() {
    {
        const std::lock_guard lock(m_mutex);
        for (std::stop_source& source : m_live) {
            source.request_stop();
        }
    }
    // The lock is released before this wait, because each worker takes the same mutex in leave()
    // and could otherwise never finish.
    m_pool.waitForDone();
}

bool JobRunner::waitForIdle(int milliseconds) {
    return m_pool.waitForDone(milliseconds);
}

JobRunner::Live JobRunner::enter(const std::stop_source& handle) {
    const std::lock_guard lock(m_mutex);
    m_live.push_front(handle);
    return m_live.begin();
}

void JobRunner::leave(Live live) {
    const std::lock_guard lock(m_mutex);
    m_live.erase(live);
}

void JobRunner::post(std::function<void()> delivery) {
    QMetaObject::invokeMethod(&m_owner, std::move(delivery), Qt::QueuedConnection);
}

} // namespace sorvel
