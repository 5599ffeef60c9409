/*
 * Shows the smart cleanup screen over a workspace state built by a fixture and follows it from the
 * ready page through consent, access check and run to the report. Clicks go in through the scene;
 * the results are read from the shown texts, the state and the page object, and for the finished
 * run from the disk as well. Latches hold the background work at a chosen point, so that its
 * passing stages can be looked at without a race. The live card is also tested alone, fed by a
 * plain map instead of a state.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <state/workspace/WorkspaceStateFixture.hpp>

#include <app/state/cleanup/CleanupRowsModel.hpp>
#include <app/state/smart/SmartCleanupDetailFaces.hpp>
#include <app/state/smart/SmartCleanupDetailPage.hpp>
#include <app/state/smart/SmartCleanupDetailRowsModel.hpp>

#include "SceneHarness.hpp"

namespace sorvel::test {
namespace {

// The screen on the window's backdrop, as the window shows it.
const SceneSource smartScreen{QStringLiteral(R"(
import QtQuick
import Sorvel

Item {
    id: window
    required property var workspace
    required property SmartCleanupDetailFaces faces
    required property SmartCleanupDetailPage page
    required property CleanupRowsModel manualRows
    required property SmartCleanupDetailRowsModel reportRows
    WorkspaceBackdrop {
        anchors.fill: parent
    }
    SmartCleanupScreen {
        anchors.fill: parent
        workspace: window.workspace
        faces: window.faces
        page: window.page
        manualRows: window.manualRows
        reportRows: window.reportRows
    }
}
)")};

// A real one-click cleanup of the fixture home's caches, from the ready page to the
// report; the session is held on its first open-file question to show it running.
class SmartCleanupScene : public ::testing::Test {
protected:
    // The caches are added before the state is made, and the state is settled and moved to the
    // smart tab before the models are built on it. The scene comes last because it needs pointers
    // to all of them.
    void SetUp() override {
        fixture.addCaches();
        WorkspaceState& state = fixture.make();
        fixture.settle();
        state.navigate(WorkspaceSection::clean);
        state.selectCleanTab(CleanTab::smart);
        faces = std::make_unique<SmartCleanupDetailFaces>(state);
        page = std::make_unique<SmartCleanupDetailPage>(state);
        manualRows =
            std::make_unique<CleanupRowsModel>(state, CleanupScanMode::smart, CleanupRowsForm::smartManual);
        reportRows = std::make_unique<SmartCleanupDetailRowsModel>(state);
        // The wrapper declares these five properties as required, so leaving one out of the map
        // makes the creation of the root item fail.
        scene = std::make_unique<Scene>(smartScreen,
                                        QVariantMap{{"workspace", sceneObject(&state)},
                                                    {"faces", sceneObject(faces.get())},
                                                    {"page", sceneObject(page.get())},
                                                    {"manualRows", sceneObject(manualRows.get())},
                                                    {"reportRows", sceneObject(reportRows.get())}},
                                        QSize{860, 1000});
        scene->settle();
    }
    void TearDown() override { scene->expectNoWarnings(); }

    WorkspaceState& state() { return *fixture.state; }
    // The texts of the shown items of that object name, top to bottom.
    QStringList texts(const QString& objectName) {
        QList<QQuickItem*> items = scene->findAll(objectName);
        // findAll also returns hidden items, which would bring in texts the user cannot see.
        items.removeIf([](QQuickItem* item) { return !item->isVisible(); });
        // Scene coordinates make items under different parents comparable. Items at the same
        // height come in no fixed order, as this sort is not stable.
        std::ranges::sort(items, {}, [](QQuickItem* item) { return item->mapToScene({0, 0}).y(); });
        QStringList result;
        for (QQuickItem* item : items) {
            result.append(itemText(item));
        }
        return result;
    }

    // The order matters on destruction, which runs backwards: the scene goes first, then the
    // models it points to, then the fixture with the state they were built on.
    WorkspaceFixture fixture;
    std::unique_ptr<SmartCleanupDetailFaces> faces;
    std::unique_ptr<SmartCleanupDetailPage> page;
    std::unique_ptr<CleanupRowsModel> manualRows;
    std::unique_ptr<SmartCleanupDetailRowsModel> reportRows;
    std::unique_ptr<Scene> scene;
};

// Walks one run in order, and each part relies on the one before: the sheet is opened and
// cancelled, opened again and confirmed, the session is held, then released, and its report is
// read.
TEST_F(SmartCleanupScene, ARunGoesFromConsentThroughTheFeedToTheReportAndDeletesTheCaches) {
    // Ready.
    EXPECT_TRUE(scene->find(QStringLiteral("readyBlock"))->isVisible());
    EXPECT_EQ(itemText(scene->find(QStringLiteral("footerTitle"))), QStringLiteral("Готовы начать?"));
    EXPECT_EQ(itemText(scene->find(QStringLiteral("footerStart"))), QStringLiteral("Начать очистку"));
    EXPECT_FALSE(scene->find(QStringLiteral("footerReport"))->isVisible());
    scene->saveScreenshots("smart-ready");

    // The consent sheet.
    scene->click(QStringLiteral("footerStart"));
    scene->settle();
    // The first click only asks for consent. Cancelling below must clear the flag again, which
    // leaves the start button ready for the second click.
    ASSERT_TRUE(state().smartCleanupConsent());
    EXPECT_EQ(itemText(scene->find(QStringLiteral("consentTitle"))), QStringLiteral("Начать умную очистку?"));
    EXPECT_EQ(
        itemText(scene->find(QStringLiteral("consentWarning"))),
        QStringLiteral("Для некоторых точных пересоздаваемых кэшей система не позволяет полностью проверить "
                       "использование. Их удаление может прервать работу программы. Такие удаления будут "
                       "отдельно отмечены в отчёте."));
    scene->saveScreenshots("smart-consent");
    scene->click(QStringLiteral("consentCancel"));
    scene->settle();
    EXPECT_FALSE(state().smartCleanupConsent());

    // Started: held on its first open-file question.
    scene->click(QStringLiteral("footerStart"));
    scene->settle();
    // Armed before the start is confirmed. Armed any later, the session could get past its first
    // question without being held.
    fixture.activity->latch.arm();
    scene->click(QStringLiteral("consentStart"));
    ASSERT_TRUE(fixture.activity->latch.waitUntilHeld());
    // The held worker does not prove that the state has been updated yet, so the state is waited
    // for separately.
    ASSERT_TRUE(eventually([&] { return state().smartCleanupState() == SmartCleanupState::running; }));
    scene->settle();
    EXPECT_FALSE(state().smartCleanupConsent()) << "a start that passes closes the sheet";
    EXPECT_EQ(itemText(scene->find(QStringLiteral("footerTitle"))), QStringLiteral("Очистка выполняется"));
    EXPECT_EQ(itemText(scene->find(QStringLiteral("footerStop"))), QStringLiteral("Остановить"));
    EXPECT_TRUE(scene->find(QStringLiteral("footerStop"))->isVisible());
    // value(0) gives an empty string when no heading is shown, so the check fails cleanly instead
    // of reading past the end of the list.
    EXPECT_EQ(texts(QStringLiteral("headingTitle")).value(0),
              QStringLiteral("Проверяем и очищаем компьютер"));
    // The live card: the figures beside the sparkles tile, then what it does now,
    // with the indicator and the place it is at, then the footnote.
    QQuickItem* sparkles = scene->find(QStringLiteral("liveSparkles"));
    QQuickItem* busy = scene->find(QStringLiteral("liveBusy"));
    QQuickItem* activity = scene->find(QStringLiteral("liveActivity"));
    QQuickItem* place = scene->find(QStringLiteral("liveCurrentPath"));
    QQuickItem* footnote = scene->find(QStringLiteral("liveFootnote"));
    // The items are dereferenced from here on, so a missing one has to end the test now.
    ASSERT_TRUE(sparkles && busy && activity && place && footnote);
    EXPECT_TRUE(sparkles->isVisible());
    EXPECT_EQ(sparkles->width(), 54);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_TRUE(busy->property("running").toBool());
    EXPECT_FALSE(itemText(activity).isEmpty());
    // Scene y grows downwards, so bottom(a) <= top(b) means that a lies wholly above b; touching
    // edges are allowed.
    const auto top = [](QQuickItem* item) {
        return item->mapToScene({0, 0}).y();
    };
    const auto bottom = [](QQuickItem* item) {
        return item->mapToScene({0, item->height()}).y();
    };
    EXPECT_LE(bottom(sparkles), top(activity));
    EXPECT_LE(bottom(activity), top(footnote)) << "the footnote ends the card";
    EXPECT_LE(bottom(busy), top(footnote));
    // The place may be absent at the moment the session is held, so its position counts only when
    // it is shown.
    if (place->isVisible()) {
        EXPECT_LE(bottom(activity), top(place));
        EXPECT_LE(bottom(place), top(footnote));
    }
    scene->saveScreenshots("smart-running");

    // Completed: the caches are gone, the result and the report show it.
    fixture.activity->latch.release();
    // Both conditions must hold in the same look: the state says completed and the session no
    // longer runs. The report and the disk are read only after that.
    ASSERT_TRUE(eventually([&] {
        return state().smartCleanupState() == SmartCleanupState::completed &&
               !state().smartCleanupSessionRunning();
    }));
    // Settled in the order the data travels: the workspace first, then the rows model, then the
    // items drawn from them.
    fixture.settle();
    ASSERT_TRUE(manualRows->settle(hungBound));
    scene->settle();
    // Looks at the disk itself, since the screen could report a deletion that did not happen. One
    // path lies in a folder of its own, the other directly under Caches.
    EXPECT_FALSE(std::filesystem::exists(fixture.at("Library/Caches/pip/wheels")));
    EXPECT_FALSE(std::filesystem::exists(fixture.at("Library/Caches/loose.bin")));
    EXPECT_TRUE(scene->find(QStringLiteral("resultBlock"))->isVisible());
    EXPECT_EQ(texts(QStringLiteral("outcomeTitle")), QStringList{QStringLiteral("Готово")});
    EXPECT_EQ(itemText(scene->find(QStringLiteral("footerTitle"))),
              QStringLiteral("Выполненные удаления сохранены"));
    EXPECT_EQ(itemText(scene->find(QStringLiteral("footerStart"))), QStringLiteral("Новая очистка"));
    EXPECT_EQ(texts(QStringLiteral("metricTitle")).size(), 3);
    scene->saveScreenshots("smart-completed");

    scene->click(QStringLiteral("footerReport"));
    scene->settle();
    EXPECT_EQ(page->detail(), SmartCleanupDetail::report);
    EXPECT_TRUE(scene->find(QStringLiteral("reportPage"))->isVisible());
    // At least one row must carry the deleted status; others may differ. The joined list is
    // printed on failure to show what was there.
    const QStringList statuses = texts(QStringLiteral("resultStatus"));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Удалён")))
        << statuses.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(texts(QStringLiteral("savedHeading")),
              QStringList{QStringLiteral("Сохранённые объекты и причины")});
    scene->saveScreenshots("smart-report");
    // Going back is checked through the page object, which must return from report to summary.
    scene->click(QStringLiteral("reportBack"));
    scene->settle();
    EXPECT_EQ(page->detail(), SmartCleanupDetail::summary);
}

// The screen made again shows the main page, whatever page was open before.
TEST_F(SmartCleanupScene, ANewShowingStartsOnTheMainPage) {
    // Set on the page object directly, with no click, to leave it on a page other than the main
    // one.
    page->showManual();
    scene->settle();
    ASSERT_EQ(page->detail(), SmartCleanupDetail::manual);
    // The new scene is fully built before the assignment destroys the old one. Both use the same
    // page object, so its return to summary comes from the change of scene and not from a fresh
    // page.
    scene = std::make_unique<Scene>(smartScreen,
                                    QVariantMap{{"workspace", sceneObject(&state())},
                                                {"faces", sceneObject(faces.get())},
                                                {"page", sceneObject(page.get())},
                                                {"manualRows", sceneObject(manualRows.get())},
                                                {"reportRows", sceneObject(reportRows.get())}},
                                    QSize{860, 1000});
    scene->settle();
    EXPECT_EQ(page->detail(), SmartCleanupDetail::summary);
    EXPECT_TRUE(scene->find(QStringLiteral("readyBlock"))->isVisible());
}

// The card alone on the backdrop. Its data and busy flag are properties of the root item, so a
// test changes them there and the bindings carry them to the card.
const SceneSource liveCard{QStringLiteral(R"(
import QtQuick
import Sorvel

Item {
    id: window
    required property var live
    property bool busy: true
    WorkspaceBackdrop {
        anchors.fill: parent
    }
    SmartCleanupLiveCard {
        x: 20
        y: 20
        width: 600
        live: window.live
        busy: window.busy
    }
}
)")};

// The card's activity row names the place the session is at, under the activity
// line and above the footnote; without a place the line is absent; once the
// session no longer runs the row goes, the footnote stays.
TEST(SmartCleanupLiveCardScene, TheActivityRowShowsWhereTheSessionIs) {
    const QString place = QStringLiteral("/home/u/.cache/pip/http/очень-длинное-имя-папки-кэша");
    // The texts arrive ready for display, with a no-break space between number and unit that the
    // later comparison expects too. Empty lists stand for a session with no categories or journal
    // yet.
    QVariantMap live{{"removedBytes", QStringLiteral("12,5\u00A0МБ")},
                     {"removedLine", QStringLiteral("3 объекта · удалено навсегда")},
                     {"activity", QStringLiteral("Сейчас: Кэши")},
                     {"currentPath", place},
                     {"categories", QVariantList()},
                     {"journal", QVariantList()}};
    Scene scene(liveCard, {{"live", live}}, {640, 700});
    scene.settle();
    QQuickItem* activity = scene.find(QStringLiteral("liveActivity"));
    QQuickItem* path = scene.find(QStringLiteral("liveCurrentPath"));
    QQuickItem* footnote = scene.find(QStringLiteral("liveFootnote"));
    QQuickItem* busy = scene.find(QStringLiteral("liveBusy"));
    ASSERT_TRUE(activity && path && footnote && busy);
    EXPECT_TRUE(path->isVisible());
    EXPECT_EQ(path->property("text").toString(), place);
    EXPECT_EQ(busy->width(), 18);
    EXPECT_TRUE(busy->property("running").toBool());
    // The lower edge of the activity line may touch the upper edge of the path but not pass it;
    // the next check does the same for path and footnote.
    EXPECT_LE(activity->mapToScene({0, activity->height()}).y(), path->mapToScene({0, 0}).y());
    EXPECT_LE(path->mapToScene({0, path->height()}).y(), footnote->mapToScene({0, 0}).y());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("liveRemovedBytes"))), QStringLiteral("12,5\u00A0МБ"));
    scene.saveScreenshots("smart-live-card");

    live.insert(QStringLiteral("currentPath"), QString());
    // The scene holds its own copy of the map, so the insert above shows nothing until the whole
    // map is written again. The empty string is what counts as having no place.
    scene.root()->setProperty("live", live);
    scene.settle();
    EXPECT_FALSE(path->isVisible());
    EXPECT_TRUE(activity->isVisible()) << "the activity line stays";

    scene.root()->setProperty("busy", false);
    scene.settle();
    EXPECT_FALSE(scene.find(QStringLiteral("liveActivityRow"))->isVisible());
    // Checked apart from visibility, because an indicator that is merely hidden can go on running.
    EXPECT_FALSE(busy->property("running").toBool());
    EXPECT_TRUE(footnote->isVisible());
    scene.expectNoWarnings();
}

// The access check held while it walks the places.
class HeldAccessChecker final : public CleanupAccessChecking {
public:
    using CleanupAccessChecking::checkAccess;
    // Answers ready however the latch was passed, even after a stop. A cancelled check therefore
    // still returns a positive answer, which the state has to ignore. The using declaration above
    // keeps the base overloads reachable, as this override would hide them.
    CleanupAccessAssessment checkAccess(std::stop_token stop) override {
        latch.pass(stop);
        return CleanupAccessAssessment::ready();
    }
    Latch latch;
};

// The same screen and models, but with an access checker that the test can hold and let go.
class SmartCleanupAccessScene : public SmartCleanupScene {
protected:
    void SetUp() override {
        // Has to come before the base SetUp, which makes the state from the fixture; a checker set
        // afterwards would come after that step.
        fixture.accessChecker = checker;
        SmartCleanupScene::SetUp();
    }
    // Built with the test object, so it is there before SetUp runs. The test keeps its own pointer
    // to reach the latch.
    std::shared_ptr<HeldAccessChecker> checker = std::make_shared<HeldAccessChecker>();
};

TEST_F(SmartCleanupAccessScene, CancellingTheAccessCheckReturnsToTheReadyPage) {
    scene->click(QStringLiteral("footerStart"));
    scene->settle();
    // As with the session, the latch is armed before the click that starts the check.
    checker->latch.arm();
    scene->click(QStringLiteral("consentStart"));
    ASSERT_TRUE(checker->latch.waitUntilHeld());
    scene->settle();
    ASSERT_EQ(state().smartCleanupState(), SmartCleanupState::preparingAccess);
    EXPECT_TRUE(scene->find(QStringLiteral("accessPage"))->isVisible());
    // Read while the checker is held, so the page cannot move on between these checks.
    EXPECT_EQ(texts(QStringLiteral("headingTitle")).value(0), QStringLiteral("Проверяем доступ к папкам"));
    EXPECT_TRUE(scene->find(QStringLiteral("accessChecking"))->isVisible());
    EXPECT_FALSE(scene->find(QStringLiteral("accessRetry"))->isVisible()) << "no retry while the check runs";
    EXPECT_FALSE(scene->find(QStringLiteral("footerStart"))->isVisible());
    scene->saveScreenshots("smart-access");

    scene->click(QStringLiteral("accessCancel"));
    scene->settle();
    // The page is back at ready before the test releases the latch, so cancelling does not depend
    // on that release.
    EXPECT_EQ(state().smartCleanupState(), SmartCleanupState::ready);
    EXPECT_FALSE(state().smartCleanupConsent());
    EXPECT_TRUE(scene->find(QStringLiteral("readyBlock"))->isVisible());
    // Releasing and settling give a late answer every chance to arrive. Only then does the second
    // look at the state show that it was dropped.
    checker->latch.release();
    fixture.settle();
    EXPECT_EQ(state().smartCleanupState(), SmartCleanupState::ready)
        << "the cancelled check's answer is dropped";
}

} // namespace
} // namespace sorvel::test
