// The window's start, as the program does it: spawned anew ten times over a
// temporary home (offscreen), each run timed from the spawn to the window's first
// frame, then for five seconds the lateness of a 10 ms timer while the start-up jobs
// run (the longest stall of the GUI thread), also counted from the end of the first
// frame alone (the first frame is Qt's drawing of the whole window), and the first
// frame's own time on the GUI thread from its polish to its swap, in wall-clock and
// in the thread's CPU time (on a busy machine the difference is time spent waiting
// for a core), the thread's CPU time within the longest stall, and the loading of
// the window until it is shown (the timer starts after it). Prints the median and
// the worst of each, after the load average.
//
//   WindowStartBenchmark            the ten runs
//   WindowStartBenchmark --child    one run (what the parent spawns)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include <QtQml/qqmlextensionplugin.h>
#include <unistd.h>

#include <app/ui/ApplicationSetup.hpp>
#include <app/ui/CompositionDefaults.hpp>
#include <app/ui/CompositionProgram.hpp>
#include <app/ui/DesktopFileManagerOpener.hpp>

Q_IMPORT_QML_PLUGIN(SorvelPlugin)

namespace {

double milliseconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

double monotonicMilliseconds() {
    return milliseconds(CLOCK_MONOTONIC);
}

int child(int argc, char** argv, double spawnedAt) {
    QGuiApplication application(argc, argv);
    sorvel::prepareApplication(application);
    const QString home = qEnvironmentVariable("HOME");
    sorvel::CompositionProgram program(
        sorvel::CompositionPlace::forHome(sorvel::URL::fileURL(home.toStdString(), true),
                                          static_cast<std::uint32_t>(::getuid())),
        {.factories =
             [](std::shared_ptr<sorvel::FolderChoosing> folders) {
                 return sorvel::applicationFactories(std::move(folders));
             },
         .desktop = std::make_shared<sorvel::DesktopFileManagerOpener>()});
    const double loadBegan = monotonicMilliseconds();
    const double loadCpuBegan = milliseconds(CLOCK_THREAD_CPUTIME_ID);
    QQuickWindow* window = program.load();
    const double loadWall = monotonicMilliseconds() - loadBegan;
    const double loadCpu = milliseconds(CLOCK_THREAD_CPUTIME_ID) - loadCpuBegan;
    if (window == nullptr) {
        return 1;
    }
    double firstFrame = -1;
    // The first frame's own span: from the last animation step before it (its polish
    // follows) to its swap, both on the GUI thread with the software renderer.
    double frameBegan = 0;
    double frameCpuBegan = 0;
    double frameWall = 0;
    double frameCpu = 0;
    QObject::connect(
        window, &QQuickWindow::afterAnimating, window,
        [&] {
            if (firstFrame < 0) {
                frameBegan = monotonicMilliseconds();
                frameCpuBegan = milliseconds(CLOCK_THREAD_CPUTIME_ID);
            }
        },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            if (firstFrame < 0) {
                const double now = monotonicMilliseconds();
                firstFrame = now - spawnedAt;
                frameWall = now - frameBegan;
                frameCpu = milliseconds(CLOCK_THREAD_CPUTIME_ID) - frameCpuBegan;
            }
        },
        Qt::DirectConnection);
    // Lateness of a 10 ms timer for five seconds.
    double worstLateness = 0;
    // The GUI thread's CPU time within the longest late interval.
    double worstLatenessCpu = 0;
    double lastCpu = milliseconds(CLOCK_THREAD_CPUTIME_ID);
    double worstAfterFirstFrame = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    // The tick after the one that saw the first frame end: its lateness is the
    // first frame's no longer.
    bool afterFirstFrame = false;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double lateness = static_cast<double>(now - last) / 1e6 - 10.0;
        const double cpu = milliseconds(CLOCK_THREAD_CPUTIME_ID);
        if (lateness > worstLateness) {
            worstLateness = lateness;
            worstLatenessCpu = cpu - lastCpu;
        }
        lastCpu = cpu;
        if (afterFirstFrame) {
            worstAfterFirstFrame = std::max(worstAfterFirstFrame, lateness);
        }
        afterFirstFrame = firstFrame >= 0;
        last = now;
        if (now > 5'000'000'000) {
            QCoreApplication::quit();
        }
    });
    tick.start();
    QGuiApplication::exec();
    std::printf("%.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f\n", firstFrame, worstLateness, worstAfterFirstFrame,
                frameWall, frameCpu, loadWall, loadCpu, worstLatenessCpu);
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--child") {
        return child(argc, argv, std::stod(argv[2]));
    }
    std::vector<double> frames;
    std::vector<double> stalls;
    std::vector<double> laterStalls;
    std::vector<double> frameWalls;
    std::vector<double> frameCpus;
    std::vector<double> loadWalls;
    std::vector<double> loadCpus;
    std::vector<double> stallCpus;
    for (int run = 0; run < 10; ++run) {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "DBUS_SESSION_BUS_ADDRESS"}) {
            environment.remove(QString::fromLatin1(name));
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QString::fromLocal8Bit(argv[0]),
                      {QStringLiteral("--child"), QString::number(monotonicMilliseconds(), 'f', 3)});
        if (!process.waitForFinished(60'000) || process.exitCode() != 0) {
            std::fprintf(stderr, "run %d failed: %s\n", run, process.readAllStandardError().constData());
            return 1;
        }
        double frame = 0;
        double stall = 0;
        double laterStall = 0;
        double frameWall = 0;
        double frameCpu = 0;
        double loadWall = 0;
        double loadCpu = 0;
        double stallCpu = 0;
        if (std::sscanf(process.readAllStandardOutput().constData(), "%lf %lf %lf %lf %lf %lf %lf %lf",
                        &frame, &stall, &laterStall, &frameWall, &frameCpu, &loadWall, &loadCpu,
                        &stallCpu) != 8) {
            return 1;
        }
        stallCpus.push_back(stallCpu);
        loadWalls.push_back(loadWall);
        loadCpus.push_back(loadCpu);
        frameWalls.push_back(frameWall);
        frameCpus.push_back(frameCpu);
        frames.push_back(frame);
        stalls.push_back(stall);
        laterStalls.push_back(laterStall);
    }
    QFile loadAverage(QStringLiteral("/proc/loadavg"));
    if (loadAverage.open(QIODevice::ReadOnly)) {
        std::printf("load average: %s", loadAverage.readLine().constData());
    }
    std::printf("spawn to first frame: median %.0f ms, worst %.0f ms\n", median(frames),
                *std::max_element(frames.begin(), frames.end()));
    std::printf("longest GUI stall in the first 5 s: median %.0f ms, worst %.0f ms\n", median(stalls),
                *std::max_element(stalls.begin(), stalls.end()));
    std::printf("the GUI thread's CPU time in that stall: median %.0f ms, worst %.0f ms\n", median(stallCpus),
                *std::max_element(stallCpus.begin(), stallCpus.end()));
    std::printf("longest GUI stall after the first frame: median %.0f ms, worst %.0f ms\n",
                median(laterStalls), *std::max_element(laterStalls.begin(), laterStalls.end()));
    std::printf("first frame on the GUI thread: median %.0f ms (CPU %.0f ms), worst %.0f ms (CPU %.0f ms)\n",
                median(frameWalls), median(frameCpus),
                *std::max_element(frameWalls.begin(), frameWalls.end()),
                *std::max_element(frameCpus.begin(), frameCpus.end()));
    std::printf(
        "loading the window until it is shown: median %.0f ms (CPU %.0f ms), worst %.0f ms (CPU %.0f ms)\n",
        median(loadWalls), median(loadCpus), *std::max_element(loadWalls.begin(), loadWalls.end()),
        *std::max_element(loadCpus.begin(), loadCpus.end()));
    return 0;
}
