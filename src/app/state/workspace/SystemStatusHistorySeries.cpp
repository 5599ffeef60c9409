/*
 * Keeps the sampled reports in arrival order, dropping from the front beyond the capacity, and
 * signals each change.
 */
#include <app/state/workspace/SystemStatusHistorySeries.hpp>

namespace sorvel {

SystemStatusHistorySeries::SystemStatusHistorySeries(QObject* parent) : QObject(parent) {
}

void SystemStatusHistorySeries::append(const SystemStatusReport& report) {
    m_points.push_back(SystemStatusHistoryPoint{report, UUID::random()});
    if (m_points.size() > capacity) {
        // At 61 points, end minus 60 is the second point, so just the oldest goes.
        m_points.erase(m_points.begin(), m_points.end() - static_cast<std::ptrdiff_t>(capacity));
    }
    emit changed();
}

void SystemStatusHistorySeries::clear() {
    if (m_points.empty()) {
        return;
    }
    m_points.clear();
    emit changed();
}

} // namespace sorvel
