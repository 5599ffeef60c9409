#include <QColor>
#include <QCoreApplication>
#include <QLocale>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <app/ui/ApplicationSetup.hpp>
#include <app/ui/DialogFolderChooser.hpp>
#include <support/TemporaryFolder.hpp>

#include "SceneHarness.hpp"

namespace sorvel::test {
namespace {

// Every visible item under `item` whose text is `text`.
QList<QQuickItem*> itemsTitled(QQuickItem* item, const QString& text) {
    QList<QQuickItem*> found;
    if (item->isVisible() && item->property("text").toString() == text) {
        found.append(item);
    }
    for (QQuickItem* child : item->childItems()) {
        found.append(itemsTitled(child, text));
    }
    return found;
}

// The shown item of that name under `item`, through the items' own tree.
QQuickItem* itemNamed(QQuickItem* item, const QString& name) {
    if (item->isVisible() && item->objectName() == name) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = itemNamed(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// The window's whole tree: the dialog lives in its overlay, beside the scene.
QQuickItem* windowRoot(Scene& scene) {
    return scene.window().contentItem()->parentItem() ? scene.window().contentItem()->parentItem()
                                                      : scene.window().contentItem();
}

struct Answer {
    int calls = 0;
    std::optional<URL> folder;
    std::function<void(std::optional<URL>)> receiver() {
        return [this](std::optional<URL> chosen) {
            ++calls;
            folder = std::move(chosen);
        };
    }
};

TEST(QtTranslations, QtsOwnButtonsSpeakRussian) {
    // The test program prepares its application as the program does.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Open"), QStringLiteral("Открыть"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));

    const TemporaryFolder empty;
    EXPECT_EQ(installQtTranslations(*QCoreApplication::instance(), QString::fromStdString(empty.path())),
              (QStringList{QStringLiteral("qtbase_ru"), QStringLiteral("qtdeclarative_ru")}));
}

TEST(QtLocale, QtsOwnTextsFollowRussianUnlessTheSessionIsRussianAlready) {
    struct LocaleCase {
        QLocale session;
        QString expected;
    };
    // "C.UTF-8", Debian's default with no locale generated, reads as the C locale.
    for (const LocaleCase& c : {LocaleCase{QLocale(QStringLiteral("C.UTF-8")), QStringLiteral("ru_RU")},
                                {QLocale::c(), QStringLiteral("ru_RU")},
                                {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("ru_RU")},
                                {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("ru_RU")},
                                {QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("ru_RU")},
                                {QLocale(QLocale::Russian, QLocale::Ukraine), QStringLiteral("ru_UA")}}) {
        EXPECT_EQ(applicationLocale(c.session).name(), c.expected) << c.session.name().toStdString();
    }
    // The test program prepares its application as the program does: the dialogs'
    // dates are Russian whatever the session's language.
    EXPECT_EQ(QLocale().language(), QLocale::Russian);
    EXPECT_EQ(QLocale().standaloneMonthName(1), QStringLiteral("январь"));
    EXPECT_EQ(QLocale().toString(1234567), QStringLiteral("1\u00a0234\u00a0567"));
}

TEST(DialogFolderChooser, OneDialogAtATimeAnswersOnceWithTheFolderOrNone) {
    const TemporaryFolder home;
    makeFolder(home / "Chosen");
    Scene scene(QStringLiteral("WorkspaceCard.qml"), {}, {800, 600});
    // Made before its window: no dialog until it has one.
    DialogFolderChooser chooser(scene.engine(), URL::fileURL(home.path(), true));
    Answer early;
    chooser.choose(FolderKind::project, early.receiver());
    EXPECT_EQ(early.calls, 1);
    EXPECT_FALSE(early.folder);
    EXPECT_EQ(chooser.openDialog(), nullptr);
    chooser.setWindow(&scene.window());

    Answer first;
    chooser.choose(FolderKind::project, first.receiver());
    scene.settle();
    QObject* dialog = chooser.openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property("currentFolder").toUrl(),
              QUrl::fromLocalFile(QString::fromStdString(home.path())));
    EXPECT_EQ(first.calls, 0);

    // A second request while one is open gets none at once; the first stays.
    Answer second;
    chooser.choose(FolderKind::disk, second.receiver());
    EXPECT_EQ(second.calls, 1);
    EXPECT_FALSE(second.folder);
    EXPECT_EQ(chooser.openDialog(), dialog);

    // The dialog's own buttons, in Russian; its cancel answers none.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !itemsTitled(windowRoot(scene), QStringLiteral("Отмена")).isEmpty(); }, hungBound));
    EXPECT_FALSE(itemsTitled(windowRoot(scene), QStringLiteral("Открыть")).isEmpty());
    EXPECT_TRUE(itemsTitled(windowRoot(scene), QStringLiteral("Open")).isEmpty());
    scene.saveScreenshots("folder-chooser");
    scene.click(itemsTitled(windowRoot(scene), QStringLiteral("Отмена")).front());
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.calls == 1; }, hungBound));
    EXPECT_FALSE(first.folder);
    EXPECT_EQ(chooser.openDialog(), nullptr);

    Answer third;
    chooser.choose(FolderKind::project, third.receiver());
    ASSERT_NE(chooser.openDialog(), nullptr);
    chooser.openDialog()->setProperty("selectedFolder",
                                      QUrl::fromLocalFile(QString::fromStdString(home / "Chosen")));
    QMetaObject::invokeMethod(chooser.openDialog(), "accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return third.calls == 1; }, hungBound));
    ASSERT_TRUE(third.folder);
    EXPECT_EQ(third.folder->path(), home / "Chosen");
    EXPECT_EQ(first.calls, 1);
}

// Opens a chooser for `kind` and gives back its dialog's title and starting folder,
// then answers it with `pick` (a path) or cancels it.
struct Opened {
    QString title;
    QString folder;
};

Opened openAndAnswer(DialogFolderChooser& chooser, Scene& scene, FolderKind kind,
                     std::optional<std::string> pick) {
    Answer answer;
    chooser.choose(kind, answer.receiver());
    scene.settle();
    QObject* dialog = chooser.openDialog();
    if (dialog == nullptr) {
        ADD_FAILURE() << "no dialog";
        return {};
    }
    const Opened opened{dialog->property("title").toString(),
                        dialog->property("currentFolder").toUrl().toLocalFile()};
    if (pick) {
        dialog->setProperty("selectedFolder", QUrl::fromLocalFile(QString::fromStdString(*pick)));
        QMetaObject::invokeMethod(dialog, "accept");
    } else {
        QMetaObject::invokeMethod(dialog, "reject");
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.calls == 1; }, hungBound));
    return opened;
}

TEST(DialogFolderChooser, SaysWhatItPicksAndOpensBesideTheLastFolderOfItsKind) {
    const TemporaryFolder home;
    for (const char* made : {"Work", "Work/Alpha", "Old", "Old/Gone", "Media", "Media/Video"}) {
        makeFolder(home / made);
    }
    Scene scene(QStringLiteral("WorkspaceCard.qml"), {}, {800, 600});
    DialogFolderChooser chooser(scene.engine(), scene.window(), URL::fileURL(home.path(), true));
    const QString homePath = QString::fromStdString(home.path());
    const auto at = [&](const std::string& relative) {
        return QString::fromStdString(home / relative);
    };

    struct Title {
        FolderKind kind;
        QString text;
    };
    // The first time every kind opens at home, titled with what it is for.
    for (const Title& t : {Title{FolderKind::project, QStringLiteral("Выберите папку проекта")},
                           {FolderKind::installers, QStringLiteral("Выберите папку с установщиками")},
                           {FolderKind::disk, QStringLiteral("Выберите папку для анализа")},
                           {FolderKind::application, QStringLiteral("Выберите папку приложения")}}) {
        const Opened opened = openAndAnswer(chooser, scene, t.kind, std::nullopt);
        EXPECT_EQ(opened.title, t.text);
        EXPECT_EQ(opened.folder, homePath) << t.text.toStdString();
    }

    // A pick is remembered for its kind only: the next project chooser opens in the
    // folder that held it; the disk chooser still opens at home.
    openAndAnswer(chooser, scene, FolderKind::project, home / "Work/Alpha");
    EXPECT_EQ(openAndAnswer(chooser, scene, FolderKind::project, std::nullopt).folder, at("Work"));
    EXPECT_EQ(openAndAnswer(chooser, scene, FolderKind::disk, std::nullopt).folder, homePath);
    // A cancel forgets nothing.
    EXPECT_EQ(openAndAnswer(chooser, scene, FolderKind::project, std::nullopt).folder, at("Work"));

    openAndAnswer(chooser, scene, FolderKind::disk, home / "Media/Video");
    EXPECT_EQ(openAndAnswer(chooser, scene, FolderKind::disk, std::nullopt).folder, at("Media"));
    EXPECT_EQ(openAndAnswer(chooser, scene, FolderKind::project, std::nullopt).folder, at("Work"));

    // A folder since removed gives home again.
    openAndAnswer(chooser, scene, FolderKind::installers, home / "Old/Gone");
    std::filesystem::remove_all(home / "Old");
    EXPECT_EQ(openAndAnswer(chooser, scene, FolderKind::installers, std::nullopt).folder, homePath);
}

// The contrast of two colours as the web's accessibility guidelines reckon it.
double contrast(const QColor& one, const QColor& other) {
    const auto luminance = [](const QColor& color) {
        const auto channel = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
               0.0722 * channel(color.blueF());
    };
    const double first = luminance(one);
    const double second = luminance(other);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// What the open dialog draws: its list's background, its selected row's text on the
// row's background, and its path bar's separators on its header.
struct DialogColours {
    QColor list;
    QColor rowText;
    QColor row;
    QColor separators;
    QColor header;
};

std::optional<DialogColours> openDialogColours(Scene& scene) {
    QObject* drawn = nullptr;
    QObject* bar = nullptr;
    for (QObject* child : scene.window().findChildren<QObject*>()) {
        if (child->inherits("QQuickFolderDialogImpl") && child->property("visible").toBool()) {
            drawn = child;
        }
        if (QString::fromUtf8(child->metaObject()->className())
                .startsWith(QStringLiteral("FolderBreadcrumbBar")) &&
            child->property("visible").toBool()) {
            bar = child;
        }
    }
    QQuickItem* row = itemNamed(windowRoot(scene), QStringLiteral("folderDialogDelegate0"));
    if (!drawn || !bar || !row || !row->property("highlighted").toBool()) {
        return std::nullopt;
    }
    const auto role = [](QObject* owner, const char* name) {
        return owner->property("palette").value<QObject*>()->property(name).value<QColor>();
    };
    auto* background = row->property("background").value<QQuickItem*>();
    return DialogColours{
        drawn->property("background").value<QQuickItem*>()->property("color").value<QColor>(),
        QQmlProperty::read(row, QStringLiteral("icon.color")).value<QColor>(),
        background->property("color").value<QColor>(), role(bar, "button"), role(bar, "light")};
}

// Drawn in the window, the dialog opens in the scheme's colours and takes the other
// scheme's when the appearance changes while it is open: its selected row's text
// reads on the row, and its path bar's separators stand out from its header.
TEST(DialogFolderChooser, TheDialogTakesTheSchemesColoursAtOpeningAndAfterASwitch) {
    const TemporaryFolder home;
    makeFolder(home / "Chosen");
    Scene scene(QStringLiteral("WorkspaceBackdrop.qml"), {}, {800, 600});
    DialogFolderChooser chooser(scene.engine(), scene.window(), URL::fileURL(home.path(), true));
    for (const bool firstDark : {true, false}) {
        std::optional<SchemeScope> scheme(std::in_place, firstDark);
        Answer answer;
        chooser.choose(FolderKind::project, answer.receiver());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                scene.settle();
                return openDialogColours(scene).has_value();
            },
            hungBound));
        for (const bool dark : {firstDark, !firstDark}) {
            if (dark != firstDark) {
                scheme.reset();
                scheme.emplace(dark);
                scene.settle();
            }
            const std::string seen = std::string(firstDark ? "opened dark" : "opened light") + ", now " +
                                     (dark ? "dark" : "light");
            const std::optional<DialogColours> colours = openDialogColours(scene);
            ASSERT_TRUE(colours) << seen;
            EXPECT_EQ(colours->list.name(), dark ? QStringLiteral("#192738") : QStringLiteral("#fcfdff"))
                << seen;
            EXPECT_EQ(colours->rowText.name(), dark ? QStringLiteral("#f3f7fc") : QStringLiteral("#172c4a"))
                << seen;
            EXPECT_GE(contrast(colours->rowText, colours->row), 4.5)
                << seen << ": " << colours->rowText.name().toStdString() << " on "
                << colours->row.name().toStdString();
            EXPECT_GE(contrast(colours->separators, colours->header), 1.4)
                << seen << ": " << colours->separators.name().toStdString() << " on "
                << colours->header.name().toStdString();
            scene.saveScreenshots(std::string("folder-chooser-") + (firstDark ? "from-dark" : "from-light"));
            // The screenshots leave the scheme where this step set it.
            scheme.reset();
            scheme.emplace(dark);
            scene.settle();
        }
        QMetaObject::invokeMethod(chooser.openDialog(), "reject");
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.calls == 1; }, hungBound));
    }
    scene.expectNoWarnings();
}

} // namespace
} // namespace sorvel::test
