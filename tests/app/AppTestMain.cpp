// The UI tests run offscreen with the software renderer, in private XDG folders,
// with the application's font, so that no test depends on a desktop or a user's
// settings and CI (root, no display) draws the same as a developer's machine.

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <QtQml/qqmlextensionplugin.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <app/ui/ApplicationSetup.hpp>
#include <support/TemporaryFolder.hpp>

Q_IMPORT_QML_PLUGIN(SorvelPlugin)

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    const sorvel::test::TemporaryFolder home;
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "HOME"}) {
        const std::string folder = home / name;
        sorvel::test::makeFolder(folder, 0700);
        qputenv(name, QByteArray::fromStdString(folder));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    // Keep the tests off any real session bus; the portal tests start their own.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    QGuiApplication application(argc, argv);
    sorvel::prepareApplication(application);
    return RUN_ALL_TESTS();
}
