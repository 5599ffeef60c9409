#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <platform/ProcessEntry.hpp>
#include <platform/RunningApplications.hpp>
#include <platform/SystemCall.hpp>
#include <support/Privileges.hpp>

namespace sorvel::platform {
namespace {

TEST(RunningApplications, TheBundleIsTheInnermostAppFolderBelowARoot) {
    const std::vector<std::string> roots{"/Applications/", "/home/u/Applications"};
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/Applications/Foo.app/Contents/MacOS/foo", "/Applications/Foo.app"},
        {"/Applications/Tools/Foo.APP/Contents/MacOS/foo", "/Applications/Tools/Foo.APP"},
        {"/Applications/Foo.app/Contents/Frameworks/Helper.app/Contents/MacOS/helper",
         "/Applications/Foo.app/Contents/Frameworks/Helper.app"},
        {"/home/u/Applications/Bar.app/bar", "/home/u/Applications/Bar.app"},
        {"/Applications/Foo.app2/Contents/MacOS/foo", ""},
        {"/Applications/Foo.app", ""},
        {"/Applications/.app/x", ""},
        {"/opt/Foo.app/Contents/MacOS/foo", ""},
        {"/ApplicationsX/Foo.app/Contents/MacOS/foo", ""},
    };
    for (const auto& [executable, bundle] : cases) {
        EXPECT_EQ(bundlePathOf(executable, roots), bundle) << executable;
    }
}

TEST(ProcessEntry, ReadsThisProcess) {
    const ProcessEntry self = ProcessEntry::open(::getpid());
    const auto status = self.status();
    EXPECT_EQ(status.pid, ::getpid());
    EXPECT_EQ(status.state, 'R');
    EXPECT_EQ(self.owner(), ::geteuid());
    ASSERT_TRUE(self.executablePath());
    EXPECT_TRUE(self.executablePath()->starts_with('/'));

    std::vector<char> small(4, '\0');
    EXPECT_EQ(self.readArguments(small), small.size() + 1) << "a longer vector reports more than the buffer";
    const auto limit = maximumArgumentBytes();
    ASSERT_TRUE(limit);
    EXPECT_GT(*limit, 0);
}

// A process of the user that made itself non-dumpable: its entry reads root and its
// executable cannot be read, so it could be any application. The list must fail,
// never leave it out. Only a user without the right to trace every process meets
// this, so the test runs without privileges.
TEST(RunningApplications, AnUnreadableProcessOfTheUserFailsTheList) {
    const std::string verdict = sorvel::test::runUnprivileged([]() -> std::string {
        int ready[2];
        if (::pipe(ready) != 0) {
            return "pipe failed";
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
            ::close(ready[0]);
            ::close(ready[1]);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        static_cast<void>(::read(ready[0], &byte, 1)); // end of file once the child is set up
        ::close(ready[0]);
        std::string failure = "the list left the unreadable process out";
        try {
            static_cast<void>(runningBundleProcesses({"/Applications"}));
        } catch (const SystemCallError& error) {
            failure = error.call() == "readlink" && error.code() == EACCES ? "" : error.what();
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return failure;
    });
    EXPECT_EQ(verdict, "");
}

} // namespace
} // namespace sorvel::platform
