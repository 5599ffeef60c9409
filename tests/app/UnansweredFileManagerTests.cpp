#include <QTest>
#include <chrono>

#include <gtest/gtest.h>
#include <state/uninstaller/AppStateFixture.hpp>

#include <app/ui/DesktopFileManagerOpener.hpp>

#include "FileManagerStandIn.hpp"
#include "GuiStepWatch.hpp"
#include "PrivateBus.hpp"

namespace sorvel::test {
namespace {

// The applications view model's desktop requests over a file manager on the bus that
// never answers: each waits on a worker, and the view model that goes (as at the
// program's end) stops the wait instead of sitting out the call's time-out. A GUI
// step that waited would last all of it, which no step of a busy machine comes near.
TEST(UnansweredFileManager, TheApplicationsViewModelNeitherWaitsForItNorOutlastsIt) {
    PrivateBus bus;
    if (!bus.running()) {
        GTEST_SKIP() << "dbus-daemon could not start a private bus here";
    }
    FileManagerStandIn silent(bus.connect(QStringLiteral("silent")), /*answers=*/false);
    ASSERT_TRUE(silent.registered());
    const FolderRecorder folders;
    struct Case {
        const char* name;
        void (*ask)(AppState&, const std::string& home);
    };
    const Case cases[] = {
        {"reveal",
         [](AppState& state, const std::string& home) {
             state.reveal(QString::fromStdString(home + "/notes.txt"));
         }},
        {"the trash",
         [](AppState& state, const std::string&) {
             state.openTrash();
         }},
    };
    constexpr std::chrono::milliseconds timeout{60'000};
    qsizetype calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppStateFixture fixture;
        makeFolders(fixture.applications.folder / "Home/.local/share/Trash/files");
        fixture.desktopInstead = std::make_shared<DesktopFileManagerOpener>(
            bus.connect(QStringLiteral("sorvel") + QString::number(calls)), timeout);
        AppState& state = fixture.make();
        GuiStepWatch watch;
        c.ask(state, fixture.applications.folder / "Home");
        ASSERT_TRUE(QTest::qWaitFor([&] { return silent.calls().size() == calls + 1; }, 15000));
        ++calls;
        fixture.state.reset();
        const qint64 longest = watch.longest();
        RecordProperty("longestGuiStepMs", static_cast<int>(longest));
        EXPECT_LT(longest, timeout.count() / 2) << "milliseconds of the longest step";
        EXPECT_TRUE(folders.folders().isEmpty()) << "nothing opened instead for a view model gone";
    }
}

} // namespace
} // namespace sorvel::test
