#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <core/service/CleanupServiceScanSupport.hpp>

namespace sorvel::cleanup_service_scan_session_test {
namespace {

using Testing = CleanupServiceTesting;
using Lines = std::vector<std::string>;

// The scan as a smart cleanup runs it: under an open session, in mode smart, with
// one scripted scan snapshot.
struct SessionScan {
    SessionScan() { Testing::openSession(scan.rig.service, id); }

    CleanupScanReport run() {
        return Testing::scanStored(scan.rig.service, CleanupScanMode::smart, {}, scan.progress.handler());
    }
    bool exists(const std::string& relative) const {
        struct stat status {};
        return ::lstat((scan.home / relative).c_str(), &status) == 0;
    }

    std::shared_ptr<test::ScriptedActivityChecker> snapshot =
        std::make_shared<test::ScriptedActivityChecker>();
    std::shared_ptr<test::SequencedScanSnapshots> activity = std::make_shared<test::SequencedScanSnapshots>(
        std::vector<std::shared_ptr<CleanupActivityChecking>>{snapshot});
    test::ScanRig scan{activity};
    const UUID id = UUID::random();
};

// A stop while the first target is judged: that target is still booked, no other
// target or root is visited, there is no final check, and every category not already
// partial says that the cleanup stopped first.
TEST(CleanupServiceScanSession, AStopDuringTheScanEndsItBeforeTheNextEntry) {
    SessionScan session;
    test::oldFolder(session.scan.home, "Library/Caches/com.example.other");
    test::oldFolder(session.scan.home, "Library/Caches/com.example.tool");
    test::oldFolder(session.scan.home, "tmp/scratch");
    session.snapshot->hold(test::Question::observation);
    std::optional<CleanupScanReport> report;
    std::jthread worker([&] { report = session.run(); });
    session.snapshot->waitUntilHeld();
    Testing::requestStop(session.scan.rig.service);
    session.snapshot->release();
    worker.join();

    ASSERT_TRUE(report);
    Lines expected{"item Library/Caches/com.example.other | caches | recommended | - | 3"};
    for (const CleanupCategory category : EnumCases<CleanupCategory>::all) {
        expected.push_back("state " + std::string(rawValue(category)) +
                           " | partial(Очистка остановлена до завершения проверки)");
    }
    EXPECT_EQ(session.scan.lines(*report), expected);
    EXPECT_EQ(session.activity->handedOut(), 1U);
    for (const auto& call : session.snapshot->calls()) {
        EXPECT_EQ(call.path, session.scan.home / "Library/Caches/com.example.other");
    }
    // Stopped sessions delete nothing.
    EXPECT_TRUE(session.exists("Library/Caches/com.example.other"));
}

// Without a stop the recommended items go while the scan runs and leave the report;
// what stays is what may not go.
TEST(CleanupServiceScanSession, ItemsDeletedDuringTheScanLeaveTheReport) {
    SessionScan session;
    test::oldFolder(session.scan.home, "Library/Caches/com.example.tool");
    test::oldFolder(session.scan.home, "tmp/scratch");
    test::oldFolder(session.scan.home, "Library/Caches/com.apple.Music");
    const CleanupScanReport report = session.run();

    EXPECT_EQ(test::withoutComplete(session.scan.lines(report)),
              (Lines{"item Library/Caches/com.apple.Music | caches | protected(Личные данные медиатеки "
                     "сохраняются без чтения) | sensitiveData | -"}));
    EXPECT_FALSE(session.exists("Library/Caches/com.example.tool"));
    EXPECT_FALSE(session.exists("tmp/scratch"));
    EXPECT_TRUE(session.exists("Library/Caches/com.apple.Music/data"));
    const auto state = Testing::session(session.scan.rig.service);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->deletedIDs, (std::set<std::string>{session.scan.home / "Library/Caches/com.example.tool",
                                                        session.scan.home / "tmp/scratch"}));
    const auto references = Testing::storedReferences(session.scan.rig.service, report.id);
    ASSERT_TRUE(references);
    EXPECT_TRUE(references->first.empty());
    EXPECT_TRUE(references->second.empty());
}

// A place the session already took up (through another root or target) is neither
// judged nor reported again.
TEST(CleanupServiceScanSession, APlaceTheSessionHasSeenIsPassedOver) {
    SessionScan session;
    test::oldFolder(session.scan.home, "tmp/scratch");
    test::oldFolder(session.scan.home, "tmp/other");
    const URL seen = URL::fileURL(session.scan.home / "tmp/scratch");
    ASSERT_FALSE(Testing::streamingSeen(session.scan.rig.service, seen));
    const CleanupScanReport report = session.run();
    EXPECT_TRUE(test::withoutComplete(session.scan.lines(report)).empty());
    for (const auto& call : session.snapshot->calls()) {
        EXPECT_EQ(call.path, session.scan.home / "tmp/other");
    }
    EXPECT_TRUE(session.exists("tmp/scratch/data"));
    EXPECT_FALSE(session.exists("tmp/other"));
}

} // namespace
} // namespace sorvel::cleanup_service_scan_session_test
