/*
 * Drives the cleanup screen's files tab as a user would, clicking QML items found by object name,
 * then checks the texts on show against the C++ state behind them. The fixture builds a workspace
 * state, a screen state on top of it and a scene that receives both as required properties. A
 * click starts work that goes on in the background, so a test settles the services, the screen and
 * the scene before it reads a finished report. Two tests step in midway instead: one holds the
 * scan on a latch, the other records frames while the report arrives. The last test loads the row
 * path component alone.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>
#include <state/workspace/WorkspaceStateFixture.hpp>

#include <app/presentation/common/ObjectCount.hpp>
#include <app/state/cleanup/CleanupScreenFooter.hpp>
#include <app/state/cleanup/CleanupScreenState.hpp>

#include "SceneHarness.hpp"

namespace sorvel::test {
namespace {

// The tab on the window's backdrop, as the window shows it.
const SceneSource filesTab{QStringLiteral(R"(
import QtQuick
import Sorvel

Item {
    id: window
    required property var workspace
    required property CleanupScreenState screen
    WorkspaceBackdrop {
        anchors.fill: parent
    }
    CleanupFilesTab {
        anchors.fill: parent
        workspace: window.workspace
        screen: window.screen
    }
}
)")};

// The files tab over the real services on a fixture home: caches, a log, nothing
// else. The rows model's worker and the view model's jobs are awaited together.
class CleanupFilesScene : public ::testing::Test {
protected:
    // The section and the tab are chosen before the screen state and the scene exist, so the QML
    // is created with the files tab already current. The screen state is built on the workspace
    // state and the scene points at both, which fixes the order of the steps.
    void SetUp() override {
        fixture.addCaches();
        WorkspaceState& state = fixture.make();
        fixture.settle();
        state.navigate(WorkspaceSection::clean);
        state.selectCleanTab(CleanTab::files);
        screen = std::make_unique<CleanupScreenState>(state);
        scene = std::make_unique<Scene>(
            filesTab,
            QVariantMap{{"workspace", QVariant::fromValue(static_cast<QObject*>(&state))},
                        {"screen", QVariant::fromValue(static_cast<QObject*>(screen.get()))}},
            QSize{900, 1100});
        scene->settle();
    }
    // Runs after every test of the fixture, so a QML warning at any point fails that test. It
    // needs a live scene: a test that resets the scene has to make another before it ends.
    void TearDown() override { scene->expectNoWarnings(); }

    WorkspaceState& state() { return *fixture.state; }
    // The services settle first, then the screen that reads them, then the services again for
    // whatever the screen's turn set going, and the scene last, when its data no longer moves. A
    // failed ASSERT_TRUE in here returns from this helper alone; the calling test is marked as
    // failed but goes on.
    void settle() {
        fixture.settle();
        ASSERT_TRUE(screen->settle(hungBound));
        fixture.settle();
        scene->settle();
    }
    // The texts of the shown delegates of that object name, top to bottom.
    QStringList texts(const QString& objectName) {
        QList<QQuickItem*> items = scene->findAll(objectName);
        // Delegates can exist without being shown, and their texts would otherwise count as
        // something the user sees.
        items.removeIf([](QQuickItem* item) { return !item->isVisible(); });
        // The order in the item tree need not be the order on screen, so the items are sorted by
        // their top edge in scene coordinates. Items side by side at the same height get no
        // promised order.
        std::ranges::sort(items, {}, [](QQuickItem* item) { return item->mapToScene({0, 0}).y(); });
        QStringList result;
        for (QQuickItem* item : items) {
            result.append(itemText(item));
        }
        return result;
    }
    // Asks the list for its own count, while texts() sees just the delegates that exist at the
    // moment.
    int listed() { return scene->find(QStringLiteral("filesRows"))->property("count").toInt(); }

    // Members are destroyed in reverse order: the scene with its QML bindings first, then the
    // screen state, then the fixture whose state both of them use. Reordering these three would
    // leave pointers to dead objects during teardown.
    WorkspaceFixture fixture;
    std::unique_ptr<CleanupScreenState> screen;
    std::unique_ptr<Scene> scene;
};

TEST_F(CleanupFilesScene, BeforeTheFirstScanTheTabOffersTheScanOnly) {
    EXPECT_EQ(itemText(scene->find(QStringLiteral("checkedLine"))),
              QStringLiteral("Области ещё не проверены"));
    EXPECT_EQ(scene->find(QStringLiteral("categoryList"))->property("count").toInt(), 0);
    EXPECT_EQ(itemText(scene->find(QStringLiteral("columnScan"))), QStringLiteral("Проверить файлы"));
    EXPECT_TRUE(scene->find(QStringLiteral("firstScan"))->isVisible());
    EXPECT_EQ(texts(QStringLiteral("headingTitle")), QStringList{QStringLiteral("Кэши")});
    EXPECT_EQ(
        texts(QStringLiteral("noteText")),
        QStringList{QStringLiteral("Сеансы, документы и неподтверждённые каталоги не выбираются вместе с "
                                   "кэшами. Исключения можно изменить отдельно.")});
    EXPECT_EQ(listed(), 0);
    scene->saveScreenshots("cleanup-files-before");
}

TEST_F(CleanupFilesScene, AScanOnTheHomeListsItsCachesAndTheFiltersChooseAmongThem) {
    scene->click(QStringLiteral("firstScan"));
    settle();
    // Everything below reads the report, so the test ends here without one.
    ASSERT_TRUE(screen->hasReport()) << "the access check and the scan of the fixture home";
    EXPECT_TRUE(
        itemText(scene->find(QStringLiteral("checkedLine"))).startsWith(QStringLiteral("Проверено ")));
    EXPECT_EQ(itemText(scene->find(QStringLiteral("columnScan"))), QStringLiteral("Проверить снова"));
    EXPECT_FALSE(scene->find(QStringLiteral("firstScan"))->isVisible());
    const QStringList categories = texts(QStringLiteral("categoryTitle"));
    ASSERT_FALSE(categories.isEmpty());
    EXPECT_TRUE(categories.contains(QStringLiteral("Кэши")));
    EXPECT_TRUE(categories.contains(QStringLiteral("Журналы")));

    const QStringList paths = texts(QStringLiteral("rowPath"));
    const auto cache = [&](const char* name) {
        return QString::fromStdString(fixture.at(name));
    };
    // The order counts too: the rows are read from top to bottom and expected sorted by path. For
    // pip the row is its wheels folder, not the pip folder as a whole.
    EXPECT_EQ(paths, (QStringList{cache("Library/Caches/go-build"), cache("Library/Caches/loose.bin"),
                                  cache("Library/Caches/pip/wheels")}));
    // value(0) gives an empty string when no such text is shown, so a missing line fails the
    // comparison instead of indexing out of range. With the three paths above the expected text is
    // shownCountLine(3).
    EXPECT_EQ(texts(QStringLiteral("shownCount")).value(0),
              QString::fromStdString(shownCountLine(static_cast<std::size_t>(paths.size()))));
    EXPECT_EQ(texts(QStringLiteral("summaryTitle")),
              (QStringList{QStringLiteral("Рекомендовано"), QStringLiteral("Требуют вашего выбора")}));
    EXPECT_TRUE(texts(QStringLiteral("skippedLine")).value(0).startsWith(QStringLiteral("Пропущено: ")));
    EXPECT_FALSE(scene->find(QStringLiteral("filterNote"))->isVisible());
    scene->saveScreenshots("cleanup-files-report");

    // "Выбрать доступные" selects what is listed; the footer tells it.
    CleanupScreenFooter footer(state());
    // Checked before the click, because a disabled button would swallow it and the failure would
    // turn up later as an empty selection.
    ASSERT_TRUE(scene->find(QStringLiteral("selectListed"))->isEnabled());
    scene->click(QStringLiteral("selectListed"));
    scene->settle();
    EXPECT_GT(state().activeCleanupSelectionCount(), 0);
    EXPECT_TRUE(footer.deleteEnabled());
    EXPECT_EQ(footer.count().toStdString(), chosenObjectCount(state().activeCleanupSelectionCount()));

    // The first filter button: the items waiting for a choice; the note says the
    // selection stays.
    scene->click(QStringLiteral("filterButton0"));
    scene->settle();
    EXPECT_EQ(screen->filterValue(), static_cast<int>(CleanupListFilter::manual));
    EXPECT_TRUE(scene->find(QStringLiteral("filterNote"))->isVisible());
    EXPECT_EQ(itemText(scene->find(QStringLiteral("filterNote"))),
              QStringLiteral("Фильтр не меняет выбранные файлы и план удаления."));
    EXPECT_GT(state().activeCleanupSelectionCount(), 0);
    scene->saveScreenshots("cleanup-files-manual");

    // Another category from the column.
    const QString logs =
        QStringLiteral("category-") + QString::number(static_cast<int>(CleanupCategory::logs));
    // The column's buttons are named by the number of their category, so the name is built from
    // the enum and follows it if the values change.
    scene->click(logs);
    scene->settle();
    EXPECT_EQ(texts(QStringLiteral("headingTitle")), QStringList{QStringLiteral("Журналы")});

    // A second scan repaints the column's buttons: the one shown is the one made
    // with the tab.
    const QPointer<QQuickItem> button = scene->find(logs);
    scene->click(QStringLiteral("columnScan"));
    settle();
    QList<QQuickItem*> shown = scene->findAll(logs);
    shown.removeIf([](QQuickItem* item) { return !item->isVisible(); });
    ASSERT_EQ(shown.size(), 1);
    // The QPointer becomes null if the scan destroyed the old button, so a rebuilt column fails
    // here even if a new item happened to get the same address.
    EXPECT_EQ(shown.front(), button.data());
    EXPECT_TRUE(shown.front()->property("chosen").toBool());
}

// The tab made again (the section left and entered) starts on the first category
// with every row; the report and the selection stay.
TEST_F(CleanupFilesScene, ANewShowingStartsOnTheFirstCategoryWithEveryRow) {
    scene->click(QStringLiteral("firstScan"));
    settle();
    ASSERT_TRUE(screen->hasReport());
    scene->click(QStringLiteral("selectListed"));
    scene->click(QStringLiteral("filterButton0"));
    scene->click(QStringLiteral("category-") + QString::number(static_cast<int>(CleanupCategory::logs)));
    ASSERT_EQ(screen->filterValue(), static_cast<int>(CleanupListFilter::manual));
    ASSERT_EQ(texts(QStringLiteral("headingTitle")), QStringList{QStringLiteral("Журналы")});
    const int selected = state().activeCleanupSelectionCount();
    // With nothing selected, the equality at the end would hold without proving that the selection
    // outlives the tab.
    ASSERT_GT(selected, 0);

    // The old tab has to be gone before the new one is made. Assigning alone would build the
    // second scene first, and for a moment two tabs would work on the same screen state.
    scene.reset();
    scene = std::make_unique<Scene>(
        filesTab,
        QVariantMap{{"workspace", QVariant::fromValue(static_cast<QObject*>(&state()))},
                    {"screen", QVariant::fromValue(static_cast<QObject*>(screen.get()))}},
        QSize{900, 1100});
    settle();
    EXPECT_EQ(screen->filterValue(), static_cast<int>(CleanupListFilter::all));
    EXPECT_EQ(texts(QStringLiteral("headingTitle")), QStringList{QStringLiteral("Кэши")});
    // Three rows are the caches of the fixture home, so the manual filter set above no longer
    // narrows the list.
    EXPECT_EQ(texts(QStringLiteral("rowPath")).size(), 3);
    EXPECT_FALSE(scene->find(QStringLiteral("filterNote"))->isVisible());
    EXPECT_TRUE(screen->hasReport());
    EXPECT_EQ(state().activeCleanupSelectionCount(), selected);
}

TEST_F(CleanupFilesScene, AStoppedScanListsEveryCategoryWithItsReasonAndTheWarning) {
    // Armed before the click, so the scan stops at the latch and its progress view can be examined
    // without racing against the end of the scan.
    fixture.activity->latch.arm();
    scene->click(QStringLiteral("firstScan"));
    ASSERT_TRUE(fixture.activity->latch.waitUntilHeld());
    scene->settle();
    ASSERT_TRUE(state().filesScanning());
    EXPECT_TRUE(scene->find(QStringLiteral("stopScan"))->isVisible());
    EXPECT_FALSE(itemText(scene->find(QStringLiteral("progressTitle"))).isEmpty());
    EXPECT_EQ(itemText(scene->find(QStringLiteral("progressNote"))),
              QStringLiteral("Проверка ничего не удаляет. После завершения вы сможете проверить список."));
    EXPECT_FALSE(scene->find(QStringLiteral("columnScan"))->isEnabled());
    scene->saveScreenshots("cleanup-files-scanning");

    // The stop is clicked while the scan is still held. Releasing the latch first could let the
    // scan finish before the stop arrives, and the report would then be a complete one.
    scene->click(QStringLiteral("stopScan"));
    fixture.activity->latch.release();
    settle();
    ASSERT_TRUE(screen->hasReport());
    // The stopped report still fills the column with all ten categories; a new category changes
    // this number.
    EXPECT_EQ(scene->find(QStringLiteral("categoryList"))->property("count").toInt(), 10);
    const QStringList lines = texts(QStringLiteral("entryLine"));
    // The size is asserted because lines[1] is read next; on failure the message prints the lines
    // that were found.
    ASSERT_EQ(lines.size(), 2) << lines.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("Доступные объекты не найдены"));
    EXPECT_EQ(texts(QStringLiteral("warningMessage")).size(), 1);
    EXPECT_FALSE(scene->find(QStringLiteral("selectListed"))->isEnabled());
    scene->saveScreenshots("cleanup-files-stopped");
}

// A kept folder whose note is its reason ("Неизвестные данные pip сохраняются")
// says it once: in the row's reason, not again under it.
TEST_F(CleanupFilesScene, AKeptFolderSaysItsReasonOnce) {
    // Made before the scan starts, so that the report can include it.
    fixture.oldFolder("Library/Caches/pip/selfcheck", "{}");
    scene->click(QStringLiteral("firstScan"));
    settle();
    ASSERT_TRUE(screen->hasReport());
    // The filter is set on the screen state directly, not through a button. The rows are worked
    // out anew for it, hence the settle() that follows.
    screen->setFilterValue(static_cast<int>(CleanupListFilter::skipped));
    settle();
    const QString kept = QString::fromStdString(fixture.at("Library/Caches/pip/selfcheck"));
    const QStringList paths = texts(QStringLiteral("rowPath"));
    // Without this check the zero count for the note below would also hold if the folder were not
    // listed at all.
    ASSERT_TRUE(paths.contains(kept)) << paths.join(u'|').toStdString();
    const QString reason = QStringLiteral("Неизвестные данные pip сохраняются");
    EXPECT_EQ(texts(QStringLiteral("rowReason")).count(reason), 1);
    EXPECT_EQ(texts(QStringLiteral("rowNote")).count(reason), 0);
    scene->saveScreenshots("cleanup-files-kept-reason");
}

// What every frame drawn while a scan's report comes in shows: no row, or every row
// of the first screenful under the report's counts. The report waits for its rows
// and its texts hidden, and the first-scan button does not come back meanwhile.
TEST_F(CleanupFilesScene, AReportComesInWithAllItsFirstRowsAndItsCountsInOneFrame) {
    // Together with the fixture's own caches, forty folders overfill the list, so a screenful that
    // comes in piece by piece would show up as a smaller row count.
    for (int index = 0; index < 40; ++index) {
        fixture.oldFolder("Library/Caches/app" + std::to_string(index), "1");
    }
    QQuickItem* list = scene->find(QStringLiteral("filesRows"));
    // The rows inside the list's viewport, whether the count line and the note under
    // the rows are shown, and whether the first-scan button is.
    struct Frame {
        int rows;
        bool count;
        bool note;
        bool firstScan;
        bool scanning;
    };
    // Counts the visible items whose top edge lies inside the list. In a list 800 high, an item at
    // y = 799 counts, while one at 800 or at -1 does not. Delegates kept ready beyond the edges
    // are thus left out.
    const auto visible = [&](const QString& objectName) {
        QList<QQuickItem*> items = scene->findAll(objectName);
        items.removeIf([&](QQuickItem* item) {
            const qreal y = item->mapToItem(list, QPointF(0, 0)).y();
            return !item->isVisible() || y < 0 || y >= list->height();
        });
        return static_cast<int>(items.size());
    };
    std::vector<Frame> frames;
    // Keeps frames drawn before the click out of the record.
    bool started = false;
    // Passing the list as context makes the handler run in the list's thread, where its items may
    // be read, even if the signal is emitted from a render thread.
    const QMetaObject::Connection drawn =
        QObject::connect(&scene->window(), &QQuickWindow::afterRendering, list, [&] {
            if (started) {
                // The closing note may not exist yet, so findAll() is asked before find() is used
                // on it.
                frames.push_back({visible(QStringLiteral("rowPath")),
                                  visible(QStringLiteral("shownCount")) > 0,
                                  !scene->findAll(QStringLiteral("closingNote")).isEmpty() &&
                                      scene->find(QStringLiteral("closingNote"))->isVisible(),
                                  scene->find(QStringLiteral("firstScan"))->isVisible(), screen->scanning()});
            }
        });
    scene->click(QStringLiteral("firstScan"));
    started = true;
    // Frames come on the window's own timer while the scan, the judgement and the
    // turns run.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The zero bounds turn both settles into polls. The waiting is left to qWaitFor, which
            // runs the event loop between polls and so lets frames be drawn.
            return state().settleJobs(0) && screen->settle(0) && screen->hasReport() && screen->listShown();
        },
        20000));
    // Goes on recording a little after the report is in, to catch a late frame that drops or adds
    // rows.
    QTest::qWait(100);
    settle();
    // Recording ends before the frames are walked, so the vector cannot grow during the loop.
    QObject::disconnect(drawn);
    const int rows = visible(QStringLiteral("rowPath"));
    ASSERT_GE(rows, 8) << "a screenful of the forty caches";
    ASSERT_FALSE(frames.empty());
    bool scanned = false;
    for (const Frame& frame : frames) {
        // Stays true from the first frame that saw the scan running. Earlier frames may still show
        // the first-scan button, as the click may not have taken effect yet; from that frame on it
        // must stay hidden.
        scanned = scanned || frame.scanning;
        // If the settled list shows 12 rows, a frame with 0 or 12 passes and one with 5 fails.
        EXPECT_TRUE(frame.rows == 0 || frame.rows == rows) << frame.rows << " of " << rows << " rows drawn";
        EXPECT_EQ(frame.count, frame.rows > 0) << "the count line shows with the rows and only with them";
        if (frame.rows > 0) {
            EXPECT_TRUE(frame.note);
        }
        EXPECT_FALSE(scanned && frame.firstScan) << "the first-scan button came back before the report";
    }
    // The loop also accepts a run of empty frames alone, so the last frame has to carry the full
    // screenful.
    EXPECT_EQ(frames.back().rows, rows);
    // Shown from its top: the report's blocks above the rows grew as they came in.
    EXPECT_TRUE(list->property("atYBeginning").toBool());
    EXPECT_EQ(texts(QStringLiteral("headingTitle")), QStringList{QStringLiteral("Кэши")});
    EXPECT_GE(scene->find(QStringLiteral("headingTitle"))->mapToItem(list, QPointF(0, 0)).y(), 0);
}

// A row's path is a plain text wrapped after its "/" (its spaces shown as no-break
// spaces, so it breaks nowhere else); the pointer on it makes the
// selectable form, which shows the same lines and is kept while it has the focus.
TEST(CleanupRowPathScene, ARowsPathIsSelectableWhereThePointerIs) {
    const QString longPath = QStringLiteral("/home/пользователь/.cache/Очень длинная папка/ещё одна папка/"
                                            "инструмент/objects/1000001");
    Scene scene(QStringLiteral("CleanupRowPath.qml"), {{"text", longPath}}, {240, 120});
    scene.root()->setWidth(220);
    // Parks the pointer at x = 230, outside the item's width of 220, so that the test starts
    // without hover.
    QTest::mouseMove(&scene.window(), QPoint(230, 115));
    scene.settle();
    QQuickItem* label = scene.find(QStringLiteral("pathLabel"));
    EXPECT_TRUE(label->isVisible());
    // The no-break spaces belong to the label's display form. The editor checked below holds the
    // path with its real spaces, which is what gets copied.
    EXPECT_EQ(label->property("text").toString(), QString(longPath).replace(QLatin1Char(' '), QChar(0x00A0)));
    EXPECT_GT(label->property("lineCount").toInt(), 1) << "wrapped, never shortened";
    EXPECT_TRUE(scene.findAll(QStringLiteral("pathEditor")).isEmpty());
    // Taken before the pointer enters, as the measure for the editor's height.
    const qreal plainHeight = scene.root()->implicitHeight();

    QTest::mouseMove(&scene.window(), QPoint(60, 6));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return scene.findAll(QStringLiteral("pathEditor")).size() == 1; }, hungBound));
    QQuickItem* editor = scene.find(QStringLiteral("pathEditor"));
    scene.settle();
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(editor->property("text").toString(), longPath);
    EXPECT_FALSE(editor->property("elided").toBool());
    EXPECT_NEAR(scene.root()->implicitHeight(), plainHeight, 2) << "the same lines";

    QQuickItem* field = scene.find(QStringLiteral("pathText"));
    // Emptied so that text left from elsewhere cannot pass for the result of the copy.
    QGuiApplication::clipboard()->clear();
    // Selects positions 0 to 5, the end not included: the five characters "/home". The call goes
    // by name through the meta-object, so no C++ type for the text item is needed.
    QMetaObject::invokeMethod(field, "select", Q_ARG(int, 0), Q_ARG(int, 5));
    field->forceActiveFocus();
    scene.window().requestActivate();
    // The key press below needs the active window, since focus inside an inactive one is not
    // active focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&scene.window()));
    QTest::mouseMove(&scene.window(), QPoint(230, 115));
    scene.settle();
    ASSERT_EQ(scene.findAll(QStringLiteral("pathEditor")).size(), 1) << "kept while focused";
    QTest::keyClick(&scene.window(), Qt::Key_C, Qt::ControlModifier);
    scene.settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/home"));

    // The pointer has already left, so the focus was the last thing that kept the editor.
    field->setFocus(false);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return scene.findAll(QStringLiteral("pathEditor")).isEmpty(); }, hungBound));
    EXPECT_TRUE(label->isVisible());
    scene.expectNoWarnings();
}

} // namespace
} // namespace sorvel::test
