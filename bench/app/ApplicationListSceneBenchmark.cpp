// What the list screens cost offscreen with the software renderer: the first frame
// of the application list over 10,000 applications (and how many row delegates it
// made against the rows it shows), and expanding and ticking a category of 10,000
// files in the related-files list, each up to the frame that shows it.
//
//   build/release/bench/app/ApplicationListSceneBenchmark

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <algorithm>

#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>

#include <app/state/uninstaller/RelatedFileListModel.hpp>
#include <app/ui/ApplicationSetup.hpp>
#include <app/ui/EngineSetup.hpp>

#include "SceneBench.hpp"
#include "UninstallerBenchSupport.hpp"

Q_IMPORT_QML_PLUGIN(SorvelPlugin)

namespace {

using sorvel::AppState;
using sorvel::bench::BenchFolder;

std::unique_ptr<AppState> measuredFirst(const BenchFolder& folder, std::size_t count, std::size_t bigGroup) {
    auto state = sorvel::bench::benchState(folder, count, bigGroup);
    state->refresh();
    sorvel::bench::deliverUntil(
        *state, [&] { return state->reports().contains("/Applications/App 0.app"); }, [](qint64) {});
    return state;
}

// Every application measured: a report that arrives during a round is a step of its
// own, not the round's.
std::unique_ptr<AppState> measuredAll(const BenchFolder& folder, std::size_t count, std::size_t bigGroup) {
    auto state = measuredFirst(folder, count, bigGroup);
    if (!state->settleJobs(60'000)) {
        qFatal("the measurements did not end");
    }
    return state;
}

QVariantMap sceneProperties(AppState& state, QObject* workspace) {
    QVariantMap properties{{"appState", QVariant::fromValue(static_cast<QObject*>(&state))}};
    if (workspace) {
        properties.insert("workspace", QVariant::fromValue(workspace));
    }
    return properties;
}

// The uninstaller's lists over `state` (and `workspace`, where the scene needs one).
struct Shown : sorvel::bench::SceneWindow {
    Shown(const QByteArray& qml, AppState& state, QObject* workspace, QSize size)
        : SceneWindow(qml, sceneProperties(state, workspace), size) {}
};

void FirstFrameOfTheList(benchmark::State& run) {
    const BenchFolder folder;
    auto state = measuredFirst(folder, 10'000, 0);
    QObject workspace;
    double longest = 0;
    int delegates = 0;
    int shownRows = 0;
    for (auto _ : run) {
        QElapsedTimer timer;
        timer.start();
        Shown shown("import Sorvel\nApplicationList {}\n", *state, &workspace, {244, 560});
        shown.frame();
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        run.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        delegates = sorvel::bench::countVisibleNamed(shown.root, QStringLiteral("applicationRow"));
        auto* rows = shown.root->findChild<QQuickItem*>(QStringLiteral("applicationRows"));
        shownRows = static_cast<int>(rows->height() / 77.0) + 1; // 70 high, 7 apart
    }
    run.counters["max_ms"] = longest * 1000;
    run.counters["delegates"] = delegates;
    run.counters["shown_rows"] = shownRows;
}

// As the detail column's list makes them: only the rows in view (no buffer).
const QByteArray relatedList = R"(
import QtQuick
import Sorvel
ListView {
    id: view
    required property AppState appState
    readonly property var rows: appState.relatedFiles
    cacheBuffer: 0
    model: rows
    delegate: RelatedFileRow {
        width: view.width
        rows: view.rows
        grouped: !view.rows.flat
    }
}
)";

// Opening (then closing) the cache category of 10,000 files, up to the frame.
void ExpandALargeGroup(benchmark::State& run) {
    const BenchFolder folder;
    auto state = measuredAll(folder, 10, 10'000);
    Shown shown(relatedList, *state, nullptr, {560, 720});
    shown.frame();
    sorvel::RelatedFileListModel& rows = state->relatedFileRows();
    double longest = 0;
    double model = 0;
    int delegates = 0;
    for (auto _ : run) {
        QElapsedTimer timer;
        timer.start();
        rows.toggleExpanded(1);
        model += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        shown.frame();
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        run.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        delegates =
            std::max(delegates, sorvel::bench::countVisibleNamed(shown.root, QStringLiteral("candidateRow")));
    }
    run.counters["max_ms"] = longest * 1000;
    run.counters["model_ms"] = model * 1000 / static_cast<double>(run.iterations());
    run.counters["rows"] = rows.rowCount();
    run.counters["file_delegates"] = delegates;
}

// Ticking (then unticking) all 10,000 files of the category by its box, up to the frame.
void ToggleALargeGroup(benchmark::State& run) {
    const BenchFolder folder;
    auto state = measuredAll(folder, 10, 10'000);
    Shown shown(relatedList, *state, nullptr, {560, 720});
    sorvel::RelatedFileListModel& rows = state->relatedFileRows();
    rows.toggleExpanded(1);
    shown.frame();
    double longest = 0;
    for (auto _ : run) {
        QElapsedTimer timer;
        timer.start();
        rows.toggleMark(1);
        shown.frame();
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        run.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
    }
    run.counters["max_ms"] = longest * 1000;
    run.counters["selected"] = static_cast<double>(state->selectedFiles().size());
}

// The frame alone, for the share of the software renderer in the two above.
void FrameOfTheExpandedGroup(benchmark::State& run) {
    const BenchFolder folder;
    auto state = measuredAll(folder, 10, 10'000);
    Shown shown(relatedList, *state, nullptr, {560, 720});
    state->relatedFileRows().toggleExpanded(1);
    shown.frame();
    for (auto _ : run) {
        QElapsedTimer timer;
        timer.start();
        shown.root->update();
        shown.frame();
        run.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
}

BENCHMARK(FirstFrameOfTheList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(ExpandALargeGroup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ToggleALargeGroup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(FrameOfTheExpandedGroup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    return sorvel::bench::runSceneBenchmarks(argc, argv);
}
