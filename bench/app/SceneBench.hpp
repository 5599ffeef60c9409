#pragma once

// What the scene benchmarks share: a QML scene in an offscreen window whose frames
// are timed, and a program that runs the benchmarks with the software renderer.

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSize>
#include <QUrl>
#include <QVariantMap>

#include <benchmark/benchmark.h>

#include <app/ui/ApplicationSetup.hpp>
#include <app/ui/EngineSetup.hpp>

namespace sorvel::bench {

// The scene `qml`, made with `properties` and laid out at `size` in its own window.
struct SceneWindow {
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* root = nullptr;

    SceneWindow(const QByteArray& qml, const QVariantMap& properties, QSize size) {
        setUpEngine(engine, {});
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/bench/Scene.qml")));
        root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties));
        if (!root) {
            qFatal("%s", qPrintable(component.errorString()));
        }
        window.resize(size);
        root->setParentItem(window.contentItem());
        root->setSize(QSizeF(size));
        window.show();
    }
    SceneWindow(const SceneWindow&) = delete;
    SceneWindow& operator=(const SceneWindow&) = delete;
    ~SceneWindow() { delete root; }

    void frame() { window.grabWindow(); }
};

// The visible items of that name below `item`.
inline int countVisibleNamed(QQuickItem* item, const QString& name) {
    int count = item->objectName() == name && item->isVisible() ? 1 : 0;
    for (QQuickItem* child : item->childItems()) {
        count += countVisibleNamed(child, name);
    }
    return count;
}

// The benchmarks' program: offscreen, drawn by the software renderer, so that a
// frame's time is the same work on every machine.
inline int runSceneBenchmarks(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication application(argc, argv);
    prepareApplication(application);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace sorvel::bench
