#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/AccountTable.hpp>
#include <support/EtcOverlay.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::account_table_test {
namespace {

using Reach = platform::AccountTable::Reach;
using Records = platform::AccountRecords;

constexpr std::uint32_t alice = 1000;

Records aliceAlone() {
    Records records;
    records.complete = true;
    records.users = {{.name = "alice", .uid = alice, .gid = alice, .groups = {}},
                     {.name = "bob", .uid = 1001, .gid = 1001, .groups = {}}};
    records.groups = {{.name = "alice", .gid = alice, .members = {}},
                      {.name = "bob", .gid = 1001, .members = {}}};
    return records;
}

TEST(AccountTable, AGroupIsTheOwnersAloneOnlyWhereTheDatabaseSaysItHoldsNobodyElse) {
    struct Case {
        const char* name;
        void (*change)(Records&);
        std::uint32_t gid;
        Reach reach;
    };
    const std::vector<Case> cases = {
        {"the owner's private group", [](Records&) {}, alice, Reach::ownerOnly},
        {"the owner listed in its own group", [](Records& r) { r.groups[0].members = {"alice"}; }, alice,
         Reach::ownerOnly},
        {"another user listed",
         [](Records& r) {
             r.groups[0].members = {"alice", "bob"};
         },
         alice, Reach::others},
        {"another user's primary group",
         [](Records& r) { r.users.push_back({.name = "carol", .uid = 1002, .gid = alice, .groups = {}}); },
         alice, Reach::others},
        {"another user's login groups",
         [](Records& r) {
             r.users[1].groups = {1001, alice};
         },
         alice, Reach::others},
        {"a second source's listing of the group adds",
         [](Records& r) { r.groups.push_back({.name = "alice", .gid = alice, .members = {"bob"}}); }, alice,
         Reach::others},
        {"a member that is no user", [](Records& r) { r.groups[0].members = {"ghost"}; }, alice,
         Reach::unknown},
        {"a group the database does not know", [](Records&) {}, 5555, Reach::unknown},
        {"a primary group without a group entry", [](Records& r) { r.groups.erase(r.groups.begin()); }, alice,
         Reach::unknown},
        {"a listing that was not complete", [](Records& r) { r.complete = false; }, alice, Reach::unknown},
        {"a listing not complete still shows another member",
         [](Records& r) {
             r.complete = false;
             r.groups[0].members = {"bob"};
         },
         alice, Reach::others},
    };
    for (const Case& c : cases) {
        Records records = aliceAlone();
        c.change(records);
        EXPECT_EQ(platform::AccountTable(records).reach(c.gid, alice), c.reach) << c.name;
    }
}

TEST(AccountTable, AGroupIsShownByANameThatCannotRestyleATextElseByItsNumber) {
    Records records = aliceAlone();
    records.groups.push_back({.name = "dom\nusers", .gid = 2000, .members = {}});
    records.groups.push_back({.name = "svc-app_1.$", .gid = 2001, .members = {}});
    const platform::AccountTable table(records);
    EXPECT_EQ(table.shownName(alice), "alice");
    EXPECT_EQ(table.shownName(2000), "2000");
    EXPECT_EQ(table.shownName(2001), "svc-app_1.$");
    EXPECT_EQ(table.shownName(7), "7");
}

TEST(AccountTable, OnlyLocalSourcesListEveryUserAndGroup) {
    const platform::LocalSources none;
    const platform::LocalSources compatAlone{.compatListsAll = true};
    const platform::LocalSources sssAlone{.sssServesNoDomain = true};
    struct Case {
        const char* line;
        platform::LocalSources local;
        bool full;
    };
    const std::vector<Case> cases = {
        {" files", none, true},
        {"\tfiles systemd", none, true},
        {" files [NOTFOUND=return] systemd", none, true},
        {" files [ NOTFOUND = return ] systemd", none, true},
        {" files altfiles systemd", none, true},
        {" compat", compatAlone, true},
        {" compat", none, false},
        {" compat", sssAlone, false},
        {" files sss", none, false},
        {" sss files systemd", sssAlone, true},
        {" sss files systemd", compatAlone, false},
        {" files ldap", sssAlone, false},
        {" files winbind", none, false},
        {" db files", none, false},
        {" [NOTFOUND=return]", none, false},
        {"", none, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::switchSourcesListInFull(c.line, c.local), c.full) << "'" << c.line << "'";
    }
}

void writeEtc(const std::string& name, const std::string& contents) {
    std::ofstream file("/etc/" + name, std::ios::binary | std::ios::trunc);
    file << contents;
}

std::string reachText(Reach reach) {
    switch (reach) {
    case Reach::ownerOnly:
        return "ownerOnly";
    case Reach::others:
        return "others";
    case Reach::unknown:
        return "unknown";
    }
    return "?";
}

// The system's reader over an /etc of the test's own: what the files say, read again
// each time, and nothing where the switch names a directory that cannot list all.
TEST(AccountTable, TheSystemsDatabaseIsReadAfreshFromEverySourceTheSwitchNames) {
    SORVEL_SKIP_IF_REFUSED(test::isRoot() ? std::string() : "an /etc of the test's own needs root");
    const test::TemporaryFolder scratch;
    const std::string passwd = "root:x:0:0:root:/root:/bin/sh\n"
                               "alice:x:1000:1000::/home/alice:/bin/sh\n"
                               "bob:x:1001:1001::/home/bob:/bin/sh\n";
    const std::string group = "root:x:0:\nalice:x:1000:\nbob:x:1001:\ndevs:x:1003:alice,bob\n";
    const std::string verdict = test::runInChild(
        [&] {
            return test::enterEtcOverlay(
                scratch.path(),
                {{"passwd", passwd}, {"group", group}, {"nsswitch.conf", "passwd: files\ngroup: files\n"}});
        },
        [&] {
            std::string failures;
            const auto expect = [&](const char* what, std::uint32_t gid, Reach reach) {
                const Reach read =
                    platform::AccountTable(platform::systemAccountDatabase()->read()).reach(gid, alice);
                if (read != reach) {
                    failures += std::string(what) + ": " + reachText(read) + "; ";
                }
            };
            expect("alice's own group", alice, Reach::ownerOnly);
            expect("a group of two", 1003, Reach::others);
            writeEtc("group", "root:x:0:\nalice:x:1000:bob\nbob:x:1001:\n");
            expect("bob joined alice's group", alice, Reach::others);
            writeEtc("group", group);
            writeEtc("passwd", passwd + "carol:x:1002:1000::/home/carol:/bin/sh\n");
            expect("carol's primary group is alice's", alice, Reach::others);
            writeEtc("passwd", passwd);
            writeEtc("nsswitch.conf", "passwd: files\ngroup: files ldap\n");
            expect("a directory that cannot list all", alice, Reach::unknown);
            writeEtc("nsswitch.conf", "passwd: compat\ngroup: compat\n");
            expect("compat without a directory's lines", alice, Reach::ownerOnly);
            writeEtc("group", group + "+:::\n");
            expect("compat handing on to a directory", alice, Reach::unknown);
            writeEtc("group", group);
            writeEtc("nsswitch.conf", "passwd: sss files\ngroup: sss files\n");
            expect("sss without a domain of sssd's", alice, Reach::ownerOnly);
            std::filesystem::create_directories("/etc/sssd");
            writeEtc("sssd/sssd.conf", "[sssd]\ndomains = corp\n");
            expect("sss with a domain", alice, Reach::unknown);
            writeEtc("nsswitch.conf", "group: files\n");
            expect("no line for the users", alice, Reach::unknown);
            return failures;
        });
    EXPECT_EQ(verdict, "");
}

} // namespace
} // namespace sorvel::account_table_test
