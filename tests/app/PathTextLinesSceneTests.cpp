/*
 * Loads SelectablePathText.qml in an offscreen-sized Scene at many widths and reads back
 * shownText, elided and the field's lineCount to check where a path is broken and when it is
 * shortened. With maximumLineCount the break is a newline inside shownText; with wraps the field
 * breaks the lines itself, so lineStarts finds them from the geometry. Each scene has to settle
 * before its properties are read. The copies go through the real clipboard: clear it, select,
 * focus, wait for an active window, then press Ctrl+C.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlProperty>
#include <QTest>
#include <vector>

#include <gtest/gtest.h>

#include "SceneHarness.hpp"

namespace sorvel::test {
namespace {

// Too long for two lines at each width the first test tries, which is why that test can expect
// elided every time.
const QString longPath = QStringLiteral("/home/пользователь/.local/share/Очень длинная папка/ещё одна папка/"
                                        "и ещё глубже/Приложение/Contents/Resources/Данные/Info.plist");

// A path on at most two lines: broken after a "/", shortened in the middle only when
// two lines cannot hold it, its head and tail kept, whatever the width.
TEST(PathTextLinesScene, TwoLinesHoldTheShortenedPathAtEveryWidth) {
    // Runs 21 widths from 150 to 330, each with a new scene, so no layout is carried over from the
    // width before.
    for (int width = 150; width <= 330; width += 9) {
        Scene scene(QStringLiteral("SelectablePathText.qml"), {{"text", longPath}, {"maximumLineCount", 2}},
                    {width, 80});
        scene.settle();
        QQuickItem* field = scene.find(QStringLiteral("pathText"));
        const QString shown = scene.root()->property("shownText").toString();
        EXPECT_TRUE(scene.root()->property("elided").toBool()) << width;
        // The field's own count must agree with the single newline: 3 would mean that it wrapped
        // one of the two lines again.
        EXPECT_EQ(field->property("lineCount").toInt(), 2) << width << " " << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << width << " " << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("/home"))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("Info.plist"))) << shown.toStdString();
        // section returns the text before the first newline, or the whole text if there is none;
        // that text would end with "Info.plist" and fail here.
        EXPECT_TRUE(shown.section(QLatin1Char('\n'), 0, 0).endsWith(QLatin1Char('/'))) << shown.toStdString();
    }
}

// The medium path fits at width 200, so one newline is all that is added to it. The long path is
// shortened at width 220, and there the tooltip, the accessible name and a copy must all give back
// the full path.
TEST(PathTextLinesScene, APathThatFitsTwoLinesIsWholeAndACopyTakesTheWholePath) {
    const QString medium = QStringLiteral("/home/пользователь/.cache/Приложение/Cache.db");
    Scene fits(QStringLiteral("SelectablePathText.qml"), {{"text", medium}, {"maximumLineCount", 2}},
               {200, 80});
    fits.settle();
    EXPECT_FALSE(fits.root()->property("elided").toBool());
    EXPECT_EQ(fits.root()->property("shownText").toString(),
              QStringLiteral("/home/пользователь/.cache/\nПриложение/Cache.db"));
    EXPECT_EQ(fits.find(QStringLiteral("pathText"))->property("lineCount").toInt(), 2);

    Scene scene(QStringLiteral("SelectablePathText.qml"), {{"text", longPath}, {"maximumLineCount", 2}},
                {220, 80});
    scene.settle();
    QQuickItem* field = scene.find(QStringLiteral("pathText"));
    // An attached property is found through its type name, so the lookup needs a QML context that
    // knows ToolTip; the field's own context is passed.
    EXPECT_EQ(QQmlProperty(scene.root(), QStringLiteral("ToolTip.text"), qmlContext(field)).read().toString(),
              longPath);
    EXPECT_EQ(
        QQmlProperty(scene.root(), QStringLiteral("Accessible.name"), qmlContext(field)).read().toString(),
        longPath);
    // Emptied first, so that a key press which copies nothing leaves an empty text instead of an
    // earlier result.
    QGuiApplication::clipboard()->clear();
    // Only characters 0 to 3 are selected, yet the clipboard is expected to hold the whole path,
    // because the shown text is a shortened one.
    QMetaObject::invokeMethod(field, "select", Q_ARG(int, 0), Q_ARG(int, 4));
    field->forceActiveFocus();
    scene.window().requestActivate();
    // Activation is asynchronous, and a key press sent before it completes may not reach the
    // focused field.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&scene.window()));
    QTest::keyClick(&scene.window(), Qt::Key_C, Qt::ControlModifier);
    scene.settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), longPath);
    scene.saveScreenshots("path-text-two-lines");
}

// The positions where a line of the field starts, past the first.
std::vector<int> lineStarts(QQuickItem* field, int length) {
    std::vector<int> starts;
    // Starts above any real line, which is why position 0 needs its own guard below: without it
    // the first line would be reported as a break.
    qreal lastY = -1;
    for (int position = 0; position < length; ++position) {
        QRectF rectangle;
        // Called by name because the field is held as a plain QQuickItem, which has no such method
        // in C++.
        QMetaObject::invokeMethod(field, "positionToRectangle", Q_RETURN_ARG(QRectF, rectangle),
                                  Q_ARG(int, position));
        // A larger y than the previous character's means a new line. With y values 0, 0, 0, 17, 17
        // the result is {3}.
        if (position > 0 && rectangle.y() > lastY) {
            starts.push_back(position);
        }
        lastY = rectangle.y();
    }
    return starts;
}

// A wrapped path breaks after a "/" only, never inside a name, at a space of a
// folder's name or at a hyphen; a copy takes the path's own spaces and hyphens.
TEST(PathTextLinesScene, AWrappedPathBreaksOnlyAfterASlash) {
    const QString path = QStringLiteral("/home/пользователь/Library/Containers/com.example-notes2/"
                                        "Data/Library/Saved Application State/com.example.notes2.savedState");
    for (int width = 240; width <= 420; width += 15) {
        Scene scene(QStringLiteral("SelectablePathText.qml"), {{"text", path}, {"wraps", true}},
                    {width, 200});
        scene.settle();
        QQuickItem* field = scene.find(QStringLiteral("pathText"));
        // With a single line lineStarts would be empty and the loop below would check nothing.
        EXPECT_GE(field->property("lineCount").toInt(), 2) << width;
        // Positions in the field serve as indexes into the path, so the field's text must match
        // the path character for character in length. The starts are at least 1, which keeps start
        // - 1 in range.
        for (const int start : lineStarts(field, static_cast<int>(path.size()))) {
            EXPECT_EQ(path.at(start - 1), QLatin1Char('/'))
                << width << ": " << path.left(start).toStdString() << " | " << path.mid(start).toStdString();
        }
        if (width == 240) {
            scene.saveScreenshots("path-text-wrapped");
            QGuiApplication::clipboard()->clear();
            const auto from = static_cast<int>(path.indexOf(QStringLiteral("com.example-notes2")));
            // The name is 18 characters long and the end of a selection is exclusive. Its hyphen
            // has to come back as the ordinary one.
            QMetaObject::invokeMethod(field, "select", Q_ARG(int, from), Q_ARG(int, from + 18));
            field->forceActiveFocus();
            scene.window().requestActivate();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&scene.window()));
            QTest::keyClick(&scene.window(), Qt::Key_C, Qt::ControlModifier);
            scene.settle();
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("com.example-notes2"));
        }
    }
}

// Copies the field's characters from `from` to `to` with the keyboard's copy.
QString copied(Scene& scene, QQuickItem* field, int from, int to) {
    QGuiApplication::clipboard()->clear();
    QMetaObject::invokeMethod(field, "select", Q_ARG(int, from), Q_ARG(int, to));
    field->forceActiveFocus();
    scene.window().requestActivate();
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded and
    // the copy goes on.
    if (!QTest::qWaitForWindowActive(&scene.window())) {
        ADD_FAILURE() << "the window is not active";
    }
    QTest::keyClick(&scene.window(), Qt::Key_C, Qt::ControlModifier);
    scene.settle();
    return QGuiApplication::clipboard()->text();
}

// A path on two lines, whole or shortened, ends its first line with a "/" at every
// width: never a name cut in two ("com.exampl" / "e.notes2"), nor a space or a
// hyphen of a name; the last line is the path's own tail or shortened in its middle.
TEST(PathTextLinesScene, APathOnTwoLinesBreaksOnlyAfterASlash) {
    const QString path = QStringLiteral("/home/пользователь/Library/Containers/com.example-notes2/"
                                        "Data/Library/Saved Application State/com.example.notes2.savedState");
    for (int width = 110; width <= 640; width += 15) {
        Scene scene(QStringLiteral("SelectablePathText.qml"), {{"text", path}, {"maximumLineCount", 2}},
                    {width, 80});
        scene.settle();
        QQuickItem* field = scene.find(QStringLiteral("pathText"));
        const QString shown = scene.root()->property("shownText").toString();
        const QStringList lines = shown.split(QLatin1Char('\n'));
        ASSERT_LE(lines.size(), 2) << width;
        EXPECT_EQ(field->property("lineCount").toInt(), lines.size()) << width << " " << shown.toStdString();
        // Guards the other way to fail: a line that keeps its count but runs out past the field's
        // edge.
        EXPECT_LE(field->property("contentWidth").toReal(), width) << width << " " << shown.toStdString();
        const bool shortened = scene.root()->property("elided").toBool();
        if (lines.size() == 2) {
            EXPECT_TRUE(lines[0].endsWith(QLatin1Char('/'))) << width << " " << shown.toStdString();
            // The first line is an untouched beginning of the path, so any shortening has to fall
            // in the last line.
            EXPECT_TRUE(path.startsWith(lines[0])) << width << " " << shown.toStdString();
        }
        if (shortened) {
            EXPECT_TRUE(lines.last().contains(QChar(0x2026))) << width << " " << shown.toStdString();
        } else {
            // Joined without a separator the lines give the path again: the newline is the only
            // character added.
            EXPECT_EQ(lines.join(QString()), path) << width;
        }
        if (width == 110 || width == 640) {
            EXPECT_EQ(shortened, width == 110) << width << " " << shown.toStdString();
        }
    }

    // Whole on two lines, a copy across the break takes the path's own characters;
    // shortened, it takes the whole path.
    Scene whole(QStringLiteral("SelectablePathText.qml"), {{"text", path}, {"maximumLineCount", 2}},
                {620, 80});
    whole.settle();
    // The index arithmetic below holds only for a whole path, where shown text and path agree up
    // to the newline.
    ASSERT_FALSE(whole.root()->property("elided").toBool());
    const QString shown = whole.root()->property("shownText").toString();
    const auto lineBreak = static_cast<int>(shown.indexOf(QLatin1Char('\n')));
    // Keeps lineBreak - 5 positive and also stops on -1, the result when there is no newline.
    ASSERT_GT(lineBreak, 5);
    // Selects 11 characters: five before the break, the newline and five after it. With the break
    // at 40 that is 35 to 45 of the shown text, and the copy without the newline is the path's 35
    // to 44, hence 10.
    EXPECT_EQ(copied(whole, whole.find(QStringLiteral("pathText")), lineBreak - 5, lineBreak + 6),
              path.mid(lineBreak - 5, 10));
    whole.saveScreenshots("path-text-two-lines-whole");

    Scene narrow(QStringLiteral("SelectablePathText.qml"), {{"text", path}, {"maximumLineCount", 2}},
                 {200, 80});
    narrow.settle();
    EXPECT_EQ(copied(narrow, narrow.find(QStringLiteral("pathText")), 0, 3), path);
}

} // namespace
} // namespace sorvel::test
