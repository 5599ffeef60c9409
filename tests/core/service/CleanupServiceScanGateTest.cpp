/*
 * Exercises the gate that lets the cleanup service run one scan at a time. HeldScan starts a scan
 * on a worker thread and parks it inside its activity snapshot, so a test can call the service
 * while an operation is under way. The tests follow the running operation's id and the stored
 * report ids, which refused scans must leave alone and a finished scan must clear and extend. The
 * remaining tests run scans one after another, directly and through the CleanupServicing base.
 */
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <core/service/CleanupServiceScanSupport.hpp>

namespace sorvel::cleanup_service_scan_gate_test {
namespace {

using Testing = CleanupServiceTesting;

// Expected twice in a busy report, as the reason of the caches state and as the text of the
// warning.
const std::string busy = "Другая операция очистки ещё выполняется";

// The first scan waits in its scan snapshot, with the gate held and no lock taken.
struct HeldScan {
    // The hold must be set before the worker starts, or the scan could pass the snapshot
    // unhindered. The final wait ensures that the scan has reached it before a test goes on.
    HeldScan() {
        activity->holdSnapshot();
        scan.oldFile("tmp/scratch/a");
        scan.age("tmp/scratch");
        worker = std::jthread([this] { first = scan.scan(); });
        activity->waitUntilSnapshotHeld();
    }
    // Needed before the members are destroyed: the jthread joins in its destructor and would wait
    // forever on a held snapshot. After a test that released early, this is a second release.
    ~HeldScan() { activity->releaseSnapshot(); }

    std::shared_ptr<test::SequencedScanSnapshots> activity =
        std::make_shared<test::SequencedScanSnapshots>(std::vector<std::shared_ptr<CleanupActivityChecking>>{
            std::make_shared<test::ScriptedActivityChecker>()});
    test::ScanRig scan{activity};
    std::optional<CleanupScanReport> first;
    // Declared last so that it is destroyed, and joined, before the members its thread uses.
    std::jthread worker;
};

TEST(CleanupServiceScanGate, ASecondScanGetsTheBusyReportAtOnceWhileTheFirstWaits) {
    HeldScan held;
    const std::optional<UUID> running = Testing::operationID(held.scan.rig.service);
    ASSERT_TRUE(running);
    // Files and smart both report the clean scope; each of the other three reports the scope of
    // its own name.
    const struct {
        CleanupScanMode mode;
        ExclusionScope scope;
    } cases[] = {{CleanupScanMode::files, ExclusionScope::clean},
                 {CleanupScanMode::smart, ExclusionScope::clean},
                 {CleanupScanMode::projects, ExclusionScope::projects},
                 {CleanupScanMode::installers, ExclusionScope::installers},
                 {CleanupScanMode::disk, ExclusionScope::disk}};
    for (const auto& c : cases) {
        test::ProgressRecord progress;
        const CleanupScanReport report = held.scan.rig.service.scan(c.mode, {}, progress.handler(), {});
        EXPECT_EQ(report.mode, c.mode);
        EXPECT_EQ(report.scope, c.scope) << rawValue(c.mode);
        EXPECT_EQ(
            held.scan.lines(report),
            (std::vector<std::string>{"state caches | unavailable(" + busy + ")", "warning - | " + busy}));
        EXPECT_TRUE(report.roots.empty());
        EXPECT_TRUE(progress.values().empty());
        EXPECT_TRUE(Testing::storedReportIDs(held.scan.rig.service).empty());
        EXPECT_EQ(Testing::operationID(held.scan.rig.service), running);
    }
    // Access preparation is not gated: it runs to its end beside the waiting scan.
    const CleanupAccessPreparation access = held.scan.rig.service.prepareAccess({});
    EXPECT_TRUE(std::holds_alternative<CleanupAccessPreparation::Ready>(access.value));
    EXPECT_EQ(Testing::operationID(held.scan.rig.service), running);

    // The join can return only after the release, and first may be read only after the join,
    // because the worker writes it.
    held.activity->releaseSnapshot();
    held.worker.join();
    ASSERT_TRUE(held.first);
    EXPECT_EQ(held.first->items.size(), 1U);
    EXPECT_FALSE(Testing::operationID(held.scan.rig.service));
    EXPECT_EQ(Testing::storedReportIDs(held.scan.rig.service), (std::vector<UUID>{held.first->id}));
}

TEST(CleanupServiceScanGate, TheGateOpensOnceTheReportIsFiledAndANewScanRuns) {
    test::ScanRig scan;
    scan.oldFile("tmp/scratch/a");
    scan.age("tmp/scratch");
    const CleanupScanReport first = scan.scan();
    const CleanupScanReport second = scan.scan(CleanupScanMode::smart);
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(second.mode, CleanupScanMode::smart);
    EXPECT_EQ(second.items.size(), 1U);
    // The second report is stored beside the first and does not replace it.
    EXPECT_EQ(Testing::storedReportIDs(scan.rig.service).size(), 2U);
    EXPECT_FALSE(Testing::operationID(scan.rig.service));
}

TEST(CleanupServiceScanGate, TheServiceAnswersTheWorkspaceThroughItsProtocol) {
    test::ScanRig scan;
    scan.oldFile("tmp/scratch/a");
    scan.age("tmp/scratch");
    CleanupServicing& servicing = scan.rig.service;
    const CleanupScanReport report = servicing.scan(CleanupScanMode::files, {}, {});
    ASSERT_EQ(report.items.size(), 1U);
    EXPECT_EQ(report.items[0].id, scan.home / "tmp/scratch");
    test::ProgressRecord progress;
    // The first scan removed nothing, so the same item is found again, now with progress values
    // reaching the handler.
    const CleanupScanReport withProgress = servicing.scan(CleanupScanMode::files, {}, progress.handler(), {});
    EXPECT_EQ(withProgress.items.size(), 1U);
    EXPECT_FALSE(progress.values().empty());
}

} // namespace
} // namespace sorvel::cleanup_service_scan_gate_test
