#pragma once

// The longest step of the GUI thread while it is watched: a timer due every
// millisecond notes the gaps between the event loop's turns, so one step that waits
// (on a worker, a bus, a file) shows as one long gap.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace sorvel::test {

class GuiStepWatch {
public:
    GuiStepWatch() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { note(); });
        m_clock.start();
        m_timer.start();
    }
    GuiStepWatch(const GuiStepWatch&) = delete;
    GuiStepWatch& operator=(const GuiStepWatch&) = delete;

    // In milliseconds, up to now.
    qint64 longest() {
        note();
        return m_longest;
    }

private:
    void note() {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace sorvel::test
