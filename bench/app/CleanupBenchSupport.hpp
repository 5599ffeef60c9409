#pragma once

// What the cleanup benchmarks share: a workspace service that answers at once, the
// time of one GUI-thread step against the frame's 16 ms, and a wait for posted
// events outside any timing.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <iomanip>
#include <iostream>
#include <string_view>

#include <system/workspace/WorkspaceServicing.hpp>

namespace sorvel::bench {

class BenchWorkspace final : public WorkspaceServicing {
public:
    DiskUsageReport disk(const URL& root, std::stop_token) override {
        return {root, std::nullopt, std::nullopt, std::nullopt, {}, {}, true};
    }
    SystemStatusReport status() override { return {}; }
    std::vector<MaintenanceResult> runMaintenance(const std::vector<MaintenanceTask>&,
                                                  std::stop_token) override {
        return {};
    }
    std::vector<MaintenanceResult> loadMaintenanceHistory() override { return {}; }
    std::optional<std::string> maintenanceUnavailableReason(MaintenanceTask) const override {
        return std::nullopt;
    }
};

template <class Body>
inline double milliseconds(Body&& body) {
    QElapsedTimer timer;
    timer.start();
    body();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

inline void report(std::string_view step, double value) {
    std::cout << std::left << std::setw(52) << step << std::right << std::setw(9) << std::fixed
              << std::setprecision(2) << value << " ms   (budget 16 ms)" << (value > 16 ? "  OVER" : "")
              << '\n';
}

// Runs posted events until `done` holds, outside any timing.
template <class Done>
inline void await(Done done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

} // namespace sorvel::bench
