#include <gtest/gtest.h>
#include <state/workspace/WorkspaceStateFixture.hpp>
#include <unistd.h>

#include <app/state/system/DiskView.hpp>

#include "SceneHarness.hpp"

namespace sorvel::test {
namespace {

// The screen on the window's backdrop, with the reveal recorded.
const SceneSource diskScreen{QStringLiteral(R"(
import QtQuick
import Sorvel

Item {
    id: window
    required property DiskView disk
    property var revealed: []
    WorkspaceBackdrop {
        anchors.fill: parent
    }
    DiskScreen {
        anchors.fill: parent
        disk: window.disk
        reveal: path => { window.revealed = window.revealed.concat([path]) }
    }
}
)")};

constexpr std::uint64_t filmBytes = 104'857'600;

// The disk screen over the real services of a temporary home, measuring a folder
// "Area" in it: a 100 MiB film (sparse) in "Видео", 2,000 bytes in "Документы",
// an empty folder and a loose file. Only the disk walk can be held.
class DiskScene : public ::testing::Test {
protected:
    void SetUp() override {
        area = fixture.at("Area");
        makeFolders(area + "/Видео");
        writeFile(area + "/Видео/film.mkv");
        ASSERT_EQ(::truncate((area + "/Видео/film.mkv").c_str(), static_cast<off_t>(filmBytes)), 0);
        makeFolders(area + "/Документы");
        writeFile(area + "/Документы/a.txt", std::string(2000, 'x'));
        makeFolders(area + "/Пусто");
        writeFile(area + "/notes.txt", "abc");
    }
    void TearDown() override {
        if (scene) {
            scene->expectNoWarnings();
        }
    }

    WorkspaceState& made(QSize size = {1100, 1000}) {
        WorkspaceState& state = fixture.make();
        fixture.settle();
        state.navigate(WorkspaceSection::disk);
        state.chooseDiskRoot(folderURL(area));
        view = std::make_unique<DiskView>(state);
        scene = std::make_unique<Scene>(diskScreen, QVariantMap{{"disk", sceneObject(view.get())}}, size);
        scene->settle();
        return state;
    }
    void settle() {
        fixture.settle();
        ASSERT_TRUE(view->candidates().settle(hungBound));
        fixture.settle();
        // A measurement reaches the view model over a few event-loop turns.
        ASSERT_TRUE(eventually([&] { return !view->publishing(); }));
        scene->settle();
    }
    // While the disk walk is held: the rows model's worker and the screen only.
    void settleHeld() {
        ASSERT_TRUE(view->candidates().settle(hungBound));
        scene->settle();
    }
    // The texts of the shown items of that object name, top to bottom, then left to right.
    QStringList texts(const QString& objectName) const {
        QList<QQuickItem*> items = shown(objectName);
        QStringList result;
        for (QQuickItem* item : items) {
            result.append(itemText(item));
        }
        return result;
    }
    QList<QQuickItem*> shown(const QString& objectName) const {
        QList<QQuickItem*> items = scene->findAll(objectName);
        items.removeIf([](QQuickItem* item) { return !item->isVisible(); });
        std::ranges::sort(items, {}, [](QQuickItem* item) {
            const QPointF at = item->mapToScene({0, 0});
            return std::pair(at.y(), at.x());
        });
        return items;
    }
    bool visible(const QString& objectName) const { return scene->find(objectName)->isVisible(); }
    int listedFolders() const {
        return scene->find(QStringLiteral("sidebarFolders"))->property("count").toInt();
    }
    int listedFiles() const { return scene->find(QStringLiteral("diskRows"))->property("count").toInt(); }
    bool footerShown() const { return !shown(QStringLiteral("diskFooter")).isEmpty(); }

    WorkspaceFixture fixture;
    std::string area;
    std::unique_ptr<DiskView> view;
    std::unique_ptr<Scene> scene;
};

TEST_F(DiskScene, BeforeAScanTheScreenAsksForOne) {
    made();
    EXPECT_EQ(texts(QStringLiteral("rootName")), QStringList{QStringLiteral("Area")});
    EXPECT_EQ(texts(QStringLiteral("rootDetail")), QStringList{QStringLiteral("Не проверено")});
    EXPECT_EQ(itemText(scene->find(QStringLiteral("rootPath"))), QString::fromStdString(area));
    EXPECT_EQ(
        itemText(
            scene->find(QStringLiteral("beforeScan"))->findChild<QQuickItem*>(QStringLiteral("noteText"))),
        QStringLiteral("Выберите папку и запустите анализ. Размеры и карта появятся после фактического "
                       "измерения."));
    EXPECT_TRUE(visible(QStringLiteral("beforeScan")));
    EXPECT_FALSE(visible(QStringLiteral("diskReport")));
    EXPECT_FALSE(visible(QStringLiteral("scanProgress")));
    EXPECT_TRUE(scene->find(QStringLiteral("analyze"))->isEnabled());
    EXPECT_EQ(listedFolders(), 0);
    EXPECT_FALSE(footerShown());
    EXPECT_EQ(listedFiles(), 0);
    scene->saveScreenshots("disk-before");
}

TEST_F(DiskScene, AScanShowsTheFooterFirstThenTheMeasurementWithItsLargeFiles) {
    WorkspaceState& state = made({1100, 1400}); // every row in view
    // The heading stays in view as the measurement's blocks come in above the rows.
    QQuickItem* list = scene->find(QStringLiteral("diskRows"));
    const auto atTop = [&] {
        return list->property("contentY").toDouble() == list->property("originY").toDouble();
    };
    fixture.workspace->latch.arm();
    scene->click(QStringLiteral("analyze"));
    ASSERT_TRUE(fixture.workspace->latch.waitUntilHeld());
    settleHeld();
    // The files are judged, the folder not yet measured: the footer shows, the list not.
    EXPECT_TRUE(visible(QStringLiteral("scanProgress")));
    EXPECT_FALSE(scene->find(QStringLiteral("analyze"))->isEnabled());
    EXPECT_FALSE(visible(QStringLiteral("beforeScan")));
    EXPECT_FALSE(visible(QStringLiteral("diskReport")));
    EXPECT_TRUE(footerShown());
    // Listed beneath, not shown before the measurement's blocks.
    EXPECT_TRUE(shown(QStringLiteral("rowName")).isEmpty());
    EXPECT_FALSE(visible(QStringLiteral("noCandidates")));
    scene->saveScreenshots("disk-scanning");
    fixture.workspace->latch.release();
    settle();

    EXPECT_FALSE(visible(QStringLiteral("scanProgress")));
    EXPECT_TRUE(scene->find(QStringLiteral("analyze"))->isEnabled());
    EXPECT_TRUE(atTop());
    EXPECT_EQ(texts(QStringLiteral("cardTitle")),
              (QStringList{QStringLiteral("Ёмкость диска"), QStringLiteral("Свободно"),
                           QStringLiteral("Измерено")}));
    EXPECT_EQ(texts(QStringLiteral("cardDetail")),
              (QStringList{QStringLiteral("Объём файловой системы"), QStringLiteral("Доступное место"),
                           QStringLiteral("Выбранная область")}));
    EXPECT_EQ(texts(QStringLiteral("cardValue")).at(2), QStringLiteral("104,9\u00A0МБ"));
    EXPECT_EQ(texts(QStringLiteral("rootDetail")), QStringList{QStringLiteral("104,9\u00A0МБ")});
    // Folders in the report's order (largest first), the loose file in neither list.
    EXPECT_EQ(texts(QStringLiteral("folderName")),
              (QStringList{QStringLiteral("Видео"), QStringLiteral("Документы"), QStringLiteral("Пусто")}));
    EXPECT_EQ(texts(QStringLiteral("folderSize")),
              (QStringList{QStringLiteral("104,9\u00A0МБ"), QStringLiteral("2\u00A0КБ"),
                           QStringLiteral("0\u00A0Б")}));
    // In the map's order (a tile of width 0 stands where the next one starts).
    const QList<QQuickItem*> tiles = scene->findAll(QStringLiteral("mapTile"));
    ASSERT_EQ(tiles.size(), 3);
    EXPECT_EQ(tiles[0]->property("accessibilityLabel").toString(),
              QStringLiteral("Открыть Видео в файловом менеджере, 104,9\u00A0МБ"));
    EXPECT_EQ(tiles[1]->property("help").toString(), QString::fromStdString(area + "/Документы · 2\u00A0КБ"));
    // The strip's width, less two gaps, shared by size: the empty folder gets none.
    const double strip = scene->find(QStringLiteral("diskMap"))->width();
    EXPECT_NEAR(tiles[0]->width() + tiles[1]->width(), strip - 6, 0.01);
    EXPECT_NEAR(tiles[1]->width(), (strip - 6) * 2000.0 / (filmBytes + 2000.0), 0.01);
    EXPECT_EQ(tiles[2]->width(), 0);
    // A tile too narrow for its words shortens the name on one line and leaves its
    // size out, never a name broken inside a word or a figure cut from its unit.
    const auto tileText = [](QQuickItem* tile, const char* name) {
        return tile->findChild<QQuickItem*>(QString::fromLatin1(name));
    };
    for (QQuickItem* tile : tiles) {
        EXPECT_LE(tileText(tile, "tileName")->property("lineCount").toInt(), 1);
        EXPECT_EQ(tileText(tile, "tileSize")->property("lineCount").toInt(), 1);
    }
    EXPECT_TRUE(tileText(tiles[0], "tileSize")->isVisible());
    EXPECT_FALSE(tileText(tiles[1], "tileSize")->isVisible());
    EXPECT_EQ(
        itemText(scene->find(QStringLiteral("mapNote"))->findChild<QQuickItem*>(QStringLiteral("noteText"))),
        QStringLiteral(
            "Карта показывает измеренную часть выбранной папки. Нажмите на папку, чтобы открыть её "
            "в файловом менеджере. Защищённые файлы не доступны для удаления."));

    // The scan offers the folders only to look at and the film for a choice of its
    // own, each on a card.
    ASSERT_EQ(listedFiles(), 4);
    EXPECT_EQ(texts(QStringLiteral("rowName")),
              (QStringList{QStringLiteral("Видео"), QStringLiteral("Документы"), QStringLiteral("Пусто"),
                           QStringLiteral("film.mkv")}));
    EXPECT_EQ(texts(QStringLiteral("rowStatus")),
              (QStringList{QStringLiteral("Пропущено"), QStringLiteral("Пропущено"),
                           QStringLiteral("Пропущено"), QStringLiteral("Требует выбора")}));
    EXPECT_EQ(texts(QStringLiteral("rowReason")),
              (QStringList{QStringLiteral("Папка доступна только для просмотра"),
                           QStringLiteral("Папка доступна только для просмотра"),
                           QStringLiteral("Папка доступна только для просмотра"),
                           QStringLiteral("Удаление личного файла по явному выбору")}));
    EXPECT_EQ(texts(QStringLiteral("rowPath")).last(), QString::fromStdString(area + "/Видео/film.mkv"));
    EXPECT_EQ(texts(QStringLiteral("rowSize")).last(), QStringLiteral("104,9\u00A0МБ"));
    EXPECT_EQ(shown(QStringLiteral("rowCard")).size(), 4);
    EXPECT_FALSE(visible(QStringLiteral("noCandidates")));
    EXPECT_TRUE(shown(QStringLiteral("diskWarning")).isEmpty());
    EXPECT_TRUE(footerShown());
    EXPECT_EQ(texts(QStringLiteral("footerCount")), QStringList{QStringLiteral("0 объектов выбрано")});
    EXPECT_FALSE(scene->find(QStringLiteral("footerDelete"))->isEnabled());
    scene->saveScreenshots("disk-measured");

    // The box selects the file in the disk mode; a tile only reveals its folder.
    const QList<QQuickItem*> boxes = shown(QStringLiteral("rowBox"));
    EXPECT_FALSE(boxes.at(0)->isEnabled());
    QQuickItem* box = boxes.at(3);
    ASSERT_TRUE(box->isEnabled());
    scene->click(box);
    settle();
    EXPECT_EQ(state.cleanupSelectionIDs(CleanupScanMode::disk).size(), 1U);
    // The footer counts the disk mode's choice.
    ASSERT_TRUE(eventually([&] {
        scene->settle();
        return texts(QStringLiteral("footerSize")) == QStringList{QStringLiteral("104,9\u00A0МБ")};
    })) << texts(QStringLiteral("footerSize")).join(", ").toStdString();
    EXPECT_EQ(texts(QStringLiteral("footerCount")), QStringList{QStringLiteral("1 объект выбран")});
    EXPECT_TRUE(scene->find(QStringLiteral("footerDelete"))->isEnabled());
    scene->saveScreenshots("disk-chosen");
    scene->click(tiles[0]);
    EXPECT_EQ(scene->root()->property("revealed").toStringList(),
              QStringList{QString::fromStdString(area + "/Видео")});
    EXPECT_EQ(state.diskRoot(), folderURL(area));
}

TEST_F(DiskScene, AStoppedScanFindsNoFilesAndKeepsTheEarlierMeasurement) {
    made();
    view->analyze();
    settle();
    fixture.workspace->latch.arm();
    view->analyze();
    ASSERT_TRUE(fixture.workspace->latch.waitUntilHeld());
    settleHeld();
    // The earlier measurement of the same folder stays while the new one runs, and
    // its folder rows cannot be opened meanwhile.
    EXPECT_TRUE(visible(QStringLiteral("diskReport")));
    const QList<QQuickItem*> rows = shown(QStringLiteral("folderRow"));
    ASSERT_EQ(rows.size(), 3);
    for (QQuickItem* row : rows) {
        EXPECT_FALSE(row->isEnabled());
    }
    view->openFolder(0);
    EXPECT_EQ(view->rootName(), QStringLiteral("Area"));
    EXPECT_EQ(listedFiles(), 4) << "the new files beside the earlier measurement";

    scene->click(QStringLiteral("stopScan"));
    settle();
    EXPECT_EQ(fixture.workspace->latch.end(), Latch::End::stopped);
    EXPECT_FALSE(visible(QStringLiteral("scanProgress")));
    EXPECT_TRUE(visible(QStringLiteral("diskReport")));
    EXPECT_EQ(listedFolders(), 3);
    EXPECT_EQ(listedFiles(), 0);
    EXPECT_EQ(texts(QStringLiteral("noCandidates")),
              QStringList{QStringLiteral("Подходящие файлы не найдены")});
    EXPECT_TRUE(footerShown());
    scene->saveScreenshots("disk-stopped");
}

TEST_F(DiskScene, AFolderRowMeasuresThatFolderAndAChosenFolderStopsARunningScan) {
    WorkspaceState& state = made();
    view->analyze();
    settle();
    QQuickItem* documents = shown(QStringLiteral("folderRow")).at(1);
    scene->click(documents);
    EXPECT_EQ(state.diskRoot(), folderURL(area + "/Документы"));
    settle();
    EXPECT_EQ(fixture.workspace->diskRoots().back(), area + "/Документы") << "a folder row scans at once";
    EXPECT_EQ(texts(QStringLiteral("rootName")), QStringList{QStringLiteral("Документы")});
    EXPECT_EQ(texts(QStringLiteral("rootDetail")), QStringList{QStringLiteral("2\u00A0КБ")});
    EXPECT_EQ(listedFolders(), 0);
    EXPECT_EQ(texts(QStringLiteral("mapEmpty")), QStringList{QStringLiteral("Размеры папок недоступны")});
    EXPECT_EQ(texts(QStringLiteral("noCandidates")),
              QStringList{QStringLiteral("Подходящие файлы не найдены")});

    // "Выбрать папку…" stays enabled during a scan; the chosen folder stops it and
    // waits for "Анализировать".
    fixture.workspace->latch.arm();
    view->analyze();
    ASSERT_TRUE(fixture.workspace->latch.waitUntilHeld());
    QQuickItem* chooser = scene->find(QStringLiteral("sidebarChooseRoot"));
    EXPECT_TRUE(chooser->isEnabled());
    scene->click(chooser);
    fixture.folders->answer(URL::fileURL(area, true));
    EXPECT_FALSE(state.diskScanning());
    settle();
    EXPECT_EQ(fixture.workspace->latch.end(), Latch::End::stopped);
    EXPECT_EQ(texts(QStringLiteral("rootName")), QStringList{QStringLiteral("Area")});
    EXPECT_EQ(texts(QStringLiteral("rootDetail")), QStringList{QStringLiteral("Не проверено")});
    EXPECT_TRUE(visible(QStringLiteral("beforeScan")));
    EXPECT_FALSE(footerShown());
}

TEST_F(DiskScene, AFolderThatCannotBeMeasuredInFullIsListedWithoutASize) {
    makeFolders(area + "/Ссылки");
    ASSERT_EQ(::symlink("/etc", (area + "/Ссылки/etc").c_str()), 0);
    made();
    view->analyze();
    settle();
    EXPECT_EQ(texts(QStringLiteral("cardDetail")).at(2), QStringLiteral("Часть выбранной области"));
    EXPECT_EQ(texts(QStringLiteral("diskWarning")),
              QStringList{QString::fromStdString("Размер прочитан не полностью: " + area + "/Ссылки")});
    EXPECT_EQ(texts(QStringLiteral("folderName")).last(), QStringLiteral("Ссылки"));
    EXPECT_EQ(texts(QStringLiteral("folderSize")).last(), QStringLiteral("Недоступно"));
    EXPECT_EQ(shown(QStringLiteral("mapTile")).size(), 3) << "the unmeasured folder is not in the map";
    scene->saveScreenshots("disk-partial");
}

} // namespace
} // namespace sorvel::test
