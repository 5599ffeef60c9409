/*
 * Checks the texts and counts on the overview's disk, system, applications, cleanup and recent
 * removal cards. The functions take plain values, so the tests need no fixture and no event loop,
 * and two helpers build reports in which only the fields that matter vary. Expected sizes and
 * object counts come from the presentation functions metricSize, measuredCleanup and objectCount,
 * so those checks pin which value or item is chosen and not how it is formatted.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <app/presentation/cleanup/CleanupPresentation.hpp>
#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/presentation/common/ObjectCount.hpp>
#include <app/state/window/OverviewValues.hpp>
#include <support/CleanupItemFixtures.hpp>

namespace sorvel {
namespace {

// The disk figure defaults to empty so that the system card tests can pass the CPU load alone.
SystemStatusReport status(std::optional<double> cpu,
                          std::optional<std::uint64_t> diskAvailable = std::nullopt) {
    SystemStatusReport report;
    report.cpuPercent = cpu;
    report.diskAvailable = diskAvailable;
    return report;
}

// Everything but the available space is fixed, so a difference between two results can come only
// from that field.
DiskUsageReport disk(std::optional<std::uint64_t> available) {
    return DiskUsageReport{.root = URL::fileURL("/home/u", true),
                           .capacity = std::nullopt,
                           .available = available,
                           .measuredSize = std::nullopt,
                           .items = {},
                           .warnings = {},
                           .isComplete = true};
}

TEST(OverviewValues, TheDiskCardTakesTheDiskReportThenTheStatusSample) {
    EXPECT_EQ(overviewDiskValue(std::nullopt, std::nullopt), "Недоступно");
    EXPECT_EQ(overviewDiskValue(disk(std::nullopt), std::nullopt), "Недоступно");
    // A disk report without an available figure counts as no report, and the status sample's
    // 2'000'000'000 is used. On the next line both have a figure and the disk report's
    // 5'000'000'000 wins.
    EXPECT_EQ(overviewDiskValue(disk(std::nullopt), status(1.0, 2'000'000'000)), metricSize(2'000'000'000));
    EXPECT_EQ(overviewDiskValue(disk(5'000'000'000), status(1.0, 2'000'000'000)), metricSize(5'000'000'000));
    EXPECT_EQ(overviewDiskValue(std::nullopt, status(1.0, std::nullopt)), "Недоступно");
}

TEST(OverviewValues, TheSystemCardReadsNoNumberAsUnavailable) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(overviewSystemValue(std::nullopt), "Недоступно");
    EXPECT_EQ(overviewSystemValue(status(std::nullopt)), "Недоступно");
    // These optionals do hold a value, so testing for presence is not enough: a value that is not
    // finite must also read as unavailable.
    EXPECT_EQ(overviewSystemValue(status(nan)), "Недоступно");
    EXPECT_EQ(overviewSystemValue(status(infinity)), "Недоступно");
    EXPECT_EQ(overviewSystemValue(status(-infinity)), "Недоступно");
    // The load is rounded to a whole number, 12.4 to 12 and 99.6 to 100, and a no-break space
    // keeps the percent sign on the same line. Zero is a real reading and not a missing one.
    EXPECT_EQ(overviewSystemValue(status(12.4)), "12\u00A0%");
    EXPECT_EQ(overviewSystemValue(status(99.6)), "100\u00A0%");
    EXPECT_EQ(overviewSystemValue(status(0.0)), "0\u00A0%");
}

TEST(OverviewValues, TheApplicationsCardWaitsOnlyForTheFirstScan) {
    // The waiting text needs both the flag and a count of zero. With 12 applications already
    // known, a raised flag leaves the number in place.
    EXPECT_EQ(overviewApplicationsValue(true, 0), "Проверка…");
    EXPECT_EQ(overviewApplicationsValue(false, 0), "0");
    EXPECT_EQ(overviewApplicationsValue(true, 12), "12");
    EXPECT_EQ(overviewApplicationsValue(false, 1234), "1234");
}

TEST(OverviewValues, TheCleanupCardCountsRecommendedItemsOfCompleteCategoriesThatNoRuleExcludes) {
    using test::makeItem;
    CleanupScanReport report{
        UUID::random(), Date{}, CleanupScanMode::smart, ExclusionScope::clean, {}, {}, {}, {}, {}};
    // Only a and b may count. The third item needs a choice, the log belongs to a partial
    // category, and the developer item's category has no state below. Items a and b name no
    // category, so the test relies on makeItem placing them among the caches.
    report.items = {
        makeItem({.path = "/home/u/.cache/a", .size = 1'000'000}),
        makeItem({.path = "/home/u/.cache/b", .size = 2'000'000}),
        makeItem({.path = "/home/u/.cache/choose", .eligibility = test::needsChoice()}),
        makeItem({.path = "/home/u/.npm/_logs/x.log", .category = CleanupCategory::logs}),
        makeItem({.path = "/home/u/.gradle/caches", .category = CleanupCategory::developer}),
    };
    report.categoryStates = {{CleanupCategory::caches, CleanupCategoryState::complete()},
                             {CleanupCategory::logs, CleanupCategoryState::partial("Частично")}};
    const auto none = [](std::size_t) {
        return false;
    };
    const std::vector<CleanupCandidate> ready = overviewReadyItems(report, none);
    ASSERT_EQ(ready.size(), 2u) << "a partial category and a category without a state are left out";
    EXPECT_EQ(ready[0].url.path(), "/home/u/.cache/a");
    EXPECT_EQ(ready[1].url.path(), "/home/u/.cache/b");
    EXPECT_EQ(overviewCleanupValue(&report, none), measuredCleanup(ready));

    // The predicate receives a row number and not an item; excluding row 0 leaves one of the two
    // ready items.
    const auto firstExcluded = [](std::size_t row) {
        return row == 0;
    };
    ASSERT_EQ(overviewReadyItems(report, firstExcluded).size(), 1u);
    const auto all = [](std::size_t) {
        return true;
    };
    // Three outcomes stay distinct: a sum when something is ready, this text when a report offers
    // nothing, and another when there is no report.
    EXPECT_EQ(overviewCleanupValue(&report, all), "Нет доступных объектов");
    EXPECT_EQ(overviewCleanupValue(nullptr, none), "Не проверено");
    // The items are still in the report, but without a category state none of them is ready.
    report.categoryStates.clear();
    EXPECT_TRUE(overviewReadyItems(report, none).empty());
}

TEST(OverviewValues, ARecentRowCountsTheDeletedItemsOfItsPlan) {
    RemovalResult result{UUID::random(), Date{}, {}};
    for (const RemovalStatus& status :
         {RemovalStatus::deleted(), RemovalStatus::trashed(), RemovalStatus::deleted(),
          RemovalStatus::skipped("Занят"), RemovalStatus::deleted()}) {
        result.items.push_back({URL::fileURL("/home/u/x"), std::nullopt, status, std::nullopt, std::nullopt});
    }
    // Three of the five statuses are permanent deletions. The trashed and the skipped item count
    // towards the plan of 5 but not towards the 3.
    EXPECT_EQ(overviewRecentDetail(result), "Удалено навсегда: 3 · " + objectCount(5) + " в плане");
    // A failed item with a PartialDeletion is counted apart: the deletions stay at 3, one partial
    // is added and the plan grows to 6. The figures inside PartialDeletion do not appear in the
    // text.
    result.items.push_back({URL::fileURL("/home/u/Victim.app"), std::nullopt,
                            RemovalStatus::failed("Удаление остановлено"), std::nullopt, std::nullopt,
                            PartialDeletion{3101, 3'200'000}});
    EXPECT_EQ(overviewRecentDetail(result),
              "Удалено навсегда: 3, частично: 1 · " + objectCount(6) + " в плане");
    EXPECT_EQ(overviewRecentCount(0), 0u);
    // The count is capped at three rows: 3 stays 3, and 5 becomes 3.
    EXPECT_EQ(overviewRecentCount(3), 3u);
    EXPECT_EQ(overviewRecentCount(5), 3u);
}

} // namespace
} // namespace sorvel
