/*
 * Exercises the judgement of whether someone besides the owner may write to an entry, made from
 * its mode, owner, group and access-list flag. Account records listed in memory stand behind the
 * group cases and count their readings, which shows how a scope shares one reading. Another test
 * rewrites a group file in a child process with its own /etc. The last puts real access lists on
 * files and follows the flag from the status calls into the same judgement.
 */
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <platform/FileStatus.hpp>
#include <platform/OtherWriters.hpp>
#include <platform/UniqueFd.hpp>
#include <support/AccountFixtures.hpp>
#include <support/EtcOverlay.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::other_writers_test {
namespace {

using Kind = platform::OtherWriters::Kind;

// The owner is alice, whose user and group numbers are both 1000. The unknown group has no record
// at all, so nothing can be said of its members.
constexpr std::uint32_t owner = 1000;
constexpr std::uint32_t ownGroup = 1000;
constexpr std::uint32_t devs = 1003;
constexpr std::uint32_t unknownGroup = 5555;

// A user's own group lists no members, since the user belongs to it through the gid of the user
// record; devs names both users as members instead.
platform::AccountRecords records(bool bobInOwnersGroup = false) {
    platform::AccountRecords result;
    result.complete = true;
    result.users = {{.name = "alice", .uid = owner, .gid = ownGroup, .groups = {}},
                    {.name = "bob", .uid = 1001, .gid = 1001, .groups = {}}};
    result.groups = {{.name = "alice", .gid = ownGroup, .members = {}},
                     {.name = "bob", .gid = 1001, .members = {}},
                     {.name = "devs", .gid = devs, .members = {"alice", "bob"}}};
    if (bobInOwnersGroup) {
        // Index 0 has to stay alice's group: with bob in it, group write on her files becomes
        // sharing.
        result.groups[0].members = {"bob"};
    }
    return result;
}

TEST(OtherWriters, GroupWriteIsSharingOnlyWhereTheGroupHoldsSomeoneElse) {
    const auto accounts = std::make_shared<test::ListedAccounts>(records());
    const platform::AccountDatabaseOverride replaced(accounts);
    struct Case {
        const char* name;
        std::uint32_t mode;
        std::uint32_t gid;
        bool acl;
        Kind kind;
        std::string group;
    };
    // The wider reason wins: 0777 with devs is everyone, not groupMembers. An access list matters
    // only with the group write bit, so 0664 with a list is accessList and 0644 with one is none.
    // A group without a record is reported by its number, as "5555".
    const std::vector<Case> cases = {
        {"the owner's alone", S_IFDIR | 0755, ownGroup, false, Kind::none, ""},
        {"group write of the owner's own group", S_IFDIR | 0775, ownGroup, false, Kind::none, ""},
        {"a file of the owner's own group", S_IFREG | 0664, ownGroup, false, Kind::none, ""},
        {"group write of a group of two", S_IFDIR | 0775, devs, false, Kind::groupMembers, "devs"},
        {"group write of an unknown group", S_IFREG | 0664, unknownGroup, false, Kind::unprovenGroup, "5555"},
        {"a group of two without group write", S_IFDIR | 0755, devs, false, Kind::none, ""},
        {"writable by others", S_IFDIR | 0757, ownGroup, false, Kind::everyone, ""},
        {"writable by others and a shared group", S_IFDIR | 0777, devs, false, Kind::everyone, ""},
        {"group write through an access list", S_IFREG | 0664, ownGroup, true, Kind::accessList, ""},
        {"an access list that lets no one write", S_IFREG | 0644, ownGroup, true, Kind::none, ""},
    };
    for (const Case& c : cases) {
        const platform::OtherWriters writers = platform::otherWriters(c.mode, owner, c.gid, c.acl);
        EXPECT_EQ(writers.kind, c.kind) << c.name;
        EXPECT_EQ(writers.group, c.group) << c.name;
        // The yes-or-no form has to agree with the kind in each case, as callers may use either.
        EXPECT_EQ(platform::othersMayWrite(c.mode, owner, c.gid, c.acl), c.kind != Kind::none) << c.name;
    }
    // Another owner of the same group: alice's group holds alice, who is someone else.
    EXPECT_EQ(platform::otherWriters(S_IFDIR | 0775, 1001, ownGroup, false).kind, Kind::groupMembers);
}

TEST(OtherWriters, TheReasonNamesTheGroupOrTheAccessList) {
    EXPECT_EQ(platform::groupWriteReason({Kind::groupMembers, "devs"}),
              std::optional<std::string>("Группа devs общая с другими пользователями"));
    EXPECT_EQ(platform::groupWriteReason({Kind::unprovenGroup, "5555"}),
              std::optional<std::string>(
                  "Не удалось проверить, что группа 5555 не общая с другими пользователями"));
    EXPECT_EQ(platform::groupWriteReason({Kind::accessList, ""}),
              std::optional<std::string>(
                  "Список управления доступом (ACL) может разрешать изменять объект другим пользователям"));
    // Write access for everyone does not come from the group, so there is no group reason to give,
    // just as when nobody else may write.
    EXPECT_EQ(platform::groupWriteReason({Kind::everyone, ""}), std::nullopt);
    EXPECT_EQ(platform::groupWriteReason({}), std::nullopt);
}

// A scope reads the database once, and only when a group's write is judged; outside
// one every judgement reads it again, and a later scope sees what changed since.
TEST(OtherWriters, AScopeReadsTheDatabaseOnceAndALaterOneReadsItAgain) {
    const auto accounts = std::make_shared<test::ListedAccounts>(records());
    const platform::AccountDatabaseOverride replaced(accounts);
    {
        platform::AccountTableScope scan;
        EXPECT_FALSE(platform::othersMayWrite(S_IFDIR | 0755, owner, ownGroup, false));
        EXPECT_EQ(accounts->reads(), 0) << "no group write, no reading";
        for (int entry = 0; entry < 100; ++entry) {
            EXPECT_FALSE(platform::othersMayWrite(S_IFREG | 0664, owner, ownGroup, false));
        }
        EXPECT_EQ(accounts->reads(), 1);
        // The records now put bob in alice's group, yet the open scope must go on answering from
        // what it read before, so that one scan judges all its entries alike.
        accounts->replace(records(true));
        EXPECT_FALSE(platform::othersMayWrite(S_IFREG | 0664, owner, ownGroup, false))
            << "the scan's reading";
        {
            // An inner scope does not borrow the outer one's table: its first group judgement
            // makes reading number two and sees bob.
            platform::AccountTableScope deletion;
            EXPECT_TRUE(platform::othersMayWrite(S_IFREG | 0664, owner, ownGroup, false))
                << "a deletion after the scan reads again";
        }
        EXPECT_EQ(accounts->reads(), 2);
        // The end of the inner scope brings the outer table back without another reading.
        EXPECT_FALSE(platform::othersMayWrite(S_IFREG | 0664, owner, ownGroup, false))
            << "back to the scan's";
    }
    EXPECT_TRUE(platform::othersMayWrite(S_IFREG | 0664, owner, ownGroup, false));
    EXPECT_TRUE(platform::othersMayWrite(S_IFREG | 0664, owner, ownGroup, false));
    // One reading by the scan, one by the deletion and two by the judgements just above make 4.
    EXPECT_EQ(accounts->reads(), 4) << "outside a scope every judgement reads";
}

// Outside a scope the system's last reading serves only while its files read the same:
// a member added by rewriting /etc/group is seen by the next judgement.
TEST(OtherWriters, OutsideAScopeAChangedGroupFileIsReadAgain) {
    SORVEL_SKIP_IF_REFUSED(test::isRoot() ? std::string() : "an /etc of the test's own needs root");
    const test::TemporaryFolder scratch;
    const std::string passwd =
        "root:x:0:0::/root:/bin/sh\nalice:x:1000:1000::/a:/bin/sh\nbob:x:1001:1001::/b:/bin/sh\n";
    // The first function sets up the /etc and the second judges in it. The verdict is a text,
    // empty on success, because the checks run in a child process.
    const std::string verdict = test::runInChild(
        [&] {
            return test::enterEtcOverlay(scratch.path(),
                                         {{"passwd", passwd},
                                          {"group", "root:x:0:\nalice:x:1000:\nbob:x:1001:\n"},
                                          {"nsswitch.conf", "passwd: files\ngroup: files\n"}});
        },
        [&] {
            // This judgement also has to come first so that there is an earlier reading for the
            // rewritten file to outdate.
            if (platform::othersMayWrite(S_IFREG | 0664, owner, ownGroup, false)) {
                return std::string("alice's own group was taken for shared");
            }
            // The temporary stream is closed at the end of this statement, so the whole new text
            // is in the file before the next judgement.
            std::ofstream("/etc/group", std::ios::trunc) << "root:x:0:\nalice:x:1000:bob\nbob:x:1001:\n";
            if (!platform::othersMayWrite(S_IFREG | 0664, owner, ownGroup, false)) {
                return std::string("bob's joining was not seen");
            }
            return std::string();
        });
    EXPECT_EQ(verdict, "");
}

TEST(OtherWriters, AStatusReadTellsAnAccessListOnlyWhereTheGroupBitsLetItWrite) {
    const test::TemporaryFolder folder;
    test::writeFile(folder / "listed");
    test::writeFile(folder / "plain");
    // Sets the group write bit whatever the umask, so that the missing list is the one reason for
    // the flag to be false.
    ASSERT_EQ(::chmod((folder / "plain").c_str(), 0664), 0);
    const std::string list = test::accessListOfAUser(test::groupPeerID);
    if (::setxattr((folder / "listed").c_str(), "system.posix_acl_access", list.data(), list.size(), 0) !=
        0) {
        GTEST_SKIP() << "this file system keeps no access lists: " << std::strerror(errno);
    }
    // With an access list the group bits show its mask, the upper limit for named entries. The
    // checks below rely on that write bit, so the test stops without it.
    ASSERT_EQ(test::permissionBits(folder / "listed"), 0664u) << "the mask is the group bits";
    const UniqueFd parent(::open(folder.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(parent.valid());
    EXPECT_TRUE(platform::statusAt(parent.get(), "listed").extendedACL);
    EXPECT_FALSE(platform::statusAt(parent.get(), "plain").extendedACL);
    // A list set after a read is seen by the next: setting it moves the change time.
    ASSERT_EQ(::setxattr((folder / "plain").c_str(), "system.posix_acl_access", list.data(), list.size(), 0),
              0);
    EXPECT_TRUE(platform::statusAt(parent.get(), "plain").extendedACL) << "set after the last read";
    // An O_PATH descriptor refuses fgetxattr, so the list has to be found another way.
    const UniqueFd listed(::open((folder / "listed").c_str(), O_PATH | O_CLOEXEC));
    ASSERT_TRUE(listed.valid());
    EXPECT_TRUE(platform::statusOf(listed).extendedACL) << "through a descriptor only for its path";
    EXPECT_TRUE(platform::statusFollowingLinks(folder / "listed").extendedACL);
    EXPECT_EQ(platform::otherWriters(platform::statusAt(parent.get(), "listed")).kind, Kind::accessList);
    // A mask without write lets no named entry write: nothing is looked for.
    ASSERT_EQ(::chmod((folder / "listed").c_str(), 0644), 0);
    // The list is still on the file; chmod only took write out of its mask.
    EXPECT_FALSE(platform::statusAt(parent.get(), "listed").extendedACL);
    // A link is never judged by what it names.
    ASSERT_EQ(::chmod((folder / "listed").c_str(), 0664), 0);
    // The target has its list and a writable mask again, so a status that followed the link would
    // report true.
    test::makeSymlink("listed", folder / "link");
    EXPECT_FALSE(platform::statusAt(parent.get(), "link").extendedACL);
}

} // namespace
} // namespace sorvel::other_writers_test
