#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <future>

#include <gtest/gtest.h>

#include <app/ui/DesktopFileManagerOpener.hpp>

#include "FileManagerStandIn.hpp"
#include "PrivateBus.hpp"

namespace sorvel::test {
namespace {

using Calls = QList<std::pair<QString, QStringList>>;

// Runs the call on a worker, as the application services do, while this thread
// goes on delivering the stand-in's bus traffic.
template <class Call>
bool offTheGuiThread(Call call) {
    // The launch policy is explicit because the default may defer the call until get(), which
    // would run it on this very thread. Capturing by reference holds, as get() below waits for the
    // worker before the function returns.
    std::future<bool> result = std::async(std::launch::async, [&] {
        EXPECT_NE(QThread::currentThread(), qApp->thread());
        return call();
    });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15000));
    // After a time-out above the failure is already recorded, but get() still blocks until the
    // call returns.
    return result.get();
}

const URL file = URL::fileURL("/home/Я/Документы/отчёт 1.txt");
// Made as a directory, like the folder below, yet the requests differ: ShowItems is expected to
// get the bundle without a trailing slash, ShowFolders the folder with one.
const URL bundle = URL::fileURL("/Applications/Mail App.app", true);
const URL folder = URL::fileURL("/home/Я/Документы", true);

TEST(DesktopFileManagerOpener, SelectsFilesAndOpensFoldersThroughTheFileManager) {
    PrivateBus bus;
    if (!bus.running()) {
        GTEST_SKIP() << "dbus-daemon could not start a private bus here";
    }
    FileManagerStandIn fileManager(bus.connect(QStringLiteral("file-manager")));
    ASSERT_TRUE(fileManager.registered());
    const FolderRecorder desktop;
    DesktopFileManagerOpener opener(bus.connect(QStringLiteral("client")));

    EXPECT_TRUE(offTheGuiThread([&] { return opener.revealFiles({file, bundle}, {}); }));
    EXPECT_TRUE(offTheGuiThread([&] { return opener.openFolder(folder, {}); }));
    EXPECT_FALSE(opener.openLoginItemsSettings());
    // The paths travel as percent-encoded UTF-8: "Я" is the bytes D0 AF and becomes %D0%AF, a
    // space becomes %20. Two entries are the whole record, so the login items call above sent
    // nothing.
    const Calls expected = {
        {QStringLiteral("ShowItems"),
         {QStringLiteral("file:///home/%D0%AF/%D0%94%D0%BE%D0%BA%D1%83%D0%BC%D0%B5%D0%BD%D1%82%D1%8B/"
                         "%D0%BE%D1%82%D1%87%D1%91%D1%82%201.txt"),
          QStringLiteral("file:///Applications/Mail%20App.app")}},
        {QStringLiteral("ShowFolders"),
         {QStringLiteral("file:///home/%D0%AF/%D0%94%D0%BE%D0%BA%D1%83%D0%BC%D0%B5%D0%BD%D1%82%D1%8B/")}},
    };
    EXPECT_EQ(fileManager.calls(), expected);
    EXPECT_TRUE(desktop.folders().isEmpty());
}

TEST(DesktopFileManagerOpener, OpensTheHoldingFoldersWhenNoFileManagerAnswers) {
    const URL second = URL::fileURL("/home/Я/Документы/второй.txt");
    const URL elsewhere = URL::fileURL("/srv/data/x.log");
    // Three files give two folders: the first two share a parent, which is opened once, and the
    // order follows the files.
    const QList<QUrl> revealed = {QUrl::fromLocalFile(QStringLiteral("/home/Я/Документы")),
                                  QUrl::fromLocalFile(QStringLiteral("/srv/data"))};
    const QList<QUrl> opened = {QUrl::fromLocalFile(QStringLiteral("/home/Я/Документы"))};

    // Each run gets a fresh recorder. It accumulates, so after openFolder() the expected list is
    // the revealed folders followed by the opened one.
    const auto expectFallback = [&](DesktopFileManagerOpener& opener) {
        const FolderRecorder desktop;
        EXPECT_TRUE(offTheGuiThread([&] { return opener.revealFiles({file, second, elsewhere}, {}); }));
        EXPECT_EQ(desktop.folders(), revealed);
        EXPECT_TRUE(offTheGuiThread([&] { return opener.openFolder(folder, {}); }));
        EXPECT_EQ(desktop.folders(), revealed + opened);
    };
    {
        SCOPED_TRACE("no bus");
        // Nothing listens at this path, so the connection is never established. The case comes
        // before the private bus is started and therefore runs even where that bus cannot.
        DesktopFileManagerOpener opener(QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere")));
        expectFallback(opener);
        // Frees the connection name, which another test uses as well.
        QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
    }
    PrivateBus bus;
    if (!bus.running()) {
        GTEST_SKIP() << "dbus-daemon could not start a private bus here";
    }
    {
        SCOPED_TRACE("no file manager on the bus");
        DesktopFileManagerOpener opener(bus.connect(QStringLiteral("client")));
        expectFallback(opener);
    }
    {
        SCOPED_TRACE("a file manager that never answers");
        FileManagerStandIn silent(bus.connect(QStringLiteral("silent")), /*answers=*/false);
        ASSERT_TRUE(silent.registered());
        DesktopFileManagerOpener opener(bus.connect(QStringLiteral("waiting")),
                                        std::chrono::milliseconds(200));
        QElapsedTimer timer;
        timer.start();
        expectFallback(opener);
        // Both calls wait out their 200 ms, about 400 in all. The bound of 300 leaves room for
        // timers that fire a little early.
        EXPECT_GE(timer.elapsed(), 2 * 150);
        // One request for each call: the file manager is asked before the fallback is used, and
        // not asked again.
        EXPECT_EQ(silent.calls().size(), 2);
    }
}

// A screen that goes, or the program that ends, stops the call: the wait for a file
// manager that never answers ends with the stop, long before its time-out, and no
// folder is opened instead.
TEST(DesktopFileManagerOpener, AStopEndsTheWaitAtOnceAndTriesNothingMore) {
    PrivateBus bus;
    if (!bus.running()) {
        GTEST_SKIP() << "dbus-daemon could not start a private bus here";
    }
    FileManagerStandIn silent(bus.connect(QStringLiteral("silent")), /*answers=*/false);
    ASSERT_TRUE(silent.registered());
    const FolderRecorder desktop;
    // Only a call that did not heed its stop waits this long. The waits below give up
    // well before it, and before the bus's own time-out (25 s) too.
    constexpr std::chrono::milliseconds timeout{120'000};
    constexpr int patience = 20'000;
    DesktopFileManagerOpener opener(bus.connect(QStringLiteral("waiting")), timeout);
    for (const bool reveal : {true, false}) {
        SCOPED_TRACE(reveal ? "revealFiles" : "openFolder");
        const qsizetype before = silent.calls().size();
        // A stop cannot be taken back, so each round needs a new source.
        std::stop_source stop;
        std::future<bool> shown = std::async(std::launch::async, [&] {
            return reveal ? opener.revealFiles({file}, stop.get_token())
                          : opener.openFolder(folder, stop.get_token());
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return silent.calls().size() == before + 1; }, patience));
        stop.request_stop();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return shown.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, patience))
            << "the call waits for its time-out";
        // A stopped call reports false, unlike one that timed out, which opens the folder itself
        // and reports true.
        EXPECT_FALSE(shown.get());
        EXPECT_TRUE(desktop.folders().isEmpty()) << "nothing tried after the stop";

        // Stopped before it starts: it asks nothing.
        EXPECT_FALSE(offTheGuiThread([&] {
            return reveal ? opener.revealFiles({file}, stop.get_token())
                          : opener.openFolder(folder, stop.get_token());
        }));
        EXPECT_EQ(silent.calls().size(), before + 1);
    }
}

TEST(DesktopFileManagerOpener, HandsOnNothingButFileURLs) {
    const FolderRecorder desktop;
    // Without a bus, a URL that was let through would go to the fallback and appear in the
    // recorder, so an empty record shows that the page was turned down.
    DesktopFileManagerOpener opener(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere")));
    const URL page = *URL::parse("https://example.com/a/b");
    EXPECT_FALSE(offTheGuiThread([&] { return opener.revealFiles({page}, {}); }));
    EXPECT_FALSE(offTheGuiThread([&] { return opener.openFolder(page, {}); }));
    EXPECT_TRUE(desktop.folders().isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

} // namespace
} // namespace sorvel::test
