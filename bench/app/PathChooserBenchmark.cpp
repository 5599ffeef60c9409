// What the chooser of files and folders costs on the GUI thread while it lists a
// folder of 10,000 files offscreen: the time until the listing shows, and the
// worst lateness of a 1 ms timer meanwhile (the listing is read off the GUI
// thread; the rows are made only for what is visible).
//
//   build/release/bench/app/PathChooserBenchmark

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>

#include <app/state/cleanup/PathChoice.hpp>
#include <app/ui/ApplicationSetup.hpp>

Q_IMPORT_QML_PLUGIN(SorvelPlugin)

#include "SceneBench.hpp"

namespace {

// A home holding "big", a folder of `count` empty files; removed afterwards.
struct BenchHome {
    std::filesystem::path root;

    explicit BenchHome(int count) {
        std::string pattern = (std::filesystem::temp_directory_path() / "sorvel-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(root / "big");
        for (int index = 0; index < count; ++index) {
            std::ofstream(root / "big" / ("file-" + std::to_string(100'000 + index)));
        }
    }
    ~BenchHome() { std::filesystem::remove_all(root); }
};

void ListAFolderOfTenThousandFiles(benchmark::State& run) {
    const BenchHome home(10'000);
    sorvel::PathChoice choice(sorvel::URL::fileURL(home.root.string(), true));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import Sorvel\nPathChooser {}\n", QUrl(QStringLiteral("qrc:/bench/Chooser.qml")));
    QQuickWindow window;
    auto* root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{"choice", QVariant::fromValue(static_cast<QObject*>(&choice))}}));
    if (!root) {
        qFatal("%s", qPrintable(component.errorString()));
    }
    window.resize(720, 640);
    root->setParentItem(window.contentItem());
    window.show();
    choice.choose([](std::vector<sorvel::URL>) {});

    const auto listed = [&](int rows) {
        auto* body = root->property("body").value<QObject*>();
        return body && body->property("ready").toBool() && body->property("count").toInt() == rows;
    };
    const auto until = [&](const auto& done) {
        QElapsedTimer limit;
        limit.start();
        while (!done() && limit.elapsed() < 30'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
    };
    until([&] { return listed(1); });

    qint64 worstLate = 0;
    for (auto _ : run) {
        QElapsedTimer clock;
        qint64 lastTick = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            worstLate = std::max(worstLate, now - lastTick - 1'000'000);
            lastTick = now;
        });
        clock.start();
        ticker.start();
        choice.openFolder(QString::fromStdString((home.root / "big").string()));
        until([&] { return listed(10'000); });
        // Through the first frame of the rows; the frame itself is the renderer's
        // and not the listing's, so the timer stops before it.
        ticker.stop();
        window.grabWindow();
        run.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        choice.goHome();
        until([&] { return listed(1); });
    }
    run.counters["timer_late_max_ms"] = static_cast<double>(worstLate) / 1e6;
    delete root;
}

BENCHMARK(ListAFolderOfTenThousandFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    return sorvel::bench::runSceneBenchmarks(argc, argv);
}
