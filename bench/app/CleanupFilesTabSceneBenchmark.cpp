// How late a 1 ms timer on the GUI thread fires while the files tab, offscreen with
// the software renderer, publishes a report of 100,000 items, switches its filter,
// opens another category and the first again, scrolls its list to the end, judges
// the report again and scans once more: the timer stands for any input or animation
// the user is waiting for, so its worst lateness is the longest the window froze. The
// view model runs over a cleanup service that makes its report up (nothing on
// disk); its workers run as in the program. The same for the folder-scan screen of
// the projects tab (CleanScreen) when a folder scan finds 100,000 items. For
// comparison, the same for a bare ListView given a 100,000-row model and scrolled
// the same way.
//
//   build/release/bench/app/CleanupFilesTabSceneBenchmark

#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>

#include <app/state/cleanup/CleanupRowsModel.hpp>
#include <app/state/cleanup/CleanupScreenState.hpp>
#include <app/state/cleanup/FolderScanScreen.hpp>
#include <app/state/workspace/WorkspaceState.hpp>
#include <app/ui/StyleKit.hpp>

Q_IMPORT_QML_PLUGIN(SorvelPlugin)

#include "CleanupBenchSupport.hpp"
#include "SceneBench.hpp"

namespace {

using namespace sorvel;

constexpr std::size_t reportItems = 100'000;
constexpr int pageSteps = 120;
constexpr int endSteps = 60;

const QByteArray filesTab = R"(
import QtQuick
import Sorvel

Item {
    id: window
    required property var workspace
    required property CleanupScreenState screen
    WorkspaceBackdrop {
        anchors.fill: parent
    }
    CleanupFilesTab {
        anchors.fill: parent
        workspace: window.workspace
        screen: window.screen
    }
}
)";

const QByteArray cleanScreen = R"(
import QtQuick
import Sorvel

Item {
    id: window
    required property var workspace
    WorkspaceBackdrop {
        anchors.fill: parent
    }
    CleanScreen {
        anchors.fill: parent
        workspace: window.workspace
    }
}
)";

const QByteArray bareList = R"(
import QtQuick

ListView {
    objectName: "bareList"
    property int rows: 0
    model: rows
    clip: true
    delegate: Text {
        required property int index
        width: ListView.view.width
        height: 32
        text: "/home/user/.cache/app" + index
    }
}
)";

// The worst lateness of a 1 ms timer, in milliseconds, over what runs between
// start() and worst(); frames drawn in that time are counted.
class Lateness {
public:
    explicit Lateness(QQuickWindow& window) {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
            m_worst = std::max(m_worst, now - m_last - 1);
            m_last = now;
        });
        QObject::connect(&window, &QQuickWindow::afterRendering, [this] { ++m_frames; });
    }
    void start() {
        m_worst = 0;
        m_frames = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double worst() {
        m_timer.stop();
        return m_worst;
    }
    int frames() const { return m_frames; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_worst = 0;
    int m_frames = 0;
};

// The GUI thread's deliveries of events from its event loop while a step runs,
// each timed whole (with what it sent on inside) and named by the receiver's class
// and the event's type (a frame is the window's UpdateRequest, 77; a queued call a
// MetaCall, 43), beside the thread's own CPU time in it. What runs between two
// ticks of the timer is what one pass of the loop delivered, so the timer's
// lateness is about their sum; wall time far above the CPU time is time the
// machine gave to other programs. The longest are printed to stderr when
// SORVEL_BENCH_TRACE is set.
class TracedApplication final : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;

    struct Delivery {
        double wallMs;
        double cpuMs;
        const char* receiver;
        int type;
    };

    static TracedApplication* traced() { return static_cast<TracedApplication*>(instance()); }
    void start() {
        m_deliveries.clear();
        m_tracing = true;
    }
    void print(const char* step) {
        m_tracing = false;
        std::ranges::sort(m_deliveries, std::greater{}, &Delivery::wallMs);
        if (qEnvironmentVariableIsEmpty("SORVEL_BENCH_TRACE")) {
            return;
        }
        std::fprintf(stderr, "%-15s", step);
        for (std::size_t index = 0; index < std::min<std::size_t>(5, m_deliveries.size()); ++index) {
            const Delivery& delivery = m_deliveries[index];
            std::fprintf(stderr, " | %.1f (cpu %.1f) %s/%d", delivery.wallMs, delivery.cpuMs,
                         delivery.receiver, delivery.type);
        }
        std::fprintf(stderr, "\n");
    }
    // The longest delivery's wall and CPU time of the last step.
    Delivery longest() const { return m_deliveries.empty() ? Delivery{0, 0, "", 0} : m_deliveries.front(); }

    bool notify(QObject* receiver, QEvent* event) override {
        if (!m_tracing || m_depth > 0 || QThread::currentThread() != thread()) {
            ++m_depth;
            const bool done = QGuiApplication::notify(receiver, event);
            --m_depth;
            return done;
        }
        const char* name = receiver->metaObject()->className();
        const int type = static_cast<int>(event->type());
        const double cpu = threadCpuMs();
        QElapsedTimer clock;
        clock.start();
        ++m_depth;
        const bool done = QGuiApplication::notify(receiver, event);
        --m_depth;
        const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (wall > 1) {
            m_deliveries.push_back({wall, threadCpuMs() - cpu, name, type});
        }
        return done;
    }

private:
    static double threadCpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }

    std::vector<Delivery> m_deliveries;
    bool m_tracing = false;
    int m_depth = 0;
};

// Runs the event loop until `done` holds and then `settleMs` more, so that what the
// step asked for is drawn.
void runUntil(const std::function<bool()>& done, int settleMs = 300) {
    QElapsedTimer deadline;
    deadline.start();
    while (!done() && deadline.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (!done()) {
        qFatal("a step did not end within a minute");
    }
    QEventLoop loop;
    QTimer::singleShot(settleMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// The list scrolled a page a frame from the top, then in `endSteps` frames to the end.
void scrollToTheEnd(QQuickItem& list) {
    QEventLoop loop;
    QTimer frames;
    int step = 0;
    QObject::connect(&frames, &QTimer::timeout, [&] {
        const qreal page = list.height();
        const qreal end = std::max<qreal>(0, list.property("contentHeight").toReal() - page);
        const qreal y = list.property("contentY").toReal();
        if (step < pageSteps) {
            list.setProperty("contentY", std::min(end, y + page));
        } else if (y < end - 1 && step < pageSteps + endSteps * 2) {
            list.setProperty("contentY",
                             std::min(end, y + (end - y) / std::max(1, pageSteps + endSteps - step)));
        } else {
            list.setProperty("contentY", end);
            loop.quit();
        }
        ++step;
    });
    frames.start(16);
    loop.exec();
}

// The figures of one step: the timer's worst lateness, the longest delivery (its
// wall and CPU time) and the frames drawn. The program's first showing of each
// step (types loaded, fonts measured once) is given apart from the later ones.
class Steps {
public:
    Steps(benchmark::State& run, QQuickWindow& window, bool first)
        : m_run(run), m_lateness(window), m_first(first) {}
    void start() {
        m_lateness.start();
        TracedApplication::traced()->start();
    }
    void end(const std::string& step) {
        const double late = m_lateness.worst();
        TracedApplication* traced = TracedApplication::traced();
        traced->print(step.c_str());
        const TracedApplication::Delivery longest = traced->longest();
        const std::string prefix = m_first ? "first_" + step : step;
        const auto keep = [&](const std::string& name, double value) {
            m_run.counters[name] = std::max(m_run.counters[name].value, value);
        };
        keep(prefix + "_late_ms", late);
        keep(prefix + "_longest_event_ms", longest.wallMs);
        keep(prefix + "_longest_event_cpu_ms", longest.cpuMs);
        m_run.counters[step + "_frames"] = m_lateness.frames();
    }

private:
    benchmark::State& m_run;
    Lateness m_lateness;
    bool m_first;
};

// The filters in turn, manual, skipped and all again, each a step.
template <class Screen>
void switchFilters(Steps& steps, Screen& screen) {
    for (const auto& [name, filter] :
         {std::pair{"filter_manual", 1}, std::pair{"filter_skipped", 2}, std::pair{"filter_all", 0}}) {
        steps.start();
        QTimer::singleShot(0, [&screen, filter] { screen.setFilterValue(filter); });
        runUntil([&screen, filter] { return screen.filterValue() == filter; });
        steps.end(name);
    }
}

// As the program's window (an ApplicationWindow under QQmlApplicationEngine), the
// scene's window incubates what its lists make beyond the visible rows between
// frames.
void incubateAsTheProgram(bench::SceneWindow& scene) {
    scene.engine.setIncubationController(scene.window.incubationController());
}

// Milliseconds of the GUI thread's own CPU time.
double guiThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The first read of the figures' family by a screen (the application measured it
// ahead on a worker when it started), beside what measuring it here costs.
void countFigureFamily(benchmark::State& run) {
    const QString family = QGuiApplication::font().family();
    const auto timed = [&](const std::string& name, const std::function<void()>& step) {
        QElapsedTimer clock;
        clock.start();
        const double cpu = guiThreadCpuMs();
        step();
        run.counters[name + "_ms"] = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        run.counters[name + "_cpu_ms"] = guiThreadCpuMs() - cpu;
    };
    timed("figure_family_first_read", [&] { StyleKit::figureFamilyFor(family); });
    timed("figure_family_measured_here", [&] { StyleKit::measureFigureFamily(family); });
}

void FilesTabWithOneHundredThousandItems(benchmark::State& run) {
    const bench::BenchFolder folder;
    const std::unique_ptr<AppState> appState = bench::benchState(folder, 0);
    countFigureFamily(run);
    bool first = true;
    for (auto _ : run) {
        QElapsedTimer total;
        total.start();
        const std::unique_ptr<WorkspaceState> state = bench::filesWorkspace(*appState, folder, reportItems);
        CleanupScreenState screen(*state);
        bench::SceneWindow scene(filesTab,
                                 {{"workspace", QVariant::fromValue(static_cast<QObject*>(state.get()))},
                                  {"screen", QVariant::fromValue(static_cast<QObject*>(&screen))}},
                                 QSize(1100, 800));
        incubateAsTheProgram(scene);
        runUntil([] { return true; });
        auto* list = scene.root->findChild<QQuickItem*>(QStringLiteral("filesRows"));
        Steps steps(run, scene.window, first);

        // The scan's report arrives, is judged on the rows model's worker and swapped in.
        steps.start();
        QTimer::singleShot(0, [&] { state->startScan(CleanupScanMode::files, {}); });
        runUntil([&] {
            return screen.rows()->hasReport() && screen.listShown() && list->property("count").toInt() > 0;
        });
        steps.end("publish");

        switchFilters(steps, screen);

        // Another category opened and the first one again: each a list that keeps
        // none of the rows it showed.
        for (const int category : {1, 0}) {
            steps.start();
            QTimer::singleShot(0, [&screen, category] { screen.setCategoryValue(category); });
            runUntil(
                [&screen, category] { return screen.categoryValue() == category && screen.listShown(); });
            steps.end("category");
        }

        steps.start();
        scrollToTheEnd(*list);
        runUntil([] { return true; }, 100);
        steps.end("scroll");

        // The rules read again: the same report judged again on the worker and swapped
        // in, the list moved in place (here nothing in it moves; the list stays at its end).
        steps.start();
        QTimer::singleShot(0, [&] { screen.rows()->judge(); });
        runUntil([&] {
            CleanupRowsModel& rows = *screen.rows();
            return rows.shownGeneration() == rows.askedGeneration();
        });
        steps.end("rejudge");

        // A second scan in the same tab: starting it takes the report away and
        // empties the list, and its report is published into the empty list again.
        steps.start();
        bool started = false;
        QTimer::singleShot(0, [&] {
            state->startScan(CleanupScanMode::files, {});
            started = true;
        });
        runUntil([&] {
            return started && !state->filesScanning() && screen.rows()->hasReport() && screen.listShown() &&
                   list->property("count").toInt() > 0;
        });
        steps.end("rescan");
        run.counters["rows"] = list->property("count").toInt();
        state->stopScan(CleanupScanMode::files);
        first = false;
        run.SetIterationTime(static_cast<double>(total.nsecsElapsed()) / 1e9);
    }
}

void FolderScanScreenWithOneHundredThousandItems(benchmark::State& run) {
    const bench::BenchFolder folder;
    const std::unique_ptr<AppState> appState = bench::benchState(folder, 0);
    bool first = true;
    for (auto _ : run) {
        QElapsedTimer total;
        total.start();
        const std::unique_ptr<WorkspaceState> state =
            bench::filesWorkspace(*appState, folder, 0, reportItems);
        state->selectCleanTab(CleanTab::projects);
        bench::SceneWindow scene(cleanScreen,
                                 {{"workspace", QVariant::fromValue(static_cast<QObject*>(state.get()))}},
                                 QSize(1100, 800));
        incubateAsTheProgram(scene);
        runUntil([] { return true; });
        auto* screen = scene.root->findChild<FolderScanScreen*>();
        auto* list = scene.root->findChild<QQuickItem*>(QStringLiteral("folderRows"));
        Steps steps(run, scene.window, first);

        // The folder scan's report arrives, is judged on the rows model's worker and swapped in.
        steps.start();
        QTimer::singleShot(
            0, [&] { state->startScan(CleanupScanMode::projects, {URL::fileURL(folder.path, true)}); });
        runUntil([&] {
            return !screen->scanning() && screen->rows()->hasReport() && screen->listShown() &&
                   list->property("count").toInt() > 0;
        });
        steps.end("publish");

        switchFilters(steps, *screen);

        steps.start();
        scrollToTheEnd(*list);
        runUntil([] { return true; }, 100);
        steps.end("scroll");
        run.counters["rows"] = list->property("count").toInt();
        first = false;
        run.SetIterationTime(static_cast<double>(total.nsecsElapsed()) / 1e9);
    }
}

void BareListViewWithOneHundredThousandRows(benchmark::State& run) {
    bool first = true;
    for (auto _ : run) {
        QElapsedTimer total;
        total.start();
        bench::SceneWindow scene(bareList, {}, QSize(860, 700));
        incubateAsTheProgram(scene);
        runUntil([] { return true; });
        Steps steps(run, scene.window, first);
        steps.start();
        QTimer::singleShot(0, [&] { scene.root->setProperty("rows", static_cast<int>(reportItems)); });
        runUntil([&] { return scene.root->property("count").toInt() > 0; });
        steps.end("publish");
        steps.start();
        scrollToTheEnd(*scene.root);
        runUntil([] { return true; }, 100);
        steps.end("scroll");
        first = false;
        run.SetIterationTime(static_cast<double>(total.nsecsElapsed()) / 1e9);
    }
}

BENCHMARK(FilesTabWithOneHundredThousandItems)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(FolderScanScreenWithOneHundredThousandItems)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK(BareListViewWithOneHundredThousandRows)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

} // namespace

int main(int argc, char** argv) {
    // As bench::runSceneBenchmarks, with the application that times its deliveries.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    TracedApplication application(argc, argv);
    sorvel::prepareApplication(application);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
