/*
 * Drives the path chooser in a real window over a small temporary home, with clicks and key
 * presses, and checks the folder shown, the ticks and the paths handed back. A test opens the
 * panel with ask(), which leaves a callback with the choice; adding, cancelling or Escape closes
 * the panel and puts one list of paths into the answers. Folders are listed asynchronously, so
 * after each move to another folder a test calls waitForListing() before it reads names or selects
 * a row. Keys act on the list's current row, which select() sets by name.
 */
#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlProperty>
#include <QTest>
#include <memory>

#include <gtest/gtest.h>

#include <app/state/cleanup/PathChoice.hpp>
#include <support/FreeInodes.hpp>
#include <support/TemporaryFolder.hpp>

#include "SceneHarness.hpp"

namespace sorvel::test {
namespace {

// Counts the one file SetUp() makes as well as those the big folder's own test adds.
constexpr int bigFolderSize = 10'000;

// A home with folders, files, hidden entries, a link to a folder and a folder of
// ten thousand files; the chooser over it in a window.
class PathChooserScene : public ::testing::Test {
protected:
    void SetUp() override {
        makeFolder(home());
        makeFolder(home() + "/Проекты");
        makeFolder(home() + "/Проекты/сборка");
        makeFolder(home() + "/.cache");
        makeFolder(home() + "/big");
        // Just the first file of the big folder. The other 9,999 are written by the one test that
        // needs them, so the rest stay quick.
        writeFile(home() + "/big/file-100000");
        writeFile(home() + "/b.txt");
        writeFile(home() + "/A.txt");
        writeFile(home() + "/.hidden");
        writeFile(home() + "/Проекты/журнал.log");
        makeSymlink(home() + "/Проекты", home() + "/link");
        // Made before the scene, which receives a bare pointer to it.
        choice = std::make_unique<PathChoice>(URL::fileURL(home(), true));
        scene = std::make_unique<Scene>(
            QStringLiteral("PathChooser.qml"),
            QVariantMap{{QStringLiteral("choice"), QVariant::fromValue(choice.get())}}, QSize{720, 640});
        scene->window().requestActivate();
        // Key presses depend on the focus, and so on an active window; without one the test stops
        // here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&scene->window()));
    }
    void TearDown() override {
        // Warnings are checked while the scene still exists. It is then destroyed ahead of the
        // choice its QML points to.
        scene->expectNoWarnings();
        scene.reset();
    }

    // One level below the temporary folder, so that going up from home still ends in a folder
    // whose content is known.
    std::string home() const { return root / "me"; }
    // An empty name gives the home path with a slash at its end; the tests cut that off with
    // chopped(1) to get the folder itself.
    QString at(const std::string& relative) const { return QString::fromStdString(home() + "/" + relative); }

    void ask() {
        // Called when the choice ends, also on a cancel, which adds an empty list. The number of
        // answers therefore tells how many choices have ended.
        choice->choose([this](std::vector<URL> urls) {
            std::vector<std::string> texts;
            for (const URL& url : urls) {
                texts.push_back(url.path());
            }
            answers.push_back(std::move(texts));
        });
        scene->settle();
        waitForListing();
    }
    bool panelVisible() const {
        return scene->findObject(QStringLiteral("chooserPanel"))->property("visible").toBool();
    }
    // Null while the panel is closed, which is how the tests see that its content is gone.
    QObject* body() const { return scene->root()->property("body").value<QObject*>(); }
    QAbstractItemModel* entries() const {
        return qobject_cast<QAbstractItemModel*>(scene->findObject(QStringLiteral("chooserEntries")));
    }
    QQuickItem* list() const { return scene->find(QStringLiteral("chooserList")); }
    // The rows the list made so far.
    int rowItems() const {
        int rows = 0;
        // The content item can hold children other than rows, so rows are told by their name's
        // prefix. This counts the items made, not the entries of the model.
        for (QQuickItem* item : list()->property("contentItem").value<QQuickItem*>()->childItems()) {
            rows += item->objectName().startsWith(QStringLiteral("chooserRow:")) ? 1 : 0;
        }
        return rows;
    }
    // Until the folder shown is listed and its first rows are made.
    void waitForListing() {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The body is tested first because it may be null. A folder without entries never
                // gets a row, so there an empty model is enough; otherwise at least one row must
                // exist.
                return body() && body()->property("ready").toBool() &&
                       (entries()->rowCount() == 0 || rowItems() > 0);
            },
            10'000))
            << "listed " << body()->property("listed").toString().toStdString() << " shown "
            << choice->folderURL().toString().toStdString() << " status "
            << entries()->property("status").toInt() << " rows " << entries()->rowCount() << " made "
            << rowItems();
        scene->settle();
    }
    // The names listed, in order.
    QStringList names() const {
        QAbstractItemModel* model = entries();
        // The role is looked up by its name, so the tests do not depend on its number.
        const int role = model->roleNames().key("fileName");
        QStringList result;
        for (int row = 0; row < model->rowCount(); ++row) {
            result.append(model->data(model->index(row, 0), role).toString());
        }
        return result;
    }
    void select(const QString& name) {
        const qsizetype row = names().indexOf(name);
        // A name that is not listed gives -1 and fails here. The assertion leaves only this
        // helper; the test itself goes on.
        ASSERT_GE(row, 0) << name.toStdString();
        // Moves the current row without a click, so nothing is opened or ticked until a key is
        // pressed.
        list()->setProperty("currentIndex", static_cast<int>(row));
        scene->settle();
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&scene->window(), static_cast<Qt::Key>(key), modifiers);
        scene->settle();
    }
    // Typed into whatever has the focus, one character at a time, Cyrillic too.
    void type(const QString& typed) {
        for (const QChar character : typed) {
            // The key code is 0 and the character travels as the event's text, which is what a
            // text field inserts. sendEvent() delivers at once and does not take the event over,
            // so both can live on the stack.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(character));
            QCoreApplication::sendEvent(&scene->window(), &press);
            QCoreApplication::sendEvent(&scene->window(), &release);
        }
        scene->settle();
    }
    QString text(const QString& objectName) const {
        return scene->findObject(objectName)->property("text").toString();
    }

    // Declared first and so destroyed last: the folder stays on disk until the scene and the
    // choice are gone.
    TemporaryFolder root;
    std::unique_ptr<PathChoice> choice;
    std::unique_ptr<Scene> scene;
    std::vector<std::vector<std::string>> answers;
};

TEST_F(PathChooserScene, ListsTheHomeFolderHiddenEntriesAndFoldersFirstInAnyCase) {
    EXPECT_FALSE(panelVisible());
    EXPECT_EQ(body(), nullptr) << "no folder is read while closed";
    ask();
    ASSERT_TRUE(panelVisible());
    EXPECT_EQ(text(QStringLiteral("chooserFolder")), at("").chopped(1));
    // Folders come before files, and each group is sorted without regard to case, so A.txt
    // precedes b.txt. Hidden entries are listed too, and the link stands among the folders because
    // it leads to one.
    EXPECT_EQ(names(), (QStringList{".cache", "big", "link", "Проекты", ".hidden", "A.txt", "b.txt"}));
    EXPECT_EQ(text(QStringLiteral("chooserCount")), "Выбрано: 0");
    EXPECT_FALSE(scene->find(QStringLiteral("chooserAdd"))->isEnabled());
    EXPECT_FALSE(scene->find(QStringLiteral("chooserListNote"))->isVisible());
    scene->saveScreenshots("path-chooser");
}

// The panel dims what it was opened over without hiding it: the editor's sheet
// stays in sight around the panel.
TEST_F(PathChooserScene, TheDimAroundThePanelLetsWhatIsBehindShowThrough) {
    // What it is opened over: a white page in place of the scene's clear window.
    scene->window().setColor(Qt::white);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const SchemeScope scheme(dark);
        // Taken before the panel opens and after the scheme is set, at a corner point that lies
        // outside the panel.
        const QColor before = scene->grab().pixelColor(4, 4);
        ask();
        const QColor dimmed = scene->grab().pixelColor(4, 4);
        EXPECT_LT(dimmed.lightness(), before.lightness()) << "dimmed";
        // Lightness is a whole number from 0 to 255. From a white 255 the bound is 255 * 6 / 10 =
        // 153, so a dimmed value from 154 to 254 passes. Multiplying first matters, as 6 / 10
        // alone would be 0.
        EXPECT_GT(dimmed.lightness(), before.lightness() * 6 / 10) << "not hidden behind an opaque tint";
        // Closes the panel, so the next round again measures an undimmed page first.
        scene->click(QStringLiteral("chooserCancel"));
    }
}

TEST_F(PathChooserScene, TicksInTwoFoldersKeepTheirOrderThroughKeysAndClicks) {
    ask();
    scene->click(QStringLiteral("chooserTick:b.txt"));
    EXPECT_EQ(text(QStringLiteral("chooserCount")), "Выбрано: 1");
    // Enter opens a folder; Space ticks the current entry.
    select(QStringLiteral("Проекты"));
    press(Qt::Key_Return);
    EXPECT_EQ(choice->folder(), at("Проекты"));
    waitForListing();
    EXPECT_EQ(names(), (QStringList{"сборка", "журнал.log"}));
    select(QStringLiteral("сборка"));
    press(Qt::Key_Space);
    // Enter on a file ticks it.
    select(QStringLiteral("журнал.log"));
    press(Qt::Key_Enter);
    // One tick from the home folder and two from this one: the count covers all folders, not just
    // the one shown.
    EXPECT_EQ(text(QStringLiteral("chooserCount")), "Выбрано: 3");
    // Backspace goes up; the tick made there shows again.
    press(Qt::Key_Backspace);
    EXPECT_EQ(choice->folder(), at("").chopped(1));
    waitForListing();
    EXPECT_EQ(QQmlProperty::read(scene->findObject(QStringLiteral("chooserRow:b.txt")), "ticked").toBool(),
              true);
    // Unticked and ticked again: last.
    scene->click(QStringLiteral("chooserTick:b.txt"));
    // Unticking takes b.txt out of the first place and ticking puts it at the end, so the order
    // becomes сборка, журнал.log, b.txt, as the answer below expects.
    scene->click(QStringLiteral("chooserTick:b.txt"));
    // Through the link, under the link's own path.
    select(QStringLiteral("link"));
    press(Qt::Key_Return);
    waitForListing();
    // The link is not resolved: the folder keeps the path it was entered by.
    EXPECT_EQ(choice->folder(), at("link"));
    scene->saveScreenshots("path-chooser-ticks");
    ASSERT_TRUE(scene->find(QStringLiteral("chooserAdd"))->isEnabled());
    scene->click(QStringLiteral("chooserAdd"));
    EXPECT_FALSE(panelVisible());
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0], (std::vector<std::string>{home() + "/Проекты/сборка",
                                                    home() + "/Проекты/журнал.log", home() + "/b.txt"}));
}

TEST_F(PathChooserScene, UpHomeAndATypedPath) {
    ask();
    press(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(choice->folder(), QString::fromStdString(root.path()));
    waitForListing();
    // The temporary folder holds nothing but the home, so one name proves the step up.
    EXPECT_EQ(names(), QStringList{"me"});
    scene->click(QStringLiteral("chooserUp"));
    waitForListing();
    scene->click(QStringLiteral("chooserHome"));
    EXPECT_EQ(choice->folder(), at("").chopped(1));
    waitForListing();

    // Ctrl+L goes to the path field; a missing folder is said and nothing moves.
    press(Qt::Key_L, Qt::ControlModifier);
    type(QStringLiteral("нет"));
    press(Qt::Key_Return);
    // A name without a leading slash is looked for in the folder shown, so the message carries the
    // full path under home.
    EXPECT_EQ(text(QStringLiteral("chooserPathError")), "Папка не найдена: " + at("нет"));
    EXPECT_TRUE(scene->find(QStringLiteral("chooserPathError"))->isVisible());
    EXPECT_EQ(choice->folder(), at("").chopped(1));
    scene->saveScreenshots("path-chooser-typed-path");

    auto* field = scene->find(QStringLiteral("chooserPath"));
    // Emptied by hand, so that the next path does not follow what was typed before. The focus has
    // to be in the field still, as type() sends to whatever has it.
    field->setProperty("text", QString());
    type(QStringLiteral("~/Проекты/сборка"));
    press(Qt::Key_Return);
    // The tilde stands for the home the choice was given, not that of the user running the tests.
    EXPECT_EQ(choice->folder(), at("Проекты/сборка"));
    EXPECT_EQ(field->property("text").toString(), "");
    EXPECT_FALSE(scene->find(QStringLiteral("chooserPathError"))->isVisible());
    waitForListing();
    // Zero entries count as a finished listing in waitForListing(), so the note can be checked
    // right after it.
    EXPECT_EQ(text(QStringLiteral("chooserListNote")), "Папка пуста");
    EXPECT_TRUE(scene->find(QStringLiteral("chooserListNote"))->isVisible());
}

TEST_F(PathChooserScene, CancelAndEscapeAddNothingAndTheNextChoiceStartsAtHome) {
    ask();
    scene->click(QStringLiteral("chooserTick:A.txt"));
    select(QStringLiteral("Проекты"));
    press(Qt::Key_Return);
    waitForListing();
    scene->click(QStringLiteral("chooserCancel"));
    EXPECT_FALSE(panelVisible());
    EXPECT_EQ(body(), nullptr);
    ask();
    // The earlier choice ended in another folder with a tick made; neither may carry over into the
    // next one.
    EXPECT_EQ(choice->folder(), at("").chopped(1));
    EXPECT_EQ(text(QStringLiteral("chooserCount")), "Выбрано: 0");
    EXPECT_EQ(QQmlProperty::read(scene->findObject(QStringLiteral("chooserRow:A.txt")), "ticked").toBool(),
              false);
    press(Qt::Key_Escape);
    EXPECT_FALSE(panelVisible());
    ASSERT_EQ(answers.size(), 2U);
    EXPECT_TRUE(answers[0].empty());
    EXPECT_TRUE(answers[1].empty());
}

TEST_F(PathChooserScene, AFolderOfTenThousandEntriesMakesOnlyTheVisibleRows) {
    // Ten thousand files need as many free inodes. Where the file system is short of them the test
    // skips and gives the shortage as its reason.
    if (const std::string shortage = inodeShortage(home(), bigFolderSize); !shortage.empty()) {
        GTEST_SKIP() << shortage;
    }
    // Starts at 1 because SetUp() wrote file-100000. The last is file-109999, and as every number
    // has six digits, sorting by name is sorting by number: row n holds file 100000 + n.
    for (int index = 1; index < bigFolderSize; ++index) {
        writeFile(home() + "/big/file-" + std::to_string(100'000 + index));
    }
    ask();
    select(QStringLiteral("big"));
    press(Qt::Key_Return);
    waitForListing();
    EXPECT_EQ(entries()->rowCount(), bigFolderSize);
    const int rows = rowItems();
    const int visible = static_cast<int>(list()->height() / 32) + 1;
    // Twice the visible number leaves room for rows made beyond the edges. A list 320 high gives
    // 320 / 32 + 1 = 11 visible, so at most 22 rows for ten thousand entries.
    EXPECT_LE(rows, 2 * visible);
    EXPECT_GT(rows, 0);
    // End and Space tick the last file; Home, Page Down and Space then tick one a page from the
    // top. The keys have to reach rows that had no item when the folder opened.
    press(Qt::Key_End);
    press(Qt::Key_Space);
    press(Qt::Key_Home);
    press(Qt::Key_PageDown);
    press(Qt::Key_Space);
    EXPECT_GT(list()->property("currentIndex").toInt(), 5);
    // Ticks are kept in the order they were made, so the last file comes first. Where a page ends
    // depends on the list's height, so the second name is worked out from the current row: row 15
    // would be file-100015.
    EXPECT_EQ(
        choice->tickedPaths(),
        (QStringList{at("big/file-" + std::to_string(100'000 + bigFolderSize - 1)),
                     at("big/file-" + std::to_string(100'000 + list()->property("currentIndex").toInt()))}));
    scene->saveScreenshots("path-chooser-big-folder");
}

} // namespace
} // namespace sorvel::test
