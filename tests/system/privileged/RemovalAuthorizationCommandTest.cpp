#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <core/model/Sha256.hpp>
#include <support/Privileges.hpp>
#include <support/ProgramFolder.hpp>
#include <support/RemovalFixtures.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/privileged/RemovalAuthorizationCommand.hpp>

namespace sorvel::removal_authorization_command_test {
namespace {

namespace Command = RemovalAuthorizationCommand;

TEST(RemovalAuthorizationCommandTest, QuotingAndText) {
    const struct {
        std::string text;
        std::string expected;
    } quotes[] = {
        {"plain", "'plain'"},
        {"", "''"},
        {"O'Brien", "'O'\\''Brien'"},
        {"''", "''\\'''\\'''"},
        {"a \"b\" \\c\nd $(x) `y`", "'a \"b\" \\c\nd $(x) `y`'"},
    };
    for (const auto& q : quotes) {
        EXPECT_EQ(Command::quoted(q.text), q.expected) << q.text;
    }

    const std::string helper = "/Users/O'Brien/Sorvel.app/Contents/Helpers/SorvelRemovalHelper";
    const struct {
        RemovalPaths::HelperCopyFolder folder;
        std::string copyTemplate;
    } folders[] = {
        {RemovalPaths::HelperCopyFolder::tmp, "/tmp/zelto-helper.XXXXXXXX"},
        {RemovalPaths::HelperCopyFolder::varTmp, "/var/tmp/zelto-helper.XXXXXXXX"},
    };
    for (const auto& f : folders) {
        const std::string command = Command::innerCommand(
            helper, "ab12", "/tmp/zelto-removal.ABCDEFGH/socket", "NONCE", 42, f.folder);
        EXPECT_EQ(command,
                  "set -eu; helper_dir=$(/usr/bin/mktemp -d " + f.copyTemplate +
                      "); "
                      "trap '/bin/rm -f \"$helper_dir/helper\"; /bin/rmdir \"$helper_dir\"' EXIT; "
                      "/bin/chmod 700 \"$helper_dir\"; "
                      "/bin/cp '/Users/O'\\''Brien/Sorvel.app/Contents/Helpers/SorvelRemovalHelper' "
                      "\"$helper_dir/helper\"; "
                      "actual=$(/usr/bin/sha256sum \"$helper_dir/helper\"); [ \"${actual%% *}\" = 'ab12' ]; "
                      "/bin/chmod 500 \"$helper_dir/helper\"; \"$helper_dir/helper\" --socket "
                      "'/tmp/zelto-removal.ABCDEFGH/socket' --nonce 'NONCE' --caller-pid '42' "
                      "|| case $? in 126 | 127) exit 3 ;; *) exit 1 ;; esac");

        const std::vector<std::string> arguments =
            Command::promptArguments(helper, "ab12", "/s", "N", 42, f.folder);
        EXPECT_EQ(arguments, (std::vector<std::string>{
                                 "--disable-internal-agent", "/usr/bin/env", "SORVEL_REMOVAL=1",
                                 "/usr/bin/env", "-i", "PATH=/usr/bin:/bin:/usr/sbin:/sbin", "/bin/sh", "-c",
                                 Command::innerCommand(helper, "ab12", "/s", "N", 42, f.folder)}));
    }
    EXPECT_EQ(Command::helperNotStartedStatus, 3);
}

// Whether a helper copy folder in /tmp or /var/tmp still holds a copy with
// `contents`. Other tests make such folders at the same time; only this test's stub
// has its text.
bool copyLeft(const std::string& contents) {
    bool found = false;
    for (const RemovalPaths::HelperCopyFolder folder : RemovalPaths::helperCopyFolders) {
        const std::string place(RemovalPaths::folderPath(folder));
        DIR* stream = ::opendir(place.c_str());
        while (const dirent* entry = stream ? ::readdir(stream) : nullptr) {
            const std::string name = entry->d_name;
            if (name.starts_with("zelto-helper.")) {
                // Another test's copy (this program's or a second suite's) may go while it
                // is read: one that is gone is no copy left.
                std::ifstream copy(place + "/" + name + "/helper", std::ios::binary);
                std::ostringstream read;
                read << copy.rdbuf();
                found = found || (copy && read.str() == contents);
            }
        }
        if (stream != nullptr) {
            ::closedir(stream);
        }
    }
    return found;
}

// Runs the prompt's command line after its first word, as pkexec would once
// authorised; returns the shell's exit status.
int runAsPrompt(const std::vector<std::string>& arguments) {
    const pid_t child = ::fork();
    if (child == 0) {
        test::execAsAuthorisedPrompt(arguments);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RemovalAuthorizationCommandRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::isRoot()) {
            GTEST_SKIP() << "the command copies into a root-owned folder";
        }
    }
    // A stub helper that records its arguments, NUL-separated, and where it ran from.
    std::string stub(const std::string& firstLine = "#!/bin/sh") const {
        return firstLine + "\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + record +
               "'\nprintf '%s' \"$0\" > '" + record + ".self'\n";
    }
    std::string installStub(const std::string& text) {
        const std::string path = folder / "It's \"quoted\" Sorvel.app";
        test::makeFolder(path);
        test::writeFile(path + "/helper", text);
        return path + "/helper";
    }

    test::TemporaryFolder folder;
    const std::string record = folder / "record";
};

// Each folder the copy may go into runs it from there, whichever the machine's mounts
// would choose.
TEST_F(RemovalAuthorizationCommandRunTest, RunsTheVerifiedCopyWithTheSixArgumentsIntact) {
    const std::string text = stub();
    const std::string helper = installStub(text);
    const std::string socket = "/tmp/zelto-removal.a'b\"c\\d\ne/socket";
    const std::string nonce = "it's a \"nonce\" \\ with\na line feed";
    for (const RemovalPaths::HelperCopyFolder copyFolder : RemovalPaths::helperCopyFolders) {
        const std::string place(RemovalPaths::folderPath(copyFolder));
        SCOPED_TRACE(place);
        if (const std::string refusal = test::programsRefusedIn(place); test::recordSkip(
                refusal.empty() ? refusal : "the helper's copy runs in " + place + ": " + refusal)) {
            continue;
        }
        std::filesystem::remove(record);
        EXPECT_EQ(
            runAsPrompt(Command::promptArguments(helper, sha256Hex(text), socket, nonce, 4242, copyFolder)),
            0);
        EXPECT_EQ(test::readFile(record),
                  std::string("--socket\0", 9) + socket + std::string("\0--nonce\0", 9) + nonce +
                      std::string("\0--caller-pid\0", 14) + "4242" + std::string("\0", 1));
        const std::string self = test::readFile(record + ".self");
        const std::string copies(RemovalPaths::helperCopyTemplate(copyFolder));
        EXPECT_TRUE(self.starts_with(copies.substr(0, copies.find('X')))) << self;
        EXPECT_FALSE(copyLeft(text));
    }
}

TEST_F(RemovalAuthorizationCommandRunTest, AWrongDigestRunsNothing) {
    const std::string text = stub();
    const std::string helper = installStub(text);
    for (const RemovalPaths::HelperCopyFolder copyFolder : RemovalPaths::helperCopyFolders) {
        SCOPED_TRACE(RemovalPaths::folderPath(copyFolder));
        EXPECT_EQ(runAsPrompt(Command::promptArguments(helper, sha256Hex(text + "changed"), "/s", "n", 1,
                                                       copyFolder)),
                  1);
        EXPECT_FALSE(test::entryExists(record));
        EXPECT_FALSE(copyLeft(text));
    }
}

TEST_F(RemovalAuthorizationCommandRunTest, ACopyThatCannotRunIsNotACancel) {
    // An interpreter that cannot be executed: the shell ends with 126, which is
    // pkexec's status for a dismissed dialog.
    const std::string text = stub("#!/etc");
    const std::string helper = installStub(text);
    for (const RemovalPaths::HelperCopyFolder copyFolder : RemovalPaths::helperCopyFolders) {
        const std::string place(RemovalPaths::folderPath(copyFolder));
        SCOPED_TRACE(place);
        // Where the folder refuses the copy (no new folder, noexec) the command ends
        // before it could tell a copy that cannot run.
        if (const std::string refusal = test::programsRefusedIn(place); test::recordSkip(
                refusal.empty() ? refusal : "the helper's copy runs in " + place + ": " + refusal)) {
            continue;
        }
        EXPECT_EQ(runAsPrompt(Command::promptArguments(helper, sha256Hex(text), "/s", "n", 1, copyFolder)),
                  Command::helperNotStartedStatus);
        EXPECT_FALSE(test::entryExists(record));
        EXPECT_FALSE(copyLeft(text));
    }
}

// In a mount namespace of the test's own, the copy's folder seen through a bind mount
// of itself made noexec after the choice, as a remount meanwhile would: the copy is
// made and proved, but cannot run, and the command says so by its own status. The
// test's own files stay where they were, on whatever mount below it; the namespace and
// its mount end with the child.
TEST_F(RemovalAuthorizationCommandRunTest, ACopyOnAFileSystemMountedNoexecIsNotStarted) {
    const std::string text = stub();
    const std::string helper = installStub(text);
    for (const RemovalPaths::HelperCopyFolder copyFolder : RemovalPaths::helperCopyFolders) {
        const std::string place(RemovalPaths::folderPath(copyFolder));
        SCOPED_TRACE(place);
        const auto noexec = [&] {
            if (::unshare(CLONE_NEWNS) != 0) {
                return std::string("unshare: ") + std::strerror(errno);
            }
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                return std::string("mount private: ") + std::strerror(errno);
            }
            // Recursive: the test's own folder may lie on a mount below it (a TMPDIR
            // of its own below /var/tmp), which must stay in sight.
            if (::mount(place.c_str(), place.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
                return std::string("bind mount: ") + std::strerror(errno);
            }
            if (::mount(nullptr, place.c_str(), nullptr,
                        MS_REMOUNT | MS_BIND | MS_NOEXEC | MS_NOSUID | MS_NODEV, nullptr) != 0) {
                return std::string("remount noexec: ") + std::strerror(errno);
            }
            return std::string();
        };
        if (test::recordSkip(test::runInChild(noexec, [] { return std::string(); }))) {
            continue;
        }
        const std::string verdict = test::runInChild(noexec, [&] {
            std::string mismatch;
            if (test::programsRefusedIn(place).empty()) {
                mismatch += place + " still runs programs; ";
            }
            const int status =
                runAsPrompt(Command::promptArguments(helper, sha256Hex(text), "/s", "n", 1, copyFolder));
            if (status != Command::helperNotStartedStatus) {
                mismatch += "the command ended with " + std::to_string(status) + "; ";
            }
            return mismatch;
        });
        EXPECT_EQ(verdict, "");
        EXPECT_FALSE(test::entryExists(record));
        EXPECT_FALSE(copyLeft(text));
    }
}

} // namespace
} // namespace sorvel::removal_authorization_command_test
