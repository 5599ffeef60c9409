/*
 * Presses the buttons of the overview, the smart cleanup and the update screens in a real window,
 * and checks both the state objects behind them and what is then shown. Items are found by object
 * name through WindowHarness. Whatever finishes in the background is waited for with eventually()
 * before the test looks at it. Fakes handed in through WindowOptions hold a run halfway, refuse
 * access or answer an update check, so that each situation can be reached at will.
 */
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <state/smart/RecordingOpener.hpp>
#include <state/workspace/ScriptedAccessPreparer.hpp>
#include <state/workspace/WorkspaceStateFixture.hpp>

#include <app/state/workspace/WorkspaceState.hpp>
#include <system/update/LatchedPolicyFetcher.hpp>
#include <system/update/UpdatePolicyFixtures.hpp>

#include "WindowHarness.hpp"

namespace sorvel::test {
namespace {

using namespace std::chrono_literals;

// The values are the numbers in the rail buttons' object names: overview is 0 and so means rail-0,
// history is 6. Their order must follow the rail's.
enum Section { overview, applications, clean, disk, system, maintenance, history };

// The assertion returns from this helper alone. A test that passes a null item gets its failure
// here and then runs on.
void click(WindowHarness& harness, QQuickItem* item) {
    ASSERT_TRUE(item);
    QTest::mouseClick(&harness.window(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    harness.settle();
}

void clickShown(WindowHarness& harness, const char* name) {
    QQuickItem* item = harness.findVisible(QString::fromUtf8(name));
    ASSERT_TRUE(item) << name << " is not shown";
    click(harness, item);
}

// Goes through find(), so a rail button that is missing or there twice is reported as well.
void clickRail(WindowHarness& harness, int section) {
    click(harness, harness.find(QStringLiteral("rail-%1").arg(section)));
}

// An item of that name anywhere below `item`.
QQuickItem* inside(QQuickItem* item, const QString& name) {
    // Depth first, and the first match wins, whether visible or not; `item` itself is not
    // compared. The cards use the same names for their parts, so a search of the whole window
    // could return another card's.
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name) {
            return child;
        }
        if (QQuickItem* found = inside(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// A missing item gives a text such as "<not shown: retryButton>", so a comparison fails with the
// name in its message and no null is read.
QString shownText(WindowHarness& harness, const char* name) {
    QQuickItem* item = harness.findVisible(QString::fromUtf8(name));
    return item ? item->property("text").toString() : QStringLiteral("<not shown: %1>").arg(name);
}

// A home with one npm log old enough for the one-click cleanup.
void oldNpmLog(const std::string& home) {
    makeFolder(home + "/.npm", 0700);
    makeFolder(home + "/.npm/_logs", 0700);
    writeFile(home + "/.npm/_logs/old.log", "old");
    // Ten days in seconds, 864,000. The date is set after the file is written, because writing
    // would renew it.
    dateEntry(home + "/.npm/_logs/old.log", 10 * 86'400);
}

// The start-up task reads the applications once and gives the overview its own
// processor figure (two readings apart, without the status screen's loop); showing
// the window again or coming back to it runs nothing of it again.
TEST(WorkspaceWindowControls, TheStartUpTaskRunsOnceAndTheSystemCardShowsTheLoad) {
    // Both counters are declared before the harness and so outlive the connections that write to
    // them.
    int loads = 0;
    int samples = 0;
    WindowOptions options;
    // Connected before the window loads; after the constructor the start-up task's first signals
    // would already be missed.
    options.beforeWindow = [&](Composition& composition) {
        AppState& state = composition.appState();
        // Counts beginnings only: a signal that finds loading() false, as at a load's end, adds 0.
        QObject::connect(&state, &AppState::loadingChanged,
                         [&loads, &state] { loads += state.loading() ? 1 : 0; });
        QObject::connect(&composition.workspace(), &WorkspaceState::systemStatusChanged,
                         [&samples] { ++samples; });
    };
    WindowHarness harness(std::move(options));
    WorkspaceState& workspace = harness.composition().workspace();
    AppState& state = harness.composition().appState();
    QQuickItem* card = harness.findVisible(QStringLiteral("systemCard"));
    ASSERT_TRUE(card);
    QQuickItem* value = inside(card, QStringLiteral("cardValue"));
    ASSERT_TRUE(value);
    // The figure ends in a no-break space and a percent sign; an ordinary space would not match.
    // Until it is there the card may show some other text.
    ASSERT_TRUE(eventually([&] {
        return value->property("text").toString().endsWith(QStringLiteral("\u00A0%"));
    })) << value->property("text").toString().toStdString();
    EXPECT_FALSE(workspace.systemMonitoring()) << "the status screen's loop is not the overview's";
    // Both must be at rest before the counters are read, or a load or reading still under way
    // could change them afterwards.
    ASSERT_TRUE(eventually([&] { return !state.loading() && !workspace.systemRefreshing(); }));
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(samples, 2) << "the first reading has nothing to compare with";

    harness.window().hide();
    harness.window().show();
    // Inactive first, so that the second call is a real change, as when the user returns from
    // another program.
    harness.composition().activity().setActive(false);
    harness.composition().activity().setActive(true);
    harness.settle();
    // The counters were not reset, so the same totals as before mean that nothing ran again.
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(samples, 2);
    harness.expectNoWarnings();
}

// Each overview card's button leads to its section.
TEST(WorkspaceWindowControls, TheOverviewCardsLeadToTheirSections) {
    WindowHarness harness;
    WorkspaceState& workspace = harness.composition().workspace();
    // An empty tab means that the section is checked without one. The last column names the screen
    // that must be visible after the press.
    const struct {
        const char* card;
        WorkspaceSection section;
        std::optional<CleanTab> cleanTab;
        std::optional<SystemTab> systemTab;
        const char* screen;
    } cases[] = {
        {"diskCard", WorkspaceSection::disk, std::nullopt, std::nullopt, "diskSection"},
        {"cleanupCard", WorkspaceSection::clean, CleanTab::smart, std::nullopt, "smartCleanupSection"},
        {"applicationsCard", WorkspaceSection::applications, std::nullopt, std::nullopt,
         "applicationsSection"},
        {"systemCard", WorkspaceSection::system, std::nullopt, SystemTab::status, "systemStatusSection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card);
        // The other tabs first: the button chooses its own.
        workspace.selectCleanTab(CleanTab::files);
        workspace.selectSystemTab(SystemTab::startup);
        // The previous pass ended in another section, and the cards are looked for on the
        // overview.
        clickRail(harness, overview);
        QQuickItem* card = harness.findVisible(QString::fromUtf8(c.card));
        ASSERT_TRUE(card);
        // The button is looked up inside its card, since the other cards have a cardAction too. If
        // it is missing, click() reports the null.
        click(harness, inside(card, QStringLiteral("cardAction")));
        EXPECT_EQ(workspace.section(), c.section);
        if (c.cleanTab) {
            EXPECT_EQ(workspace.cleanTab(), *c.cleanTab);
        }
        if (c.systemTab) {
            EXPECT_EQ(workspace.systemTab(), *c.systemTab);
        }
        EXPECT_TRUE(harness.findVisible(QString::fromUtf8(c.screen)));
    }
    harness.expectNoWarnings();
}

// While a one-click cleanup runs, the overview's "Умная очистка" leads to it: no
// consent sheet over a run that cannot start.
TEST(WorkspaceWindowControls, TheOverviewsSmartCleanupLeadsToTheRunningSession) {
    const auto activity = std::make_shared<HeldChecker>();
    WindowOptions options;
    options.cleanupActivity = activity;
    // Gives the cleanup an old log to work on.
    options.prepareHome = oldNpmLog;
    WindowHarness harness(std::move(options));
    WorkspaceState& workspace = harness.composition().workspace();
    ASSERT_TRUE(eventually([&] { return workspace.exclusionsReady(); }));
    clickShown(harness, "smartCleanupButton");
    ASSERT_TRUE(workspace.smartCleanupConsent());
    // Armed only now, right before the start, so that the check it holds belongs to this run and
    // not to anything earlier.
    activity->latch.arm();
    clickShown(harness, "consentStart");
    // The first wait sees the checker held, the second sees the workspace report the run. From
    // here until the release the session stays in progress, however slow the clicks are.
    ASSERT_TRUE(activity->latch.waitUntilHeld());
    ASSERT_TRUE(eventually([&] { return workspace.smartCleanupBusy(); }));

    clickRail(harness, overview);
    clickShown(harness, "smartCleanupButton");
    EXPECT_EQ(workspace.section(), WorkspaceSection::clean);
    EXPECT_EQ(workspace.cleanTab(), CleanTab::smart);
    EXPECT_FALSE(workspace.smartCleanupConsent());
    EXPECT_FALSE(harness.findVisible(QStringLiteral("consentTitle")));
    EXPECT_TRUE(harness.findVisible(QStringLiteral("footerStop"))) << "the running session is shown";
    // Sets the consent directly, past the button, to show that the workspace itself refuses it
    // during a run.
    workspace.setSmartCleanupConsent(true);
    EXPECT_FALSE(workspace.smartCleanupConsent()) << "no consent over a run";
    harness.saveScreenshots("window-overview-to-running-session");

    // The session cannot finish while its check is held, so the release has to come before the
    // wait. The longer limit covers the whole rest of the cleanup.
    activity->latch.release();
    ASSERT_TRUE(eventually([&] { return !workspace.smartCleanupSessionRunning(); }, 60s));
    harness.settle();
    harness.expectNoWarnings();
}

// The access page of the one-click cleanup shows the places its check was refused
// in the file manager, and says when that cannot be done.
TEST(WorkspaceWindowControls, TheSmartAccessPageShowsTheRefusedPlaces) {
    const auto opener = std::make_shared<RecordingOpener>();
    WindowOptions options;
    options.desktop = opener;
    // The scripted preparer refuses two places, and refused(2) supplies the two paths expected
    // below.
    options.accessChecker = std::make_shared<MacCleanupAccessChecker>(
        std::make_shared<ScriptedPreparer>(std::vector{CleanupAccessPreparation::blocked(refused(2))}));
    WindowHarness harness(std::move(options));
    WorkspaceState& workspace = harness.composition().workspace();
    ASSERT_TRUE(eventually([&] { return workspace.exclusionsReady(); }));
    clickShown(harness, "smartCleanupButton");
    clickShown(harness, "consentStart");
    // The error is waited for too, because "not checking" could also be true before the check has
    // begun.
    ASSERT_TRUE(eventually([&] { return !workspace.fileAccessChecking() && workspace.fileAccessError(); }));
    harness.settle();
    ASSERT_TRUE(harness.findVisible(QStringLiteral("accessPage")));
    EXPECT_EQ(shownText(harness, "accessReveal"), QStringLiteral("Показать в файловом менеджере"));

    clickShown(harness, "accessReveal");
    ASSERT_TRUE(eventually([&] {
        // The lock is taken anew at each poll and dropped in between, which leaves the opener free
        // to record the request.
        const std::lock_guard lock(opener->mutex);
        return !opener->revealed.empty();
    }));
    {
        const std::lock_guard lock(opener->mutex);
        // One request with both paths: the outer list holds the requests, the inner one the places
        // of each. Two separate requests would fail here.
        EXPECT_EQ(opener->revealed, (std::vector<std::vector<std::string>>{
                                        {"/home/u/.cache/place1", "/home/u/.cache/place2"}}));
    }
    harness.settle();
    EXPECT_FALSE(harness.findVisible(QStringLiteral("accessRevealError")));

    // Neither the files nor their folder can be shown: the page says so.
    {
        const std::lock_guard lock(opener->mutex);
        opener->revealAnswer = false;
        opener->openAnswer = false;
    }
    clickShown(harness, "accessReveal");
    ASSERT_TRUE(
        eventually([&] { return harness.findVisible(QStringLiteral("accessRevealError")) != nullptr; }));
    EXPECT_EQ(shownText(harness, "accessRevealError"),
              QStringLiteral("Не удалось открыть файловый менеджер. Откройте эти папки вручную."));
    harness.saveScreenshots("window-smart-access-reveal-failed");
    harness.expectNoWarnings();
}

// The update screens' buttons do what they say: "Позже" sets the build aside,
// "Повторить проверку" checks again, "Завершить Sorvel" ends the program, and the
// manual result's "Закрыть" closes it.
TEST(WorkspaceWindowControls, TheUpdateScreensButtonsDoWhatTheySay) {
    {
        SCOPED_TRACE("a recommended update");
        const auto fetcher = std::make_shared<LatchedFetcher>();
        // The window runs as build 11, the default of WindowOptions. That lies between the
        // policy's 10 and 12, so the update is offered in a sheet and can be put off.
        fetcher->answer(updatePolicy(10, 12, "3.2"));
        WindowOptions options;
        options.fetcher = fetcher;
        WindowHarness harness(std::move(options));
        AppUpdateController& controller = *harness.composition().updates();
        controller.waitForCheck();
        UpdateGate& gate = harness.composition().updateGate();
        // The sheet's values as these cases meet them: 0 for none, 1 for the recommended update, 2
        // for a manual check's result. The gate is polled even after waitForCheck(), since the
        // check's end alone does not prove that the sheet has followed.
        ASSERT_TRUE(eventually([&] { return gate.sheetValue() == 1; }));
        harness.settle();
        EXPECT_EQ(shownText(harness, "laterButton"), QStringLiteral("Позже"));
        clickShown(harness, "laterButton");
        ASSERT_TRUE(eventually([&] { return gate.sheetValue() == 0; }));
        // The build set aside is the offered one, 12, not the running 11.
        EXPECT_EQ(controller.state().dismissedBuild, 12);
        harness.expectNoWarnings();
    }
    {
        SCOPED_TRACE("a required update");
        const auto fetcher = std::make_shared<LatchedFetcher>();
        // Now 11 is below both numbers, so the gate blocks the window instead of offering a sheet.
        fetcher->answer(updatePolicy(12, 12, "3.2"));
        WindowOptions options;
        options.fetcher = fetcher;
        WindowHarness harness(std::move(options));
        harness.composition().updates()->waitForCheck();
        UpdateGate& gate = harness.composition().updateGate();
        ASSERT_TRUE(eventually([&] { return gate.blocking(); }));
        harness.settle();
        // Read before the press, as the start-up check has already used the fetcher: only the
        // difference of one belongs to the button.
        const int calls = fetcher->calls();
        fetcher->answer(updatePolicy(12, 12, "3.2"));
        EXPECT_EQ(shownText(harness, "retryButton"), QStringLiteral("Повторить проверку"));
        clickShown(harness, "retryButton");
        // The count alone would not show that the check has ended, so checking() must be false as
        // well.
        ASSERT_TRUE(eventually([&] { return fetcher->calls() == calls + 1 && !gate.checking(); }));
        // The second answer is the same policy, so the requirement stands.
        EXPECT_TRUE(gate.blocking());

        // The spy must be there before the press. It counts the engine's quit signal, the button's
        // way of ending the program.
        QSignalSpy quit(&harness.program().engine(), &QQmlEngine::quit);
        // The object name is the same as that of "Позже" above, but on the blocking screen this
        // button quits and puts nothing off.
        EXPECT_EQ(shownText(harness, "laterButton"), QStringLiteral("Завершить Sorvel"));
        clickShown(harness, "laterButton");
        EXPECT_EQ(quit.count(), 1);
        harness.expectNoWarnings();
    }
    {
        SCOPED_TRACE("a manual check without an update");
        // No fetcher is given, so the controller is unconfigured; a manual check must still end
        // and show a result.
        WindowHarness harness;
        UpdateGate& gate = harness.composition().updateGate();
        gate.checkManually();
        ASSERT_TRUE(eventually([&] { return gate.sheetValue() == 2 && !gate.checking(); }));
        harness.settle();
        EXPECT_EQ(shownText(harness, "resultClose"), QStringLiteral("Закрыть"));
        clickShown(harness, "resultClose");
        ASSERT_TRUE(eventually([&] { return gate.sheetValue() == 0; }));
        // Closing has to clear the request for the result as well as hide the sheet.
        EXPECT_FALSE(gate.presentsManualResult());
        harness.expectNoWarnings();
    }
}

} // namespace
} // namespace sorvel::test
