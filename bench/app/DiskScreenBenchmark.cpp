// What the disk screen costs on the GUI thread offscreen with the software
// renderer, at 2,000 measured folders and 2,000 large files:
//
//   - a whole scan shown: "Анализировать" until both results are on screen (the
//     large files judged, the measurement published, the sidebar, map and list
//     laid out); the time is mostly the services' and the worker's, so the figure
//     that matters is longest_step_ms, the longest the GUI thread went without
//     running its 1 ms timer meanwhile;
//   - one large file's box up to the frame that shows it ticked.
//
//   build/release/bench/app/DiskScreenBenchmark

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <functional>

#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>

#include <app/state/DiskView.hpp>
#include <app/state/WorkspaceState.hpp>

#include "SceneBench.hpp"
#include "UninstallerBenchSupport.hpp"

Q_IMPORT_QML_PLUGIN(SorvelPlugin)

namespace {

using namespace sorvel;

constexpr std::size_t folderCount = 2'000;
constexpr std::size_t fileCount = 2'000;

class BenchCleanup final : public CleanupServicing {
public:
    using CleanupServicing::prepare;
    using CleanupServicing::scan;
    using CleanupServicing::scanManual;
    CleanupScanReport scan(CleanupScanMode mode, const std::vector<ApplicationRecord>&,
                           std::stop_token) override {
        return {UUID::random(), Date{}, mode, ExclusionScope::clean, {}, {}, {}, {}, {}};
    }
    // The large files under the root, a fifth of them personal data.
    CleanupScanReport scanManual(const URL& root, ExclusionScope scope, const std::vector<ApplicationRecord>&,
                                 std::stop_token) override {
        CleanupScanReport report{UUID::random(), Date{}, CleanupScanMode::disk, scope, {}, {}, {}, {}, {}};
        for (std::size_t index = 0; index < fileCount; ++index) {
            const URL url = root.appendingPathComponent("folder-" + std::to_string(index % folderCount))
                                .appendingPathComponent("video-" + std::to_string(index) + ".mkv");
            report.items.emplace_back(
                url, CleanupCategory::largeFiles, std::nullopt, std::nullopt,
                std::optional<std::uint64_t>(104'857'600 + index), index % 5 == 0, std::nullopt, "", false,
                CleanupEligibility::requiresSelection("Файл пользователя"), std::nullopt);
        }
        return report;
    }
    CleanupRemovalPlan prepare(const CleanupScanReport&, const std::set<std::string>&) override {
        throw std::runtime_error("not in this benchmark");
    }
    void cancel(const UUID&) override {}
    RemovalResult remove(const UUID& planID) override { return {planID, Date{}, {}}; }
};

class BenchWorkspace final : public WorkspaceServicing {
public:
    DiskUsageReport disk(const URL& root, std::stop_token) override {
        DiskUsageReport report{root, 500'000'000'000, 120'000'000'000, std::nullopt, {}, {}, true};
        std::uint64_t total = 0;
        for (std::size_t index = 0; index < folderCount; ++index) {
            const std::uint64_t size = 1'000'000'000 - index * 400'000;
            total += size;
            report.items.emplace_back(root.appendingPathComponent("folder-" + std::to_string(index), true),
                                      WorkspaceFileKind::folder, size, std::nullopt, "Прочитано", "", true);
        }
        report.measuredSize = total;
        return report;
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

const QByteArray screenScene = R"(
import QtQuick
import Sorvel
DiskScreen {}
)";

struct DiskBench {
    DiskBench() {
        WorkspaceCollaborators collaborators;
        collaborators.cleanup = std::make_shared<BenchCleanup>();
        collaborators.workspace = std::make_shared<BenchWorkspace>();
        collaborators.loadExclusions = [] {
            return std::vector<ExclusionRule>();
        };
        collaborators.saveExclusions = [](const std::vector<ExclusionRule>&) {
        };
        collaborators.diskRoot = URL::fileURL(folder.path, true);
        state = std::make_unique<WorkspaceState>(*appState, std::move(collaborators));
        awaitDone([&] { return state->settleJobs(0) && state->exclusionsReady(); });
        state->navigate(WorkspaceSection::disk);
        view = std::make_unique<DiskView>(*state);
        shown = std::make_unique<bench::SceneWindow>(
            screenScene, QVariantMap{{"disk", QVariant::fromValue(static_cast<QObject*>(view.get()))}},
            QSize{1100, 800});
        shown->frame();
    }

    template <class Done>
    static void awaitDone(Done done) {
        while (!done()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    // One scan, up to the frame that shows both of its results.
    void scanShown() {
        view->analyze();
        awaitDone([&] {
            return !state->diskScanning() && view->candidates().settle(0) &&
                   view->candidates().count() == static_cast<int>(fileCount);
        });
        shown->frame();
    }

    bench::BenchFolder folder;
    std::unique_ptr<AppState> appState = bench::benchState(folder, 0);
    std::unique_ptr<WorkspaceState> state;
    std::unique_ptr<DiskView> view;
    std::unique_ptr<bench::SceneWindow> shown;
};

void ScanShown(benchmark::State& run) {
    DiskBench bench;
    double longestStep = 0;
    double longest = 0;
    for (auto _ : run) {
        // The GUI thread's longest step: the widest gap between two runs of a 1 ms timer.
        QElapsedTimer since;
        since.start();
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longestStep = std::max(longestStep, static_cast<double>(since.nsecsElapsed()) / 1e6);
            since.restart();
        });
        probe.start(1);
        QElapsedTimer timer;
        timer.start();
        bench.scanShown();
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        probe.stop();
        run.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
    }
    run.counters["max_ms"] = longest * 1000;
    run.counters["longest_step_ms"] = longestStep;
}

void BoxToFrame(benchmark::State& run) {
    DiskBench bench;
    bench.scanShown();
    const QString id =
        bench.view->candidates().data(bench.view->candidates().index(1), CleanupRowsModel::idRole).toString();
    double longest = 0;
    for (auto _ : run) {
        QElapsedTimer timer;
        timer.start();
        bench.view->candidates().toggleCleanup(id);
        bench.shown->frame();
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        run.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
    }
    run.counters["max_ms"] = longest * 1000;
}

BENCHMARK(ScanShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BoxToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    return sorvel::bench::runSceneBenchmarks(argc, argv);
}
