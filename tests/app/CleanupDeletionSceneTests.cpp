/*
 * Drives the cleanup screens through simulated clicks on a real window and checks what a user sees
 * while a deletion runs, after it ends and when it is refused. Each test first fills a home
 * folder, then scans it, ticks entries and presses the footer's delete button, with the window and
 * the workspace state read side by side. A checker shared between test and program decides the
 * outcome: its latch holds a deletion midway, and its set answers make the program refuse before a
 * plan is shown. Work that runs on after a click is awaited by polling, so a later step relies on
 * the state the earlier one waited for.
 */
#include <QElapsedTimer>
#include <QTest>
#include <QUrl>
#include <array>
#include <filesystem>
#include <optional>
#include <span>

#include <gtest/gtest.h>
#include <state/workspace/WorkspaceStateFixture.hpp>

#include <app/state/workspace/WorkspaceState.hpp>
#include <core/evaluation/EvaluationFixtures.hpp>
#include <support/BundleFixtures.hpp>

#include "WindowHarness.hpp"

namespace sorvel::cleanup_deletion_scene_test {
namespace {

using test::HeldChecker;
using test::WindowHarness;
using test::WindowOptions;

// The order matters: a value becomes the number in a rail button's object name, so clean gives
// "rail-2" and history "rail-6". The enum is unscoped so that it converts to a number in arg() and
// in the failure messages.
enum Section { overview, applications, clean, disk, system, maintenance, history };

// The size is tied to the 5 ticked entries awaited in planShown and to "5 из 5" in the result
// label; a name added here changes both.
constexpr std::array<const char*, 5> cacheNames{"alpha", "beta", "delta", "epsilon", "gamma"};

// Five old program caches below the home's cache folder.
void oldCaches(const std::string& home) {
    for (const char* name : cacheNames) {
        const std::string folder = home + "/.cache/" + name;
        test::makeFolder(folder, 0700);
        for (int file = 0; file < 3; ++file) {
            test::writeFile(folder + "/part" + std::to_string(file), "cache data");
            // Dated after the write, since writing would renew the file's time. 40 * 86'400 is
            // 3'456'000 seconds, or 40 days.
            test::dateEntry(folder + "/part" + std::to_string(file), 40 * 86'400);
        }
        // The folder comes last because creating files in it renews its own modification time.
        test::dateEntry(folder, 40 * 86'400);
    }
}

// The files tab scanned, its five caches ticked and their plan shown in the sheet.
class FilesDeletion : public ::testing::Test {
protected:
    // The checker's member initializer has run before this body, so the options can share it. The
    // caches are passed in as a preparation step because the home's path comes from the harness.
    FilesDeletion() {
        WindowOptions options;
        options.cleanupActivity = checker;
        options.prepareHome = oldCaches;
        harness = std::make_unique<WindowHarness>(std::move(options));
    }

    WorkspaceState& workspace() { return harness->composition().workspace(); }

    // A method of its own rather than part of the constructor, since the ASSERT macros return from
    // the function they stand in and a constructor cannot hold them.
    void planShown() {
        ASSERT_TRUE(test::eventually([&] { return workspace().exclusionsReady(); }));
        harness->click(harness->find(QStringLiteral("rail-%1").arg(clean)));
        harness->clickShown("tab1");
        harness->clickShown("firstScan");
        // Not scanning is also true before a scan has begun, so the report has to be there as
        // well.
        ASSERT_TRUE(test::eventually([&] {
            return !workspace().filesScanning() && workspace().report(CleanupScanMode::files) != nullptr;
        }));
        ASSERT_TRUE(test::eventually([&] {
            harness->settle();
            QQuickItem* select = harness->findVisible(QStringLiteral("selectListed"));
            return select && select->isEnabled();
        }));
        harness->clickShown("selectListed");
        // The count comes from the state rather than the window: five cache folders, not their
        // fifteen files.
        ASSERT_TRUE(test::eventually([&] { return workspace().activeCleanupSelectionCount() == 5; }));
        ASSERT_TRUE(test::eventually([&] {
            QQuickItem* remove = harness->findVisible(QStringLiteral("footerDelete"));
            return remove && remove->isEnabled();
        }));
        harness->clickShown("footerDelete");
        ASSERT_TRUE(test::eventually([&] {
            QQuickItem* confirm = harness->findVisible(QStringLiteral("planDelete"));
            return confirm && confirm->isEnabled();
        })) << workspace().messageText().toStdString();
    }

    // Declared before the harness, so it is created first and destroyed after the window that uses
    // it.
    std::shared_ptr<HeldChecker> checker = std::make_shared<HeldChecker>();
    std::unique_ptr<WindowHarness> harness;
};

// The confirmation's click shows at once that the deletion runs: the sheet gone, the
// footer's indicator and its line in the next frame, while the deletion is held on
// its last check. The outcome follows when the deletion ends.
TEST_F(FilesDeletion, TheDeletionShowsItsProgressInTheFrameAfterTheConfirmation) {
    planShown();
    // Armed after the plan is shown and before the click: the checker is also asked while a plan
    // is prepared, so an earlier latch could hold up the plan itself.
    checker->latch.arm();
    QQuickItem* confirm = harness->findVisible(QStringLiteral("planDelete"));
    ASSERT_TRUE(confirm);
    QElapsedTimer step;
    step.start();
    // The click goes to the button's centre, mapped from its own coordinates to the window's: a
    // button 120 by 40 is hit at its (60, 20).
    QTest::mouseClick(&harness->window(), Qt::LeftButton, {},
                      confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2)).toPoint());
    // Read before the frame is drawn, so the printed line separates the click's time from click
    // and frame together. The times are printed and not checked, so a slow machine does not fail
    // the test.
    const qint64 clickMs = step.elapsed();
    // One frame: what the next drawing shows.
    harness->window().grabWindow();
    std::printf("confirmation click %lld ms, with its frame %lld ms\n", static_cast<long long>(clickMs),
                static_cast<long long>(step.elapsed()));
    // These checks do not poll: waiting here would let a late indicator pass. The armed latch
    // keeps the deletion from finishing before they run.
    EXPECT_TRUE(workspace().cleanupRemoving());
    EXPECT_FALSE(harness->findVisible(QStringLiteral("planDelete")));
    QQuickItem* status = harness->findVisible(QStringLiteral("footerStatus"));
    ASSERT_TRUE(status) << "nothing says a deletion runs";
    EXPECT_EQ(test::itemText(status).toStdString(), "Проверка и удаление…");
    QQuickItem* progress = harness->findVisible(QStringLiteral("footerProgress"));
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->property("running").toBool());
    QQuickItem* remove = harness->findVisible(QStringLiteral("footerDelete"));
    ASSERT_TRUE(remove);
    EXPECT_FALSE(remove->isEnabled());
    // Makes sure the deletion has reached its check, so the screenshot below shows a deletion that
    // is truly under way.
    ASSERT_TRUE(checker->latch.waitUntilHeld());
    // The indicator's fade-in has run.
    QTest::qWait(400);
    harness->saveScreenshots("cleanup-files-deleting");

    // Has to come before the wait below, which needs the held deletion to go on and end.
    checker->latch.release();
    ASSERT_TRUE(test::eventually([&] { return !workspace().cleanupRemoving(); }));
    harness->settle();
    EXPECT_FALSE(harness->findVisible(QStringLiteral("footerStatus")));
    EXPECT_FALSE(harness->findVisible(QStringLiteral("footerProgress")));
    QQuickItem* label = harness->findVisible(QStringLiteral("resultLabel"));
    ASSERT_TRUE(label);
    EXPECT_EQ(test::itemText(label).toStdString(), "Удалено навсегда: 5 из 5 объектов");
    // Looks at the disk itself, so the label's count is not taken on trust.
    for (const char* name : cacheNames) {
        EXPECT_FALSE(std::filesystem::exists(harness->home() + "/.cache/" + name)) << name;
    }
    harness->saveScreenshots("cleanup-files-deleted");
    harness->expectNoWarnings();
}

// The deletion's outcome (its result banner and its message) is shown with the
// files tab that made it and nowhere else: not in the other tabs of the cleanup,
// not on the other screens, and again on the way back.
TEST_F(FilesDeletion, TheOutcomeStaysWithTheFilesTab) {
    planShown();
    harness->clickShown("planDelete");
    // The latch is not armed here, so the deletion runs straight through.
    ASSERT_TRUE(test::eventually([&] { return !workspace().cleanupRemoving(); }));
    harness->settle();
    const auto outcomeShown = [&] {
        return std::pair{harness->findVisible(QStringLiteral("resultBanner")) != nullptr,
                         harness->findVisible(QStringLiteral("messageBanner")) != nullptr};
    };
    // An assertion rather than an expectation: had the banners not appeared at all, their absence
    // on the other tabs would prove nothing.
    ASSERT_EQ(outcomeShown(), std::pair(true, true));
    for (const char* tab : {"tab2", "tab3"}) {
        harness->clickShown(tab);
        EXPECT_EQ(outcomeShown(), std::pair(false, false)) << tab;
    }
    for (const Section section : {overview, applications, disk, system, maintenance, history}) {
        harness->click(harness->find(QStringLiteral("rail-%1").arg(section)));
        EXPECT_EQ(outcomeShown(), std::pair(false, false)) << "section " << section;
    }
    // The loop above left the files tab at "tab2", so both the section and the tab have to be
    // chosen again.
    harness->click(harness->find(QStringLiteral("rail-%1").arg(clean)));
    harness->clickShown("tab1");
    EXPECT_EQ(outcomeShown(), std::pair(true, true));
    harness->expectNoWarnings();
}

// An installer in the Downloads folder.
void oneInstaller(const std::string& home) {
    test::makeFolder(home + "/Downloads");
    test::writeFile(home + "/Downloads/Tool.dmg", "installer");
}

// Opens the installers tab over ~/Downloads, scans it and ticks Tool.dmg.
void tickTheOneInstaller(WindowHarness& harness) {
    WorkspaceState& workspace = harness.composition().workspace();
    ASSERT_TRUE(test::eventually([&] { return workspace.exclusionsReady(); }));
    harness.click(harness.find(QStringLiteral("rail-%1").arg(clean)));
    harness.clickShown("tab3");
    ASSERT_EQ(workspace.cleanTab(), CleanTab::installers);
    harness.clickShown("chooseRoot");
    QObject* dialog = harness.program().folders().openDialog();
    ASSERT_NE(dialog, nullptr);
    // The folder is set before the dialog is accepted, as acceptance is what hands the choice on.
    // Both go by name because the dialog is known here just as a QObject.
    dialog->setProperty("selectedFolder",
                        QUrl::fromLocalFile(QString::fromStdString(harness.home() + "/Downloads")));
    QMetaObject::invokeMethod(dialog, "accept");
    harness.settle();
    harness.clickShown("scanButton");
    ASSERT_TRUE(test::eventually(
        [&] { return !workspace.installersScanning() && workspace.report(CleanupScanMode::installers); }));
    const std::optional<std::size_t> row =
        workspace.report(CleanupScanMode::installers)->indexOf(harness.home() + "/Downloads/Tool.dmg");
    // Empty when the scan did not list the file; the next line dereferences it.
    ASSERT_TRUE(row);
    // A span of one element over the optional's own value, valid as long as row lives.
    workspace.toggleVisibleCleanupRows(std::span(&*row, 1));
}

// An installer's deletion refused because the image list cannot tell it apart from
// an attached image: the banner names the device, its file and who ends the doubt,
// on the installers tab only, and again on the way back.
TEST(InstallersDeletion, TheImagesDoubtStaysWithTheInstallersTab) {
    auto checker = std::make_shared<HeldChecker>();
    WindowOptions options;
    options.cleanupActivity = checker;
    options.prepareHome = oneInstaller;
    WindowHarness harness(std::move(options));
    WorkspaceState& workspace = harness.composition().workspace();
    ASSERT_NO_FATAL_FAILURE(tickTheOneInstaller(harness));

    // Contains the home's path, so it can be built once the harness exists. The same string is the
    // checker's answer and the expected banner text, which shows that the reason arrives
    // unaltered.
    const std::string doubt =
        "Список образов неполный: /dev/loop3, файл " + harness.home() +
        "/some.img (удалён) — имя файла удалено. Проверить, не этот ли установщик подключён, может только "
        "администратор. Отключить образ может администратор: losetup -d /dev/loop3";
    checker->answer(test::Question::manual, CleanupProbeState::unknown(doubt));
    ASSERT_TRUE(test::eventually([&] {
        harness.settle();
        QQuickItem* remove = harness.findVisible(QStringLiteral("footerDelete"));
        return remove && remove->isEnabled();
    }));
    harness.clickShown("footerDelete");
    ASSERT_TRUE(test::eventually([&] {
        harness.settle();
        return !workspace.cleanupPreparing() && harness.findVisible(QStringLiteral("messageBanner"));
    }));
    // Tells three cases apart: no banner gives nullopt, a banner without visible text an empty
    // string, otherwise the text. A banner left behind empty therefore still fails the checks for
    // nullopt.
    const auto shownMessage = [&]() -> std::optional<std::string> {
        QQuickItem* banner = harness.findVisible(QStringLiteral("messageBanner"));
        if (!banner) {
            return std::nullopt;
        }
        QQuickItem* text = harness.findVisible(QStringLiteral("messageText"));
        return text ? test::itemText(text).toStdString() : std::string();
    };
    EXPECT_EQ(shownMessage(), doubt);
    EXPECT_FALSE(harness.findVisible(QStringLiteral("planDelete"))) << "no plan to confirm";
    harness.saveScreenshots("installers-image-doubt");
    for (const char* tab : {"tab0", "tab1", "tab2"}) {
        harness.clickShown(tab);
        EXPECT_EQ(shownMessage(), std::nullopt) << tab;
    }
    for (const Section section : {overview, applications, disk, system, maintenance, history}) {
        harness.click(harness.find(QStringLiteral("rail-%1").arg(section)));
        EXPECT_EQ(shownMessage(), std::nullopt) << "section " << section;
        if (section == disk) {
            harness.saveScreenshots("installers-image-doubt-disk");
        }
    }
    harness.click(harness.find(QStringLiteral("rail-%1").arg(clean)));
    harness.clickShown("tab3");
    EXPECT_EQ(shownMessage(), doubt);
    harness.expectNoWarnings();
}

// An installer's deletion refused because something holds it says what: the program
// of the user's that has it open, the device it is attached to and how that is let go,
// or, where no program can be seen, the open file by its path.
TEST(InstallersDeletion, TheRefusalSaysWhatHoldsTheInstaller) {
    auto checker = std::make_shared<HeldChecker>();
    WindowOptions options;
    options.cleanupActivity = checker;
    options.prepareHome = oneInstaller;
    WindowHarness harness(std::move(options));
    WorkspaceState& workspace = harness.composition().workspace();
    ASSERT_NO_FATAL_FAILURE(tickTheOneInstaller(harness));
    const std::string installer = harness.home() + "/Downloads/Tool.dmg";

    const auto held = [](std::string reason) {
        return CleanupProbeState{CleanupProbeState::Kind::active, std::move(reason)};
    };
    // One refusal: the checker's answer to the manual question, what it observes of open handles,
    // and the whole message expected in the window.
    struct Case {
        const char* name;
        CleanupProbeState manual;
        CleanupHandleObservation handles;
        std::string shown;
    };
    // The first two cases keep the handles inactive, so the message can come from the manual
    // answer alone. The third turns this round: the manual answer has no objection, and the
    // program builds the text itself from the observed handle and the installer's path.
    const std::vector<Case> cases{
        {"a program of the user's", held("Установщик открыт программой tail (4321)"),
         CleanupHandleObservation::inactive(), "Установщик открыт программой tail (4321)"},
        {"an attached image",
         held("Установщик подключён как образ: /dev/loop3. Отключить образ может администратор: losetup -d "
              "/dev/loop3"),
         CleanupHandleObservation::inactive(),
         "Установщик подключён как образ: /dev/loop3. Отключить образ может администратор: losetup -d "
         "/dev/loop3"},
        {"an opener no one sees", CleanupProbeState::inactive(), CleanupHandleObservation::active(),
         "Есть открытые файлы: " + installer},
    };
    const auto shownMessage = [&]() -> std::optional<std::string> {
        QQuickItem* text = harness.findVisible(QStringLiteral("messageText"));
        return text ? std::optional(test::itemText(text).toStdString()) : std::nullopt;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are set in each round, so nothing of the previous case carries over. The installer
        // stays ticked after a refusal, which lets the same window serve the next case.
        checker->answer(test::Question::manual, c.manual);
        checker->observe(c.handles);
        ASSERT_TRUE(test::eventually([&] {
            harness.settle();
            QQuickItem* remove = harness.findVisible(QStringLiteral("footerDelete"));
            return remove && remove->isEnabled();
        }));
        harness.clickShown("footerDelete");
        // The previous case's message may still be visible, so the wait is for this case's exact
        // text and not for just any message.
        ASSERT_TRUE(test::eventually([&] {
            harness.settle();
            return !workspace.cleanupPreparing() && shownMessage() == c.shown;
        })) << shownMessage().value_or("no message");
        EXPECT_FALSE(harness.findVisible(QStringLiteral("planDelete"))) << "no plan to confirm";
    }
    harness.saveScreenshots("installers-open-files");
    harness.expectNoWarnings();
}

} // namespace
} // namespace sorvel::cleanup_deletion_scene_test
