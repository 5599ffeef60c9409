#include <filesystem>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <platform/KernelThreads.hpp>
#include <system/activity/CleanupProbeParsing.hpp>
#include <system/commands/ProcessListCommands.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

namespace sorvel {
namespace {

WorkspaceCommandResult runListing(const ProcessListCommand& command) {
    WorkspaceCommandRunner runner;
    return runner.run(command.executable, command.arguments, ProcessListCommands::timeoutSeconds,
                      ProcessListCommands::outputLimit, {});
}

// The task name the kernel gives this test program: its file name, cut to 15 bytes.
std::string ownTaskName() {
    return std::filesystem::read_symlink("/proc/self/exe").filename().string().substr(0, 15);
}

TEST(ProcessListCommands, CensusListingOfThisMachineParsesStrictly) {
    const auto table = CleanupProbeParsing::inventory(runListing(ProcessListCommands::census()), true);
    ASSERT_TRUE(table.contains(::getpid()));
    EXPECT_EQ(table.at(::getpid()), ownTaskName());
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
    const auto everything =
        runner.run(URL::fileURL("/bin/ps"), {"-ww", "-e", "-o", "pid=,comm="}, 3, 1 << 20, {});
    EXPECT_THROW(CleanupProbeParsing::inventory(everything, true), Error);
    EXPECT_NO_THROW(CleanupProbeParsing::inventory(everything, false));
}

TEST(ProcessListCommands, SnapshotListingGivesExecutablePaths) {
    const auto table = CleanupProbeParsing::inventory(runListing(ProcessListCommands::snapshot()), false);
    ASSERT_TRUE(table.contains(::getpid()));
    EXPECT_EQ(table.at(::getpid()), std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST(ProcessListCommands, OwnerListingHoldsOneExecutablePathPerLine) {
    const auto result = runListing(ProcessListCommands::owners());
    EXPECT_EQ(result.status, 0);
    std::istringstream lines(result.output);
    std::string line;
    bool foundSelf = false;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    while (std::getline(lines, line)) {
        EXPECT_TRUE(line == "-" || line.starts_with('/')) << line;
        foundSelf = foundSelf || line == self;
    }
    EXPECT_TRUE(foundSelf);
}

TEST(KernelThreads, TellsKernelThreadsFromPrograms) {
    EXPECT_FALSE(platform::isKernelThread(::getpid()));
    EXPECT_FALSE(platform::isKernelThread(0));
    EXPECT_FALSE(platform::isKernelThread(-1));
}

} // namespace
} // namespace sorvel
