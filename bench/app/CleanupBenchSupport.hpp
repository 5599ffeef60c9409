#pragma once

// What the cleanup lists' benchmarks share: the workspace view model over a cleanup
// service that answers the files scan with `count` items over ten categories (a tenth
// of them caches, every fifth one left to the user's choice), nothing on disk; a
// workspace service that answers at once; the time of one GUI-thread step against the
// frame's 16 ms; and a wait for posted events outside any timing.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <app/state/workspace/WorkspaceState.hpp>

#include "UninstallerBenchSupport.hpp"

namespace sorvel::bench {

inline CleanupScanReport filesReport(std::size_t count) {
    CleanupScanReport report{
        UUID::random(), Date{}, CleanupScanMode::files, ExclusionScope::clean, {}, {}, {}, {}, {}};
    report.items.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const auto category = EnumCases<CleanupCategory>::all[index % EnumCases<CleanupCategory>::all.size()];
        const std::string path = "/home/user/.cache/app" + std::to_string(index / 100) +
                                 (index % 100 == 0 ? "" : "/entry-" + std::to_string(index));
        report.items.emplace_back(URL::fileURL(path), category, std::nullopt, std::nullopt,
                                  std::optional<std::uint64_t>(4096 * (1 + index % 300)), false, std::nullopt,
                                  "", false,
                                  index % 5 == 3 ? CleanupEligibility::requiresSelection("Нужен выбор")
                                                 : CleanupEligibility::recommended(),
                                  std::nullopt);
    }
    return report;
}

// Folder scans answer with `folderCount` items of the same kinds.
class BenchCleanup final : public CleanupServicing {
public:
    explicit BenchCleanup(std::size_t count, std::size_t folderCount = 0)
        : m_count(count), m_folderCount(folderCount) {}
    using CleanupServicing::prepare;
    using CleanupServicing::scan;
    using CleanupServicing::scanManual;
    CleanupScanReport scan(CleanupScanMode, const std::vector<ApplicationRecord>&, std::stop_token) override {
        return filesReport(m_count);
    }
    CleanupScanReport scanManual(const URL&, ExclusionScope scope, const std::vector<ApplicationRecord>&,
                                 std::stop_token) override {
        CleanupScanReport report = filesReport(m_folderCount);
        report.mode = CleanupScanMode::projects;
        report.scope = scope;
        return report;
    }
    CleanupRemovalPlan prepare(const CleanupScanReport&, const std::set<std::string>&) override {
        throw std::runtime_error("not in this benchmark");
    }
    void cancel(const UUID&) override {}
    RemovalResult remove(const UUID& planID) override { return {planID, Date{}, {}}; }

private:
    std::size_t m_count;
    std::size_t m_folderCount;
};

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

// The view model with its start job done and the files tab open; a folder scan
// finds `folderCount` items.
inline std::unique_ptr<WorkspaceState> filesWorkspace(AppState& appState, const BenchFolder& folder,
                                                      std::size_t count, std::size_t folderCount = 0) {
    WorkspaceCollaborators collaborators;
    collaborators.cleanup = std::make_shared<BenchCleanup>(count, folderCount);
    collaborators.workspace = std::make_shared<BenchWorkspace>();
    collaborators.loadExclusions = [] {
        return std::vector<ExclusionRule>();
    };
    collaborators.saveExclusions = [](const std::vector<ExclusionRule>&) {
    };
    collaborators.diskRoot = URL::fileURL(folder.path, true);
    auto state = std::make_unique<WorkspaceState>(appState, std::move(collaborators));
    while (!state->settleJobs(0) || !state->exclusionsReady()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    state->navigate(WorkspaceSection::clean);
    state->selectCleanTab(CleanTab::files);
    return state;
}

} // namespace sorvel::bench
