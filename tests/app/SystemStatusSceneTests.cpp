/*
 * Runs the status screen over the workspace state with this machine's real load and processes,
 * while the tests decide when time passes and whether the window is active. The monitoring loop
 * takes a sample and then asks HeldSleep for a pause, so a new entry in its list tells that a
 * sample is done and the loop is waiting. The fixture hands the sleep and the activity over first,
 * made() then builds the state and the view model, and screen() shows that view model, so they are
 * called in this order. Destroying the scene ends a showing, and making another begins a new one.
 */
#include <QTest>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <state/workspace/WorkspaceStateFixture.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <app/presentation/system/SystemMonitorPresentation.hpp>
#include <app/state/system/SystemStatusView.hpp>

#include "SceneHarness.hpp"

namespace sorvel::test {
namespace {

// The pause between samples, woken by the test; a cancelled pause never wakes.
class HeldSleep final : public MonitoringSleep {
public:
    // Nothing is scheduled: `wake` is merely stored until a test calls it. The returned function
    // cancels the pause by marking it.
    std::function<void()> sleep(std::function<void()> wake) override {
        // The list and the returned canceller share the pause, so a test sees the mark and neither
        // depends on how long the other lives.
        auto pause = std::make_shared<Pause>(Pause{std::move(wake), false});
        pauses.push_back(pause);
        return [pause] {
            pause->cancelled = true;
        };
    }
    struct Pause {
        std::function<void()> wake;
        bool cancelled;
    };
    // Entries are added and never removed, cancelled ones included, so the size counts the pauses
    // since the start and back() is the latest.
    std::vector<std::shared_ptr<Pause>> pauses;
};

// A child that sleeps until it is killed.
class Sleeper {
public:
    // fork() returns 0 in the child, which turns itself into the sleeping program. Should that
    // fail, _exit() ends the child at once without running the test program's own cleanup a second
    // time.
    Sleeper() : m_pid(::fork()) {
        if (m_pid == 0) {
            ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // A test that returns early from a failed assertion still leaves no process behind.
    ~Sleeper() { stop(); }
    // A copy would kill and collect the same process a second time, when its number may already
    // belong to another.
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;
    pid_t pid() const noexcept { return m_pid; }
    void stop() {
        // The guard matters because kill() takes 0 and -1 as whole sets of processes. It also
        // covers a failed fork, which leaves -1 here.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            // Marks the child as collected, so the destructor does nothing after an explicit
            // stop(). The wait before it matters too: a killed child that nobody collected stays
            // in the process table.
            m_pid = -1;
        }
    }

private:
    pid_t m_pid;
};

// The status screen over the workspace view model and the real status of this
// machine; only the pause between samples and the application's activity are
// in the test's hand.
class SystemStatusScene : public ::testing::Test {
protected:
    // The member initialisers have already made `sleep` and `activity` when this body runs. Both
    // must be in the fixture before made() builds the state.
    SystemStatusScene() {
        fixture.monitoringSleep = sleep;
        fixture.applicationActivity = activity;
    }

    // Settles the state's first work before the view model is put on it. It has to be called
    // before screen().
    WorkspaceState& made() {
        WorkspaceState& state = fixture.make();
        fixture.settle();
        view = std::make_unique<SystemStatusView>(state);
        return state;
    }
    // Needs the view model from made(). The scene comes as a pointer so that a test can end the
    // showing in the middle with reset().
    std::unique_ptr<Scene> screen(QSize size = {760, 1000}) {
        return std::make_unique<Scene>(QStringLiteral("SystemStatusScreen.qml"),
                                       QVariantMap{{"status", sceneObject(view.get())}}, size);
    }
    // Counts the status readings asked of the workspace, manual ones included. The history's count
    // differs from it, as a sample taken during a pause does not enter the history.
    int samples() const { return fixture.workspace->statusCalls(); }

    WorkspaceFixture fixture;
    std::shared_ptr<HeldSleep> sleep = std::make_shared<HeldSleep>();
    std::shared_ptr<ApplicationActivity> activity = std::make_shared<ApplicationActivity>();
    // Declared last, so it is destroyed before the fixture whose state it refers to.
    std::unique_ptr<SystemStatusView> view;
};

TEST_F(SystemStatusScene, BeforeTheFirstSampleEverythingSaysItIsMeasuring) {
    made();
    // Armed before the screen is made, because showing the screen starts the first sample and a
    // latch armed later could miss it.
    fixture.workspace->statusLatch.arm();
    auto scene = screen();
    scene->settle();
    // From here on a sample is under way and cannot finish, so the measuring texts below are
    // stable and not a matter of timing.
    ASSERT_TRUE(fixture.workspace->statusLatch.waitUntilHeld());
    scene->settle();
    EXPECT_EQ(itemText(scene->find(QStringLiteral("measuredText"))), QStringLiteral("Измеряем…"));
    const QList<QQuickItem*> tiles = scene->findAll(QStringLiteral("tileValue"));
    // The number of tiles is asserted first, since an empty list would let the loop below pass
    // without checking anything.
    ASSERT_EQ(tiles.size(), 4);
    for (QQuickItem* tile : tiles) {
        EXPECT_EQ(itemText(tile), QStringLiteral("Измеряем…"));
    }
    EXPECT_EQ(itemText(scene->find(QStringLiteral("processEmpty"))),
              QStringLiteral("Получаем список процессов…"));
    EXPECT_EQ(itemText(scene->find(QStringLiteral("methodLabel"))),
              QStringLiteral("Метод измерения и ограничения"));
    EXPECT_EQ(itemText(scene->find(QStringLiteral("pauseText"))), QStringLiteral("Обновляется"));
    // A manual refresh is not offered while a sample is still running.
    EXPECT_FALSE(scene->find(QStringLiteral("refreshButton"))->isEnabled());
    scene->saveScreenshots("status-measuring");
    fixture.workspace->statusLatch.release();
    fixture.settle();
    scene->settle();
    EXPECT_NE(itemText(scene->find(QStringLiteral("measuredText"))), QStringLiteral("Измеряем…"));
    // Just the beginning is compared, as the time that follows differs with each run.
    EXPECT_TRUE(
        itemText(scene->find(QStringLiteral("measuredText"))).startsWith(QStringLiteral("Измерено ")));
    // The first sample has nothing to compare with: CPU waits, memory shows a value.
    const QList<QQuickItem*> sampled = scene->findAll(QStringLiteral("tileValue"));
    ASSERT_EQ(sampled.size(), 4);
    EXPECT_EQ(itemText(sampled[0]), QStringLiteral("Измеряем…"));
    EXPECT_NE(itemText(sampled[1]), QStringLiteral("Измеряем…"));
    EXPECT_FALSE(scene->find(QStringLiteral("processEmpty"))->isVisible());
    scene->expectNoWarnings();
}

TEST_F(SystemStatusScene, TheTilesStandInTwoColumnsBelow620AndInFourFromIt) {
    made();
    // 619 and 620 are the last width of one layout and the first of the other, so a limit that is
    // off by one fails on one of them.
    for (const auto& [width, columns] : {std::pair{619, 2}, {620, 4}}) {
        auto scene = screen({width, 900});
        scene->settle();
        EXPECT_EQ(scene->find(QStringLiteral("tileGrid"))->property("columns").toInt(), columns) << width;
        scene->expectNoWarnings();
    }
}

TEST_F(SystemStatusScene, SamplingFollowsTheScreenTheWindowAndThePauseButton) {
    WorkspaceState& state = made();
    auto scene = screen();
    scene->settle();
    // One pause means that the first sample is finished and the loop waits for the next, which
    // makes the history's count of 1 certain.
    ASSERT_TRUE(eventually([&] { return sleep->pauses.size() == 1; }));
    EXPECT_TRUE(state.systemMonitoring());
    EXPECT_EQ(state.systemStatusHistory().count(), 1);

    // The window goes inactive: the loop stops; active again: it starts anew.
    activity->setActive(false);
    // Read without settling first: the loop must have stopped by the time setActive() returns.
    EXPECT_FALSE(state.systemMonitoring());
    EXPECT_TRUE(sleep->pauses.back()->cancelled);
    scene->settle();
    EXPECT_EQ(itemText(scene->find(QStringLiteral("pauseText"))), QStringLiteral("Ожидание"));
    activity->setActive(true);
    // A second pause, not the old one woken, shows that the loop began anew with a sample of its
    // own.
    ASSERT_TRUE(eventually([&] { return sleep->pauses.size() == 2; }));
    EXPECT_EQ(state.systemStatusHistory().count(), 1) << "a start empties the history";

    // Pause and resume.
    scene->click(QStringLiteral("pauseButton"));
    scene->settle();
    EXPECT_FALSE(state.systemMonitoring());
    EXPECT_EQ(itemText(scene->find(QStringLiteral("pauseText"))), QStringLiteral("Пауза"));
    EXPECT_EQ(scene->find(QStringLiteral("pauseSymbol"))->property("name").toString(),
              QStringLiteral("play.fill"));
    EXPECT_EQ(view->pauseHelp(), QStringLiteral("Продолжить измерения"));
    // Taken before the activity changes, so that a sample wrongly started by the window's return
    // would show as a difference.
    const int paused = samples();
    activity->setActive(false);
    activity->setActive(true);
    fixture.settle();
    EXPECT_EQ(samples(), paused) << "paused stays paused";
    // One sample while paused: the tiles change, the chart does not.
    scene->click(QStringLiteral("refreshButton"));
    fixture.settle();
    // The button took exactly one sample, although the loop stands still.
    EXPECT_EQ(samples(), paused + 1);
    EXPECT_EQ(state.systemStatusHistory().count(), 1);
    scene->click(QStringLiteral("pauseButton"));
    // The third pause proves that the loop runs again: the first was cancelled when the window
    // went inactive, and the second belonged to the loop that was paused.
    ASSERT_TRUE(eventually([&] { return sleep->pauses.size() == 3; }));
    scene->settle();
    EXPECT_EQ(itemText(scene->find(QStringLiteral("pauseText"))), QStringLiteral("Обновляется"));

    // The screen goes: the loop stops and stays stopped while the window comes and goes.
    scene.reset();
    EXPECT_FALSE(state.systemMonitoring());
    // The state itself is told that the screen is gone. That keeps the return of the window below
    // from starting the loop.
    EXPECT_FALSE(state.monitoringVisible());
    activity->setActive(false);
    activity->setActive(true);
    fixture.settle();
    EXPECT_FALSE(state.systemMonitoring());
}

TEST_F(SystemStatusScene, AnExitedProcessLeavesTheLineInsteadOfTheCard) {
    WorkspaceState& state = made();
    // Started before the sample is taken, so that the sample contains it.
    Sleeper child;
    // With the loop off before the screen appears, the sample changes just when the test asks for
    // it, and the child cannot drop out of it at some other moment.
    state.setSystemMonitoringEnabled(false);
    auto scene = screen();
    state.refreshSystemStatus();
    fixture.settle();
    view->processList().setQuery(std::to_string(child.pid()));
    scene->settle();
    QQuickItem* row = nullptr;
    // A search for a number may also find longer ones, as 123 is contained in 1234, so the row is
    // picked by its exact text.
    for (QQuickItem* candidate : scene->findAll(QStringLiteral("processPID"))) {
        if (itemText(candidate) == QString::number(child.pid())) {
            row = candidate;
        }
    }
    ASSERT_NE(row, nullptr) << "the child is listed";
    scene->click(row);
    scene->settle();
    EXPECT_TRUE(scene->find(QStringLiteral("processCard"))->isVisible());
    EXPECT_EQ(itemText(scene->find(QStringLiteral("processCardName"))), QStringLiteral("sleep"));
    EXPECT_TRUE(
        itemText(scene->find(QStringLiteral("processCardFacts")))
            .startsWith(QStringLiteral("PID ") + QString::number(child.pid()) + QStringLiteral("  ·  CPU ")));
    // Searching it away keeps the card: it is looked up in the whole sample.
    view->processList().setQuery("нет такого процесса");
    scene->settle();
    EXPECT_TRUE(scene->find(QStringLiteral("processCard"))->isVisible());
    // The list is empty because of the search, and the text says so. Before the first sample the
    // same item speaks of waiting for the processes.
    EXPECT_EQ(itemText(scene->find(QStringLiteral("processEmpty"))),
              QStringLiteral("Подходящих процессов нет"));

    // stop() also collects the child, so the next sample no longer holds its number. The card
    // rests on the sample, which is why a refresh has to follow.
    child.stop();
    state.refreshSystemStatus();
    fixture.settle();
    scene->settle();
    EXPECT_FALSE(scene->find(QStringLiteral("processCard"))->isVisible());
    EXPECT_TRUE(scene->find(QStringLiteral("processGone"))->isVisible());
    EXPECT_EQ(itemText(scene->find(QStringLiteral("processGone"))),
              QStringLiteral("Процесс завершился или недоступен в текущем снимке"));
    scene->saveScreenshots("status-process-gone");
    scene->expectNoWarnings();
}

// The screen made again (the section left and entered) starts on the CPU with no
// search, the CPU sort and no process selected.
TEST_F(SystemStatusScene, ANewShowingStartsWithTheCpuAndNoSearchSortOrSelection) {
    WorkspaceState& state = made();
    Sleeper child;
    state.setSystemMonitoringEnabled(false);
    {
        auto scene = screen();
        state.refreshSystemStatus();
        fixture.settle();
        // Each setting is moved away from its starting value first. Otherwise the checks after the
        // second showing would pass even if nothing were reset.
        view->setResource(static_cast<int>(SystemMonitorResource::memory));
        view->processList().setSort(SystemProcessSort::name);
        view->processList().setQuery(std::to_string(child.pid()));
        scene->settle();
        QList<QQuickItem*> rows = scene->findAll(QStringLiteral("processPID"));
        const auto row = std::ranges::find_if(
            rows, [&](QQuickItem* pid) { return itemText(pid) == QString::number(child.pid()); });
        ASSERT_NE(row, rows.end());
        scene->click(*row);
        // Confirms that there is a selection to lose before the scene goes away.
        ASSERT_TRUE(view->processList().hasSelection());
        scene->expectNoWarnings();
    }
    // The same view model is shown again and still carried the old settings when the first scene
    // ended, so it is the new showing that has to reset them.
    auto again = screen();
    again->settle();
    EXPECT_EQ(view->resource(), static_cast<int>(SystemMonitorResource::cpu));
    EXPECT_EQ(view->processList().query(), "");
    EXPECT_EQ(view->processList().sort(), SystemProcessSort::cpu);
    EXPECT_FALSE(view->processList().hasSelection());
    EXPECT_FALSE(again->find(QStringLiteral("processCard"))->isVisible());
    again->expectNoWarnings();
}

// Rows are reused as samples and searches move the names through them: a name that
// fits its row is shown whole, however long the name the row showed before.
TEST_F(SystemStatusScene, ANameThatFitsItsRowIsNeverCut) {
    WorkspaceState& state = made();
    Sleeper child;
    state.setSystemMonitoringEnabled(false);
    auto scene = screen();
    // Collects the visible names that are cut although they have at most 30 characters. Longer
    // ones are left out, as they may rightly not fit.
    const auto cutNames = [&] {
        std::vector<std::string> cut;
        for (QQuickItem* name : scene->findAll(QStringLiteral("processName"))) {
            if (name->isVisible() && itemText(name).size() <= 30 && name->property("truncated").toBool()) {
                cut.push_back(itemText(name).toStdString());
            }
        }
        return cut;
    };
    // The searches shrink the list from everything to about one row and then fill it again, so
    // reused rows take short names after long ones and the reverse.
    for (const std::string& query :
         {std::string(), std::string("s"), std::to_string(child.pid()), std::string()}) {
        view->processList().setQuery(query);
        state.refreshSystemStatus();
        fixture.settle();
        scene->settle();
        // Without any rows the check below would pass on nothing.
        EXPECT_FALSE(scene->findAll(QStringLiteral("processName")).isEmpty()) << query;
        // The lists are compared whole, so a failure prints the names that were cut.
        EXPECT_EQ(cutNames(), std::vector<std::string>()) << "after the search \"" << query << "\"";
    }
    scene->expectNoWarnings();
}

// The pointer moves over the window as a user's would: the tooltip stands at the
// chart's top leading corner whatever point it names, and the pointer reaches the
// chart through it.
TEST_F(SystemStatusScene, TheTooltipStandsAtTheChartsTopLeadingCornerAndLetsThePointerThrough) {
    WorkspaceState& state = made();
    auto scene = screen();
    scene->settle();
    ASSERT_TRUE(eventually([&] { return sleep->pauses.size() == 1; }));
    // Wakes the loop by hand for the second sample. A chart with two points is needed to tell
    // which of them the pointer picks.
    sleep->pauses.back()->wake();
    ASSERT_TRUE(eventually([&] { return sleep->pauses.size() == 2; }));
    ASSERT_EQ(state.systemStatusHistory().count(), 2);
    scene->click(QStringLiteral("tile1")); // memory: both samples have a value
    scene->settle();
    QQuickItem* chart = scene->find(QStringLiteral("historyChart"));
    ASSERT_TRUE(chart->isVisible());
    QQuickItem* tooltip = scene->find(QStringLiteral("chartTooltip"));
    EXPECT_FALSE(tooltip->isVisible());
    // Takes a point in the chart's own coordinates and moves a real pointer over the window. An
    // item lying on top could therefore catch it, which a direct call to the chart would not show.
    const auto pointAt = [&](QPointF point) {
        QTest::mouseMove(&scene->window(), chart->mapToScene(point).toPoint());
        scene->settle();
    };
    // The second pause is never woken, so no further sample arrives and these two points stay the
    // ones the chart shows.
    const auto points = state.systemStatusHistory().points();
    // The chart is laid out once the pane has taken the second point.
    ASSERT_TRUE(eventually([&] {
        scene->settle();
        return chart->width() > 0;
    }));

    // Three from the right edge lies nearest to the last of the two points, hence index 1.
    pointAt({chart->width() - 3, chart->height() - 4});
    EXPECT_EQ(chart->property("hoveredIndex").toInt(), 1);
    ASSERT_TRUE(tooltip->isVisible());
    EXPECT_EQ(tooltip->mapToItem(chart, {0, 0}), QPointF(0, 0));
    EXPECT_EQ(itemText(scene->find(QStringLiteral("tooltipTime"))),
              QString::fromStdString(SystemMonitorPresentation::time(points[1].date)));
    const QString value = itemText(scene->find(QStringLiteral("tooltipValue")));
    // The unit depends on how much memory this machine uses. The space before it is one that does
    // not break.
    EXPECT_TRUE(value.endsWith(QStringLiteral("\u00A0ГБ")) || value.endsWith(QStringLiteral("\u00A0МБ")))
        << value.toStdString();
    EXPECT_EQ(scene->find(QStringLiteral("tooltipValue"))->property("font").value<QFont>().pixelSize(), 10);

    // Over the tooltip itself: the chart still follows the pointer, to the first point.
    pointAt({3, 3});
    // The tooltip stands at the chart's corner and covers (3, 3). If it took the pointer for
    // itself, the index would not move from 1 to 0.
    EXPECT_EQ(chart->property("hoveredIndex").toInt(), 0);
    EXPECT_EQ(tooltip->mapToItem(chart, {0, 0}), QPointF(0, 0));
    EXPECT_EQ(itemText(scene->find(QStringLiteral("tooltipTime"))),
              QString::fromStdString(SystemMonitorPresentation::time(points[0].date)));
    scene->saveScreenshots("status-tooltip");
    scene->expectNoWarnings();
}

} // namespace
} // namespace sorvel::test
