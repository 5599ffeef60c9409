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
// With SORVEL_TRACE_STEPS=<ms> set, every GUI-thread step of the whole scan longer
// than that is printed with what ran in it (the view model's signals, the list
// models' changes, the scene's polish, synchronisation and rendering), so that the
// longest step can be traced to its work.
//
//   build/release/bench/app/DiskScreenBenchmark

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>

#include <app/state/system/DiskView.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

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
    // As the service answers: every walked folder, view only, then the large files
    // under the root, a fifth of them personal data.
    CleanupScanReport scanManual(const URL& root, ExclusionScope scope, const std::vector<ApplicationRecord>&,
                                 std::stop_token) override {
        CleanupScanReport report{UUID::random(), Date{}, CleanupScanMode::disk, scope, {}, {}, {}, {}, {}};
        for (std::size_t index = 0; index < folderCount; ++index) {
            report.items.emplace_back(root.appendingPathComponent("folder-" + std::to_string(index), true),
                                      CleanupCategory::largeFiles, std::nullopt, std::nullopt, std::nullopt,
                                      false, std::nullopt, "", false,
                                      CleanupEligibility::protected_("Папка доступна только для просмотра"),
                                      std::nullopt);
        }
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

// Named moments on the GUI thread, for the step trace.
struct StepMarks {
    QElapsedTimer clock;
    std::vector<std::pair<double, const char*>> marks;

    StepMarks() { clock.start(); }
    double now() const { return static_cast<double>(clock.nsecsElapsed()) / 1e6; }
    void mark(const char* what) { marks.emplace_back(now(), what); }
    template <class Sender, class Signal>
    void on(const Sender* sender, Signal signal, const char* what) {
        QObject::connect(sender, signal, sender, [this, what] { mark(what); });
    }
    void model(const QAbstractItemModel* model, const char* name) {
        const std::string prefix(name);
        for (const auto& [signal, what] :
             {std::pair(&QAbstractItemModel::modelAboutToBeReset, "reset begins"),
              std::pair(&QAbstractItemModel::modelReset, "reset ends")}) {
            names.push_back(prefix + " " + what);
            on(model, signal, names.back().c_str());
        }
        names.push_back(prefix + " rows inserted");
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                         [this, what = names.back().c_str()] { mark(what); });
        names.push_back(prefix + " layout changed");
        QObject::connect(model, &QAbstractItemModel::layoutChanged, model,
                         [this, what = names.back().c_str()] { mark(what); });
    }
    std::deque<std::string> names;
};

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
        // Each signal's handlers lie between its "begins" and its "ends" mark.
        marks.on(state.get(), &WorkspaceState::diskReportChanged, "measurement published begins");
        QObject::connect(state.get(), &WorkspaceState::reportChanged, state.get(),
                         [this] { marks.mark("cleanup report published begins"); });
        view = std::make_unique<DiskView>(*state);
        shown = std::make_unique<bench::SceneWindow>(
            screenScene, QVariantMap{{"disk", QVariant::fromValue(static_cast<QObject*>(view.get()))}},
            QSize{1100, 800});
        marks.on(state.get(), &WorkspaceState::diskReportChanged, "measurement published ends");
        QObject::connect(state.get(), &WorkspaceState::reportChanged, state.get(),
                         [this] { marks.mark("cleanup report published ends"); });
        marks.on(state.get(), &WorkspaceState::diskScanningChanged, "scanning changed");
        marks.on(&view->candidates(), &CleanupRowsModel::judgedChanged, "judged rows in");
        marks.model(&view->candidates(), "rows:");
        marks.model(&view->folders(), "sidebar:");
        marks.model(&view->map(), "map:");
        QQuickWindow* window = &shown->window;
        marks.on(window, &QQuickWindow::afterAnimating, "frame: polish begins");
        marks.on(window, &QQuickWindow::beforeSynchronizing, "frame: sync begins");
        marks.on(window, &QQuickWindow::beforeRendering, "frame: render begins");
        marks.on(window, &QQuickWindow::afterRendering, "frame: render ends");
        QObject::connect(window, &QQuickWindow::afterRendering, window, [this] { ++rendered; });
        // The views' answers to the models: each delegate they make or take back.
        for (const char* name : {"diskRows", "sidebarFolders"}) {
            QObject* list = shown->root->findChild<QObject*>(QString::fromLatin1(name));
            marks.names.push_back(std::string(name) + ": delegates change");
            marks.on(list->property("contentItem").value<QQuickItem*>(), &QQuickItem::childrenChanged,
                     marks.names.back().c_str());
        }
        shown->frame();
    }

    template <class Done>
    static void awaitDone(Done done) {
        while (!done()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    // One scan, up to the frame that shows both of its results: the window's own
    // next frame, not a grab, which would paint the whole window again into an image.
    void scanShown() {
        view->analyze();
        awaitDone([&] {
            return !state->diskScanning() && !view->publishing() && view->candidates().settle(0) &&
                   view->candidates().count() == static_cast<int>(folderCount + fileCount);
        });
        const int before = rendered;
        shown->window.update();
        awaitDone([&] { return rendered > before; });
    }

    // First, so that it outlives every object whose signals it records.
    StepMarks marks;
    bench::BenchFolder folder;
    std::unique_ptr<AppState> appState = bench::benchState(folder, 0);
    std::unique_ptr<WorkspaceState> state;
    std::unique_ptr<DiskView> view;
    std::unique_ptr<bench::SceneWindow> shown;
    int rendered = 0;
};

// The GUI thread's own processor time, in ms: a step's work apart from the time the
// shared machine kept the thread waiting.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Prints the marks that fell into the step from `begin` to `end` (ms on the marks' clock).
void printStep(const StepMarks& marks, double begin, double end, double cpu) {
    std::fprintf(stderr, "step of %.1f ms wall, %.1f ms GUI-thread CPU, load %.1f\n", end - begin, cpu,
                 loadAverage());
    double last = begin;
    for (const auto& [at, what] : marks.marks) {
        if (at >= begin && at <= end) {
            std::fprintf(stderr, "  +%6.1f ms  %s\n", at - last, what);
            last = at;
        }
    }
    std::fprintf(stderr, "  +%6.1f ms  (step ends)\n", end - last);
}

// The longest time the software renderer drew one frame, from its marks.
double longestRender(const StepMarks& marks) {
    double longest = 0;
    double begin = -1;
    for (const auto& [at, what] : marks.marks) {
        if (std::string_view(what) == "frame: render begins") {
            begin = at;
        } else if (std::string_view(what) == "frame: render ends" && begin >= 0) {
            longest = std::max(longest, at - begin);
            begin = -1;
        }
    }
    return longest;
}

void ScanShown(benchmark::State& run) {
    DiskBench bench;
    bench.marks.marks.clear();
    // The first scan makes the screen's delegates for the first time; the later ones
    // find them made.
    double firstStep = -1;
    double firstStepCpu = -1;
    double longestStep = 0;
    double longestStepCpu = 0;
    double longest = 0;
    const char* trace = std::getenv("SORVEL_TRACE_STEPS");
    const double traced = trace ? std::atof(trace) : 0;
    for (auto _ : run) {
        // The GUI thread's longest step: the widest gap between two runs of a 1 ms timer.
        double since = bench.marks.now();
        double sinceCpu = threadCpuMs();
        const auto stepEnds = [&] {
            const double now = bench.marks.now();
            const double cpu = threadCpuMs();
            longestStep = std::max(longestStep, now - since);
            longestStepCpu = std::max(longestStepCpu, cpu - sinceCpu);
            if (trace && now - since > traced) {
                printStep(bench.marks, since, now, cpu - sinceCpu);
            }
            since = now;
            sinceCpu = cpu;
        };
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, stepEnds);
        probe.start(1);
        QElapsedTimer timer;
        timer.start();
        bench.scanShown();
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        probe.stop();
        // The last step, up to the frame that shows the scan, ends no gap of the probe.
        stepEnds();
        run.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        if (firstStep < 0) {
            firstStep = longestStep;
            firstStepCpu = longestStepCpu;
            longestStep = 0;
            longestStepCpu = 0;
        }
    }
    run.counters["max_ms"] = longest * 1000;
    run.counters["first_scan_longest_step_ms"] = firstStep;
    run.counters["first_scan_longest_step_cpu_ms"] = firstStepCpu;
    run.counters["longest_step_ms"] = longestStep;
    run.counters["longest_step_cpu_ms"] = longestStepCpu;
    run.counters["load_average"] = loadAverage();
    run.counters["longest_render_ms"] = longestRender(bench.marks);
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
