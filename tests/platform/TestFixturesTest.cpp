// The shared fixtures of tests/support that every test program stands on, proven in
// the lowest of them: a test's folder goes with whatever was mounted in it, whatever
// names lead there, the test user stays while the machine rewrites its user
// database, and the loop devices' turn waits a bound and names who holds it.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <platform/UniqueFd.hpp>
#include <support/FreeInodes.hpp>
#include <support/LoopDeviceTurn.hpp>
#include <support/MountTable.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <support/TestUser.hpp>

namespace sorvel::test_fixtures_test {
namespace {

using test::TemporaryFolder;

// The mount table writes a space, a tab, a newline and a backslash of a path as an
// octal escape; a test's folder is unmounted and removed whichever its mounts' names
// hold, a mount made on top of another one included.
TEST(TemporaryFolderTest, WhatWasMountedBelowItGoesWithTheFolderWhateverTheNames) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "mounting needs root";
    }
    const std::vector<std::string> names{"with space", "with\ttab", "with\nnewline", "back\\slash",
                                         "Временная папка"};
    std::string path;
    {
        TemporaryFolder folder;
        path = folder.path();
        for (const std::string& name : names) {
            test::makeFolder(folder / name);
            SORVEL_SKIP_IF_REFUSED(test::mountTmpfs(folder / name));
        }
        test::makeFolder(folder / "with space/inner");
        SORVEL_SKIP_IF_REFUSED(test::bindMount(folder / "back\\slash", folder / "with space/inner"));
        std::vector<std::string> expected;
        for (const std::string& name : names) {
            expected.push_back(folder / name);
        }
        expected.push_back(folder / "with space/inner");
        ASSERT_EQ(test::mountsBelow(path), expected);
    }
    EXPECT_FALSE(test::entryExists(path));
    EXPECT_EQ(test::mountsBelow(path), std::vector<std::string>{});
}

// The check that keeps a folder with a mount in it does not read the mount table: it
// finds a mount by its identity, a bind mount of the folder's own file system too.
TEST(TemporaryFolderTest, AMountIsFoundByItsIdentityWithoutTheTable) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "mounting needs root";
    }
    TemporaryFolder folder;
    test::makeFolder(folder / "source");
    test::makeFolder(folder / "a b");
    test::makeFolder(folder / "a b/bound");
    test::makeFolder(folder / "volume");
    test::writeFile(folder / "file");
    test::writeFile(folder / "over the file");
    EXPECT_EQ(test::mountedEntriesBelow(folder.path()), std::vector<std::string>{});
    SORVEL_SKIP_IF_REFUSED(test::bindMount(folder / "source", folder / "a b/bound"));
    SORVEL_SKIP_IF_REFUSED(test::mountTmpfs(folder / "volume"));
    SORVEL_SKIP_IF_REFUSED(test::bindMount(folder / "file", folder / "over the file"));
    std::vector<std::string> found = test::mountedEntriesBelow(folder.path());
    std::ranges::sort(found);
    EXPECT_EQ(found,
              (std::vector<std::string>{folder / "a b/bound", folder / "over the file", folder / "volume"}));
}

// A mount the unmounting cannot reach stays, and so does the folder: nothing is
// removed through it, and the test fails naming it. The table's reader splits a line
// at every blank, and the kernel writes a vertical tab in a name as it is: the mount
// below is one the unmounting misreads.
TEST(TemporaryFolderTest, AMountLeftInTheFolderFailsTheTestAndKeepsTheFolder) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "mounting needs root";
    }
    std::string path;
    std::string point;
    std::string refusal;
    EXPECT_NONFATAL_FAILURE(
        {
            TemporaryFolder folder;
            path = folder.path();
            point = folder / "vertical\vtab";
            test::makeFolder(point);
            test::writeFile(folder / "file", "kept");
            refusal = test::mountTmpfs(point);
            if (!refusal.empty()) {
                ADD_FAILURE() << "mounts left in the test's folder (the sandbox refused the mount)";
            }
        },
        "mounts left in the test's folder");
    SORVEL_SKIP_IF_REFUSED(refusal);
    EXPECT_EQ(test::mountedEntriesBelow(path), std::vector<std::string>{point});
    EXPECT_EQ(test::readFile(path + "/file"), "kept");
    test::unmount(point);
    ::rmdir(point.c_str());
    ::unlink((path + "/file").c_str());
    EXPECT_EQ(::rmdir(path.c_str()), 0);
}

// A folder with a mount on itself lies on another mount than its parent: that alone
// is what is mounted there, whatever is below it, a bind mount of the folder's own
// file system on itself too.
TEST(TemporaryFolderTest, AMountOnTheFolderItselfIsFound) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "mounting needs root";
    }
    for (const bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "a bind mount of itself" : "a tmpfs");
        TemporaryFolder folder;
        SORVEL_SKIP_IF_REFUSED(bound ? test::bindMount(folder.path(), folder.path())
                                     : test::mountTmpfs(folder.path()));
        test::makeFolder(folder / "inside");
        EXPECT_EQ(test::mountedEntriesBelow(folder.path()), std::vector<std::string>{folder.path()});
    }
}

// The unmounting reads the table and unmounts the mounts made last first. One made
// below a folder after another was mounted over that folder (through a descriptor of
// the folder below, kept from before) is hidden, and listed after the mount that hides
// it: the first pass cannot reach it, a later one does once the mount over it went.
TEST(TemporaryFolderTest, AMountHiddenUnderOneMadeBeforeItGoesInALaterPass) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "mounting needs root";
    }
    std::string path;
    {
        TemporaryFolder folder;
        path = folder.path();
        test::makeFolder(folder / "covered");
        test::makeFolder(folder / "covered/hidden");
        {
            const UniqueFd below(
                ::open((folder / "covered/hidden").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            ASSERT_TRUE(below);
            SORVEL_SKIP_IF_REFUSED(test::mountTmpfs(folder / "covered"));
            SORVEL_SKIP_IF_REFUSED(test::mountTmpfs("/proc/self/fd/" + std::to_string(below.get())));
        }
        ASSERT_EQ(test::mountsBelow(path),
                  (std::vector<std::string>{folder / "covered", folder / "covered/hidden"}));
        EXPECT_FALSE(test::entryExists(folder / "covered/hidden")) << "hidden by the mount over it";
    }
    EXPECT_EQ(test::mountsBelow(path), std::vector<std::string>{});
    EXPECT_FALSE(test::entryExists(path));
}

// What a test that makes many entries is told where its file system has too few
// inodes, and that one without a fixed number of them holds any.
TEST(FreeInodesTest, AFileSystemWithTooFewInodesIsNamedWithWhatIsFreeAndWhatIsNeeded) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "mounting needs root";
    }
    TemporaryFolder folder;
    test::makeFolder(folder / "few");
    test::makeFolder(folder / "unlimited");
    SORVEL_SKIP_IF_REFUSED(test::mountTmpfs(folder / "few", "nr_inodes=20000"));
    SORVEL_SKIP_IF_REFUSED(test::mountTmpfs(folder / "unlimited", "nr_inodes=0"));
    struct statvfs status {};
    ASSERT_EQ(::statvfs((folder / "few").c_str(), &status), 0);
    const std::string free = std::to_string(status.f_favail);
    EXPECT_EQ(test::inodeShortage(folder / "few", 1'000), "");
    EXPECT_EQ(test::inodeShortage(folder / "few", 1'000'000),
              "the file system of " + folder / "few" + " has " + free +
                  " free inodes; this test needs 1008000 (1000000 entries and room for the tests beside it)");
    EXPECT_EQ(test::inodeShortage(folder / "unlimited", 1'000'000), "");
}

// useradd, usermod and passwd write a new user database and rename it over
// /etc/passwd. The child that has the test user keeps it meanwhile: here the
// machine's /etc is a folder of the test, bound over /etc in a namespace of its own,
// whose passwd that namespace replaces while the test user's child runs, as those
// programs replace the real one, untouched here.
TEST(TestUserTest, TheTestUserStaysWhileTheMachinesPasswdIsReplaced) {
    TemporaryFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    test::TestUser user;
    user.home = folder / "home";
    user.scratch = folder.path();
    test::makeFolder(user.home);
    SORVEL_SKIP_IF_REFUSED(test::testUserRefusal(user));
    const std::string machine = folder / "etc";
    test::makeFolder(machine);
    test::writeFile(machine + "/passwd", test::readFile("/etc/passwd"));
    test::writeFile(machine + "/nsswitch.conf", "passwd: files\ngroup: files\n");
    const auto knowsTheUser = [&] {
        passwd entry{};
        passwd* found = nullptr;
        std::vector<char> buffer(16'384);
        return ::getpwuid_r(test::TestUser::id(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
               found != nullptr && user.home == entry.pw_dir;
    };
    const std::string verdict = test::runInChild(
        [&] {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(machine.c_str(), "/etc", nullptr, MS_BIND, nullptr) != 0) {
                return std::string("could not stand a folder in for the machine's /etc");
            }
            return std::string();
        },
        [&] {
            // The test user's child says when it has its user; the machine's namespace
            // then replaces its passwd and says when it has.
            int ready[2];
            int replaced[2];
            if (::pipe(ready) != 0 || ::pipe(replaced) != 0) {
                return std::string("pipe");
            }
            std::string replacement;
            std::thread machineSide([&] {
                char byte = 0;
                static_cast<void>(::read(ready[0], &byte, 1));
                test::writeFile(machine + "/passwd+", test::readFile(machine + "/passwd") + "# rewritten\n");
                if (std::rename((machine + "/passwd+").c_str(), (machine + "/passwd").c_str()) != 0) {
                    replacement = "could not replace the machine's passwd";
                }
                static_cast<void>(::write(replaced[1], "r", 1));
            });
            std::string result = test::runWithTestUser(user, [&]() -> std::string {
                const bool before = knowsTheUser();
                char byte = 0;
                if (::write(ready[1], "r", 1) != 1 || ::read(replaced[0], &byte, 1) != 1) {
                    return "the machine's side did not answer";
                }
                if (!before) {
                    return "no test user before the machine's passwd was replaced";
                }
                return knowsTheUser() ? "" : "the test user went with the machine's replaced passwd";
            });
            // Where the test user's child never started, the machine's side still waits.
            static_cast<void>(::write(ready[1], "r", 1));
            machineSide.join();
            return result + replacement;
        });
    EXPECT_EQ(verdict, "");
    EXPECT_TRUE(test::readFile(machine + "/passwd").ends_with("# rewritten\n"))
        << "the stand-in was replaced";
}

// A test process anywhere on the machine that holds the loop devices' turn and stops
// keeps it from every other: the wait ends at its bound and fails, naming the holder
// with its command. A child of this test holds it here, as a stopped test would.
TEST(LoopDeviceTurnTest, ATurnNotGivenWithinItsBoundNamesWhoHoldsIt) {
    if (!test::isRoot() || ::access("/dev/loop-control", R_OK) != 0) {
        GTEST_SKIP() << "the loop devices' turn needs /dev/loop-control, which only root may open";
    }
    int held[2];
    int release[2];
    ASSERT_EQ(::pipe2(held, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(release[1]);
        try {
            const test::LoopDeviceTurn turn(test::LoopDeviceTurn::Kind::attaches);
            static_cast<void>(::write(held[1], "h", 1));
            char byte = 0;
            static_cast<void>(::read(release[0], &byte, 1));
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(held[1]);
    ::close(release[0]);
    char byte = 0;
    const bool holding = ::read(held[0], &byte, 1) == 1;
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string command((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    while (command.ends_with('\0')) {
        command.pop_back();
    }
    std::ranges::replace(command, '\0', ' ');
    for (const auto kind : {test::LoopDeviceTurn::Kind::reads, test::LoopDeviceTurn::Kind::attaches}) {
        if (!holding) {
            break;
        }
        std::string failure;
        try {
            const test::LoopDeviceTurn turn(kind, std::chrono::milliseconds(300));
        } catch (const std::runtime_error& error) {
            failure = error.what();
        }
        EXPECT_EQ(failure,
                  "the loop devices' turn (a lock on /dev/loop-control) was not given within 300 ms; "
                  "it is held by " +
                      std::to_string(holder) + " (" + command.substr(0, 200) +
                      (command.size() > 200 ? "…" : "") + ")");
    }
    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    ::close(held[0]);
    ASSERT_TRUE(holding) << "the child could not take the turn";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NO_THROW(test::LoopDeviceTurn(test::LoopDeviceTurn::Kind::attaches))
        << "the turn is given once let go";
}

} // namespace
} // namespace sorvel::test_fixtures_test
