#pragma once

// The pause between two status samples of the monitoring loop. sleep() calls `wake`
// on the GUI thread once the pause is over and returns the pause's cancel, after
// which `wake` is never called: a cancelled pause fails, and the loop ends. The
// application's pause is a two-second single-shot timer; a test wakes by hand.

#include <functional>
#include <memory>

namespace sorvel {

class MonitoringSleep {
public:
    virtual ~MonitoringSleep() = default;

    virtual std::function<void()> sleep(std::function<void()> wake) = 0;

protected:
    MonitoringSleep() = default;
    MonitoringSleep(const MonitoringSleep&) = default;
    MonitoringSleep& operator=(const MonitoringSleep&) = default;
};

// The two seconds on a single-shot timer of the calling (GUI) thread.
std::shared_ptr<MonitoringSleep> timerSleep(int milliseconds = 2000);

} // namespace sorvel
