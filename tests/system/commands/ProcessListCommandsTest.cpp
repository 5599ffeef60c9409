/*
 * Runs the process listings of ProcessListCommands on the live machine and checks the tables
 * parsed from them. Each listing goes through the real command runner and then
 * CleanupProbeParsing, strictly or leniently, to give names by pid. The test program's own entry
 * is the known value to compare with, while pids 1 and 2 serve to detect processes that should be
 * left out. What depends on root or on visible kernel threads is skipped where these are missing.
 */
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <platform/KernelThreads.hpp>
#include <platform/ProcessEntry.hpp>
#include <support/Privileges.hpp>
#include <system/activity/CleanupProbeParsing.hpp>
#include <system/commands/ProcessListCommands.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

namespace sorvel::process_list_commands_test {
namespace {

// Uses the time-out and output limit that the commands come with, so a listing that exceeds them
// fails here too.
WorkspaceCommandResult runListing(const ProcessListCommand& command) {
    WorkspaceCommandRunner runner;
    return runner.run(command.executable, command.arguments, ProcessListCommands::timeoutSeconds,
                      ProcessListCommands::outputLimit, {});
}

// The task name the kernel gives this test program: its file name, cut to 15 bytes.
std::string ownTaskName() {
    // A program file called ProcessListCommandsTest, for example, would give "ProcessListComm".
    return std::filesystem::read_symlink("/proc/self/exe").filename().string().substr(0, 15);
}

TEST(ProcessListCommands, CensusListingOfThisMachineParsesStrictly) {
    const auto table = CleanupProbeParsing::inventory(runListing(ProcessListCommands::census()), true);
    ASSERT_TRUE(table.contains(::getpid()));
    EXPECT_EQ(table.at(::getpid()), ownTaskName());
    // Pid 2 is a kernel thread only where the machine's own pid namespace is visible. In a
    // container it may be an ordinary program, which the census may rightly list.
    if (platform::isKernelThread(2)) {
        EXPECT_FALSE(table.contains(2));
        for (const auto& [pid, name] : table) {
            EXPECT_FALSE(platform::isKernelThread(pid)) << pid << " " << name;
        }
    }
}

TEST(ProcessListCommands, KernelThreadNamesWouldFailTheStrictParser) {
    if (!platform::isKernelThread(2)) {
        GTEST_SKIP() << "no kernel threads are visible in this pid namespace";
    }
    WorkspaceCommandRunner runner;
    // Lists every process, kernel threads included, within 3 seconds and 1 MiB of output.
    const auto everything =
        runner.run(URL::fileURL("/bin/ps"), {"-ww", "-e", "-o", "pid=,comm="}, 3, 1 << 20, {});
    // The same result is parsed twice and only the flag differs, so the error comes from the
    // strict reading and not from a failed command.
    EXPECT_THROW(CleanupProbeParsing::inventory(everything, true), Error);
    EXPECT_NO_THROW(CleanupProbeParsing::inventory(everything, false));
}

TEST(ProcessListCommands, SnapshotListingGivesExecutablePaths) {
    const auto table = CleanupProbeParsing::inventory(runListing(ProcessListCommands::snapshot()), false);
    ASSERT_TRUE(table.contains(::getpid()));
    // The whole path is expected, not a task name cut to 15 bytes as in the census.
    EXPECT_EQ(table.at(::getpid()), std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST(ProcessListCommands, OwnersAreListedAsTheSnapshotIs) {
    EXPECT_EQ(ProcessListCommands::owners().arguments, ProcessListCommands::snapshot().arguments);
}

// Only the user's own processes can own or build into the user's caches: an
// ordinary user's listings hold theirs alone, so other users' processes (whose
// executables ps cannot show) are no doubt.
TEST(ProcessListCommands, AnOrdinaryUserListsOnlyTheirOwnProcesses) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "needs root to become another user";
    }
    const std::string verdict = test::runAsNobody([]() -> std::string {
        for (const ProcessListCommand& command :
             {ProcessListCommands::census(), ProcessListCommands::snapshot()}) {
            // The strict parser is chosen by the last argument: only a command that asks for
            // "pid=,comm=" is held to it.
            const auto table =
                CleanupProbeParsing::inventory(runListing(command), command.arguments.back() == "pid=,comm=");
            if (!table.contains(::getpid())) {
                return "the listing lacks this process";
            }
            if (table.contains(1)) {
                return "the listing holds root's init";
            }
            for (const auto& [pid, name] : table) {
                try {
                    const auto users = platform::ProcessEntry::open(pid).userIDs();
                    // A process is a stranger's only if neither of the first two ids is nobody's;
                    // one match is enough.
                    if (users[0] != test::nobodyID() && users[1] != test::nobodyID()) {
                        return "another user's process is listed: " + name;
                    }
                } catch (const Error&) {
                    // Gone since the listing.
                }
            }
        }
        return "";
    });
    EXPECT_EQ(verdict, "");
}

TEST(KernelThreads, TellsKernelThreadsFromPrograms) {
    // 0 and -1 are not pids of any process and must give false rather than an error.
    EXPECT_FALSE(platform::isKernelThread(::getpid()));
    EXPECT_FALSE(platform::isKernelThread(0));
    EXPECT_FALSE(platform::isKernelThread(-1));
}

} // namespace
} // namespace sorvel::process_list_commands_test
