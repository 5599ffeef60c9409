// Processes of the user whose executable cannot be read (ssh-agent, gpg-agent,
// gnome-keyring-daemon make themselves non-dumpable): each is a possible instance
// only of the applications whose executable it names, and the doubt it leaves names
// it. Real non-dumpable children play them, as nobody.

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/model/CoreError.hpp>
#include <support/BundleFixtures.hpp>
#include <support/OwnUsers.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/HoldingChild.hpp>
#include <system/activity/MacCleanupActivityService.hpp>
#include <system/activity/RunningApplications.hpp>
#include <system/applications/BundleProcessSource.hpp>
#include <system/applications/MacSystemService.hpp>
#include <system/applications/SystemApplicationActivity.hpp>

namespace sorvel::unverified_processes_test {
namespace {

using test::HoldingChild;

// The fixture's bundle and the unnamed bundle of the last test both declare this identifier, so
// only the program name that a bundle gives, or lacks, can change an answer.
const std::string unverifiedIdentifier = "com.example.unverified";
// The name the kernel keeps of the children below, as they set it. Other test
// programs run as nobody beside this one, so the name is this program's own.
const std::string executable = "uv-" + std::to_string(::getpid());

// A child that makes itself non-dumpable and takes `name` as its task name.
HoldingChild unreadable(const char* name) {
    // Both calls must succeed, or the child counts as refused. The kernel keeps at most 15 bytes
    // of a task name; "uv-" with a pid of seven digits takes 10, so the name survives whole and
    // can equal the bundle's executable.
    return HoldingChild(
        [name] { return ::prctl(PR_SET_DUMPABLE, 0) == 0 && ::prctl(PR_SET_NAME, name) == 0; });
}

// The tests compare this text whole, so a change of wording in the program must be made here too.
// For "agent" with pid 412 it ends in "agent (412)".
std::string namedDoubt(pid_t pid, const std::string& name) {
    return "Не удалось проверить процесс " + name + " (" + std::to_string(pid) + ")";
}

// Root prepares the files, then each test body becomes another user and asks its questions. The
// bundle on disk and record() describe the same application, so the checks that read bundles and
// those that are handed records can be held to the same expectations.
class UnverifiedProcesses : public ::testing::Test {
protected:
    // The skip comes first because nothing below is of use without root. Mode 0755 then lets the
    // user that a test becomes enter the folder root has made.
    void SetUp() override {
        if (!test::isRoot()) {
            GTEST_SKIP() << "needs root to become another user";
        }
        ::chmod(folder.path().c_str(), 0755);
        // The running lists in the tests are given this folder as the place of their applications.
        test::makeFolder(folder / "Apps");
        bundle = folder / "Apps/Unverified.app";
        test::makeBundle(bundle, test::xmlPlist({{"CFBundleIdentifier", unverifiedIdentifier},
                                                 {"CFBundleExecutable", executable},
                                                 {"CFBundleName", "Unverified"}}));
        // The cache goes to nobody, the user who asks about it in the first two tests. It holds no
        // bundle, which the last test relies on.
        test::makeFolder(folder / "cache");
        ::chown((folder / "cache").c_str(), test::nobodyID(), test::nobodyID());
    }

    // Path, identifier and name must stay equal to what SetUp writes, since the expected running
    // record is built from the same values.
    ApplicationRecord record() const {
        return ApplicationRecord{.id = bundle,
                                 .url = URL::fileURL(bundle, true),
                                 .bundleIdentifier = unverifiedIdentifier,
                                 .name = "Unverified",
                                 .version = std::nullopt,
                                 .appSize = std::nullopt,
                                 .addedAt = std::nullopt,
                                 .lastUsedAt = std::nullopt,
                                 .isProtected = false};
    }

    test::TemporaryFolder folder;
    // Empty until SetUp has passed its check for root.
    std::string bundle;
};

// Two unreadable children run at once, and only one bears the bundle's executable name. Each way
// of asking must react to that one and pass over the other: lists show the application, probes and
// the yes-or-no check report the doubt, and a quit is refused.
TEST_F(UnverifiedProcesses, OneNamedLikeTheApplicationsExecutableLeavesDoubtThatNamesIt) {
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        HoldingChild agent = unreadable("agent");
        HoldingChild possible = unreadable(executable.c_str());
        // Without both children the checks would look for processes that do not exist, and their
        // failures would mislead.
        if (agent.refused() || possible.refused()) {
            return "the children could not start";
        }
        // Differences are gathered rather than ending the body at the first, so one run reports
        // each answer that is wrong. An empty string means that all agreed.
        std::string failures;
        const std::string doubt = namedDoubt(possible.pid(), executable);

        std::vector<RunningApplication> listed =
            SystemRunningApplications({URL::fileURL(folder / "Apps", true)}).runningApplications();
        // Counting to exactly one, rather than looking for any, also fails a list that holds the
        // same process twice.
        const bool listedOnce = std::ranges::count_if(listed, [&](const RunningApplication& entry) {
                                    return entry.unverified && entry.unverified->pid == possible.pid() &&
                                           entry.bundleIdentifier == unverifiedIdentifier;
                                }) == 1;
        // The agent is sought by pid alone, so it fails the test under whatever identifier it is
        // listed.
        const bool agentListed = std::ranges::any_of(listed, [&](const RunningApplication& entry) {
            return entry.unverified && entry.unverified->pid == agent.pid();
        });
        if (!listedOnce || agentListed) {
            failures += "the running list: only the possible instance, unverified; ";
        }

        MacCleanupActivityService activity(std::make_shared<WorkspaceCommandRunner>(), nullptr,
                                           std::make_shared<SystemRunningApplications>(
                                               std::vector<URL>{URL::fileURL(folder / "Apps", true)}));
        const CleanupProbeState cache =
            activity.cacheActivity(URL::fileURL(folder / "cache", true), unverifiedIdentifier);
        // Inactive would be wrong here as well as active: the process may be the application, so
        // the state has to stay unknown and give the reason.
        if (cache != CleanupProbeState::unknown(doubt)) {
            failures += "cache: " + cache.reason + "; ";
        }
        const CleanupProbeState owner =
            activity.ownerActivity(unverifiedIdentifier, URL::fileURL(bundle, true));
        if (owner != CleanupProbeState::unknown(doubt)) {
            failures += "owner: " + owner.reason + "; ";
        }

        // A bool has no room for doubt, so this check has to throw. Either answer, true or false,
        // is recorded as a failure.
        try {
            static_cast<void>(SystemApplicationActivity().isApplicationRunning(unverifiedIdentifier,
                                                                               URL::fileURL(bundle, true)));
            failures += "the uninstaller's check gave an answer; ";
        } catch (const CoreError& error) {
            if (error.description() != doubt) {
                failures += "the uninstaller's check: " + error.description() + "; ";
            }
        }

        MacSystemService system;
        const std::vector<RunningApplicationRecord> running = system.runningApplications({record()});
        // Comparing whole vectors allows one entry only, so a second one brought in by the agent
        // would fail too.
        if (running != std::vector<RunningApplicationRecord>{
                           {unverifiedIdentifier, URL::fileURL(bundle, true), "Unverified", 0}}) {
            failures += "the uninstaller's list: the application, with no process to name; ";
        }
        const QuitResult quit = system.requestQuit({record()});
        // The refusal carries the task name the child has taken, not the bundle's display name
        // "Unverified".
        if (quit != QuitResult::refused({executable})) {
            failures += "a quit that would have to ask it is refused with its name; ";
        }
        return failures;
    });
    EXPECT_EQ(verdict, "");
}

// The counterpart of the test above: the only unreadable child started here has a name the bundle
// does not give, so the same questions must get definite answers instead of doubt.
TEST_F(UnverifiedProcesses, OneNamedOtherwiseIsNoApplication) {
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        HoldingChild agent = unreadable("ssh-agent");
        if (agent.refused()) {
            return "the child could not start";
        }
        std::string failures;
        MacCleanupActivityService activity(std::make_shared<WorkspaceCommandRunner>(), nullptr,
                                           std::make_shared<SystemRunningApplications>(
                                               std::vector<URL>{URL::fileURL(folder / "Apps", true)}));
        const CleanupProbeState cache =
            activity.cacheActivity(URL::fileURL(folder / "cache", true), unverifiedIdentifier);
        // An unknown state fails here too, since a process with another name must not hold up the
        // cache.
        if (cache != CleanupProbeState::inactive()) {
            failures += "cache: " + cache.reason + "; ";
        }
        const CleanupProbeState owner =
            activity.ownerActivity(unverifiedIdentifier, URL::fileURL(bundle, true));
        if (owner != CleanupProbeState::inactive()) {
            failures += "owner: " + owner.reason + "; ";
        }
        // No CoreError is caught here: a doubt would leave the body as an exception instead of
        // passing for an answer.
        if (SystemApplicationActivity().isApplicationRunning(unverifiedIdentifier,
                                                             URL::fileURL(bundle, true))) {
            failures += "the uninstaller saw the application running; ";
        }
        if (!MacSystemService().runningApplications({record()}).empty()) {
            failures += "the uninstaller listed it; ";
        }
        // Being no application does not hide the process: the source must still list it, marked as
        // unverified and without an identifier.
        const ApplicationProcessList processes = BundleProcessSource().processes();
        const auto found = std::ranges::find_if(
            processes, [&](const auto& process) { return process->processIdentifier() == agent.pid(); });
        // The order matters. The end is tested before the entry is dereferenced, and terminate()
        // comes last, so it is called only on an entry already seen to be unverified and without
        // an identifier. It must return false.
        if (found == processes.end() || !(*found)->unverifiedNames() || (*found)->bundleIdentifier() ||
            (*found)->terminate()) {
            failures += "the process source: listed unverified, never signalled; ";
        }
        return failures;
    });
    EXPECT_EQ(verdict, "");
}

// Where the uninstaller's check knows no name of the owner's program, at a bundle
// that names none (which could run as anything) or at a place that is no bundle with
// no name given, any process of the user that cannot be read may be the owner, and
// the doubt names that process. Elsewhere the name decides. The user is one of the
// test's own, so that no other test program's process is it.
TEST_F(UnverifiedProcesses, WithoutANameOfTheProgramAnyOfThemMayBeTheOwner) {
    const unsigned user = test::ownUserID(test::OwnUser::other);
    // Made before the change of user, while the test is still root. Its property list has no
    // CFBundleExecutable, so there is no name to compare a process with.
    const std::string unnamed = folder / "Apps/Unnamed.app";
    test::makeBundle(unnamed, test::xmlPlist({{"CFBundleIdentifier", unverifiedIdentifier}}));
    const std::string verdict = test::runAsUser(user, [&]() -> std::string {
        HoldingChild agent = unreadable("agent");
        if (agent.refused()) {
            return "the child could not start";
        }
        std::string failures;
        // This name differs from "agent". It does not settle the question for the bundle that
        // names no program, but it does for the places asked about at the end.
        const std::vector<std::string> names{"other-program"};
        // The two questions go to different methods with different arguments; wrapping them as
        // functions lets one loop hold both to the same doubt.
        const std::vector<std::pair<std::string, std::function<bool()>>> doubtful{
            {"a bundle that names no program",
             [&] {
                 return SystemApplicationActivity().isOwnerRunning(unverifiedIdentifier,
                                                                   URL::fileURL(unnamed, true), names);
             }},
            {"a place that is no bundle, without a name",
             [&] {
                 // This method is given no names, and the folder holds no bundle to read one from.
                 return SystemApplicationActivity().isApplicationRunning(
                     unverifiedIdentifier, URL::fileURL(folder / "cache", true));
             }},
        };
        for (const auto& [name, ask] : doubtful) {
            try {
                static_cast<void>(ask());
                failures += std::string(name) + " gave an answer; ";
            } catch (const CoreError& error) {
                // The doubt must name the child by its own task name, as there is no program name
                // to report.
                if (error.description() != namedDoubt(agent.pid(), "agent")) {
                    failures += std::string(name) + ": " + error.description() + "; ";
                }
            }
        }
        // Here a name is known: the bundle declares its executable, and the cache folder is asked
        // about with names given. "agent" is neither, so the answer must be a plain false, and a
        // thrown doubt is not caught.
        for (const std::string& place : {bundle, folder / "cache"}) {
            if (SystemApplicationActivity().isOwnerRunning(unverifiedIdentifier, URL::fileURL(place, true),
                                                           names)) {
                failures += place + " read running; ";
            }
        }
        return failures;
    });
    EXPECT_EQ(verdict, "");
}

} // namespace
} // namespace sorvel::unverified_processes_test
