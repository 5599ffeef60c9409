/*
 * Loads a sheet host and a selectable path text as live QML scenes, drives them with property
 * writes, key presses and mouse clicks, and reads the outcome from item properties, a signal spy
 * and the clipboard. The sheet tests share a fixture that gives the host its content component and
 * a first key, and puts an item with a Ctrl+R shortcut into the same window. They then change the
 * host's properties and look at the panel and at the body built inside it. The path tests make a
 * scene for each text and width and need no fixture.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include <gtest/gtest.h>

#include "SceneHarness.hpp"

namespace sorvel::test {
namespace {

// A sheet's content that keeps view state of its own, so that a rebuild shows.
constexpr const char* sheetContent = R"(import QtQuick
Rectangle {
    objectName: "sheetBody"
    property int presses: 0
    implicitWidth: 480
    implicitHeight: 160
    color: "transparent"
})";

// A window shortcut beside the sheet, as the window's menu commands are.
constexpr const char* windowShortcut = R"(import QtQuick
Item {
    id: frame
    property int activations: 0
    Shortcut {
        sequence: "Ctrl+R"
        onActivated: frame.activations += 1
    }
})";

// Each test starts from a host that has its content and the key "first" but has not been opened,
// in a window that is already active.
class SheetHostScene : public ::testing::Test {
protected:
    // A fatal failure in here skips the test body, yet TearDown still runs, so scene has to be
    // made first and window has to start as null.
    void SetUp() override {
        scene = std::make_unique<Scene>(QStringLiteral("SheetHost.qml"), QVariantMap{}, QSize{640, 480});
        content = std::make_unique<QQmlComponent>(&scene->engine());
        content->setData(sheetContent, QUrl(QStringLiteral("qrc:/scene/SheetBody.qml")));
        ASSERT_TRUE(content->isReady()) << content->errorString().toStdString();
        host().setProperty("content", QVariant::fromValue(content.get()));
        host().setProperty("key", QStringLiteral("first"));

        // The component may end with SetUp, since the item it creates does not depend on its
        // lifetime. create() hands the item to the caller, which is why TearDown deletes it.
        QQmlComponent shortcuts(&scene->engine());
        shortcuts.setData(windowShortcut, QUrl(QStringLiteral("qrc:/scene/WindowShortcut.qml")));
        window = qobject_cast<QQuickItem*>(shortcuts.create());
        ASSERT_NE(window, nullptr) << shortcuts.errorString().toStdString();
        // This sets the visual parent only: the Shortcut gets its window, but nobody takes
        // ownership of the item.
        window->setParentItem(scene->window().contentItem());
        // Shortcuts and key focus need an active window; without the wait a test could send its
        // keys too early.
        scene->window().requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&scene->window()));
        scene->settle();
    }
    // The item goes first, so that warnings raised by its removal are still there to be checked.
    // When SetUp stopped early, window is null and the delete does nothing.
    void TearDown() override {
        delete window;
        scene->expectNoWarnings();
    }

    QQuickItem& host() const { return *scene->root(); }
    QObject* panel() const { return scene->findObject(QStringLiteral("sheetPanel")); }
    bool panelVisible() const { return panel()->property("visible").toBool(); }
    // Null when the property holds no object, which is what the tests expect while the sheet is
    // closed.
    QObject* body() const { return host().property("body").value<QObject*>(); }
    // Settles right after the write. A test that needs the moment between two writes has to set
    // the properties on the host itself.
    void open(bool value) {
        host().setProperty("open", value);
        scene->settle();
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&scene->window(), static_cast<Qt::Key>(key), modifiers);
        scene->settle();
    }
    int windowShortcuts() const { return window->property("activations").toInt(); }

    // Members are destroyed in reverse order, so content goes while the engine it was made with,
    // held by scene, is still alive.
    std::unique_ptr<Scene> scene;
    std::unique_ptr<QQmlComponent> content;
    QQuickItem* window = nullptr;
};

TEST_F(SheetHostScene, ShowsExactlyWhileTheViewModelSaysAndBuildsItsContentOnlyThen) {
    EXPECT_FALSE(panelVisible());
    EXPECT_EQ(body(), nullptr);
    open(true);
    EXPECT_TRUE(panelVisible());
    ASSERT_NE(body(), nullptr);
    EXPECT_EQ(body()->objectName(), QStringLiteral("sheetBody"));
    EXPECT_EQ(panel()->property("modal").toBool(), true);
    scene->saveScreenshots("sheet-host");
    open(false);
    EXPECT_FALSE(panelVisible());
    // Hiding the panel is not enough: closing must also drop the body, so its view state cannot
    // reach the next opening.
    EXPECT_EQ(body(), nullptr);
}

TEST_F(SheetHostScene, EscapeAsksOnlyWhileDismissibleAndNeverClosesBySelf) {
    // Connected before the first opening, so the count runs over the whole test: the first Escape
    // makes it 1 and nothing after that may raise it.
    QSignalSpy dismissals(&host(), SIGNAL(dismissRequested()));
    open(true);
    press(Qt::Key_Escape);
    EXPECT_EQ(dismissals.count(), 1);
    // The owner has not dropped its state yet: the sheet stays.
    EXPECT_TRUE(panelVisible());

    host().setProperty("dismissible", false);
    scene->settle();
    press(Qt::Key_Escape);
    EXPECT_EQ(dismissals.count(), 1);
    EXPECT_TRUE(panelVisible());

    // A click outside the panel is no dismissal either.
    QTest::mouseClick(&scene->window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    scene->settle();
    // The same click is sent again with dismissible set, so the unchanged count of 1 covers both
    // values of the flag.
    host().setProperty("dismissible", true);
    scene->settle();
    QTest::mouseClick(&scene->window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    scene->settle();
    EXPECT_EQ(dismissals.count(), 1);
    EXPECT_TRUE(panelVisible());
}

// The signal is a request to the owner. When the owner itself sets open to false, no request may
// come back.
TEST_F(SheetHostScene, AViewModelCloseEmitsNothing) {
    QSignalSpy dismissals(&host(), SIGNAL(dismissRequested()));
    open(true);
    open(false);
    EXPECT_EQ(dismissals.count(), 0);
    // Escape with the sheet gone reaches nothing.
    press(Qt::Key_Escape);
    EXPECT_EQ(dismissals.count(), 0);
}

TEST_F(SheetHostScene, ANewKeyBuildsTheContentAnew) {
    open(true);
    // A QPointer turns null when its object is destroyed, so it can tell a rebuilt body from one
    // that was merely changed.
    QPointer<QObject> first = body();
    ASSERT_TRUE(first);
    first->setProperty("presses", 3);
    // Writing the key it already has must keep the same body, along with its presses of 3.
    host().setProperty("key", QStringLiteral("first"));
    scene->settle();
    EXPECT_EQ(body(), first.data());
    host().setProperty("key", QStringLiteral("second"));
    scene->settle();
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(body(), nullptr);
    // The new body starts from the declared 0, not from the 3 set on the old one.
    EXPECT_EQ(body()->property("presses").toInt(), 0);
    EXPECT_TRUE(panelVisible());
}

// One view-model change tells both the state and the key, and their bindings follow it
// in either order: the sheet's content is made once for it, and a later key still
// makes it anew.
TEST_F(SheetHostScene, AnOpeningWithANewKeyMakesTheContentOnce) {
    // The first round goes from the key "first" to "opened first", the second from "later" to
    // "keyed first", so the key really changes in both.
    for (const bool openFirst : {true, false}) {
        SCOPED_TRACE(openFirst ? "open, then the key" : "the key, then open");
        // Does nothing in the first round; in the second it closes the sheet that the first left
        // open.
        open(false);
        std::vector<QPointer<QObject>> made;
        if (openFirst) {
            host().setProperty("open", true);
            // Taken between the two writes and before any settling, to catch a body that is built
            // on opening and then replaced for the key.
            made.emplace_back(body());
            host().setProperty("key", QStringLiteral("opened first"));
        } else {
            host().setProperty("key", QStringLiteral("keyed first"));
            host().setProperty("open", true);
        }
        made.emplace_back(body());
        scene->settle();
        made.emplace_back(body());
        ASSERT_TRUE(made.back());
        // The last entry is known to be alive. An earlier body that was destroyed would read as
        // null here and differ from it.
        for (const QPointer<QObject>& each : made) {
            EXPECT_EQ(each.data(), made.back().data());
        }
        made.back()->setProperty("presses", 2);
        host().setProperty("key", QStringLiteral("later"));
        scene->settle();
        EXPECT_TRUE(made.back().isNull());
        ASSERT_NE(body(), nullptr);
        EXPECT_EQ(body()->property("presses").toInt(), 0);
    }
}

// The count goes 1, 1, 2: the press made while the sheet is open is lost, not kept for later.
TEST_F(SheetHostScene, TheWindowsShortcutsWaitWhileTheSheetIsOpen) {
    press(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(windowShortcuts(), 1);
    open(true);
    press(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(windowShortcuts(), 1);
    open(false);
    press(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(windowShortcuts(), 2);
}

// The sheet's surface stays with the host while the sheet closes and opens again, and
// each opening may be another size: every one of them is drawn, and the program lives.
TEST_F(SheetHostScene, ASheetOpenedAgainAtAnotherSizeIsDrawnEveryTime) {
    for (int round = 0; round < 120; ++round) {
        // Set while the sheet is closed, so each opening starts at its new width: 360, 383 and so
        // on up to 498, then 360 again in round 7.
        host().setProperty("sheetWidth", 360 + (round % 7) * 23);
        open(true);
        ASSERT_TRUE(panelVisible()) << round;
        EXPECT_FALSE(scene->grab().isNull()) << round;
        open(false);
        EXPECT_FALSE(scene->grab().isNull()) << round;
    }
}

// An attached property of the path, read with the imports of its own file (the
// scene's wrapper imports only the module).
QVariant attached(Scene& scene, const char* name) {
    // A name that cannot be resolved reads as an invalid QVariant, whose empty string then fails
    // the comparison with the path.
    return QQmlProperty(scene.root(), QString::fromLatin1(name),
                        qmlContext(scene.find(QStringLiteral("pathText"))))
        .read();
}

TEST(SelectablePathTextScene, ShortensInTheMiddleAndCopiesTheWholePath) {
    const QString longPath = QStringLiteral("/home/пользователь/.local/share/Очень длинная папка/ещё одна "
                                            "папка/Приложение.app/Contents/Info.plist");
    Scene scene(QStringLiteral("SelectablePathText.qml"), {{"text", longPath}}, {220, 40});
    QQuickItem* path = scene.root();
    scene.settle();
    EXPECT_TRUE(path->property("elided").toBool());
    const QString shown = path->property("shownText").toString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/home"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("Info.plist"))) << shown.toStdString();
    EXPECT_EQ(attached(scene, "Accessible.name").toString(), longPath);
    EXPECT_EQ(attached(scene, "ToolTip.text").toString(), longPath);

    // A selection of part of the shortened form still copies the whole path.
    QQuickItem* field = scene.find(QStringLiteral("pathText"));
    // Cleared first, so that text left by another test cannot pass for the copy.
    QGuiApplication::clipboard()->clear();
    // The end position is exclusive: 0 to 4 selects "/hom" of the shown text, far less than the
    // path expected on the clipboard.
    QMetaObject::invokeMethod(field, "select", Q_ARG(int, 0), Q_ARG(int, 4));
    field->forceActiveFocus();
    scene.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&scene.window()));
    QTest::keyClick(&scene.window(), Qt::Key_C, Qt::ControlModifier);
    scene.settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), longPath);
    scene.saveScreenshots("path-text-elided");
}

TEST(SelectablePathTextScene, AWholePathCopiesWhatIsSelectedAndWrapsWhenAsked) {
    const QString shortPath = QStringLiteral("/Applications/Demo.app");
    Scene scene(QStringLiteral("SelectablePathText.qml"), {{"text", shortPath}}, {400, 40});
    EXPECT_FALSE(scene.root()->property("elided").toBool());
    EXPECT_EQ(scene.root()->property("shownText").toString(), shortPath);
    QQuickItem* field = scene.find(QStringLiteral("pathText"));
    QGuiApplication::clipboard()->clear();
    // Positions 1 to 13 skip the leading slash and cover the 12 letters of "Applications". Nothing
    // is shortened at this width, so just the selection is copied.
    QMetaObject::invokeMethod(field, "select", Q_ARG(int, 1), Q_ARG(int, 13));
    field->forceActiveFocus();
    scene.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&scene.window()));
    QTest::keyClick(&scene.window(), Qt::Key_C, Qt::ControlModifier);
    scene.settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Applications"));

    const QString longPath =
        QStringLiteral("/home/user/.cache/com.example.Tool/a/very/long/path/to/a/file.db");
    // At 160 wide the path does not fit on one line; with wraps set it must break into lines and
    // keep its full text instead of being shortened.
    Scene wrapped(QStringLiteral("SelectablePathText.qml"), {{"text", longPath}, {"wraps", true}},
                  {160, 120});
    EXPECT_FALSE(wrapped.root()->property("elided").toBool());
    EXPECT_EQ(wrapped.root()->property("shownText").toString(), longPath);
    EXPECT_GT(wrapped.find(QStringLiteral("pathText"))->property("lineCount").toInt(), 1);
    wrapped.saveScreenshots("path-text-wrapped");
}

} // namespace
} // namespace sorvel::test
