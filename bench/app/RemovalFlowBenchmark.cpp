// What the uninstall flow's views cost offscreen with the software renderer, each
// step up to the frame that shows it: the confirmation sheet of a 100,000-item plan
// (the engine's cap) and opening its file list; the result banner of a
// 100,000-item result and opening its list; the detail column of an application
// with a 10,000-file cache group and opening that group. Each also counts the row
// delegates made, against the 100,000 rows.
//
//   build/release/bench/app/RemovalFlowBenchmark
//
// The openings give their median, 90th percentile and worst, in wall time and in
// the GUI thread's own CPU time. With SORVEL_TRACE_STEPS=<ms> set, every opening
// longer than that prints its parts (the event loop's pass, the polish that makes
// the rows, the drawing), the page faults it took and the collections of the QML
// heap that ran in it.

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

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

// The GUI thread's own CPU time, in seconds: what a step costs whatever else the
// machine runs.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The page faults the GUI thread has taken so far (those served from memory).
long threadFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The collections of the QML heap so far, counted only while steps are traced.
int collections = 0;
const char* const traceSteps = std::getenv("SORVEL_TRACE_STEPS");

void countCollections(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && std::string_view(context.category) == "qt.qml.gc.statistics") {
        collections += message.contains(QStringLiteral("Marked object in")) ? 1 : 0;
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// Tells when the window is asked to draw a frame.
struct UpdateRequests : QObject {
    std::function<void()> seen;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest && seen) {
            seen();
        }
        return false;
    }
};

// A sheet opens in the window's overlay: the whole tree is searched, and the event
// loop runs before each frame.
struct Shown : sorvel::bench::SceneWindow {
    Shown(const QByteArray& qml, const QVariantMap& properties, QSize size)
        : SceneWindow(qml, properties, size) {
        // A frame may also be drawn inside the event loop's pass (an update request):
        // it starts with the request, polishes, then synchronizes.
        window.installEventFilter(&requests);
        requests.seen = [this] {
            animated = clock.nsecsElapsed();
        };
        QObject::connect(
            &window, &QQuickWindow::beforeSynchronizing, &window, [this] { polished = clock.nsecsElapsed(); },
            Qt::DirectConnection);
        clock.start();
    }

    // What the event loop delivers first (a popup opens on it), then the frame.
    void frame() {
        const qint64 start = clock.nsecsElapsed();
        animated = -1;
        polished = -1;
        QCoreApplication::processEvents();
        const qint64 delivered = clock.nsecsElapsed();
        const bool drawnInPass = animated >= 0 && polished >= animated;
        const qint64 frameStart = drawnInPass ? animated : delivered;
        const qint64 synchronized = drawnInPass ? polished : -1;
        polished = -1;
        window.grabWindow();
        const qint64 end = clock.nsecsElapsed();
        // The polish of the frame drawn in the pass, else the grab's.
        const qint64 polishEnd = synchronized >= 0 ? synchronized : (polished >= 0 ? polished : delivered);
        events = static_cast<double>(frameStart - start) / 1e9;
        polish = static_cast<double>(polishEnd - frameStart) / 1e9;
        draw = static_cast<double>(end - polishEnd) / 1e9;
    }
    // The whole window, the sheet's overlay included.
    QQuickItem* tree() {
        return window.contentItem()->parentItem() ? window.contentItem()->parentItem() : root;
    }

    UpdateRequests requests;
    QElapsedTimer clock;
    qint64 animated = -1;
    qint64 polished = -1;
    // The last frame's parts: the event loop's pass before the frame, the polish (the
    // rows made), the synchronizing and drawing (with the grab, if the pass drew).
    double events = 0;
    double polish = 0;
    double draw = 0;
};

double percentile(std::vector<double> values, double share);

// One kind of step, measured each time from `begin()` to `end()`: wall time, the
// GUI thread's CPU time and its page faults.
class Steps {
public:
    explicit Steps(const char* name) : m_name(name) {}

    void begin() {
        m_timer.start();
        m_cpu = threadSeconds();
        m_faults = threadFaults();
        m_collections = collections;
    }
    // The step ends with `frame`, whose parts are traced.
    double end(const Shown& frame) {
        const double wall = static_cast<double>(m_timer.nsecsElapsed()) / 1e9;
        const double cpu = threadSeconds() - m_cpu;
        const long faults = threadFaults() - m_faults;
        m_wall.push_back(wall);
        m_cpus.push_back(cpu);
        m_pageFaults.push_back(static_cast<double>(faults));
        if (traceSteps && wall * 1000 > std::atof(traceSteps)) {
            double load = 0;
            getloadavg(&load, 1);
            std::fprintf(stderr,
                         "%s %zu: %.1f ms (CPU %.1f), events %.1f, polish %.1f, draw %.1f ms; "
                         "%ld page faults, %d collections; load %.1f\n",
                         m_name, m_wall.size(), wall * 1000, cpu * 1000, frame.events * 1000,
                         frame.polish * 1000, frame.draw * 1000, faults, collections - m_collections, load);
        }
        return wall;
    }
    // `<prefix>_ms` and `<prefix>_cpu_ms` as median, p90 and max, and the page faults'.
    void report(benchmark::State& run, const std::string& prefix) const {
        const auto put = [&](const std::string& name, const std::vector<double>& values, double scale) {
            run.counters["median_" + name] = percentile(values, 0.5) * scale;
            run.counters["p90_" + name] = percentile(values, 0.9) * scale;
            run.counters["max_" + name] = percentile(values, 1) * scale;
        };
        put(prefix + "_ms", m_wall, 1000);
        put(prefix + "_cpu_ms", m_cpus, 1000);
        put(prefix + "_faults", m_pageFaults, 1);
    }

private:
    const char* m_name;
    QElapsedTimer m_timer;
    double m_cpu = 0;
    long m_faults = 0;
    int m_collections = 0;
    std::vector<double> m_wall;
    std::vector<double> m_cpus;
    std::vector<double> m_pageFaults;
};

// The value below which `share` of the values lie (1: the largest).
double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    const auto at =
        values.begin() + std::min(static_cast<std::ptrdiff_t>(values.size()) - 1,
                                  static_cast<std::ptrdiff_t>(share * static_cast<double>(values.size())));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

double median(std::vector<double> values) {
    return percentile(std::move(values), 0.5);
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
    double model = 0;
    int delegates = 0;
    double longestAnswer = 0;
    Steps openings("banner opening after its record");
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
        openings.begin();
        shown.root->setProperty("expanded", true);
        shown.frame();
        openings.end(shown);
        run.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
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
    openings.report(run, "open");
    run.counters["status_delegates"] = delegates;
    run.counters["max_record_ms"] = model * 1000;
}

// Opening (then closing) the list of a 100,000-item result in its banner, up to the
// frame: the rows are made anew each time.
void OpenTheBannersList(benchmark::State& run) {
    const BenchFolder folder;
    auto state = sorvel::bench::benchState(folder, 10);
    sorvel::RemovalResultSummary summary(*state);
    Shown shown(bannerScene, {{"summary", object(&summary)}}, {640, 400});
    state->recordRemovalResult(std::make_shared<const sorvel::RemovalResult>(
        sorvel::RemovalResult{sorvel::UUID::random(), std::chrono::system_clock::now(), bigResult()}));
    state->jobs().waitForIdle(10'000);
    QCoreApplication::sendPostedEvents();
    shown.frame();
    Steps openings("banner opening");
    int delegates = 0;
    for (auto _ : run) {
        openings.begin();
        shown.root->setProperty("expanded", true);
        shown.frame();
        run.SetIterationTime(openings.end(shown));
        delegates = std::max(delegates, sorvel::bench::countVisibleNamed(shown.window.contentItem(),
                                                                         QStringLiteral("resultStatus")));
        run.PauseTiming();
        shown.root->setProperty("expanded", false);
        shown.frame();
        run.ResumeTiming();
    }
    openings.report(run, "open");
    run.counters["status_delegates"] = delegates;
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
    double model = 0;
    double openModel = 0;
    double idleFrame = 0;
    Steps openings("group opening");
    Steps deletions("earlier lists deleted");
    std::vector<double> unchangedFrames;
    // The opening's rows are made while the frame polishes the list; the rest of
    // the frame is drawing it.
    std::vector<double> polishes;
    int delegates = 0;
    for (auto _ : run) {
        QElapsedTimer timer;
        timer.start();
        state->select(std::string("/Applications/App 0.app"));
        model = std::max(model, static_cast<double>(timer.nsecsElapsed()) / 1e9);
        shown.frame();
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        // The lists of the earlier entries go on the event loop's next pass, a step
        // of its own before the user can open a group.
        deletions.begin();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        deletions.end(shown);
        timer.restart();
        openings.begin();
        state->relatedFileRows().toggleExpanded(1);
        openModel = std::max(openModel, static_cast<double>(timer.nsecsElapsed()) / 1e9);
        shown.frame();
        polishes.push_back(shown.polish);
        openings.end(shown);
        run.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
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
    openings.report(run, "open");
    deletions.report(run, "deletion");
    run.counters["max_unchanged_frame_ms"] = idleFrame * 1000;
    run.counters["median_unchanged_frame_ms"] = median(unchangedFrames) * 1000;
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
BENCHMARK(OpenTheBannersList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(DetailOfALargeGroup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv) {
    if (traceSteps) {
        QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.gc.statistics.debug=true"));
        qInstallMessageHandler(countCollections);
    }
    return sorvel::bench::runSceneBenchmarks(argc, argv);
}
