// What the file-access strip costs on the GUI thread with 100,000 refused places,
// offscreen with the software renderer: loading its types into a fresh engine (once
// per program), and into one that has loaded the window's types (as the program's
// engine has before its first frame: the window names the strip), the first strip
// of an engine, the first frame of every later strip
// (with nothing refused, the usual one, and with the 100,000 places),
// the frame after its list of places opens, and every frame while the list scrolls
// (the list builds rows only for what is visible, and reads each path when its row
// asks).
// Scrolling is measured in steps of a third of the list's height from the top and
// from the middle, then in jumps to the end, the top and the middle.
//
//   build/release/bench/app/FileAccessStripBenchmark

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>

#include <app/state/smart/FileAccessRefusals.hpp>
#include <app/ui/ApplicationSetup.hpp>

Q_IMPORT_QML_PLUGIN(SorvelPlugin)

#include "SceneBench.hpp"

namespace {

constexpr int refusedPlaces = 100'000;
constexpr int scrollSteps = 300;

std::shared_ptr<const std::vector<sorvel::URL>> places() {
    std::vector<sorvel::URL> urls;
    urls.reserve(refusedPlaces);
    for (int index = 0; index < refusedPlaces; ++index) {
        urls.push_back(sorvel::URL::fileURL("/home/user/.cache/tool-" + std::to_string(index % 97) +
                                            "/objects/" + std::to_string(1'000'000 + index)));
    }
    return std::make_shared<const std::vector<sorvel::URL>>(std::move(urls));
}

// Milliseconds of the GUI thread's own CPU time: what a step cost it, whatever the
// machine's load took from the wall clock.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Milliseconds of one rendered frame.
double frame(QQuickWindow& window) {
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::processEvents();
    window.grabWindow();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

QQuickItem* child(QObject* root, const char* name) {
    return root->findChild<QQuickItem*>(QString::fromLatin1(name));
}

// The milliseconds (wall, GUI-thread CPU) of loading the strip's types into an
// engine that has loaded the window's; the window's own loading is counted too.
struct LoadingAfterTheWindow {
    double window = 0;
    double windowCpu = 0;
    double strip = 0;
    double stripCpu = 0;
};

QQmlComponent* loadedComponent(QQmlEngine& engine, const QByteArray& qml, const char* name) {
    auto* component = new QQmlComponent(&engine, &engine);
    component->setData(qml, QUrl(QStringLiteral("qrc:/bench/") + QString::fromLatin1(name)));
    if (!component->isReady()) {
        qFatal("%s", qPrintable(component->errorString()));
    }
    return component;
}

LoadingAfterTheWindow loadingAfterTheWindow() {
    LoadingAfterTheWindow figures;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QElapsedTimer clock;
    clock.start();
    double cpu = threadCpuMs();
    loadedComponent(engine, "import Sorvel\nWorkspaceWindow {}\n", "Window.qml");
    figures.window = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    figures.windowCpu = threadCpuMs() - cpu;
    clock.restart();
    cpu = threadCpuMs();
    loadedComponent(engine, "import Sorvel\nFileAccessControls {}\n", "Strip.qml");
    figures.strip = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    figures.stripCpu = threadCpuMs() - cpu;
    return figures;
}

void StripWithOneHundredThousandRefusedPlaces(benchmark::State& run) {
    const auto paths = places();
    double loading = 0;
    double loadingCpu = 0;
    LoadingAfterTheWindow afterTheWindow;
    double firstFrame = 0;
    double firstFrameCpu = 0;
    double noneRefusedFrame = 0;
    double noneRefusedFrameCpu = 0;
    double openFrame = 0;
    double worstScroll = 0;
    double worstJump = 0;
    int scrollFrames = 0;
    int framesOverBudget = 0;
    std::vector<double> scrollTimes;
    for (auto _ : run) {
        QElapsedTimer total;
        total.start();
        // The workspace stands in as a plain object: nothing is scanning or checking.
        QObject workspace;
        sorvel::FileAccessRefusals refusals;
        refusals.setPaths(paths);
        sorvel::FileAccessRefusals noneRefused;
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.resize(640, 480);
        // A fresh engine loads the strip's types (compiled ahead into the program,
        // read and linked here) once: what the program pays the first time any strip
        // is shown, never again.
        QElapsedTimer clock;
        clock.start();
        const double loadingCpuBegan = threadCpuMs();
        QQmlComponent component(&engine);
        component.setData("import Sorvel\nFileAccessControls {}\n",
                          QUrl(QStringLiteral("qrc:/bench/Strip.qml")));
        if (!component.isReady()) {
            qFatal("%s", qPrintable(component.errorString()));
        }
        loading = std::max(loading, static_cast<double>(clock.nsecsElapsed()) / 1e6);
        loadingCpu = std::max(loadingCpu, threadCpuMs() - loadingCpuBegan);
        const LoadingAfterTheWindow figures = loadingAfterTheWindow();
        afterTheWindow = {std::max(afterTheWindow.window, figures.window),
                          std::max(afterTheWindow.windowCpu, figures.windowCpu),
                          std::max(afterTheWindow.strip, figures.strip),
                          std::max(afterTheWindow.stripCpu, figures.stripCpu)};
        window.show();
        window.grabWindow();
        // Every strip shown: made from its loaded type and drawn. The first one of an
        // engine is made twice, so that the second shows what each later showing costs.
        // The usual strip: nothing refused.
        for (int showing = 0; showing < 2; ++showing) {
            clock.restart();
            const double cpu = threadCpuMs();
            auto* strip = qobject_cast<QQuickItem*>(
                component.createWithInitialProperties({{"workspace", QVariant::fromValue(&workspace)},
                                                       {"refusals", QVariant::fromValue(&noneRefused)}}));
            if (!strip) {
                qFatal("%s", qPrintable(component.errorString()));
            }
            strip->setParentItem(window.contentItem());
            strip->setWidth(600);
            window.grabWindow();
            if (showing == 0) {
                run.counters["first_strip_of_engine_ms"] =
                    std::max(run.counters["first_strip_of_engine_ms"].value,
                             static_cast<double>(clock.nsecsElapsed()) / 1e6);
            } else {
                noneRefusedFrame =
                    std::max(noneRefusedFrame, static_cast<double>(clock.nsecsElapsed()) / 1e6);
                noneRefusedFrameCpu = std::max(noneRefusedFrameCpu, threadCpuMs() - cpu);
            }
            delete strip;
        }
        for (int showing = 0; showing < 2; ++showing) {
            clock.restart();
            const double cpu = threadCpuMs();
            auto* strip = qobject_cast<QQuickItem*>(
                component.createWithInitialProperties({{"workspace", QVariant::fromValue(&workspace)},
                                                       {"refusals", QVariant::fromValue(&refusals)}}));
            if (!strip) {
                qFatal("%s", qPrintable(component.errorString()));
            }
            strip->setParentItem(window.contentItem());
            strip->setWidth(600);
            window.grabWindow();
            const double took = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            if (showing == 0) {
                // The panel's types are made here for the first time.
                run.counters["first_refused_strip_ms"] =
                    std::max(run.counters["first_refused_strip_ms"].value, took);
                delete strip;
                continue;
            }
            firstFrame = std::max(firstFrame, took);
            firstFrameCpu = std::max(firstFrameCpu, threadCpuMs() - cpu);

            strip->setProperty("pathsExpanded", true);
            openFrame = std::max(openFrame, frame(window));
            QQuickItem* list = child(strip, "refusedPathList");
            if (!list || list->property("count").toInt() != refusedPlaces) {
                qFatal("the list of places did not open");
            }
            const qreal step = list->height() / 3;
            const qreal end = list->property("contentHeight").toReal() - list->height();
            // Steps from the top and from the middle, then jumps to the end and back.
            for (const qreal start : {qreal(0), end / 2}) {
                for (int index = 0; index < scrollSteps; ++index) {
                    list->setProperty("contentY", start + index * step);
                    const double scrolled = frame(window);
                    worstScroll = std::max(worstScroll, scrolled);
                    framesOverBudget += scrolled > 16 ? 1 : 0;
                    scrollTimes.push_back(scrolled);
                    ++scrollFrames;
                }
            }
            for (const qreal y : {end, qreal(0), end / 2}) {
                list->setProperty("contentY", y);
                worstJump = std::max(worstJump, frame(window));
            }
            delete strip;
        }
        run.SetIterationTime(static_cast<double>(total.nsecsElapsed()) / 1e9);
    }
    run.counters["type_loading_ms"] = loading;
    run.counters["type_loading_cpu_ms"] = loadingCpu;
    run.counters["window_type_loading_ms"] = afterTheWindow.window;
    run.counters["window_type_loading_cpu_ms"] = afterTheWindow.windowCpu;
    run.counters["type_loading_after_window_ms"] = afterTheWindow.strip;
    run.counters["type_loading_after_window_cpu_ms"] = afterTheWindow.stripCpu;
    run.counters["first_frame_ms"] = firstFrame;
    run.counters["first_frame_cpu_ms"] = firstFrameCpu;
    run.counters["first_frame_none_refused_ms"] = noneRefusedFrame;
    run.counters["first_frame_none_refused_cpu_ms"] = noneRefusedFrameCpu;
    run.counters["open_frame_ms"] = openFrame;
    run.counters["scroll_frame_max_ms"] = worstScroll;
    run.counters["jump_frame_max_ms"] = worstJump;
    run.counters["scroll_frames"] = scrollFrames;
    run.counters["scroll_frames_over_16ms"] = framesOverBudget;
    std::ranges::sort(scrollTimes);
    run.counters["scroll_frame_median_ms"] = scrollTimes.empty() ? 0 : scrollTimes[scrollTimes.size() / 2];
    run.counters["scroll_frame_p99_ms"] =
        scrollTimes.empty() ? 0 : scrollTimes[scrollTimes.size() * 99 / 100];
}

BENCHMARK(StripWithOneHundredThousandRefusedPlaces)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return sorvel::bench::runSceneBenchmarks(argc, argv);
}
