// What the uninstall flow's views cost offscreen with the software renderer, each
// step up to the frame that shows it: the confirmation sheet of a 100,000-item plan
// (the engine's cap) and opening its file list; the result banner of a
// 100,000-item result and opening its list; the detail column of an application
// with a 10,000-file cache group and opening that group. Each also counts the row
// delegates made, against the 100,000 rows.
//
//   build/release/bench/app/RemovalFlowBenchmark

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <algorithm>
#include <ctime>
#include <vector>

#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>

#include <app/state/ApplicationDetail.hpp>
#include <app/state/RelatedFileListModel.hpp>
#include <app/state/RemovalConfirmation.hpp>
#include <app/state/RemovalResultSummary.hpp>
#include <app/ui/ApplicationSetup.hpp>
#include <app/ui/EngineSetup.hpp>

#include "SceneBench.hpp"
#include "UninstallerBenchSupport.hpp"

Q_IMPORT_QML_PLUGIN(SorvelPlugin)

namespace {

using sorvel::AppState;
using sorvel::bench::BenchFolder;

constexpr std::size_t planSize = 100'000;

QQuickItem* findNamed(QObject* root, const QString& name) {
    return root->findChild<QQuickItem*>(name);
}

// A sheet opens in the window's overlay: the whole tree is searched, and the event
// loop runs before each frame.
struct Shown : sorvel::bench::SceneWindow {
    using SceneWindow::SceneWindow;

    // What the event loop delivers first (a popup opens on it), then the frame.
    void frame() {
        QCoreApplication::processEvents();
        window.grabWindow();
    }
    // The whole window, the sheet's overlay included.
    QQuickItem* tree() {
        return window.contentItem()->parentItem() ? window.contentItem()->parentItem() : root;
    }
};

// The GUI thread's own CPU time, in seconds: what a step costs whatever else the
// machine runs.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

QVariant object(QObject* value) {
    return QVariant::fromValue(value);
}

sorvel::FileCandidate file(std::size_t index) {
    const std::string path = "/home/u/.cache/org.example.app0/part" + std::to_string(index);
    return {path,
            sorvel::URL::fileURL(path),
            "part" + std::to_string(index),
            "org.example.app0",
            sorvel::FileCategory::cache,
            4096,
            false,
            sorvel::CandidateEligibility::confirmed(),
            std::nullopt,
            std::nullopt};
}

sorvel::RemovalPlan bigPlan(const std::vector<sorvel::FileCandidate>& files) {
    return sorvel::RemovalPlan{sorvel::UUID::random(), files, {"org.example.app0"}, 4096 * planSize, false};
}

const QByteArray sheetScene = R"(
import QtQuick
import Sorvel
Item {
    id: window
    required property RemovalConfirmation confirmation
    SheetHost {
        objectName: "host"
        open: window.confirmation.open
        key: window.confirmation.planID
        dismissible: !window.confirmation.removing
        onDismissRequested: window.confirmation.dismiss()
        content: Component {
            ConfirmationView {
                confirmation: window.confirmation
            }
        }
    }
}
)";

// Publishing a 100,000-item plan, up to the frame of the sheet.
void SheetOfAFullPlan(benchmark::State& run) {
    const BenchFolder folder;
    auto state = sorvel::bench::benchState(folder, 10);
    std::vector<sorvel::FileCandidate> files;
    for (std::size_t index = 0; index < planSize; ++index) {
        files.push_back(file(index));
    }
    sorvel::RemovalConfirmation confirmation(*state);
    Shown shown(sheetScene, {{"confirmation", object(&confirmation)}}, {640, 720});
    shown.frame();
    double longest = 0;
    double model = 0;
    for (auto _ : run) {
        sorvel::RemovalPlan plan = bigPlan(files);
        QElapsedTimer timer;
        timer.start();
        state->publishPlan(std::move(plan), {});
        model += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        shown.frame();
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        run.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        if (findNamed(shown.tree(), QStringLiteral("host"))->property("body").value<QQuickItem*>() ==
            nullptr) {
            qFatal("the sheet did not open");
        }
        run.PauseTiming();
        state->discardPlan();
        state->jobs().waitForIdle(1000);
        QCoreApplication::sendPostedEvents();
        shown.frame();
        run.ResumeTiming();
    }
    run.counters["max_ms"] = longest * 1000;
    run.counters["model_ms"] = model * 1000 / static_cast<double>(run.iterations());
}

// Opening (then closing) the sheet's list of 100,000 files, up to the frame.
void OpenTheSheetsFileList(benchmark::State& run) {
    const BenchFolder folder;
    auto state = sorvel::bench::benchState(folder, 10);
    std::vector<sorvel::FileCandidate> files;
    for (std::size_t index = 0; index < planSize; ++index) {
        files.push_back(file(index));
    }
    sorvel::RemovalConfirmation confirmation(*state);
    Shown shown(sheetScene, {{"confirmation", object(&confirmation)}}, {640, 720});
    state->publishPlan(bigPlan(files), {});
    shown.frame();
    // The live content (a replaced one may still wait for its deletion).
    auto* sheet = findNamed(shown.tree(), QStringLiteral("host"))->property("body").value<QQuickItem*>();
    if (sheet == nullptr) {
        qFatal("no sheet");
    }
    double longest = 0;
    int delegates = 0;
    for (auto _ : run) {
        const bool opening = !sheet->property("filesExpanded").toBool();
        QElapsedTimer timer;
        timer.start();
        sheet->setProperty("filesExpanded", opening);
        shown.frame();
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        run.SetIterationTime(seconds);
        if (opening) {
            longest = std::max(longest, seconds);
            delegates = std::max(delegates, sorvel::bench::countVisibleNamed(shown.window.contentItem(),
                                                                             QStringLiteral("fileName")));
        }
    }
    run.counters["max_open_ms"] = longest * 1000;
    run.counters["file_delegates"] = delegates;
}

std::vector<sorvel::RemovalItemResult> bigResult() {
    std::vector<sorvel::RemovalItemResult> items;
    for (std::size_t index = 0; index < planSize; ++index) {
        items.push_back({file(index).url, std::nullopt,
                         index % 10 == 0 ? sorvel::RemovalStatus::skipped("Файл изменился")
                                         : sorvel::RemovalStatus::deleted(),
                         4096, std::nullopt});
    }
    return items;
}

const QByteArray bannerScene = R"(
import QtQuick
import Sorvel
ResultBanner {
    objectName: "banner"
}
)";

// Recording a 100,000-item result, up to the frame of the banner; then opening
// its list. (Every round adds the result to the history as well.)
void BannerOfAFullResult(benchmark::State& run) {
    const BenchFolder folder;
    auto state = sorvel::bench::benchState(folder, 10);
    const std::vector<sorvel::RemovalItemResult> items = bigResult();
    sorvel::RemovalResultSummary summary(*state);
    Shown shown(bannerScene, {{"summary", object(&summary)}}, {640, 400});
    shown.frame();
    double longest = 0;
    double longestOpen = 0;
    double model = 0;
    int delegates = 0;
    double longestAnswer = 0;
    std::vector<double> openings;
    std::vector<double> openingsCPU;
    for (auto _ : run) {
        // Made as the removal's worker makes it, before the GUI thread sees it.
        run.PauseTiming();
        auto result = std::make_shared<const sorvel::RemovalResult>(
            sorvel::RemovalResult{sorvel::UUID::random(), std::chrono::system_clock::now(), items});
        run.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        state->recordRemovalResult(std::move(result));
        model = std::max(model, static_cast<double>(timer.nsecsElapsed()) / 1e9);
        shown.frame();
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        const double openingCPU = threadSeconds();
        shown.root->setProperty("expanded", true);
        shown.frame();
        const double opening = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        openingsCPU.push_back(threadSeconds() - openingCPU);
        run.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        longestOpen = std::max(longestOpen, opening);
        openings.push_back(opening);
        delegates = std::max(delegates, sorvel::bench::countVisibleNamed(shown.window.contentItem(),
                                                                         QStringLiteral("resultStatus")));
        run.PauseTiming();
        // The save and the lookup of what the result deleted end on workers; each
        // delivery is a GUI step of its own.
        while (state->jobs().unfinished() > 0) {
            state->jobs().waitForIdle(1);
            QElapsedTimer delivery;
            delivery.start();
            QCoreApplication::sendPostedEvents();
            longestAnswer = std::max(longestAnswer, static_cast<double>(delivery.nsecsElapsed()) / 1e9);
        }
        run.ResumeTiming();
    }
    run.counters["max_delivery_ms"] = longestAnswer * 1000;
    run.counters["max_ms"] = longest * 1000;
    run.counters["max_open_ms"] = longestOpen * 1000;
    run.counters["median_open_ms"] = median(openings) * 1000;
    run.counters["median_open_cpu_ms"] = median(openingsCPU) * 1000;
    run.counters["max_open_cpu_ms"] = *std::max_element(openingsCPU.begin(), openingsCPU.end()) * 1000;
    run.counters["status_delegates"] = delegates;
    run.counters["max_record_ms"] = model * 1000;
}

const QByteArray detailScene = R"(
import QtQuick
import Sorvel
DetailView {
}
)";

std::unique_ptr<AppState> measuredFirst(const BenchFolder& folder, std::size_t bigGroup) {
    auto state = sorvel::bench::benchState(folder, 10, bigGroup);
    state->refresh();
    sorvel::bench::deliverUntil(
        *state, [&] { return state->reports().contains("/Applications/App 0.app"); }, [](qint64) {});
    return state;
}

// Selecting an application with a 10,000-file group, up to the frame of its column;
// then opening (and closing) the group.
void DetailOfALargeGroup(benchmark::State& run) {
    const BenchFolder folder;
    auto state = measuredFirst(folder, 10'000);
    sorvel::ApplicationDetail detail(*state);
    QObject workspace;
    Shown shown(
        detailScene,
        {{"appState", object(state.get())}, {"detail", object(&detail)}, {"workspace", object(&workspace)}},
        {560, 720});
    state->select(std::string("/Applications/App 1.app"));
    shown.frame();
    double longest = 0;
    double longestOpen = 0;
    double model = 0;
    double openModel = 0;
    double idleFrame = 0;
    std::vector<double> openings;
    std::vector<double> unchangedFrames;
    std::vector<double> openingsCPU;
    // The opening's rows are made while the frame polishes the list; the rest of
    // the frame is drawing it.
    std::vector<double> polishes;
    QElapsedTimer frameTimer;
    double polished = 0;
    QObject::connect(
        &shown.window, &QQuickWindow::beforeSynchronizing, &shown.window,
        [&] { polished = static_cast<double>(frameTimer.nsecsElapsed()) / 1e9; }, Qt::DirectConnection);
    int delegates = 0;
    for (auto _ : run) {
        QElapsedTimer timer;
        timer.start();
        state->select(std::string("/Applications/App 0.app"));
        model = std::max(model, static_cast<double>(timer.nsecsElapsed()) / 1e9);
        shown.frame();
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        const double openingCPU = threadSeconds();
        state->relatedFileRows().toggleExpanded(1);
        openModel = std::max(openModel, static_cast<double>(timer.nsecsElapsed()) / 1e9);
        frameTimer.start();
        shown.frame();
        polishes.push_back(polished);
        openingsCPU.push_back(threadSeconds() - openingCPU);
        const double opening = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        run.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        longestOpen = std::max(longestOpen, opening);
        openings.push_back(opening);
        delegates = std::max(delegates, sorvel::bench::countVisibleNamed(shown.window.contentItem(),
                                                                         QStringLiteral("candidateRow")));
        // The same frame with nothing new in it: what drawing the column costs alone.
        timer.restart();
        shown.frame();
        unchangedFrames.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        idleFrame = std::max(idleFrame, unchangedFrames.back());
        run.PauseTiming();
        state->select(std::string("/Applications/App 1.app"));
        shown.frame();
        run.ResumeTiming();
    }
    run.counters["max_ms"] = longest * 1000;
    run.counters["max_open_ms"] = longestOpen * 1000;
    run.counters["median_open_ms"] = median(openings) * 1000;
    run.counters["max_unchanged_frame_ms"] = idleFrame * 1000;
    run.counters["median_unchanged_frame_ms"] = median(unchangedFrames) * 1000;
    run.counters["median_open_cpu_ms"] = median(openingsCPU) * 1000;
    run.counters["max_open_cpu_ms"] = *std::max_element(openingsCPU.begin(), openingsCPU.end()) * 1000;
    run.counters["median_open_polish_ms"] = median(polishes) * 1000;
    run.counters["max_open_polish_ms"] = *std::max_element(polishes.begin(), polishes.end()) * 1000;
    // The view models' share of each: the selection, and the rows' insertion.
    run.counters["max_select_model_ms"] = model * 1000;
    run.counters["max_open_model_ms"] = openModel * 1000;
    run.counters["rows"] = state->relatedFileRows().rowCount();
    run.counters["file_delegates"] = delegates;
}

BENCHMARK(SheetOfAFullPlan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(OpenTheSheetsFileList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BannerOfAFullResult)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(DetailOfALargeGroup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv) {
    return sorvel::bench::runSceneBenchmarks(argc, argv);
}
