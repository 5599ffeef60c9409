/*
 * Runs real child processes and checks how the process source lists them, reports their bundle's
 * facts and asks them to quit. The fixture installs one sleeping program inside a bundle and
 * another beside it, and most tests feed the source a listing limited to their own children. Two
 * tests hand a child's pid to the outsider, once after the source holds the process and once
 * between listing and holding. The newcomer blocks SIGTERM, so a misdirected signal stays pending
 * and can be seen. Where the system refuses what a test needs, the test is skipped.
 */
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <platform/RunningApplications.hpp>
#include <platform/SystemCall.hpp>
#include <support/BundleFixtures.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/ProgramFolder.hpp>
#include <system/TestProcesses.hpp>
#include <system/applications/BundleProcessSource.hpp>
#include <system/applications/ChildProcesses.hpp>

namespace sorvel::bundle_process_source_test {
namespace {

using test::ChildProcess;

// The first entry is the program's own name, as the child receives the list as its argv; the
// second makes it sleep for 30 seconds unless it is ended earlier.
const std::vector<std::string> sleepArguments = {"tool", "30"};

class BundleProcessSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        SORVEL_SKIP_IF_REFUSED(folder.refusal());
        // The test's own pid in the identifier keeps test processes running at the same time from
        // sharing one.
        identifier = "org.sorvel.sourcetest.p" + std::to_string(::getpid());
        test::makeBundle(folder / "Tool.app", identifier, "Tool Deluxe");
        test::makeFolder(folder / "Tool.app/Contents/MacOS");
        // A process belongs to a bundle by the path of its executable. The program therefore has
        // to be installed inside Tool.app, while the outsider runs the same program from outside
        // it.
        test::installProgram(program(), "/bin/sleep");
        test::installProgram(folder / "outsider", "/bin/sleep");
    }

    std::string program() const { return folder / "Tool.app/Contents/MacOS/tool"; }

    // The pids are copied into the hook because it outlives this call. Each listing reads their
    // state again, so a child that has ended drops out of the next one.
    static BundleProcessSource::Hooks listing(std::vector<pid_t> pids) {
        return {.listing = [pids] { return test::bundleProcessesAmong(pids); }, .beforeHolding = {}};
    }

    // The pointer is borrowed from the list and is valid only as long as the list lives; null
    // means that the pid was not listed.
    static ApplicationProcess* find(const ApplicationProcessList& list, pid_t pid) {
        const auto found = std::find_if(list.begin(), list.end(), [&](const auto& process) {
            return process->processIdentifier() == pid;
        });
        return found == list.end() ? nullptr : found->get();
    }

    // Starts the outsider under `pid`, with SIGTERM blocked so that a signal sent to
    // it stays visible; none when another process took the number first.
    std::unique_ptr<ChildProcess> outsiderAt(pid_t pid) const {
        try {
            return std::make_unique<ChildProcess>(folder / "outsider", sleepArguments,
                                                  test::ChildOptions{.pid = pid, .blockTerminate = true});
        } catch (const test::PidTaken& taken) {
            // PidTaken reports any failure to create the child, a missing permission as well as a
            // number in use, so the errno is kept for the skip message.
            refusal = "a process cannot be started under a chosen pid (errno " +
                      std::to_string(taken.errorCode) + ")";
            return nullptr;
        }
    }

    test::ProgramFolder folder;
    std::string identifier;
    // Written by outsiderAt, which is const, and read by the tests that skip when it returns null.
    mutable std::string refusal;
};

TEST_F(BundleProcessSourceTest, ListsBundleProcessesWithTheirBundlesFacts) {
    ChildProcess first(program(), sleepArguments);
    ChildProcess second(program(), sleepArguments);
    ChildProcess outsider(folder / "outsider", sleepArguments);
    // The outsider's pid is offered too, so its absence below shows that a process outside a
    // bundle is dropped, not that nobody asked about it.
    BundleProcessSource source(listing({first.pid(), second.pid(), outsider.pid()}));
    for (int look = 0; look < 2; ++look) { // the second look answers from the cache
        const ApplicationProcessList list = source.processes();
        for (const pid_t pid : {first.pid(), second.pid()}) {
            ApplicationProcess* process = find(list, pid);
            ASSERT_NE(process, nullptr) << pid;
            EXPECT_EQ(process->bundleIdentifier(), identifier);
            EXPECT_EQ(process->localizedName(), "Tool Deluxe");
            ASSERT_TRUE(process->bundleURL().has_value());
            EXPECT_EQ(process->bundleURL()->path(), folder / "Tool.app");
            EXPECT_FALSE(process->isTerminated());
        }
        EXPECT_EQ(find(list, outsider.pid()), nullptr);
    }

    // A rewritten Info.plist is read again.
    test::writeFile(folder / "Tool.app/Contents/Info.plist",
                    test::xmlPlist({{"CFBundleIdentifier", identifier + ".renamed"}}));
    const ApplicationProcessList renamed = source.processes();
    ApplicationProcess* process = find(renamed, first.pid());
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->bundleIdentifier(), identifier + ".renamed");
    // The rewritten list carries an identifier and no name, so "Tool Deluxe" gives way to the
    // folder name without its extension: Tool.app becomes "Tool".
    EXPECT_EQ(process->localizedName(), "Tool"); // the bundle's own name

    // Asked to quit, it ends; then it reads as terminated and is no longer listed.
    EXPECT_TRUE(process->terminate());
    // The signal works asynchronously, so the checks wait for the end. The child is then still an
    // unreaped zombie, which must already read as terminated and be left out of the listing.
    ASSERT_TRUE(first.waitForEnd());
    EXPECT_TRUE(process->isTerminated());
    EXPECT_EQ(find(source.processes(), first.pid()), nullptr);
    // A process that ended in the meantime has done what was asked.
    EXPECT_TRUE(process->terminate());
}

TEST_F(BundleProcessSourceTest, AHeldProcessIsSignalledThroughItsHandleOnly) {
    auto original = std::make_unique<ChildProcess>(program(), sleepArguments);
    const pid_t pid = original->pid();
    BundleProcessSource source(listing({pid}));
    const ApplicationProcessList list = source.processes();
    ApplicationProcess* held = find(list, pid);
    ASSERT_NE(held, nullptr);

    // The process is reaped and its number passes to another program.
    original->end();
    // The old child must be reaped before this, since a zombie still occupies its number and the
    // newcomer could not take it.
    const std::unique_ptr<ChildProcess> newcomer = outsiderAt(pid);
    if (!newcomer) {
        GTEST_SKIP() << refusal;
    }
    EXPECT_TRUE(held->isTerminated());
    // The answer is not judged; what counts is whether a signal arrived at the newcomer.
    held->terminate();
    EXPECT_FALSE(newcomer->hasPendingTerminate()) << "the newcomer under the reused pid was signalled";
}

TEST_F(BundleProcessSourceTest, APidReusedBeforeItIsHeldIsLeftOut) {
    auto original = std::make_unique<ChildProcess>(program(), sleepArguments);
    const pid_t pid = original->pid();
    // Declared before the source, whose hook captures it by reference and fills it during the
    // listing.
    std::unique_ptr<ChildProcess> newcomer;
    bool reached = false;
    BundleProcessSource source({.listing = [pid] { return test::bundleProcessesAmong({pid}); },
                                .beforeHolding =
                                    [&](pid_t listed) {
                                        // The swap happens once, for the child's pid alone; a
                                        // later call must not replace the newcomer.
                                        if (listed != pid || reached) {
                                            return;
                                        }
                                        reached = true;
                                        // At this point the pid has already been listed as a
                                        // bundle process. Ending the child first frees the number,
                                        // and the outsider then takes it before the source gets
                                        // hold of it.
                                        original->end();
                                        newcomer = outsiderAt(pid);
                                    }});
    const ApplicationProcessList list = source.processes();
    // Without this check, a hook that never ran would look like a refused pid and the test would
    // be skipped instead of failing.
    ASSERT_TRUE(reached);
    if (!newcomer) {
        GTEST_SKIP() << refusal;
    }
    ApplicationProcess* listed = find(list, pid);
    if (listed != nullptr) {
        // Whatever it claims to be, nothing may reach the newcomer through it.
        listed->terminate();
    }
    EXPECT_EQ(listed, nullptr) << "the newcomer was listed as the bundle's process";
    EXPECT_FALSE(newcomer->hasPendingTerminate()) << "the newcomer under the reused pid was signalled";
}

TEST_F(BundleProcessSourceTest, TheMachinesListingHoldsTheChild) {
    try {
        // Tries the machine-wide listing first: if it fails with a system call error, the source
        // could not list anything either, so the test is skipped.
        static_cast<void>(platform::runningBundleProcesses({"/"}));
    } catch (const platform::SystemCallError& error) {
        GTEST_SKIP() << "the sandbox hides a process of this user: " << error.what();
    }
    ChildProcess child(program(), sleepArguments);
    // Without hooks, the source uses the machine's own listing. It is a temporary that is gone
    // after this line, so the listed processes have to work without it.
    const ApplicationProcessList list = BundleProcessSource().processes();
    ApplicationProcess* process = find(list, child.pid());
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->bundleIdentifier(), identifier);
    EXPECT_FALSE(process->isTerminated());
}

} // namespace
} // namespace sorvel::bundle_process_source_test
