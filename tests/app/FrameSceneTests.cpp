/*
 * Loads the parts of the main frame one at a time, the rail button, tabs, toolbar, message and
 * appearance picker, and checks what each shows and what a click on it causes. The rail and the
 * tabs work on a WorkspaceFake, which notes each request as text and whose section feeds the
 * selection back into the QML. The picker runs over a real AppearanceController with an ini file
 * in a temporary folder, so a choice can be followed from the click to the stored value and the
 * applied theme.
 */
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <app/ui/AppearanceController.hpp>
#include <support/TemporaryFolder.hpp>

#include "SceneHarness.hpp"
#include "ViewModelFakes.hpp"

namespace sorvel::test {
namespace {

// Wraps the pointer as a QObject*, the form in which QML accepts it as an object. The test keeps
// ownership, so the object has to be declared before the scene that uses it.
QVariant object(QObject* value) {
    return QVariant::fromValue(value);
}

// The order matters, as the values reach the QML as plain numbers: clean is 2, which is why a
// click on it is recorded as "navigate 2".
enum Section { overview, applications, clean, disk, system, maintenance, history };

TEST(WorkspaceRailButtonScene, NavigatesAlsoToTheCurrentSection) {
    WorkspaceFake workspace;
    workspace.section = clean;
    Scene entry(QStringLiteral("WorkspaceRailButton.qml"),
                {{"workspace", object(&workspace)}, {"section", clean}}, {87, 62});
    EXPECT_TRUE(entry.root()->property("selected").toBool());
    EXPECT_TRUE(entry.find(QStringLiteral("railSelection"))->isVisible());
    entry.saveScreenshots("rail-selected");
    // The section is already the current one, and the request must still be made instead of being
    // swallowed as no change.
    entry.click(entry.root());
    EXPECT_EQ(workspace.calls, QStringList{QStringLiteral("navigate 2")});

    // Shares the fake with the first scene, so the click below changes the section that both of
    // them show.
    Scene other(QStringLiteral("WorkspaceRailButton.qml"),
                {{"workspace", object(&workspace)}, {"section", maintenance}}, {87, 62});
    EXPECT_FALSE(other.root()->property("selected").toBool());
    EXPECT_FALSE(other.find(QStringLiteral("railSelection"))->isVisible());
    QQuickItem* text = other.find(QStringLiteral("railText"));
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Обслужи\u00ADвание"));
    EXPECT_EQ(text->property("lineCount").toInt(), 2); // breaks at the soft hyphen
    other.saveScreenshots("rail-maintenance");
    other.click(other.root());
    EXPECT_EQ(workspace.section, maintenance);
    EXPECT_TRUE(other.root()->property("selected").toBool());
}

// Every label stays inside its pill, selected (its heavier weight) or not, and no
// word but the one with a soft hyphen breaks.
TEST(WorkspaceRailButtonScene, EveryLabelStaysInsideItsPill) {
    for (const int section : {overview, applications, clean, disk, system, maintenance, history}) {
        for (const bool selected : {false, true}) {
            WorkspaceFake workspace;
            // Any other section will do for the unselected case; the remainder wraps the last one
            // around, so history, 6, takes overview, 0.
            workspace.section = selected ? section : (section + 1) % 7;
            Scene entry(QStringLiteral("WorkspaceRailButton.qml"),
                        {{"workspace", object(&workspace)}, {"section", section}}, {87, 62});
            entry.settle();
            QQuickItem* text = entry.find(QStringLiteral("railText"));
            // The text item can be wider than its glyphs, so the rectangle is rebuilt from the
            // content size and centred: an item 80 wide with content 50 wide starts at 15. It is
            // then mapped to the button, where the margins are measured.
            const QRectF shown = text->mapRectToItem(
                entry.root(),
                QRectF(text->property("contentWidth").toReal() == 0
                           ? 0
                           : (text->width() - text->property("contentWidth").toReal()) / 2,
                       0, text->property("contentWidth").toReal(), text->property("contentHeight").toReal()));
            // At least 4 units must stay free on both sides, checked against the button's own
            // width.
            EXPECT_GE(shown.left(), 4) << section << " " << selected;
            EXPECT_LE(shown.right(), entry.root()->width() - 4) << section << " " << selected;
            EXPECT_EQ(text->property("lineCount").toInt(), section == maintenance ? 2 : 1) << section;
            if (section == applications && selected) {
                entry.saveScreenshots("rail-applications-selected");
            }
        }
    }
}

TEST(WorkspaceTabsScene, PresentOnlyInSectionsWithTabs) {
    struct Case {
        int section;
        QStringList titles;
    };
    // An empty list of titles marks a section without tabs.
    const Case cases[] = {
        {overview, {}},
        {applications, {"Приложения", "Остатки"}},
        {clean, {"Умная", "Файлы", "Проекты", "Установщики"}},
        {disk, {}},
        {system, {"Состояние", "Автозапуск", "Расширения"}},
        {maintenance, {}},
        {history, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        WorkspaceFake workspace;
        workspace.section = c.section;
        Scene tabs(QStringLiteral("WorkspaceTabs.qml"), {{"workspace", object(&workspace)}}, {600, 53});
        EXPECT_EQ(tabs.root()->isVisible(), !c.titles.isEmpty());
        // Hiding alone would leave a gap in the layout, so the height must drop to 0 as well.
        EXPECT_EQ(tabs.root()->implicitHeight(), c.titles.isEmpty() ? 0 : 53);
        for (int index = 0; index < c.titles.size(); ++index) {
            QQuickItem* tab = tabs.find(QStringLiteral("tab%1").arg(index));
            EXPECT_EQ(tab->property("title").toString(), c.titles[index]);
            // Each case has a fresh fake, in which the first tab of the section is the selected
            // one.
            EXPECT_EQ(tab->property("selected").toBool(), index == 0);
        }
        if (c.section == system) {
            tabs.saveScreenshots("tabs-system");
            tabs.click(QStringLiteral("tab0")); // the selected tab, again
            tabs.click(QStringLiteral("tab2"));
            // The first entry comes from clicking the tab that was already selected, so a repeated
            // choice is passed on here as well.
            EXPECT_EQ(workspace.calls, (QStringList{"system 0", "system 2"}));
            EXPECT_TRUE(tabs.find(QStringLiteral("tab2"))->property("selected").toBool());
        }
        if (c.section == clean) {
            tabs.click(QStringLiteral("tab3"));
            EXPECT_EQ(workspace.calls, QStringList{"clean 3"});
        }
    }
}

TEST(WorkspaceToolbarScene, LoadingIndicatorAndButtons) {
    Scene toolbar(QStringLiteral("WorkspaceToolbar.qml"), {{"sectionTitle", "Очистка"}, {"isLoading", false}},
                  {720, 44});
    EXPECT_FALSE(toolbar.find(QStringLiteral("loadingIndicator"))->isVisible());
    // Both signals are declared in QML, so the spies name them by string.
    QSignalSpy refresh(toolbar.root(), SIGNAL(refreshRequested()));
    QSignalSpy exclusions(toolbar.root(), SIGNAL(exclusionsRequested()));
    toolbar.root()->setProperty("isLoading", true);
    toolbar.settle();
    QQuickItem* indicator = toolbar.find(QStringLiteral("loadingIndicator"));
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->width(), 18);
    QQuickItem* refreshButton = toolbar.find(QStringLiteral("refreshButton"));
    // Loading does not disable the button: a refresh can be asked for while one is running, and
    // the click below is made in that state.
    EXPECT_TRUE(refreshButton->isEnabled());
    EXPECT_GE(refreshButton->height(), 44);
    // Without an appearance controller the picker takes no space: the indicator
    // stands right before the refresh button.
    EXPECT_LT(indicator->mapToScene({}).x(), refreshButton->mapToScene({}).x());
    toolbar.click(refreshButton);
    toolbar.click(QStringLiteral("exclusionsButton"));
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_EQ(exclusions.count(), 1);
    // The picture is taken of the idle toolbar, without the indicator.
    toolbar.root()->setProperty("isLoading", false);
    toolbar.saveScreenshots("toolbar");
}

TEST(WorkspaceMessageScene, LongMessageWrapsAndCloses) {
    // Four repetitions make the text too long for one line at a width of 420.
    const QString text = QStringLiteral("Не удалось сохранить историю: нет места на диске. ").repeated(4);
    Scene message(QStringLiteral("WorkspaceMessage.qml"), {{"text", text}}, {420, 100});
    QSignalSpy dismissed(message.root(), SIGNAL(dismissed()));
    QQuickItem* label = message.find(QStringLiteral("messageText"));
    EXPECT_GT(label->property("lineCount").toInt(), 1);
    QQuickItem* close = message.find(QStringLiteral("closeMessage"));
    // Compares the top edges, with 2 units of tolerance; a button centred on the wrapped text
    // would sit clearly lower.
    EXPECT_NEAR(close->mapToScene({}).y(), label->mapToScene({}).y(), 2); // aligned with the first line
    message.saveScreenshots("message");
    message.click(close);
    EXPECT_EQ(dismissed.count(), 1);
}

class AppearancePickerScene : public testing::Test {
protected:
    // Declared first so that it is destroyed last: the settings may still write their file when
    // they go.
    TemporaryFolder folder;
    QSettings settings{QString::fromStdString(folder / "Sorvel.ini"), QSettings::IniFormat};
    // Has to come before the controller, which already calls its callback while it is constructed;
    // that first call is the "none" at the head of the lists compared below.
    QStringList applied;
    AppearanceController controller{
        settings, [this](std::optional<Appearance> appearance) {
            // An empty value means that no theme is forced and the system decides.
            applied << (!appearance ? "none" : *appearance == Appearance::dark ? "dark" : "light");
        }};
};

TEST_F(AppearancePickerScene, ShowsNothingWithoutController) {
    Scene picker(QStringLiteral("AppearancePicker.qml"), {}, {300, 60});
    EXPECT_FALSE(picker.root()->isVisible());
    // Besides being hidden, the picker asks for no width, so a toolbar can keep it in its row
    // without a gap.
    EXPECT_EQ(picker.root()->implicitWidth(), 0);
}

TEST_F(AppearancePickerScene, ChoosingARowAppliesAtOnceAndEscapeOnlyCloses) {
    Scene picker(QStringLiteral("AppearancePicker.qml"), {{"controller", object(&controller)}}, {320, 260});
    EXPECT_EQ(picker.find(QStringLiteral("appearanceShortTitle"))->property("text").toString(),
              QStringLiteral("Авто"));
    EXPECT_FALSE(picker.root()->property("presented").toBool());
    picker.saveScreenshots("appearance-button");
    picker.click(QStringLiteral("appearanceButton"));
    EXPECT_TRUE(picker.root()->property("presented").toBool());
    EXPECT_EQ(picker.find(QStringLiteral("appearanceDescription"))->property("text").toString(),
              QStringLiteral("Меняется вместе с системой"));
    picker.saveScreenshots("appearance-options");
    // Each row's mark stands before its title, never over it.
    const QStringList titles{QStringLiteral("Как в системе"), QStringLiteral("Светлая"),
                             QStringLiteral("Тёмная")};
    for (int index = 0; index < titles.size(); ++index) {
        QQuickItem* option = picker.find(QStringLiteral("appearanceOption%1").arg(index));
        // The indicator and the content item are separate children of the control, so nothing but
        // their geometry keeps them apart.
        const auto* mark = option->property("indicator").value<QQuickItem*>();
        const auto* title = option->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(mark, nullptr);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(option->property("text").toString(), titles.at(index));
        // The title's text begins after its left padding, so the mark's right edge is compared
        // with the item's x plus that padding, not with x alone.
        EXPECT_LE(mark->x() + mark->width(), title->x() + title->property("leftPadding").toReal()) << index;
        // The program's own mark, not Qt's default circle.
        EXPECT_EQ(mark->objectName(), QStringLiteral("appearanceOptionMark%1").arg(index));
        // The controller starts in the system mode, so the first row carries the filled mark and
        // the others the empty one.
        EXPECT_EQ(mark->property("name").toString(),
                  index == 0 ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"));
    }

    picker.click(QStringLiteral("appearanceOption2"));
    EXPECT_EQ(controller.mode(), AppearanceMode::dark);
    // The choice reaches the settings with the click itself, without a confirming step.
    EXPECT_EQ(settings.value("sorvel.appearanceMode").toString(), QStringLiteral("dark"));
    EXPECT_EQ(picker.find(QStringLiteral("appearanceDescription"))->property("text").toString(),
              QStringLiteral("Выбранная тема включена постоянно"));
    EXPECT_EQ(picker.find(QStringLiteral("appearanceShortTitle"))->property("text").toString(),
              QStringLiteral("Тёмная"));
    EXPECT_TRUE(picker.root()->property("presented").toBool()); // the options stay open

    QTest::keyClick(&picker.window(), Qt::Key_Escape);
    picker.settle();
    EXPECT_FALSE(picker.root()->property("presented").toBool());
    EXPECT_EQ(controller.mode(), AppearanceMode::dark);
    // One entry from construction and one from the click: Escape neither applies a theme again nor
    // takes the chosen one back.
    EXPECT_EQ(applied, (QStringList{"none", "dark"}));
    EXPECT_FALSE(picker.find(QStringLiteral("appearanceSettingsNotice"))->isVisible());
}

// Escape closes the options as soon as the button opened them, before any row was
// touched, and leaves the mode as it was.
TEST_F(AppearancePickerScene, EscapeClosesTheOptionsAsSoonAsTheyOpen) {
    Scene picker(QStringLiteral("AppearancePicker.qml"), {{"controller", object(&controller)}}, {320, 260});
    // The second round shows that the options can be opened again after Escape and closed the same
    // way.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        picker.click(QStringLiteral("appearanceButton"));
        ASSERT_TRUE(picker.root()->property("presented").toBool());
        QTest::keyClick(&picker.window(), Qt::Key_Escape);
        picker.settle();
        EXPECT_FALSE(picker.root()->property("presented").toBool());
    }
    EXPECT_EQ(controller.mode(), AppearanceMode::system);
    // Only the entry from construction, so opening and closing applied nothing.
    EXPECT_EQ(applied, QStringList{"none"});
}

// A choice the settings could not write (a full disk, through the controller's seam)
// is in force and checked, and the options say why it is not kept; a later choice
// that is written takes the notice away.
TEST_F(AppearancePickerScene, TheOptionsSayWhenAChoiceCouldNotBeSaved) {
    // Captured by reference in the write callback below, so the test can switch from failing to
    // succeeding writes without a new controller.
    std::optional<std::string> failure =
        "Файл «~/.config/Sorvel/Sorvel.ini» не записан: недостаточно места на диске";
    // The empty third argument means that there is no standing reason against saving; the last one
    // replaces the write and returns its error, or nothing when it worked.
    AppearanceController failing{settings, [](std::optional<Appearance>) {}, std::nullopt,
                                 [&](const QString&, const QVariant&) {
                                     return failure;
                                 }};
    Scene picker(QStringLiteral("AppearancePicker.qml"), {{"controller", object(&failing)}}, {320, 420});
    picker.click(QStringLiteral("appearanceButton"));
    QQuickItem* notice = picker.find(QStringLiteral("appearanceSettingsNotice"));
    EXPECT_FALSE(notice->isVisible());

    picker.click(QStringLiteral("appearanceOption2"));
    EXPECT_EQ(failing.mode(), AppearanceMode::dark);
    // The row stays checked and the mode changes although the write failed, so the choice holds
    // for this run.
    EXPECT_TRUE(picker.find(QStringLiteral("appearanceOption2"))->property("checked").toBool());
    EXPECT_EQ(picker.find(QStringLiteral("appearanceShortTitle"))->property("text").toString(),
              QStringLiteral("Тёмная"));
    EXPECT_TRUE(notice->isVisible());
    // The notice is the error text, a full stop and then a fixed sentence about how long the
    // choice lasts.
    EXPECT_EQ(notice->property("text").toString(),
              QStringLiteral("Файл «~/.config/Sorvel/Sorvel.ini» не записан: недостаточно места на диске. "
                             "Настройки действуют только до закрытия программы."));
    picker.saveScreenshots("appearance-options-not-saved");

    // From here on the callback reports success, so the next click counts as saved.
    failure.reset();
    picker.click(QStringLiteral("appearanceOption1"));
    EXPECT_EQ(failing.mode(), AppearanceMode::light);
    EXPECT_FALSE(notice->isVisible());
}

TEST_F(AppearancePickerScene, TheOptionsSayWhyAChoiceIsNotKept) {
    // The reason is given at construction, before any write, so the notice is there at the first
    // opening without a choice being made.
    AppearanceController refused{settings, [](std::optional<Appearance>) {},
                                 "Файл «~/.config/Sorvel/Sorvel.ini» является символической ссылкой"};
    Scene picker(QStringLiteral("AppearancePicker.qml"), {{"controller", object(&refused)}}, {320, 420});
    picker.click(QStringLiteral("appearanceButton"));
    QQuickItem* notice = picker.find(QStringLiteral("appearanceSettingsNotice"));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->property("text").toString(),
              QStringLiteral("Файл «~/.config/Sorvel/Sorvel.ini» является символической ссылкой. "
                             "Настройки действуют только до закрытия программы."));
    // The full text needs more than one line, so it has to wrap instead of being cut off.
    EXPECT_GT(notice->property("lineCount").toInt(), 1);
    picker.saveScreenshots("appearance-options-not-kept");
}

} // namespace
} // namespace sorvel::test
