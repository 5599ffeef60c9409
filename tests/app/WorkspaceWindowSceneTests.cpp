#include <QColor>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <random>
#include <tuple>

#include <gtest/gtest.h>
#include <state/workspace/WorkspaceStateFixture.hpp>
#include <unistd.h>

#include <app/state/cleanup/CleanupScreenState.hpp>
#include <app/state/system/DiskView.hpp>
#include <app/state/workspace/WorkspaceState.hpp>
#include <app/ui/DialogFolderChooser.hpp>
#include <core/ScriptedActivityChecker.hpp>
#include <core/evaluation/EvaluationFixtures.hpp>
#include <support/BundleFixtures.hpp>
#include <system/update/LatchedPolicyFetcher.hpp>
#include <system/update/UpdatePolicyFixtures.hpp>

#include "WindowHarness.hpp"

namespace sorvel::test {
namespace {

using namespace std::chrono_literals;

WindowOptions withFetcher(std::shared_ptr<UpdatePolicyFetching> fetcher) {
    WindowOptions options;
    options.fetcher = std::move(fetcher);
    return options;
}

enum Section { overview, applications, clean, disk, system, maintenance, history };

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
    const QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

TEST(WorkspaceWindowScene, OpensAtItsSizesWithItsTitleAndTheFileMenu) {
    WindowHarness harness;
    QQuickWindow& window = harness.window();
    const int menu = static_cast<int>(harness.find(QStringLiteral("menuBar"))->implicitHeight());
    EXPECT_GT(menu, 0);
    EXPECT_EQ(window.title(), QStringLiteral("Sorvel"));
    // The program shows the window, not Main.qml.
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.minimumWidth(), 900);
    EXPECT_EQ(window.minimumHeight(), 680 + menu);
    EXPECT_EQ(window.width(), 980);
    EXPECT_EQ(window.height(), 820 + menu);
    // The desktop's title bar stays.
    EXPECT_FALSE(window.flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(harness.findObject(QStringLiteral("fileMenu"))->property("title").toString(),
              QStringLiteral("Файл"));
    EXPECT_EQ(harness.findObject(QStringLiteral("pickApplicationCommand"))->property("text").toString(),
              QStringLiteral("Выбрать приложение…"));
    EXPECT_EQ(harness.findObject(QStringLiteral("refreshCommand"))->property("text").toString(),
              QStringLiteral("Обновить"));
    EXPECT_EQ(harness.findObject(QStringLiteral("checkUpdatesCommand"))->property("text").toString(),
              QStringLiteral("Проверить обновления…"));
    // The menu ends with the way out, as a desktop program's File menu does.
    QObject* fileMenu = harness.findObject(QStringLiteral("fileMenu"));
    QQuickItem* last = nullptr;
    QMetaObject::invokeMethod(fileMenu, "itemAt", Q_RETURN_ARG(QQuickItem*, last),
                              Q_ARG(int, fileMenu->property("count").toInt() - 1));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->objectName().toStdString(), "quitCommand");
    EXPECT_EQ(last->property("text").toString().toStdString(), "Выход");
    // The open menu names the keys that work beside its commands.
    QMetaObject::invokeMethod(harness.findObject(QStringLiteral("fileMenu")), "open");
    harness.settle();
    for (const auto& [key, shown] :
         {std::pair{"pickApplicationCommandKey", "Ctrl+O"}, std::pair{"refreshCommandKey", "Ctrl+R"},
          std::pair{"quitCommandKey", "Ctrl+Q"}}) {
        QQuickItem* label = harness.findVisible(QString::fromUtf8(key));
        ASSERT_TRUE(label) << key;
        EXPECT_EQ(label->property("text").toString(), QString::fromUtf8(shown)) << key;
        EXPECT_GT(label->width(), 0) << key;
    }
    // No entry is cut: each command's whole text fits beside its key.
    for (const char* command :
         {"pickApplicationCommand", "refreshCommand", "checkUpdatesCommand", "quitCommand"}) {
        auto* item = qobject_cast<QQuickItem*>(harness.findObject(QString::fromUtf8(command)));
        ASSERT_TRUE(item) << command;
        EXPECT_GE(item->width(), item->implicitWidth()) << command;
    }
    EXPECT_FALSE(harness.findVisible(QStringLiteral("checkUpdatesCommandKey")));
    QMetaObject::invokeMethod(harness.findObject(QStringLiteral("fileMenu")), "close");
    harness.settle();
    EXPECT_EQ(harness.composition().workspace().section(), WorkspaceSection::overview);
    EXPECT_TRUE(harness.findVisible(QStringLiteral("overviewSection")));

    // A new sort order starts in its own direction.
    AppState& state = harness.composition().appState();
    state.setSort(SortOrder::size);
    EXPECT_FALSE(state.ascending());
    state.setSort(SortOrder::name);
    EXPECT_TRUE(state.ascending());
    harness.expectNoWarnings();
}

// A path's tooltip is one box the window shares: it takes the theme's colours, the
// dark ones too, never Qt's white box.
TEST(WorkspaceWindowScene, TheTooltipsTakeTheThemesColours) {
    WindowHarness harness;
    QObject* window = &harness.window();
    for (const auto& [dark, base, text] : {std::tuple{false, QColor(0xFCFDFF), QColor(0x172C4A)},
                                           std::tuple{true, QColor(0x192738), QColor(0xF3F7FC)}}) {
        const SchemeScope scheme(dark);
        harness.settle();
        auto* palette = window->property("palette").value<QObject*>();
        ASSERT_TRUE(palette);
        EXPECT_EQ(palette->property("toolTipBase").value<QColor>(), base) << dark;
        EXPECT_EQ(palette->property("toolTipText").value<QColor>(), text) << dark;
    }
    harness.expectNoWarnings();
}

void click(WindowHarness& harness, QQuickItem* item) {
    QTest::mouseClick(&harness.window(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    harness.settle();
}

// The shown item of that name lies wholly below the other one.
void expectBelow(WindowHarness& harness, const char* upper, const char* lower) {
    QQuickItem* top = harness.findVisible(QString::fromUtf8(upper));
    QQuickItem* bottom = harness.findVisible(QString::fromUtf8(lower));
    ASSERT_TRUE(top && bottom) << upper << " " << lower;
    EXPECT_GT(top->height(), 0) << upper;
    EXPECT_GE(bottom->mapToScene({0, 0}).y(), top->mapToScene({0, top->height()}).y())
        << lower << " under " << upper;
}

void clickRail(WindowHarness& harness, int section) {
    QQuickItem* rail = harness.find(QStringLiteral("rail-%1").arg(section));
    ASSERT_TRUE(rail);
    click(harness, rail);
}

TEST(WorkspaceWindowScene, ReachesEverySectionAndTab) {
    WindowHarness harness;
    WorkspaceState& workspace = harness.composition().workspace();
    struct Case {
        int section;
        const char* title;
        // The screen of each tab; one for a section without tabs.
        std::vector<const char*> contents;
    };
    const Case cases[] = {
        {overview, "Обзор", {"overviewSection"}},
        {applications, "Приложения", {"applicationsSection", "applicationsSection"}},
        {clean,
         "Очистка",
         {"smartCleanupSection", "cleanupFilesSection", "folderScanScreen", "folderScanScreen"}},
        {disk, "Диск", {"diskSection"}},
        {system, "Система", {"systemStatusSection", "systemModulesSection", "systemModulesSection"}},
        {maintenance, "Обслуживание", {"maintenanceSection"}},
        {history, "История", {"historySection"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        clickRail(harness, c.section);
        EXPECT_EQ(workspace.sectionValue(), c.section);
        EXPECT_EQ(harness.find(QStringLiteral("sectionTitle"))->property("text").toString(),
                  QString::fromUtf8(c.title));
        const bool tabbed = c.contents.size() > 1;
        EXPECT_EQ(harness.find(QStringLiteral("tabs"))->isVisible(), tabbed);
        if (!tabbed) {
            EXPECT_TRUE(harness.findVisible(QString::fromUtf8(c.contents.front())));
        }
        if (c.section == history) {
            expectBelow(harness, "headingTitle", "headingSubtitle");
            expectBelow(harness, "headingSubtitle", "historyEmpty");
        }
        for (std::size_t tab = 0; tabbed && tab < c.contents.size(); ++tab) {
            QQuickItem* button = harness.findVisible(QStringLiteral("tab%1").arg(tab));
            ASSERT_TRUE(button);
            click(harness, button);
            EXPECT_TRUE(button->property("selected").toBool()) << tab;
            EXPECT_TRUE(harness.findVisible(QString::fromUtf8(c.contents[tab]))) << tab;
            harness.saveScreenshots("window-section-" + std::to_string(c.section) + "-tab-" +
                                    std::to_string(tab));
        }
        if (!tabbed) {
            harness.saveScreenshots("window-section-" + std::to_string(c.section));
        }
    }
    harness.expectNoWarnings();
}

// The status screen samples only while it is shown: leaving its tab or the
// section stops the loop.
TEST(WorkspaceWindowScene, TheStatusScreenSamplesOnlyWhileItIsShown) {
    WindowHarness harness;
    WorkspaceState& workspace = harness.composition().workspace();
    clickRail(harness, system);
    ASSERT_TRUE(harness.findVisible(QStringLiteral("systemStatusSection")));
    EXPECT_TRUE(workspace.monitoringVisible());
    ASSERT_TRUE(waitFor([&] { return workspace.systemMonitoring(); }));
    workspace.selectSystemTab(SystemTab::startup);
    harness.settle();
    EXPECT_FALSE(workspace.monitoringVisible());
    ASSERT_TRUE(waitFor([&] { return !workspace.systemMonitoring(); }));
    workspace.selectSystemTab(SystemTab::status);
    harness.settle();
    ASSERT_TRUE(waitFor([&] { return workspace.systemMonitoring(); }));
    clickRail(harness, history);
    EXPECT_FALSE(workspace.monitoringVisible());
    ASSERT_TRUE(waitFor([&] { return !workspace.systemMonitoring(); }));
    harness.expectNoWarnings();
}

TEST(WorkspaceWindowScene, TheShortcutsFireWithTheMenuClosedAndAFieldFocused) {
    WindowHarness harness;
    AppState& state = harness.composition().appState();
    WorkspaceState& workspace = harness.composition().workspace();
    workspace.navigate(WorkspaceSection::applications);
    harness.settle();
    ASSERT_TRUE(waitFor([&] { return !state.loading(); }));
    QQuickItem* search = harness.findVisible(QStringLiteral("searchField"));
    ASSERT_TRUE(search);
    search->forceActiveFocus();
    ASSERT_TRUE(search->hasActiveFocus());

    QSignalSpy loading(&state, &AppState::loadingChanged);
    QTest::keyClick(&harness.window(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_GE(loading.count(), 1) << "Ctrl+R refreshes the section";
    ASSERT_TRUE(waitFor([&] { return !state.loading(); }));
    EXPECT_TRUE(search->hasActiveFocus());
    harness.expectNoWarnings();
}

// "Выход" and Ctrl+Q (a text field focused) close the window as its close button
// does: the window's own closing path, once.
TEST(WorkspaceWindowScene, ExitAndControlQCloseTheWindowAsItsCloseButtonDoes) {
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Ctrl+Q" : "Выход");
        WindowHarness harness;
        QQuickWindow& window = harness.window();
        QSignalSpy closing(&window, &QQuickWindow::closing);
        if (byKey) {
            QQuickItem* field = nullptr;
            harness.composition().workspace().navigate(WorkspaceSection::applications);
            harness.settle();
            field = harness.findVisible(QStringLiteral("searchField"));
            ASSERT_TRUE(field);
            field->forceActiveFocus();
            QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        } else {
            QMetaObject::invokeMethod(harness.findObject(QStringLiteral("fileMenu")), "open");
            harness.settle();
            QQuickItem* item = harness.findVisible(QStringLiteral("quitCommand"));
            ASSERT_TRUE(item);
            QTest::mouseClick(&window, Qt::LeftButton, {},
                              item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        }
        harness.settle();
        EXPECT_EQ(closing.count(), 1);
        EXPECT_FALSE(window.isVisible());
        harness.expectNoWarnings();
    }
}

// The appearance options close on Escape as soon as they open, the search field
// focused before them or not, and the window's way out still works while they or
// the File menu are open: Ctrl+Q closes the window, once.
TEST(WorkspaceWindowScene, TheAppearanceOptionsCloseOnEscapeAndControlQQuitsWhileTheyAreOpen) {
    enum class Open { appearanceOptions, fileMenu };
    for (const auto& [open, key, name] :
         {std::tuple{Open::appearanceOptions, Qt::Key_Escape, "the options, Escape"},
          std::tuple{Open::appearanceOptions, Qt::Key_Q, "the options, Ctrl+Q"},
          std::tuple{Open::fileMenu, Qt::Key_Q, "the File menu, Ctrl+Q"}}) {
        SCOPED_TRACE(name);
        WindowHarness harness;
        QQuickWindow& window = harness.window();
        QSignalSpy closing(&window, &QQuickWindow::closing);
        harness.composition().workspace().navigate(WorkspaceSection::applications);
        harness.settle();
        QQuickItem* field = harness.findVisible(QStringLiteral("searchField"));
        ASSERT_TRUE(field);
        field->forceActiveFocus();
        QObject* popup =
            harness.findObject(QString::fromUtf8(open == Open::fileMenu ? "fileMenu" : "appearancePopup"));
        ASSERT_TRUE(popup);
        if (open == Open::fileMenu) {
            QMetaObject::invokeMethod(popup, "open");
            harness.settle();
        } else {
            harness.clickShown("appearanceButton");
        }
        ASSERT_TRUE(popup->property("opened").toBool());
        QTest::keyClick(&window, key, key == Qt::Key_Q ? Qt::ControlModifier : Qt::NoModifier);
        harness.settle();
        if (key == Qt::Key_Escape) {
            EXPECT_FALSE(popup->property("opened").toBool());
            EXPECT_EQ(closing.count(), 0);
            EXPECT_TRUE(window.isVisible());
        } else {
            EXPECT_EQ(closing.count(), 1);
            EXPECT_FALSE(window.isVisible());
        }
        harness.expectNoWarnings();
    }
}

// A settings file of random bytes: the window starts, its lower message says once
// that the file was damaged and where it was kept, and the appearance starts anew.
TEST(WorkspaceWindowScene, ADamagedSettingsFileIsToldInTheWindowsMessage) {
    std::string junk(400, '\0');
    std::mt19937 draw(400);
    for (char& byte : junk) {
        byte = static_cast<char>(draw() & 0xFF);
    }
    WindowOptions options;
    options.prepareHome = [&](const std::string& home) {
        makeFolder(home + "/.config/Sorvel", 0700);
        writeFile(home + "/.config/Sorvel/Sorvel.ini", junk);
    };
    testing::internal::CaptureStderr();
    WindowHarness harness(std::move(options));
    const std::string printed = testing::internal::GetCapturedStderr();
    const std::string notice = "Файл «~/.config/Sorvel/Sorvel.ini» повреждён: он сохранён рядом как "
                               "«Sorvel.ini.damaged», а настройки сброшены.";
    const std::size_t said = printed.find("Sorvel: " + notice + "\n");
    EXPECT_NE(said, std::string::npos) << printed;
    EXPECT_EQ(printed.find(notice, said + notice.size()), std::string::npos) << "said once: " << printed;
    QQuickItem* banner = harness.findVisible(QStringLiteral("messageBanner"));
    ASSERT_TRUE(banner);
    QQuickItem* text = nullptr;
    for (QQuickItem* candidate : harness.findAll(QStringLiteral("messageText"))) {
        if (banner->isAncestorOf(candidate)) {
            text = candidate;
        }
    }
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("text").toString().toStdString(), notice);
    EXPECT_EQ(harness.composition().workspace().message(), notice);
    EXPECT_EQ(readFile(harness.home() + "/.config/Sorvel/Sorvel.ini.damaged"), junk);
    EXPECT_FALSE(entryExists(harness.home() + "/.config/Sorvel/Sorvel.ini"));
    EXPECT_EQ(harness.findVisible(QStringLiteral("appearanceShortTitle"))->property("text").toString(),
              QStringLiteral("Авто"));
    harness.saveScreenshots("window-damaged-settings");
    harness.clickShown("closeMessage");
    EXPECT_FALSE(harness.findVisible(QStringLiteral("messageBanner")));
    // Told in the window alone: the appearance options have nothing to say of it.
    harness.clickShown("appearanceButton");
    EXPECT_FALSE(harness.findVisible(QStringLiteral("appearanceSettingsNotice")));
    harness.expectNoWarnings();
}

// Ctrl+O asks for an application with the window's folder chooser and shows the
// picked bundle selected in the applications section.
TEST(WorkspaceWindowScene, ControlOPicksAnApplicationAndShowsItSelected) {
    WindowOptions options;
    options.prepareHome = [](const std::string& home) {
        makeFolder(home + "/Downloads", 0700);
        makeBundle(home + "/Downloads/Tool.app", "org.example.tool", "Tool");
    };
    WindowHarness harness(std::move(options));
    AppState& state = harness.composition().appState();
    WorkspaceState& workspace = harness.composition().workspace();
    ASSERT_TRUE(waitFor([&] { return !state.loading(); }));
    DialogFolderChooser& chooser = harness.program().folders();
    EXPECT_EQ(chooser.openDialog(), nullptr);

    QTest::keyClick(&harness.window(), Qt::Key_O, Qt::ControlModifier);
    harness.settle();
    QObject* dialog = chooser.openDialog();
    ASSERT_NE(dialog, nullptr) << "Ctrl+O opens the folder chooser";
    EXPECT_EQ(dialog->property("currentFolder").toUrl(),
              QUrl::fromLocalFile(QString::fromStdString(harness.home())));
    const std::string bundle = harness.home() + "/Downloads/Tool.app";
    dialog->setProperty("selectedFolder", QUrl::fromLocalFile(QString::fromStdString(bundle)));
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(waitFor([&] { return state.selectedID() == bundle; })) << state.message().value_or("");
    EXPECT_EQ(workspace.section(), WorkspaceSection::applications);
    harness.settle();
    EXPECT_TRUE(harness.findVisible(QStringLiteral("applicationsSection")));
    harness.expectNoWarnings();
}

TEST(WorkspaceWindowScene, ARequiredUpdateBlocksTheWindowAndItsShortcuts) {
    const auto fetcher = std::make_shared<LatchedFetcher>();
    fetcher->answer(updatePolicy(12, 12, "3.2"));
    WindowHarness harness(withFetcher(fetcher));
    UpdateGate& gate = harness.composition().updateGate();
    harness.composition().updates()->waitForCheck();
    ASSERT_TRUE(waitFor([&] { return gate.blocking(); }));
    harness.settle();
    EXPECT_TRUE(harness.find(QStringLiteral("blockingUpdateScreen"))->isVisible());
    EXPECT_FALSE(harness.find(QStringLiteral("workspaceWindow"))->isVisible());
    EXPECT_FALSE(harness.findObject(QStringLiteral("pickApplicationCommand"))->property("enabled").toBool());
    EXPECT_FALSE(harness.findObject(QStringLiteral("refreshCommand"))->property("enabled").toBool());
    EXPECT_TRUE(harness.findObject(QStringLiteral("checkUpdatesCommand"))->property("enabled").toBool());

    AppState& state = harness.composition().appState();
    ASSERT_TRUE(waitFor([&] { return !state.loading(); }));
    harness.composition().workspace().navigate(WorkspaceSection::applications);
    ASSERT_TRUE(waitFor([&] { return !state.loading(); }));
    QSignalSpy loading(&state, &AppState::loadingChanged);
    QTest::keyClick(&harness.window(), Qt::Key_R, Qt::ControlModifier);
    harness.settle();
    EXPECT_EQ(loading.count(), 0);
    harness.saveScreenshots("window-update-required");
}

// The blocking screen replaces the window's content with its sheets: a sheet open
// when the requirement arrives is no longer shown.
TEST(WorkspaceWindowScene, ARequiredUpdateHidesTheSheetsOfTheContent) {
    const auto fetcher = std::make_shared<LatchedFetcher>();
    fetcher->hold();
    fetcher->answer(updatePolicy(12, 12, "3.2"));
    WindowHarness harness(withFetcher(fetcher));
    WorkspaceState& workspace = harness.composition().workspace();
    workspace.navigate(WorkspaceSection::clean);
    workspace.selectCleanTab(CleanTab::smart);
    workspace.setSmartCleanupConsent(true);
    harness.settle();
    ASSERT_TRUE(harness.findVisible(QStringLiteral("consentTitle")));

    fetcher->release();
    harness.composition().updates()->waitForCheck();
    ASSERT_TRUE(waitFor([&] { return harness.composition().updateGate().blocking(); }));
    harness.settle();
    EXPECT_TRUE(harness.find(QStringLiteral("blockingUpdateScreen"))->isVisible());
    EXPECT_FALSE(harness.findVisible(QStringLiteral("consentTitle")));
    harness.saveScreenshots("window-update-required-over-sheet");
}

TEST(WorkspaceWindowScene, TheUserClosingTheSheetDismissesTheBuildAModelCloseDoesNothing) {
    const auto fetcher = std::make_shared<LatchedFetcher>();
    fetcher->answer(updatePolicy(10, 12, "3.2"));
    WindowHarness harness(withFetcher(fetcher));
    AppUpdateController& controller = *harness.composition().updates();
    controller.waitForCheck();
    UpdateGate& gate = harness.composition().updateGate();
    ASSERT_TRUE(waitFor([&] { return gate.sheetValue() == 1; }));
    harness.settle();
    ASSERT_TRUE(harness.findVisible(QStringLiteral("laterButton")));
    EXPECT_EQ(harness.findVisible(QStringLiteral("updateTitle"))->property("text").toString(),
              QStringLiteral("Доступно обновление Sorvel"));
    harness.saveScreenshots("window-update-recommended");

    // Escape is the user's close.
    QTest::keyClick(&harness.window(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return gate.sheetValue() == 0; }));
    EXPECT_EQ(controller.state().dismissedBuild, 12);

    // A manual check with the same build dismissed shows the sheet; the controller
    // ending the manual result closes it and records nothing more.
    fetcher->answer(updatePolicy(10, 13, "3.3"));
    gate.checkManually();
    controller.waitForCheck();
    ASSERT_TRUE(waitFor([&] { return gate.sheetValue() == 1; }));
    controller.dismissRecommendation();
    controller.setPresentsManualResult(false);
    ASSERT_TRUE(waitFor([&] { return gate.sheetValue() == 0; }));
    harness.settle();
    EXPECT_EQ(controller.state().dismissedBuild, 13);
    harness.expectNoWarnings();
}

TEST(WorkspaceWindowScene, TheUpdateScreensKeepTheirWidthsAndTheirButtonsInView) {
    const auto fetcher = std::make_shared<LatchedFetcher>();
    UpdatePolicy policy = updatePolicy(12, 12, "3.2");
    std::string message;
    for (int line = 0; line < 40; ++line) {
        message += "Строка пояснения " + std::to_string(line) + ".\n";
    }
    policy.message = message;
    fetcher->answer(policy);
    WindowHarness harness(withFetcher(fetcher));
    harness.composition().updates()->waitForCheck();
    ASSERT_TRUE(waitFor([&] { return harness.composition().updateGate().blocking(); }));
    harness.settle();
    QQuickItem* stack = harness.findVisible(QStringLiteral("updateStack"));
    ASSERT_TRUE(stack);
    EXPECT_LE(stack->width(), 560 - 80);
    QQuickItem* scroll = harness.findVisible(QStringLiteral("updateMessageScroll"));
    ASSERT_TRUE(scroll);
    EXPECT_LE(scroll->height(), 180);
    EXPECT_TRUE(harness.findVisible(QStringLiteral("updateRequiredNote")));
    for (const char* name : {"downloadButton", "retryButton", "laterButton"}) {
        QQuickItem* button = harness.findVisible(QString::fromUtf8(name));
        ASSERT_TRUE(button) << name;
        const QRectF inWindow = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        EXPECT_TRUE(QRectF(0, 0, harness.window().width(), harness.window().height()).contains(inWindow))
            << name;
    }
    EXPECT_EQ(harness.findVisible(QStringLiteral("laterButton"))->property("text").toString(),
              QStringLiteral("Завершить Sorvel"));
    EXPECT_EQ(harness.findVisible(QStringLiteral("updateVersion"))->property("text").toString(),
              QStringLiteral("Версия 3.2"));
    harness.saveScreenshots("window-update-long-message");
}

// The overview's button leads to the smart cleanup and gives the consent; the
// consent sheet's start runs it, which deletes the old npm log and keeps the young
// one, and the result reaches the history section. The only fake: an activity
// checker that finds nothing running.
TEST(WorkspaceWindowScene, ASmartCleanupFromTheOverviewDeletesTheOldLogAndKeepsTheYoungOne) {
    WindowOptions options;
    options.cleanupActivity = std::make_shared<ScriptedActivityChecker>();
    options.prepareHome = [](const std::string& home) {
        makeFolder(home + "/.npm", 0700);
        makeFolder(home + "/.npm/_logs", 0700);
        writeFile(home + "/.npm/_logs/old.log", "old");
        dateEntry(home + "/.npm/_logs/old.log", 10 * 86'400);
        writeFile(home + "/.npm/_logs/young.log", "young");
    };
    WindowHarness harness(std::move(options));
    WorkspaceState& workspace = harness.composition().workspace();
    ASSERT_TRUE(waitFor([&] { return workspace.exclusionsReady(); }));
    QQuickItem* button = harness.findVisible(QStringLiteral("smartCleanupButton"));
    ASSERT_TRUE(button);
    click(harness, button);
    EXPECT_EQ(workspace.section(), WorkspaceSection::clean);
    EXPECT_EQ(workspace.cleanTab(), CleanTab::smart);
    EXPECT_TRUE(workspace.smartCleanupConsent());
    EXPECT_EQ(workspace.smartCleanupState(), SmartCleanupState::ready) << "the button starts nothing";
    EXPECT_TRUE(harness.findVisible(QStringLiteral("smartCleanupSection")));
    QQuickItem* title = harness.findVisible(QStringLiteral("consentTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Начать умную очистку?"));
    // The window shows through the sheet's dimmer (the light backdrop at the edge).
    EXPECT_GT(harness.window().grabWindow().pixelColor(4, harness.window().height() / 2).lightness(), 120);
    harness.saveScreenshots("window-smart-consent");

    QQuickItem* start = harness.findVisible(QStringLiteral("consentStart"));
    ASSERT_TRUE(start);
    click(harness, start);
    ASSERT_TRUE(waitFor(
        [&] {
            return workspace.smartCleanupState() == SmartCleanupState::completed &&
                   !workspace.smartCleanupSessionRunning();
        },
        60s))
        << static_cast<int>(workspace.smartCleanupState());
    EXPECT_FALSE(entryExists(harness.home() + "/.npm/_logs/old.log"));
    EXPECT_TRUE(entryExists(harness.home() + "/.npm/_logs/young.log"));
    AppState& state = harness.composition().appState();
    ASSERT_TRUE(waitFor([&] { return !state.history().empty(); }));
    bool oldDeleted = false;
    for (const RemovalItemResult& item : state.history().front()->items) {
        oldDeleted = oldDeleted || item.originalURL.path().ends_with("/.npm/_logs/old.log");
    }
    EXPECT_TRUE(oldDeleted);
    harness.settle();
    harness.saveScreenshots("window-smart-result");

    // The history section lists the run; its items open on request.
    clickRail(harness, history);
    ASSERT_TRUE(harness.findVisible(QStringLiteral("historySection")));
    EXPECT_FALSE(harness.findVisible(QStringLiteral("historyEmpty")));
    QQuickItem* entry = harness.findVisible(QStringLiteral("removalEntry0"));
    ASSERT_TRUE(entry);
    // The heading keeps its lines apart and above the entries.
    expectBelow(harness, "headingTitle", "headingSubtitle");
    expectBelow(harness, "headingSubtitle", "removalEntry0");
    QQuickItem* disclosure = harness.findVisible(QStringLiteral("entryDisclosure"));
    ASSERT_TRUE(disclosure);
    click(harness, disclosure);
    QStringList paths;
    for (QQuickItem* item : harness.findAll(QStringLiteral("itemPath"))) {
        if (item->isVisible()) {
            paths.append(item->property("text").toString());
        }
    }
    EXPECT_TRUE(paths.contains(QString::fromStdString(harness.home() + "/.npm/_logs/old.log")))
        << paths.join(", ").toStdString();
    harness.saveScreenshots("window-history-after-smart-cleanup");

    workspace.navigate(WorkspaceSection::overview);
    harness.settle();
    EXPECT_FALSE(harness.find(QStringLiteral("recentNote"))->isVisible());
    EXPECT_TRUE(harness.findVisible(QStringLiteral("recentRow")));
    harness.saveScreenshots("window-after-smart-cleanup");
}

// A list made again over the report it shows (the files tab and the disk section
// left and entered after their scans) makes its header once, and the program then
// ends without a word from Qt: a header that moved its list while the list was still
// making it made the list make it again, inside the first making, which Qt refused
// ("Cannot create new component instance before completing the previous") and then
// completed twice (the engine counted -1 creations under way as it went).
TEST(WorkspaceWindowScene, ListsMadeAgainOverTheirReportsMakeTheirHeadersOnce) {
    WindowOptions options;
    options.cleanupActivity = std::make_shared<ScriptedActivityChecker>();
    options.prepareHome = [](const std::string& home) {
        makeFolder(home + "/.cache/org.example.tool", 0700);
        writeFile(home + "/.cache/org.example.tool/cache.bin", "cache");
        makeFolder(home + "/Area", 0700);
        writeFile(home + "/Area/film.mkv");
        ASSERT_EQ(::truncate((home + "/Area/film.mkv").c_str(), 104'857'600), 0);
    };
    WindowHarness harness(std::move(options));
    WorkspaceState& workspace = harness.composition().workspace();
    ASSERT_TRUE(waitFor([&] { return workspace.exclusionsReady(); }));
    const auto tab = [&](int index) {
        QQuickItem* button = harness.findVisible(QStringLiteral("tab%1").arg(index));
        ASSERT_TRUE(button);
        click(harness, button);
    };

    clickRail(harness, clean);
    tab(1);
    QQuickItem* files = harness.findVisible(QStringLiteral("cleanupFilesSection"));
    ASSERT_TRUE(files);
    auto* screen = qobject_cast<CleanupScreenState*>(files->property("screen").value<QObject*>());
    ASSERT_TRUE(screen);
    harness.clickShown("firstScan");
    ASSERT_TRUE(waitFor([&] { return screen->hasReport() && screen->settle(0) && screen->listShown(); }));
    harness.settle();
    tab(0);
    tab(1);
    QQuickItem* rows = harness.findVisible(QStringLiteral("filesRows"));
    ASSERT_TRUE(rows);
    EXPECT_GT(rows->property("count").toInt(), 0);
    EXPECT_TRUE(rows->property("atYBeginning").toBool());
    harness.expectNoWarnings();

    clickRail(harness, disk);
    workspace.chooseDiskRoot(URL::fileURL(harness.home() + "/Area", true));
    harness.settle();
    harness.clickShown("analyze");
    ASSERT_TRUE(waitFor([&] {
        return !workspace.diskScanning() && workspace.diskReport() &&
               workspace.report(CleanupScanMode::disk) != nullptr;
    }));
    QQuickItem* section = harness.findVisible(QStringLiteral("diskSection"));
    ASSERT_TRUE(section);
    auto* diskView = qobject_cast<DiskView*>(section->property("disk").value<QObject*>());
    ASSERT_TRUE(diskView);
    ASSERT_TRUE(waitFor([&] { return !diskView->publishing(); }));
    ASSERT_TRUE(diskView->candidates().settle(hungBound));
    ASSERT_TRUE(waitFor([&] { return !diskView->publishing(); }));
    harness.settle();
    clickRail(harness, overview);
    clickRail(harness, disk);
    rows = harness.findVisible(QStringLiteral("diskRows"));
    ASSERT_TRUE(rows);
    EXPECT_GT(rows->property("count").toInt(), 0);
    EXPECT_TRUE(rows->property("atYBeginning").toBool());
    harness.expectNoWarnings();
    harness.quit();
}

// The disk section's footer removes a large file only through the cleanup
// confirmation: the first press prepares the plan and asks, cancelling keeps the
// file, confirming deletes it. The preparation and the removal list every process's
// open files, which a machine whose every core is busy takes a while to give: what
// waits on them waits as long as the lister's own guard allows.
TEST(WorkspaceWindowScene, TheDiskFooterDeletesALargeFileOnlyAfterTheConfirmation) {
    constexpr auto openFilesChecked = 150s;
    WindowOptions options;
    options.prepareHome = [](const std::string& home) {
        makeFolder(home + "/Area", 0700);
        makeFolder(home + "/Area/Видео", 0700);
        writeFile(home + "/Area/Видео/film.mkv");
        ASSERT_EQ(::truncate((home + "/Area/Видео/film.mkv").c_str(), 104'857'600), 0);
    };
    WindowHarness harness(std::move(options));
    WorkspaceState& workspace = harness.composition().workspace();
    ASSERT_TRUE(waitFor([&] { return workspace.exclusionsReady(); }));
    const std::string film = harness.home() + "/Area/Видео/film.mkv";
    clickRail(harness, disk);
    workspace.chooseDiskRoot(URL::fileURL(harness.home() + "/Area", true));
    harness.settle();
    EXPECT_FALSE(harness.findVisible(QStringLiteral("diskFooter"))) << "no footer before a scan";
    QQuickItem* analyze = harness.findVisible(QStringLiteral("analyze"));
    ASSERT_TRUE(analyze);
    click(harness, analyze);
    ASSERT_TRUE(waitFor(
        [&] {
            return !workspace.diskScanning() && workspace.diskReport() &&
                   workspace.report(CleanupScanMode::disk) != nullptr;
        },
        openFilesChecked));
    // The measurement reaches the disk view model over a few event-loop turns, and its
    // rows through the rows model's worker: a row chosen before then is made again.
    QQuickItem* section = harness.findVisible(QStringLiteral("diskSection"));
    ASSERT_TRUE(section);
    auto* diskView = qobject_cast<DiskView*>(section->property("disk").value<QObject*>());
    ASSERT_TRUE(diskView);
    ASSERT_TRUE(waitFor([&] { return !diskView->publishing(); }));
    ASSERT_TRUE(diskView->candidates().settle(hungBound));
    // The rows the worker brought are listed a few per turn as well.
    ASSERT_TRUE(waitFor([&] { return !diskView->publishing(); }));
    harness.settle();
    QQuickItem* footer = harness.findVisible(QStringLiteral("diskFooter"));
    ASSERT_TRUE(footer);
    QQuickItem* remove = harness.findVisible(QStringLiteral("footerDelete"));
    ASSERT_TRUE(remove);
    EXPECT_FALSE(remove->isEnabled()) << "nothing chosen";

    // The film's row, brought into view above the footer.
    QQuickItem* rows = harness.findVisible(QStringLiteral("diskRows"));
    ASSERT_TRUE(rows);
    // Its box is enabled once the rows model's worker has judged the row.
    QQuickItem* box = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            QMetaObject::invokeMethod(rows, "positionViewAtEnd");
            harness.settle();
            for (QQuickItem* item : harness.findAll(QStringLiteral("rowBox"))) {
                if (item->isVisible() && item->isEnabled()) {
                    box = item;
                }
            }
            return box != nullptr;
        },
        openFilesChecked));
    click(harness, box);
    ASSERT_EQ(workspace.cleanupSelectionIDs(CleanupScanMode::disk).size(), 1U);
    ASSERT_TRUE(waitFor([&] { return remove->isEnabled(); }));
    EXPECT_EQ(harness.findVisible(QStringLiteral("footerCount"))->property("text").toString(),
              QStringLiteral("1 объект выбран"));
    EXPECT_EQ(harness.findVisible(QStringLiteral("footerSize"))->property("text").toString(),
              QStringLiteral("104,9\u00A0МБ"));
    harness.saveScreenshots("window-disk-chosen");

    const auto sheetTitle = [&]() -> QString {
        QQuickItem* sheet = harness.findVisible(QStringLiteral("cleanupSheet"));
        if (!sheet) {
            return {};
        }
        QQuickItem* title = sheet->findChild<QQuickItem*>(QStringLiteral("headingTitle"));
        return title && title->isVisible() ? title->property("text").toString() : QString();
    };
    // The preparation proves again that nothing holds the film, over every process's
    // open files. Tests beside this one mount and unmount, and a listing that met one
    // is in doubt: the preparation then ends with the inventory's text and no plan, as
    // it should, and the button is pressed again, a few times at most.
    const auto prepared = [&] {
        for (int attempt = 0; attempt < 5; ++attempt) {
            click(harness, remove);
            const bool ended = waitFor(
                [&] {
                    QQuickItem* confirm = harness.findVisible(QStringLiteral("planDelete"));
                    return (confirm && confirm->isEnabled()) ||
                           (!workspace.cleanupPreparing() && workspace.cleanupPlan() == nullptr &&
                            workspace.messageText() ==
                                QStringLiteral("Инвентаризация открытых файлов неполная или некорректная"));
                },
                openFilesChecked);
            QQuickItem* confirm = harness.findVisible(QStringLiteral("planDelete"));
            if (!ended || (confirm && confirm->isEnabled())) {
                return;
            }
        }
    };
    prepared();
    ASSERT_TRUE(waitFor(
        [&] {
            return sheetTitle() == QStringLiteral("Удалить выбранные файлы навсегда?") &&
                   harness.findVisible(QStringLiteral("planDelete")) &&
                   harness.findVisible(QStringLiteral("planDelete"))->isEnabled();
        },
        openFilesChecked))
        << "sheet \"" << sheetTitle().toStdString() << "\", message \""
        << workspace.messageText().toStdString() << "\", preparing " << workspace.cleanupPreparing()
        << ", plan " << (workspace.cleanupPlan() != nullptr);
    EXPECT_TRUE(entryExists(film)) << "the footer only asks";
    // The plan's rows are made as the sheet's list lays them out.
    const auto planned = [&] {
        QStringList paths;
        for (QQuickItem* item : harness.findAll(QStringLiteral("planItemPath"))) {
            if (item->isVisible()) {
                paths.append(item->property("text").toString());
            }
        }
        return paths;
    };
    EXPECT_TRUE(waitFor([&] { return planned() == QStringList{QString::fromStdString(film)}; }))
        << planned().join(", ").toStdString();
    harness.saveScreenshots("window-disk-confirmation");

    click(harness, harness.findVisible(QStringLiteral("planCancel")));
    ASSERT_TRUE(waitFor([&] { return sheetTitle().isEmpty(); }));
    EXPECT_TRUE(entryExists(film)) << "cancelled";

    prepared();
    ASSERT_TRUE(waitFor(
        [&] {
            QQuickItem* confirm = harness.findVisible(QStringLiteral("planDelete"));
            return confirm && confirm->isEnabled();
        },
        openFilesChecked));
    click(harness, harness.findVisible(QStringLiteral("planDelete")));
    ASSERT_TRUE(waitFor([&] { return !entryExists(film); }, openFilesChecked));
    AppState& state = harness.composition().appState();
    ASSERT_TRUE(waitFor([&] { return !state.history().empty(); }));
    EXPECT_EQ(state.history().front()->items.at(0).originalURL.path(), film);
    ASSERT_TRUE(waitFor([&] { return !workspace.cleanupRemoving(); }));
    harness.settle();
    // Done without a failure: what it freed, in the done colours, not a warning.
    QQuickItem* message = harness.findVisible(QStringLiteral("messageBanner"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(
        message->property("text").toString().startsWith(QStringLiteral("Операция завершена: освобождено ")))
        << message->property("text").toString().toStdString();
    EXPECT_TRUE(message->property("done").toBool());
    EXPECT_FALSE(workspace.report(CleanupScanMode::disk)) << "the report showed the deleted file";
    harness.saveScreenshots("window-disk-deleted");
    // The result line stays with the screen that made it.
    EXPECT_TRUE(harness.findVisible(QStringLiteral("resultBanner")));
    for (const int other : {overview, applications, clean, system, maintenance, history}) {
        clickRail(harness, other);
        EXPECT_FALSE(harness.findVisible(QStringLiteral("resultBanner"))) << "section " << other;
    }
    clickRail(harness, disk);
    EXPECT_TRUE(harness.findVisible(QStringLiteral("resultBanner")));
    harness.expectNoWarnings();
}

// The file-access check of a scan, held on its worker until the test lets it answer.
class HeldAccessCheck final : public CleanupAccessChecking {
public:
    using CleanupAccessChecking::checkAccess;
    explicit HeldAccessCheck(CleanupAccessAssessment answer) : m_answer(std::move(answer)) {}
    CleanupAccessAssessment checkAccess(std::stop_token stop) override {
        latch.pass(stop);
        return m_answer;
    }
    Latch latch{std::chrono::seconds(30)};

private:
    const CleanupAccessAssessment m_answer;
};

QString textOf(WindowHarness& harness, const char* name) {
    QQuickItem* item = harness.findVisible(QString::fromUtf8(name));
    return item ? item->property("text").toString() : QStringLiteral("<not shown: %1>").arg(name);
}

// The preflight sheet of the files scan over the window while its check runs: the
// intro, the progress card, the retry held until the check ends and "Отмена" open.
// Escape and "Отмена" give the check up (its late answer changes nothing), a refusal
// keeps the sheet with the reason, and a check that passes closes it and scans. The
// scan's activity checker finds nothing running: what the machine's programs answer,
// and how soon on a busy machine, is no concern of the sheet.
TEST(WorkspaceWindowScene, TheFileAccessPreflightShowsOverTheWindowUntilDismissedOrPassed) {
    enum class End { escape, cancel, passes, refused };
    const std::string refusal = "Система отказала в доступе к объекту очистки: /home/u/.cache/place1. "
                                "Проверьте права объекта и повторите проверку. Код ошибки: 13.";
    const struct {
        const char* name;
        End end;
    } cases[] = {{"Escape", End::escape},
                 {"Отмена", End::cancel},
                 {"the check passes", End::passes},
                 {"the check is refused", End::refused}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = std::make_shared<HeldAccessCheck>(c.end == End::refused
                                                                 ? CleanupAccessAssessment::blocked(refusal)
                                                                 : CleanupAccessAssessment::ready());
        WindowOptions options;
        options.accessChecker = check;
        options.cleanupActivity = std::make_shared<ScriptedActivityChecker>();
        WindowHarness harness(std::move(options));
        WorkspaceState& workspace = harness.composition().workspace();
        clickRail(harness, clean);
        workspace.selectCleanTab(CleanTab::files);
        harness.settle();
        const int edgeBefore =
            harness.window().grabWindow().pixelColor(4, harness.window().height() / 2).lightness();

        check->latch.arm();
        QTest::keyClick(&harness.window(), Qt::Key_R, Qt::ControlModifier);
        ASSERT_TRUE(check->latch.waitUntilHeld());
        harness.settle();
        ASSERT_EQ(workspace.pendingFileAccessModeValue(), static_cast<int>(CleanupScanMode::files));
        ASSERT_TRUE(workspace.fileAccessChecking());
        QQuickItem* sheet = harness.findVisible(QStringLiteral("preflightIntro"));
        ASSERT_TRUE(sheet) << "no preflight sheet shown";
        EXPECT_EQ(textOf(harness, "instructionsTitle"), QStringLiteral("Доступ к папкам очистки"));
        EXPECT_EQ(textOf(harness, "preflightIntro"),
                  QStringLiteral("Проверяем доступ к папкам, которые использует очистка. При отказе системы "
                                 "проверьте владельца и права папки. После возвращения в Sorvel доступ "
                                 "проверится автоматически."));
        EXPECT_TRUE(harness.findVisible(QStringLiteral("accessProgress")));
        EXPECT_EQ(harness.findVisible(QStringLiteral("guidanceArea"))->height(), 180);
        QQuickItem* retry = harness.findVisible(QStringLiteral("preflightRetry"));
        QQuickItem* cancel = harness.findVisible(QStringLiteral("preflightCancel"));
        ASSERT_TRUE(retry && cancel);
        EXPECT_EQ(retry->property("text").toString(), QStringLiteral("Доступ настроен — проверить"));
        EXPECT_FALSE(retry->isEnabled()) << "no retry while the check runs";
        EXPECT_EQ(cancel->property("text").toString(), QStringLiteral("Отмена"));
        EXPECT_TRUE(cancel->isEnabled());
        // Over the window: the panel lies inside it, the window dimmed around it.
        QQuickItem* panel = harness.findVisible(QStringLiteral("sheetContent"));
        ASSERT_TRUE(panel) << "no sheet open";
        const QRectF placed = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
        EXPECT_EQ(panel->width(), 550);
        EXPECT_TRUE(QRectF(0, 0, harness.window().width(), harness.window().height()).contains(placed))
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
        EXPECT_TRUE(placed.contains(sheet->mapToScene(QPointF(1, 1))));
        const int edgeDimmed =
            harness.window().grabWindow().pixelColor(4, harness.window().height() / 2).lightness();
        EXPECT_LT(edgeDimmed, edgeBefore);
        EXPECT_GT(edgeDimmed, 120) << "the window shows through the dimmer";
        if (c.end == End::escape) {
            harness.saveScreenshots("window-file-access-preflight");
        }

        switch (c.end) {
        case End::escape:
            QTest::keyClick(&harness.window(), Qt::Key_Escape);
            break;
        case End::cancel:
            click(harness, cancel);
            break;
        case End::passes:
        case End::refused:
            check->latch.release();
            break;
        }
        if (c.end != End::passes) {
            // Dismissed: the late answer of the check given up changes nothing.
            check->latch.release();
        }
        if (c.end == End::refused) {
            ASSERT_TRUE(waitFor([&] { return !workspace.fileAccessChecking(); }));
            harness.settle();
            EXPECT_EQ(workspace.pendingFileAccessModeValue(), static_cast<int>(CleanupScanMode::files));
            EXPECT_TRUE(harness.findVisible(QStringLiteral("preflightIntro")))
                << "the refusal keeps the sheet";
            EXPECT_EQ(textOf(harness, "accessError").toStdString(), refusal);
            EXPECT_TRUE(harness.findVisible(QStringLiteral("preflightRetry"))->isEnabled());
            EXPECT_FALSE(harness.findVisible(QStringLiteral("accessProgress")));
            harness.saveScreenshots("window-file-access-preflight-refused");
            continue;
        }
        ASSERT_TRUE(waitFor([&] {
            return workspace.pendingFileAccessModeValue() < 0 && check->latch.end() != Latch::End::none;
        }));
        harness.settle();
        EXPECT_FALSE(harness.findVisible(QStringLiteral("preflightIntro"))) << "the sheet closed";
        EXPECT_FALSE(workspace.fileAccessChecking());
        EXPECT_EQ(workspace.fileAccessErrorText(), QString());
        if (c.end == End::passes) {
            // The scan the check held back runs, and ends with its report.
            EXPECT_TRUE(waitFor(
                [&] { return workspace.report(CleanupScanMode::files) && !workspace.filesScanning(); }));
        } else {
            EXPECT_FALSE(workspace.filesScanning());
            EXPECT_FALSE(workspace.report(CleanupScanMode::files)) << "a dismissed check starts no scan";
        }
        harness.expectNoWarnings();
    }
}

// The same run with the system's own activity probes: whatever they cannot prove
// idle stays, and nothing that must stay is deleted. The session is waited for as
// long as only a hung one takes: each program the probes run has a guard of its own
// (PatientActivity.hpp), and on a machine whose every core is busy the session takes
// many times what it takes alone. Below CTest's time-out, so that the test says so.
TEST(WorkspaceWindowScene, ASmartCleanupWithTheRealProbesDeletesNothingThatMustStay) {
    constexpr auto realProbesHungBound = 240s;
    WindowOptions options;
    options.prepareHome = [](const std::string& home) {
        makeFolder(home + "/.npm", 0700);
        makeFolder(home + "/.npm/_logs", 0700);
        writeFile(home + "/.npm/_logs/old.log", "old");
        dateEntry(home + "/.npm/_logs/old.log", 10 * 86'400);
        writeFile(home + "/.npm/_logs/young.log", "young");
        makeFolder(home + "/Documents", 0700);
        writeFile(home + "/Documents/letter.txt", "keep");
        dateEntry(home + "/Documents/letter.txt", 400 * 86'400);
    };
    WindowHarness harness(std::move(options));
    WorkspaceState& workspace = harness.composition().workspace();
    ASSERT_TRUE(waitFor([&] { return workspace.exclusionsReady(); }));
    workspace.navigate(WorkspaceSection::clean);
    workspace.selectCleanTab(CleanTab::smart);
    workspace.setSmartCleanupConsent(true);
    workspace.startSmartCleanup();
    ASSERT_TRUE(waitFor(
        [&] {
            const SmartCleanupState state = workspace.smartCleanupState();
            return (state == SmartCleanupState::completed || state == SmartCleanupState::failed ||
                    state == SmartCleanupState::ready) &&
                   !workspace.smartCleanupSessionRunning();
        },
        realProbesHungBound))
        << static_cast<int>(workspace.smartCleanupState());
    EXPECT_TRUE(entryExists(harness.home() + "/.npm/_logs/young.log"));
    EXPECT_TRUE(entryExists(harness.home() + "/Documents/letter.txt"));
    harness.settle();
    harness.expectNoWarnings();
}

} // namespace
} // namespace sorvel::test
