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

#include <app/state/uninstaller/ApplicationDetail.hpp>
#include <app/state/uninstaller/RelatedFileListModel.hpp>
#include <app/state/uninstaller/RemovalConfirmation.hpp>
#include <app/state/uninstaller/RemovalResultSummary.hpp>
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

// A moment of a frame: when, and the GUI thread's CPU time and page faults then.
struct Mark {
    qint64 at = -1;
    double cpu = 0;
    long faults = 0;

    static Mark now(const QElapsedTimer& clock) {
        return {clock.nsecsElapsed(), threadSeconds(), threadFaults()};
    }
    bool seen() const { return at >= 0; }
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
            animated = Mark::now(clock);
        };
        QObject::connect(
            &window, &QQuickWindow::beforeSynchronizing, &window, [this] { polished = clock.nsecsElapsed(); },
            Qt::DirectConnection);
        // A frame's step ends with its drawing: the grab's copy of the window's pixels
        // (a fresh image of a few megabytes, its pages faulted in) is the benchmark's
        // own, which the program never makes.
        QObject::connect(
            &window, &QQuickWindow::afterRendering, &window, [this] { rendered = Mark::now(clock); },
            Qt::DirectConnection);
        clock.start();
    }

    // What the event loop delivers first (a popup opens on it), then the frame; and
    // the grab's frame, drawn when the first left something to settle (a layout
    // takes the rows' height a frame later): in the program, a second frame.
    void frame() {
        started = Mark::now(clock);
        const Mark start = started;
        animated = {};
        polished = -1;
        rendered = {};
        QCoreApplication::processEvents();
        const Mark delivered = Mark::now(clock);
        const bool drawnInPass = animated.seen() && polished >= animated.at;
        const Mark frameStart = drawnInPass ? animated : delivered;
        const qint64 synchronized = drawnInPass ? polished : -1;
        const Mark drawnFirst = rendered;
        polished = -1;
        rendered = {};
        const Mark grabbed = Mark::now(clock);
        window.grabWindow();
        const Mark drawnAgain = rendered;
        last = drawnAgain.seen() ? drawnAgain : drawnFirst.seen() ? drawnFirst : Mark::now(clock);
        // The polish of the frame drawn in the pass, else the grab's.
        const qint64 polishEnd = synchronized >= 0 ? synchronized : (polished >= 0 ? polished : delivered.at);
        events = static_cast<double>(frameStart.at - start.at) / 1e9;
        polish = static_cast<double>(polishEnd - frameStart.at) / 1e9;
        draw = static_cast<double>(last.at - polishEnd) / 1e9;
        // The longest of the steps: the events before the frame, the frame of the
        // pass, the rest of the pass, the grab's frame.
        longest = {};
        const auto part = [this](const Mark& from, const Mark& to) {
            if (from.seen() && to.seen() && to.at - from.at > longest.at) {
                longest = {to.at - from.at, to.cpu - from.cpu, to.faults - from.faults};
            }
        };
        part(start, frameStart);
        if (drawnInPass && drawnFirst.seen()) {
            part(animated, drawnFirst);
            part(drawnFirst, delivered);
        }
        part(grabbed, drawnAgain);
    }
    // The whole window, the sheet's overlay included.
    QQuickItem* tree() {
        return window.contentItem()->parentItem() ? window.contentItem()->parentItem() : root;
    }

    UpdateRequests requests;
    QElapsedTimer clock;
    Mark animated;
    qint64 polished = -1;
    Mark rendered;
    // When the last frame() began, and when its drawing ended.
    Mark started;
    Mark last;
    // The last frame's parts: the event loop's pass before the frame, the polish (the
    // rows made), the synchronizing and drawing (with the grab's, if the pass left
    // anything to draw).
    double events = 0;
    double polish = 0;
    double draw = 0;
    // The longest single step of it: its length (in `at`), its CPU time and faults.
    Mark longest;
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
    // The step ends with `frame` (when its drawing ended), whose parts are traced.
    // Its longest single step is kept too (`<prefix>_part_ms`, `<prefix>_part_cpu_ms`).
    double end(const Shown& frame) {
        const qint64 now = frame.clock.nsecsElapsed();
        const qint64 after = now - frame.last.at;
        // What came before the frame (the click's own step) is one more.
        const qint64 action = m_timer.nsecsElapsed() - (now - frame.started.at);
        const bool actionLongest = action > frame.longest.at;
        m_parts.push_back(static_cast<double>(actionLongest ? action : frame.longest.at) / 1e9);
        m_partCpus.push_back(actionLongest ? frame.started.cpu - m_cpu : frame.longest.cpu);
        return record(static_cast<double>(m_timer.nsecsElapsed() - after) / 1e9, frame.last.cpu - m_cpu,
                      frame.last.faults - m_faults, &frame);
    }
    // A step without a frame: one event's work.
    double end() {
        return record(static_cast<double>(m_timer.nsecsElapsed()) / 1e9, threadSeconds() - m_cpu,
                      threadFaults() - m_faults, nullptr);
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
        if (!m_parts.empty()) {
            put(prefix + "_part_ms", m_parts, 1000);
            put(prefix + "_part_cpu_ms", m_partCpus, 1000);
        }
    }

private:
    double record(double wall, double cpu, long faults, const Shown* frame) {
        m_wall.push_back(wall);
        m_cpus.push_back(cpu);
        m_pageFaults.push_back(static_cast<double>(faults));
        if (traceSteps && wall * 1000 > std::atof(traceSteps)) {
            double load = 0;
            getloadavg(&load, 1);
            std::fprintf(stderr, "%s %zu: %.1f ms (CPU %.1f)", m_name, m_wall.size(), wall * 1000,
                         cpu * 1000);
            if (frame) {
                std::fprintf(stderr, ", events %.1f, polish %.1f, draw %.1f ms, longest step %.1f (CPU %.1f)",
                             frame->events * 1000, frame->polish * 1000, frame->draw * 1000,
                             static_cast<double>(frame->longest.at) / 1e6, frame->longest.cpu * 1000);
            }
            std::fprintf(stderr, "; %ld page faults, %d collections; load %.1f\n", faults,
                         collections - m_collections, load);
        }
        return wall;
    }

    const char* m_name;
    QElapsedTimer m_timer;
    double m_cpu = 0;
    long m_faults = 0;
    int m_collections = 0;
    std::vector<double> m_wall;
    std::vector<double> m_cpus;
    std::vector<double> m_pageFaults;
    std::vector<double> m_parts;
    std::vector<double> m_partCpus;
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

// The window around a sheet has drawn symbols and texts before any sheet opens: the
// symbol font (its file decompressed when first used, 25 ms and more) and the
// text's faces are loaded then, not in the sheet's first step.
const QByteArray sheetScene = R"(
import QtQuick
import Sorvel
Item {
    id: window
    required property RemovalConfirmation confirmation
    Row {
        Symbol {
            name: "trash"
        }
        Text {
            text: "Удалить навсегда"
            font.pixelSize: 13
        }
    }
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
    // The delivery of the plan (the sheet's content is made in it) and the frame
    // after it are two steps of the event loop.
    Steps publishes("plan published");
    Steps frames("sheet's first frame");
    for (auto _ : run) {
        run.PauseTiming();
        sorvel::RemovalPlan plan = bigPlan(files);
        run.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        publishes.begin();
        state->publishPlan(std::move(plan), {});
        publishes.end();
        model += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        frames.begin();
        shown.frame();
        frames.end(shown);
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
    publishes.report(run, "publish");
    frames.report(run, "frame");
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
    Steps openings("sheet's list opening");
    for (auto _ : run) {
        const bool opening = !sheet->property("filesExpanded").toBool();
        QElapsedTimer timer;
        timer.start();
        if (opening) {
            openings.begin();
        }
        sheet->setProperty("filesExpanded", opening);
        shown.frame();
        if (opening) {
            openings.end(shown);
        }
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        run.SetIterationTime(seconds);
        if (opening) {
            longest = std::max(longest, seconds);
            delegates = std::max(delegates, sorvel::bench::countVisibleNamed(shown.window.contentItem(),
                                                                             QStringLiteral("fileName")));
        }
    }
    run.counters["max_open_ms"] = longest * 1000;
    openings.report(run, "open");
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
    // The other applications' reports arrive before the rounds: each is a step of
    // its own, and counted in an opening's frame it would not be the opening's.
    if (!state->settleJobs(60'000)) {
        qFatal("the measurements did not end");
    }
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
    Steps selections("selection");
    Steps selectionFrames("selection's frame");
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
        // The click's step: the rows' content and the new list are made in it.
        selections.begin();
        state->select(std::string("/Applications/App 0.app"));
        selections.end();
        model = std::max(model, static_cast<double>(timer.nsecsElapsed()) / 1e9);
        selectionFrames.begin();
        shown.frame();
        selectionFrames.end(shown);
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        // The earlier entry's list goes on the event loop's next pass, a step of its
        // own before the user can open a group.
        deletions.begin();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        deletions.end();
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
        // The opened list goes in a step of its own, as the program's next pass
        // deletes it; else the next round's deletion would count two lists.
        deletions.begin();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        deletions.end();
        run.ResumeTiming();
    }
    run.counters["max_ms"] = longest * 1000;
    selections.report(run, "select");
    selectionFrames.report(run, "select_frame");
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
