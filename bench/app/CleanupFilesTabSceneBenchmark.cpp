// How late a 1 ms timer on the GUI thread fires while the files tab, offscreen with
// the software renderer, publishes a report of 100,000 items, switches its filter
// and scrolls its list to the end: the timer stands for any input or animation the
// user is waiting for, so its worst lateness is the longest the window froze. The
// view model runs over a cleanup service that makes its report up (nothing on
// disk); its workers run as in the program. For comparison, the same for a bare
// ListView given a 100,000-row model and scrolled the same way.
//
//   build/release/bench/app/CleanupFilesTabSceneBenchmark

#include <QElapsedTimer>
#include <QEventLoop>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>

#include <app/state/CleanupRowsModel.hpp>
#include <app/state/CleanupScreenState.hpp>
#include <app/state/WorkspaceState.hpp>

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

void report(benchmark::State& run, const char* name, double lateness, int frames) {
    run.counters[std::string(name) + "_late_ms"] =
        std::max(run.counters[std::string(name) + "_late_ms"].value, lateness);
    run.counters[std::string(name) + "_frames"] = frames;
}

void FilesTabWithOneHundredThousandItems(benchmark::State& run) {
    const bench::BenchFolder folder;
    const std::unique_ptr<AppState> appState = bench::benchState(folder, 0);
    for (auto _ : run) {
        QElapsedTimer total;
        total.start();
        const std::unique_ptr<WorkspaceState> state = bench::filesWorkspace(*appState, folder, reportItems);
        CleanupScreenState screen(*state);
        bench::SceneWindow scene(filesTab,
                                 {{"workspace", QVariant::fromValue(static_cast<QObject*>(state.get()))},
                                  {"screen", QVariant::fromValue(static_cast<QObject*>(&screen))}},
                                 QSize(1100, 800));
        runUntil([] { return true; });
        auto* list = scene.root->findChild<QQuickItem*>(QStringLiteral("filesRows"));
        Lateness lateness(scene.window);

        // The scan's report arrives, is judged on the rows model's worker and swapped in.
        lateness.start();
        QTimer::singleShot(0, [&] { state->startScan(CleanupScanMode::files, {}); });
        runUntil([&] { return screen.rows()->hasReport() && list->property("count").toInt() > 0; });
        report(run, "publish", lateness.worst(), lateness.frames());

        for (const auto& [name, filter] :
             {std::pair{"filter_manual", 1}, std::pair{"filter_skipped", 2}, std::pair{"filter_all", 0}}) {
            lateness.start();
            QTimer::singleShot(0, [&screen, filter] { screen.setFilterValue(filter); });
            runUntil([&screen, filter] { return screen.filterValue() == filter; });
            report(run, name, lateness.worst(), lateness.frames());
        }

        lateness.start();
        scrollToTheEnd(*list);
        runUntil([] { return true; }, 100);
        report(run, "scroll", lateness.worst(), lateness.frames());
        run.counters["rows"] = list->property("count").toInt();
        state->stopScan(CleanupScanMode::files);
        run.SetIterationTime(static_cast<double>(total.nsecsElapsed()) / 1e9);
    }
}

void BareListViewWithOneHundredThousandRows(benchmark::State& run) {
    for (auto _ : run) {
        QElapsedTimer total;
        total.start();
        bench::SceneWindow scene(bareList, {}, QSize(860, 700));
        runUntil([] { return true; });
        Lateness lateness(scene.window);
        lateness.start();
        QTimer::singleShot(0, [&] { scene.root->setProperty("rows", static_cast<int>(reportItems)); });
        runUntil([&] { return scene.root->property("count").toInt() > 0; });
        report(run, "publish", lateness.worst(), lateness.frames());
        lateness.start();
        scrollToTheEnd(*scene.root);
        runUntil([] { return true; }, 100);
        report(run, "scroll", lateness.worst(), lateness.frames());
        run.SetIterationTime(static_cast<double>(total.nsecsElapsed()) / 1e9);
    }
}

BENCHMARK(FilesTabWithOneHundredThousandItems)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BareListViewWithOneHundredThousandRows)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return sorvel::bench::runSceneBenchmarks(argc, argv);
}
