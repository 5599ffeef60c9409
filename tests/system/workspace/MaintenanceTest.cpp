#include <chrono>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <platform/SystemCall.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/ActivityFakes.hpp>
#include <system/workspace/WorkspaceFakes.hpp>
#include <system/workspace/WorkspaceService.hpp>

namespace sorvel {
namespace {

using test::ScriptedRunner;
using Step = ScriptedRunner::Step;
using Kind = MaintenanceStatus::Kind;

const std::string dnsSkip = "Сброс DNS требует прав администратора. Повышение прав не запрашивалось.";
const std::string spotlightSkip =
    "Перестроение индекса Spotlight требует прав администратора. Повышение прав не запрашивалось.";
const std::string spotlightDone = "Запрос на перестроение индекса передан macOS. Индексация выполняется в "
                                  "фоне; её завершение не проверено.";

WorkspaceCommandResult exited(std::int32_t status, std::string output = {}) {
    return {status, std::move(output)};
}

struct Harness {
    explicit Harness(std::deque<Step> steps, bool privileged = true,
                     MaintenanceStatus pnpmAnswer = MaintenanceStatus::completed("pnpm"))
        : runner(std::make_shared<ScriptedRunner>(std::move(steps))),
          pnpm(std::make_shared<test::FixedPnpm>(std::move(pnpmAnswer))),
          service(std::make_shared<test::RecordingMatcher>(), runner, URL::fileURL(history / "Sorvel"),
                  20'000, privileged, pnpm) {}

    test::TemporaryFolder history;
    std::shared_ptr<ScriptedRunner> runner;
    std::shared_ptr<test::FixedPnpm> pnpm;
    WorkspaceService service;
};

struct OutcomeCase {
    std::string name;
    MaintenanceTask task;
    std::deque<Step> steps;
    MaintenanceStatus expected;
    std::size_t commands; // how many programs were started
};

TEST(Maintenance, EveryOutcomeOfEveryTask) {
    const std::vector<OutcomeCase> cases{
        {"quickLook prints",
         MaintenanceTask::quickLook,
         {exited(0, "\n  reset done\n\n")},
         MaintenanceStatus::completed("reset done"),
         1},
        {"quickLook prints only white space",
         MaintenanceTask::quickLook,
         {exited(0, " \n\t \n")},
         MaintenanceStatus::completed("Команда завершена."),
         1},
        {"quickLook exits 3 without output",
         MaintenanceTask::quickLook,
         {exited(3, "  \n")},
         MaintenanceStatus::failed("Команда завершилась с кодом 3: "),
         1},
        {"quickLook times out",
         MaintenanceTask::quickLook,
         {WorkspaceCommandError::timedOut()},
         MaintenanceStatus::failed("Команда не завершилась вовремя."),
         1},
        {"quickLook output too long",
         MaintenanceTask::quickLook,
         {WorkspaceCommandError::outputLimit()},
         MaintenanceStatus::failed("Вывод команды превышает допустимый размер."),
         1},
        {"quickLook cancelled while running",
         MaintenanceTask::quickLook,
         {WorkspaceCommandError::cancelled()},
         MaintenanceStatus::failed("Операция остановлена."),
         1},
        {"dscacheutil exits 1",
         MaintenanceTask::dns,
         {exited(1, "x\n")},
         MaintenanceStatus::failed("Команда завершилась с кодом 1: x"),
         1},
        {"dscacheutil fails to start",
         MaintenanceTask::dns,
         {},
         MaintenanceStatus::failed("Команда не завершилась вовремя."),
         1},
        {"killall exits 1",
         MaintenanceTask::dns,
         {exited(0, "flushed"), exited(1, "no such process")},
         MaintenanceStatus::failed("Кэш dscacheutil сброшен, но mDNSResponder не обновлён (код 1)."),
         2},
        {"killall throws",
         MaintenanceTask::dns,
         {exited(0), WorkspaceCommandError::timedOut()},
         MaintenanceStatus::failed("Команда не завершилась вовремя."),
         2},
        {"dns done",
         MaintenanceTask::dns,
         {exited(0), exited(0, "ignored")},
         MaintenanceStatus::completed("DNS-кэш сброшен."),
         2},
        {"mdutil prints two lines",
         MaintenanceTask::spotlight,
         {exited(0, "\n/:\n\tIndexing enabled. \n")},
         MaintenanceStatus::completed(spotlightDone + "\n/:\n\tIndexing enabled."),
         1},
        {"mdutil prints nothing",
         MaintenanceTask::spotlight,
         {exited(0)},
         MaintenanceStatus::completed(spotlightDone),
         1},
        {"mdutil exits 2 with a colon",
         MaintenanceTask::spotlight,
         {exited(2, "a: b")},
         MaintenanceStatus::failed("Команда завершилась с кодом 2: a: b"),
         1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Harness harness(testCase.steps);
        const auto results = harness.service.runMaintenance({testCase.task});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].task, testCase.task);
        EXPECT_EQ(results[0].status, testCase.expected);
        EXPECT_EQ(harness.runner->runs.size(), testCase.commands);
    }
}

TEST(Maintenance, CommandsAreTheFixedOnesWithTheirLimits) {
    Harness harness({exited(0), exited(0), exited(0), exited(0)});
    harness.service.runMaintenance(
        {MaintenanceTask::spotlight, MaintenanceTask::quickLook, MaintenanceTask::dns});
    const auto& runs = harness.runner->runs;
    ASSERT_EQ(runs.size(), 4u);
    const std::vector<test::RecordedRun> expected{
        {"/usr/bin/dscacheutil", {"-flushcache"}, 15, 16'384},
        {"/usr/bin/killall", {"-HUP", "mDNSResponder"}, 5, 8'192},
        {"/usr/bin/qlmanage", {"-r", "cache"}, 15, 16'384},
        {"/usr/bin/mdutil", {"-E", "/"}, 15, 16'384},
    };
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(runs[index].executable, expected[index].executable);
        EXPECT_EQ(runs[index].arguments, expected[index].arguments);
        EXPECT_EQ(runs[index].timeout, expected[index].timeout);
        EXPECT_EQ(runs[index].outputLimit, expected[index].outputLimit);
    }
}

TEST(Maintenance, WithoutRootTheTwoSystemTasksAreSkippedAndNothingStarts) {
    Harness harness({}, false);
    const auto results = harness.service.runMaintenance({MaintenanceTask::spotlight, MaintenanceTask::dns});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].task, MaintenanceTask::dns);
    EXPECT_EQ(results[0].status, MaintenanceStatus::skipped(dnsSkip));
    EXPECT_EQ(results[1].task, MaintenanceTask::spotlight);
    EXPECT_EQ(results[1].status, MaintenanceStatus::skipped(spotlightSkip));
    EXPECT_TRUE(harness.runner->runs.empty());
}

TEST(Maintenance, EachTaskRunsOnceInTheFixedOrderAndPnpmIsAsReturned) {
    Harness harness({exited(0, "ql")}, false, MaintenanceStatus::skipped("Хранилище не найдено."));
    const auto results =
        harness.service.runMaintenance({MaintenanceTask::pnpmStore, MaintenanceTask::quickLook,
                                        MaintenanceTask::quickLook, MaintenanceTask::pnpmStore});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].task, MaintenanceTask::quickLook);
    EXPECT_EQ(results[0].status, MaintenanceStatus::completed("ql"));
    EXPECT_EQ(results[1].task, MaintenanceTask::pnpmStore);
    EXPECT_EQ(results[1].status, MaintenanceStatus::skipped("Хранилище не найдено."));
    EXPECT_EQ(harness.runner->runs.size(), 1u);
    EXPECT_EQ(harness.pnpm->runs, 1);
    EXPECT_NE(results[0].id, results[1].id);
    EXPECT_LE(results[0].date, results[1].date);
}

TEST(Maintenance, AStopBeforeATaskSkipsItAndEveryLaterOne) {
    {
        Harness harness({});
        std::stop_source source;
        source.request_stop();
        const auto results = harness.service.runMaintenance(
            {MaintenanceTask::dns, MaintenanceTask::quickLook, MaintenanceTask::pnpmStore},
            source.get_token());
        ASSERT_EQ(results.size(), 3u);
        for (const auto& result : results) {
            EXPECT_EQ(result.status, MaintenanceStatus::skipped("Операция остановлена."));
        }
        EXPECT_TRUE(harness.runner->runs.empty());
        EXPECT_EQ(harness.pnpm->runs, 0);
    }
    // A stop while a command runs: the runner's own error for that task, skipped after.
    Harness harness({WorkspaceCommandError::cancelled()});
    std::stop_source source;
    harness.runner->beforeAnswer = [&] {
        source.request_stop();
    };
    const auto results = harness.service.runMaintenance(
        {MaintenanceTask::quickLook, MaintenanceTask::spotlight}, source.get_token());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].status, MaintenanceStatus::failed("Операция остановлена."));
    EXPECT_EQ(results[1].status, MaintenanceStatus::skipped("Операция остановлена."));
    EXPECT_EQ(harness.runner->runs.size(), 1u);
}

TEST(Maintenance, ResultsAreAppendedToTheHistoryAndAnEmptyRunStillWritesIt) {
    Harness harness({exited(0, "one"), exited(0, "two")});
    EXPECT_TRUE(harness.service.loadMaintenanceHistory().empty());
    EXPECT_TRUE(harness.service.runMaintenance({}).empty());
    EXPECT_EQ(test::readFile(harness.history / "Sorvel/maintenance.json"), "[]");
    EXPECT_EQ(test::permissionBits(harness.history / "Sorvel"), 0700u);
    const auto first = harness.service.runMaintenance({MaintenanceTask::quickLook});
    const auto second = harness.service.runMaintenance({MaintenanceTask::quickLook});
    const auto stored = harness.service.loadMaintenanceHistory();
    ASSERT_EQ(stored.size(), 2u);
    // Dates are stored as seconds in a double: equal to well below a microsecond.
    for (const auto& [read, returned] : {std::pair(stored[0], first[0]), std::pair(stored[1], second[0])}) {
        EXPECT_EQ(read.id, returned.id);
        EXPECT_EQ(read.task, returned.task);
        EXPECT_EQ(read.status, returned.status);
        EXPECT_LT(std::chrono::abs(read.date - returned.date), std::chrono::microseconds(1));
    }
    EXPECT_EQ(test::permissionBits(harness.history / "Sorvel/maintenance.json"), 0600u);
}

// The programs do not exist on this system: the run ends on the start error, and the
// tasks that need root are skipped without starting anything.
TEST(Maintenance, OnThisSystemWithTheRealRunner) {
    test::TemporaryFolder history;
    WorkspaceService service(std::make_shared<test::RecordingMatcher>(),
                             std::make_shared<WorkspaceCommandRunner>(), URL::fileURL(history / "Sorvel"),
                             20'000, false);
    const auto results = service.runMaintenance(
        {MaintenanceTask::dns, MaintenanceTask::quickLook, MaintenanceTask::spotlight});
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].status, MaintenanceStatus::skipped(dnsSkip));
    EXPECT_EQ(
        results[1].status,
        MaintenanceStatus::failed(
            "Системная операция posix_spawn не удалась для «/usr/bin/qlmanage»: нет такого файла или папки"));
    EXPECT_EQ(results[2].status, MaintenanceStatus::skipped(spotlightSkip));
}

} // namespace
} // namespace sorvel
