/*
 * Checks how a bundle's identity is proven from its Info.plist and how that proof feeds an answer
 * of active, inactive or unknown about whether the bundle's owner is running. The first group of
 * tests reads proofs directly from a small bundle in a temporary folder, which they damage in one
 * way at a time. The second group asks the activity service, which looks first at the running
 * applications, then proves the bundle, takes a process listing and proves the bundle again before
 * it answers. Scripted listings drive most of those cases, and the last test uses real processes
 * and a real listing.
 */
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/FileReadError.hpp>
#include <platform/SystemCall.hpp>
#include <support/AccountFixtures.hpp>
#include <support/BundleFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>
#include <support/ProgramFolder.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/ActivityFakes.hpp>
#include <system/TestProcesses.hpp>
#include <system/activity/CleanupOwnerProof.hpp>
#include <system/activity/MacCleanupActivityService.hpp>

namespace sorvel::cleanup_owner_activity_test {
namespace {

using State = CleanupProbeState;
using test::listing;

const std::string identifier = "com.example.foo";
// Expected when the listing command throws, and also when the bundle's own proof cannot be read.
// The other constant is for a listing that did arrive but is empty, failed or cannot be parsed.
const State unavailable = State::unknown("Инвентаризация процессов недоступна");
const State incomplete = State::unknown("Инвентаризация процессов неполная");

// Gives each test a fresh Apps/Foo.app whose list holds only CFBundleIdentifier. The missing
// CFBundleExecutable matters to the activity tests: such a bundle cannot be ruled out by a process
// name.
class OwnerProofTest : public test::LeakCheckedTest {
protected:
    OwnerProofTest() {
        test::makeFolder(folder / "Apps");
        bundle = folder / "Apps/Foo.app";
        test::makeBundle(bundle, test::xmlPlist({{"CFBundleIdentifier", identifier}}));
    }

    // Turns a refused proof into its message and an accepted one into nullopt, so EXPECT_TRUE on
    // the result means "refused". An exception that is not an Error escapes and fails the test.
    std::optional<std::string> refusal(const URL& url, const std::string& expected = identifier) {
        try {
            CleanupOwnerProof::read(url, expected);
            return std::nullopt;
        } catch (const Error& error) {
            return std::string(error.what());
        }
    }

    test::TemporaryFolder folder;
    std::string bundle;
};

TEST_F(OwnerProofTest, ReadsXmlAndBinaryLists) {
    const auto proof = CleanupOwnerProof::read(URL::fileURL(bundle), identifier);
    EXPECT_EQ(proof.bytes, test::readFile(bundle + "/Contents/Info.plist"));
    // A trailing slash on the URL must not change the proof, since equality of two proofs is what
    // shows an unchanged owner.
    EXPECT_EQ(proof, CleanupOwnerProof::read(URL::fileURL(bundle + "/"), identifier));

    // Skipping only here lets the XML checks above run even where the binary list cannot be made.
    if (!test::hasPlistutil()) {
        GTEST_SKIP() << "plistutil is not installed";
    }
    const std::string binary =
        test::binaryPlist(folder, test::xmlPlist({{"CFBundleIdentifier", identifier}}));
    test::writeFile(bundle + "/Contents/Info.plist", binary);
    EXPECT_EQ(CleanupOwnerProof::read(URL::fileURL(bundle), identifier).bytes, binary);
}

TEST_F(OwnerProofTest, RefusesWhatIsNotTheExpectedBundle) {
    EXPECT_TRUE(refusal(URL::fileURL(bundle), "com.example.other")) << "another identifier";
    EXPECT_TRUE(refusal(URL::fileURL(bundle), "noDot"));
    EXPECT_TRUE(refusal(URL::fileURL(folder / "Apps")));
    EXPECT_TRUE(refusal(URL::fileURL(folder / "Apps/Missing.app")));

    test::makeSymlink(folder / "Apps", folder / "AppsLink");
    EXPECT_TRUE(refusal(URL::fileURL(folder / "AppsLink/Foo.app"))) << "a link on the path";

    const std::string list = bundle + "/Contents/Info.plist";
    // The second name raises the list's link count to 2. Removing it brings back acceptance, which
    // shows that the extra link alone caused the refusal.
    ASSERT_EQ(::link(list.c_str(), (folder / "second").c_str()), 0);
    EXPECT_TRUE(refusal(URL::fileURL(bundle))) << "a hard-linked list";
    ASSERT_EQ(::unlink((folder / "second").c_str()), 0);
    EXPECT_FALSE(refusal(URL::fileURL(bundle)));

    // The limit is inclusive: 2,000,001 bytes are refused and 2,000,000 accepted, with the same
    // identifier in both lists.
    test::writeFile(list, test::xmlPlist({{"CFBundleIdentifier", identifier}}, 2'000'001));
    EXPECT_TRUE(refusal(URL::fileURL(bundle))) << "a list over 2,000,000 bytes";
    test::writeFile(list, test::xmlPlist({{"CFBundleIdentifier", identifier}}, 2'000'000));
    EXPECT_FALSE(refusal(URL::fileURL(bundle))) << "exactly 2,000,000 bytes";
}

TEST_F(OwnerProofTest, AListChangedWhileItIsReadIsRefused) {
    const std::string list = bundle + "/Contents/Info.plist";
    const std::string text = test::readFile(list);
    const struct {
        const char* name;
        // Handed to read as its third argument, to alter the list while the read is under way. If
        // it were never called, read would return normally and ADD_FAILURE would report it.
        std::function<void()> change;
    } cases[] = {
        {"rewritten in place",
         [&] {
             test::writeFile(list, text + "\n");
         }},
        {"replaced under its name",
         [&] {
             // The rename puts a different file under the list's name, while a descriptor opened
             // earlier still refers to the old one. Checking only the open file for changes would
             // therefore miss this case.
             test::writeFile(folder / "new", text);
             std::filesystem::rename(folder / "new", list);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            CleanupOwnerProof::read(URL::fileURL(bundle), identifier, c.change);
            ADD_FAILURE() << "the changed list was accepted";
        } catch (const platform::FileReadError& error) {
            EXPECT_EQ(error.kind(), platform::FileReadError::Kind::corruptFile);
        }
        EXPECT_FALSE(refusal(URL::fileURL(bundle))) << "the new list itself is sound";
    }
}

TEST_F(OwnerProofTest, RefusesAnUnsafeBundleFolder) {
    const test::SharedTestGroup groups;
    // Mode 0775 is tried twice: accepted while the group is the owner's own, refused once the
    // group is shared. The group's membership decides, not the write bit alone.
    ASSERT_EQ(::chmod(bundle.c_str(), 0775), 0);
    EXPECT_FALSE(refusal(URL::fileURL(bundle))) << "writable by its owner's own group";
    ASSERT_EQ(::chmod(bundle.c_str(), 0757), 0);
    EXPECT_TRUE(refusal(URL::fileURL(bundle))) << "writable by others";
    ASSERT_EQ(::chmod(bundle.c_str(), 0775), 0);
    SORVEL_SKIP_IF_REFUSED(test::giveSharedGroup(bundle));
    EXPECT_TRUE(refusal(URL::fileURL(bundle))) << "writable by a group shared with another user";
    // Back to a mode without group or other write access, so that only the foreign owner can cause
    // the last refusal. It has to precede the change of owner, after which an unprivileged process
    // could no longer chmod the folder.
    ASSERT_EQ(::chmod(bundle.c_str(), 0755), 0);
    SORVEL_SKIP_IF_REFUSED(test::giveToOwner(bundle, test::nobodyID(), test::nobodyID()));
    EXPECT_TRUE(refusal(URL::fileURL(bundle))) << "owned by another user";
}

class OwnerActivityTest : public OwnerProofTest {
protected:
    State ask(WorkspaceCommandRunning& runner, std::vector<RunningApplication> running = {},
              std::optional<URL> application = std::nullopt) {
        // The empty deleter keeps the service from destroying a runner that belongs to the test,
        // which still reads its recorded runs afterwards. The runner must outlive the service.
        MacCleanupActivityService service(std::shared_ptr<WorkspaceCommandRunning>(&runner, [](auto*) {}),
                                          nullptr,
                                          std::make_shared<test::FixedApplications>(std::move(running)));
        return service.ownerActivity(identifier, application);
    }
    State ask(WorkspaceCommandRunning& runner, std::optional<URL> application) {
        return ask(runner, {}, std::move(application));
    }
};

TEST_F(OwnerActivityTest, RunningApplicationsAnswerFirst) {
    // Scripted with no answers, because none of these questions may get as far as a listing; the
    // empty runs at the end confirm it.
    test::ScriptedRunner runner({});
    EXPECT_EQ(ask(runner, {{false, identifier, std::nullopt}}), State::active()) << "no URL needed";
    EXPECT_EQ(ask(runner, {{true, identifier, std::nullopt}}),
              State::unknown("Путь владельца не подтверждён"))
        << "a terminated application is ignored";
    // This entry has no identifier, so only its URL can match: Apps/x/../Foo.app/ reduces to
    // Apps/Foo.app.
    EXPECT_EQ(ask(runner, {{false, std::nullopt, URL::fileURL(folder / "Apps/x/../Foo.app/")}},
                  URL::fileURL(bundle)),
              State::active())
        << "matched by the bundle URL up to dot segments";
    EXPECT_TRUE(runner.runs.empty());
}

TEST_F(OwnerActivityTest, TheProcessListingDecides) {
    const URL application = URL::fileURL(bundle);
    {
        // The spaces before the process numbers and after the path must not hide the match on
        // process 11.
        test::ScriptedRunner runner(
            {listing("  10 /usr/bin/true\n  11 " + bundle + "/Contents/MacOS/foo \n")});
        EXPECT_EQ(ask(runner, application), State::active());
        ASSERT_EQ(runner.runs.size(), 1u);
        EXPECT_EQ(runner.runs[0].executable, "/bin/ps");
        EXPECT_EQ(runner.runs[0].timeout, 3.0);
        EXPECT_EQ(runner.runs[0].outputLimit, 1'048'576);
    }
    {
        // The path of process 11 begins with the same characters as the bundle's path, so a bare
        // prefix comparison would wrongly answer active. The match has to end at a path separator.
        test::ScriptedRunner runner({listing("10 /usr/bin/true\n11 " + bundle + "2/Contents/MacOS/foo\n")});
        EXPECT_EQ(ask(runner, application), State::inactive()) << "a sibling Foo.app2 is another bundle";
    }
    {
        // A "-" row counts only if its process still exists; compare the later test, where the row
        // carries this program's own number.
        test::ScriptedRunner runner({listing("10 /usr/bin/true\n4194303 -\n")});
        EXPECT_EQ(ask(runner, application), State::inactive()) << "a process that is gone runs nothing";
    }
    // None of these may come out as inactive, because a missing or partial listing cannot show
    // that the owner is not running. One row without a process number is enough to spoil the
    // listing.
    const std::vector<std::pair<test::ScriptedRunner::Step, State>> failures{
        {listing(""), incomplete},
        {listing("10 /usr/bin/true\n", 1), incomplete},
        {listing("/usr/bin/true\n"), incomplete},
        {WorkspaceCommandError::timedOut(), unavailable},
        {WorkspaceCommandError::cancelled(), unavailable},
    };
    for (const auto& [step, expected] : failures) {
        test::ScriptedRunner runner({step});
        EXPECT_EQ(ask(runner, application), expected) << expected.reason;
    }
}

// The listing's "-" stands for a process of the user whose executable cannot be
// read (non-dumpable); this test program plays one, since /proc still gives its names.
TEST_F(OwnerActivityTest, AnUnreadableProcessMayBeTheOwnerOnlyByItsExecutablesName) {
    const URL application = URL::fileURL(bundle);
    const std::string self = std::to_string(::getpid());
    std::string name = test::readFile("/proc/self/comm");
    // The kernel ends comm with a newline, which must go before the name is used both as
    // CFBundleExecutable and in the expected reason.
    name.pop_back();
    const State named = State::unknown("Не удалось проверить процесс " + name + " (" + self + ")");
    // Rewrites the list for each case; nullopt leaves the CFBundleExecutable key out altogether
    // instead of storing an empty name.
    const auto withExecutable = [&](const std::optional<std::string>& executable) {
        std::map<std::string, std::string> list{{"CFBundleIdentifier", identifier}};
        if (executable) {
            list.emplace("CFBundleExecutable", *executable);
        }
        test::writeFile(bundle + "/Contents/Info.plist", test::xmlPlist(list));
    };
    struct Case {
        const char* name;
        std::optional<std::string> executable;
        State expected;
    };
    for (const Case& c : std::vector<Case>{
             {"a bundle that names no executable could be run by it", std::nullopt, named},
             {"it names the owner's executable", name, named},
             {"it names another program", "Foo", State::inactive()},
         }) {
        withExecutable(c.executable);
        test::ScriptedRunner runner({listing("10 /usr/bin/true\n" + self + " -\n")});
        EXPECT_EQ(ask(runner, application), c.expected) << c.name;
    }
}

TEST_F(OwnerActivityTest, AnUnprovableOrChangedOwnerIsUnknown) {
    test::ScriptedRunner runner({listing("10 /usr/bin/true\n")});
    // Both questions share one runner, since each must stop before the listing: the first has no
    // URL to prove, the second names a bundle that does not exist.
    EXPECT_EQ(ask(runner, std::nullopt), State::unknown("Путь владельца не подтверждён"));
    EXPECT_EQ(ask(runner, URL::fileURL(folder / "Apps/Missing.app")), unavailable);
    EXPECT_TRUE(runner.runs.empty()) << "no listing without a first proof";

    test::ScriptedRunner rewriting({listing("10 /usr/bin/true\n")});
    // Runs between the first proof and the listing's answer. The new list is valid and keeps the
    // identifier, so the second proof succeeds but differs in its bytes, giving "changed" rather
    // than "unavailable".
    rewriting.beforeAnswer = [&] {
        test::writeFile(bundle + "/Contents/Info.plist",
                        test::xmlPlist({{"CFBundleIdentifier", identifier}, {"CFBundleVersion", "2"}}));
    };
    EXPECT_EQ(ask(rewriting, URL::fileURL(bundle)), State::unknown("Владелец изменился во время проверки"));

    test::ScriptedRunner breaking({listing("10 /usr/bin/true\n")});
    // Here the second proof cannot be made at all, so there is nothing to compare and the answer
    // is the general unavailable one.
    breaking.beforeAnswer = [&] {
        test::writeFile(bundle + "/Contents/Info.plist", "not a list");
    };
    EXPECT_EQ(ask(breaking, URL::fileURL(bundle)), unavailable);
}

TEST_F(OwnerActivityTest, ARunningProgramInsideTheBundleMakesItsOwnerActive) {
    // Foo.app where its program may run.
    const test::ProgramFolder programs;
    SORVEL_SKIP_IF_REFUSED(programs.refusal());
    test::makeFolder(programs / "Apps");
    const std::string owner = programs / "Apps/Foo.app";
    test::makeBundle(owner, test::xmlPlist({{"CFBundleIdentifier", identifier}}));
    test::makeFolder(owner + "/Contents/MacOS");
    test::installProgram(owner + "/Contents/MacOS/foo");
    test::TestProcess foo(owner + "/Contents/MacOS/foo", {"foo"});

    WorkspaceCommandRunner real;
    MacCleanupActivityService listingOnly(std::shared_ptr<WorkspaceCommandRunning>(&real, [](auto*) {}),
                                          nullptr, std::make_shared<test::FixedApplications>());
    EXPECT_EQ(listingOnly.ownerActivity(identifier, URL::fileURL(owner)), State::active());

    SystemRunningApplications applications({URL::fileURL(programs / "Apps")});
    std::vector<RunningApplication> running = applications.runningApplications();
    // A process of this user that cannot be read here (the sandbox's own init, for
    // root) may be Foo.app, whose list names no executable: listed unverified.
    std::erase_if(running, [](const RunningApplication& entry) { return entry.unverified.has_value(); });
    // An assertion rather than an expectation, because the lines below index the first entry.
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].bundleIdentifier, identifier);
    EXPECT_EQ(running[0].bundleURL->path(), owner);
    EXPECT_FALSE(running[0].isTerminated);

    // A program in the sibling Foo.app2 runs, not Foo.app.
    foo.end();
    test::makeBundle(owner + "2", test::xmlPlist({{"CFBundleIdentifier", "com.example.foo2"}}));
    test::makeFolder(owner + "2/Contents/MacOS");
    test::installProgram(owner + "2/Contents/MacOS/foo");
    test::TestProcess sibling(owner + "2/Contents/MacOS/foo", {"foo"});
    const State siblingAnswer = listingOnly.ownerActivity(identifier, URL::fileURL(owner));
    // Inactive, or in doubt where some process's executable cannot be read here.
    if (siblingAnswer != State::inactive()) {
        EXPECT_TRUE(siblingAnswer.reason.starts_with("Не удалось проверить процесс "))
            << siblingAnswer.reason;
    }
}

} // namespace
} // namespace sorvel::cleanup_owner_activity_test
