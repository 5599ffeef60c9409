/*
 * Runs the maintenance and history screens over a workspace state and checks both what the screens
 * show and what the state holds. Each test builds the state, then a view over it, then a scene
 * that loads the QML file and is handed the view under a name. Clicks go in through the scene and
 * are read back from the state; changes made on the state must show up in the scene. After such a
 * change the fixture is settled first and the scene second, before items are looked up. The locals
 * go away in reverse order, so the scene is gone before the view it points to.
 */
#include <QTest>

#include <gtest/gtest.h>
#include <state/workspace/WorkspaceStateFixture.hpp>

#include <app/state/system/HistoryView.hpp>
#include <app/state/system/MaintenanceView.hpp>
#include <platform/ExecutableFile.hpp>

#include "SceneHarness.hpp"

namespace sorvel::test {
namespace {

// A pnpm maintenance that is, or is not, installed; a run skips.
class StubPnpm final : public PnpmMaintaining {
public:
    // No reason means pnpm counts as installed; a text means it is missing, and that text is what
    // the row has to show.
    explicit StubPnpm(std::optional<std::string> reason) : m_reason(std::move(reason)) {}
    MaintenanceStatus run(std::stop_token) override {
        return MaintenanceStatus::skipped("pnpm не запускался");
    }
    std::optional<std::string> unavailableReason() const override { return m_reason; }

private:
    std::optional<std::string> m_reason;
};

// Serves twice, as the reason given to the stub and as the text expected in the pnpm row, so the
// reason has to arrive there unchanged.
const QString noPnpm = QStringLiteral("Недоступно в этой системе: не найден установленный pnpm.");

// The maintenance and history screens over the workspace view model and the real
// workspace service of a temporary home: this system has none of the programs of
// the first three tasks, and pnpm is there unless a test says otherwise.
class MaintenanceHistoryScene : public ::testing::Test {
protected:
    WorkspaceState& made(std::optional<std::string> pnpmMissing = std::nullopt) {
        // The stub has to be in the fixture before make() is called, since the state is built
        // there.
        fixture.pnpm = std::make_shared<StubPnpm>(std::move(pnpmMissing));
        WorkspaceState& state = fixture.make();
        fixture.settle();
        return state;
    }
    void run(WorkspaceState& state, std::set<MaintenanceTask> tasks) {
        // Selecting replaces the whole set, preparing turns it into a plan and executing runs that
        // plan, so the three calls keep this order. Settling before returning lets a caller start
        // the next run straight away.
        state.setSelectedMaintenance(std::move(tasks));
        state.prepareMaintenance();
        state.executeMaintenance();
        fixture.settle();
    }

    WorkspaceFixture fixture;
};

TEST_F(MaintenanceHistoryScene, TasksThisSystemCannotRunSayWhyAndCannotBeTicked) {
    // The first three rows are expected to be unavailable, which does not hold on a system that
    // has one of these programs, so the test skips there instead of failing.
    for (const char* program : {"/usr/bin/dscacheutil", "/usr/bin/qlmanage", "/usr/bin/mdutil"}) {
        if (platform::isExecutableFile(program)) {
            GTEST_SKIP() << program << " exists here";
        }
    }
    WorkspaceState& state = made();
    MaintenanceView maintenance(state, "ru_RU.UTF-8", "UTC");
    Scene scene(QStringLiteral("MaintenanceScreen.qml"), {{"maintenance", sceneObject(&maintenance)}},
                {760, 1100});
    scene.settle();
    const QList<QQuickItem*> titles = scene.findAll(QStringLiteral("taskTitle"));
    // An assertion, not an expectation: the lines below index up to row 3 and must not run on a
    // shorter list.
    ASSERT_EQ(titles.size(), 4);
    EXPECT_EQ(itemText(titles[1]), QStringLiteral("Обновить кэш миниатюр"));
    EXPECT_EQ(itemText(titles[2]), QStringLiteral("Перестроить поисковый индекс"));
    const QList<QQuickItem*> reasons = scene.findAll(QStringLiteral("taskUnavailable"));
    const QList<QQuickItem*> marks = scene.findAll(QStringLiteral("taskMark"));
    EXPECT_EQ(itemText(reasons[0]), QStringLiteral("Недоступно в этой системе."));
    EXPECT_EQ(itemText(reasons[1]), QStringLiteral("Недоступно в этой системе."));
    EXPECT_EQ(itemText(reasons[2]), QStringLiteral("Недоступно в этой системе."));
    EXPECT_FALSE(reasons[3]->isVisible()); // pnpm stays
    for (int row = 0; row < 3; ++row) {
        EXPECT_FALSE(marks[row]->isEnabled()) << row;
    }
    EXPECT_TRUE(marks[3]->isEnabled());
    EXPECT_EQ(marks[3]->opacity(), 1);
    EXPECT_EQ(itemText(scene.find(QStringLiteral("maintenanceCount"))), QStringLiteral("Выбрано задач: 0"));
    EXPECT_FALSE(scene.find(QStringLiteral("maintenanceProceed"))->isEnabled());
    // Goes past the QML and calls the view directly: the selection has to stay empty even when no
    // disabled control stands in the way.
    maintenance.setTicked(0, true); // what a disabled box cannot do
    EXPECT_TRUE(state.selectedMaintenance().empty());

    scene.click(marks[3]);
    scene.settle();
    EXPECT_EQ(state.selectedMaintenance(), std::set<MaintenanceTask>{MaintenanceTask::pnpmStore});
    EXPECT_EQ(itemText(scene.find(QStringLiteral("maintenanceCount"))), QStringLiteral("Выбрано задач: 1"));
    // Proceeding only makes the plan. Nothing has run yet, which is why the title over the recent
    // results is still hidden.
    scene.click(QStringLiteral("maintenanceProceed"));
    EXPECT_EQ(state.maintenancePlan(), std::vector<MaintenanceTask>{MaintenanceTask::pnpmStore});
    EXPECT_FALSE(scene.find(QStringLiteral("recentTitle"))->isVisible());
    // Drops the plan made by the click, so the runs below start from their own selection.
    state.cancelMaintenancePlan();
    scene.saveScreenshots("maintenance-here");

    // Four results: the newest three show, newest first.
    for (int runs = 0; runs < 4; ++runs) {
        // The task is set on the state itself, not through its disabled box. It cannot run here,
        // so each round ends in a skipped result that carries the reason.
        run(state, {MaintenanceTask::dns});
    }
    scene.settle();
    EXPECT_TRUE(scene.find(QStringLiteral("recentTitle"))->isVisible());
    const QList<QQuickItem*> statuses = scene.findAll(QStringLiteral("resultStatus"));
    ASSERT_EQ(statuses.size(), 3);
    EXPECT_EQ(itemText(statuses[0]), QStringLiteral("Пропущено: Недоступно в этой системе."));
    scene.expectNoWarnings();
}

// A row whose program is missing looks as disabled as it is, and the pnpm row does
// not promise an installed pnpm where there is none.
TEST_F(MaintenanceHistoryScene, RowsWithoutTheirProgramLookDisabled) {
    WorkspaceState& state = made(noPnpm.toStdString());
    // Ticks the task on the state although pnpm is missing; the reload that follows has to drop it
    // again.
    state.setSelectedMaintenance({MaintenanceTask::pnpmStore});
    state.reloadMaintenance();
    fixture.settle();
    EXPECT_TRUE(state.selectedMaintenance().empty()) << "a task that cannot run is not left ticked";
    MaintenanceView maintenance(state, "ru_RU.UTF-8", "UTC");
    Scene scene(QStringLiteral("MaintenanceScreen.qml"), {{"maintenance", sceneObject(&maintenance)}},
                {760, 1100});
    scene.settle();
    const QList<QQuickItem*> marks = scene.findAll(QStringLiteral("taskMark"));
    const QList<QQuickItem*> titles = scene.findAll(QStringLiteral("taskTitle"));
    const QList<QQuickItem*> reasons = scene.findAll(QStringLiteral("taskUnavailable"));
    const QList<QQuickItem*> descriptions = scene.findAll(QStringLiteral("taskDescription"));
    ASSERT_EQ(marks.size(), 4);
    // The pnpm row shows the stub's own words, not the general sentence the other three rows have
    // in the first test.
    EXPECT_EQ(itemText(reasons[3]), noPnpm);
    EXPECT_EQ(itemText(descriptions[3]),
              QStringLiteral("Когда pnpm установлен, он выполнит store prune для стандартного хранилища. "
                             "Пользовательские пути из конфигурации не используются. Удаляются только "
                             "неиспользуемые пакеты; размер освобождённого места заранее неизвестен."));
    // isEnabled() and isVisible() take the parents into account, while opacity() is the item's own
    // value. That is why the mark, the title and the reason are each checked for it.
    for (int row = 0; row < 4; ++row) {
        EXPECT_FALSE(marks[row]->isEnabled()) << row;
        EXPECT_LT(marks[row]->opacity(), 1) << row;
        EXPECT_LT(titles[row]->opacity(), 1) << row;
        EXPECT_TRUE(reasons[row]->isVisible()) << row;
        EXPECT_EQ(reasons[row]->opacity(), 1) << "the reason stays legible";
    }
    scene.click(marks[3]);
    EXPECT_TRUE(state.selectedMaintenance().empty());
    scene.saveScreenshots("maintenance-without-programs");
    scene.expectNoWarnings();
}

TEST_F(MaintenanceHistoryScene, TheHistoryShowsWhatEachRemovalCameTo) {
    WorkspaceState& state = made();
    HistoryView history(state, "ru_RU.UTF-8", "UTC");
    Scene scene(QStringLiteral("HistoryScreen.qml"), {{"history", sceneObject(&history)}}, {760, 900});
    scene.settle();
    EXPECT_TRUE(scene.find(QStringLiteral("historyEmpty"))->isVisible());
    EXPECT_FALSE(scene.find(QStringLiteral("openTrash"))->isVisible());

    const std::string home = fixture.home();
    const URL trashed = URL::fileURL(home + "/c");
    // Three outcomes in one record: a plain deletion, a deletion that left a saved file, and a
    // move to the Trash with its new place. These are only paths; none of the files is created.
    state.appState().recordRemovalResult(
        {UUID::random(),
         Date(),
         {{URL::fileURL(home + "/a"), std::nullopt, RemovalStatus::deleted(), 1024, std::nullopt},
          {URL::fileURL(home + "/b"), std::nullopt, RemovalStatus::deleted(), 1024,
           URL::fileURL(home + "/b.saved")},
          {trashed, URL::fileURL(home + "/.Trash/c"), RemovalStatus::trashed(), 5, std::nullopt}}});
    fixture.settle();
    scene.settle();
    EXPECT_FALSE(scene.find(QStringLiteral("historyEmpty"))->isVisible());
    EXPECT_TRUE(scene.find(QStringLiteral("openTrash"))->isVisible());
    // Two of the three items were deleted, and their sizes come to 1024 + 1024 = 2048 bytes, shown
    // as 2 КБ with a no-break space. The trashed item is not in the count of deletions.
    EXPECT_EQ(itemText(scene.find(QStringLiteral("entrySummary"))), QStringLiteral("Удалено: 2 · 2\u00A0КБ"));
    EXPECT_FALSE(scene.find(QStringLiteral("entryItems"))->isVisible()); // folded at first
    scene.click(QStringLiteral("entryDisclosure"));
    scene.settle();
    // The rows are made as the list learns their heights.
    ASSERT_TRUE(eventually([&] { return scene.findAll(QStringLiteral("itemPath")).size() == 3; }));
    const QList<QQuickItem*> paths = scene.findAll(QStringLiteral("itemPath"));
    ASSERT_EQ(paths.size(), 3);
    // The items keep the order of the record, so the third is the trashed one, listed under the
    // path it had before and not under its place in the Trash.
    EXPECT_EQ(itemText(paths[2]), QString::fromStdString(trashed.path()));
    const QList<QQuickItem*> statuses = scene.findAll(QStringLiteral("itemStatus"));
    EXPECT_EQ(itemText(statuses[0]), QStringLiteral("Удалено навсегда"));
    EXPECT_EQ(itemText(statuses[2]), QStringLiteral("Перемещено в Корзину"));
    // Only the second item was recorded with a saved file, so only its row may show this line.
    const QList<QQuickItem*> recoveries = scene.findAll(QStringLiteral("itemRecovery"));
    EXPECT_FALSE(recoveries[0]->isVisible());
    EXPECT_EQ(itemText(recoveries[1]), QString::fromStdString("Сохранённый файл: " + home + "/b.saved"));
    EXPECT_FALSE(recoveries[2]->isVisible()); // a trash copy is not a saved file
    scene.saveScreenshots("history-entry");

    // This home has no Trash folder to show.
    scene.click(QStringLiteral("openTrash"));
    // The failure is read from the state's message once the fixture has settled, not from an item
    // on the screen.
    fixture.settle();
    EXPECT_EQ(state.appState().message(), "Не удалось открыть Корзину.");
    scene.expectNoWarnings();
}

} // namespace
} // namespace sorvel::test
