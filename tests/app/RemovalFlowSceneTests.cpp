/*
 * Exercises the QML views for picking an application's files, confirming their removal and reading
 * the result, each hosted in a Scene and bound to an AppState made by a shared fixture. Tests
 * change the state directly or through clicks and keys, then let the work behind the state finish
 * with fixture.settle() and the view catch up with scene.settle(); reading items between the two
 * could see the old view. View models such as ApplicationDetail and RemovalConfirmation sit
 * between the state and the scene, so they are built after the state and before the scene. The
 * helpers build plans, candidates and results by hand, so that a test can show a situation without
 * removing anything. Checks on layout poll over drawn frames, because lists make and place their
 * rows over several of them.
 */
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <state/uninstaller/AppStateFixture.hpp>

#include <app/state/uninstaller/ApplicationDetail.hpp>
#include <app/state/uninstaller/RelatedFileListModel.hpp>
#include <app/state/uninstaller/RemovalConfirmation.hpp>
#include <app/state/uninstaller/RemovalResultSummary.hpp>
#include <core/policy/InstalledProgramFakes.hpp>

#include "SceneHarness.hpp"
#include "ViewModelFakes.hpp"

namespace sorvel::test {
namespace {

// The uninstall sheet as the window hosts it.
const SceneSource confirmationSheet{QStringLiteral(R"(
import QtQuick
import Sorvel

Item {
    id: window
    required property AppState appState
    required property RemovalConfirmation confirmation
    width: 640
    height: 720
    SheetHost {
        objectName: "host"
        open: window.confirmation.open
        key: window.confirmation.planID
        dismissible: !window.confirmation.removing
        onDismissRequested: window.confirmation.dismiss()
        content: Component {
            ConfirmationView {
                confirmation: window.confirmation
            }
        }
    }
}
)")};

// One identifier ties the test data together: the application is registered under it, its library
// entries are named after it, and planOf() and candidate() put it into plans, so that the pieces
// belong to the same application.
constexpr const char* toolID = "org.example.tool";

// GoogleTest builds a new object of this class for each test, so no state or fake carries over.
// The view models and scenes are locals of the test body and are destroyed before the members
// here, which they refer to.
class RemovalFlowScene : public ::testing::Test {
protected:
    // Fills the fixture before a test asks it for a state. The tool gets two library entries,
    // org.example.tool.plist under Preferences and org.example.tool under Application Support,
    // which gives the related files list something to show.
    RemovalFlowScene() {
        fixture.addApplication("Tool", toolID, 2000);
        fixture.applications.libraryEntry("Preferences", std::string(toolID) + ".plist", false);
        fixture.applications.libraryEntry("Application Support", toolID, true);
    }

    // Makes the state, starts a refresh and waits for it to finish. Whatever a test adds to the
    // fixture, such as another application, a library entry or a configuration, has to be in place
    // before this call, since the state is made and filled here.
    AppState& loaded() {
        AppState& state = fixture.make();
        state.refresh();
        fixture.settle();
        return state;
    }
    // The path returned here is also what the tests hand to AppState::select() to choose an
    // application, so it has to match the place where the fixture puts its bundles. For "Tool" it
    // is the system root followed by "/Tool.app".
    std::string bundle(const std::string& name) const {
        return fixture.applications.systemRoot() + "/" + name + ".app";
    }

    // Records a removal of these items and opens the banner's list of them.
    void showResultList(AppState& state, Scene& scene, std::vector<RemovalItemResult> items) {
        // Each call makes a result with an id of its own and the current time, so a second result
        // is never taken for the first one.
        state.recordRemovalResult(
            RemovalResult{UUID::random(), std::chrono::system_clock::now(), std::move(items)});
        // The state has to settle before the scene does, and both before the click, because the
        // banner and its toggle are hidden until a result exists. Nothing is settled after the
        // click: the caller has to wait for the list to open and lay out its rows.
        fixture.settle();
        scene.settle();
        scene.click(QStringLiteral("resultToggle"));
    }

    // Key events in a test need an active window, so this comes before the first key click.
    // ASSERT_TRUE requires a function returning void, and a failure leaves only this helper, not
    // the test that called it.
    static void activate(Scene& scene) {
        scene.window().requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&scene.window()));
    }

    AppStateFixture fixture;
    PickingWorkspaceFake workspace;
};

// Follows one selection through the detail column: first the grouped view, then the flat list of
// files, then the same entry with nothing ticked. The state is selected only after the scene
// exists, so the texts must arrive through change notifications and not from the first build.
TEST_F(RemovalFlowScene, TheDetailColumnFollowsTheSelection) {
    AppState& state = loaded();
    ApplicationDetail detail(state);
    Scene scene(QStringLiteral("DetailView.qml"),
                {{"appState", sceneObject(&state)},
                 {"detail", sceneObject(&detail)},
                 {"workspace", sceneObject(&workspace)}},
                {560, 720});
    scene.settle();
    state.select(bundle("Tool"));
    fixture.settle();
    scene.settle();
    EXPECT_FALSE(scene.find(QStringLiteral("detailEmptyState"))->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("entryName"))), QStringLiteral("Tool"));
    EXPECT_EQ(itemText(scene.find(QStringLiteral("applicationPath"))),
              QString::fromStdString(bundle("Tool")));
    EXPECT_EQ(itemText(scene.find(QStringLiteral("datesText"))),
              QStringLiteral("Добавлено: Неизвестно · Последний запуск: Неизвестно\n"
                             "Даты основаны на файловых атрибутах; они могут быть недоступны."));
    EXPECT_EQ(itemText(scene.find(QStringLiteral("summaryTitle"))), QStringLiteral("Проверьте категории"));
    EXPECT_FALSE(scene.find(QStringLiteral("filesNote"))->isVisible());
    EXPECT_TRUE(scene.find(QStringLiteral("prepareRemoval"))->isEnabled());
    scene.saveScreenshots("detail-grouped");

    // The toggle is titled after the mode it leads to, not the one shown. In the grouped view it
    // offers the files, and after the click it offers the overview, while summaryTitle describes
    // the current mode.
    EXPECT_EQ(detail.filesToggleTitle(), QStringLiteral("Посмотреть файлы"));
    scene.click(QStringLiteral("filesModeToggle"));
    scene.settle();
    EXPECT_EQ(detail.filesToggleTitle(), QStringLiteral("Обзор"));
    EXPECT_EQ(itemText(scene.find(QStringLiteral("summaryTitle"))), QStringLiteral("Проверьте каждый файл"));
    scene.saveScreenshots("detail-flat");

    // Nothing ticked: no total, no button.
    const std::vector<FileCandidate> ticked = state.selectedFiles();
    std::vector<const FileCandidate*> box;
    for (const FileCandidate& file : ticked) {
        box.push_back(&file);
    }
    // Every file in the box is ticked at this point, so toggling the group clears the lot. An
    // empty selection shows a dash in place of a size but still spells out a count of zero, and
    // disables the button.
    state.toggleGroup(box);
    scene.settle();
    EXPECT_EQ(itemText(scene.find(QStringLiteral("selectionSize"))), QStringLiteral("—"));
    EXPECT_EQ(itemText(scene.find(QStringLiteral("selectionCount"))), QStringLiteral("0 объектов выбрано"));
    EXPECT_FALSE(scene.find(QStringLiteral("prepareRemoval"))->isEnabled());
    scene.expectNoWarnings();
}

// Until the selected application is measured the list waits; measured without
// files, or a leftover group, it says none were found.
TEST_F(RemovalFlowScene, TheNotesSayWhetherFilesAreStillMeasuredOrThereAreNone) {
    fixture.addApplication("Empty", "org.example.empty");
    AppState& state = fixture.make();
    // Empties the report of one application only. This gives the test an entry that has been
    // measured and has no files, to be told apart from Tool, whose report is merely not there yet.
    fixture.modules->adjustReport = [](RelatedFilesReport& report) {
        if (report.application.name == "Empty") {
            report.candidates.clear();
        }
    };
    // The gate has to be held before the refresh starts. Otherwise the related files could be
    // measured before the scene is looked at, and the waiting note would never be seen.
    fixture.modules->gate.hold("related");
    state.refresh();
    // Polls for the application list alone, because the related files are still held back at this
    // point. Both applications, Tool and Empty, must be listed before one of them can be selected.
    ASSERT_TRUE(eventually([&] { return !state.loading() && state.apps().size() == 2; }));
    ApplicationDetail detail(state);
    Scene scene(QStringLiteral("DetailView.qml"),
                {{"appState", sceneObject(&state)},
                 {"detail", sceneObject(&detail)},
                 {"workspace", sceneObject(&workspace)}},
                {560, 720});
    state.select(bundle("Tool"));
    scene.settle();
    EXPECT_TRUE(scene.find(QStringLiteral("filesNote"))->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("filesNoteText"))),
              QStringLiteral("Проверка связанных файлов…"));
    EXPECT_TRUE(scene.find(QStringLiteral("filesNoteProgress"))->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("summaryCount"))), QStringLiteral("Категорий: 0"));
    EXPECT_EQ(scene.find(QStringLiteral("detailList"))->property("count").toInt(), 0);
    scene.saveScreenshots("detail-measuring");

    // Only now can the measuring finish. The fixture is settled first so that the reports reach
    // the state, then the scene, after which the note gives way to rows for the entry already
    // selected.
    fixture.modules->gate.open("related");
    fixture.settle();
    scene.settle();
    EXPECT_FALSE(scene.find(QStringLiteral("filesNote"))->isVisible());
    EXPECT_GT(scene.find(QStringLiteral("detailList"))->property("count").toInt(), 0);

    state.select(bundle("Empty"));
    scene.settle();
    EXPECT_EQ(itemText(scene.find(QStringLiteral("filesNoteText"))),
              QStringLiteral("Связанные файлы не найдены"));
    EXPECT_FALSE(scene.find(QStringLiteral("filesNoteProgress"))->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("summaryCount"))), QStringLiteral("Категорий: 0"));
    // The same empty entry is checked in both modes, since the count is worded differently: the
    // grouped view counts categories, the flat one counts objects, and either must show zero.
    scene.click(QStringLiteral("filesModeToggle"));
    scene.settle();
    EXPECT_EQ(itemText(scene.find(QStringLiteral("summaryCount"))), QStringLiteral("0 объектов"));
    scene.saveScreenshots("detail-no-files");
    scene.expectNoWarnings();
}

// The cache entry org.gone.first has no application registered under its identifier, which is what
// makes it a leftover. It is added before loaded() so that the state can find it.
TEST_F(RemovalFlowScene, ALeftoverGroupShowsItsIdentifierInsteadOfAnApplication) {
    fixture.applications.libraryEntry("Caches", "org.gone.first", true);
    AppState& state = loaded();
    state.navigate(Module::leftovers);
    fixture.settle();
    ASSERT_FALSE(state.leftovers().empty());
    // Taken by value after the check that the list is not empty, since front() on an empty vector
    // is undefined. The copy keeps the name and id usable for the comparisons below whatever later
    // calls do to the state's list.
    const LeftoverGroup group = state.leftovers().front();
    ApplicationDetail detail(state);
    Scene scene(QStringLiteral("DetailView.qml"),
                {{"appState", sceneObject(&state)},
                 {"detail", sceneObject(&detail)},
                 {"workspace", sceneObject(&workspace)}},
                {560, 720});
    state.select(group.id);
    fixture.settle();
    scene.settle();
    EXPECT_EQ(itemText(scene.find(QStringLiteral("entryName"))), QString::fromStdString(group.name));
    EXPECT_TRUE(scene.find(QStringLiteral("leftoverLine"))->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("leftoverLine"))), QString::fromStdString(group.id));
    // These items describe an installed application. They stay in the scene and are hidden, not
    // left out, so each one is still looked up by name and asked for its visibility.
    for (const char* absent :
         {"headerIcon", "applicationPath", "versionLine", "revealApplication", "datesText"}) {
        EXPECT_FALSE(scene.find(QString::fromLatin1(absent))->isVisible()) << absent;
    }
    scene.saveScreenshots("detail-leftovers");

    // An identifier no group has any more.
    state.select(std::string("org.gone.nowhere"));
    fixture.settle();
    scene.settle();
    // With no group behind the identifier there is no name to show, so the view falls back to a
    // general title. The identifier line still repeats what was selected, and the note reports
    // that no files were found instead of waiting for a measurement.
    EXPECT_EQ(itemText(scene.find(QStringLiteral("entryName"))), QStringLiteral("Остатки"));
    EXPECT_EQ(itemText(scene.find(QStringLiteral("leftoverLine"))), QStringLiteral("org.gone.nowhere"));
    EXPECT_EQ(itemText(scene.find(QStringLiteral("filesNoteText"))),
              QStringLiteral("Связанные файлы не найдены"));
    scene.expectNoWarnings();
}

// The hint shows while the list holds more than it shows, goes at the end, and
// another entry's list starts at the top without it until it is measured again.
TEST_F(RemovalFlowScene, TheMoreBelowHintFollowsTheListAndStartsOverPerEntry) {
    fixture.addApplication("Small", "org.example.small");
    AppState& state = loaded();
    ApplicationDetail detail(state);
    Scene scene(QStringLiteral("DetailView.qml"),
                {{"appState", sceneObject(&state)},
                 {"detail", sceneObject(&detail)},
                 {"workspace", sceneObject(&workspace)}},
                {560, 440});
    // The height is set on the root item as well as on the window, here and again when the window
    // grows to 1200. A height of 440 is short enough to make the list overflow, which the hint
    // depends on.
    scene.root()->setHeight(440);
    // Switching to the flat mode before the selection means that the entry's rows are files from
    // the start. The mode belongs to the detail model, not to the entry, and is expected to
    // outlast the change to Small below.
    detail.toggleFlat();
    state.select(bundle("Tool"));
    fixture.settle();
    scene.settle();
    QQuickItem* list = scene.find(QStringLiteral("detailList"));
    // A precondition for the rest of the test: if the rows fitted, the hint would rightly be
    // hidden and the checks that follow would say nothing.
    ASSERT_GT(list->property("contentHeight").toDouble(), list->height());
    EXPECT_TRUE(scene.find(QStringLiteral("moreBelow"))->isVisible());
    EXPECT_EQ(scene.find(QStringLiteral("moreBelow"))->property("text").toString(),
              QStringLiteral("Ещё ниже ↓"));
    scene.saveScreenshots("detail-more-below");

    // At the end once its rows are laid out and drawn: a busy machine may draw the
    // frame that places them only after several turns of the event loop.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            scene.grab();
            return list->property("atYEnd").toBool() && !scene.find(QStringLiteral("moreBelow"))->isVisible();
        },
        hungBound));

    // Ticking a box keeps the entry's list where it is.
    const double end = list->property("contentY").toDouble();
    // Guards the comparison that follows. If the list already stood at its origin, a jump back to
    // the top after ticking a box would leave contentY unchanged and go unnoticed.
    ASSERT_GT(end, list->property("originY").toDouble());
    state.relatedFileRows().toggleMark(0);
    scene.grab();
    // Comparing the pointers shows that the list item itself survived the tick. A list built anew
    // could end up at the same position and still have lost its rows and scroll state on the way.
    EXPECT_EQ(scene.find(QStringLiteral("detailList")), list);
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), end);
    EXPECT_FALSE(scene.find(QStringLiteral("moreBelow"))->isVisible());

    // Small: same mode, its own list from the top.
    state.select(bundle("Small"));
    fixture.settle();
    scene.settle();
    // The list is looked up again because another entry may bring a list item of its own, and the
    // old pointer must not be relied on. Its top is compared with originY and not with zero, as a
    // ListView may move its origin while it estimates the heights of its rows.
    list = scene.find(QStringLiteral("detailList"));
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), list->property("originY").toDouble());
    EXPECT_TRUE(detail.flat());
    ASSERT_GT(list->property("contentHeight").toDouble(), list->height());
    EXPECT_TRUE(scene.find(QStringLiteral("moreBelow"))->isVisible());

    // A window tall enough for everything: no hint.
    scene.window().resize(560, 1200);
    scene.root()->setHeight(1200);
    scene.settle();
    EXPECT_FALSE(scene.find(QStringLiteral("moreBelow"))->isVisible());
    scene.expectNoWarnings();
}

// Builds a plan without asking the state to prepare one. Sizes are summed before the items are
// moved into the plan, and an item without a size adds zero; two candidates of 1024 bytes give
// 2048. Each plan has a random id, which the sheet uses as its key, so a new plan counts as a
// different sheet. The personal flag is what brings up the note on personal data.
RemovalPlan planOf(std::vector<FileCandidate> items, bool personal = false) {
    std::uint64_t total = 0;
    for (const FileCandidate& item : items) {
        total += item.size.value_or(0);
    }
    return RemovalPlan{UUID::random(), std::move(items), {toolID}, total, personal};
}

// Makes a confirmed candidate of 1024 bytes whose name is the text after the last slash:
// "/home/u/.cache/org.example.tool" gives "org.example.tool". A path without a slash gives the
// whole path, because rfind() returns npos and adding one wraps it to zero.
FileCandidate candidate(const std::string& path, FileCategory category) {
    return FileCandidate{path,
                         URL::fileURL(path),
                         path.substr(path.rfind('/') + 1),
                         toolID,
                         category,
                         1024,
                         false,
                         CandidateEligibility::confirmed(),
                         std::nullopt,
                         std::nullopt};
}

// Publishes three plans in turn to one sheet: the application with a cache file while it runs, a
// cache file alone, and nothing. Each is discarded before the next is published, so notes and list
// state left over from the earlier plan would show up.
TEST_F(RemovalFlowScene, TheSheetNamesWhatGoesAndWhoMustQuit) {
    AppState& state = loaded();
    state.select(bundle("Tool"));
    fixture.settle();
    RemovalConfirmation confirmation(state);
    Scene scene(confirmationSheet,
                {{"appState", sceneObject(&state)}, {"confirmation", sceneObject(&confirmation)}},
                {640, 720});
    scene.settle();
    // The host makes its content only for an open sheet, so without a plan there is no body at
    // all, rather than a hidden one.
    EXPECT_FALSE(scene.find(QStringLiteral("host"))->property("body").value<QQuickItem*>());

    const std::string tool = bundle("Tool");
    // Contents/../../Tool.app leads into the bundle, back out to its folder and to the bundle
    // again, so it names the selected application by a path that differs as text. The title must
    // still speak of removing Tool itself and not only its files.
    state.publishPlan(planOf({candidate(tool + "/Contents/../../Tool.app", FileCategory::application),
                              candidate("/home/u/.cache/" + std::string(toolID), FileCategory::cache)},
                             true),
                      {RunningApplicationRecord{toolID, URL::fileURL(tool, true), "Tool", 4242}});
    scene.settle();
    EXPECT_EQ(itemText(scene.find(QStringLiteral("confirmationTitle"))),
              QStringLiteral("Удалить Tool навсегда?"));
    // Two candidates of 1024 bytes make 2048, shown as 2 KB. The space between number and unit is
    // a no-break space, so a plain space in the expected text would not match.
    EXPECT_EQ(itemText(scene.find(QStringLiteral("confirmationSummary"))),
              QStringLiteral("2 объекта · 2\u00A0КБ"));
    EXPECT_TRUE(scene.find(QStringLiteral("administratorNote"))->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("administratorNote"))),
              QStringLiteral("При необходимости система запросит пароль администратора для удаления пакета "
                             "приложения."));
    EXPECT_TRUE(scene.find(QStringLiteral("personalDataNote"))->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("runningText"))),
              QStringLiteral("Сначала нужно закрыть работающие приложения: Tool"));
    // The button's wording depends on the running applications: with one to close it announces
    // both steps, and with none, as in the next plan, it only says that the files are deleted.
    EXPECT_EQ(itemText(scene.find(QStringLiteral("confirmRemoval"))), QStringLiteral("Закрыть и удалить"));
    EXPECT_TRUE(scene.find(QStringLiteral("confirmRemoval"))->isEnabled());

    // The file list opens on its toggle, row by row.
    QQuickItem* toggle = scene.find(QStringLiteral("filesToggle"));
    EXPECT_EQ(itemText(scene.find(QStringLiteral("filesCount"))), QStringLiteral("2 объекта"));
    EXPECT_EQ(scene.find(QStringLiteral("filesChevron"))->property("name").toString(),
              QStringLiteral("chevron.down"));
    EXPECT_FALSE(scene.find(QStringLiteral("confirmationFileList"))->isVisible());
    scene.saveScreenshots("confirmation-collapsed");
    scene.click(toggle);
    scene.settle();
    EXPECT_EQ(scene.find(QStringLiteral("filesChevron"))->property("name").toString(),
              QStringLiteral("chevron.up"));
    QQuickItem* list = scene.find(QStringLiteral("confirmationFileList"));
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->property("count").toInt(), 2);
    // A short list is as high as its two rows, without a scroll bar.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            scene.grab();
            const double rows = list->property("contentHeight").toDouble();
            return rows > 0 && list->height() >= rows && list->height() < rows + 1;
        },
        hungBound))
        << list->height();
    EXPECT_LT(list->height(), 250);
    EXPECT_NE(scene.find(QStringLiteral("filesScrollBar"))->property("policy").toInt(),
              Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(scene.findAll(QStringLiteral("fileName")).size(), 2);
    scene.saveScreenshots("confirmation-expanded");

    // Files only, nothing running.
    state.discardPlan();
    state.publishPlan(planOf({candidate("/home/u/.cache/" + std::string(toolID), FileCategory::cache)}), {});
    scene.settle();
    EXPECT_EQ(itemText(scene.find(QStringLiteral("confirmationTitle"))),
              QStringLiteral("Удалить файлы Tool навсегда?"));
    EXPECT_FALSE(scene.find(QStringLiteral("administratorNote"))->isVisible());
    EXPECT_FALSE(scene.find(QStringLiteral("personalDataNote"))->isVisible());
    EXPECT_FALSE(scene.find(QStringLiteral("runningArea"))->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("confirmRemoval"))), QStringLiteral("Удалить навсегда"));
    // A new plan makes the sheet anew: its list is collapsed again.
    EXPECT_FALSE(scene.find(QStringLiteral("confirmationFileList"))->isVisible());

    // An empty plan may not be confirmed.
    state.discardPlan();
    // Tool is still selected, yet the title no longer names it, as no item of the plan belongs to
    // it. The symbol changes to a general one too, and the confirm button stays disabled.
    state.publishPlan(planOf({}), {});
    scene.settle();
    EXPECT_EQ(itemText(scene.find(QStringLiteral("confirmationTitle"))),
              QStringLiteral("Удалить выбранные файлы навсегда?"));
    EXPECT_EQ(scene.find(QStringLiteral("confirmationSymbol"))->property("name").toString(),
              QStringLiteral("doc.on.doc"));
    EXPECT_FALSE(scene.find(QStringLiteral("confirmRemoval"))->isEnabled());
    scene.expectNoWarnings();
}

// A path's tip opens after a delay, and the pointer's leaving a row is told only at
// the next frame. On a busy machine the delay can end in between: once the sheet
// closed the tip had no window to open in ("QML ToolTip: cannot find any window to
// open popup in"), once the list folded it opened over a hidden row. Holding the GUI
// thread past the delay before the change makes that order certain.
TEST_F(RemovalFlowScene, APathsTipOpensOnlyWhileItsRowIsShown) {
    AppState& state = loaded();
    state.select(bundle("Tool"));
    fixture.settle();
    RemovalConfirmation confirmation(state);
    Scene scene(confirmationSheet,
                {{"appState", sceneObject(&state)}, {"confirmation", sceneObject(&confirmation)}},
                {640, 720});
    state.publishPlan(planOf({candidate("/home/u/.cache/" + std::string(toolID), FileCategory::cache)}), {});
    scene.settle();
    QQuickItem* sheet = scene.find(QStringLiteral("host"))->property("body").value<QQuickItem*>();
    ASSERT_TRUE(sheet);

    // The shown row's path, with its hover and its tip (read with the imports of
    // the path's own file).
    struct Path {
        QQuickItem* field;
        QQuickItem* item;
        QObject* hover;
        QQmlProperty tip;
        QQmlProperty attached(const char* name) const {
            return QQmlProperty(item, QString::fromLatin1(name), qmlContext(field));
        }
    };
    // Opens the file list by its property and waits until exactly one path text has a height. On
    // failure the returned Path keeps its null pointers; the lambda returns a value and so cannot
    // use ASSERT, which leaves the check to the caller.
    const auto unfold = [&] {
        sheet->setProperty("filesExpanded", true);
        Path path{};
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                scene.grab();
                const QList<QQuickItem*> texts = scene.findAll(QStringLiteral("pathText"));
                if (texts.size() != 1 || texts.front()->height() <= 0) {
                    return false;
                }
                path.field = texts.front();
                path.item = path.field->parentItem();
                return true;
            },
            hungBound));
        if (path.item) {
            path.hover = path.item->findChild<QObject*>(QStringLiteral("pathHover"));
            path.tip = path.attached("ToolTip.visible");
        }
        return path;
    };
    // The pointer first goes to the corner of the window, so that reaching the row counts as
    // entering it even if it already rested there. Waiting for hovered makes sure that the tip's
    // delay has begun before the caller goes on.
    const auto hoverOver = [&](const Path& path) {
        QTest::mouseMove(&scene.window(), QPoint(2, 2));
        QTest::mouseMove(&scene.window(),
                         path.item->mapToScene(QPointF(path.item->width() / 2, 4)).toPoint());
        EXPECT_TRUE(QTest::qWaitFor([&] { return path.hover->property("hovered").toBool(); }, hungBound));
    };
    // Sleeps on purpose instead of waiting through the event loop: no timer or frame is handled
    // meanwhile, so the delay has run out by the time the next events are processed. The delay is
    // read from the row, which keeps the test right if it changes.
    const auto holdPastTheDelay = [](const Path& path) {
        const int delay = path.attached("ToolTip.delay").read().toInt();
        std::this_thread::sleep_for(std::chrono::milliseconds(delay + 100));
    };

    // A shown path's tip opens after its delay and closes as the pointer leaves.
    Path path = unfold();
    ASSERT_TRUE(path.item && path.hover && path.tip.isValid());
    // The attached ToolTip shares one popup between the items that use it. Watching that popup,
    // not a row's own property, still works after the row has gone.
    auto* shared = path.attached("ToolTip.toolTip").read().value<QObject*>();
    ASSERT_TRUE(shared);
    // Shows first that the tip does open and close in the ordinary case. Without this, the count
    // of zero openings expected further down could also mean that the tip never works here.
    hoverOver(path);
    EXPECT_TRUE(QTest::qWaitFor([&] { return path.tip.read().toBool(); }, hungBound));
    QTest::mouseMove(&scene.window(), QPoint(2, 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !path.tip.read().toBool(); }, hungBound));
    scene.expectNoWarnings();

    // The sheet's view is hidden (the window's content under another screen), then
    // the sheet closes, while the pointer rests on a row.
    QQuickItem* host = scene.find(QStringLiteral("host"));
    // The order matters. Hiding the host keeps the plan, so the sheet is still there to be
    // unfolded for the second round, while discarding the plan takes the sheet away and therefore
    // has to come last.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"the view is hidden",
         [&] {
             host->setVisible(false);
         }},
        {"the sheet closes",
         [&] {
             state.discardPlan();
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        if (!path.item) {
            path = unfold();
            ASSERT_TRUE(path.item && path.hover && path.tip.isValid());
        }
        hoverOver(path);
        // Created once the pointer is over the row and before the delay is sat out, so it records
        // an opening in the critical stretch: the delay has passed, the change is made, and only
        // then do events run.
        const QSignalSpy shows(shared, SIGNAL(aboutToShow()));
        holdPastTheDelay(path);
        change();
        scene.settle();
        scene.grab();
        EXPECT_EQ(shows.count(), 0) << "the tip opened over a row no longer shown";
        scene.expectNoWarnings();
        // Undoes the first change for the next round. Clearing the path drops pointers that may
        // have gone stale and makes the next round unfold the list and look the row up again.
        host->setVisible(true);
        path = {};
    }
    EXPECT_FALSE(scene.find(QStringLiteral("host"))->property("body").value<QQuickItem*>());
}

TEST_F(RemovalFlowScene, EscapeDiscardsOnlyWhileNoRemovalRunsAndReturnNeverConfirms) {
    AppState& state = loaded();
    state.select(bundle("Tool"));
    fixture.settle();
    RemovalConfirmation confirmation(state);
    Scene scene(confirmationSheet,
                {{"appState", sceneObject(&state)}, {"confirmation", sceneObject(&confirmation)}},
                {640, 720});
    activate(scene);
    state.publishPlan(planOf({candidate("/home/u/.cache/" + std::string(toolID), FileCategory::cache)}), {});
    scene.settle();

    // Return and the keypad's Enter are separate key codes in Qt, so both are tried. The plan must
    // still be there and no removal may have begun.
    QTest::keyClick(&scene.window(), Qt::Key_Return);
    QTest::keyClick(&scene.window(), Qt::Key_Enter);
    scene.settle();
    EXPECT_TRUE(state.plan());
    EXPECT_FALSE(state.removing());

    // While a removal runs neither Escape nor "Отмена" drops the plan.
    state.setRemoving(true);
    scene.settle();
    EXPECT_TRUE(scene.find(QStringLiteral("removalProgress"))->isVisible());
    EXPECT_FALSE(scene.find(QStringLiteral("cancelRemoval"))->isEnabled());
    EXPECT_FALSE(scene.find(QStringLiteral("confirmRemoval"))->isEnabled());
    QTest::keyClick(&scene.window(), Qt::Key_Escape);
    // Called directly because the disabled button cannot be used to reach it. The model itself has
    // to refuse, not only the control in front of it.
    confirmation.cancel();
    scene.settle();
    EXPECT_TRUE(state.plan());
    scene.saveScreenshots("confirmation-removing");

    state.setRemoving(false);
    scene.settle();
    // The same key now discards the plan. This also shows that the earlier Escape failed because
    // of the running removal and not because the window received no keys.
    QTest::keyClick(&scene.window(), Qt::Key_Escape);
    scene.settle();
    EXPECT_FALSE(state.plan());
    EXPECT_FALSE(scene.find(QStringLiteral("host"))->property("body").value<QQuickItem*>());
    scene.expectNoWarnings();
}

// While the removal reads the installed programs the sheet says so beside its
// progress, and the line goes with the reading.
TEST_F(RemovalFlowScene, TheSheetSaysWhatTheRemovalWaitsFor) {
    // The test keeps its own handle on the fake so that it can stall and release it later. The
    // configuration has to carry the fake before loaded() makes the state, or the removal would
    // read its programs elsewhere.
    const auto programs = std::make_shared<FakePrograms>();
    fixture.configuration = fixture.applications.configuration();
    fixture.configuration->installedPrograms = programs;
    AppState& state = loaded();
    state.select(bundle("Tool"));
    fixture.settle();
    // Unlike the other sheet tests this one lets the state prepare the plan itself, because
    // confirm() below carries the removal through instead of merely showing the sheet.
    state.prepare();
    fixture.settle();
    ASSERT_TRUE(state.plan());
    RemovalConfirmation confirmation(state);
    Scene scene(confirmationSheet,
                {{"appState", sceneObject(&state)}, {"confirmation", sceneObject(&confirmation)}},
                {640, 720});
    scene.settle();
    EXPECT_FALSE(scene.find(QStringLiteral("removalWaitNote"))->isVisible());

    // Holding before confirm() stops the removal at the reading of programs for as long as the
    // test looks. The note comes from work running apart from this code, hence the polling for a
    // text that is not empty.
    programs->hold();
    confirmation.confirm();
    ASSERT_TRUE(eventually([&] { return confirmation.waitNote().size() > 0; }));
    scene.settle();
    QQuickItem* note = scene.find(QStringLiteral("removalWaitNote"));
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(itemText(note), QStringLiteral("Проверка установленных программ…"));
    EXPECT_TRUE(scene.find(QStringLiteral("removalProgress"))->isVisible());
    EXPECT_FALSE(scene.find(QStringLiteral("confirmRemoval"))->isEnabled());
    // Above the greyed buttons, never under them.
    EXPECT_LE(note->mapToScene({0, note->height()}).y(),
              scene.find(QStringLiteral("cancelRemoval"))->mapToScene({0, 0}).y());
    scene.saveScreenshots("confirmation-reading-programs");

    // Letting the fake go must happen before the fixture settles, as the removal waits on it. Once
    // it has finished, the plan is gone and the sheet with it.
    programs->stopHolding();
    fixture.settle();
    scene.settle();
    EXPECT_FALSE(state.plan());
    scene.expectNoWarnings();
}

// A long list scrolls inside the sheet, 250 high.
TEST_F(RemovalFlowScene, ALongFileListScrollsWithinTheSheet) {
    AppState& state = loaded();
    state.select(bundle("Tool"));
    fixture.settle();
    RemovalConfirmation confirmation(state);
    Scene scene(confirmationSheet,
                {{"appState", sceneObject(&state)}, {"confirmation", sceneObject(&confirmation)}},
                {640, 720});
    // Enough rows that making all of them would show; a handful fill 250 points.
    constexpr int rows = 2000;
    std::vector<FileCandidate> files;
    for (int index = 0; index < rows; ++index) {
        files.push_back(candidate("/home/u/.cache/" + std::string(toolID) + "/part" + std::to_string(index),
                                  FileCategory::cache));
    }
    state.publishPlan(planOf(std::move(files)), {});
    scene.settle();
    EXPECT_EQ(itemText(scene.find(QStringLiteral("filesCount"))), QStringLiteral("2000 объектов"));
    QQuickItem* list = scene.find(QStringLiteral("confirmationFileList"));
    // The most rows alive at once: rows made without a height are all made before
    // the list lets go of those out of view.
    auto* content = list->property("contentItem").value<QQuickItem*>();
    qsizetype most = 0;
    // Connected before the click, so the count covers the list from its first row. A look at the
    // end would miss rows that were made and released in between; the peak recorded here does not.
    QObject::connect(content, &QQuickItem::childrenChanged,
                     [&] { most = std::max(most, content->childItems().size()); });
    scene.click(QStringLiteral("filesToggle"));
    // Frames until the sheet's layout has placed the list.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            scene.grab();
            return list->height() == 250;
        },
        hungBound))
        << list->height();
    EXPECT_GT(list->property("contentHeight").toDouble(), 250);
    // Only what shows is made.
    EXPECT_LT(scene.findAll(QStringLiteral("fileName")).size(), 20);
    EXPECT_LT(most, 20);
    // After the jump the last name, part1999, must be among the rows made, which shows that the
    // list can reach its end without making the 2000 rows. The limit is wider here, at 40, than
    // the 20 that hold for the list at its top.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    scene.grab();
    EXPECT_GT(list->property("contentY").toDouble(), 0);
    const QList<QQuickItem*> names = scene.findAll(QStringLiteral("fileName"));
    EXPECT_TRUE(std::ranges::any_of(
        names, [](QQuickItem* name) { return itemText(name) == QStringLiteral("part1999"); }));
    EXPECT_LT(names.size(), 40);
    // The sheet itself fits the window.
    EXPECT_LE(scene.findObject(QStringLiteral("sheetPanel"))->property("height").toDouble(), 720 - 32);
    scene.saveScreenshots("confirmation-long-list");
    scene.expectNoWarnings();
}

// Builds one line of a result. The text given to skipped() or failed() ends up after the status
// word in the banner, as in "Пропущено: Файл изменился".
RemovalItemResult item(const std::string& path, RemovalStatus status) {
    return {URL::fileURL(path), std::nullopt, std::move(status), 10, std::nullopt};
}

// Scrolls `list` to its end as the wheel would, until it stays there (a list that
// makes its rows as they come guesses its height until the last one is made).
void scrollToEnd(Scene& scene, QQuickItem* list) {
    for (int round = 0; round < 50; ++round) {
        // The end is worked out again in each round, because rows made on the way change
        // contentHeight and may move originY. With an origin of 0, a content height of 900, no
        // margin and a list 200 high, it lies at 700.
        const qreal end = list->property("originY").toReal() + list->property("contentHeight").toReal() +
                          list->property("bottomMargin").toReal() - list->height();
        // The first four rounds always scroll, so an early guess that happens to match is not
        // taken for the end. If the position has not settled after 50 rounds the function returns
        // without a word, and the caller's own checks on the last row have to notice.
        if (round > 3 && qAbs(list->property("contentY").toReal() - end) < 0.5) {
            return;
        }
        list->setProperty("contentY", end);
        QTest::qWait(5);
        scene.settle();
    }
}

// The list's last row, once made.
QQuickItem* lastRow(QQuickItem* list) {
    QQuickItem* last = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, last),
                              Q_ARG(int, list->property("count").toInt() - 1));
    return last;
}

// A cache entry's path of one to three lines in a narrow banner, by its index.
std::string entryOfLines(int index) {
    return "/home/пользователь/.cache/" + std::string(static_cast<std::size_t>(index % 3) * 30, 'x') +
           "/entry-" + std::to_string(index);
}

// Rows made by the list in the scene, by index, and where each lies in the list's
// visible area before any scrolling.
struct ListedRow {
    int index;
    QRectF inList;
};
// Indexes whose row has not been made are passed over, so the vector can be shorter than the
// list's count and a row's position in it is not its index. That is why the index is stored along
// with the rectangle.
std::vector<ListedRow> listedRows(QQuickItem* list) {
    std::vector<ListedRow> rows;
    for (int index = 0; index < list->property("count").toInt(); ++index) {
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        if (row) {
            rows.push_back({index, row->mapRectToItem(list, QRectF(0, 0, row->width(), row->height()))});
        }
    }
    return rows;
}

// The list opens as tall as its first five rows: a usual result shows whole, the last
// row inside the list's edge, and a longer one ends its view at the fifth row's end,
// never through a row. At the window's width and at a narrow one, with paths of one
// to three lines.
TEST_F(RemovalFlowScene, TheBannersListEndsBelowAWholeRowUnscrolled) {
    AppState& state = loaded();
    RemovalResultSummary summary(state);
    const struct {
        const char* name;
        int width;
        int items;
    } cases[] = {
        {"five at the window's width", 820, 5}, {"four at a narrow width", 300, 4},
        {"five at a narrow width", 300, 5},     {"twelve at the window's width", 820, 12},
        {"twelve at a narrow width", 300, 12},
    };
    for (const auto& c : cases) {
        // The scene is new for each case, while the state and the summary carry on and simply
        // receive the next result. The list therefore starts collapsed and unscrolled every time.
        Scene scene(QStringLiteral("ResultBanner.qml"), {{"summary", sceneObject(&summary)}}, {c.width, 900});
        std::vector<RemovalItemResult> items;
        for (int i = 0; i < c.items; ++i) {
            // Every fourth item is skipped with a reason, which makes its status longer: index 3
            // with four or five items, and 3, 7 and 11 with twelve.
            items.push_back(
                item(entryOfLines(i), i % 4 == 3 ? RemovalStatus::skipped("Файл открыт другой программой")
                                                 : RemovalStatus::deleted()));
        }
        showResultList(state, scene, std::move(items));
        QQuickItem* list = scene.find(QStringLiteral("resultItems"));
        ASSERT_TRUE(eventually([&] {
            scene.settle();
            return list->height() > 0 && !listedRows(list).empty();
        })) << c.name;
        scene.settle();
        const std::vector<ListedRow> rows = listedRows(list);
        // The number of rows that must show whole: four for four items, five for five, and still
        // five for twelve.
        const int whole = std::min(c.items, 5);
        ASSERT_GE(rows.size(), static_cast<std::size_t>(whole)) << c.name;
        for (const ListedRow& row : rows) {
            // Rows up to that number must lie inside the list, with half a point allowed for
            // rounding. A later row may have been made ahead of need, but then it has to start at
            // or below the list's edge; a top above that edge would mean a row cut through.
            if (row.index < whole) {
                EXPECT_GE(row.inList.top(), 0) << c.name << ", row " << row.index;
                EXPECT_LE(row.inList.bottom(), list->height() + 0.5)
                    << c.name << ", row " << row.index << " ends at " << row.inList.bottom() << " of "
                    << list->height();
            } else {
                EXPECT_GE(row.inList.top(), list->height()) << c.name << ", row " << row.index << " is cut";
            }
        }
        // The content may be taller than the list exactly when there are more than five items:
        // true for twelve, false for four and five, which must fit without scrolling.
        EXPECT_EQ(list->property("contentHeight").toReal() > list->height() + 0.5, c.items > 5) << c.name;
        if (c.items == 5 && c.width == 300) {
            // Once the scroll bar shown while the rows were guessed has faded.
            QTest::qWait(700);
            scene.saveScreenshots("result-banner-five-narrow");
        }
    }
}

TEST_F(RemovalFlowScene, TheBannersLastRowScrollsWholeIntoView) {
    AppState& state = loaded();
    RemovalResultSummary summary(state);
    Scene scene(QStringLiteral("ResultBanner.qml"), {{"summary", sceneObject(&summary)}}, {300, 320});
    std::vector<RemovalItemResult> items;
    for (int i = 0; i < 30; ++i) {
        // Paths of one to three lines, and a long last status.
        items.push_back(item(entryOfLines(i),
                             i == 29
                                 ? RemovalStatus::failed("Нет доступа к папке, в которой лежит этот объект")
                                 : RemovalStatus::deleted()));
    }
    showResultList(state, scene, std::move(items));
    scene.settle();
    QQuickItem* list = scene.find(QStringLiteral("resultItems"));
    ASSERT_TRUE(eventually([&] {
        scene.settle();
        return list->height() > 100;
    }));
    scrollToEnd(scene, list);
    QQuickItem* last = lastRow(list);
    ASSERT_NE(last, nullptr);
    // Mapped to the list and not to its content, so the rectangle already takes the scrolling into
    // account. Zero to the list's height is the visible part.
    const QRectF inList = last->mapRectToItem(list, QRectF(0, 0, last->width(), last->height()));
    EXPECT_GE(inList.top(), 0);
    EXPECT_LE(inList.bottom(), list->height() + 0.5) << inList.bottom() << " of " << list->height();
    scene.saveScreenshots("result-banner-end");
}

TEST_F(RemovalFlowScene, TheBannerCountsWhatWentAndClosesTheResult) {
    AppState& state = loaded();
    RemovalResultSummary summary(state);
    Scene scene(QStringLiteral("ResultBanner.qml"), {{"summary", sceneObject(&summary)}}, {480, 320});
    scene.settle();
    EXPECT_FALSE(scene.root()->isVisible());

    // Three of the five items are deleted, one is skipped and one failed. The label counts only
    // the deleted ones as gone but the others towards the total, hence 3 of 5.
    state.recordRemovalResult(
        RemovalResult{UUID::random(),
                      std::chrono::system_clock::now(),
                      {item("/a/one", RemovalStatus::deleted()), item("/a/two", RemovalStatus::deleted()),
                       item("/a/three", RemovalStatus::deleted()),
                       item("/a/four", RemovalStatus::skipped("Файл изменился")),
                       item("/a/five", RemovalStatus::failed("Нет доступа"))}});
    fixture.settle();
    scene.settle();
    EXPECT_TRUE(scene.root()->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("resultLabel"))),
              QStringLiteral("Удалено навсегда: 3 из 5 объектов"));
    EXPECT_FALSE(scene.find(QStringLiteral("resultItems"))->isVisible());
    scene.click(QStringLiteral("resultToggle"));
    scene.settle();
    // The list grows to its rows over a few frames.
    QStringList statuses;
    // Gives up after 200 rounds of at least 10 ms, about two seconds, and then lets the comparison
    // below show what was there. The texts are cleared in each round, or rows seen before would be
    // counted again.
    for (int round = 0; round < 200 && statuses.size() < 5; ++round) {
        QTest::qWait(10);
        scene.settle();
        statuses.clear();
        for (QQuickItem* line : scene.findAll(QStringLiteral("resultStatus"))) {
            statuses << itemText(line);
        }
    }
    EXPECT_EQ(statuses,
              (QStringList{QStringLiteral("Удалено навсегда"), QStringLiteral("Удалено навсегда"),
                           QStringLiteral("Удалено навсегда"), QStringLiteral("Пропущено: Файл изменился"),
                           QStringLiteral("Ошибка: Нет доступа")}));
    QQuickItem* shown = scene.find(QStringLiteral("resultItems"));
    EXPECT_GE(shown->height(), shown->property("contentHeight").toReal())
        << "the five rows whole, unscrolled";
    // Each path shows in full; the one under the pointer becomes selectable.
    QStringList paths;
    for (QQuickItem* line : scene.findAll(QStringLiteral("resultPathLabel"))) {
        paths << itemText(line);
    }
    EXPECT_EQ(paths,
              (QStringList{QStringLiteral("/a/one"), QStringLiteral("/a/two"), QStringLiteral("/a/three"),
                           QStringLiteral("/a/four"), QStringLiteral("/a/five")}));
    // No selectable path exists until the pointer enters a row, and then there is exactly one.
    // Making it on hover keeps plain labels in the other rows, so the test picks the second row
    // and expects "/a/two" from it.
    EXPECT_TRUE(scene.findAll(QStringLiteral("resultPath")).isEmpty());
    QQuickItem* second = scene.findAll(QStringLiteral("resultPathLabel")).at(1);
    QTest::mouseMove(&scene.window(), second->mapToScene(QPointF(4, second->height() / 2)).toPoint());
    ASSERT_TRUE(eventually([&] {
        scene.settle();
        return scene.findAll(QStringLiteral("resultPath")).size() == 1;
    }));
    QQuickItem* selectable = scene.find(QStringLiteral("resultPath"));
    EXPECT_EQ(selectable->property("text").toString(), QStringLiteral("/a/two"));
    EXPECT_TRUE(
        selectable->findChild<QQuickItem*>(QStringLiteral("pathText"))->property("selectByMouse").toBool());
    scene.saveScreenshots("result-banner");

    // A newer result starts collapsed.
    state.recordRemovalResult(RemovalResult{UUID::random(),
                                            std::chrono::system_clock::now(),
                                            {item("/b/1", RemovalStatus::skipped("Отменено")),
                                             item("/b/2", RemovalStatus::skipped("Отменено")),
                                             item("/b/3", RemovalStatus::skipped("Отменено")),
                                             item("/b/4", RemovalStatus::skipped("Отменено"))}});
    fixture.settle();
    scene.settle();
    EXPECT_EQ(itemText(scene.find(QStringLiteral("resultLabel"))),
              QStringLiteral("Удалено навсегда: 0 из 4 объектов"));
    EXPECT_FALSE(scene.find(QStringLiteral("resultItems"))->isVisible());

    scene.click(QStringLiteral("resultToggle"));
    scene.settle();
    // The list is open when the close button is pressed, so closing has to work from the expanded
    // banner. It clears the result in the state, and the banner hides because there is no result
    // left to show.
    scene.click(QStringLiteral("closeResult"));
    scene.settle();
    EXPECT_FALSE(state.latestResult());
    EXPECT_FALSE(scene.root()->isVisible());
    scene.expectNoWarnings();
}

} // namespace
} // namespace sorvel::test
