/*
 * Checks the choice between /tmp and /var/tmp by feeding chooseHelperCopyFolder a mount-flags
 * reader and comparing the outcome as text. choiceOf folds both outcomes into one string, a folder
 * path or a refusal message, so one expected column covers success and failure. The first test
 * invents the flags and also counts which folders were asked about; the second takes them from
 * real tmpfs mounts through mountFlagsOf and needs root.
 */
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <core/applications/PrivilegedRemoval.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/privileged/HelperCopyFolderChoice.hpp>

namespace sorvel::helper_copy_folder_choice_test {
namespace {

using RemovalPaths::HelperCopyFolder;

const std::string bothNoexec =
    "Помощник удаления не может запуститься: папки /tmp и /var/tmp смонтированы с запретом запуска программ";
// Expected as soon as one of the two folders could not be read, even if the other is known to be
// noexec; the text above needs both read as noexec.
const std::string neitherUsable =
    "Помощник удаления не может запуститься: папки /tmp и /var/tmp недоступны или "
    "смонтированы с запретом запуска программ";

// The folder chosen, or the refusal's text.
std::string choiceOf(const MountFlagsReader& mountFlags) {
    try {
        return std::string(RemovalPaths::folderPath(chooseHelperCopyFolder(mountFlags)));
    } catch (const PrivilegedRemovalError& error) {
        // A refusal of another kind gets a prefix, so it cannot match an expected text even when
        // its message is the same.
        return error.kind() == PrivilegedRemovalError::Kind::unavailable
                   ? error.what()
                   : "another kind: " + std::string(error.what());
    }
}

TEST(HelperCopyFolderChoiceTest, TheFirstFolderWhoseFileSystemRunsPrograms) {
    using Flags = std::optional<unsigned long>;
    // An empty optional is a folder whose flags could not be read, while 0 is a successful read
    // with no flag set. Only ST_NOEXEC rules a readable folder out: ST_RDONLY on /var/tmp still
    // gives "/var/tmp".
    const struct {
        const char* name;
        Flags tmp;
        Flags varTmp;
        std::string expected;
    } cases[] = {
        {"both run programs", 0, 0, "/tmp"},
        {"/tmp hardened but not noexec", ST_NOSUID | ST_NODEV, 0, "/tmp"},
        {"/tmp noexec", ST_NOEXEC | ST_NOSUID | ST_NODEV, 0, "/var/tmp"},
        {"/tmp unreadable", std::nullopt, ST_RDONLY, "/var/tmp"},
        {"/var/tmp noexec only", 0, ST_NOEXEC, "/tmp"},
        {"both noexec", ST_NOEXEC, ST_NOEXEC | ST_NOSUID, bothNoexec},
        {"/tmp noexec, /var/tmp unreadable", ST_NOEXEC, std::nullopt, neitherUsable},
        {"both unreadable", std::nullopt, std::nullopt, neitherUsable},
    };
    for (const auto& c : cases) {
        std::map<std::string, int> asked;
        const std::string chosen = choiceOf([&](const std::string& folder) -> Flags {
            ++asked[folder];
            // A folder other than the two reads as noexec, so it is not chosen by accident but
            // still adds to the count below.
            return folder == "/tmp" ? c.tmp : folder == "/var/tmp" ? c.varTmp : Flags(ST_NOEXEC);
        });
        EXPECT_EQ(chosen, c.expected) << c.name;
        // Once /tmp is accepted, /var/tmp must not be read; a refusal, like "/var/tmp", takes
        // both. Keys are distinct folders, so asking twice about one goes unnoticed.
        EXPECT_EQ(asked.size(), chosen == "/tmp" ? 1U : 2U) << c.name;
    }
}

// The flags as the machine reads them, of tmpfs mounts of the test's own standing in
// for the two folders: one mounted noexec (with the hardening that comes with it), one
// that runs programs, and a folder that does not exist.
TEST(HelperCopyFolderChoiceTest, RealMountsReadThroughStatvfs) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "mounting needs root";
    }
    const test::TemporaryFolder folder;
    const std::string noexec = folder / "noexec";
    const std::string runs = folder / "runs";
    const std::string missing = folder / "missing";
    test::makeFolder(noexec);
    test::makeFolder(runs);
    SORVEL_SKIP_IF_REFUSED(test::mountTmpfs(noexec, {}, MS_NOEXEC | MS_NOSUID | MS_NODEV));
    SORVEL_SKIP_IF_REFUSED(test::mountTmpfs(runs));
    // Asserted, not expected, because the next line dereferences the optional.
    ASSERT_TRUE(mountFlagsOf(noexec));
    EXPECT_NE(*mountFlagsOf(noexec) & ST_NOEXEC, 0U);
    ASSERT_TRUE(mountFlagsOf(runs));
    EXPECT_EQ(*mountFlagsOf(runs) & ST_NOEXEC, 0U);
    EXPECT_FALSE(mountFlagsOf(missing));

    const struct {
        std::string tmp;
        std::string varTmp;
        std::string expected;
    } cases[] = {
        {runs, runs, "/tmp"},        {noexec, runs, "/var/tmp"},   {runs, noexec, "/tmp"},
        {missing, runs, "/var/tmp"}, {noexec, noexec, bothNoexec}, {missing, noexec, neitherUsable},
    };
    for (const auto& c : cases) {
        // The choice still asks for the real names; only the flags come from the test's mounts,
        // hence "/tmp" is expected where runs stands in for it.
        const std::string chosen = choiceOf([&](const std::string& place) {
            return mountFlagsOf(place == "/tmp" ? c.tmp : place == "/var/tmp" ? c.varTmp : missing);
        });
        EXPECT_EQ(chosen, c.expected) << c.tmp << " " << c.varTmp;
    }
    // A mount point cannot be removed while mounted, so both mounts go before the temporary folder
    // does.
    test::unmount(noexec);
    test::unmount(runs);
}

} // namespace
} // namespace sorvel::helper_copy_folder_choice_test
