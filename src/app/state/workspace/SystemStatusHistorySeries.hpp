#pragma once

// The status history the monitor chart draws: the points of the samples taken
// while the sampling loop runs, oldest first, at most the newest 60. The
// workspace view model owns one, appends a point per sample of the loop and
// empties it when the loop starts; the chart reads it and repaints on changed().

#include <QObject>
#include <cstddef>
#include <span>
#include <vector>

#include <app/presentation/system/SystemStatusHistory.hpp>

namespace sorvel {

class SystemStatusHistorySeries final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    static constexpr std::size_t capacity = 60;

    explicit SystemStatusHistorySeries(QObject* parent = nullptr);

    std::span<const SystemStatusHistoryPoint> points() const noexcept { return m_points; }
    int count() const noexcept { return static_cast<int>(m_points.size()); }

    // A point of the report under a fresh identity; the oldest go beyond 60.
    void append(const SystemStatusReport& report);
    void clear();

signals:
    void changed();

private:
    std::vector<SystemStatusHistoryPoint> m_points;
};

} // namespace sorvel
