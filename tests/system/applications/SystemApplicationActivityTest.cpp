/*
 * Runs a real program out of a bundle in a test folder and asks the activity check about it. One
 * answer is taken before the program starts, then a table of identifiers and locations is tried
 * while it runs.
 */
#include <gtest/gtest.h>

#include <platform/RunningApplications.hpp>
#include <platform/SystemCall.hpp>
#include <support/BundleFixtures.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/ProgramFolder.hpp>
#include <system/TestProcesses.hpp>
#include <system/applications/SystemApplicationActivity.hpp>

namespace sorvel::system_application_activity_test {
namespace {

using test::folderURL;
using test::makeFolder;

TEST(SystemApplicationActivityTest, ABundleRunningFromAnyFolderCounts) {
    const test::ProgramFolder folder;
    SORVEL_SKIP_IF_REFUSED(folder.refusal());
    makeFolder(folder / "Downloads");
    const std::string bundle = folder / "Downloads/X.app";
    test::makeBundle(bundle, "org.example.x", "X");
    makeFolder(bundle + "/Contents/MacOS");
    test::installProgram(bundle + "/Contents/MacOS/x", "/bin/sleep");

    // A running process of this user that cannot be read makes every answer "running"
    // by design; some sandboxes hide one (their own init).
    try {
        static_cast<void>(platform::runningBundleProcesses({"/"}));
    } catch (const platform::SystemCallError& error) {
        GTEST_SKIP() << "the sandbox hides a process of this user: " << error.what();
    }
    SystemApplicationActivity activity;
    // The baseline: with nothing started yet, a true answer further down can only come from the
    // process below.
    EXPECT_FALSE(activity.isApplicationRunning("org.example.x", folderURL(bundle)));

    // Sleeps for 30 seconds, and has to outlive the whole table.
    const test::TestProcess process(bundle + "/Contents/MacOS/x", {"x", "30"});
    struct ProbeCase {
        const char* name;
        std::string identifier;
        std::string location;
        bool running;
    };
    // Either a matching identifier or a matching location is enough. A location matches when it is
    // the bundle or a folder above it: "X.ap" is merely the beginning of the text "X.app", and
    // "Contents" fails although the executable lies beneath it, because the bundle's path is what
    // counts.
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
} // namespace sorvel::system_application_activity_test
