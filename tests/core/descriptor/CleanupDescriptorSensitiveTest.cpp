/*
 * Pins down two file checks: which names count as sensitive, and when a project manifest counts as
 * present. The name check is pure and runs from a table, while the manifest checks build real
 * files in a temporary folder and vary ownership, mode, link count and type. Manifest results fall
 * into two kinds that must stay apart: an unsuitable or absent file gives false, while a bad name
 * or unreachable folder gives an error whose text is compared. Cases needing another owner, group
 * or user are skipped when the machine refuses the setup.
 */
#include <cerrno>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/CoreErrorText.hpp>
#include <core/descriptor/CleanupDescriptor+Sensitive.hpp>
#include <support/AccountFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_descriptor_sensitive_test {
namespace {

namespace CD = CleanupDescriptor;
using test::errorText;
using test::TemporaryFolder;

class CleanupDescriptorSensitiveTest : public test::LeakCheckedTest {};

TEST_F(CleanupDescriptorSensitiveTest, NameTable) {
    struct Case {
        const char* name;
        bool sensitive;
    };
    // Near pairs mark the edges of the rules: id_rsa.pub is sensitive but id_dsa.pub is not, and
    // History.db is but a bare .db is not. In the row starting with \xC3, that byte opens a
    // two-byte sequence which "(" cannot continue, so Token must still be found after the broken
    // byte.
    const Case cases[] = {
        {".env.local", true},
        {".env", true},
        {"id_rsa.pub", true},
        {"id_ed25519.pub", true},
        {"id_rsa", true},
        {"id_dsa", true},
        {"id_ecdsa", true},
        {"id_dsa.pub", false},
        {"id_ecdsa.pub", false},
        {"Cookies", true},
        {"Profile 1", true},
        {"History.db", true},
        {"store.sqlite-wal", true},
        {"store.sqlite-shm", true},
        {"Model.mlmodelc", true},
        {"weights.MLPACKAGE", true},
        {"COM.APPLE.E5RT.E5BUNDLECACHE", true},
        {".git", true},
        {".SSH", true},
        {".git-credentials", true},
        {".config", true},
        {"api_token.txt", true},
        {"Login Keychain", true},
        {"private_key", true},
        {"server.PEM", true},
        {"disk.qcow2", true},
        {"cert.p12", true},
        {".db", false},
        {".mlmodel", false},
        {"Environment", false},
        {"notes.txt", false},
        {"node_modules", false},
        {"Caches", false},
        {"gitconfig", false},
        {"", false},
        // A byte that is not UTF-8 stands as U+FFFD; it must not hide the rest.
        {"Cookies\xFF", true},
        {"Secret\xFF", true},
        {".ENV\xFF", true},
        {"PASSWORDS\xFF.txt", true},
        {"\xC3(Token", true},
        {"notes\xFF.txt", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CD::sensitive(c.name), c.sensitive) << c.name;
    }
}

TEST_F(CleanupDescriptorSensitiveTest, ManifestMustBeTheUsersOwnPlainFile) {
    TemporaryFolder folder;
    test::makeFolder(folder / "project");
    const auto project = URL::fileURL(folder / "project");
    test::writeFile(folder / "project/package.json", "{}");
    // The link target really exists, so pubspec.yaml is turned down for being a link and not for
    // dangling.
    test::writeFile(folder / "elsewhere.yaml");
    test::makeSymlink("../elsewhere.yaml", folder / "project/pubspec.yaml");
    test::writeFile(folder / "project/Cargo.toml");
    // A second hard link raises the link count of Cargo.toml to 2 while it stays a regular file.
    ASSERT_EQ(::link((folder / "project/Cargo.toml").c_str(), (folder / "second").c_str()), 0);
    test::writeFile(folder / "project/go.mod");
    const std::string refusal =
        test::giveToOwner(folder / "project/go.mod", test::nobodyID(), test::nobodyID());
    const test::SharedTestGroup groups;
    test::writeFile(folder / "project/build.gradle");
    // Both Gradle files get mode 0664 and differ in their group alone, so group write by itself
    // must not rule a manifest out.
    ASSERT_EQ(::chmod((folder / "project/build.gradle").c_str(), 0664), 0);
    const std::string groupRefusal = test::giveSharedGroup(folder / "project/build.gradle");
    test::writeFile(folder / "project/build.gradle.kts");
    ASSERT_EQ(::chmod((folder / "project/build.gradle.kts").c_str(), 0664), 0);
    test::writeFile(folder / "project/Package.swift");
    // 0646 gives write permission to others but not to the group.
    ASSERT_EQ(::chmod((folder / "project/Package.swift").c_str(), 0646), 0);
    test::makeFolder(folder / "project/pom.xml");

    struct Case {
        const char* name;
        bool exists;
    };
    for (const auto& c :
         {Case{"package.json", true}, Case{"pubspec.yaml", false}, Case{"Cargo.toml", false},
          Case{"go.mod", false}, Case{"build.gradle", false}, Case{"build.gradle.kts", true},
          Case{"Package.swift", false}, Case{"pom.xml", false}, Case{"missing.json", false}}) {
        // Without the changed owner or group these files would be ordinary ones, and the expected
        // false would fail for the wrong reason.
        if ((!refusal.empty() && std::string(c.name) == "go.mod") ||
            (!groupRefusal.empty() && std::string(c.name) == "build.gradle")) {
            continue;
        }
        EXPECT_EQ(CD::manifestExists(c.name, project), c.exists) << c.name;
    }
    // Skipping comes after the loop so that the remaining rows are still checked.
    SORVEL_SKIP_IF_REFUSED(refusal);
    SORVEL_SKIP_IF_REFUSED(groupRefusal);
}

TEST_F(CleanupDescriptorSensitiveTest, ManifestFolderIsReachedWithoutLinks) {
    TemporaryFolder folder;
    test::makeFolder(folder / "project");
    test::writeFile(folder / "project/package.json");
    test::makeSymlink("project", folder / "link");
    // The link leads to a folder that does hold package.json, so following it would find the
    // manifest.
    EXPECT_EQ(errorText([&] { CD::manifestExists("package.json", URL::fileURL(folder / "link")); }),
              test::linkOrUnavailable);
    EXPECT_EQ(errorText([&] { CD::manifestExists("package.json", URL::fileURL(folder / "missing")); }),
              test::linkOrUnavailable);
    // A name must be a single plain component; project/package.json exists below this folder and
    // is still refused.
    for (const char* name : {"../project/package.json", "project/package.json", ".", "..", ""}) {
        EXPECT_EQ(errorText([&] { CD::manifestExists(name, URL::fileURL(folder.path())); }), test::ambiguous)
            << name;
    }
}

TEST_F(CleanupDescriptorSensitiveTest, ManifestInAnUnreadableFolderIsAnAccessError) {
    TemporaryFolder folder;
    // Others need search permission here, so that the denial comes from the locked folder and not
    // its parent.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    test::makeFolder(folder / "locked", 0700);
    test::writeFile(folder / "locked/package.json");
    const URL locked = URL::fileURL(folder / "locked");
    SORVEL_SKIP_IF_REFUSED(test::nobodyRefusal());
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        const std::string text = errorText([&] { CD::manifestExists("package.json", locked); });
        // The error must carry the errno and the path of the folder, not of the manifest. An empty
        // verdict means a match.
        const std::string expected = "access " + std::to_string(EACCES) + " " + locked.path();
        return text == expected ? std::string() : "got «" + text + "»";
    });
    EXPECT_EQ(verdict, "");
}

} // namespace
} // namespace sorvel::cleanup_descriptor_sensitive_test
