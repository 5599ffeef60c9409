/*
 * Exercises a rename that refuses to replace what is already at the target, and the lookup of a
 * descriptor's present path. The rename tests work on real entries in a temporary folder through
 * renameErrno, which turns the thrown error into a number to compare. The path test holds one
 * descriptor open while its file is renamed and then unlinked, and asks for the path after each
 * step.
 */
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/DescriptorPath.hpp>
#include <platform/ExclusiveRename.hpp>
#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel {
namespace {

using test::TemporaryFolder;

// Renames by the entries' names within their folders.
int renameErrno(const std::string& from, const std::string& to) {
    // Cuts at the last slash: "/t/source" gives the folder "/t" here and the name "source" below.
    // The path needs a folder before that slash, since an entry directly under the root would
    // leave an empty one to open.
    const auto folderOf = [](const std::string& path) {
        return path.substr(0, path.rfind('/'));
    };
    const auto nameOf = [](const std::string& path) {
        return path.substr(path.rfind('/') + 1);
    };
    const UniqueFd fromFolder(::open(folderOf(from).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd toFolder(::open(folderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    try {
        platform::renameExclusive(fromFolder.get(), nameOf(from), toFolder.get(), nameOf(to));
        return 0;
    } catch (const platform::SystemCallError& error) {
        EXPECT_EQ(error.call(), "renameat2");
        return error.code();
    }
}

TEST(ExclusiveRenameTest, MovesOnlyWhereNothingIs) {
    const TemporaryFolder folder;
    const std::string source = folder / "source";
    test::writeFile(source, "moving");
    test::writeFile(folder / "taken-file", "stays");
    test::makeFolder(folder / "taken-folder", 0700);
    test::makeSymlink(source, folder / "taken-link");
    // Each refusal must leave the source in place, because the next pass renames the same file
    // again. The link counts as taken by its own entry.
    for (const char* taken : {"taken-file", "taken-folder", "taken-link"}) {
        SCOPED_TRACE(taken);
        EXPECT_EQ(renameErrno(source, folder / taken), EEXIST);
        EXPECT_EQ(test::readFile(source), "moving");
    }
    EXPECT_EQ(test::readFile(folder / "taken-file"), "stays");

    EXPECT_EQ(renameErrno(source, folder / "free"), 0);
    EXPECT_EQ(test::readFile(folder / "free"), "moving");
    // Nothing, not even a whiteout, is left where the entry was.
    EXPECT_FALSE(test::entryExists(source));
    EXPECT_EQ(renameErrno(folder / "missing", folder / "elsewhere"), ENOENT);
}

TEST(DescriptorPathTest, FollowsTheObjectAndMarksAnUnlinkedOne) {
    const TemporaryFolder folder;
    test::writeFile(folder / "file", "x");
    const UniqueFd fd(::open((folder / "file").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    EXPECT_EQ(platform::descriptorPath(fd.get()), folder / "file");
    ASSERT_EQ(::rename((folder / "file").c_str(), (folder / "moved").c_str()), 0);
    EXPECT_EQ(platform::descriptorPath(fd.get()), folder / "moved");
    ASSERT_EQ(::unlink((folder / "moved").c_str()), 0);
    // The suffix comes with the text and is no part of the file's name, so a returned path need
    // not lead to an existing entry.
    EXPECT_EQ(platform::descriptorPath(fd.get()), folder / "moved (deleted)");
    EXPECT_THROW(platform::descriptorPath(-1), platform::SystemCallError);
}

TEST(ExclusiveRenameTest, RefusesANameOfSeveralComponents) {
    EXPECT_THROW(platform::renameExclusive(AT_FDCWD, "a/b", AT_FDCWD, "c"), platform::SystemCallError);
    EXPECT_THROW(platform::renameExclusive(AT_FDCWD, "a", AT_FDCWD, "c/d"), platform::SystemCallError);
}

} // namespace
} // namespace sorvel
