/*
 * Exercises the folder functions on real temporary folders: opening a path component by component
 * without following links, listing names, and reading volume capacity. Identity is checked by
 * inode, so a test proves which folder was opened and not merely that something opened. Failures
 * are compared as errno values through errnoOf, where 0 means nothing was thrown. Listing works on
 * a descriptor, which the tests obtain from openDirectory first.
 */
#include <cerrno>
#include <functional>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/PosixError.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/FreeInodes.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/workspace/WorkspaceFakes.hpp>
#include <system/workspace/WorkspaceService+Folders.hpp>

namespace sorvel::workspace_folders_test {
namespace {

using test::TemporaryFolder;

std::uint64_t inodeOf(int fd) {
    struct stat status {};
    EXPECT_EQ(::fstat(fd, &status), 0);
    return status.st_ino;
}

// Uses lstat, so a link would report its own inode and not that of its target.
std::uint64_t inodeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    return status.st_ino;
}

// Numbers are not padded, so e10 sorts before e2 and creation order is not sorted order. Each
// descriptor is closed at once, otherwise twenty thousand files would exhaust the process limit.
void makeEntries(const std::string& folder, int count) {
    for (int index = 0; index < count; ++index) {
        const std::string path = folder + "/e" + std::to_string(index);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
}

class WorkspaceFolders : public test::LeakCheckedTest {};

TEST_F(WorkspaceFolders, OpensAFolderThroughTheStandardisedPath) {
    TemporaryFolder folder;
    test::makeFolder(folder / "a");
    test::makeFolder(folder / "a/b");
    // The folder x does not exist. The dots are resolved in the text before anything is opened,
    // giving a/b; handing the raw path to the system would fail on x.
    const UniqueFd fd = workspaceFolders::openDirectory(URL::fileURL(folder / "a/./x/../b", true), false);
    EXPECT_EQ(inodeOf(fd.get()), inodeOf(folder / "a/b"));
    // The root has no component to walk, so it is a case of its own.
    const UniqueFd root = workspaceFolders::openDirectory(URL::fileURL("/", true), false);
    EXPECT_EQ(inodeOf(root.get()), inodeOf("/"));
}

TEST_F(WorkspaceFolders, RefusesALinkComponentAndAMissingOne) {
    TemporaryFolder folder;
    test::makeFolder(folder / "real");
    test::makeFolder(folder / "real/inner");
    test::makeSymlink(folder / "real", folder / "link");
    // O_NOFOLLOW with O_DIRECTORY refuses a link as not a folder.
    EXPECT_EQ(
        test::errnoOf([&] { workspaceFolders::openDirectory(URL::fileURL(folder / "link/inner"), false); }),
        ENOTDIR);
    EXPECT_EQ(test::errnoOf([&] { workspaceFolders::openDirectory(URL::fileURL(folder / "link"), false); }),
              ENOTDIR);
    // With creation off, a missing parent is reported and nothing is made.
    EXPECT_EQ(
        test::errnoOf([&] { workspaceFolders::openDirectory(URL::fileURL(folder / "missing/x"), false); }),
        ENOENT);
    test::writeFile(folder / "file");
    EXPECT_EQ(test::errnoOf([&] { workspaceFolders::openDirectory(URL::fileURL(folder / "file"), false); }),
              ENOTDIR);
    // The link is not followed even when creating.
    EXPECT_EQ(
        test::errnoOf([&] { workspaceFolders::openDirectory(URL::fileURL(folder / "link/new"), true); }),
        ENOTDIR);
    // Refusing is not enough: the target of the link must also be left without the new folder.
    EXPECT_FALSE(test::entryExists(folder / "real/new"));
}

TEST_F(WorkspaceFolders, RefusesAComponentReplacedBeforeTheProof) {
    TemporaryFolder folder;
    test::makeFolder(folder / "a");
    test::makeFolder(folder / "a/b");
    const URL url = URL::fileURL(folder / "a/b");
    // b is renamed away and a new b takes its name: the open descriptor is no longer
    // what its parent names.
    EXPECT_EQ(test::errnoOf([&] {
                  // The callback runs after the folders are opened and before they are proved
                  // against their parents. Swapping the folder inside it hits that gap on each
                  // run, with no need for a racing thread.
                  workspaceFolders::openDirectory(url, false, [&] {
                      ASSERT_EQ(::rename((folder / "a/b").c_str(), (folder / "a/old").c_str()), 0);
                      test::makeFolder(folder / "a/b");
                  });
              }),
              ESTALE);
    // An ancestor is replaced: every step below it still holds, the one above not.
    EXPECT_EQ(test::errnoOf([&] {
                  // The opened b is still the b of the folder now called a2, so its own step
                  // holds, but the name a leads to another inode. The new a/b makes the path look
                  // intact, so only comparing identities at the levels above can notice the swap.
                  workspaceFolders::openDirectory(url, false, [&] {
                      ASSERT_EQ(::rename((folder / "a").c_str(), (folder / "a2").c_str()), 0);
                      test::makeFolder(folder / "a");
                      test::makeFolder(folder / "a/b");
                  });
              }),
              ESTALE);
    // Untouched, the same path opens.
    EXPECT_EQ(test::errnoOf([&] { workspaceFolders::openDirectory(url, false, [] {}); }), 0);
}

TEST_F(WorkspaceFolders, CreatesMissingFoldersPrivateToTheUser) {
    TemporaryFolder folder;
    const UniqueFd fd = workspaceFolders::openDirectory(URL::fileURL(folder / "one/two/three"), true);
    EXPECT_EQ(inodeOf(fd.get()), inodeOf(folder / "one/two/three"));
    // The private mode must hold for the intermediate folders too, not just the last.
    for (const char* path : {"one", "one/two", "one/two/three"}) {
        EXPECT_EQ(test::permissionBits(folder / path), 0700u) << path;
    }
    // An existing folder keeps its mode.
    test::makeFolder(folder / "open", 0755);
    // Creation is allowed here, but the folder exists, so the private mode must not be applied to
    // it.
    workspaceFolders::openDirectory(URL::fileURL(folder / "open"), true);
    EXPECT_EQ(test::permissionBits(folder / "open"), 0755u);
}

TEST_F(WorkspaceFolders, ListsSortedNamesWithoutDotsUpToTheLimit) {
    TemporaryFolder folder;
    // Two folders with 20,000 and 20,001 files need 40,003 inodes. A file system without that many
    // skips the test instead of failing it.
    if (const std::string shortage = test::inodeShortage(folder.path(), 40'003); !shortage.empty()) {
        GTEST_SKIP() << shortage;
    }
    test::makeFolder(folder / "exact");
    makeEntries(folder / "exact", 20'000);
    test::makeFolder(folder / "over");
    makeEntries(folder / "over", 20'001);
    {
        const UniqueFd fd = workspaceFolders::openDirectory(URL::fileURL(folder / "exact"), false);
        const auto names = workspaceFolders::names(fd.get());
        // Exactly the limit is accepted, and the dot entries do not count towards it.
        EXPECT_EQ(names.size(), 20'000u);
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
        EXPECT_EQ(std::count(names.begin(), names.end(), "."), 0);
        // The caller's descriptor stays open and a second listing sees it all again.
        EXPECT_EQ(workspaceFolders::names(fd.get()).size(), 20'000u);
    }
    const UniqueFd over = workspaceFolders::openDirectory(URL::fileURL(folder / "over"), false);
    // One name more is refused as a whole; a silently shortened list would look complete to the
    // caller.
    EXPECT_EQ(test::errnoOf([&] { workspaceFolders::names(over.get()); }), EFBIG);
}

TEST_F(WorkspaceFolders, SortsByTheComposedTextAndKeepsTheRawBytes) {
    TemporaryFolder folder;
    const std::string decomposed = "e\xCC\x81"; // e + combining acute: composes to U+00E9
    const std::string composed = "\xC3\xA9";
    const std::string invalid = "bad\xFF";
    // Created out of order. By raw bytes the decomposed name starts with a plain e and would come
    // before z; by composed text both accented names start with U+00E9, so the a and b after it
    // decide their order.
    for (const std::string& name :
         {std::string("z"), decomposed + "b", composed + "a", invalid, std::string("A")}) {
        test::writeFile(folder / name);
    }
    const UniqueFd fd = workspaceFolders::openDirectory(URL::fileURL(folder.path()), false);
    const auto names = workspaceFolders::names(fd.get());
    // "é" sorts as U+00E9 in both spellings, after "z"; the invalid byte is U+FFFD
    // in its text form only.
    const std::vector<std::string> expected{"A", invalid, "z", composed + "a", decomposed + "b"};
    EXPECT_EQ(names, expected);
    for (const auto& name : names) {
        // Each name must still reach its file. A name returned in composed or repaired form would
        // have other bytes and could miss it.
        EXPECT_EQ(::faccessat(fd.get(), name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW), 0) << name;
    }
}

TEST_F(WorkspaceFolders, ANonFolderDescriptorCannotBeListed) {
    TemporaryFolder folder;
    test::writeFile(folder / "file");
    const UniqueFd file(::open((folder / "file").c_str(), O_RDONLY | O_CLOEXEC));
    // A plain file and an invalid descriptor give the same code, so callers have one value to
    // expect from a failed listing.
    EXPECT_EQ(test::errnoOf([&] { workspaceFolders::names(file.get()); }), EIO);
    EXPECT_EQ(test::errnoOf([&] { workspaceFolders::names(-1); }), EIO);
}

TEST_F(WorkspaceFolders, VolumeCapacityOfAnExistingAndAMissingPath) {
    TemporaryFolder folder;
    const auto capacity = workspaceFolders::volume(URL::fileURL(folder.path()));
    ASSERT_TRUE(capacity.total && capacity.available);
    EXPECT_GT(*capacity.total, 0u);
    EXPECT_LE(*capacity.available, *capacity.total);
    // A missing path yields empty values and does not throw, so callers must test both before use.
    const auto missing = workspaceFolders::volume(URL::fileURL(folder / "missing"));
    EXPECT_FALSE(missing.total);
    EXPECT_FALSE(missing.available);
}

} // namespace
} // namespace sorvel::workspace_folders_test
