#include <gtest/gtest.h>

#include <support/BundleFixtures.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/TestProcesses.hpp>
#include <system/applications/SystemApplicationActivity.hpp>

namespace sorvel {
namespace {

using test::folderURL;
using test::makeFolder;

TEST(SystemApplicationActivityTest, ABundleRunningFromAnyFolderCounts) {
    test::TemporaryFolder folder;
    makeFolder(folder / "Downloads");
    const std::string bundle = folder / "Downloads/X.app";
    test::makeBundle(bundle, "org.example.x", "X");
    makeFolder(bundle + "/Contents/MacOS");
    test::installProgram(bundle + "/Contents/MacOS/x", "/bin/sleep");

    SystemApplicationActivity activity;
    EXPECT_FALSE(activity.isApplicationRunning("org.example.x", folderURL(bundle)));

    const test::TestProcess process(bundle + "/Contents/MacOS/x", {"x", "30"});
    struct ProbeCase {
        const char* name;
        std::string identifier;
        std::string location;
        bool running;
    };
    for (const ProbeCase& c : std::vector<ProbeCase>{
             {"by identifier elsewhere", "org.example.x", folder / "Other.app", true},
             {"by the bundle's path", "org.example.other", bundle, true},
             {"by a folder above it", "org.example.other", folder / "Downloads", true},
             {"a sibling name", "org.example.other", folder / "Downloads/X.ap", false},
             {"a path inside it", "org.example.other", bundle + "/Contents", false},
             {"neither", "org.example.other", folder / "Applications", false},
         }) {
        EXPECT_EQ(activity.isApplicationRunning(c.identifier, folderURL(c.location)), c.running) << c.name;
    }
}

} // namespace
} // namespace sorvel
