/*
 * Checks the census that lists processes with ps and gives each cache producer a verdict. One pass
 * lists the processes and reads the arguments of those whose names do not settle the question; if
 * a producer is left unknown, a second pass follows. What was active in the first pass stays
 * active, while an unknown gives way to the second pass's answer. The first tests script the
 * listings and the reads; the fixture at the end runs real processes and the real ps, narrowed to
 * the test's own children.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <core/model/RawValue.hpp>
#include <support/Privileges.hpp>
#include <support/ProgramFolder.hpp>
#include <system/ActivityFakes.hpp>
#include <system/activity/CleanupProducerCensus.hpp>
#include <system/TestProcesses.hpp>

namespace sorvel::cleanup_producer_census_test {
namespace {

using Producer = CleanupCacheProducer;
using State = CleanupProbeState;
using test::listing;

// The two texts tell the doubts apart: this one is for a listing that could not be used, the next
// for a process whose arguments could not be read or judged.
const State incomplete = State::unknown("Инвентаризация процессов неполная");
const State buildCheckUnavailable = State::unknown("Проверка процессов сборки недоступна");

TEST(CleanupProducerCensus, AFailedListingMakesEveryProducerUnknownAfterBothPasses) {
    // Each script holds two answers because the failed first pass asks for a second listing. That
    // holds after a cancelled run as well: it is tried again like the other failures.
    const std::vector<std::deque<test::ScriptedRunner::Step>> scripts{
        {listing("1 node\n", 1), listing("1 node\n", 1)},
        {listing("1 node\nnot a line\n"), listing("garbage\n")},
        {listing(""), listing("")},
        {WorkspaceCommandError::timedOut(), WorkspaceCommandError::outputLimit()},
        {WorkspaceCommandError::cancelled(), WorkspaceCommandError::cancelled()},
    };
    for (const auto& script : scripts) {
        test::ScriptedRunner runner(script);
        test::TableArgumentReader reader({});
        const auto verdicts = CleanupProducerCensus::collect(runner, reader);
        // Every producer must have an entry even when nothing could be listed, so a caller can
        // look one up without first checking that it is there.
        ASSERT_EQ(verdicts.size(), EnumCases<Producer>::all.size());
        for (const auto& [producer, state] : verdicts) {
            EXPECT_EQ(state, incomplete) << static_cast<int>(producer);
        }
        EXPECT_EQ(runner.runs.size(), 2u);
    }
}

TEST(CleanupProducerCensus, RunsTheCensusListingWithItsBounds) {
    // A single answer is enough: launchd is neither a tool nor an interpreter of interest, so the
    // first pass leaves nothing unknown.
    test::ScriptedRunner runner({listing("1 launchd\n")});
    test::TableArgumentReader reader({});
    const auto verdicts = CleanupProducerCensus::collect(runner, reader);
    ASSERT_EQ(runner.runs.size(), 1u) << "a first pass without unknown never lists again";
    EXPECT_EQ(runner.runs[0].executable, "/bin/ps");
    // The equals signs give ps empty column headings, and with them it prints no heading line.
    // Such a line has no number in front, and the parser would refuse the whole listing for it.
    EXPECT_THAT(runner.runs[0].arguments, ::testing::Contains("pid=,comm="));
    EXPECT_EQ(runner.runs[0].timeout, 3.0);
    EXPECT_EQ(runner.runs[0].outputLimit, 1'048'576);
    for (const auto& [producer, state] : verdicts) {
        EXPECT_EQ(state, State::inactive()) << static_cast<int>(producer);
    }
}

TEST(CleanupProducerCensus, ReadsEachProcessOnceAPassAndTakesTheLastNameComponent) {
    // node is asked about by npm and pnpm; the path name is cut to its last component.
    test::ScriptedRunner runner({listing("10 /usr/bin/node\n11 java\n")});
    test::TableArgumentReader reader({{10, std::vector<std::string>{"node", "-e", "1"}},
                                      {11, std::vector<std::string>{"java", "com.example.Main"}}});
    const auto verdicts = CleanupProducerCensus::collect(runner, reader);
    // Both npm and pnpm need the arguments of pid 10, so a count of 1 shows that the second
    // question is answered from what the pass already read.
    EXPECT_EQ(reader.reads.at(10), 1);
    EXPECT_EQ(reader.reads.at(11), 1);
    EXPECT_EQ(verdicts.at(Producer::npm), State::inactive());
    EXPECT_EQ(verdicts.at(Producer::pnpm), State::inactive());
    EXPECT_EQ(verdicts.at(Producer::gradle), State::inactive());
}

// A process of the user whose executable cannot be read (non-dumpable) is weighed by
// its name: named like an interpreter it may run the tool, and the doubt names it;
// any other doubt keeps the general text.
TEST(CleanupProducerCensus, AnUnreadableInterpreterIsNamedInTheDoubt) {
    using Error = CleanupArgumentReadError;
    {
        // The listing is given twice because the doubt about node forces a second pass.
        test::ScriptedRunner runner({listing("10 node\n12 ssh-agent\n"), listing("10 node\n12 ssh-agent\n")});
        test::TableArgumentReader reader({{10, Error(Error::Kind::executableUnavailable)}});
        const auto verdicts = CleanupProducerCensus::collect(runner, reader);
        EXPECT_EQ(verdicts.at(Producer::npm), State::unknown("Не удалось проверить процесс node (10)"));
        EXPECT_EQ(verdicts.at(Producer::gradle), State::inactive()) << "node runs no Gradle";
        EXPECT_EQ(reader.reads.count(12), 0U) << "ssh-agent is no interpreter: its name settles it";
    }
    {
        // Pid 10 alone would give the text that names the process. Pid 11 fails with another kind,
        // and that mixture falls back to the general text.
        test::ScriptedRunner runner({listing("10 node\n11 node\n"), listing("10 node\n11 node\n")});
        test::TableArgumentReader reader({{10, Error(Error::Kind::executableUnavailable)},
                                          {11, Error(Error::Kind::argumentsUnavailable)}});
        EXPECT_EQ(CleanupProducerCensus::collect(runner, reader).at(Producer::npm), buildCheckUnavailable);
    }
}

TEST(CleanupProducerCensus, ActiveInTheFirstPassStaysActive) {
    // Pass one: gradle active (pid 20), npm unknown (pid 10 unreadable).
    // Pass two: both inactive.
    test::ScriptedRunner runner({listing("10 node\n20 gradle\n"), listing("10 node\n")});
    test::TableArgumentReader reader({});
    int pass = 0;
    // Runs before each listing is answered, so the counter is 1 while the first pass reads
    // arguments and 2 during the second.
    runner.beforeAnswer = [&] {
        ++pass;
    };
    struct SecondPassReader final : CleanupProcessArgumentsReading {
        // A local class cannot use the variables of the function around it, so the counter is
        // handed over as a pointer, set before the census runs.
        int* pass;
        std::vector<std::string> arguments(std::int32_t, const std::string&) override {
            if (*pass == 1) {
                throw CleanupArgumentReadError(CleanupArgumentReadError::Kind::argumentsUnavailable);
            }
            // A clear "no" for npm and pnpm, which lets the second pass replace their unknown with
            // inactive.
            return {"node", "server.js"};
        }
    } secondPass;
    secondPass.pass = &pass;
    const auto verdicts = CleanupProducerCensus::collect(runner, secondPass);
    EXPECT_EQ(runner.runs.size(), 2u);
    // The second listing no longer contains pid 20, so this verdict can only come from the first
    // pass.
    EXPECT_EQ(verdicts.at(Producer::gradle), State::active());
    EXPECT_EQ(verdicts.at(Producer::npm), State::inactive());
    EXPECT_EQ(verdicts.at(Producer::pnpm), State::inactive());
}

TEST(CleanupProducerCensus, UnknownInBothPassesKeepsTheSecondReason) {
    test::ScriptedRunner runner({listing("10 node\n"), listing("10 node\n")});
    test::TableArgumentReader reader(
        {{10, CleanupArgumentReadError(CleanupArgumentReadError::Kind::executableChanged)}});
    const auto verdicts = CleanupProducerCensus::collect(runner, reader);
    EXPECT_EQ(verdicts.at(Producer::npm), buildCheckUnavailable);
    EXPECT_EQ(verdicts.at(Producer::gradle), State::inactive());
    EXPECT_EQ(reader.reads.at(10), 2) << "every pass has a fresh memo";
}

TEST(CleanupProducerCensus, AProcessThatExitedBeforeItsReadRunsNoTool) {
    // One listing is enough: an exited process is a settled "no", so nothing stays unknown and no
    // second pass is due.
    test::ScriptedRunner runner({listing("10 node\n")});
    test::TableArgumentReader reader(
        {{10, CleanupArgumentReadError(CleanupArgumentReadError::Kind::processExited)}});
    const auto verdicts = CleanupProducerCensus::collect(runner, reader);
    EXPECT_EQ(verdicts.at(Producer::npm), State::inactive());
    EXPECT_EQ(runner.runs.size(), 1u);
}

// Real processes, listed by the real ps; the listing is narrowed to them.
class CleanupProducerCensusProcesses : public ::testing::Test {
protected:
    void SetUp() override { SORVEL_SKIP_IF_REFUSED(folder.refusal()); }

    std::string program(const std::string& name) {
        const std::string path = folder / name;
        test::installProgram(path);
        return path;
    }

    // Narrowing the listing to the given pids keeps a node or java that happens to run on the same
    // machine from changing the verdicts.
    CleanupProducerCensus::Verdicts census(std::set<pid_t> pids) {
        test::FilteringRunner runner(std::move(pids));
        CleanupProcessArguments reader;
        return CleanupProducerCensus::collect(runner, reader);
    }

    test::ProgramFolder folder;
};

TEST_F(CleanupProducerCensusProcesses, AGradleDaemonMakesGradleActive) {
    // Starts a stand-alone program named java with a daemon's arguments; no Gradle is needed,
    // because the verdict rests on the file name and the vector.
    test::TestProcess daemon(program("java"), {"java", "-Xmx2g", "-cp", "a class path",
                                               "org.gradle.launcher.daemon.bootstrap.GradleDaemon", "8.5"});
    const auto verdicts = census({daemon.pid()});
    EXPECT_EQ(verdicts.at(Producer::gradle), State::active());
    EXPECT_EQ(verdicts.at(Producer::npm), State::inactive());
}

TEST_F(CleanupProducerCensusProcesses, NodeWithInlineCodeLeavesNpmInactive) {
    // With -e the code is in the vector itself, so no script is named that could be npm or pnpm.
    test::TestProcess node(program("node"), {"node", "-e", "1"});
    const auto verdicts = census({node.pid()});
    EXPECT_EQ(verdicts.at(Producer::npm), State::inactive());
    EXPECT_EQ(verdicts.at(Producer::pnpm), State::inactive());
}

TEST_F(CleanupProducerCensusProcesses, ToolNamesAndUnjudgeableVectors) {
    // Gradle and npm are settled by their names, whereas python3 counts for pip only through its
    // arguments "-m pip".
    test::TestProcess gradle(program("gradle"), {"gradle", "build"});
    test::TestProcess npm(program("npm"), {"npm", "install"});
    test::TestProcess python(program("python3"), {"python3", "-m", "pip", "install", "x"});
    // The unknown option raises a doubt for both npm and pnpm, the two producers that node can
    // run. For npm the process named npm outweighs it; pnpm has no such proof and stays unknown.
    test::TestProcess odd(program("node"), {"node", "--frobnicate", "npm-cli.js"});
    const auto verdicts = census({gradle.pid(), npm.pid(), python.pid(), odd.pid()});
    EXPECT_EQ(verdicts.at(Producer::gradle), State::active());
    EXPECT_EQ(verdicts.at(Producer::npm), State::active());
    EXPECT_EQ(verdicts.at(Producer::pip), State::active());
    EXPECT_EQ(verdicts.at(Producer::pnpm), buildCheckUnavailable)
        << "the unsupported option leaves pnpm open";
    // Node is no interpreter for go, so the doubt about its arguments does not reach this verdict.
    EXPECT_EQ(verdicts.at(Producer::go), State::inactive());
}

} // namespace
} // namespace sorvel::cleanup_producer_census_test
