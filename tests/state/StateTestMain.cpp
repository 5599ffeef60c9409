// The view-model tests run with a Qt event loop (queued results come back through
// it) in private XDG folders and a private home, so that nothing they build can
// reach a real user's files.

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/TemporaryFolder.hpp>

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    const sorvel::test::TemporaryFolder home;
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "HOME"}) {
        const std::string folder = home / name;
        sorvel::test::makeFolder(folder, 0700);
        qputenv(name, QByteArray::fromStdString(folder));
    }
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
