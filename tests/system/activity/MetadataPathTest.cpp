#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include <platform/FileReadError.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/activity/MetadataPath.hpp>

namespace sorvel::metadata_path_test {
namespace {

using Kind = platform::FileReadError::Kind;

std::optional<Kind> failure(const URL& url, const std::function<void()>& hook = {},
                            const FileSystemRoot& root = FileSystemRoot::system()) {
    try {
        MetadataPath::inspect(url, hook, root);
        return std::nullopt;
    } catch (const platform::FileReadError& error) {
        return error.kind();
    }
}

class MetadataPathTest : public test::LeakCheckedTest {
protected:
    URL at(const std::string& relative) const { return URL::fileURL(folder / relative); }
    test::TemporaryFolder folder;
};

TEST_F(MetadataPathTest, InspectsFoldersFilesAndTheRoot) {
    test::makeFolder(folder / "a");
    test::writeFile(folder / "a/file", "x");
    const auto directory = MetadataPath::inspect(at("a/./b/../"));
    EXPECT_TRUE(directory.isDirectory);
    EXPECT_EQ(directory.canonicalURL.path(), folder / "a");
    const auto file = MetadataPath::inspect(at("a/file"));
    EXPECT_FALSE(file.isDirectory);
    EXPECT_EQ(file.canonicalURL.path(), folder / "a/file");
    const auto root = MetadataPath::inspect(URL::fileURL("/"));
    EXPECT_TRUE(root.isDirectory);
    EXPECT_EQ(root.canonicalURL.path(), "/");
}

TEST_F(MetadataPathTest, RefusesLinksMissingComponentsAndOtherSchemes) {
    test::makeFolder(folder / "real");
    test::writeFile(folder / "real/file");
    test::writeFile(folder / "plain");
    test::makeSymlink(folder / "real", folder / "link");
    test::makeSymlink(folder / "real/file", folder / "fileLink");
    EXPECT_EQ(failure(at("link/file")), Kind::noPermission) << "a link in the middle";
    EXPECT_EQ(failure(at("link")), Kind::noPermission) << "a link as the last component";
    EXPECT_EQ(failure(at("fileLink")), Kind::noPermission);
    EXPECT_EQ(failure(at("missing")), Kind::noSuchFile);
    EXPECT_EQ(failure(at("missing/deeper")), Kind::noSuchFile);
    EXPECT_EQ(failure(at("plain/below")), Kind::noSuchFile) << "a file used as a folder";
    EXPECT_EQ(failure(*URL::parse("https://example.com/a")), Kind::unsupportedScheme);
}

TEST_F(MetadataPathTest, AcceptsAtMost256Components) {
    // The temporary folder has components of its own; the rest make up 256.
    const URL base = URL::fileURL(folder.path());
    const std::size_t own = base.pathComponents().size() - 1;
    std::string path;
    for (std::size_t index = 0; index + own < 256; ++index) {
        path += index == 0 ? "d" : "/d";
    }
    test::makeFolder(folder / "d");
    std::filesystem::create_directories(folder / path);
    EXPECT_NO_THROW(MetadataPath::inspect(at(path)));
    EXPECT_EQ(failure(at(path + "/d")), Kind::invalidFileName) << "257 components, refused before any open";
    EXPECT_EQ(failure(at(path + "/missing")), Kind::invalidFileName);
}

TEST_F(MetadataPathTest, AComponentSwappedBeforeTheAttachmentCheckIsRefused) {
    test::makeFolder(folder / "a");
    test::makeFolder(folder / "a/b");
    test::makeFolder(folder / "other");
    const auto swap = [&] {
        std::filesystem::rename(folder / "a/b", folder / "moved");
        std::filesystem::rename(folder / "other", folder / "a/b");
    };
    EXPECT_EQ(failure(at("a/b"), swap), Kind::noPermission);

    test::makeFolder(folder / "c");
    const auto toLink = [&] {
        std::filesystem::rename(folder / "c", folder / "c-away");
        test::makeSymlink(folder / "c-away", folder / "c");
    };
    EXPECT_EQ(failure(at("c"), toLink), Kind::noPermission);

    const auto refuse = [] {
        throw platform::FileReadError::tooLarge();
    };
    EXPECT_EQ(failure(at("a"), refuse), Kind::tooLarge) << "the hook's error ends the inspection";
}

TEST_F(MetadataPathTest, FollowsOnlyAVerifiedSystemAlias) {
    // A stand-in root with "private/tmp" and a "tmp" alias link, root-owned.
    test::makeFolder(folder / "root");
    test::makeFolder(folder / "root/private");
    test::makeFolder(folder / "root/private/tmp");
    test::writeFile(folder / "root/private/tmp/x");
    test::makeSymlink("private/tmp", folder / "root/tmp");
    test::makeSymlink("/private/var", folder / "root/var");
    test::makeSymlink("/elsewhere/etc", folder / "root/etc");
    for (const char* link : {"root/tmp", "root/var", "root/etc"}) {
        SORVEL_SKIP_IF_REFUSED(test::giveToOwner(folder / link, 0, 0));
    }
    const FileSystemRoot root = FileSystemRoot::at(folder / "root");
    const auto observation = MetadataPath::inspect(URL::fileURL("/tmp/x"), {}, root);
    EXPECT_EQ(observation.canonicalURL.path(), folder / "root/private/tmp/x");
    EXPECT_EQ(failure(URL::fileURL("/var"), {}, root), Kind::noSuchFile) << "a genuine alias to nothing";
    EXPECT_EQ(failure(URL::fileURL("/etc/x"), {}, root), Kind::noPermission) << "an alias elsewhere";
    EXPECT_NO_THROW(MetadataPath::inspect(URL::fileURL("/private/tmp/x"), {}, root));

    ASSERT_EQ(::lchown((folder / "root/tmp").c_str(), 65534, 65534), 0);
    EXPECT_EQ(failure(URL::fileURL("/tmp/x"), {}, root), Kind::noPermission) << "an alias of another owner";
}

// The ownership proofs of the walk: "/" and, for a path through an alias, the two
// folders the alias leads through must be root's, or another user could redirect the
// path from inside them.
TEST_F(MetadataPathTest, TheRootAndTheAliasFoldersMustBeRoots) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "building folders of another owner needs root";
    }
    const struct {
        const char* name;
        const char* foreign;
        const char* path;
    } cases[] = {
        {"a root of another owner", "", "/private/tmp/x"},
        {"a foreign \"private\" behind the alias", "private", "/tmp/x"},
        {"a foreign \"private/tmp\" behind the alias", "private/tmp", "/tmp/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TemporaryFolder fake;
        std::filesystem::create_directories(fake / "root/private/tmp");
        test::writeFile(fake / "root/private/tmp/x");
        test::makeSymlink("private/tmp", fake / "root/tmp");
        const FileSystemRoot root = FileSystemRoot::at(fake / "root");
        ASSERT_NO_THROW(MetadataPath::inspect(URL::fileURL(c.path), {}, root));
        const std::string foreign =
            std::string(c.foreign).empty() ? fake / "root" : fake / ("root/" + std::string(c.foreign));
        ASSERT_EQ(::chown(foreign.c_str(), test::nobodyID(), test::nobodyID()), 0);
        EXPECT_EQ(failure(URL::fileURL(c.path), {}, root), Kind::noPermission);
    }
}

// The walk below "private" stays attached whatever happens to the alias; only the
// second check of the alias sees that "/tmp" no longer leads where the walk went.
TEST_F(MetadataPathTest, AnAliasChangedDuringTheWalkIsRefused) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "a genuine alias link is root's";
    }
    const struct {
        const char* name;
        std::function<void(const std::string&)> change;
    } cases[] = {
        {"pointed elsewhere",
         [](const std::string& link) {
             ASSERT_EQ(::unlink(link.c_str()), 0);
             test::makeSymlink("elsewhere/tmp", link);
         }},
        {"given to another owner",
         [](const std::string& link) {
             ASSERT_EQ(::lchown(link.c_str(), test::nobodyID(), test::nobodyID()), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TemporaryFolder fake;
        std::filesystem::create_directories(fake / "root/private/tmp");
        std::filesystem::create_directories(fake / "root/elsewhere/tmp");
        test::writeFile(fake / "root/private/tmp/x");
        test::makeSymlink("private/tmp", fake / "root/tmp");
        const FileSystemRoot root = FileSystemRoot::at(fake / "root");
        ASSERT_NO_THROW(MetadataPath::inspect(URL::fileURL("/tmp/x"), {}, root));
        EXPECT_EQ(failure(
                      URL::fileURL("/tmp/x"), [&] { c.change(fake / "root/tmp"); }, root),
                  Kind::noPermission);
    }
}

TEST_F(MetadataPathTest, BoundedDataReadsUpToTheLimit) {
    test::writeFile(folder / "four", "abcd");
    EXPECT_EQ(MetadataPath::boundedData(at("four"), 4), "abcd");
    try {
        MetadataPath::boundedData(at("four"), 3);
        ADD_FAILURE() << "five bytes over a limit of four";
    } catch (const platform::FileReadError& error) {
        EXPECT_EQ(error.kind(), Kind::tooLarge);
    }
    EXPECT_THROW(MetadataPath::boundedData(at("none"), 3), platform::FileReadError);
}

} // namespace
} // namespace sorvel::metadata_path_test
