/*
 * Checks how CleanupDescriptor turns a path into descriptors and metadata without passing through
 * a link, and how it notices that folders on the way have changed. Most tests build a small tree,
 * call one function and compare its error text, where "" stands for a call that passed. The
 * verification tests first record each folder from the root down, then alter the tree or the
 * records and expect a refusal. The last test needs no tree, since it judges metadata filled in by
 * hand.
 */
#include <cerrno>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/CoreErrorText.hpp>
#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/policy/PathSafety.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/SystemCall.hpp>
#include <support/AccountFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/LinkTargetRoom.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_descriptor_paths_test {
namespace {

namespace CD = CleanupDescriptor;
using CD::Metadata;
using test::errorText;
using test::TemporaryFolder;

URL fileURL(const std::string& path) {
    return URL::fileURL(path);
}

// Uses lstat, so a link is described itself. A failure is recorded but does not end the test: the
// caller then goes on with a zeroed structure.
struct stat statOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        ADD_FAILURE() << "lstat " << path;
    }
    return status;
}

// Inode numbers are unique only within one file system, so the device has to match as well.
bool isDescriptorOf(const UniqueFd& fd, const std::string& path) {
    const auto status = statOf(path);
    const Metadata metadata = CD::info(fd);
    return metadata.inode == status.st_ino && metadata.device == status.st_dev;
}

// The records a snapshot keeps for every folder from "/" down to `folderPath`.
struct Records {
    // Both maps use the full folder path as key. Tests erase or alter an entry in just one of them
    // to make the records incomplete or wrong.
    CD::AncestorIdentities ancestors;
    CD::AncestorMetadata metadata;
};

// Describes the tree as it is at the time of the call, so it must run before the change that a
// test wants noticed. For "/a/b" it yields the keys "/", "/a" and "/a/b".
Records recordsFor(const std::string& folderPath) {
    Records records;
    // Starts empty and not as "/", so that the first folder gives "/a" and not "//a". The root
    // therefore gets its own `add` below, and its component is skipped in the loop.
    std::string key;
    std::string path = "/";
    auto add = [&](const std::string& recordKey, const std::string& at) {
        const UniqueFd fd(::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const Metadata metadata = CD::info(fd);
        records.ancestors[recordKey] = FileIdentity{metadata.device, metadata.inode, FileKind::directory};
        records.metadata[recordKey] = metadata;
    };
    add("/", "/");
    for (const auto& component : fileURL(folderPath).pathComponents()) {
        if (component == "/") {
            continue;
        }
        key += "/" + component;
        add(key, key);
    }
    return records;
}

class CleanupDescriptorPathsTest : public test::LeakCheckedTest {};

TEST_F(CleanupDescriptorPathsTest, OpenParentWalksToTheHoldingFolder) {
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "a/b");
    // "file" does not exist: only the folder that would hold it is opened, so a missing last
    // component is no error.
    const auto parent = CD::openParent(fileURL(folder / "a/b/file"), false);
    ASSERT_TRUE(parent);
    EXPECT_TRUE(isDescriptorOf(*parent, folder / "a/b"));

    // An entry directly below the root has no folder component to walk, and the result must be the
    // root itself.
    const auto top = CD::openParent(fileURL("/top-level-entry"), false);
    ASSERT_TRUE(top);
    EXPECT_TRUE(isDescriptorOf(*top, "/"));
}

TEST_F(CleanupDescriptorPathsTest, OpenParentReportsAbsenceOnlyWhenAllowed) {
    TemporaryFolder folder;
    test::writeFile(folder / "plain");
    // Absence may begin several levels above the entry; with the flag set it gives an empty result
    // instead of an error.
    EXPECT_FALSE(CD::openParent(fileURL(folder / "missing/deeper/file"), true));
    EXPECT_EQ(errorText([&] { CD::openParent(fileURL(folder / "missing/file"), false); }),
              test::linkOrUnavailable);
    // A component that exists and is not a folder is never "absent".
    EXPECT_EQ(errorText([&] { CD::openParent(fileURL(folder / "plain/file"), true); }),
              test::linkOrUnavailable);
}

// openat(dir, "link/", O_NOFOLLOW | O_DIRECTORY) opens the link's target on Linux, and
// so do "link/." and "link//": a name must never reach the kernel with a separator.
TEST_F(CleanupDescriptorPathsTest, SpellingsThatDefeatANoFollowOpenAreRefused) {
    TemporaryFolder folder;
    test::makeFolder(folder / "real");
    test::writeFile(folder / "real/file");
    test::makeSymlink("real", folder / "link");
    const UniqueFd base(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    {
        // The hazard is real on this kernel.
        const UniqueFd followed(
            ::openat(base.get(), "link/", O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(followed);
        EXPECT_TRUE(isDescriptorOf(followed, folder / "real"));
    }
    // The expected text is that of an openat error with EINVAL. Each name here holds a separator,
    // and "real/file" shows that it is refused even where no link is involved.
    for (const char* name : {"link/", "link/.", "link//", "real/file"}) {
        EXPECT_EQ(errorText([&] { platform::openAt(base, name, CD::folderFlags); }),
                  std::string("other: ") + platform::SystemCallError("openat", EINVAL, name).what())
            << name;
    }

    // Kept to tell the link's own entry from its target by inode in the checks below.
    const auto realFolder = statOf(folder / "real");
    // Spellings with "." or ".." never reach the kernel, which would resolve them;
    // a link met first is refused as a link.
    const std::string ambiguous = "Неоднозначный путь";
    for (const char* spelling : {"link/.", "link/..", "link/./x", "real/../real/file"}) {
        const URL url = fileURL(folder / spelling);
        // The three calls cover reading, creating and opening the parent. With "link/./x" a
        // creation that resolved the path would make a folder inside the link's target.
        for (const std::string& text :
             {errorText([&] { (void)CD::entryMetadata(url); }), errorText([&] { CD::createDirectory(url); }),
              errorText([&] { (void)CD::openParent(url, true); })}) {
            EXPECT_TRUE(text == ambiguous || text == test::linkOrUnavailable) << spelling << ": " << text;
        }
    }
    // No link comes before the ".." here, so the ambiguity itself must be the reason; the loop
    // above accepts either text.
    EXPECT_EQ(errorText([&] { (void)CD::entryMetadata(fileURL(folder / "real/../real/file")); }), ambiguous);
    for (const char* spelling : {"link/", "link//", "link/x", "link//x/"}) {
        const URL url = fileURL(folder / spelling);
        // Two answers are right for these spellings: a refusal, or a description of the link
        // itself when the trailing slashes are dropped.
        const std::string text = errorText([&] {
            const Metadata metadata = CD::entryMetadata(url);
            // Only the link's own entry may be described, never its target.
            EXPECT_TRUE(metadata.isSymbolicLink()) << spelling;
            EXPECT_NE(metadata.inode, realFolder.st_ino) << spelling;
        });
        EXPECT_TRUE(text.empty() || text == test::linkOrUnavailable) << spelling << ": " << text;
        // Creation has no second answer, because a link stands where a real folder is needed.
        EXPECT_EQ(errorText([&] { CD::createDirectory(url); }), test::linkOrUnavailable) << spelling;
        // For "link/" the parent can be the test folder, which is fine. For "link/x" it would be
        // the link, so success must never yield the folder behind it.
        const auto parentText = errorText([&] {
            const auto parent = CD::openParent(url, true);
            ASSERT_TRUE(parent) << spelling;
            EXPECT_FALSE(isDescriptorOf(*parent, folder / "real")) << spelling;
        });
        EXPECT_TRUE(parentText.empty() || parentText == test::linkOrUnavailable)
            << spelling << ": " << parentText;
    }
    // Looks for the side effect as well: a creation of "link/x" that followed the link would have
    // left this folder, whatever error it then reported.
    EXPECT_FALSE(std::filesystem::exists(folder / "real/x"));
}

TEST_F(CleanupDescriptorPathsTest, LinksAboveTheTargetAreRefusedEverywhere) {
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "real/inner");
    test::writeFile(folder / "real/inner/file");
    test::makeSymlink("real", folder / "link");
    const URL url = fileURL(folder / "link/inner/file");
    // Recorded along the real path, so these records have no keys for the path through the link.
    // The link text is expected all the same, so the walk stops at the link before it complains of
    // a missing record.
    const Records records = recordsFor(folder / "real/inner");
    EXPECT_EQ(errorText([&] { CD::openParent(url, true); }), test::linkOrUnavailable);
    EXPECT_EQ(errorText([&] { CD::entryMetadata(url); }), test::linkOrUnavailable);
    EXPECT_EQ(errorText([&] { CD::verifiedParent(url, records.ancestors, records.metadata); }),
              test::linkOrUnavailable);
    EXPECT_EQ(errorText([&] { CD::createDirectory(fileURL(folder / "link/inner/new")); }),
              test::linkOrUnavailable);
    EXPECT_FALSE(std::filesystem::exists(folder / "real/inner/new"));
}

TEST_F(CleanupDescriptorPathsTest, EntryMetadataDescribesTheEntryItself) {
    TemporaryFolder folder;
    test::writeFile(folder / "file", "abc");
    test::makeSymlink("file", folder / "link");
    // A second hard link raises the link count to 2, which the metadata must report.
    ASSERT_EQ(::link((folder / "file").c_str(), (folder / "second").c_str()), 0);

    EXPECT_TRUE(CD::entryMetadata(fileURL(folder / "link")).isSymbolicLink());
    const Metadata file = CD::entryMetadata(fileURL(folder / "file"));
    EXPECT_TRUE(file.isRegularFile());
    EXPECT_EQ(file.size, 3);
    EXPECT_EQ(file.links, 2u);
    EXPECT_TRUE(CD::entryMetadata(fileURL("/")).isDirectory());
    EXPECT_EQ(errorText([&] { CD::entryMetadata(fileURL(folder / "missing")); }), test::linkOrUnavailable);
    // "%00" decodes to a NUL byte. A C string would end there and describe the existing "file", so
    // the path must be refused, not cut short.
    const auto withNul = URL::parse(fileURL(folder / "file").absoluteString() + "%00x");
    ASSERT_TRUE(withNul);
    EXPECT_EQ(errorText([&] { CD::entryMetadata(*withNul); }), test::linkOrUnavailable);

    test::writeFile(folder / "foreign");
    SORVEL_SKIP_IF_REFUSED(test::giveToOwner(folder / "foreign", test::nobodyID(), test::nobodyID()));
    // Another owner is reported as it is: this call describes an entry and leaves the judgement to
    // others.
    EXPECT_EQ(CD::entryMetadata(fileURL(folder / "foreign")).uid, test::nobodyID());
}

TEST_F(CleanupDescriptorPathsTest, RefusedFoldersAreAccessErrors) {
    TemporaryFolder folder;
    // Another user must be able to pass through the test folder itself, so that the refusal comes
    // from "locked", whose mode 0700 shuts everyone but the owner out.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    test::makeFolder(folder / "locked", 0700);
    test::makeFolder(folder / "locked/inner", 0755);
    const URL file = fileURL(folder / "locked/inner/file");
    const URL parent = fileURL(folder / "locked/inner");
    const std::string access = "access " + std::to_string(EACCES) + " ";
    SORVEL_SKIP_IF_REFUSED(test::nobodyRefusal());
    // The body gathers its mismatches in a string and returns it, so that the verdict is checked
    // outside, under the usual account.
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        std::string failures;
        auto expect = [&](const std::string& what, const std::string& got, const std::string& expected) {
            if (got != expected) {
                failures += what + ": «" + got + "» ";
            }
        };
        // Absence is allowed here, yet a refused folder must not count as absent: nobody can tell
        // whether the entry exists.
        expect("openParent", errorText([&] { CD::openParent(file, true); }), access + parent.path());
        expect("entryMetadata", errorText([&] { CD::entryMetadata(file); }), access + parent.path());
        // The expected path is the folder to be made, while the two calls above name the parent.
        // The "/" binds more tightly than "+", so the path is joined before the prefix is added.
        expect("createDirectory",
               errorText([&] { CD::createDirectory(fileURL(folder / "locked/inner/new")); }),
               access + folder / "locked/inner/new");
        return failures;
    });
    EXPECT_EQ(verdict, "");
}

TEST_F(CleanupDescriptorPathsTest, VerifiedParentComparesEveryRecordedFolder) {
    TemporaryFolder folder;
    // Modes of their own, which the change below changes whatever the run's umask.
    test::makeFolder(folder / "a", 0755);
    test::makeFolder(folder / "a/b", 0755);
    const URL url = fileURL(folder / "a/b/item");

    {
        // The unchanged tree has to pass first, or the refusals below would prove nothing. Each
        // block takes fresh records, because the blocks before it leave their changes on disk.
        Records records = recordsFor(folder / "a/b");
        const UniqueFd parent = CD::verifiedParent(url, records.ancestors, records.metadata);
        EXPECT_TRUE(isDescriptorOf(parent, folder / "a/b"));
    }
    {
        // A change of the modification time alone passes.
        Records records = recordsFor(folder / "a/b");
        test::writeFile(folder / "a/b/new");
        EXPECT_EQ(errorText([&] { CD::verifiedParent(url, records.ancestors, records.metadata); }), "");
    }
    {
        Records records = recordsFor(folder / "a/b");
        // Changes "a", not the parent "a/b": every folder on the way is compared, not just the
        // last.
        ASSERT_EQ(::chmod((folder / "a").c_str(), 0700), 0);
        EXPECT_EQ(errorText([&] { CD::verifiedParent(url, records.ancestors, records.metadata); }),
                  "Родительская папка изменилась");
    }
    {
        Records records = recordsFor(folder / "a/b");
        ASSERT_EQ(::rename((folder / "a/b").c_str(), (folder / "a/old").c_str()), 0);
        test::makeFolder(folder / "a/b");
        // The new folder gets the recorded permissions; the mask 07777 drops the file type bits.
        // Only the identity then differs, so the mode cannot be what gives the exchange away.
        ASSERT_EQ(::chmod((folder / "a/b").c_str(), records.metadata[folder / "a/b"].mode & 07777), 0);
        EXPECT_EQ(errorText([&] { CD::verifiedParent(url, records.ancestors, records.metadata); }),
                  "Родительская папка изменилась");
    }
    {
        Records records = recordsFor(folder / "a/b");
        // The identity of "a" stays on record and just its metadata is gone. A folder without a
        // complete record counts as changed and is not passed over.
        records.metadata.erase(folder / "a");
        EXPECT_EQ(errorText([&] { CD::verifiedParent(url, records.ancestors, records.metadata); }),
                  "Родительская папка изменилась");
    }
    {
        Records records = recordsFor(folder / "a/b");
        // The root is checked separately and has its own text. One wrong inode is enough, and so
        // is missing metadata, as the second half shows.
        records.ancestors["/"].inode += 1;
        EXPECT_EQ(errorText([&] { CD::verifiedParent(url, records.ancestors, records.metadata); }),
                  "Корень пути изменился");
        records = recordsFor(folder / "a/b");
        records.metadata.erase("/");
        EXPECT_EQ(errorText([&] { CD::verifiedParent(url, records.ancestors, records.metadata); }),
                  "Корень пути изменился");
    }
    {
        // The parent of a top-level entry is "/": only the root records count.
        Records records = recordsFor("/");
        const UniqueFd parent = CD::verifiedParent(fileURL("/entry"), records.ancestors, records.metadata);
        EXPECT_TRUE(isDescriptorOf(parent, "/"));
    }
}

TEST_F(CleanupDescriptorPathsTest, VerifiedParentNoticesChangedFileFlags) {
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "a/b");
    Records records = recordsFor(folder / "a/b");
    // The flag changes neither the mode nor the identity of "a", so the flags must be part of the
    // comparison.
    SORVEL_SKIP_IF_REFUSED(test::setImmutable(folder / "a", true));
    // The text is kept and judged only after the flag is cleared. An immutable folder does not let
    // its entries be removed, so the test folder could not be deleted otherwise.
    const std::string text = errorText(
        [&] { CD::verifiedParent(fileURL(folder / "a/b/item"), records.ancestors, records.metadata); });
    EXPECT_EQ(test::setImmutable(folder / "a", false), "");
    EXPECT_EQ(text, "Родительская папка изменилась");
}

TEST_F(CleanupDescriptorPathsTest, CreateDirectoryBuildsPrivateFolders) {
    TemporaryFolder folder;
    {
        // None of the three folders exists yet. The descriptor returned belongs to the last one,
        // while the mode check below covers those made on the way too.
        const UniqueFd created = CD::createDirectory(fileURL(folder / "x/y/z"));
        EXPECT_TRUE(isDescriptorOf(created, folder / "x/y/z"));
    }
    for (const char* path : {"x", "x/y", "x/y/z"}) {
        EXPECT_EQ(statOf(folder / path).st_mode & 07777, 0700u) << path;
    }
    test::makeFolder(folder / "open", 0755);
    ASSERT_EQ(::chmod((folder / "open").c_str(), 0755), 0);
    // A folder that already exists is accepted although it is not private: 0755 lets others read
    // but not write.
    EXPECT_EQ(errorText([&] { CD::createDirectory(fileURL(folder / "open")); }), "");
    const test::SharedTestGroup groups;
    test::makeFolder(folder / "own group");
    // Group writing is accepted while the group is the user's own. The same mode 0775 is refused
    // further down, once the folder belongs to a shared group.
    ASSERT_EQ(::chmod((folder / "own group").c_str(), 0775), 0);
    EXPECT_EQ(errorText([&] { CD::createDirectory(fileURL(folder / "own group")); }), "");
    test::makeFolder(folder / "shared");
    ASSERT_EQ(::chmod((folder / "shared").c_str(), 0775), 0);
    SORVEL_SKIP_IF_REFUSED(test::giveSharedGroup(folder / "shared"));
    EXPECT_EQ(errorText([&] { CD::createDirectory(fileURL(folder / "shared")); }), test::sharedGroupReason);
    // In 0757 the group loses its write bit and others gain it, so the refusal no longer gives the
    // shared group as its reason.
    ASSERT_EQ(::chmod((folder / "shared").c_str(), 0757), 0);
    EXPECT_EQ(errorText([&] { CD::createDirectory(fileURL(folder / "shared")); }), test::changed);
    test::writeFile(folder / "plain");
    EXPECT_EQ(errorText([&] { CD::createDirectory(fileURL(folder / "plain")); }), test::linkOrUnavailable);
    EXPECT_EQ(errorText([&] { CD::createDirectory(fileURL(folder / "plain/below")); }),
              test::linkOrUnavailable);
    test::makeFolder(folder / "foreign", 0700);
    // Its mode 0700 would pass for the user's own folder, so the owner is the reason for the
    // refusal.
    SORVEL_SKIP_IF_REFUSED(test::giveToOwner(folder / "foreign", test::nobodyID(), test::nobodyID()));
    EXPECT_EQ(errorText([&] { CD::createDirectory(fileURL(folder / "foreign")); }), test::changed);
}

TEST_F(CleanupDescriptorPathsTest, LinkTargetReturnsRawBytesUpTo1024) {
    TemporaryFolder folder;
    // 1024 is the longest target returned and 1025 the shortest refused. A reader that cut the
    // target at its buffer would return 1024 bytes of the longer one as if they were all.
    const std::string longest(1024, 'a');
    const std::string tooLong(1025, 'b');
    // Holds a slash and a byte that is not UTF-8: a target is returned as bytes, neither checked
    // as text nor normalised.
    const std::string binary = "caf\xC3\xA9/\xFF";
    // XFS keeps no link whose target is 1,024 bytes: there that case is left out.
    const bool longestKept = !test::recordSkip(test::linkTargetRefusal(folder.path(), longest.size()));
    if (longestKept) {
        test::makeSymlink(longest, folder / "longest");
    }
    test::makeSymlink(binary, folder / "binary");
    // The file system may refuse so long a target, so the result is kept and the case runs only if
    // the link was made.
    const bool longerAllowed = ::symlink(tooLong.c_str(), (folder / "tooLong").c_str()) == 0;
    test::writeFile(folder / "plain");
    const UniqueFd base(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    if (longestKept) {
        EXPECT_EQ(CD::linkTarget(base, "longest"), longest);
    }
    EXPECT_EQ(CD::linkTarget(base, "binary"), binary);
    const std::string refused = "Ссылка изменилась или слишком длинная";
    if (longerAllowed) {
        EXPECT_EQ(errorText([&] { CD::linkTarget(base, "tooLong"); }), refused);
    }
    // A file that is no link, a missing name and a name with a separator get the same text as a
    // target that is too long.
    EXPECT_EQ(errorText([&] { CD::linkTarget(base, "plain"); }), refused);
    EXPECT_EQ(errorText([&] { CD::linkTarget(base, "missing"); }), refused);
    EXPECT_EQ(errorText([&] { CD::linkTarget(base, "sub/link"); }), refused);
}

TEST_F(CleanupDescriptorPathsTest, EnumerationMetadataTestsInOrder) {
    struct Case {
        std::uint16_t mode;
        std::uint32_t uid;
        std::uint32_t flags;
        std::string expected;
        // Comes last with a default, so that a row which names no group gets that of this process.
        std::uint32_t gid = ::getgid();
    };
    const test::SharedTestGroup groups;
    const std::uint32_t me = ::getuid();
    // Needs no real account, since nothing is created on disk: the number just has to differ from
    // the user's own.
    const std::uint32_t other = me + 1;
    const std::string shared = "Общие, специальные и чужие файлы защищены";
    // The rows with two faults fix the order: a foreign folder with UF_DATAVAULT is reported for
    // the flag, so that is tested before the owner. The permission rows show what the owner needs:
    // 0300 passes without reading, 0600 and 0200 fail for want of search permission, and 0555
    // fails for want of writing, with the shared text. In 0757 it is the write bit for others that
    // counts.
    const Case cases[] = {
        {S_IFDIR | 0755, me, 0, ""},
        {S_IFDIR | 0700, me, 0, ""},
        {S_IFREG | 0644, me, 0, "Рецепт требует обычную папку"},
        {S_IFLNK | 0777, me, 0, "Рецепт требует обычную папку"},
        {S_IFDIR | 0755, me, platform::fileflags::UF_DATAVAULT, "Системное хранилище защищено"},
        {S_IFDIR | 0755, other, platform::fileflags::UF_DATAVAULT, "Системное хранилище защищено"},
        {S_IFDIR | 0755, other, 0, shared},
        {S_IFDIR | 0555, me, 0, shared},
        {S_IFDIR | 0775, me, 0, ""},
        {S_IFDIR | 0775, me, 0, test::sharedGroupReason, test::sharedGroupID},
        {S_IFDIR | 0757, me, 0, shared},
        {S_IFDIR | 0600, me, 0, "Каталог недоступен для безопасного удаления"},
        {S_IFDIR | 0300, me, 0, ""},
        {S_IFDIR | 0200, me, 0, "Каталог недоступен для безопасного удаления"},
    };
    for (const auto& c : cases) {
        // The fields not set here keep their defaults, so a verdict can rest only on the mode, the
        // owner, the group and the flags of the row.
        Metadata metadata;
        metadata.mode = c.mode;
        metadata.uid = c.uid;
        metadata.gid = c.gid;
        metadata.flags = c.flags;
        EXPECT_EQ(errorText([&] { CD::validateEnumerationMetadata(metadata, fileURL("/unused")); }),
                  c.expected)
            << std::oct << c.mode << std::dec << " uid " << c.uid;
    }
}

} // namespace
} // namespace sorvel::cleanup_descriptor_paths_test
