/*
 * Checks the descriptor layer of the cleanup against the running system. What info() reads from an
 * open descriptor is compared with lstat() on the same path, so the expected values come from the
 * kernel and not from constants. The metadata tests build real objects in a temporary folder and
 * hold them through openPath(). The error tests need no files: they feed a bad descriptor, plain
 * errno values and made-up paths to the code and check which exception type, text and path come
 * out.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <core/descriptor/CleanupDescriptor.hpp>
#include <core/model/CoreError.hpp>
#include <platform/SystemCall.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_descriptor_test {
namespace {

using CleanupDescriptor::Metadata;
using test::TemporaryFolder;

// O_PATH gives a handle without opening the object for reading, so a fifo cannot block here.
// Together with O_NOFOLLOW it holds a link itself instead of failing on it. A failed open is
// passed on as -1, so callers that depend on the object check the result.
UniqueFd openPath(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

class CleanupDescriptorTest : public test::LeakCheckedTest {};

TEST_F(CleanupDescriptorTest, MetadataOfRealObjects) {
    TemporaryFolder folder;
    test::writeFile(folder / "file", "12345");
    test::makeFolder(folder / "folder");
    test::makeSymlink("file", folder / "link");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

    struct Case {
        const char* name;
        mode_t type;
    };
    for (const Case c :
         {Case{"file", S_IFREG}, Case{"folder", S_IFDIR}, Case{"link", S_IFLNK}, Case{"fifo", S_IFIFO}}) {
        const UniqueFd fd = openPath(folder / c.name);
        ASSERT_TRUE(fd) << c.name;
        const Metadata metadata = CleanupDescriptor::info(fd);
        struct stat status {};
        // lstat() and not stat(), so that the link is compared with its own inode and not with
        // that of "file".
        ASSERT_EQ(::lstat((folder / c.name).c_str(), &status), 0);
        EXPECT_EQ(metadata.mode & S_IFMT, c.type) << c.name;
        EXPECT_EQ(metadata.inode, status.st_ino) << c.name;
        EXPECT_EQ(metadata.device, status.st_dev) << c.name;
        EXPECT_EQ(metadata.links, status.st_nlink) << c.name;
        EXPECT_EQ(metadata.modifiedSeconds, status.st_mtim.tv_sec) << c.name;
        EXPECT_EQ(metadata.changedNanoseconds, status.st_ctim.tv_nsec) << c.name;
        // struct stat carries no mount ID to compare with, so only a value other than zero is
        // asked for.
        EXPECT_NE(metadata.mountID, 0u) << c.name;
        EXPECT_EQ(metadata.flags, 0u) << c.name;
    }
    // The size is checked for the regular file alone, "12345" being five bytes; what a folder
    // reports depends on the file system.
    EXPECT_EQ(CleanupDescriptor::info(openPath(folder / "file")).size, 5);
}

TEST_F(CleanupDescriptorTest, ImmutableAndAppendAttributesBecomeFileFlags) {
    TemporaryFolder folder;
    test::writeFile(folder / "immutable");
    test::writeFile(folder / "append");
    // Setting these attributes takes a privilege and a file system that supports them.
    SORVEL_SKIP_IF_REFUSED(test::setImmutable(folder / "immutable", true));
    SORVEL_SKIP_IF_REFUSED(test::setAppendOnly(folder / "append", true));
    namespace ff = platform::fileflags;
    const auto immutable = CleanupDescriptor::info(openPath(folder / "immutable")).flags;
    const auto append = CleanupDescriptor::info(openPath(folder / "append")).flags;
    // One Linux attribute is expected as two flags, the user's and the system's, so code that
    // tests for either of them sees it.
    EXPECT_EQ(immutable, ff::UF_IMMUTABLE | ff::SF_IMMUTABLE);
    EXPECT_EQ(append, ff::UF_APPEND | ff::SF_APPEND);
    EXPECT_NE(immutable & ff::immutableSet, 0u);
    EXPECT_NE(append & ff::undeletableSet, 0u);
    // Cleared again because a file with either attribute cannot be unlinked, which would keep the
    // temporary folder from being removed.
    EXPECT_EQ(test::setImmutable(folder / "immutable", false), "");
    EXPECT_EQ(test::setAppendOnly(folder / "append", false), "");
}

TEST_F(CleanupDescriptorTest, EqualityCoversChangeTime) {
    Metadata a;
    Metadata b = a;
    EXPECT_EQ(a, b);
    b.changedNanoseconds = 1;
    EXPECT_NE(a, b);
    // Starts again from an equal copy, so that the mount ID alone makes the next difference.
    b = a;
    b.mountID = 9;
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.sameMount(b));
}

TEST_F(CleanupDescriptorTest, InfoOfABadDescriptorIsUnsafe) {
    try {
        (void)CleanupDescriptor::info(-1);
        FAIL() << "no error";
    } catch (const CoreError& error) {
        EXPECT_EQ(error.kind(), CoreError::Kind::unsafe);
        EXPECT_STREQ(error.what(), "Файл изменился или не прошёл безопасную проверку");
    }
}

TEST_F(CleanupDescriptorTest, ErrnoMapping) {
    const URL url = URL::fileURL("/Users/u/Library/Caches/x");
    struct Case {
        int code;
        bool access;
        // The message of the CoreError, for what is no access refusal.
        const char* message = "Путь недоступен или содержит ссылку";
    };
    // A folder not made for want of space or quota says so; it holds no link.
    for (const Case c :
         {Case{EACCES, true}, Case{EPERM, true}, Case{ENOENT, false}, Case{ELOOP, false},
          Case{ENOTDIR, false}, Case{EIO, false}, Case{ENOSPC, false, "Недостаточно места на диске"},
          Case{EDQUOT, false, "Превышена дисковая квота"}}) {
        try {
            // The handler that is reached tells which type was thrown, and c.access says whether
            // it is the right one: EACCES and EPERM give the access error with its code and path,
            // the other codes a CoreError with a fixed text.
            CleanupDescriptor::throwErrno(c.code, url);
            ADD_FAILURE() << "nothing thrown for " << c.code;
        } catch (const CleanupAccessError& error) {
            EXPECT_TRUE(c.access) << c.code;
            EXPECT_EQ(error.code(), c.code);
            EXPECT_STREQ(error.what(),
                         "Нет доступа к «/Users/u/Library/Caches/x». Разрешите приложению доступ к файлам.");
        } catch (const CoreError& error) {
            EXPECT_FALSE(c.access) << c.code;
            EXPECT_STREQ(error.what(), c.message) << c.code;
        }
    }
}

TEST_F(CleanupDescriptorTest, AccessErrorPath) {
    const URL own = URL::fileURL("/own");
    const URL fallback = URL::fileURL("/fallback");
    // An access error brings its own path, so the fallback is ignored. A system call error with
    // EPERM takes the fallback, while ENOENT and an unsafe error are no refusals and yield no
    // path.
    EXPECT_EQ(CleanupAccessError::path(CleanupAccessError(own, EACCES), fallback), own);
    EXPECT_EQ(CleanupAccessError::path(platform::SystemCallError("openat", EPERM, "x"), fallback), fallback);
    EXPECT_FALSE(CleanupAccessError::path(platform::SystemCallError("openat", ENOENT, "x"), fallback));
    EXPECT_FALSE(CleanupAccessError::path(CoreError::unsafe("x"), fallback));
}

} // namespace
} // namespace sorvel::cleanup_descriptor_test
