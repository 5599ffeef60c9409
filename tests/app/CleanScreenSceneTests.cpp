#include <QPointer>
#include <QTest>
#include <filesystem>
#include <numeric>

#include <gtest/gtest.h>
#include <state/workspace/WorkspaceStateFixture.hpp>
#include <sys/stat.h>

#include <app/state/cleanup/ExclusionsSheetState.hpp>
#include <app/state/cleanup/FolderScanScreen.hpp>

#include "SceneHarness.hpp"

namespace sorvel::test {
namespace {

using Mode = CleanupScanMode;

// The clean section and the cleanup sheet on the window's backdrop, as the window
// shows them.
const SceneSource cleanSection{QStringLiteral(R"(
import QtQuick
import Sorvel

Item {
    id: window
    required property var workspace
    WorkspaceBackdrop {
        anchors.fill: parent
    }
    CleanScreen {
        objectName: "cleanScreen"
        anchors.fill: parent
        workspace: window.workspace
    }
    CleanupConfirmationSheet {
        workspace: window.workspace
    }
}
)")};

const SceneSource sheetsOnly{QStringLiteral(R"(
import QtQuick
import Sorvel

Item {
    id: window
    required property var workspace
    required property string home
    property bool exclusionsPresented: false
    WorkspaceBackdrop {
        anchors.fill: parent
    }
    CleanupConfirmationSheet {
        workspace: window.workspace
    }
    MaintenanceConfirmationSheet {
        workspace: window.workspace
    }
    ExclusionsSheet {
        objectName: "exclusions"
        workspace: window.workspace
        home: window.home
        presented: window.exclusionsPresented
        onCloseRequested: window.exclusionsPresented = false
    }
}
)")};

// The texts of the shown items of that object name, top to bottom.
QStringList shownTexts(Scene& scene, const QString& objectName) {
    QList<QQuickItem*> items = scene.findAll(objectName);
    items.removeIf([](QQuickItem* item) { return !item->isVisible(); });
    std::ranges::sort(items, {}, [](QQuickItem* item) { return item->mapToScene({0, 0}).y(); });
    QStringList result;
    for (QQuickItem* item : items) {
        result.append(itemText(item));
    }
    return result;
}

// The shown items of that object name, top to bottom.
QList<QQuickItem*> shownItemsOf(Scene& scene, const QString& objectName) {
    QList<QQuickItem*> items = scene.findAll(objectName);
    items.removeIf([](QQuickItem* item) { return !item->isVisible(); });
    std::ranges::sort(items, {}, [](QQuickItem* item) { return item->mapToScene({0, 0}).y(); });
    return items;
}

// The one shown item of that object name (list rows of other kinds hide theirs).
QQuickItem* shownItem(Scene& scene, const QString& objectName) {
    QList<QQuickItem*> items = scene.findAll(objectName);
    items.removeIf([](QQuickItem* item) { return !item->isVisible(); });
    if (items.size() != 1) {
        ADD_FAILURE() << items.size() << " shown items named " << objectName.toStdString();
        return nullptr;
    }
    return items.front();
}

void press(Scene& scene, Qt::Key key) {
    scene.settle();
    QTest::keyClick(&scene.window(), key);
    scene.settle();
}

// The projects tab over the real services on a fixture home holding one project
// whose dependencies are old enough to be offered.
class CleanScreenScene : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.oldFile("Projects/app/node_modules/left-pad/index.js", "module.exports = 1;");
        dateEntry(fixture.at("Projects/app/node_modules/left-pad"), longAgo);
        dateEntry(fixture.at("Projects/app/node_modules"), longAgo);
        writeFile(fixture.at("Projects/app/package.json"), "{}");
        writeFile(fixture.at("Projects/app/main.js"), "console.log(1);");
        WorkspaceState& state = fixture.make();
        fixture.settle();
        state.navigate(WorkspaceSection::clean);
        state.selectCleanTab(CleanTab::projects);
        scene = std::make_unique<Scene>(cleanSection, QVariantMap{{"workspace", sceneObject(&state)}},
                                        QSize{980, 1100});
        scene->settle();
        screen = scene->root()->findChild<FolderScanScreen*>();
        ASSERT_TRUE(screen);
    }
    void TearDown() override { scene->expectNoWarnings(); }

    void settle() {
        fixture.settle();
        ASSERT_TRUE(screen->settle(hungBound));
        fixture.settle();
        scene->settle();
    }
    bool shown(const char* objectName) { return scene->find(QString::fromLatin1(objectName))->isVisible(); }
    // The folder list at its top, its heading and scan button inside it.
    bool showsHeading() {
        scene->settle();
        QQuickItem* list = scene->find(QStringLiteral("folderRows"));
        QQuickItem* button = scene->find(QStringLiteral("scanButton"));
        const double top = list->mapToScene({0, 0}).y();
        const double buttonTop = button->mapToScene({0, 0}).y();
        return qAbs(list->property("contentY").toDouble() - list->property("originY").toDouble()) < 1 &&
               buttonTop >= top && buttonTop + button->height() <= top + list->height();
    }

    WorkspaceFixture fixture;
    std::unique_ptr<Scene> scene;
    FolderScanScreen* screen = nullptr;
};

TEST_F(CleanScreenScene, TheProjectsTabAsksForAFolderScansStopsAndFilters) {
    WorkspaceState& state = *fixture.state;
    EXPECT_EQ(shownTexts(*scene, QStringLiteral("headingTitle")),
              QStringList{QStringLiteral("Файлы проектов")});
    EXPECT_EQ(itemText(scene->find(QStringLiteral("scanButton"))), QStringLiteral("Проверить"));
    EXPECT_EQ(itemText(scene->find(QStringLiteral("rootTitle"))), QStringLiteral("Папка проекта"));
    EXPECT_EQ(itemText(scene->find(QStringLiteral("chooseRoot"))), QStringLiteral("Выбрать папку проекта…"));
    EXPECT_TRUE(scene->findAll(QStringLiteral("rootPath")).isEmpty()) << "no folder line yet";
    EXPECT_EQ(
        itemText(scene->find(QStringLiteral("noReportNote"))),
        QStringLiteral("Запустите проверку, чтобы получить фактический список. Удаление доступно только "
                       "после выбора файлов и подтверждения точного плана."));
    EXPECT_FALSE(shown("cleanupFooter")) << "no footer without a report";
    EXPECT_FALSE(shown("closingNote"));
    scene->saveScreenshots("clean-projects-empty");

    // Without a folder the scan only asks for one.
    scene->click(QStringLiteral("scanButton"));
    EXPECT_EQ(state.message(), "Сначала выберите папку проектов.");
    EXPECT_FALSE(state.projectsScanning());

    scene->click(QStringLiteral("chooseRoot"));
    ASSERT_EQ(fixture.folders->pending.size(), 1u);
    fixture.folders->answer(folderURL(fixture.at("Projects/app")));
    scene->settle();
    EXPECT_EQ(shownTexts(*scene, QStringLiteral("rootPath")),
              QStringList{QString::fromStdString(fixture.at("Projects/app"))});

    // While the scan runs only its progress and the stop button show.
    // The scan waits in its first probe of the project until released.
    fixture.activity->hold(Question::project);
    scene->click(QStringLiteral("scanButton"));
    ASSERT_TRUE(eventually([&] { return fixture.activity->count(Question::project) > 0; }))
        << "the scan reached the project's provenance question";
    scene->settle();
    EXPECT_TRUE(shown("scanProgress"));
    EXPECT_EQ(itemText(scene->find(QStringLiteral("stopScan"))), QStringLiteral("Остановить"));
    EXPECT_FALSE(shown("folderRows"));
    EXPECT_FALSE(shown("cleanupFooter"));
    scene->saveScreenshots("clean-projects-scanning");

    // The stopped report shows at once; the stopped scan stays in its probe.
    scene->click(QStringLiteral("stopScan"));
    ASSERT_TRUE(screen->settle(hungBound));
    scene->settle();
    ASSERT_TRUE(screen->hasReport());
    EXPECT_EQ(shownTexts(*scene, QStringLiteral("sectionTitle")).size(), 10) << "every category, stopped";
    EXPECT_EQ(
        shownTexts(*scene, QStringLiteral("warningMessage")),
        QStringList{QStringLiteral("Проверка остановлена; непроверенные области недоступны для выбора.")});
    EXPECT_EQ(itemText(scene->find(QStringLiteral("scanButton"))), QStringLiteral("Проверить снова"));
    EXPECT_TRUE(shown("cleanupFooter"));
    EXPECT_EQ(itemText(scene->find(QStringLiteral("footerCount"))), QStringLiteral("0 объектов выбрано"));
    EXPECT_FALSE(scene->find(QStringLiteral("footerDelete"))->isEnabled());
    EXPECT_EQ(
        itemText(scene->find(QStringLiteral("closingNote"))),
        QStringLiteral("Перед удалением будет зафиксирован точный план. Доступ и состояние каждого объекта "
                       "проверяются повторно; изменившиеся объекты будут пропущены."));
    scene->saveScreenshots("clean-projects-stopped");

    // The stopped report opens at its heading, the scan button in view.
    EXPECT_TRUE(showsHeading()) << "the stopped report opens at its heading";

    // Scanned again at once: the new scan waits for the stopped one, still in the
    // service, and offers the old dependencies for the user's choice.
    const SharedCleanupReport stopped = state.report(Mode::projects);
    scene->click(QStringLiteral("scanButton"));
    fixture.activity->release();
    settle();
    ASSERT_NE(state.report(Mode::projects), stopped) << "the click reached the scan button";
    ASSERT_TRUE(screen->hasReport());
    EXPECT_EQ(itemText(scene->find(QStringLiteral("scanButton"))), QStringLiteral("Проверить снова"));
    (void)scene->grab();
    EXPECT_TRUE(showsHeading()) << "the second report opens at its heading";
    EXPECT_TRUE(shownTexts(*scene, QStringLiteral("warningMessage")).isEmpty());
    EXPECT_TRUE(shownTexts(*scene, QStringLiteral("rowPath")).isEmpty()) << "sections start closed";
    EXPECT_EQ(shownTexts(*scene, QStringLiteral("cardTitle")),
              (QStringList{QStringLiteral("Можно освободить"), QStringLiteral("Рекомендовано"),
                           QStringLiteral("Требуют вашего выбора")}));
    const QStringList filters = shownTexts(*scene, QStringLiteral("filterButton2"));
    ASSERT_EQ(filters.size(), 1);
    EXPECT_TRUE(filters[0].startsWith(QStringLiteral("Пропущено: "))) << filters[0].toStdString();
    scene->saveScreenshots("clean-projects-report");
    const QStringList sections = shownTexts(*scene, QStringLiteral("sectionTitle"));
    ASSERT_EQ(sections.size(), 1) << sections.join(u'|').toStdString();
    scene->click(shownItem(*scene, QStringLiteral("sectionChevron")));
    const QStringList paths = shownTexts(*scene, QStringLiteral("rowPath"));
    EXPECT_TRUE(paths.contains(QString::fromStdString(fixture.at("Projects/app/node_modules"))))
        << paths.join(u'|').toStdString();
    scene->click(shownItem(*scene, QStringLiteral("sectionChevron")));

    // The manual filter, pressed twice, comes back to every item; the exact-files
    // switch stays apart.
    scene->click(QStringLiteral("filterButton1"));
    EXPECT_EQ(screen->filterValue(), static_cast<int>(CleanupListFilter::manual));
    EXPECT_EQ(itemText(scene->find(QStringLiteral("filterNote"))),
              QStringLiteral("Показаны объекты, требующие ручного выбора. Фильтр не меняет выбранные файлы и "
                             "план удаления."));
    EXPECT_EQ(itemText(scene->find(QStringLiteral("filterButton1"))), QStringLiteral("Все объекты"));
    scene->click(QStringLiteral("filterButton1"));
    EXPECT_EQ(screen->filterValue(), static_cast<int>(CleanupListFilter::all));
    EXPECT_FALSE(shown("filterNote"));
    scene->click(QStringLiteral("filterButton0"));
    EXPECT_TRUE(screen->exactFiles());
    EXPECT_EQ(itemText(scene->find(QStringLiteral("filterButton0"))), QStringLiteral("Категории"));
    (void)scene->grab();
    scene->saveScreenshots("clean-projects-exact-files");

    // The installers tab keeps the switches; the smart tab shows its own screen only.
    state.selectCleanTab(CleanTab::installers);
    scene->settle();
    EXPECT_EQ(shownTexts(*scene, QStringLiteral("headingTitle")),
              QStringList{QStringLiteral("Установщики и образы")});
    EXPECT_TRUE(screen->exactFiles());
    EXPECT_EQ(itemText(scene->find(QStringLiteral("chooseRoot"))),
              QStringLiteral("Выбрать папку установщиков…"));
    state.selectCleanTab(CleanTab::smart);
    scene->settle();
    EXPECT_TRUE(scene->findAll(QStringLiteral("folderScanScreen")).isEmpty());
    EXPECT_TRUE(scene->findAll(QStringLiteral("cleanupFooter")).isEmpty());
}

// The installers tab after the projects tab was left on its skip reasons: asking
// for a scan without a folder asks for one until it is chosen, and the installer
// found shows first, the list opened on everything found.
TEST_F(CleanScreenScene, TheInstallersTabShowsTheInstallerItFoundFirst) {
    WorkspaceState& state = *fixture.state;
    fixture.oldFile("Downloads/Tool.dmg", std::string(4096, 'x'));
    scene->click(QStringLiteral("chooseRoot"));
    fixture.folders->answer(folderURL(fixture.at("Projects/app")));
    scene->click(QStringLiteral("scanButton"));
    settle();
    ASSERT_TRUE(screen->hasReport());
    screen->showAllReasons();
    scene->settle();
    ASSERT_EQ(screen->filterValue(), static_cast<int>(CleanupListFilter::skipped));

    state.selectCleanTab(CleanTab::installers);
    scene->settle();
    scene->click(QStringLiteral("scanButton"));
    EXPECT_EQ(state.message(), "Сначала выберите папку установщиков.");
    scene->click(QStringLiteral("chooseRoot"));
    ASSERT_EQ(fixture.folders->pending.size(), 1u);
    fixture.folders->answer(folderURL(fixture.at("Downloads")));
    scene->settle();
    EXPECT_FALSE(state.message().has_value()) << "the chosen folder answers the request";

    scene->click(QStringLiteral("scanButton"));
    settle();
    ASSERT_TRUE(screen->hasReport());
    EXPECT_EQ(screen->filterValue(), static_cast<int>(CleanupListFilter::all));
    EXPECT_FALSE(shown("emptyFilterLine"));
    const QStringList sections = shownTexts(*scene, QStringLiteral("sectionTitle"));
    ASSERT_FALSE(sections.isEmpty());
    EXPECT_EQ(sections.front(), QStringLiteral("Установщики")) << sections.join(u'|').toStdString();
    scene->click(shownItemsOf(*scene, QStringLiteral("sectionChevron")).front());
    const QStringList paths = shownTexts(*scene, QStringLiteral("rowPath"));
    ASSERT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.front(), QString::fromStdString(fixture.at("Downloads/Tool.dmg")));
    scene->saveScreenshots("clean-installers-found");
}

// The delegate of the list that shows `item` (a part of an entry).
QQuickItem* entryOf(QQuickItem* item) {
    while (item && !item->property("itemId").isValid()) {
        item = item->parentItem();
    }
    return item;
}

// The shown box of the row of that item; none when no such row is shown.
QQuickItem* boxOfRow(Scene& scene, const QString& itemId) {
    for (QQuickItem* box : shownItemsOf(scene, QStringLiteral("rowBox"))) {
        QQuickItem* entry = entryOf(box);
        if (entry && entry->property("itemId").toString() == itemId) {
            return box;
        }
    }
    return nullptr;
}

// A filter switch that lays the list out anew (here: it takes away or brings back
// seventy skipped rows scattered between the offered ones, more runs than the list
// moves in place) leaves a ticked row in view where it was on the screen, and
// otherwise the list where it was, not back at its heading.
TEST_F(CleanScreenScene, AFilterSwitchKeepsTheTickedRowInPlace) {
    WorkspaceState& state = *fixture.state;
    for (int index = 10; index < 80; ++index) {
        const std::string name = "Downloads/Setup-" + std::to_string(index);
        fixture.oldFile(name + "a.dmg", "offered");
        fixture.oldFile(name + "b.dmg", "shared");
        // Writable by others: skipped.
        ASSERT_EQ(::chmod(fixture.at(name + "b.dmg").c_str(), 0646), 0);
    }
    state.selectCleanTab(CleanTab::installers);
    scene->settle();
    scene->click(QStringLiteral("chooseRoot"));
    fixture.folders->answer(folderURL(fixture.at("Downloads")));
    scene->click(QStringLiteral("scanButton"));
    settle();
    ASSERT_TRUE(screen->hasReport());
    ASSERT_EQ(screen->filterValue(), static_cast<int>(CleanupListFilter::all));
    scene->click(shownItemsOf(*scene, QStringLiteral("sectionChevron")).front());

    // The header half scrolled away: the filter links and the first rows in view.
    QQuickItem* list = scene->find(QStringLiteral("folderRows"));
    QQuickItem* links = scene->find(QStringLiteral("filterButton1"));
    const double listTop = list->mapToScene({0, 0}).y();
    list->setProperty("contentY",
                      list->property("contentY").toDouble() + links->mapToScene({0, 0}).y() - listTop - 40);
    scene->settle();
    QQuickItem* chosen = nullptr;
    for (QQuickItem* box : shownItemsOf(*scene, QStringLiteral("rowBox"))) {
        const double y = box->mapToScene({0, 0}).y();
        if (y > listTop + 300 && y < listTop + list->height() - 60 && box->isEnabled()) {
            chosen = box;
            break;
        }
    }
    ASSERT_TRUE(chosen) << "an offered row in view";
    const QString itemId = entryOf(chosen)->property("itemId").toString();
    scene->click(chosen);
    ASSERT_EQ(entryOf(chosen)->property("boxValue").toString(), QStringLiteral("Выбрано"));
    const double before = chosen->mapToScene({0, 0}).y();

    scene->click(QStringLiteral("filterButton1"));
    settle();
    ASSERT_EQ(screen->filterValue(), static_cast<int>(CleanupListFilter::manual));
    QQuickItem* after = boxOfRow(*scene, itemId);
    ASSERT_TRUE(after) << "the ticked row is still in view";
    EXPECT_NEAR(after->mapToScene({0, 0}).y(), before, 1.0);
    scene->saveScreenshots("clean-installers-manual-filter");

    // Under "Пропущено" the ticked row is not listed; back on every item, the list
    // keeps its distance from its top rather than starting at the heading again.
    scene->click(QStringLiteral("filterButton2"));
    settle();
    ASSERT_EQ(screen->filterValue(), static_cast<int>(CleanupListFilter::skipped));
    EXPECT_FALSE(showsHeading());
    scene->click(QStringLiteral("filterButton2"));
    settle();
    ASSERT_EQ(screen->filterValue(), static_cast<int>(CleanupListFilter::all));
    EXPECT_FALSE(showsHeading()) << "the list stays where it was";
}

// The stopped report's ten sections come a few per turn: the step that swaps the
// report in shows none of them nor the report's blocks, and every frame drawn while
// it comes in shows either no section or all of them, under the report's cards and
// over its closing note and footer.
TEST_F(CleanScreenScene, AStoppedReportShowsItsSectionsOnlyWithItsBlocks) {
    scene->click(QStringLiteral("chooseRoot"));
    ASSERT_EQ(fixture.folders->pending.size(), 1u);
    fixture.folders->answer(folderURL(fixture.at("Projects/app")));
    scene->settle();
    fixture.activity->hold(Question::project);
    scene->click(QStringLiteral("scanButton"));
    ASSERT_TRUE(eventually([&] { return fixture.activity->count(Question::project) > 0; }))
        << "the scan reached the project's provenance question";
    scene->settle();

    // The shown items of that name, and the shown items among them inside the list.
    const auto visible = [&](const char* objectName) {
        QList<QQuickItem*> items = scene->findAll(QString::fromLatin1(objectName));
        items.removeIf([](const QQuickItem* item) { return !item->isVisible(); });
        return static_cast<int>(items.size());
    };
    struct Frame {
        int sections;
        int cards;
        bool closingNote;
        bool footer;
    };
    const auto frameNow = [&] {
        return Frame{visible("sectionTitle"), visible("summaryCard"), visible("closingNote") > 0,
                     visible("cleanupFooter") > 0};
    };
    std::optional<Frame> swapped;
    QObject::connect(screen->rows(), &CleanupRowsModel::judgedChanged, screen, [&] {
        if (!swapped && screen->rows()->hasReport()) {
            swapped = frameNow();
        }
    });
    std::vector<Frame> frames;
    const QMetaObject::Connection drawn = QObject::connect(&scene->window(), &QQuickWindow::afterRendering,
                                                           screen, [&] { frames.push_back(frameNow()); });
    scene->click(QStringLiteral("stopScan"));
    // The stopped scan stays in its probe until released.
    const bool in = QTest::qWaitFor(
        [&] { return screen->hasReport() && screen->settle(0) && screen->listShown(); }, 20000);
    QTest::qWait(50);
    scene->settle();
    QObject::disconnect(drawn);
    fixture.activity->release();
    ASSERT_TRUE(in);

    ASSERT_TRUE(swapped);
    EXPECT_EQ(swapped->sections, 0) << "no section shows in the step that swaps the report in";
    EXPECT_EQ(swapped->cards, 0);
    EXPECT_FALSE(swapped->closingNote);
    EXPECT_FALSE(swapped->footer);
    const Frame last = frameNow();
    EXPECT_EQ(last.sections, 10) << "every category, stopped";
    EXPECT_EQ(last.cards, 3);
    EXPECT_TRUE(last.closingNote);
    EXPECT_TRUE(last.footer);
    EXPECT_EQ(shownTexts(*scene, QStringLiteral("cardTitle")),
              (QStringList{QStringLiteral("Можно освободить"), QStringLiteral("Рекомендовано"),
                           QStringLiteral("Требуют вашего выбора")}));
    ASSERT_FALSE(frames.empty());
    for (const Frame& frame : frames) {
        EXPECT_TRUE(frame.sections == 0 || frame.sections == last.sections)
            << frame.sections << " of " << last.sections << " sections drawn";
        EXPECT_EQ(frame.cards > 0, frame.sections > 0)
            << "the cards show with the sections and only with them";
        EXPECT_EQ(frame.closingNote, frame.sections > 0);
        EXPECT_EQ(frame.footer, frame.sections > 0);
    }
    settle();
}

// The sheets over a real plan of the fixture's caches and the real rules file.
class WorkspaceSheetsScene : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.addCaches();
        fixture.app.make();
        fixture.app.exclusions->save(
            {ExclusionRule(UUID::random(), URL::fileURL(fixture.at("Keep")), ExclusionScope::clean, true)});
        makeFolders(fixture.at("Project/build"));
        writeFile(fixture.at("notes.txt"), "x");
        WorkspaceState& state = fixture.make();
        scene = std::make_unique<Scene>(
            sheetsOnly,
            QVariantMap{{"workspace", sceneObject(&state)}, {"home", QString::fromStdString(fixture.home())}},
            QSize{900, 900});
        scene->settle();
    }
    void TearDown() override { scene->expectNoWarnings(); }

    // The files scan with every item ticked, on the clean screen: `count` of them.
    void tickAll(int count = 4) {
        WorkspaceState& state = *fixture.state;
        fixture.settle();
        state.startScan(Mode::files, {});
        fixture.settle();
        state.navigate(WorkspaceSection::clean);
        state.selectCleanTab(CleanTab::files);
        std::vector<std::size_t> rows(state.report(Mode::files)->items().size());
        std::iota(rows.begin(), rows.end(), std::size_t{0});
        state.toggleVisibleCleanupRows(rows);
        ASSERT_EQ(state.activeCleanupSelectionCount(), count);
    }
    void prepare() {
        fixture.state->prepareActiveSelection();
        fixture.settle();
        scene->settle();
        ASSERT_TRUE(fixture.state->cleanupPlan());
    }
    // The remove button on the row of that path.
    QQuickItem* removeButtonOf(const QString& path) {
        const QList<QQuickItem*> paths = scene->findAll(QStringLiteral("planItemPath"));
        const QList<QQuickItem*> buttons = scene->findAll(QStringLiteral("planItemRemove"));
        for (QQuickItem* button : buttons) {
            for (QQuickItem* text : paths) {
                if (button->isVisible() && itemText(text) == path &&
                    qAbs(text->mapToScene({0, 0}).y() - button->mapToScene({0, 0}).y()) < 40) {
                    return button;
                }
            }
        }
        ADD_FAILURE() << "no remove button beside " << path.toStdString();
        return nullptr;
    }

    WorkspaceFixture fixture;
    std::unique_ptr<Scene> scene;
};

TEST_F(WorkspaceSheetsScene, ThePlanIsCheckedTrimmedCancelledAndDeleted) {
    tickAll();
    prepare();
    EXPECT_TRUE(shownTexts(*scene, QStringLiteral("headingTitle"))
                    .contains(QStringLiteral("Удалить выбранные файлы навсегда?")));
    EXPECT_EQ(itemText(scene->find(QStringLiteral("planWarning"))),
              QStringLiteral("Файлы не попадут в Корзину."));
    EXPECT_EQ(itemText(scene->find(QStringLiteral("planWarningDetail"))),
              QStringLiteral(
                  "Отменить удаление нельзя. Проверьте точный список: в него не добавятся другие файлы."));
    EXPECT_EQ(shownTexts(*scene, QStringLiteral("planItemName")).size(), 4);
    EXPECT_EQ(
        itemText(scene->find(QStringLiteral("planClosingNote"))),
        QStringLiteral("Перед удалением Sorvel повторно проверит доступ и состояние файлов. Изменившиеся и "
                       "используемые объекты будут пропущены."));
    EXPECT_EQ(itemText(scene->find(QStringLiteral("planCancel"))), QStringLiteral("Отмена"));
    EXPECT_TRUE(scene->find(QStringLiteral("planDelete"))->isEnabled());
    scene->saveScreenshots("cleanup-confirmation");

    // Escape while idle is the cancel button.
    press(*scene, Qt::Key_Escape);
    EXPECT_FALSE(fixture.state->cleanupPlan());
    EXPECT_TRUE(scene->findAll(QStringLiteral("planList")).isEmpty()) << "the sheet's content is gone";

    // Escape while the plan is prepared again after a trim still cancels.
    prepare();
    fixture.activity->latch.arm();
    scene->click(removeButtonOf(QString::fromStdString(fixture.at("Library/Caches/loose.bin"))));
    ASSERT_TRUE(fixture.activity->latch.waitUntilHeld());
    scene->settle();
    EXPECT_TRUE(fixture.state->cleanupPreparing());
    EXPECT_FALSE(scene->find(QStringLiteral("planDelete"))->isEnabled());
    EXPECT_TRUE(scene->find(QStringLiteral("planProgress"))->isVisible());
    scene->saveScreenshots("cleanup-confirmation-preparing");
    press(*scene, Qt::Key_Escape);
    EXPECT_FALSE(fixture.state->cleanupPlan());
    fixture.activity->latch.release();
    fixture.settle();
    scene->settle();
    EXPECT_FALSE(fixture.state->cleanupPlan());

    // A trim that meets a folder gone from disk shows the skip; the deletion closes the sheet.
    if (fixture.state->activeCleanupSelectionCount() != 4) {
        tickAll();
    }
    prepare();
    std::filesystem::remove_all(fixture.at("Library/Caches/go-build"));
    scene->click(removeButtonOf(QString::fromStdString(fixture.at("Library/Caches/loose.bin"))));
    fixture.settle();
    scene->settle();
    EXPECT_EQ(shownTexts(*scene, QStringLiteral("planItemName")).size(), 2);
    EXPECT_EQ(shownTexts(*scene, QStringLiteral("skippedLabel")),
              QStringList{QStringLiteral("Пропущено при подготовке: 1")});
    EXPECT_TRUE(shownTexts(*scene, QStringLiteral("skippedName")).isEmpty()) << "the card starts closed";
    QQuickItem* toggle = shownItem(*scene, QStringLiteral("skippedToggle"));
    ASSERT_TRUE(toggle);
    scene->click(toggle);
    EXPECT_EQ(shownTexts(*scene, QStringLiteral("skippedPath")),
              QStringList{QString::fromStdString(fixture.at("Library/Caches/go-build"))});
    scene->saveScreenshots("cleanup-confirmation-skipped");
    scene->click(QStringLiteral("planDelete"));
    EXPECT_FALSE(fixture.state->cleanupPlan()) << "the sheet closes as the deletion starts";
    fixture.settle();
    scene->settle();
    EXPECT_TRUE(scene->findAll(QStringLiteral("planList")).isEmpty());
    ASSERT_EQ(fixture.app.state->history().size(), 1u);
    EXPECT_FALSE(entryExists(fixture.at("Library/Logs/app.log")));
    EXPECT_TRUE(entryExists(fixture.at("Library/Caches/loose.bin"))) << "taken out of the plan";
}

// The sheet's body is made while its first plan is prepared, hidden, a little per
// frame as in the program's window, and the plan only fills and shows that body; a
// plan that comes before the body is whole completes it at once.
TEST_F(WorkspaceSheetsScene, TheBodyIsMadeAheadWhileThePlanIsPreparedAndShownAsItIs) {
    scene->engine().setIncubationController(scene->window().incubationController());
    QObject* const host = scene->findObject(QStringLiteral("cleanupSheet"));
    ASSERT_TRUE(host);
    const auto body = [&] {
        return host->property("body").value<QQuickItem*>();
    };
    tickAll();
    EXPECT_FALSE(body());

    fixture.activity->latch.arm();
    fixture.state->prepareActiveSelection();
    ASSERT_TRUE(fixture.activity->latch.waitUntilHeld());
    ASSERT_TRUE(eventually([&] {
        scene->settle();
        return body() != nullptr;
    })) << "the body is made while the plan is prepared";
    const QPointer<QQuickItem> made = body();
    EXPECT_FALSE(made->isVisible()) << "hidden until its plan";
    EXPECT_TRUE(shownTexts(*scene, QStringLiteral("planCancel")).isEmpty());
    fixture.activity->latch.release();
    fixture.settle();
    scene->settle();
    ASSERT_TRUE(fixture.state->cleanupPlan());
    EXPECT_EQ(body(), made.data()) << "the same body, not made again";
    EXPECT_TRUE(made && made->isVisible());
    EXPECT_EQ(shownTexts(*scene, QStringLiteral("planItemName")).size(), 4);
    EXPECT_EQ(shownTexts(*scene, QStringLiteral("planCancel")), QStringList{QStringLiteral("Отмена")});

    // Cancelled, the body goes; the next plan, delivered before any frame could make
    // a part of its body, opens a whole sheet.
    press(*scene, Qt::Key_Escape);
    EXPECT_FALSE(made) << "dropped as the sheet closes";
    fixture.state->prepareActiveSelection();
    ASSERT_TRUE(fixture.state->settleJobs(hungBound));
    ASSERT_TRUE(fixture.state->cleanupPlan());
    ASSERT_TRUE(body());
    EXPECT_TRUE(body()->isVisible());
    EXPECT_FALSE(scene->findAll(QStringLiteral("planDelete")).isEmpty());
    scene->settle();
    EXPECT_EQ(shownTexts(*scene, QStringLiteral("planItemName")).size(), 4);
    EXPECT_EQ(shownTexts(*scene, QStringLiteral("headingTitle")),
              QStringList{QStringLiteral("Удалить выбранные файлы навсегда?")});
}

// A plan longer than the list opens with the warning at the list's top, above its
// note and its first file: the header is placed before the plan's rows come in, and
// the list starts at its beginning.
TEST_F(WorkspaceSheetsScene, ALongPlanOpensWithItsWarningAtTheTopOfTheList) {
    for (int file = 0; file < 13; ++file) {
        fixture.oldFile("Library/Caches/more-" + std::to_string(file) + ".bin", "1");
    }
    // Made just now: the plan notes that fresh files are recreated.
    writeFile(fixture.at("Library/Caches/fresh.bin"), "1");
    // As in the program's window, the body made ahead is made a little per frame.
    scene->engine().setIncubationController(scene->window().incubationController());
    tickAll(18);
    prepare();
    QQuickItem* const list = scene->find(QStringLiteral("planList"));
    QQuickItem* const warning = scene->find(QStringLiteral("planWarning"));
    ASSERT_TRUE(list && warning);
    EXPECT_GT(list->property("contentHeight").toReal(), list->height()) << "the list scrolls";
    EXPECT_EQ(shownTexts(*scene, QStringLiteral("planNote")).size(), 1);
    const qreal top = warning->mapToItem(list, QPointF(0, 0)).y();
    EXPECT_GE(top, 0) << "not above the list's top";
    EXPECT_LT(top, 20) << "at the list's top";
    const QList<QQuickItem*> names = scene->findAll(QStringLiteral("planItemName"));
    ASSERT_FALSE(names.isEmpty());
    for (QQuickItem* row : names + scene->findAll(QStringLiteral("planNote"))) {
        EXPECT_GT(row->mapToItem(list, QPointF(0, 0)).y(), top) << "every row below the warning";
    }
    scene->saveScreenshots("cleanup-confirmation-long");
}

TEST_F(WorkspaceSheetsScene, TheMaintenanceSheetListsThePlanAndEscapeDropsIt) {
    WorkspaceState& state = *fixture.state;
    fixture.settle();
    state.setSelectedMaintenance({MaintenanceTask::pnpmStore, MaintenanceTask::dns});
    state.prepareMaintenance();
    scene->settle();
    EXPECT_TRUE(shownTexts(*scene, QStringLiteral("headingTitle"))
                    .contains(QStringLiteral("Выполнить обслуживание?")));
    EXPECT_EQ(shownTexts(*scene, QStringLiteral("taskTitle")),
              (QStringList{QStringLiteral("Обновить DNS-кэш"),
                           QStringLiteral("Очистить неиспользуемые пакеты pnpm")}));
    EXPECT_EQ(
        itemText(scene->find(QStringLiteral("maintenanceNote"))),
        QStringLiteral("Задачи, требующие недоступных прав, будут пропущены. Если задача недоступна или "
                       "завершится с ошибкой, причина появится в истории."));
    EXPECT_TRUE(scene->find(QStringLiteral("maintenanceRun"))->isEnabled());
    scene->saveScreenshots("maintenance-confirmation");
    press(*scene, Qt::Key_Escape);
    EXPECT_FALSE(state.maintenancePlan());
    EXPECT_TRUE(scene->findAll(QStringLiteral("maintenanceTasks")).isEmpty());
}

TEST_F(WorkspaceSheetsScene, TheEditorSeedsAddsScopesRemovesAndSaves) {
    WorkspaceState& state = *fixture.state;
    auto* exclusions = qobject_cast<QQuickItem*>(scene->findObject(QStringLiteral("exclusions")));
    ASSERT_TRUE(exclusions);
    auto* sheet = exclusions->findChild<ExclusionsSheetState*>();
    ASSERT_TRUE(sheet);
    scene->root()->setProperty("exclusionsPresented", true);
    fixture.settle();
    scene->settle();
    EXPECT_EQ(shownTexts(*scene, QStringLiteral("rulePath")),
              QStringList{QString::fromStdString(fixture.at("Keep"))});
    EXPECT_TRUE(scene->find(QStringLiteral("exclusionsAdd"))->isEnabled());

    // "Добавить…" opens the chooser over the sheet; Escape is the chooser's then.
    scene->click(QStringLiteral("exclusionsAdd"));
    ASSERT_TRUE(sheet->choice() && sheet->choice()->isOpen());
    sheet->choice()->toggle(QString::fromStdString(fixture.at("Project/build")), true);
    sheet->choice()->toggle(QString::fromStdString(fixture.at("notes.txt")), false);
    sheet->choice()->add();
    scene->settle();
    ASSERT_EQ(sheet->editor()->rules()->count(), 3);
    // The list lays its new rows out when the window next polishes.
    (void)scene->grab();
    EXPECT_EQ(shownTexts(*scene, QStringLiteral("rulePath")),
              (QStringList{QString::fromStdString(fixture.at("Keep")),
                           QString::fromStdString(fixture.at("Project/build")),
                           QString::fromStdString(fixture.at("notes.txt"))}));
    const QList<QQuickItem*> scopes = shownItemsOf(*scene, QStringLiteral("ruleScope"));
    ASSERT_EQ(scopes.size(), 3);
    EXPECT_EQ(scopes[2]->property("displayText").toString(), QStringLiteral("Все разделы"));
    sheet->editor()->rules()->setScopeIndex(2, 4);
    scene->settle();
    (void)scene->grab();
    const QList<QQuickItem*> changed = shownItemsOf(*scene, QStringLiteral("ruleScope"));
    ASSERT_EQ(changed.size(), 3);
    EXPECT_EQ(changed[2]->property("displayText").toString(), QStringLiteral("Диск"));
    scene->saveScreenshots("exclusions-editor");

    // Removing every rule shows the empty text.
    for (int left = 3; left > 0; --left) {
        scene->settle();
        (void)scene->grab();
        QQuickItem* remove = shownItemsOf(*scene, QStringLiteral("ruleRemove")).value(0);
        ASSERT_TRUE(remove) << left << " rules left";
        scene->click(remove);
    }
    EXPECT_EQ(sheet->editor()->rules()->count(), 0);
    (void)scene->grab();
    EXPECT_EQ(itemText(scene->find(QStringLiteral("exclusionsEmpty"))),
              QStringLiteral("Исключения не добавлены"));
    EXPECT_TRUE(scene->find(QStringLiteral("exclusionsEmpty"))->isVisible());
    scene->saveScreenshots("exclusions-editor-empty");

    // "Сохранить" stores the copy and closes the sheet.
    scene->click(QStringLiteral("exclusionsSave"));
    fixture.settle();
    scene->settle();
    EXPECT_FALSE(scene->root()->property("exclusionsPresented").toBool());
    EXPECT_TRUE(fixture.app.exclusions->load().empty());
    EXPECT_TRUE(state.exclusions().empty());
    EXPECT_TRUE(scene->findAll(QStringLiteral("exclusionRules")).isEmpty());
}

TEST_F(WorkspaceSheetsScene, EscapeWaitsForTheChooserAndThenCancelsTheEditor) {
    fixture.settle();
    auto* sheet = qobject_cast<QQuickItem*>(scene->findObject(QStringLiteral("exclusions")))
                      ->findChild<ExclusionsSheetState*>();
    scene->root()->setProperty("exclusionsPresented", true);
    scene->settle();
    scene->click(QStringLiteral("exclusionsAdd"));
    ASSERT_TRUE(sheet->choice()->isOpen());
    press(*scene, Qt::Key_Escape);
    EXPECT_FALSE(sheet->choice()->isOpen()) << "the chooser's Escape";
    EXPECT_TRUE(scene->root()->property("exclusionsPresented").toBool()) << "the sheet stays";
    press(*scene, Qt::Key_Escape);
    EXPECT_FALSE(scene->root()->property("exclusionsPresented").toBool());
    EXPECT_EQ(fixture.app.exclusions->load().size(), 1u) << "nothing saved";
}

} // namespace
} // namespace sorvel::test
