/*
 * Renders the file-access strip, path row, instructions and preflight sheet, and checks both what
 * they show and what their buttons ask of the state behind them. In most tests made() builds the
 * workspace over scripted access answers, a scan or an access request puts it into a state, and a
 * Scene binds the QML to it, so that clicks travel back into the same state. The preparer's latch
 * holds a check midway so that the look in between can be observed: it is armed before the action
 * that starts the check and released before the fixture is settled. The preparer is null until
 * made() has run.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <chrono>

#include <gtest/gtest.h>
#include <state/smart/RecordingOpener.hpp>
#include <state/workspace/ScriptedAccessPreparer.hpp>
#include <state/workspace/WorkspaceStateFixture.hpp>

#include <app/state/common/ApplicationActivity.hpp>
#include <app/state/smart/FileAccessController.hpp>
#include <app/state/smart/FileAccessRefusals.hpp>
#include <app/ui/DesktopFileManagerOpener.hpp>

#include "FileManagerStandIn.hpp"
#include "GuiStepWatch.hpp"
#include "PrivateBus.hpp"
#include "SceneHarness.hpp"

namespace sorvel::test {
namespace {

using Mode = CleanupScanMode;

// Compared as one string with the accessSteps item, so the blank lines between the steps count as
// much as the wording.
const QString steps = QStringLiteral(
    "Если система запрещает доступ к нужным папкам:\n\n"
    "1. Покажите папку в файловом менеджере и откройте её свойства: там указаны владелец и права.\n\n"
    "2. Папка должна принадлежать вам и быть доступна вам на чтение и запись. Если её владелец другой "
    "(например, root после запуска программы через sudo), верните её себе командой chown от имени "
    "администратора.\n\n"
    "3. Вернитесь в Sorvel и запустите проверку снова.");
const QString note =
    QStringLiteral("Проверяется сам доступ к папкам очистки. Используемые и защищённые объекты "
                   "по-прежнему могут быть недоступны для удаления.");
// The item carries this text even while it is hidden: the instructions test compares it in the
// normal form too, where only the visibility differs.
const QString intro = QStringLiteral(
    "Проверяем доступ к папкам, которые использует очистка. При отказе системы проверьте владельца и права "
    "папки. После возвращения в Sorvel доступ проверится автоматически.");

// Paths are numbered from 1, so a count of 2 gives place1 and place2. A count of 0 gives a report
// without refusals, which is a different case from having no report; the strip test covers both.
CleanupScanReport refusing(Mode mode, int count) {
    CleanupScanReport report{UUID::random(), Date{}, mode, ExclusionScope::clean, {}, {}, {}, {}, {}};
    for (int index = 1; index <= count; ++index) {
        report.accessDeniedPaths.push_back(URL::fileURL("/home/u/.cache/place" + std::to_string(index)));
    }
    return report;
}

// The mode defaults to 1, which shows the reports of Mode::files; the smart test overrides it with
// 0 through the scene's initial properties. The workspace is required, so the scene cannot be made
// without it.
const SceneSource stripScene{QStringLiteral(R"(
import QtQuick
import Sorvel

Item {
    id: window
    required property var workspace
    property int mode: 1
    width: 640
    height: 760
    FileAccessControls {
        objectName: "strip"
        x: 20
        y: 20
        width: 600
        workspace: window.workspace
        mode: window.mode
    }
}
)")};

// Unlike the strip, the sheet also needs the activity object, since its automatic check starts
// when the application becomes active again. Both properties are required and must be passed at
// creation.
const SceneSource preflightScene{QStringLiteral(R"(
import QtQuick
import Sorvel

Item {
    id: window
    required property var workspace
    required property var activity
    width: 640
    height: 760
    FileAccessPreflightSheet {
        objectName: "preflight"
        workspace: window.workspace
        activity: window.activity
    }
}
)")};

// The strip and the sheets over the real view model: scans answered by hand (to be
// refused places), the real access checker over a scripted preparer, and the
// desktop opener recorded.
class FileAccessScene : public ::testing::Test {
protected:
    // The controllers inside the QML are made by the scene, so a test cannot hand them an opener;
    // they get it through this process-wide setting. The member initializers have run by now, so
    // the opener already exists. The destructor clears the setting, or the next test would inherit
    // this one's recorder.
    FileAccessScene() { FileAccessController::setApplicationDesktop(opener); }
    ~FileAccessScene() override { FileAccessController::setApplicationDesktop(nullptr); }

    // The answers are meant for successive access checks: blocked, blocked, ready makes the first
    // two checks fail and the third pass. Call it once, before the scene and before any use of the
    // preparer.
    WorkspaceState& made(std::vector<CleanupAccessPreparation> answers) {
        preparer = std::make_shared<ScriptedPreparer>(std::move(answers));
        // The real checker wraps the scripted preparer. It and the activity are put into the
        // fixture before make(), which builds the state from what the fixture holds at that
        // moment.
        fixture.accessChecker = std::make_shared<MacCleanupAccessChecker>(preparer);
        fixture.applicationActivity = activity;
        WorkspaceState& state = fixture.make(scans);
        // Lets work begun at construction finish, so that a test starts from a quiet state.
        fixture.settle();
        return state;
    }
    // The mode's scan ends with `count` refused places.
    void scanned(WorkspaceState& state, Mode mode, int count) {
        // The index is taken before the counter moves: the first scan is answered as call 0 while
        // the wait is for a total of 1. Only scans started here are counted, so tests whose clicks
        // start a scan give its index and total as literals.
        const std::size_t call = scanCalls++;
        state.startScan(mode, {});
        // A failed ASSERT leaves just this helper, which must return void for it to compile; the
        // calling test carries on.
        ASSERT_TRUE(scans->waitForCalls(scanCalls));
        scans->answer(call, refusing(mode, count));
        fixture.settle();
    }
    // The order matters: the state finishes its work first, and then the scene takes in the
    // resulting property changes.
    void settle(Scene& scene) {
        fixture.settle();
        scene.settle();
    }
    // Renders until the layout holds `done` (layouts are polished as a frame is made).
    template <class Done>
    static bool laidOut(Scene& scene, Done done) {
        // The wait ends as soon as the condition holds; the bound is reached only when it never
        // does, so a passing test does not pay for it.
        return QTest::qWaitFor(
            [&] {
                scene.grab();
                return done();
            },
            hungBound);
    }
    // The sheet's content, none while its host (made at the first opening) or the
    // content does not exist.
    static QQuickItem* sheet(Scene& scene, const QString& host) {
        // findAll() is used because an absent host is an expected answer here. More than one host
        // also gives null, so a non-null result proves that exactly one exists.
        const QList<QQuickItem*> hosts = scene.findAll(host);
        return hosts.size() == 1 ? hosts.front()->property("body").value<QQuickItem*>() : nullptr;
    }

    // Scenes are locals of the test body and hold plain pointers to the state and the activity.
    // They are destroyed before these members, so the pointers stay valid for as long as the QML
    // is alive.
    WorkspaceFixture fixture;
    std::shared_ptr<ScriptedCleanup> scans = std::make_shared<ScriptedCleanup>();
    // Filled by made(); tests keep using it afterwards for the latch and for the number of checks
    // made.
    std::shared_ptr<ScriptedPreparer> preparer;
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<ApplicationActivity> activity = std::make_shared<ApplicationActivity>();
    // Both the index of the next scan that scanned() starts and the number it has started so far.
    std::size_t scanCalls = 0;
};

TEST_F(FileAccessScene, TheStripCountsListsAndShowsTheRefusedPlaces) {
    // No access check is expected in this test: startScan() goes straight to the scan, and the
    // count of checks is still 0 at the end.
    WorkspaceState& state = made({CleanupAccessPreparation::ready()});
    // The scene is made before the first scan, so the panel has to follow each new report through
    // its bindings instead of reading one at creation.
    Scene scene(stripScene, {{"workspace", sceneObject(&state)}}, {640, 760});
    scene.settle();
    EXPECT_TRUE(scene.find(QStringLiteral("instructionsLink"))->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("instructionsLink"))), QStringLiteral("Доступ к файлам…"));
    EXPECT_FALSE(scene.find(QStringLiteral("refusalPanel"))->isVisible()) << "no report";

    scanned(state, Mode::files, 0);
    scene.settle();
    EXPECT_FALSE(scene.find(QStringLiteral("refusalPanel"))->isVisible()) << "nothing refused";

    scanned(state, Mode::files, 2);
    scene.settle();
    ASSERT_TRUE(scene.find(QStringLiteral("refusalPanel"))->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("refusalTitle"))),
              QStringLiteral("Система отказала в доступе. Недоступных путей: 2"));
    EXPECT_EQ(
        itemText(scene.find(QStringLiteral("refusalHint"))),
        QStringLiteral("Часть файлов не проверена. Проверьте доступ к этим папкам: владельца и права."));
    EXPECT_EQ(itemText(scene.find(QStringLiteral("refusedPathsToggle"))),
              QStringLiteral("Пути с отказом в доступе"));
    // The list does not exist while collapsed, as opposed to being hidden, so it is looked up with
    // findAll() here and with find() only after the click.
    EXPECT_TRUE(scene.findAll(QStringLiteral("refusedPathList")).isEmpty()) << "collapsed at first";
    scene.click(QStringLiteral("refusedPathsToggle"));
    QQuickItem* list = scene.find(QStringLiteral("refusedPathList"));
    ASSERT_TRUE(list);
    // The height settles only once a frame has been laid out, hence the rendering wait; the value
    // is streamed so that a failure shows what was reached.
    EXPECT_TRUE(laidOut(scene, [&] { return list->height() == 64; })) << list->height();
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->property("count").toInt(), 2);
    // The count above comes from the model, whereas the row items appear during layout and need a
    // wait of their own.
    EXPECT_TRUE(laidOut(scene, [&] { return scene.findAll(QStringLiteral("refusedPath")).size() == 2; }));
    QList<QQuickItem*> rows = scene.findAll(QStringLiteral("refusedPath"));
    ASSERT_EQ(rows.size(), 2);
    // Sorting by position makes the comparison one of what stands above what, independent of the
    // order in which findAll() returns the items.
    std::ranges::sort(rows, {}, [](QQuickItem* row) { return row->y(); });
    EXPECT_EQ(rows[0]->property("path").toString(), QStringLiteral("/home/u/.cache/place1"));
    EXPECT_EQ(rows[1]->property("path").toString(), QStringLiteral("/home/u/.cache/place2"));

    scanned(state, Mode::files, 4);
    scene.settle();
    EXPECT_EQ(itemText(scene.find(QStringLiteral("refusalTitle"))),
              QStringLiteral("Система отказала в доступе. Недоступных путей: 4"));
    // Two more places raise the height from 64 to 120. The pointer was taken before this scan, so
    // the check also relies on the open list being kept when the report is replaced.
    EXPECT_TRUE(laidOut(scene, [&] { return list->height() == 120; })) << list->height();
    EXPECT_EQ(scene.find(QStringLiteral("showRefusedPlaces"))->property("text").toString(),
              QStringLiteral("Показать в файловом менеджере"));
    scene.saveScreenshots("file-access-strip");

    // The file manager is asked for the first three, and the instructions open.
    scene.click(QStringLiteral("showRefusedPlaces"));
    // The strip makes its own controller, so it is found by object name and cast. Its settle() has
    // to return before the recorder is read, because the click only starts the request.
    auto* controller =
        qobject_cast<FileAccessController*>(scene.findObject(QStringLiteral("stripController")));
    ASSERT_TRUE(controller);
    ASSERT_TRUE(controller->settle(hungBound));
    scene.settle();
    {
        // The recorder is filled outside this thread, hence the lock; the block ends it before the
        // scene is used again.
        const std::lock_guard lock(opener->mutex);
        // The outer vector has one entry for each request, so this proves a single request with
        // three paths. The fourth refused place is left out of it.
        EXPECT_EQ(opener->revealed,
                  (std::vector<std::vector<std::string>>{
                      {"/home/u/.cache/place1", "/home/u/.cache/place2", "/home/u/.cache/place3"}}));
    }
    QQuickItem* body = sheet(scene, QStringLiteral("instructionsHost"));
    ASSERT_TRUE(body);
    EXPECT_EQ(itemText(scene.find(QStringLiteral("instructionsTitle"))),
              QStringLiteral("Доступ к папкам очистки"));
    EXPECT_EQ(itemText(scene.find(QStringLiteral("accessSteps"))), steps);
    EXPECT_EQ(itemText(scene.find(QStringLiteral("accessNote"))), note);
    EXPECT_FALSE(scene.find(QStringLiteral("preflightIntro"))->isVisible());
    EXPECT_FALSE(scene.find(QStringLiteral("openerError"))->isVisible());
    // "Готово" closes it and checks nothing.
    scene.click(QStringLiteral("instructionsDone"));
    settle(scene);
    // A closed sheet has no content item, which is why closing is tested through the null result
    // and not through visibility.
    EXPECT_FALSE(sheet(scene, QStringLiteral("instructionsHost")));
    EXPECT_EQ(preparer->calls(), 0u);
    // Comes last so that warnings raised by any of the earlier steps are included.
    scene.expectNoWarnings();
}

TEST_F(FileAccessScene, TheSheetsRetryRunsOnceAfterItClosed) {
    WorkspaceState& state = made({CleanupAccessPreparation::ready()});
    Scene scene(stripScene, {{"workspace", sceneObject(&state)}}, {640, 760});
    scanned(state, Mode::files, 2);
    scene.settle();

    scene.click(QStringLiteral("instructionsLink"));
    scene.settle();
    ASSERT_TRUE(sheet(scene, QStringLiteral("instructionsHost")));
    // Armed before the click: otherwise the check could finish before the test looks, and the
    // disabled retry button would never be seen.
    preparer->latch.arm();
    scene.click(QStringLiteral("retryCheck"));
    scene.settle();
    // The sheet is already gone while the check is still held, so closing does not wait for the
    // result.
    EXPECT_FALSE(sheet(scene, QStringLiteral("instructionsHost")));
    ASSERT_TRUE(preparer->latch.waitUntilHeld());
    EXPECT_EQ(preparer->calls(), 1u);
    EXPECT_TRUE(state.fileAccessChecking());
    // The panel's retry waits for the check.
    scene.settle();
    // Only the action that would start a second check is blocked; showing the places stays
    // possible.
    EXPECT_FALSE(scene.find(QStringLiteral("retryRefusedPlaces"))->isEnabled());
    EXPECT_TRUE(scene.find(QStringLiteral("showRefusedPlaces"))->isEnabled());
    preparer->latch.release();
    // Call 0 was the scan made through scanned(), so a total of 2 means that the retry has started
    // its own, answered next as call 1.
    ASSERT_TRUE(scans->waitForCalls(2)) << "the check passed: the files scan runs";
    // One place is still refused, which keeps the panel and its retry button on screen for the
    // last part of the test.
    scans->answer(1, refusing(Mode::files, 1));
    settle(scene);
    EXPECT_EQ(preparer->calls(), 1u) << "exactly one retry";
    EXPECT_TRUE(scene.find(QStringLiteral("retryRefusedPlaces"))->isEnabled());

    // Opened again and closed by Escape: nothing runs.
    scene.click(QStringLiteral("instructionsLink"));
    scene.settle();
    // Escape closes the sheet without leaving a retry behind: the count of checks stays at 1 after
    // everything has settled.
    QTest::keyClick(&scene.window(), Qt::Key_Escape);
    settle(scene);
    EXPECT_FALSE(sheet(scene, QStringLiteral("instructionsHost")));
    EXPECT_EQ(preparer->calls(), 1u);

    // The panel's own retry runs the files check at once.
    scene.click(QStringLiteral("retryRefusedPlaces"));
    // The third scan in all, answered as call 2. It is reached only through a second access check,
    // which the count below confirms.
    ASSERT_TRUE(scans->waitForCalls(3));
    scans->answer(2);
    settle(scene);
    EXPECT_EQ(preparer->calls(), 2u);
    scene.expectNoWarnings();
}

TEST_F(FileAccessScene, TheSmartStripsRetryAsksForConsent) {
    WorkspaceState& state = made({CleanupAccessPreparation::ready()});
    // Mode 0 makes the strip follow the smart report; with the scene's default of 1 the refusal
    // scanned next would not be the one it shows.
    Scene scene(stripScene, {{"workspace", sceneObject(&state)}, {"mode", 0}}, {640, 760});
    scanned(state, Mode::smart, 1);
    scene.settle();
    ASSERT_TRUE(scene.find(QStringLiteral("refusalPanel"))->isVisible());
    EXPECT_FALSE(state.smartCleanupConsent());
    scene.click(QStringLiteral("retryRefusedPlaces"));
    settle(scene);
    // The retry in this mode only raises the consent flag. The access check belongs to a later
    // step, so the preparer must not have been called yet.
    EXPECT_TRUE(state.smartCleanupConsent());
    EXPECT_EQ(preparer->calls(), 0u) << "the consent step comes first";
    scene.expectNoWarnings();
}

// What the strip reads of a workspace whose one-click cleanup runs (a session, not a
// pending check): every call is recorded.
class BusyWorkspace : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool smartCleanupBusy MEMBER smartCleanupBusy CONSTANT)
    Q_PROPERTY(bool smartCleanupConsent MEMBER smartCleanupConsent NOTIFY consentChanged)
    Q_PROPERTY(int pendingFileAccessMode MEMBER pendingFileAccessMode CONSTANT)

public:
    bool smartCleanupBusy = true;
    // Written by the QML through the property system, where the generated setter emits
    // consentChanged. An assignment from C++ would change the value silently.
    bool smartCleanupConsent = false;
    // -1 means that no check is pending, which leaves smartCleanupBusy as the only sign of
    // activity.
    int pendingFileAccessMode = -1;
    QStringList calls;

    // Invokable so that QML can call it; the recorded text tells which of the two retries was
    // asked for, and the other one adds its mode, as in "retry 0".
    Q_INVOKABLE void retryPendingFileAccess() { calls << QStringLiteral("retryPending"); }
    Q_INVOKABLE void retryFileAccessScan(int mode) { calls << QStringLiteral("retry %1").arg(mode); }

signals:
    void consentChanged();
};

TEST_F(FileAccessScene, TheSmartStripsRetryLeavesARunningCleanupAlone) {
    BusyWorkspace workspace;
    FileAccessRefusals refusals;
    // The paths are moved out of the temporary report into a shared vector of their own, so they
    // outlive it.
    refusals.setPaths(std::make_shared<const std::vector<URL>>(refusing(Mode::smart, 1).accessDeniedPaths));
    Scene scene(QStringLiteral("FileAccessControls.qml"),
                {{"workspace", sceneObject(&workspace)}, {"mode", 0}, {"refusals", sceneObject(&refusals)}},
                {640, 300});
    scene.settle();
    scene.click(QStringLiteral("retryRefusedPlaces"));
    scene.settle();
    // The same click on an idle workspace sets the consent, as the test before shows. Here neither
    // the consent nor a recorded call may appear.
    EXPECT_FALSE(workspace.smartCleanupConsent);
    EXPECT_TRUE(workspace.calls.isEmpty()) << workspace.calls.join(u',').toStdString();
    scene.expectNoWarnings();
}

// A refused place is a plain text until the pointer reaches it; there it can be
// selected, a copy of its shortened form takes the whole path, and the selectable
// form stays while it has the focus, after the pointer has left.
TEST(FileAccessPathRowScene, APathIsSelectableWhereThePointerIs) {
    const QString longPath = QStringLiteral("/home/пользователь/.cache/Очень длинная папка/ещё одна папка/"
                                            "инструмент/objects/1000001");
    Scene scene(QStringLiteral("FileAccessPathRow.qml"), {{"path", longPath}}, {240, 60});
    // The row is narrower than its 240-wide window, which leaves a strip at the right where the
    // pointer is in the window but off the row.
    scene.root()->setWidth(220);
    // Parks the pointer outside first, because a position left over from elsewhere could already
    // have opened the selectable form.
    QTest::mouseMove(&scene.window(), QPoint(230, 55));
    scene.settle();
    // This pointer is used to the end of the test: the plain text is hidden, not destroyed, while
    // the editor stands in its place.
    QQuickItem* label = scene.find(QStringLiteral("pathLabel"));
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(label->property("truncated").toBool());
    EXPECT_TRUE(scene.findAll(QStringLiteral("pathEditor")).isEmpty());

    QTest::mouseMove(&scene.window(), QPoint(60, 6));
    // The editor is created when the pointer arrives, so the test waits for the item to exist
    // before looking it up.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return scene.findAll(QStringLiteral("pathEditor")).size() == 1; }, hungBound));
    QQuickItem* editor = scene.find(QStringLiteral("pathEditor"));
    scene.settle();
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(editor->property("text").toString(), longPath);
    EXPECT_TRUE(editor->property("elided").toBool());

    QQuickItem* field = scene.find(QStringLiteral("pathText"));
    // Emptied so that earlier clipboard content cannot satisfy the comparison at the end.
    QGuiApplication::clipboard()->clear();
    // Only four characters are selected, yet the copy must give the whole path; an ordinary copy
    // of the selection would fail the check.
    QMetaObject::invokeMethod(field, "select", Q_ARG(int, 0), Q_ARG(int, 4));
    field->forceActiveFocus();
    // Focus inside the scene is not enough for key events, which go to the active window, so
    // activation is requested and waited for.
    scene.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&scene.window()));
    // Still within the row's width but below it, so from here on only the focus keeps the editor
    // alive.
    QTest::mouseMove(&scene.window(), QPoint(120, 50));
    scene.settle();
    ASSERT_EQ(scene.findAll(QStringLiteral("pathEditor")).size(), 1) << "kept while focused";
    QTest::keyClick(&scene.window(), Qt::Key_C, Qt::ControlModifier);
    scene.settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), longPath);

    // Focus elsewhere, pointer away: the plain text again.
    field->setFocus(false);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return scene.findAll(QStringLiteral("pathEditor")).isEmpty(); }, hungBound));
    EXPECT_TRUE(label->isVisible());
    scene.expectNoWarnings();
}

// The sheet in both modes, while a check runs and after it.
TEST_F(FileAccessScene, TheInstructionsFollowTheirModeAndTheCheck) {
    // Built directly over the recorder, without the process-wide setting, and declared before the
    // scenes so that it outlives them.
    FileAccessController controller(opener);
    struct Case {
        const char* name;
        bool preflight;
        bool checking;
    };
    // The two flags are independent, so the four pairs cover every combination; SCOPED_TRACE names
    // the pair in a failure.
    for (const Case c : {Case{"normal", false, false}, Case{"normal checking", false, true},
                         Case{"preflight", true, false}, Case{"preflight checking", true, true}}) {
        SCOPED_TRACE(c.name);
        // The component runs without a workspace: the mode, the check, the error and the progress
        // texts are all plain initial properties.
        Scene scene(QStringLiteral("FileAccessInstructions.qml"),
                    {{"controller", sceneObject(&controller)},
                     {"preflight", c.preflight},
                     {"checking", c.checking},
                     {"accessError", QStringLiteral("Отказано.")},
                     {"places", QStringList{QStringLiteral("/home/u/.cache/place1")}},
                     {"progressFace",
                      QVariantMap{{"title", QStringLiteral("Проверяем доступ к папкам")},
                                  {"path", QStringLiteral("/home/u/.cache")},
                                  {"checks", QStringLiteral("Выполнено проверок: 3")},
                                  {"closingNote", QStringLiteral("Проверка доступа ничего не удаляет.")}}}},
                    {550, 900});
        scene.root()->setWidth(550);
        scene.settle();
        EXPECT_EQ(scene.find(QStringLiteral("accessProgress"))->isVisible(), c.checking);
        const qreal area = scene.find(QStringLiteral("guidanceArea"))->height();
        if (c.checking) {
            // While a check runs the guidance shrinks to exactly 180 to make room for the progress
            // card; otherwise it may take more, up to 360.
            EXPECT_EQ(area, 180);
            EXPECT_EQ(itemText(scene.find(QStringLiteral("progressChecks"))),
                      QStringLiteral("Выполнено проверок: 3"));
            EXPECT_EQ(itemText(scene.find(QStringLiteral("progressNote"))),
                      QStringLiteral("Проверка доступа ничего не удаляет."));
        } else {
            EXPECT_GT(area, 180);
            EXPECT_LE(area, 360);
        }
        EXPECT_EQ(scene.find(QStringLiteral("preflightIntro"))->isVisible(), c.preflight);
        EXPECT_EQ(itemText(scene.find(QStringLiteral("preflightIntro"))), intro);
        EXPECT_EQ(itemText(scene.find(QStringLiteral("accessError"))), QStringLiteral("Отказано."));
        EXPECT_TRUE(scene.find(QStringLiteral("showPlaces"))->isVisible());
        // The two forms have separate buttons: "retryCheck" and "instructionsDone" belong to the
        // normal one, "preflightRetry" to the other, and visibility follows the form whether or
        // not a check runs.
        EXPECT_EQ(scene.find(QStringLiteral("retryCheck"))->isVisible(), !c.preflight);
        EXPECT_EQ(scene.find(QStringLiteral("instructionsDone"))->isVisible(), !c.preflight);
        EXPECT_EQ(scene.find(QStringLiteral("preflightRetry"))->isVisible(), c.preflight);
        if (c.preflight) {
            EXPECT_EQ(itemText(scene.find(QStringLiteral("preflightRetry"))),
                      QStringLiteral("Доступ настроен — проверить"));
            EXPECT_EQ(scene.find(QStringLiteral("preflightRetry"))->isEnabled(), !c.checking);
            EXPECT_TRUE(scene.find(QStringLiteral("preflightCancel"))->isEnabled());
            // The signals are declared in QML, so there is no C++ member to point at and the
            // string form of the spy is needed.
            QSignalSpy cancel(scene.root(), SIGNAL(cancelRequested()));
            QSignalSpy done(scene.root(), SIGNAL(doneRequested()));
            scene.click(QStringLiteral("preflightCancel"));
            EXPECT_EQ(cancel.count(), 1);
            // One click gives both signals: cancelling also counts as being done with the sheet.
            EXPECT_EQ(done.count(), 1);
        } else {
            EXPECT_EQ(scene.find(QStringLiteral("retryCheck"))->isEnabled(), !c.checking);
        }
        // The name is put together from both flags, for instance
        // "file-access-instructions-preflight-checking", so the four pictures do not overwrite
        // each other.
        scene.saveScreenshots(std::string("file-access-instructions-") +
                              (c.preflight ? "preflight" : "normal") + (c.checking ? "-checking" : ""));
    }

    // No place known: no file-manager button; a failed opening says so.
    opener->revealAnswer = false;
    opener->openAnswer = false;
    // Asked of the controller directly, since a sheet without places has no button to click. It
    // settles before the scene is made, so the error is there from the first frame.
    controller.showInFileManager(std::vector{URL::fileURL("/home/u/.cache/place1")});
    ASSERT_TRUE(controller.settle(hungBound));
    Scene scene(QStringLiteral("FileAccessInstructions.qml"), {{"controller", sceneObject(&controller)}},
                {550, 900});
    scene.settle();
    EXPECT_FALSE(scene.find(QStringLiteral("showPlaces"))->isVisible());
    EXPECT_FALSE(scene.find(QStringLiteral("accessError"))->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("openerError"))),
              QStringLiteral("Не удалось открыть файловый менеджер. Откройте эти папки вручную."));
    scene.expectNoWarnings();
}

TEST_F(FileAccessScene, ThePreflightChecksAgainWhenTheApplicationIsBack) {
    WorkspaceState& state =
        made({CleanupAccessPreparation::blocked(refused(1)), CleanupAccessPreparation::blocked(refused(1)),
              CleanupAccessPreparation::ready()});
    Scene scene(preflightScene,
                {{"workspace", sceneObject(&state)}, {"activity", sceneObject(activity.get())}}, {640, 760});
    scene.settle();
    EXPECT_FALSE(sheet(scene, QStringLiteral("preflightHost")));

    state.requestFileAccessScan(Mode::files);
    settle(scene);
    ASSERT_TRUE(sheet(scene, QStringLiteral("preflightHost")));
    EXPECT_EQ(itemText(scene.find(QStringLiteral("accessError"))), QString::fromStdString(refusedLine(1)));
    EXPECT_EQ(itemText(scene.find(QStringLiteral("preflightIntro"))), intro);
    EXPECT_TRUE(scene.find(QStringLiteral("showPlaces"))->isVisible());
    EXPECT_FALSE(scene.find(QStringLiteral("retryCheck"))->isVisible());
    scene.saveScreenshots("file-access-preflight");

    // Back in the application: the check runs again, once, its old error gone.
    activity->setActive(false);
    // Armed between leaving and returning, because it is the change to active that starts the
    // check.
    preparer->latch.arm();
    activity->setActive(true);
    ASSERT_TRUE(preparer->latch.waitUntilHeld());
    scene.settle();
    EXPECT_EQ(preparer->calls(), 2u);
    EXPECT_FALSE(scene.find(QStringLiteral("accessError"))->isVisible());
    EXPECT_TRUE(scene.find(QStringLiteral("accessProgress"))->isVisible());
    // The scan's card in its access-only form: no category, nothing found.
    EXPECT_EQ(itemText(scene.find(QStringLiteral("progressTitle"))),
              QStringLiteral("Проверяем доступ к папкам"));
    EXPECT_FALSE(scene.find(QStringLiteral("progressCategory"))->isVisible());
    EXPECT_FALSE(scene.find(QStringLiteral("progressFound"))->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("progressNote"))),
              QStringLiteral("Проверка доступа ничего не удаляет."));
    EXPECT_FALSE(scene.find(QStringLiteral("preflightRetry"))->isEnabled());
    EXPECT_TRUE(scene.find(QStringLiteral("preflightCancel"))->isEnabled());
    // Another round of leaving and returning while the first check is held must not queue a second
    // one.
    activity->setActive(false);
    activity->setActive(true);
    scene.settle();
    EXPECT_EQ(preparer->calls(), 2u) << "none while a check runs";
    // Releases the second scripted answer, which is blocked again, so the error comes back.
    preparer->latch.release();
    settle(scene);
    EXPECT_TRUE(scene.find(QStringLiteral("accessError"))->isVisible());

    // "Доступ настроен — проверить" passes now: the sheet goes and the scan runs.
    scene.click(QStringLiteral("preflightRetry"));
    // Blocked checks start no scan, so the one that follows the passing check is the first of the
    // test, call 0.
    ASSERT_TRUE(scans->waitForCalls(1));
    scans->answer(0);
    settle(scene);
    EXPECT_EQ(preparer->calls(), 3u);
    EXPECT_FALSE(state.pendingFileAccessMode());
    EXPECT_FALSE(sheet(scene, QStringLiteral("preflightHost")));
    scene.expectNoWarnings();
}

TEST_F(FileAccessScene, ThePreflightsCancelLeavesNothingPending) {
    WorkspaceState& state = made({CleanupAccessPreparation::blocked(refused(1))});
    Scene scene(preflightScene,
                {{"workspace", sceneObject(&state)}, {"activity", sceneObject(activity.get())}}, {640, 760});
    state.requestFileAccessScan(Mode::files);
    settle(scene);
    ASSERT_TRUE(sheet(scene, QStringLiteral("preflightHost")));
    scene.click(QStringLiteral("preflightCancel"));
    settle(scene);
    // Cancelling clears the pending mode, the error and the progress together; anything left could
    // bring the sheet back.
    EXPECT_FALSE(state.pendingFileAccessMode());
    EXPECT_FALSE(state.fileAccessError());
    EXPECT_FALSE(state.fileAccessProgress());
    EXPECT_FALSE(sheet(scene, QStringLiteral("preflightHost")));

    // The one-click cleanup's access step shows its own view, not this sheet.
    preparer->latch.arm();
    state.setSmartCleanupConsent(true);
    state.startSmartCleanup();
    ASSERT_TRUE(preparer->latch.waitUntilHeld());
    scene.settle();
    // The pending mode is set here as well, so the sheet cannot open on that alone: it has to tell
    // the smart mode apart.
    EXPECT_EQ(state.pendingFileAccessMode(), Mode::smart);
    EXPECT_FALSE(sheet(scene, QStringLiteral("preflightHost")));
    // Stopped before the latch is released, so the held answer arrives at a cleanup that has
    // already ended.
    state.stopSmartCleanup();
    preparer->latch.release();
    settle(scene);
    scene.expectNoWarnings();
}

// "Показать в файловом менеджере" asks a file manager that never answers; the sheet
// that asked closes, and its request goes with it, without the window waiting for
// the call's time-out: a step that waited would last all of it, which no step of a
// busy machine comes near.
TEST_F(FileAccessScene, TheSheetClosesAtOnceWhileTheFileManagerNeverAnswers) {
    PrivateBus bus;
    if (!bus.running()) {
        // Without a bus there is nothing to connect to, so the test is skipped, which is reported
        // separately from a failure.
        GTEST_SKIP() << "dbus-daemon could not start a private bus here";
    }
    FileManagerStandIn silent(bus.connect(QStringLiteral("silent")), /*answers=*/false);
    ASSERT_TRUE(silent.registered());
    // Takes over file URLs for the whole test, so an unwanted fallback would be recorded here
    // instead of opening a folder on the desktop.
    const FolderRecorder desktop;
    constexpr std::chrono::milliseconds timeout{60'000};
    // Replaces the recorder installed by the fixture, before the scene makes the sheet's
    // controller. The fixture's destructor clears this one too.
    FileAccessController::setApplicationDesktop(
        std::make_shared<DesktopFileManagerOpener>(bus.connect(QStringLiteral("sorvel")), timeout));
    WorkspaceState& state = made({CleanupAccessPreparation::blocked(refused(1))});
    Scene scene(preflightScene,
                {{"workspace", sceneObject(&state)}, {"activity", sceneObject(activity.get())}}, {640, 760});
    state.requestFileAccessScan(Mode::files);
    settle(scene);
    QQuickItem* body = sheet(scene, QStringLiteral("preflightHost"));
    ASSERT_TRUE(body);
    // The guarded pointer turns null when the object is destroyed, which is how the test sees the
    // controller go together with its sheet.
    const QPointer<QObject> controller = body->findChild<QObject*>(QStringLiteral("preflightController"));
    ASSERT_TRUE(controller);
    scene.click(QStringLiteral("showPlaces"));
    // Waits until the call has arrived, or the sheet could be closed before any request was under
    // way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.calls().size() == 1; }, 15000));
    EXPECT_TRUE(controller->property("opening").toBool()) << "the request waits for the file manager";

    // Started only now, so the steps spent on building the scene are not measured.
    GuiStepWatch watch;
    scene.click(QStringLiteral("preflightCancel"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            scene.settle();
            // Both conditions are needed: the sheet can vanish first, while a blocking wait would
            // sit in the destruction of the controller.
            return !sheet(scene, QStringLiteral("preflightHost")) && controller.isNull();
        },
        hungBound));
    const qint64 longest = watch.longest();
    RecordProperty("longestGuiStepMs", static_cast<int>(longest));
    // The limit is half of the time-out, 30,000 ms: far above an ordinary slow step, and well
    // below the 60,000 ms of one that waited for the reply.
    EXPECT_LT(longest, timeout.count() / 2) << "milliseconds of the longest step";
    EXPECT_TRUE(desktop.folders().isEmpty()) << "nothing opened instead for a sheet that went";
    scene.expectNoWarnings();
}

} // namespace
} // namespace sorvel::test

#include "FileAccessSceneTests.moc"
