// What the system screens cost on the GUI thread offscreen with the software
// renderer, each step up to the frame that shows it (median of 20):
//
//   - a status sample of 5,000 processes handed to the process table of the status
//     screen (filtered, sorted, the rows moved in place, the delegates updated);
//   - a keystroke in the components search over 2,000 startup items, as one owner
//     group and as 2,000 groups, in the components browser.
//
//   build/release/bench/app/SystemScreensSceneBenchmark

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <algorithm>
#include <functional>
#include <random>

#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>

#include <app/state/system/SystemComponentsView.hpp>
#include <app/state/system/SystemProcessListModel.hpp>
#include <app/ui/ApplicationSetup.hpp>
#include <app/ui/EngineSetup.hpp>

#include "SceneBench.hpp"
#include "UninstallerBenchSupport.hpp"

// Both scenes import Sorvel by name. This line links the static QML plugin into the program and
// registers it; without it the import would not resolve.
Q_IMPORT_QML_PLUGIN(SorvelPlugin)

namespace {

using namespace sorvel;

using Shown = sorvel::bench::SceneWindow;

// Times each step up to the frame that shows it; the slowest as max_ms.
void framesOf(benchmark::State& run, Shown& shown, const std::function<void()>& step) {
    double longest = 0;
    for (auto _ : run) {
        QElapsedTimer timer;
        timer.start();
        step();
        shown.frame();
        // SetIterationTime takes seconds. The clock is read after frame() has grabbed the window,
        // so the time holds the drawing as well as the step.
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        run.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
    }
    run.counters["max_ms"] = longest * 1000;
}

// The seed fixes the cpu and memory draws, so each run of the program gets the same samples. Names
// depend on the index alone: 40 different ones, each shared by 125 processes, so a sort by name
// meets many ties.
std::vector<WorkspaceProcessRecord> processes(std::uint64_t seed) {
    static const char* const names[] = {
        "chrome", "Web Content", "kworker/3:1-events", "systemd",    "bash", "Worker 12",
        "node",   "python3",     "Диспетчер",          "gnome-shell"};
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> cpu(0, 120);
    std::uniform_int_distribution<std::uint64_t> memory(1'000'000, 4'000'000'000);
    std::vector<WorkspaceProcessRecord> result;
    for (int index = 0; index < 5'000; ++index) {
        // An even seed gives every 250th process, 20 in all, a pid outside the usual 100 to 5099:
        // index 250 has pid 350 with seed 1 and 100350 with seed 2. Going from one sample to the
        // other thus takes 20 pids away and brings 20 new ones, while the rest stay with new
        // figures.
        const bool replaced = seed % 2 == 0 && index % 250 == 0;
        const std::int32_t pid = 100 + index + (replaced ? 100'000 : 0);
        // The last number follows from the pid, so a process found in both samples keeps it. Every
        // 17th process has no cpu value, which puts missing values into the sort too.
        result.push_back({pid,
                          std::string(names[index % std::size(names)]) + " " + std::to_string(index % 40),
                          index % 17 == 0 ? std::nullopt : std::optional(cpu(random)), memory(random),
                          static_cast<std::uint64_t>(pid) * 7});
    }
    return result;
}

const QByteArray processTable = R"(
import QtQuick
import Sorvel
SystemMonitorProcesses {
    required property var model
    processes: model
}
)";

void ProcessSampleToFrame(benchmark::State& run, SystemProcessSort sort) {
    SystemProcessListModel model;
    model.setSort(sort);
    // Both samples are built before the timing starts, so making them is not counted.
    std::vector<std::vector<WorkspaceProcessRecord>> samples{processes(1), processes(2)};
    // The table starts with the second sample because the first timed step hands over samples[0];
    // no step repeats the sample already shown.
    model.setSample(samples[1]);
    Shown shown(processTable, {{"model", QVariant::fromValue(static_cast<QObject*>(&model))}}, {720, 320});
    shown.frame();
    std::size_t next = 0;
    framesOf(run, shown, [&] { model.setSample(samples[next++ % 2]); });
}

// `groups` must not be zero, as it divides the index: 1 puts all items under owner0, 2,000 gives
// each item an owner of its own.
SystemInventory startupInventory(std::size_t groups) {
    SystemInventory inventory;
    for (std::size_t index = 0; index < 2'000; ++index) {
        const std::string path =
            "/home/u/Library/LaunchAgents/org.example.agent" + std::to_string(index) + ".plist";
        const std::string owner = "org.example.owner" + std::to_string(index % groups);
        inventory.items.push_back(
            SystemItem::make(path, URL::fileURL(path), "org.example.agent" + std::to_string(index),
                             SystemItemKind::launchAgent, "Owner " + std::to_string(index % groups), owner,
                             SystemItemStatus::unknown, std::nullopt));
    }
    return inventory;
}

const QByteArray browser = R"(
import QtQuick
import Sorvel
SystemModulesView {}
)";

void KeystrokeToFrame(benchmark::State& run, std::size_t groups) {
    // The order of these locals matters: they are destroyed in reverse, so the scene goes before
    // the objects it is bound to, and the folder goes last.
    const bench::BenchFolder folder;
    auto state = bench::benchState(folder, 10);
    state->setModule(Module::startup);
    SystemComponentsView components(*state, nullptr);
    state->presentSystemInventory(startupInventory(groups));
    Shown shown(browser,
                {{"appState", QVariant::fromValue(static_cast<QObject*>(state.get()))},
                 {"components", QVariant::fromValue(static_cast<QObject*>(&components))}},
                {1000, 720});
    shown.frame();
    // "agent" occurs in all 2,000 identifiers, "agent1" in 1,111 of them (1, 10 to 19, 100 to 199,
    // 1000 to 1999), so the query alternately narrows and widens.
    const QString queries[] = {QStringLiteral("agent1"), QStringLiteral("agent")};
    std::size_t next = 0;
    framesOf(run, shown, [&] { components.setQuery(queries[next++ % 2]); });
}

// Manual time is required because framesOf reports through SetIterationTime. Twenty iterations
// hand over each of the two samples ten times.
BENCHMARK_CAPTURE(ProcessSampleToFrame, by_cpu, SystemProcessSort::cpu)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(ProcessSampleToFrame, by_name, SystemProcessSort::name)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(KeystrokeToFrame, one_group, 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(KeystrokeToFrame, groups_2000, 2000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace

// The benchmarks above register themselves before main begins; the application object their
// windows need is made inside this call.
int main(int argc, char** argv) {
    return sorvel::bench::runSceneBenchmarks(argc, argv);
}
