#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/plans/PlanTestSupport.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_service_prepare_test {
namespace {

using Testing = CleanupServiceTesting;

const std::string invalid = "core: Выбранные файлы недоступны или не подтверждены";
const std::string busy = "core: Другая операция очистки ещё выполняется";

class CleanupServicePrepare : public ::testing::Test {
protected:
    void SetUp() override {
        test::makeFolder(folder / "home");
        test::makeFolder(folder / "home/c");
    }

    // A folder item holding one file of `contents`.
    std::string makeItem(const std::string& name, const std::string& contents = "data") const {
        const std::string path = folder / ("home/c/" + name);
        test::makeFolder(path);
        test::writeFile(path + "/f", contents);
        return path;
    }

    // The plan, or the failure as `outcome` renders it.
    std::string prepareOutcome(const CleanupScanReport& report, const std::set<std::string>& ids,
                               std::optional<CleanupRemovalPlan>* plan = nullptr) {
        return test::outcome([&] {
            CleanupRemovalPlan made = rig.service.prepare(report, ids);
            if (plan) {
                plan->emplace(std::move(made));
            }
        });
    }

    test::TemporaryFolder folder;
    test::PlanRig rig{folder / "home"};
};

TEST_F(CleanupServicePrepare, PlansTheSelectionInReportOrderSizedByItsFreshSnapshots) {
    const std::string a = makeItem("a", "12345");
    const std::string b = makeItem("b", "123");
    const std::string c = makeItem("c");
    CleanupCandidate first =
        test::candidateFor(a, true, CleanupEligibility::recommended(), std::nullopt, std::nullopt);
    CleanupCandidate second =
        test::candidateFor(b, true, CleanupEligibility::requiresSelection("Вручную"), std::nullopt, 999);
    second.containsPersonalData = true;
    const CleanupScanReport report = test::fileReport(rig, ExclusionScope::clean,
                                                      {{first, test::toolCacheOf(a)},
                                                       {second, std::nullopt},
                                                       {test::candidateFor(c, true), test::toolCacheOf(c)}});

    std::optional<CleanupRemovalPlan> plan;
    ASSERT_EQ(prepareOutcome(report, {second.id, first.id}, &plan), "");
    ASSERT_EQ(plan->items.size(), 2u);
    EXPECT_EQ(plan->items[0].id, first.id) << "report order, not selection order";
    EXPECT_EQ(plan->items[1].id, second.id);
    EXPECT_EQ(plan->items[1].size, 999u) << "the candidates are copied unchanged";
    EXPECT_EQ(plan->totalSize, 8u)
        << "the fresh snapshots' sizes, not the candidates' absent or partial ones";
    EXPECT_EQ(plan->scope, ExclusionScope::clean);
    EXPECT_TRUE(plan->containsPersonalData);
    EXPECT_TRUE(plan->unverifiedHandleItemIDs.empty());
    EXPECT_TRUE(plan->skippedItems.empty());
    EXPECT_EQ(rig.snapshots(), 2) << "one collection before the first pass, one for the second";

    const auto stored = Testing::storedPlan(rig.service, plan->id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->snapshots, (std::set<std::string>{first.id, second.id}));
    EXPECT_EQ(stored->contexts, (std::set<std::string>{first.id})) << "only the planned items' contexts";

    // The same report again: a second plan, both kept, the report still filed.
    std::optional<CleanupRemovalPlan> again;
    ASSERT_EQ(prepareOutcome(report, {first.id}, &again), "");
    EXPECT_NE(again->id, plan->id);
    EXPECT_EQ(Testing::storedPlanIDs(rig.service).size(), 2u);
    EXPECT_EQ(again->totalSize, 5u);
    EXPECT_FALSE(again->containsPersonalData);
    EXPECT_TRUE(Testing::storedReport(rig.service, report.id));
    EXPECT_FALSE(Testing::operationID(rig.service)) << "the gate is open again";
}

TEST_F(CleanupServicePrepare, RefusesASelectionItCannotUseAndChangesNothing) {
    const std::string a = makeItem("a");
    const std::string b = makeItem("b");
    const std::string kept = makeItem("kept");
    const std::string unseen = makeItem("unseen");
    const CleanupCandidate first = test::candidateFor(a, true);
    const CleanupCandidate inner = test::candidateFor(a + "/f", false);
    const CleanupCandidate second = test::candidateFor(b, true);
    const CleanupCandidate protectedItem =
        test::candidateFor(kept, true, CleanupEligibility::protected_("Защищено"));
    const CleanupCandidate unavailable =
        test::candidateFor(kept, true, CleanupEligibility::unavailable("Недоступно"));
    const CleanupCandidate withoutSnapshot = test::candidateFor(unseen, true);
    const CleanupScanReport report = test::fileReport(
        rig, ExclusionScope::clean,
        {{first}, {inner}, {second}, {protectedItem}, {withoutSnapshot, std::nullopt, false}});
    const CleanupScanReport other = test::fileReport(rig, ExclusionScope::clean, {{unavailable}});
    CleanupScanReport unknown = report;
    unknown.id = UUID::random();

    struct Case {
        std::string name;
        const CleanupScanReport& report;
        std::set<std::string> ids;
    };
    const std::vector<Case> cases = {
        {"a report never filed", unknown, {first.id}},
        {"an empty selection", report, {}},
        {"an id the report does not hold", report, {first.id, "/elsewhere"}},
        {"a folder and an item below it", report, {first.id, inner.id}},
        {"a protected item", report, {second.id, protectedItem.id}},
        {"an unavailable item", other, {unavailable.id}},
        {"an item without a scan snapshot", report, {second.id, withoutSnapshot.id}},
    };
    for (const Case& c : cases) {
        const int reads = rig.rules.reads();
        EXPECT_EQ(prepareOutcome(c.report, c.ids), invalid) << c.name;
        EXPECT_EQ(rig.rules.reads(), reads) << c.name << ": refused before any item was re-checked";
        EXPECT_TRUE(Testing::storedPlanIDs(rig.service).empty()) << c.name;
        EXPECT_FALSE(Testing::operationID(rig.service)) << c.name;
    }
    EXPECT_EQ(Testing::storedReportIDs(rig.service).size(), 2u) << "the filed reports stay";
    EXPECT_EQ(rig.snapshots(), 0);
    EXPECT_TRUE(test::entryExists(a + "/f"));
}

TEST_F(CleanupServicePrepare, AnswersBusyWhileAnotherOperationHoldsTheGate) {
    const CleanupCandidate item = test::candidateFor(makeItem("a"), true);
    const CleanupScanReport report = test::fileReport(rig, ExclusionScope::clean, {{item}});
    {
        const auto ticket = Testing::beginOperation(rig.service);
        ASSERT_TRUE(ticket);
        EXPECT_EQ(prepareOutcome(report, {item.id}), busy);
        EXPECT_EQ(Testing::operationID(rig.service), ticket->id())
            << "the gate stays with the running operation";
        EXPECT_EQ(rig.rules.reads(), 0);
        EXPECT_EQ(rig.snapshots(), 0);
    }
    EXPECT_EQ(prepareOutcome(report, {item.id}), "");
}

// The workspace reaches the service through its protocol: the stop it hands on ends
// the preparation there, and the gate is open for the next operation.
TEST_F(CleanupServicePrepare, AStopHandedThroughTheProtocolEndsThePreparation) {
    const CleanupCandidate item = test::candidateFor(makeItem("a"), true);
    const CleanupScanReport report = test::fileReport(rig, ExclusionScope::clean, {{item}});
    CleanupServicing& servicing = rig.service;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(test::outcome([&] { servicing.prepare(report, {item.id}, stop.get_token()); }), "cancelled");
    EXPECT_TRUE(Testing::storedPlanIDs(rig.service).empty());
    EXPECT_FALSE(Testing::operationID(rig.service));
    EXPECT_EQ(prepareOutcome(report, {item.id}), "");
}

TEST_F(CleanupServicePrepare, AReportDroppedByTheSeventeenthCannotBePrepared) {
    const CleanupCandidate item = test::candidateFor(makeItem("a"), true);
    const CleanupScanReport first = test::fileReport(rig, ExclusionScope::clean, {{item}});
    for (int i = 0; i < 15; ++i) {
        test::fileReport(rig, ExclusionScope::clean, {});
    }
    EXPECT_EQ(prepareOutcome(first, {item.id}), "") << "16 reports are all kept";
    const CleanupScanReport seventeenth = test::fileReport(rig, ExclusionScope::clean, {{item}});
    EXPECT_EQ(prepareOutcome(first, {item.id}), invalid);
    EXPECT_EQ(prepareOutcome(seventeenth, {item.id}), "");
}

TEST_F(CleanupServicePrepare, ATotalBeyondSixtyFourBitsIsRefused) {
    // Three sparse files of the largest size a file may have; only tmpfs allows it.
    const std::string mount = folder / "home/c/big";
    test::makeFolder(mount);
    SORVEL_SKIP_IF_REFUSED(test::isRoot() ? test::mountTmpfs(mount) : "not root");
    ASSERT_EQ(::chmod(mount.c_str(), 0755), 0);
    std::vector<test::ReportItem> items;
    std::set<std::string> ids;
    for (const char* name : {"x", "y", "z"}) {
        const std::string path = mount + "/" + name;
        test::writeFile(path);
        if (::truncate(path.c_str(), std::numeric_limits<off_t>::max()) != 0) {
            test::unmount(mount);
            GTEST_SKIP() << "the sandbox refused a file of 2^63-1 bytes";
        }
        items.push_back({test::candidateFor(path, false)});
        ids.insert(items.back().candidate.id);
    }
    const CleanupScanReport report = test::fileReport(rig, ExclusionScope::clean, items);

    EXPECT_EQ(prepareOutcome(report, ids), invalid);
    EXPECT_TRUE(Testing::storedPlanIDs(rig.service).empty());
    std::optional<CleanupRemovalPlan> plan;
    EXPECT_EQ(prepareOutcome(report, {items[0].candidate.id, items[1].candidate.id}, &plan), "")
        << "two of them still fit";
    if (plan) {
        EXPECT_EQ(plan->totalSize, 2 * static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()));
    }
    test::unmount(mount);
}

} // namespace
} // namespace sorvel::cleanup_service_prepare_test
