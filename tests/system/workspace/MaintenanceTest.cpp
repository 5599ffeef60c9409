#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <platform/SystemCall.hpp>
#include <support/Privileges.hpp>
#include <support/ProgramFolder.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/ActivityFakes.hpp>
#include <system/workspace/WorkspaceFakes.hpp>
#include <system/workspace/WorkspaceService.hpp>

namespace sorvel::maintenance_test {
namespace {

using test::ScriptedRunner;
using Step = ScriptedRunner::Step;
using Kind = MaintenanceStatus::Kind;

// Both skip texts say that no elevation was requested: a task lacking rights is reported as
// skipped, not failed.
const std::string dnsSkip = "Сброс DNS требует прав администратора. Повышение прав не запрашивалось.";
const std::string spotlightSkip =
    "Перестроение поискового индекса требует прав администратора. Повышение прав не запрашивалось.";
// Promises only that the request was handed over, since indexing goes on in the background after
// mdutil has exited. Any output of mdutil is appended after a newline.
const std::string spotlightDone = "Запрос на перестроение индекса передан системе. Индексация выполняется в "
                                  "фоне; её завершение не проверено.";

// The program's name stays out of the text: the user never heard of it (the README
// names it).
std::string unavailable(const std::string& /*program*/) {
    return "Недоступно в этой системе.";
}

// Builds the answer of a command that ran to its end, whatever its status; timeouts, cancellation
// and output overflow are scripted as WorkspaceCommandError instead. The output defaults to empty
// for programs that print nothing.
WorkspaceCommandResult exited(std::int32_t status, std::string output = {}) {
    return {status, std::move(output)};
}

// Stand-ins for the four programs in `folder`, each an executable file, then as
// `change` leaves them.
MaintenancePrograms programsIn(const test::TemporaryFolder& folder,
                               const std::function<void(MaintenancePrograms&)>& change) {
    MaintenancePrograms programs{folder / "dscacheutil", folder / "killall", folder / "qlmanage",
                                 folder / "mdutil"};
    for (const std::string& path :
         {programs.dscacheutil, programs.killall, programs.qlmanage, programs.mdutil}) {
        // The content hardly matters because the scripted runner answers in its place; what counts
        // is that a regular file with execute permission exists, which is what the service looks
        // for before starting anything.
        test::writeFile(path, "#!/bin/sh\nexit 0\n");
        EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
    }
    // Runs after all four files exist, so a change can remove, rename or replace one of them. The
    // test for emptiness is needed because calling an empty std::function throws.
    if (change) {
        change(programs);
    }
    return programs;
}

// A service with everything it depends on. Members are initialised in declaration order, not in
// the order of the initialiser list, so the folders must stay first, programs after programFolder,
// and service last. Destruction runs in reverse, which removes the folders only after the service
// is gone.
struct Harness {
    // By default the service counts as privileged, pnpm succeeds and the four programs are intact,
    // so a test names only what it departs from. The steps are the runner's answers in the order
    // the commands are started. The service's own folder, Sorvel, is passed as a path and not
    // created here.
    explicit Harness(std::deque<Step> steps, bool privileged = true,
                     MaintenanceStatus pnpmAnswer = MaintenanceStatus::completed("pnpm"),
                     std::function<void(MaintenancePrograms&)> change = {})
        : runner(std::make_shared<ScriptedRunner>(std::move(steps))),
          pnpm(std::make_shared<test::FixedPnpm>(std::move(pnpmAnswer))),
          programs(programsIn(programFolder, change)),
          service(std::make_shared<test::RecordingMatcher>(), runner, URL::fileURL(folder / "Sorvel"), 20'000,
                  privileged, pnpm, {}, programs) {}

    test::TemporaryFolder folder;
    // The stand-ins where programs may run: the service takes a program it could not
    // run for a missing one.
    test::ProgramFolder programFolder;
    // Shared with the service, so a test can read the recorded runs, or hook into an answer, after
    // the service was built.
    std::shared_ptr<ScriptedRunner> runner;
    std::shared_ptr<test::FixedPnpm> pnpm;
    MaintenancePrograms programs;
    WorkspaceService service;
};

// One row of the outcome table: the answers to give a single task and the status that must come
// out.
struct OutcomeCase {
    std::string name;
    MaintenanceTask task;
    std::deque<Step> steps;
    MaintenanceStatus expected;
    std::size_t commands; // how many programs were started
};

// Walks one task at a time through each way its commands can end: success with and without output,
// a non-zero exit, and the runner's own errors.
TEST(Maintenance, EveryOutcomeOfEveryTask) {
    // Output is trimmed at both ends before it is shown: "\n  reset done\n\n" becomes "reset
    // done", while the inner line break and tab of mdutil's output survive. If nothing is left,
    // quickLook falls back to a general text, and a failure keeps its colon with nothing after it.
    // The dns task needs two programs in turn: a non-zero dscacheutil ends it after one command,
    // and a failing killall gets a text saying that the first half did succeed. An empty script
    // still records one run and yields the timeout text.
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
        // A fresh harness for each row, because the script is consumed as commands run and the
        // recorded runs must start from none.
        Harness harness(testCase.steps);
        SORVEL_SKIP_IF_REFUSED(harness.programFolder.refusal());
        const auto results = harness.service.runMaintenance({testCase.task});
        // Fatal, unlike the checks below, because they index into the results.
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].task, testCase.task);
        EXPECT_EQ(results[0].status, testCase.expected);
        // The count shows where a task stopped: dns with dscacheutil exiting 1 must give 1, so
        // killall was not started after the failure.
        EXPECT_EQ(harness.runner->runs.size(), testCase.commands);
    }
}

TEST(Maintenance, CommandsAreTheFixedOnesWithTheirLimits) {
    // Default-constructed, so these are the paths the service gets when its caller names no
    // programs. Absolute paths keep the choice of program independent of PATH.
    const MaintenancePrograms system;
    EXPECT_EQ(system.dscacheutil, "/usr/bin/dscacheutil");
    EXPECT_EQ(system.killall, "/usr/bin/killall");
    EXPECT_EQ(system.qlmanage, "/usr/bin/qlmanage");
    EXPECT_EQ(system.mdutil, "/usr/bin/mdutil");

    // Four answers for three tasks, as dns takes two of them.
    Harness harness({exited(0), exited(0), exited(0), exited(0)});
    SORVEL_SKIP_IF_REFUSED(harness.programFolder.refusal());
    // Requested in the reverse of the order expected below: the service puts dns first, then
    // quickLook, then spotlight, whatever order the caller used.
    harness.service.runMaintenance(
        {MaintenanceTask::spotlight, MaintenanceTask::quickLook, MaintenanceTask::dns});
    const auto& runs = harness.runner->runs;
    ASSERT_EQ(runs.size(), 4u);
    // Fields are executable, arguments, timeout and output limit. The executables come from the
    // harness, which proves that the injected paths are used and not the system ones.
    const std::vector<test::RecordedRun> expected{
        {harness.programs.dscacheutil, {"-flushcache"}, 15, 16'384},
        {harness.programs.killall, {"-HUP", "mDNSResponder"}, 5, 8'192},
        {harness.programs.qlmanage, {"-r", "cache"}, 15, 16'384},
        {harness.programs.mdutil, {"-E", "/"}, 15, 16'384},
    };
    // Compared field by field so that a failure points at the differing field.
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(runs[index].executable, expected[index].executable);
        EXPECT_EQ(runs[index].arguments, expected[index].arguments);
        EXPECT_EQ(runs[index].timeout, expected[index].timeout);
        EXPECT_EQ(runs[index].outputLimit, expected[index].outputLimit);
    }
}

TEST(Maintenance, WithoutRootTheTwoSystemTasksAreSkippedAndNothingStarts) {
    // No scripted answers and no privileges: both tasks must be settled before the runner is asked
    // for anything.
    Harness harness({}, false);
    SORVEL_SKIP_IF_REFUSED(harness.programFolder.refusal());
    const auto results = harness.service.runMaintenance({MaintenanceTask::spotlight, MaintenanceTask::dns});
    ASSERT_EQ(results.size(), 2u);
    // Spotlight was requested first, yet dns leads the results, so the fixed order also holds for
    // tasks that are skipped.
    EXPECT_EQ(results[0].task, MaintenanceTask::dns);
    EXPECT_EQ(results[0].status, MaintenanceStatus::skipped(dnsSkip));
    EXPECT_EQ(results[1].task, MaintenanceTask::spotlight);
    EXPECT_EQ(results[1].status, MaintenanceStatus::skipped(spotlightSkip));
    EXPECT_TRUE(harness.runner->runs.empty());
}

TEST(Maintenance, EachTaskRunsOnceInTheFixedOrderAndPnpmIsAsReturned) {
    // Unprivileged on purpose: quickLook and pnpmStore must run without root. One scripted answer
    // is enough because the repeated quickLook collapses into a single run.
    Harness harness({exited(0, "ql")}, false, MaintenanceStatus::skipped("Хранилище не найдено."));
    SORVEL_SKIP_IF_REFUSED(harness.programFolder.refusal());
    const auto results =
        harness.service.runMaintenance({MaintenanceTask::pnpmStore, MaintenanceTask::quickLook,
                                        MaintenanceTask::quickLook, MaintenanceTask::pnpmStore});
    // Four requests with two duplicates leave two results, one for each distinct task.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].task, MaintenanceTask::quickLook);
    EXPECT_EQ(results[0].status, MaintenanceStatus::completed("ql"));
    EXPECT_EQ(results[1].task, MaintenanceTask::pnpmStore);
    EXPECT_EQ(results[1].status, MaintenanceStatus::skipped("Хранилище не найдено."));
    EXPECT_EQ(harness.runner->runs.size(), 1u);
    EXPECT_EQ(harness.pnpm->runs, 1);
    EXPECT_NE(results[0].id, results[1].id);
    // Not strictly less, since two quick tasks may read the same clock value.
    EXPECT_LE(results[0].date, results[1].date);
}

// Covers a stop requested before the run and one that arrives while a command is in progress.
TEST(Maintenance, AStopBeforeATaskSkipsItAndEveryLaterOne) {
    {
        Harness harness({});
        SORVEL_SKIP_IF_REFUSED(harness.programFolder.refusal());
        std::stop_source source;
        // Requested before runMaintenance is called, so the token is already stopped when the
        // first task is considered.
        source.request_stop();
        const auto results = harness.service.runMaintenance(
            {MaintenanceTask::dns, MaintenanceTask::quickLook, MaintenanceTask::pnpmStore},
            source.get_token());
        ASSERT_EQ(results.size(), 3u);
        // Tasks not reached still get a result each, so the caller can account for everything it
        // asked for.
        for (const auto& result : results) {
            EXPECT_EQ(result.status, MaintenanceStatus::skipped("Операция остановлена."));
        }
        EXPECT_TRUE(harness.runner->runs.empty());
        // The pnpm task does not go through the scripted runner, so its own counter has to show
        // that it stayed idle.
        EXPECT_EQ(harness.pnpm->runs, 0);
    }
    // A stop while a command runs: the runner's own error for that task, skipped after.
    Harness harness({WorkspaceCommandError::cancelled()});
    std::stop_source source;
    // The hook fires inside the runner, after the command was started and before its answer is
    // returned, which places the stop in the middle of the first task. It captures source by
    // reference, so source must live until runMaintenance returns.
    harness.runner->beforeAnswer = [&] {
        source.request_stop();
    };
    const auto results = harness.service.runMaintenance(
        {MaintenanceTask::quickLook, MaintenanceTask::spotlight}, source.get_token());
    ASSERT_EQ(results.size(), 2u);
    // Both results carry the same text but differ in kind: the interrupted task is failed because
    // its command had started, the later one is skipped because it never did.
    EXPECT_EQ(results[0].status, MaintenanceStatus::failed("Операция остановлена."));
    EXPECT_EQ(results[1].status, MaintenanceStatus::skipped("Операция остановлена."));
    EXPECT_EQ(harness.runner->runs.size(), 1u);
}

// Follows the history file through an empty run and two real ones, then reads it back.
TEST(Maintenance, ResultsAreAppendedToTheHistoryAndAnEmptyRunStillWritesIt) {
    Harness harness({exited(0, "one"), exited(0, "two")});
    // Nothing has been written yet, and a history without a file reads as empty instead of
    // failing.
    EXPECT_TRUE(harness.service.loadMaintenanceHistory().empty());
    EXPECT_TRUE(harness.service.runMaintenance({}).empty());
    // An empty request returns no results but still creates the folder and a valid, empty JSON
    // array.
    EXPECT_EQ(test::readFile(harness.folder / "Sorvel/maintenance.json"), "[]");
    // The service created this folder itself, readable by its owner alone; the history file gets
    // the matching 0600 below.
    EXPECT_EQ(test::permissionBits(harness.folder / "Sorvel"), 0700u);
    const auto first = harness.service.runMaintenance({MaintenanceTask::quickLook});
    // A separate call, so the check below shows that earlier entries are kept and new ones go to
    // the end.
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
    EXPECT_EQ(test::permissionBits(harness.folder / "Sorvel/maintenance.json"), 0600u);
}

// Spoils one program at a time and checks both the availability query and the run, with and
// without privileges.
TEST(Maintenance, ATaskWhoseProgramIsMissingIsSkippedBeforeItsRightsAreWeighed) {
    const auto breakProgram = [](std::string MaintenancePrograms::*program, const std::string& how) {
        return [program, how](MaintenancePrograms& programs) {
            std::string& path = programs.*program;
            if (how == "absent") {
                std::filesystem::remove(path);
            } else if (how == "not executable") {
                // The file stays in place but loses its execute bits, so a check for existence
                // alone would wrongly accept it.
                EXPECT_EQ(::chmod(path.c_str(), 0644), 0);
            } else if (how == "a folder") {
                std::filesystem::remove(path);
                test::makeFolder(path);
                // Execute bits on a folder mean that it may be searched, so permissions alone
                // would let it pass for a program; the service must also look at the file type.
                EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
            } else if (how == "a dangling link") {
                std::filesystem::remove(path);
                // The target is never created: the link itself exists, but following it leads
                // nowhere.
                test::makeSymlink(path + ".gone", path);
            } else if (how == "a link to a program") {
                const std::string target = path + ".real";
                // Renaming keeps the 0755 mode, so the link ends at a usable program and the task
                // must run.
                std::filesystem::rename(path, target);
                test::makeSymlink(target, path);
            }
        };
    };
    // The member available tells whether the programs are found, not whether the task will run:
    // mdutil present without root is available and still skipped.
    struct Case {
        std::string name;
        MaintenanceTask task;
        std::string MaintenancePrograms::*program;
        std::string how;
        bool privileged;
        bool available;
    };
    // The rows without root carry the point of the test: with dscacheutil absent the result must
    // be the missing-program text, not the one about rights. Killall absent shows that dns checks
    // both of its programs first, so dscacheutil is not started for a task that could not be
    // finished.
    const std::vector<Case> cases{
        {"qlmanage absent", MaintenanceTask::quickLook, &MaintenancePrograms::qlmanage, "absent", true,
         false},
        {"qlmanage not executable", MaintenanceTask::quickLook, &MaintenancePrograms::qlmanage,
         "not executable", true, false},
        {"qlmanage a folder", MaintenanceTask::quickLook, &MaintenancePrograms::qlmanage, "a folder", true,
         false},
        {"qlmanage a dangling link", MaintenanceTask::quickLook, &MaintenancePrograms::qlmanage,
         "a dangling link", true, false},
        {"qlmanage a link to a program", MaintenanceTask::quickLook, &MaintenancePrograms::qlmanage,
         "a link to a program", true, true},
        {"dscacheutil absent without root", MaintenanceTask::dns, &MaintenancePrograms::dscacheutil, "absent",
         false, false},
        {"dscacheutil absent as root", MaintenanceTask::dns, &MaintenancePrograms::dscacheutil, "absent",
         true, false},
        {"killall absent", MaintenanceTask::dns, &MaintenancePrograms::killall, "absent", true, false},
        {"mdutil absent without root", MaintenanceTask::spotlight, &MaintenancePrograms::mdutil, "absent",
         false, false},
        {"mdutil present without root", MaintenanceTask::spotlight, &MaintenancePrograms::mdutil, "present",
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // More answers than the available rows use, so a command started by mistake would succeed
        // and show up in the recorded runs.
        Harness harness({exited(0, "готово"), exited(0)}, c.privileged, MaintenanceStatus::completed("pnpm"),
                        breakProgram(c.program, c.how));
        SORVEL_SKIP_IF_REFUSED(harness.programFolder.refusal());
        const std::string& path = harness.programs.*c.program;
        const std::optional<std::string> reason = harness.service.maintenanceUnavailableReason(c.task);
        const auto results = harness.service.runMaintenance({c.task});
        ASSERT_EQ(results.size(), 1u);
        // Three outcomes: program missing, program present with rights, and program present
        // without them.
        if (!c.available) {
            EXPECT_EQ(reason, unavailable(path));
            EXPECT_EQ(results[0].status, MaintenanceStatus::skipped(unavailable(path)));
            EXPECT_TRUE(harness.runner->runs.empty());
        } else if (c.privileged) {
            EXPECT_EQ(reason, std::nullopt);
            EXPECT_EQ(results[0].status, MaintenanceStatus::completed("готово"));
            EXPECT_EQ(harness.runner->runs.size(), 1u);
        } else {
            // The query reports only missing programs, so it has no objection here, while the run
            // is still skipped for lack of rights.
            EXPECT_EQ(reason, std::nullopt);
            EXPECT_EQ(results[0].status, MaintenanceStatus::skipped(spotlightSkip));
            EXPECT_TRUE(harness.runner->runs.empty());
        }
    }
}

TEST(Maintenance, TheAvailabilityQueryNamesTheFirstMissingProgram) {
    Harness harness({});
    SORVEL_SKIP_IF_REFUSED(harness.programFolder.refusal());
    for (const MaintenanceTask task : allMaintenanceTasks) {
        EXPECT_EQ(harness.service.maintenanceUnavailableReason(task), std::nullopt) << rawValue(task);
    }
    // The folder "no" is never created, so all four paths are missing.
    const MaintenancePrograms missing{harness.folder / "no/dscacheutil", harness.folder / "no/killall",
                                      harness.folder / "no/qlmanage", harness.folder / "no/mdutil"};
    // Built beside the harness's service because the program paths are fixed at construction.
    // Being const, it also shows that the query needs no mutable service.
    const WorkspaceService service(std::make_shared<test::RecordingMatcher>(), harness.runner,
                                   URL::fileURL(harness.folder / "Sorvel"), 20'000, true, harness.pnpm, {},
                                   missing);
    EXPECT_EQ(service.maintenanceUnavailableReason(MaintenanceTask::dns), unavailable(missing.dscacheutil));
    EXPECT_EQ(service.maintenanceUnavailableReason(MaintenanceTask::quickLook),
              unavailable(missing.qlmanage));
    EXPECT_EQ(service.maintenanceUnavailableReason(MaintenanceTask::spotlight), unavailable(missing.mdutil));
    // The pnpm store task depends on none of the four programs, so their absence leaves it
    // available.
    EXPECT_EQ(service.maintenanceUnavailableReason(MaintenanceTask::pnpmStore), std::nullopt);
}

// The three system programs do not exist on this system: each task is skipped with
// its program named, before its need for root is weighed, and nothing starts.
TEST(Maintenance, OnThisSystemWithTheRealRunner) {
    // Where these programs exist, the real runner could start quickLook for real, since it needs
    // no root. Killall is not checked: a missing dscacheutil already makes dns unavailable.
    for (const char* program : {"/usr/bin/dscacheutil", "/usr/bin/qlmanage", "/usr/bin/mdutil"}) {
        if (std::filesystem::exists(program)) {
            GTEST_SKIP() << program << " exists on this machine";
        }
    }
    test::TemporaryFolder history;
    // Leaves out the pnpm and program arguments, so the default system paths are used, and passes
    // false for privileged.
    WorkspaceService service(std::make_shared<test::RecordingMatcher>(),
                             std::make_shared<WorkspaceCommandRunner>(), URL::fileURL(history / "Sorvel"),
                             20'000, false);
    const auto results = service.runMaintenance(
        {MaintenanceTask::dns, MaintenanceTask::quickLook, MaintenanceTask::spotlight});
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].status, MaintenanceStatus::skipped("Недоступно в этой системе."));
    EXPECT_EQ(results[1].status, MaintenanceStatus::skipped("Недоступно в этой системе."));
    EXPECT_EQ(results[2].status, MaintenanceStatus::skipped("Недоступно в этой системе."));
}

} // namespace
} // namespace sorvel::maintenance_test
