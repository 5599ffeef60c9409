#include <QTimer>

#include <app/state/workspace/MonitoringSleep.hpp>

namespace sorvel {
namespace {

class TimerSleep final : public MonitoringSleep {
public:
    explicit TimerSleep(int milliseconds) : m_milliseconds(milliseconds) {}

    std::function<void()> sleep(std::function<void()> wake) override {
        // Deleted later: the last cancel may go from within the timer's own signal.
        const std::shared_ptr<QTimer> timer(new QTimer(), [](QTimer* gone) { gone->deleteLater(); });
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [wake = std::move(wake)] { wake(); });
        timer->start(m_milliseconds);
        // The timer lives until the pause is cancelled or its owner drops the cancel.
        return [timer] {
            timer->stop();
        };
    }

private:
    int m_milliseconds;
};

} // namespace

std::shared_ptr<MonitoringSleep> timerSleep(int milliseconds) {
    return std::make_shared<TimerSleep>(milliseconds);
}

} // namespace sorvel
