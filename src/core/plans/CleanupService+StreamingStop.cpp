#include <algorithm>

#include <core/service/CleanupService.hpp>

namespace sorvel {

namespace {

// Stops for sessions that have not started are kept up to this many, newest last.
constexpr std::size_t pendingStopLimit = 32;

} // namespace

// Only the stop lock: a stop must get through while the service mutex is held across
// a deletion, and from inside a progress handler, which runs under the reporter's lock.
void CleanupService::stopSmartCleanup(const UUID& sessionID) {
    const std::lock_guard lock(m_stopMutex);
    if (m_stop.sessionID == sessionID) {
        m_stop.stopped = true;
        return;
    }
    if (std::ranges::find(m_stop.pendingStopIDs, sessionID) != m_stop.pendingStopIDs.end()) {
        return;
    }
    if (m_stop.pendingStopIDs.size() >= pendingStopLimit) {
        m_stop.pendingStopIDs.erase(m_stop.pendingStopIDs.begin());
    }
    m_stop.pendingStopIDs.push_back(sessionID);
}

} // namespace sorvel
