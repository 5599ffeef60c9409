#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <platform/ProcessEntry.hpp>
#include <platform/RunningApplications.hpp>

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

} // namespace
} // namespace sorvel::platform
