/*
 * Checks FilePolicy's answers about paths: identity, existence, ancestors, places where a folder
 * may be created, containment, identifiers, protection, related roots and size. Tests that touch
 * the disk build a small tree in a temporary folder and compare the policy's answer with lstat or
 * a known value. Failures show in different ways: identity, exists, ancestors and validateCreation
 * throw with a text that is compared in full, while size gives an empty optional. Cases that need
 * another user or a mount are skipped where the system refuses them, and they come last in their
 * tests so the other checks run first.
 */
#include <stop_token>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/policy/FilePolicy.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::file_policy_test {
namespace {

using test::failureOf;
using test::fileURL;
using test::folderURL;
using test::TemporaryFolder;

// Adds nothing to the leak check it inherits. The tests make their own folder and policy, since
// some need other limits or an own bundle and one needs neither.
class FilePolicyTest : public test::LeakCheckedTest {};

// The expected identity, taken from the system without following a final link. The kind comes from
// the caller and not from st_mode, so it stays the test's own statement. If lstat fails, the
// failure is recorded and a zeroed device and inode are returned.
FileIdentity lstatIdentity(const std::string& path, FileKind kind) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                        kind};
}

TEST_F(FilePolicyTest, IdentityOfEachKind) {
    TemporaryFolder folder;
    const FilePolicy policy = test::policyIn(folder);
    test::writeFile(folder / "file");
    test::makeFolder(folder / "folder");
    test::makeSymlink("file", folder / "link");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

    EXPECT_EQ(policy.identity(fileURL(folder / "file")), lstatIdentity(folder / "file", FileKind::file));
    EXPECT_EQ(policy.identity(folderURL(folder / "folder")),
              lstatIdentity(folder / "folder", FileKind::directory));
    // A link is identified as itself, not as the file it points to.
    EXPECT_EQ(policy.identity(fileURL(folder / "link")),
              lstatIdentity(folder / "link", FileKind::symbolicLink));
    EXPECT_EQ(failureOf([&] { policy.identity(fileURL(folder / "fifo")); }), "Специальный файл исключён");
    EXPECT_EQ(failureOf([&] { policy.identity(fileURL(folder / "missing")); }),
              "Файл недоступен: " + folder / "missing");
}

// The removal helper reads URLs from JSON: "real%00suffix" must never answer for "real".
TEST_F(FilePolicyTest, PathHoldingNulIsRefusedNotCut) {
    TemporaryFolder folder;
    const FilePolicy policy = test::policyIn(folder);
    test::writeFile(folder / "real", "contents");
    // Parsing decodes %00 into a real NUL inside the path. A system call given that path as a C
    // string would stop there and find "real", which exists.
    const auto url = URL::parse(fileURL(folder / "real").absoluteString() + "%00suffix");
    ASSERT_TRUE(url);
    // Without a NUL in the decoded path the checks below would prove nothing about cutting.
    ASSERT_NE(url->path().find('\0'), std::string::npos);
    // The policy words the platform's refusal as any failed call; the NUL shows as "\0".
    const std::string shown = folder / "real\\0suffix";
    EXPECT_EQ(failureOf([&] { policy.identity(*url); }), "Файл недоступен: " + shown);
    // exists must throw here: false would claim that the path was looked up and found absent.
    EXPECT_EQ(failureOf([&] { policy.exists(*url); }), "Нет доступа к пути: " + shown);
    EXPECT_FALSE(policy.size(*url)) << "no size of another file";
}

TEST_F(FilePolicyTest, ExistsTellsAbsenceFromRefusal) {
    TemporaryFolder folder;
    const FilePolicy policy = test::policyIn(folder);
    test::writeFile(folder / "file");
    test::makeSymlink("missing", folder / "dangling");
    EXPECT_TRUE(policy.exists(fileURL(folder / "file")));
    // The link itself counts, even though its target is missing.
    EXPECT_TRUE(policy.exists(fileURL(folder / "dangling")));
    EXPECT_FALSE(policy.exists(fileURL(folder / "missing")));
    // A path below a regular file cannot exist, so this is absence and not an error.
    EXPECT_FALSE(policy.exists(fileURL(folder / "file/below")));

    // Opens the temporary folder to other users, so that the refusal comes from "closed" with its
    // mode 0700 and not from a folder above it.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    test::makeFolder(folder / "closed", 0700);
    SORVEL_SKIP_IF_REFUSED(test::nobodyRefusal());
    // The lambda returns an empty string for the expected refusal and otherwise the text it got,
    // which then shows up in the failed comparison.
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        const std::string failure = failureOf([&] { policy.exists(fileURL(folder / "closed/x")); });
        return failure == "Нет доступа к пути: " + folder / "closed/x" ? "" : failure;
    });
    EXPECT_EQ(verdict, "");
}

TEST_F(FilePolicyTest, AncestorsReachTheRootWithoutLinks) {
    TemporaryFolder folder;
    const FilePolicy policy = test::policyIn(folder);
    test::makeFolder(folder / "a");
    test::writeFile(folder / "a/file");
    // The "." component is dropped: the result is keyed by "a/file", with an entry for each folder
    // checked below, up to "/".
    const auto identities = policy.ancestors(fileURL(folder / "a/./file"));
    EXPECT_EQ(identities.at(folder / "a/file"), lstatIdentity(folder / "a/file", FileKind::file));
    EXPECT_EQ(identities.at(folder / "a"), lstatIdentity(folder / "a", FileKind::directory));
    EXPECT_EQ(identities.at("/"), lstatIdentity("/", FileKind::directory));
    EXPECT_TRUE(identities.contains(folder.path()));

    test::makeSymlink("a", folder / "link");
    // A link is refused both in the middle of the path and, in the next check, as its last
    // component.
    EXPECT_EQ(failureOf([&] { policy.ancestors(fileURL(folder / "link/file")); }),
              "Символическая ссылка исключена: " + folder / "link");
    EXPECT_EQ(failureOf([&] { policy.ancestors(fileURL(folder / "link")); }),
              "Символическая ссылка исключена: " + folder / "link");
    EXPECT_EQ(failureOf([&] { policy.ancestors(fileURL(folder / "a/missing")); }),
              "Файл недоступен: " + folder / "a/missing");
}

TEST_F(FilePolicyTest, ValidateCreationNeedsAFolderReachedWithoutLinks) {
    TemporaryFolder folder;
    const FilePolicy policy = test::policyIn(folder);
    test::makeFolder(folder / "data");
    test::writeFile(folder / "file");
    test::makeSymlink("data", folder / "link");

    EXPECT_NO_THROW(policy.validateCreation(folderURL(folder / "data")));
    // Neither "new" nor "deeper" exists; the nearest existing folder, "data", decides.
    EXPECT_NO_THROW(policy.validateCreation(folderURL(folder / "data/new/deeper")));
    // The path exists but is a file, and gets the same wording as a path below a file.
    EXPECT_EQ(failureOf([&] { policy.validateCreation(folderURL(folder / "file")); }),
              "Родительский путь не является папкой");
    EXPECT_EQ(failureOf([&] { policy.validateCreation(folderURL(folder / "file/below")); }),
              "Родительский путь не является папкой");
    EXPECT_EQ(failureOf([&] { policy.validateCreation(folderURL(folder / "link")); }),
              "Символическая ссылка исключена: " + folder / "link");
    // The missing last part does not hide the link above it, and the message names the link.
    EXPECT_EQ(failureOf([&] { policy.validateCreation(folderURL(folder / "link/new")); }),
              "Символическая ссылка исключена: " + folder / "link");

    // As in the exists test, the folder above must be open to other users so that "closed" alone
    // refuses.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    test::makeFolder(folder / "closed", 0700);
    SORVEL_SKIP_IF_REFUSED(test::nobodyRefusal());
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        // The message names "closed/new", the path whose lookup was denied, not the closed folder.
        const std::string failure =
            failureOf([&] { policy.validateCreation(folderURL(folder / "closed/new")); });
        return failure == "Нет доступа к пути: " + folder / "closed/new" ? "" : failure;
    });
    EXPECT_EQ(verdict, "");
}

TEST_F(FilePolicyTest, InsideAndValidID) {
    struct InsideCase {
        const char* a;
        const char* b;
        bool expected;
    };
    // The comparison goes by whole components after normalizing: "/a/./b/../c" becomes "/a/c" and
    // lies in "/a", while "/ab" does not. A path is inside itself. The root contains itself but
    // nothing else, so "/a" in "/" is false.
    for (const InsideCase c : {InsideCase{"/a/b", "/a", true},
                               {"/a", "/a", true},
                               {"/a/", "/a", true},
                               {"/a/./b/../c", "/a", true},
                               {"/ab", "/a", false},
                               {"/a", "/a/b", false},
                               {"/", "/", true},
                               {"/a", "/", false}}) {
        EXPECT_EQ(FilePolicy::inside(fileURL(c.a), fileURL(c.b)), c.expected) << c.a << " in " << c.b;
    }

    struct IDCase {
        std::string id;
        bool expected;
    };
    // Accepted identifiers have at least two nonempty parts of ASCII letters, digits, "-" or "_",
    // joined by dots. The last two rows mark the length limit: 251 + 4 = 255 characters pass, 252
    // + 4 = 256 do not.
    for (const IDCase& c : {IDCase{"com.example.Tool", true},
                            {"org.my-app_2.x", true},
                            {"a.b", true},
                            {"Tool", false},
                            {".com.example", false},
                            {"com.example.", false},
                            {"com..example", false},
                            {"com.exa mple", false},
                            {"com.exämple", false},
                            {"com.example/x", false},
                            {"", false},
                            {std::string(251, 'a') + ".bcd", true},
                            {std::string(252, 'a') + ".bcd", false}}) {
        EXPECT_EQ(FilePolicy::validID(c.id), c.expected) << c.id;
    }
}

TEST_F(FilePolicyTest, ProtectionRules) {
    TemporaryFolder folder;
    const std::string library = folder / "Library";
    // Own.app is passed as the policy's own bundle; it is never created, so the rules below work
    // on paths alone.
    const FilePolicy policy = test::policyIn(folder, {folderURL(folder / "Applications/Own.app")});
    struct Case {
        std::string path;
        std::string owner;
        bool expected;
    };
    // The first rows vary the owner on one harmless path, the others vary the path for a harmless
    // owner. Near misses such as "com.applesauce.x", "/usr2" and "Own.app2" keep the matching to
    // whole parts. Protection of the own bundle also covers the folders above it, "Applications"
    // and the temporary folder, but "Application Support" stays unprotected although its "Sorvel"
    // and "Zelto" folders are protected. Paths are normalized first, so "Caches/../Group
    // Containers/x" is protected.
    const std::vector<Case> cases{
        {folder / "x", test::ownTestIdentifier, true},
        {folder / "x", "org.sorvelapp.Sorvel", true},
        {folder / "x", "org.zeltoapp.Zelto", true},
        {folder / "x", "org.zelto.app", true},
        {folder / "x", "com.apple.Safari", true},
        {folder / "x", "com.applesauce.x", false},
        {"/usr", "org.example.x", true},
        {"/usr/local/bin/tool", "org.example.x", true},
        {"/usr2", "org.example.x", false},
        {"/usrlocal/x", "org.example.x", false},
        {"/System/x", "org.example.x", true},
        {"/bin", "org.example.x", true},
        {"/sbin/x", "org.example.x", true},
        {"/Library/Caches/x", "org.example.x", true},
        {"/private/var/x", "org.example.x", true},
        {"/Users/x/Library", "org.example.x", false},
        {folder / "Applications/Own.app", "org.example.x", true},
        {folder / "Applications/Own.app/Contents", "org.example.x", true},
        {folder / "Applications", "org.example.x", true},
        {folder.path(), "org.example.x", true},
        {folder / "Applications/Own.app2", "org.example.x", false},
        {folder / "Applications/Other.app", "org.example.x", false},
        {library + "/Group Containers", "org.example.x", true},
        {library + "/Group Containers/group.x", "org.example.x", true},
        {library + "/Group Containers2", "org.example.x", false},
        {library + "/Application Support/Sorvel", "org.example.x", true},
        {library + "/Application Support/Sorvel/history.json", "org.example.x", true},
        {library + "/Application Support/Zelto", "org.example.x", true},
        {library + "/Application Support/Zelto/ownership.json", "org.example.x", true},
        {library + "/Application Support/Sorvel2", "org.example.x", false},
        {library + "/Application Support", "org.example.x", false},
        {library + "/Caches/org.example.x", "org.example.x", false},
        {library + "/Caches/./../Caches/org.example.x", "org.example.x", false},
        {library + "/Caches/../Group Containers/x", "org.example.x", true},
    };
    for (const Case& c : cases) {
        // The trailing underscore is needed because protected is a C++ keyword.
        EXPECT_EQ(policy.protected_(fileURL(c.path), c.owner), c.expected) << c.path << " owner " << c.owner;
    }
}

TEST_F(FilePolicyTest, RelatedRootsInOrder) {
    TemporaryFolder folder;
    const auto roots = test::policyIn(folder).relatedRoots();
    // Stops the test on a wrong count, because the loop below uses the index of roots to reach
    // into the eight expected rows.
    ASSERT_EQ(roots.size(), 8u);
    const std::vector<std::tuple<std::string, FileCategory, bool, std::string>> expected{
        {"Caches", FileCategory::cache, false, ""},
        {"Preferences", FileCategory::preferences, true, ".plist"},
        {"Application Support", FileCategory::applicationSupport, true, ""},
        {"Saved Application State", FileCategory::savedState, true, ".savedState"},
        {"Logs", FileCategory::logs, false, ""},
        {"WebKit", FileCategory::webKit, true, ""},
        {"HTTPStorages", FileCategory::httpStorage, true, ""},
        {"Containers", FileCategory::container, true, ""},
    };
    // Compares by position, so a change in the order of the roots fails here as much as a changed
    // entry.
    for (std::size_t index = 0; index < roots.size(); ++index) {
        const auto& [name, category, personal, suffix] = expected[index];
        EXPECT_EQ(roots[index].folder.path(), folder / "Library/" + name);
        EXPECT_EQ(roots[index].category, category) << name;
        EXPECT_EQ(roots[index].containsPersonalData, personal) << name;
        EXPECT_EQ(roots[index].nameSuffix, suffix) << name;
    }
}

TEST_F(FilePolicyTest, SizeOfFilesAndFolders) {
    TemporaryFolder folder;
    const FilePolicy policy = test::policyIn(folder);
    test::makeFolder(folder / "empty");
    test::makeFolder(folder / "tree");
    test::makeFolder(folder / "tree/.hidden");
    test::writeFile(folder / "tree/a", "12345");
    test::writeFile(folder / "tree/.hidden/b", "123");
    test::writeFile(folder / "tree/zero");
    // Following this link would add the contents of /usr to the measure of "tree".
    test::makeSymlink("/usr", folder / "tree/link");

    EXPECT_EQ(policy.size(fileURL(folder / "tree/a")), 5u);
    EXPECT_EQ(policy.size(folderURL(folder / "empty")), 0u);
    // 5 bytes in "a", 3 in the hidden folder's "b" and none in "zero" make 8; folders and the link
    // add nothing.
    EXPECT_EQ(policy.size(folderURL(folder / "tree")), 8u);
    // A link inside a folder is passed over, but a link asked for directly has no size, which
    // differs from 0.
    EXPECT_EQ(policy.size(fileURL(folder / "tree/link")), std::nullopt);
    EXPECT_EQ(policy.size(fileURL(folder / "missing")), std::nullopt);

    // Five entries below "tree": a limit of four leaves the measure incomplete.
    EXPECT_EQ(test::policyIn(folder, {}, 3, 5).size(folderURL(folder / "tree")), 8u);
    EXPECT_EQ(test::policyIn(folder, {}, 3, 4).size(folderURL(folder / "tree")), std::nullopt);

    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(policy.size(folderURL(folder / "tree"), stop.get_token()), std::nullopt);
    // A stop requested beforehand leaves "tree" unmeasured, yet the empty folder still gives 0:
    // there is nothing left to measure, so the answer is complete.
    EXPECT_EQ(policy.size(folderURL(folder / "empty"), stop.get_token()), 0u);
}

TEST_F(FilePolicyTest, SizeRefusesSpecialFilesUnreadableFoldersAndOtherMounts) {
    TemporaryFolder folder;
    const FilePolicy policy = test::policyIn(folder);
    test::makeFolder(folder / "special");
    ASSERT_EQ(::mkfifo((folder / "special/fifo").c_str(), 0600), 0);
    // One entry that cannot be measured empties the whole result; a partial sum is never passed
    // off as the size.
    EXPECT_EQ(policy.size(folderURL(folder / "special")), std::nullopt);

    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    test::makeFolder(folder / "open");
    // Under another user "open" can be listed but "closed" cannot, so the byte in its file cannot
    // be counted.
    test::makeFolder(folder / "open/closed", 0700);
    test::writeFile(folder / "open/closed/file", "1");
    // A skip here leaves out the mount check below as well.
    SORVEL_SKIP_IF_REFUSED(test::nobodyRefusal());
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        return policy.size(folderURL(folder / "open")) == std::nullopt ? "" : "measured an unreadable folder";
    });
    EXPECT_EQ(verdict, "");

    test::makeFolder(folder / "volume");
    test::makeFolder(folder / "volume/mount");
    // A tmpfs is a file system of its own, so the mounted folder has another device number than
    // "volume".
    SORVEL_SKIP_IF_REFUSED(test::mountTmpfs(folder / "volume/mount"));
    // An EXPECT and not an ASSERT: a failure must still reach the unmount below, before the
    // temporary folder goes out of scope.
    EXPECT_EQ(policy.size(folderURL(folder / "volume")), std::nullopt);
    test::unmount(folder / "volume/mount");
}

TEST_F(FilePolicyTest, SizeDoesNotCrossABindMount) {
    TemporaryFolder folder;
    const FilePolicy policy = test::policyIn(folder);
    test::makeFolder(folder / "source");
    test::writeFile(folder / "source/file", "1");
    test::makeFolder(folder / "tree");
    test::makeFolder(folder / "tree/bound");
    // Both folders lie on the same file system, so the bound folder shows the same device number
    // as "tree". Comparing device numbers, enough for the tmpfs above, would miss this mount and
    // count the byte from "source".
    SORVEL_SKIP_IF_REFUSED(test::bindMount(folder / "source", folder / "tree/bound"));
    EXPECT_EQ(policy.size(folderURL(folder / "tree")), std::nullopt);
    test::unmount(folder / "tree/bound");
}

} // namespace
} // namespace sorvel::file_policy_test
