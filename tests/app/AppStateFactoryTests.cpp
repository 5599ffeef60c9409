/*
 * Makes the application's AppState through makeApplicationState, with stores on paths that do not
 * exist yet and a startup control that does nothing. The first test looks at the fresh state and
 * then at the disk, which must be as empty as before. The second sends a reveal from a worker
 * thread while the test's own thread keeps processing events, and compares the folders the desktop
 * was asked to open.
 */
#include <QTest>
#include <future>

#include <gtest/gtest.h>

#include <app/ui/AppStateFactory.hpp>
#include <core/stores/HistoryStore.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/startup/StartupControlServicing.hpp>

#include "FileManagerStandIn.hpp"

namespace sorvel {
namespace {

// Answers every call with an empty value, so a state made with it touches no startup item of the
// machine.
class NoStartupControl final : public StartupControlServicing {
public:
    std::map<std::string, StartupControlSnapshot> inspect(const std::vector<SystemItem>&,
                                                          std::stop_token) override {
        return {};
    }
    StartupControlResult setEnabled(bool, const SystemItem&, std::stop_token) override { return {}; }
};

// The application's own set: made without touching a file or starting a job; the
// first load is the window's refresh().
TEST(AppStateFactory, MakesTheApplicationsViewModelWithoutLoading) {
    const test::TemporaryFolder folder;
    auto history = std::make_shared<HistoryStore>(URL::fileURL(folder / "data", true), std::nullopt);
    auto exclusions = std::make_shared<ExclusionStore>(URL::fileURL(folder / "Library", true));
    const std::unique_ptr<AppState> state =
        makeApplicationState(history, exclusions, std::make_shared<NoStartupControl>());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->module(), Module::applications);
    EXPECT_FALSE(state->loading());
    EXPECT_EQ(state->jobs().unfinished(), 0);
    // Compares the pointers: the state shares the caller's store and does not make a second one on
    // the same folder.
    EXPECT_EQ(state->exclusionStore(), exclusions);
    EXPECT_FALSE(test::entryExists(folder / "data"));
    EXPECT_FALSE(test::entryExists(folder / "Library"));
}

// The services reveal through the desktop's file manager; with no session bus here
// (the tests run without one), through the desktop's folder opening, recorded.
TEST(AppStateFactory, RevealsThroughTheDesktop) {
    const test::TemporaryFolder folder;
    auto history = std::make_shared<HistoryStore>(URL::fileURL(folder / "data", true), std::nullopt);
    auto exclusions = std::make_shared<ExclusionStore>(URL::fileURL(folder / "Library", true));
    const std::unique_ptr<AppState> state =
        makeApplicationState(history, exclusions, std::make_shared<NoStartupControl>());
    const test::FolderRecorder desktop;
    // Blocking on the future here would stop this thread's event loop, so the call runs elsewhere
    // and qWaitFor below turns the loop until it is done.
    std::future<bool> revealed = std::async(std::launch::async, [&] {
        return state->system().reveal({URL::fileURL(folder / "Applications/Mail.app", true)});
    });
    // A zero wait makes the check a poll. Should it time out, the future's destructor still waits
    // for the call, so `state` and `desktop` outlive it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return revealed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15000));
    EXPECT_TRUE(revealed.get());
    // The folder that holds the bundle is opened, not the bundle itself: Applications/Mail.app
    // gives Applications.
    EXPECT_EQ(desktop.folders(),
              QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(folder / "Applications"))});
}

} // namespace
} // namespace sorvel
