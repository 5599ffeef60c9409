// A home made under a umask of 0002 with a group of the user's own, as a system that
// gives every user a private group makes it: scanned and cleaned as the same home made
// under 0022, until another user joins the group; the deletion asks the account
// database again, so a member added after the scan keeps every item.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/service/CleanupServiceScanSupport.hpp>
#include <platform/OtherWriters.hpp>
#include <support/AccountFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_service_own_group_test {
namespace {

// Ties the files to the records: regroup gives entries this id and accounts() lists it as
// sorvelown. Were the two to differ, the files would belong to a group that the records do not
// know.
constexpr std::uint32_t ownGroup = 4252;
// Holds the name of the group as accounts() spells it, so the two must be changed together.
const std::string joinedReason = "Группа sorvelown общая с другими пользователями";

// Root with the group of its own that the home is given, and a peer that may join it.
platform::AccountRecords accounts(bool peerJoined) {
    platform::AccountRecords records;
    records.complete = true;
    records.users = {
        {.name = "root", .uid = 0, .gid = 0, .groups = {}},
        {.name = "sorvelpeer", .uid = test::groupPeerID, .gid = test::groupPeerID, .groups = {}}};
    // The order matters: the peer joins below by index, and index 2 is sorvelown.
    records.groups = {{.name = "root", .gid = 0, .members = {}},
                      {.name = "sorvelpeer", .gid = test::groupPeerID, .members = {}},
                      {.name = "sorvelown", .gid = ownGroup, .members = {}}};
    if (peerJoined) {
        // The peer joins as a listed member; its primary group stays its own.
        records.groups[2].members = {"sorvelpeer"};
    }
    return records;
}

// nftw hands its callback no argument of the caller's, so the first failure is kept here for
// regroup to return.
std::string regroupFailure;

// What a program made 0755 or 0644 under a umask of 0022 it makes 0775 or 0664 under
// 0002; a mode it chose itself (0700) stays. Every entry is of the user's own group.
int madeUnderUmask0002(const char* path, const struct stat* status, int, FTW*) {
    // lchown changes a link itself and not its target, and an owner of -1 leaves the owner as it
    // was. A failure does not end the walk; only the first one is noted.
    if (::lchown(path, static_cast<uid_t>(-1), ownGroup) != 0 && regroupFailure.empty()) {
        regroupFailure = std::string("lchown ") + path;
    }
    // chmod follows links, so going on would change the mode of the target, which may lie outside
    // the tree.
    if (S_ISLNK(status->st_mode)) {
        return 0;
    }
    // The mask keeps the set-id and sticky bits, so only an exact 0755 or 0644 matches: 0755 |
    // 0020 = 0775 and 0644 | 0020 = 0664.
    const mode_t permissions = status->st_mode & 07777;
    if (permissions == 0755 || permissions == 0644) {
        ::chmod(path, permissions | S_IWGRP);
    }
    return 0;
}

// Puts a whole tree into the user's own group. An empty result means success; otherwise it names
// the call and the path that failed.
std::string regroup(const std::string& home) {
    regroupFailure.clear();
    // FTW_PHYS keeps the walk from following links, so it stays inside the tree; 32 bounds the
    // directories held open at once.
    if (::nftw(home.c_str(), madeUnderUmask0002, 32, FTW_PHYS) != 0) {
        return "nftw " + home;
    }
    return regroupFailure;
}

// The ids of the items offered by default, in the form that prepare takes as its selection.
std::set<std::string> recommended(const CleanupScanReport& report) {
    std::set<std::string> ids;
    for (const CleanupCandidate& item : report.items) {
        if (item.eligibility.kind == CleanupEligibility::Kind::recommended) {
            ids.insert(item.id);
        }
    }
    return ids;
}

// "<path> <status>[: reason]" per item of a removal, paths relative to the home.
std::vector<std::string> removalLines(const RemovalResult& result, const std::string& home) {
    // Relative paths let the removals of two homes in different folders be compared line by line.
    std::vector<std::string> lines;
    for (const RemovalItemResult& item : result.items) {
        // Every status other than deleted is written as kept, together with its reason.
        const bool gone = item.status.kind == RemovalStatus::Kind::deleted;
        lines.push_back(test::relativeTo(home, item.originalURL) +
                        (gone ? " deleted" : " kept: " + item.status.reason));
    }
    return lines;
}

class CleanupServiceOwnGroup : public ::testing::Test {
protected:
    // Both homes get the same content and only the second is regrouped, so a difference between
    // their reports comes from group and mode. Giving files to a group the process is not in takes
    // privileges, so a failure is handed to the skip macro.
    void SetUp() override {
        test::buildEveryRootFamily(usual.home);
        test::buildEveryRootFamily(ownGroupHome.home);
        SORVEL_SKIP_IF_REFUSED(regroup(ownGroupHome.home.home()));
    }

    // Members are built in this order and destroyed in reverse: the records exist before the
    // override that uses them, and the override is in place before either rig is made and until
    // both are gone. The test keeps the shared pointer to swap the records and count the readings.
    std::shared_ptr<test::ListedAccounts> database = std::make_shared<test::ListedAccounts>(accounts(false));
    platform::AccountDatabaseOverride replaced{database};
    test::ScanRig usual;
    test::ScanRig ownGroupHome;
};

TEST_F(CleanupServiceOwnGroup, IsRecommendedAndDeletedAsTheSameHomeMadeUnderTheUsualUmask) {
    // Without these modes the two homes would be alike and the comparison below would prove
    // nothing.
    ASSERT_EQ(test::permissionBits(ownGroupHome.home / ".npm/_cacache"), 0775u)
        << "the fixture is group-writable";
    ASSERT_EQ(test::permissionBits(ownGroupHome.home / ".npm/_cacache/data"), 0664u);
    const CleanupScanReport usualReport = usual.scan();
    EXPECT_EQ(database->reads(), 0) << "nothing group-writable, nothing to ask";
    const CleanupScanReport ownGroupReport = ownGroupHome.scan();
    EXPECT_EQ(database->reads(), 1) << "one reading for every entry of the scan";
    // Keeps the equality below from holding between two nearly empty reports.
    ASSERT_GE(recommended(usualReport).size(), 8u) << ::testing::PrintToString(usual.lines(usualReport));
    EXPECT_EQ(ownGroupHome.lines(ownGroupReport), usual.lines(usualReport));

    const CleanupRemovalPlan usualPlan = usual.rig.service.prepare(usualReport, recommended(usualReport));
    const CleanupRemovalPlan ownGroupPlan =
        ownGroupHome.rig.service.prepare(ownGroupReport, recommended(ownGroupReport));
    // Nothing offered by the scan may drop out while the plan is prepared.
    EXPECT_TRUE(ownGroupPlan.skippedItems.empty());
    // remove takes only the id of a plan, so each plan goes back to the service that prepared it.
    const std::vector<std::string> usualRemoval =
        removalLines(usual.rig.service.remove(usualPlan.id), usual.home.home());
    const std::vector<std::string> ownGroupRemoval =
        removalLines(ownGroupHome.rig.service.remove(ownGroupPlan.id), ownGroupHome.home.home());
    EXPECT_EQ(ownGroupRemoval, usualRemoval);
    // Equal lists could both be short; the count ties the removal to everything that was offered,
    // and the loop below requires each item to be gone.
    EXPECT_EQ(ownGroupRemoval.size(), recommended(usualReport).size());
    for (const std::string& line : ownGroupRemoval) {
        EXPECT_TRUE(line.ends_with(" deleted")) << line;
    }
    EXPECT_FALSE(test::entryExists(ownGroupHome.home / ".npm/_cacache"));
    // The cookie file lies in a cache folder too, yet must outlive the cleaning.
    EXPECT_TRUE(test::entryExists(ownGroupHome.home / "Library/Caches/com.example.notes/cookies.sqlite"));
}

TEST_F(CleanupServiceOwnGroup, OnceAnotherUserJoinsTheGroupNothingIsOfferedAndTheReasonSaysWhy) {
    // The member joins before the first scan, so here the scan itself has to notice it.
    database->replace(accounts(true));
    const CleanupScanReport report = ownGroupHome.scan();
    EXPECT_TRUE(recommended(report).empty()) << ::testing::PrintToString(ownGroupHome.lines(report));
    const std::vector<std::string> lines = ownGroupHome.lines(report);
    // The reason must appear twice, as a warning on the folder and in the state of the whole
    // developer category, which is then only partial.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "warning .npm | " + joinedReason), lines.end())
        << ::testing::PrintToString(lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "state developer | partial(" + joinedReason + ")"),
              lines.end());
}

// The preparation and the deletion each read the database again: a member added after
// the scan, or after the preparation, keeps every item, with the group's reason.
TEST_F(CleanupServiceOwnGroup, AMemberAddedAfterTheScanKeepsEveryItem) {
    const CleanupScanReport report = ownGroupHome.scan();
    const std::set<std::string> offered = recommended(report);
    ASSERT_GE(offered.size(), 8u);
    // Read before any attempt, to be compared once both have been refused.
    const std::string kept = test::readFile(ownGroupHome.home / ".npm/_cacache/data");

    database->replace(accounts(true));
    std::set<std::string> skipped;
    // With every item refused, prepare may return an empty plan or throw an error that carries the
    // plan; both are accepted, and the skips are collected either way.
    try {
        const CleanupRemovalPlan plan = ownGroupHome.rig.service.prepare(report, offered);
        for (const CleanupPreparationSkip& skip : plan.skippedItems) {
            skipped.insert(skip.message);
        }
        EXPECT_TRUE(plan.items.empty());
    } catch (const CleanupPreparationUnavailable& error) {
        for (const CleanupPreparationSkip& skip : error.plan().skippedItems) {
            skipped.insert(skip.message);
        }
    }
    // As a set, equal messages fall into one, so this demands at least one skip and no other
    // reason among them.
    EXPECT_EQ(skipped, std::set<std::string>{joinedReason});

    // Second half: the member leaves, a new scan and plan succeed, and the member returns only
    // between prepare and remove.
    database->replace(accounts(false));
    const CleanupScanReport again = ownGroupHome.scan();
    const CleanupRemovalPlan plan = ownGroupHome.rig.service.prepare(again, recommended(again));
    // The same number as at first also shows that the refused attempt took nothing away; without
    // items in the plan the loop below would check nothing.
    ASSERT_EQ(plan.items.size(), offered.size());
    database->replace(accounts(true));
    for (const std::string& line :
         removalLines(ownGroupHome.rig.service.remove(plan.id), ownGroupHome.home.home())) {
        EXPECT_TRUE(line.ends_with(" kept: " + joinedReason)) << line;
    }
    EXPECT_EQ(test::readFile(ownGroupHome.home / ".npm/_cacache/data"), kept);
}

// The projects tab over two projects made under a umask of 0002: both node_modules
// folders are offered and go, their sources stay.
TEST_F(CleanupServiceOwnGroup, TheProjectsTabRemovesTheArtifactsOfTheUsersOwnGroup) {
    const test::CatalogHome& home = ownGroupHome.home;
    for (const std::string project : {"projects/web", "projects/api"}) {
        home.file(project + "/package.json", "{}");
        home.file(project + "/src/index.js", "code");
        // The dates are set from the inside out and after all files are made, because creating an
        // entry renews the modification time of its folder.
        test::oldFolder(home, project + "/node_modules/left-pad");
        test::dateEntry(home / (project + "/node_modules"), test::oldEntry);
        test::dateEntry(home / project, test::oldEntry);
    }
    // These projects are newer than the regrouping in SetUp, so they need their own. Changing
    // group and mode leaves the modification times just set alone.
    SORVEL_SKIP_IF_REFUSED(regroup(home / "projects"));
    ASSERT_EQ(test::permissionBits(home / "projects/web/node_modules"), 0775u);
    std::vector<std::string> removed;
    for (const std::string project : {"projects/api", "projects/web"}) {
        const CleanupScanReport report = ownGroupHome.rig.service.scanManual(
            URL::fileURL(home / project, true), ExclusionScope::projects, {}, {}, {});
        std::set<std::string> offered;
        for (const CleanupCandidate& item : report.items) {
            // Takes whatever may be selected, not just what is recommended, unlike the tests
            // above.
            if (item.eligibility.canSelect()) {
                offered.insert(item.id);
            }
        }
        // Exactly one item for each project: node_modules is offered, while package.json and src
        // are not.
        ASSERT_EQ(offered.size(), 1u) << ::testing::PrintToString(ownGroupHome.lines(report));
        const CleanupRemovalPlan plan = ownGroupHome.rig.service.prepare(report, offered);
        for (std::string& line : removalLines(ownGroupHome.rig.service.remove(plan.id), home.home())) {
            removed.push_back(std::move(line));
        }
    }
    // The order is that of the loop above, api before web.
    EXPECT_EQ(removed, (std::vector<std::string>{"projects/api/node_modules deleted",
                                                 "projects/web/node_modules deleted"}));
    EXPECT_EQ(test::readFile(home / "projects/web/src/index.js"), "code");
    EXPECT_TRUE(test::entryExists(home / "projects/api/package.json"));
}

} // namespace
} // namespace sorvel::cleanup_service_own_group_test
