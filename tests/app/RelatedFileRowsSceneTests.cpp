/*
 * Shows the related files of one made-up application in a ListView of RelatedFileRow delegates and
 * checks the marks, texts, mouse actions and placement of its rows. The fixture writes the files,
 * loaded() scans them into an AppState, and the QML view reads that state's relatedFiles model.
 * Clicks in the scene change the state, and the tests compare both sides. The tests find items by
 * objectName, and a scene must settle or be grabbed after the model changes before its rows are
 * looked up.
 */
#include <QQmlContext>
#include <QQmlProperty>
#include <QTest>

#include <gtest/gtest.h>
#include <state/uninstaller/AppStateFixture.hpp>

#include <app/state/uninstaller/RelatedFileListModel.hpp>

#include "SceneHarness.hpp"

namespace sorvel::test {
namespace {

// The list the detail column shows, as a view of the flattened rows.
const SceneSource relatedFiles{QStringLiteral(R"(
import QtQuick
import Sorvel

ListView {
    id: view
    required property AppState appState
    readonly property var rows: appState.relatedFiles
    width: 560
    height: 720
    model: rows
    delegate: RelatedFileRow {
        width: view.width
        rows: view.rows
        grouped: !view.rows.flat
    }
}
)")};

constexpr const char* toolID = "org.example.tool";

// Sets up six files in five groups: the application, two caches, the settings, the application
// data and a container. The settings are locked by an exclusion and the container by its missing
// proof, which leaves four files that can be selected. The expected counts in the tests rest on
// these numbers.
class RelatedFileRowsScene : public ::testing::Test {
protected:
    RelatedFileRowsScene() {
        fixture.addApplication("Tool", toolID, 2000);
        const std::string library = fixture.applications.library();
        // The path is kept because loaded() excludes this file and the tests compare the shown and
        // the revealed path with it.
        preferences = fixture.applications.libraryEntry("Preferences", std::string(toolID) + ".plist", false);
        fixture.applications.libraryEntry("Application Support", toolID, true);
        fixture.applications.libraryEntry("Containers", toolID, true);
        // A second cache of the same application, which the scanner itself never
        // reports beside the first: a group of two selectable files.
        extraCache = library + "/Caches/" + toolID + ".extra";
        writeFile(extraCache, std::string(700, 'x'));
    }

    // The order matters: the hook has to be in place before refresh starts the scan whose report
    // it changes, and the exclusion is applied once that scan has settled.
    AppState& loaded() {
        AppState& state = fixture.make();
        fixture.modules->adjustReport = [this](RelatedFilesReport& report) {
            // A copy, not a reference, since the insert below may move the vector's elements. It
            // keeps what it shares with the first cache, such as its category, and gets its own
            // path, name and size; the identity is cleared because it belongs to the file copied
            // from.
            FileCandidate extra = report.candidates.at(1);
            extra.id = extraCache;
            extra.url = URL::fileURL(extraCache);
            extra.name = std::string(toolID) + ".extra";
            extra.size = 700;
            extra.identity.reset();
            // Placed right after the cache it was copied from, so that the two stand together in
            // the report.
            report.candidates.insert(report.candidates.begin() + 2, extra);
        };
        state.refresh();
        fixture.settle();
        state.applyExclusions(
            {ExclusionRule(UUID::random(), URL::fileURL(preferences), ExclusionScope::all, true)});
        return state;
    }

    // The shown group headers or file rows (a delegate holds both, one hidden).
    static QList<QQuickItem*> shown(Scene& scene, const QString& objectName) {
        QList<QQuickItem*> items;
        for (QQuickItem* item : scene.findAll(objectName)) {
            // isVisible is also false for an item whose parent is hidden, so this drops the unused
            // half of each delegate.
            if (item->isVisible()) {
                items.append(item);
            }
        }
        return items;
    }

    // The shown group header or file row of that title.
    static QQuickItem* rowTitled(Scene& scene, const QString& objectName, const QString& title) {
        for (QQuickItem* item : shown(scene, objectName)) {
            // A header keeps its text in title and a file row in name, so the property depends on
            // which of the two is sought. The first match wins; without one the failure is
            // recorded and null returned, which a caller must check before using the item.
            if (item->property(objectName == QStringLiteral("categoryGroup") ? "title" : "name").toString() ==
                title) {
                return item;
            }
        }
        ADD_FAILURE() << "no " << objectName.toStdString() << " " << title.toStdString();
        return nullptr;
    }

    // Searches all levels below the parent. A missing item is reported here, but the null is still
    // returned.
    static QQuickItem* child(QQuickItem* parent, const QString& objectName) {
        QQuickItem* found = parent->findChild<QQuickItem*>(objectName);
        EXPECT_NE(found, nullptr) << objectName.toStdString();
        return found;
    }

    AppStateFixture fixture;
    std::string preferences;
    std::string extraCache;
};

TEST_F(RelatedFileRowsScene, MarksBadgesSizesAndReasons) {
    AppState& state = loaded();
    // appState is a required property of the view, so it has to be among the initial properties or
    // the view could not be created.
    Scene scene(relatedFiles, {{"appState", QVariant::fromValue(static_cast<QObject*>(&state))}}, {560, 720});
    // One expected group header: symbol, enabled and value describe its mark, and a null size
    // leaves the size unchecked.
    struct Case {
        const char* title;
        const char* symbol;
        bool enabled;
        const char* value;
        const char* size;
        bool badge;
    };
    // Sizes have a no-break space between number and unit; an ordinary space would not match.
    const Case cases[] = {
        {"Приложение", "checkmark.square.fill", true, "Все выбраны", nullptr, false},
        {"Кэши", "checkmark.square.fill", true, "Все выбраны", "3\u00A0КБ", false},
        {"Настройки", "lock.fill", false, "Ничего не выбрано", "3\u00A0Б", true}, // excluded
        {"Данные приложения", "checkmark.square.fill", true, "Все выбраны", "5\u00A0Б", true},
        {"Контейнеры", "lock.fill", false, "Ничего не выбрано", "—", true}, // needs its own proof
    };
    // Only headers show at first, as the groups start closed.
    ASSERT_EQ(shown(scene, QStringLiteral("categoryGroup")).size(), 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QQuickItem* group = rowTitled(scene, QStringLiteral("categoryGroup"), QString::fromUtf8(c.title));
        ASSERT_NE(group, nullptr);
        QQuickItem* mark = child(group, QStringLiteral("groupMark"));
        EXPECT_EQ(mark->property("symbol").toString(), QString::fromUtf8(c.symbol));
        EXPECT_EQ(mark->isEnabled(), c.enabled);
        EXPECT_EQ(mark->property("value").toString(), QString::fromUtf8(c.value));
        EXPECT_EQ(mark->property("label").toString(),
                  QStringLiteral("Выбрать ") + QString::fromUtf8(c.title));
        if (c.size) {
            EXPECT_EQ(child(group, QStringLiteral("groupSize"))->property("text").toString(),
                      QString::fromUtf8(c.size));
        }
        EXPECT_EQ(child(group, QStringLiteral("personalDataBadge"))->isVisible(), c.badge);
    }
    scene.saveScreenshots("related-file-groups");

    // A partly ticked group, then all of it, then none.
    QQuickItem* caches = rowTitled(scene, QStringLiteral("categoryGroup"), QStringLiteral("Кэши"));
    scene.click(child(caches, QStringLiteral("expandButton")));
    scene.grab(); // lays the new rows out
    // Five headers and the two files of the opened group.
    EXPECT_EQ(state.relatedFileRows().rowCount(), 7);
    QQuickItem* extra =
        rowTitled(scene, QStringLiteral("candidateRow"), QStringLiteral("org.example.tool.extra"));
    ASSERT_NE(extra, nullptr);
    // Both caches were ticked, so this click unticks one and leaves the group partly selected.
    scene.click(child(extra, QStringLiteral("fileMark")));
    // Looked up again after the click, as a ListView may replace its delegates when its rows
    // change.
    caches = rowTitled(scene, QStringLiteral("categoryGroup"), QStringLiteral("Кэши"));
    QQuickItem* mark = child(caches, QStringLiteral("groupMark"));
    EXPECT_EQ(mark->property("symbol").toString(), QStringLiteral("minus.square.fill"));
    EXPECT_EQ(mark->property("value").toString(), QStringLiteral("Часть выбрана"));
    scene.saveScreenshots("related-file-group-partial");
    // A click on a partly ticked group selects all of it; the next click, on a full group, clears
    // it.
    scene.click(mark);
    EXPECT_EQ(mark->property("symbol").toString(), QStringLiteral("checkmark.square.fill"));
    // The application, both caches and the application data; the two locked groups add nothing.
    EXPECT_EQ(state.selectedFiles().size(), 4u);
    scene.click(mark);
    EXPECT_EQ(mark->property("symbol").toString(), QStringLiteral("square"));
    EXPECT_EQ(mark->property("value").toString(), QStringLiteral("Ничего не выбрано"));
    // Four less the two caches: the click on one group leaves the others as they were.
    EXPECT_EQ(state.selectedFiles().size(), 2u);
}

TEST_F(RelatedFileRowsScene, RowsShowPathsReasonsAndRevealTheFile) {
    AppState& state = loaded();
    Scene scene(relatedFiles, {{"appState", QVariant::fromValue(static_cast<QObject*>(&state))}}, {560, 720});
    state.relatedFileRows().setFlat(true);
    scene.settle();
    // The flat list has one row for each of the six files and no headers.
    ASSERT_EQ(shown(scene, QStringLiteral("candidateRow")).size(), 6);
    EXPECT_TRUE(shown(scene, QStringLiteral("categoryGroup")).isEmpty());

    QQuickItem* excluded =
        rowTitled(scene, QStringLiteral("candidateRow"), QStringLiteral("org.example.tool.plist"));
    ASSERT_NE(excluded, nullptr);
    EXPECT_EQ(child(excluded, QStringLiteral("fileReason"))->property("text").toString(),
              QStringLiteral("Путь добавлен в исключения для всех проверок."));
    EXPECT_EQ(child(excluded, QStringLiteral("fileMark"))->property("symbol").toString(),
              QStringLiteral("lock.fill"));
    EXPECT_FALSE(child(excluded, QStringLiteral("fileMark"))->isEnabled());
    // The path shows in full as a plain text; the one under the pointer becomes a
    // selectable input holding the same path, in its place.
    QQuickItem* path = child(excluded, QStringLiteral("filePath"));
    EXPECT_EQ(path->property("text").toString().toStdString(), preferences);
    // No editor exists before the pointer arrives, so the one found later must come from the
    // hover.
    EXPECT_TRUE(scene.findAll(QStringLiteral("filePathEditor")).isEmpty());
    // Aims four pixels inside the left edge at half height; the point is mapped to the scene
    // because the mouse event is sent to the window.
    QTest::mouseMove(&scene.window(), path->mapToScene(QPointF(4, path->height() / 2)).toPoint());
    // The hover takes effect through the event loop, so the scene is settled repeatedly until
    // exactly one editor exists.
    ASSERT_TRUE(eventually([&] {
        scene.settle();
        return scene.findAll(QStringLiteral("filePathEditor")).size() == 1;
    }));
    QQuickItem* editor = scene.find(QStringLiteral("filePathEditor"));
    EXPECT_EQ(editor->property("text").toString().toStdString(), preferences);
    EXPECT_TRUE(editor->property("selectByMouse").toBool());
    EXPECT_TRUE(editor->property("readOnly").toBool());
    // Same origin and same width, so the text does not jump when the editor takes the place of the
    // plain path.
    EXPECT_EQ(editor->mapToItem(excluded, QPointF(0, 0)), path->mapToItem(excluded, QPointF(0, 0)));
    EXPECT_EQ(editor->width(), path->width());
    EXPECT_FALSE(path->isVisible());

    // Becomes the first row without a reason, an ordinary file whose mark must be enabled. The
    // loop recognises the container by its reason text.
    QQuickItem* confirmed = nullptr;
    for (QQuickItem* row : shown(scene, QStringLiteral("candidateRow"))) {
        const QString reason = child(row, QStringLiteral("fileReason"))->property("text").toString();
        if (reason == QStringLiteral("Владелец sandbox-контейнера требует отдельного подтверждения")) {
            EXPECT_EQ(child(row, QStringLiteral("fileSize"))->property("text").toString(),
                      QStringLiteral("5\u00A0Б"));
            EXPECT_FALSE(child(row, QStringLiteral("fileMark"))->isEnabled());
        } else if (reason.isEmpty() && !confirmed) {
            confirmed = row;
        }
        // The reason shows exactly when there is one, so an empty line never takes up room.
        EXPECT_EQ(child(row, QStringLiteral("fileReason"))->isVisible(), !reason.isEmpty());
    }
    ASSERT_NE(confirmed, nullptr);
    EXPECT_TRUE(child(confirmed, QStringLiteral("fileMark"))->isEnabled());
    scene.saveScreenshots("related-file-rows");

    QQuickItem* reveal = child(excluded, QStringLiteral("revealButton"));
    EXPECT_EQ(reveal->property("label").toString(), QStringLiteral("Показать в файловом менеджере"));
    EXPECT_EQ(QQmlProperty::read(reveal, QStringLiteral("ToolTip.text"), qmlContext(reveal)).toString(),
              QStringLiteral("Показать в файловом менеджере"));
    scene.click(reveal);
    // The request may reach the desktop after the click returns, so it is waited for before
    // front() is read; front() on an empty list would be undefined.
    ASSERT_TRUE(eventually([&] { return !fixture.desktop->revealed().empty(); }));
    EXPECT_EQ(fixture.desktop->revealed().front().path(), preferences);
}

// The rows are placed by hand: every part sits inside its row, side by side in the
// order box, texts, size, button, and the lines of text one below the other.
TEST_F(RelatedFileRowsScene, EveryPartSitsInsideItsRowWithoutOverlapping) {
    AppState& state = loaded();
    Scene scene(relatedFiles, {{"appState", QVariant::fromValue(static_cast<QObject*>(&state))}}, {560, 720});
    // The names are objectNames of parts inside the row. Parts in across must all exist, while
    // hidden ones in down are passed over.
    struct Layout {
        const char* row;
        std::vector<const char*> across; // left to right
        std::vector<const char*> down;   // top to bottom, where shown
    };
    const Layout layouts[] = {
        {"categoryGroup",
         {"groupMark", "groupCount", "groupSize", "expandButton"},
         {"groupTitle", "groupCount", "personalDataBadge"}},
        {"candidateRow",
         {"fileMark", "filePath", "fileSize", "revealButton"},
         {"fileName", "filePath", "fileReason"}},
    };
    // Runs over the rows shown at the moment of the call, so it serves both the grouped and the
    // flat list; mode only labels the failures.
    const auto check = [&](const char* mode) {
        SCOPED_TRACE(mode);
        for (const Layout& layout : layouts) {
            const QList<QQuickItem*> rows = shown(scene, QString::fromLatin1(layout.row));
            for (QQuickItem* row : rows) {
                // The std::string makes this a comparison of characters; two const char pointers
                // would be compared by address.
                SCOPED_TRACE(row->property(layout.row == std::string("categoryGroup") ? "title" : "name")
                                 .toString()
                                 .toStdString());
                const QRectF bounds(0, 0, row->width(), row->height());
                // Maps each part into the row's coordinates, so that parts with different parents
                // can be compared.
                const auto rect = [&](const char* name) {
                    QQuickItem* part = child(row, QString::fromLatin1(name));
                    return part ? part->mapRectToItem(row, QRectF(0, 0, part->width(), part->height()))
                                : QRectF();
                };
                // Compares neighbours only, which is enough for the whole order. Edges may touch,
                // as in 100 and 100, but not cross.
                for (std::size_t index = 0; index + 1 < layout.across.size(); ++index) {
                    EXPECT_LE(rect(layout.across[index]).right(), rect(layout.across[index + 1]).left())
                        << layout.across[index] << " | " << layout.across[index + 1];
                }
                // Begins at the row's top edge, so the first part cannot stick out above it. If
                // the title ends at 24, the next shown part must start at 24 or lower down; a
                // hidden part leaves the value unchanged.
                double bottom = 0;
                for (const char* name : layout.down) {
                    QQuickItem* part = child(row, QString::fromLatin1(name));
                    if (!part || !part->isVisible()) {
                        continue;
                    }
                    EXPECT_GE(rect(name).top(), bottom) << name;
                    EXPECT_GT(rect(name).height(), 0) << name;
                    bottom = rect(name).bottom();
                }
                for (const char* name : layout.across) {
                    EXPECT_TRUE(bounds.contains(rect(name))) << name;
                }
                EXPECT_LE(bottom, row->height());
            }
        }
    };
    // Every group open, so that every kind of row shows; then the flat list.
    for (int index = state.relatedFileRows().rowCount() - 1; index >= 0; --index) {
        // Goes from the last row to the first because opening a group inserts its files below it.
        // Going forwards, opening group 1 with its two files would move group 2 to index 4, and
        // the loop would meet file rows on the way.
        const QModelIndex at = state.relatedFileRows().index(index);
        if (state.relatedFileRows().data(at, RelatedFileListModel::kindRole).toString() ==
            QStringLiteral("group")) {
            // This flips the state, so it opens each group only because all of them are closed at
            // this point.
            state.relatedFileRows().toggleExpanded(index);
        }
    }
    scene.grab();
    // The view creates delegates for what it has to show, so this makes sure that the file rows
    // are really there; check would pass without a word on an empty list.
    ASSERT_GE(shown(scene, QStringLiteral("candidateRow")).size(), 6);
    check("grouped");
    state.relatedFileRows().setFlat(true);
    scene.grab();
    check("flat");
}

} // namespace
} // namespace sorvel::test
