#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/applications/NativeFileRemover.hpp>
#include <platform/SystemCall.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel {
namespace {

using test::entryExists;
using test::failureOf;
using test::makeFolder;
using test::TemporaryFolder;
using test::writeFile;

std::string systemError(const char* call, const std::string& path, const char* reason) {
    return std::string("Системная операция ") + call + " не удалась для «" + path + "»: " + reason;
}

class NativeFileRemoverTest : public test::LeakCheckedTest {
protected:
    void remove(const std::string& path) { NativeFileRemover().removeItem(URL::fileURL(path, false)); }

    TemporaryFolder folder;
};

TEST_F(NativeFileRemoverTest, RemovesFilesTreesAndLinksThemselves) {
    writeFile(folder / "file", "x");
    remove(folder / "file");
    EXPECT_FALSE(entryExists(folder / "file"));

    makeFolder(folder / "tree");
    makeFolder(folder / "tree/a");
    makeFolder(folder / "tree/a/b");
    writeFile(folder / "tree/a/b/deep", "1");
    writeFile(folder / "tree/.hidden", "2");
    makeFolder(folder / "tree/empty");
    writeFile(folder / "outside", "keep");
    test::makeSymlink(folder / "outside", folder / "tree/a/link");
    writeFile(folder / "tree/hard");
    ASSERT_EQ(::link((folder / "tree/hard").c_str(), (folder / "hard-outside").c_str()), 0);
    NativeFileRemover().removeItem(URL::fileURL(folder / "tree", true));
    EXPECT_FALSE(entryExists(folder / "tree"));
    EXPECT_EQ(test::readFile(folder / "outside"), "keep");
    EXPECT_TRUE(entryExists(folder / "hard-outside"));

    makeFolder(folder / "target");
    writeFile(folder / "target/kept");
    test::makeSymlink(folder / "target", folder / "link");
    remove(folder / "link");
    EXPECT_FALSE(entryExists(folder / "link"));
    EXPECT_TRUE(entryExists(folder / "target/kept"));
}

TEST_F(NativeFileRemoverTest, RefusalsAreSystemErrorsInRussian) {
    makeFolder(folder / "real");
    writeFile(folder / "real/file");
    test::makeSymlink(folder / "real", folder / "linked");
    EXPECT_EQ(failureOf([&] { remove(folder / "linked/file"); }),
              systemError("openat", folder / "linked", "не является папкой"));
    EXPECT_TRUE(entryExists(folder / "real/file"));

    EXPECT_EQ(failureOf([&] { remove(folder / "missing"); }),
              systemError("statx", folder / "missing", "нет такого файла или папки"));
    try {
        remove(folder / "missing");
        ADD_FAILURE() << "a vanished item must fail";
    } catch (const platform::SystemCallError& error) {
        EXPECT_EQ(error.code(), ENOENT);
    }
    EXPECT_EQ(failureOf([] { NativeFileRemover().removeItem(URL::fileURL("/", true)); }),
              systemError("unlinkat", "/", "недопустимый аргумент"));
}

TEST_F(NativeFileRemoverTest, PermissionRefusalKeepsItsErrno) {
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    makeFolder(folder / "closed", 0755);
    writeFile(folder / "closed/file");
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        try {
            remove(folder / "closed/file");
        } catch (const platform::SystemCallError& error) {
            const std::string expected =
                systemError("unlinkat", folder / "closed/file", "отказано в доступе");
            return error.code() == EACCES && error.description() == expected ? "" : error.description();
        }
        return "removed without permission";
    });
    EXPECT_EQ(verdict, "");
    EXPECT_TRUE(entryExists(folder / "closed/file"));

    writeFile(folder / "closed/frozen");
    SORVEL_SKIP_IF_REFUSED(test::setImmutable(folder / "closed/frozen", true));
    try {
        remove(folder / "closed/frozen");
        ADD_FAILURE() << "an immutable file was removed";
    } catch (const platform::SystemCallError& error) {
        EXPECT_EQ(error.code(), EPERM);
    }
    EXPECT_TRUE(entryExists(folder / "closed/frozen"));
    test::setImmutable(folder / "closed/frozen", false);
}

TEST_F(NativeFileRemoverTest, NeverCrossesAMount) {
    struct MountCase {
        const char* name;
        std::function<std::string(const std::string&)> mount;
    };
    makeFolder(folder / "elsewhere");
    for (const MountCase& c : {
             MountCase{"tmpfs",
                       [](const std::string& at) {
                           return test::mountTmpfs(at);
                       }},
             MountCase{"bind mount",
                       [&](const std::string& at) {
                           return test::bindMount(folder / "elsewhere", at);
                       }},
         }) {
        makeFolder(folder / "tree");
        makeFolder(folder / "tree/mount");
        const std::string refusal = c.mount(folder / "tree/mount");
        if (!refusal.empty()) {
            ASSERT_EQ(::rmdir((folder / "tree/mount").c_str()), 0);
            ASSERT_EQ(::rmdir((folder / "tree").c_str()), 0);
            GTEST_SKIP() << c.name << ": the sandbox refused: " << refusal;
        }
        writeFile(folder / "tree/mount/below", "keep");
        EXPECT_EQ(failureOf([&] { NativeFileRemover().removeItem(URL::fileURL(folder / "tree", true)); }),
                  systemError("unlinkat", folder / "tree/mount", "ссылка между разными устройствами"))
            << c.name;
        EXPECT_EQ(test::readFile(folder / "tree/mount/below"), "keep") << c.name;
        test::unmount(folder / "tree/mount");
        NativeFileRemover().removeItem(URL::fileURL(folder / "tree", true));
        EXPECT_FALSE(entryExists(folder / "tree")) << c.name;
    }
}

TEST_F(NativeFileRemoverTest, AnObjectSwappedInBeforeTheUnlinkIsCaught) {
    makeFolder(folder / "tree");
    writeFile(folder / "tree/file", "original");
    NativeFileRemover swapping([&](const std::string& path) {
        if (path == folder / "tree/file") {
            ASSERT_EQ(::rename(path.c_str(), (folder / "moved-away").c_str()), 0);
            writeFile(path, "impostor");
        }
    });
    EXPECT_EQ(failureOf([&] { swapping.removeItem(URL::fileURL(folder / "tree", true)); }),
              "Файл изменился или защищён: " + folder / "tree/file");
    // The held original was never unlinked; the removal stopped before the folder.
    EXPECT_EQ(test::readFile(folder / "moved-away"), "original");
    EXPECT_TRUE(entryExists(folder / "tree"));

    makeFolder(folder / "dir");
    NativeFileRemover swappingFolder([&](const std::string& path) {
        if (path == folder / "dir") {
            ASSERT_EQ(::rename(path.c_str(), (folder / "dir-away").c_str()), 0);
            makeFolder(path);
        }
    });
    EXPECT_EQ(failureOf([&] { swappingFolder.removeItem(URL::fileURL(folder / "dir", true)); }),
              "Файл изменился или защищён: " + folder / "dir");
    EXPECT_TRUE(entryExists(folder / "dir-away"));
}

} // namespace
} // namespace sorvel
