/*
 * Checks how a keyed report finds the row of a candidate. The helpers build reports from bare
 * paths, and lookups are then made with the report's own items, a copy, an unknown item and items
 * of another report. Paths may repeat, which gives several rows one id.
 */
#include <gtest/gtest.h>

#include <app/state/workspace/KeyedCleanupReport.hpp>

namespace sorvel {
namespace {

// Only the path varies, and two items built from equal paths get equal ids, as the test asserts.
CleanupCandidate keyedItem(const std::string& path) {
    return CleanupCandidate(URL::fileURL(path), CleanupCategory::caches, std::nullopt, std::nullopt, 1, false,
                            std::nullopt, "", false, CleanupEligibility::recommended(), std::nullopt);
}

SharedCleanupReport keyedReport(const std::vector<std::string>& paths) {
    std::vector<CleanupCandidate> candidates;
    for (const std::string& path : paths) {
        candidates.push_back(keyedItem(path));
    }
    return KeyedCleanupReport::make(CleanupScanReport{UUID::random(),
                                                      Date{},
                                                      CleanupScanMode::files,
                                                      ExclusionScope::clean,
                                                      {},
                                                      std::move(candidates),
                                                      {},
                                                      {},
                                                      {}});
}

// A candidate names the row its id names, whether it is the report's own item, a copy of
// one or an item of another report: the report's own items are only found faster.
TEST(KeyedCleanupReportTest, ACandidateIsFoundAtTheFirstRowOfItsID) {
    // "/a" stands at rows 0 and 2, so a lookup with row 2 must answer 0, not the position of the
    // item passed in.
    const SharedCleanupReport report = keyedReport({"/a", "/b", "/a", "/c"});
    const std::vector<CleanupCandidate>& rows = report->items();
    ASSERT_EQ(rows[0].id, rows[2].id);

    EXPECT_EQ(report->indexOf(rows[1]), 1u);
    EXPECT_EQ(report->indexOf(rows[3]), 3u);
    EXPECT_EQ(report->indexOf(rows[2]), 0u) << "the second item of an id is found where the id is";

    // A copy lives at another address, so it can be found only through its id.
    const CleanupCandidate copy = rows[3];
    EXPECT_EQ(report->indexOf(copy), 3u);
    EXPECT_EQ(report->indexOf(keyedItem("/missing")), std::nullopt);

    // Here "/c" is row 0 and "/a" row 1, but the answers are the rows of the first report, 3 and
    // 0.
    const SharedCleanupReport other = keyedReport({"/c", "/a"});
    EXPECT_EQ(report->indexOf(other->items()[0]), 3u);
    EXPECT_EQ(report->indexOf(other->items()[1]), 0u);
    EXPECT_EQ(keyedReport({})->indexOf(rows[0]), std::nullopt);
}

} // namespace
} // namespace sorvel
