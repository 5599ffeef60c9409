/*
 * Exercises a reporter that follows a whole cleanup, from scanning through removal to the final
 * snapshot. Checks, scan progress, phase changes and removal outcomes feed one state with counts
 * per category, overall sums and a journal of recent events, and the handler receives it as
 * numbered snapshots. Checks and scan progress are throttled to one snapshot per 150 milliseconds
 * of the fake clock, while phase changes and finish() send at once. The last tests look at the
 * plain values: the progress value trims its journal and the result stores the removal under the
 * session's identifier.
 */
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <core/progress/CleanupStreamingReporter.hpp>

#include <core/CleanupFakeClock.hpp>

namespace sorvel::cleanup_streaming_reporter_test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max();

// The size is fixed at 1 byte; the removed bytes expected below come from the removal results
// instead.
CleanupCandidate candidate(const std::string& path, CleanupEligibility eligibility,
                           CleanupCategory category = CleanupCategory::caches) {
    return CleanupCandidate(URL::fileURL(path), category, std::nullopt, std::nullopt, 1, false, std::nullopt,
                            "", false, std::move(eligibility), std::nullopt);
}

// The size is the one reported for the removal and is independent of the candidate's own size.
RemovalItemResult result(const CleanupCandidate& item, RemovalStatus status,
                         std::optional<std::uint64_t> size) {
    return {item.url, std::nullopt, std::move(status), size, std::nullopt};
}

// The index is written into the URL, so a test can read back which events were kept and in what
// order.
CleanupStreamingEvent event(int index) {
    return {UUID::random(), URL::fileURL("/e/" + std::to_string(index)), CleanupCategory::logs,
            RemovalStatus::deleted(), static_cast<std::uint64_t>(index)};
}

class CleanupStreamingReporterTest : public ::testing::Test {
protected:
    // Handing over the handler while the fixture is still being built is sound because the
    // reporter sends nothing until it is first called.
    CleanupStreamingReporterTest()
        : reporter(session, fakeClock.clock(), [this](const CleanupStreamingProgress& progress) {
              // Worker threads deliver snapshots too, so the list is locked while it grows.
              const std::scoped_lock lock(mutex);
              received.push_back(progress);
          }) {}

    const CleanupStreamingProgress& last() const { return received.back(); }

    const UUID session = UUID::random();
    test::FakeCleanupClock fakeClock;
    std::mutex mutex;
    std::vector<CleanupStreamingProgress> received;
    // Declared last because members are built in order of declaration: the session, the clock, the
    // mutex and the list exist before the reporter, and outlive it on destruction.
    CleanupStreamingReporter reporter;
};

TEST_F(CleanupStreamingReporterTest, FirstPhaseChangeSendsTheFirstSnapshot) {
    EXPECT_TRUE(received.empty()) << "building the reporter sends nothing";
    reporter.entered(CleanupStreamingPhase::scanning);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(last().sessionID, session);
    EXPECT_EQ(last().sequence, 1);
    EXPECT_EQ(last().phase, CleanupStreamingPhase::scanning);
    // The embedded scan progress has a sequence number of its own, still 0 here, while the
    // snapshot around it is already number 1.
    EXPECT_EQ(last().scan, (CleanupScanProgress{CleanupScanProgress::Phase::discovering, std::nullopt,
                                                std::nullopt, 0, 0, 0, false, 0}));
    EXPECT_EQ(last().removedItemCount + last().requiresSelectionItemCount + last().skippedItemCount +
                  last().failedItemCount,
              0);
    EXPECT_EQ(last().removedBytes, 0u);
    EXPECT_TRUE(last().categoryProgress.empty());
    EXPECT_TRUE(last().recentEvents.empty());
}

TEST_F(CleanupStreamingReporterTest, ThrottlesUnforcedSnapshotsButNotPhaseChanges) {
    struct Step {
        std::chrono::milliseconds after;
        enum { scanned, entered } call;
        std::int64_t expectedSequence; // 0: nothing sent
    };
    // Snapshots go out at 0, 150, 160, 170 and 320 ms. Entering the same phase a second time still
    // sends one, and each phase change restarts the interval, so the step at 319 ms is silent and
    // the one at 320 ms is sent.
    const std::vector<Step> steps = {
        {0ms, Step::scanned, 1},  {100ms, Step::scanned, 0}, {50ms, Step::scanned, 2},
        {10ms, Step::entered, 3}, {10ms, Step::entered, 4},  {149ms, Step::scanned, 0},
        {1ms, Step::scanned, 5},
    };
    int index = 0;
    for (const auto& step : steps) {
        fakeClock.advance(step.after);
        const auto before = received.size();
        CleanupScanProgress scan;
        scan.visitedItemCount = index;
        if (step.call == Step::scanned) {
            reporter.scanned(scan);
        } else {
            reporter.entered(CleanupStreamingPhase::removing);
        }
        if (step.expectedSequence == 0) {
            EXPECT_EQ(received.size(), before) << "step " << index;
        } else {
            ASSERT_EQ(received.size(), before + 1) << "step " << index;
            EXPECT_EQ(last().sequence, step.expectedSequence) << "step " << index;
        }
        ++index;
    }
    // The last step has index 6, and its scan progress replaces the earlier one as a whole.
    EXPECT_EQ(last().scan.visitedItemCount, 6);
}

TEST_F(CleanupStreamingReporterTest, ChecksWithinTheIntervalShowInTheNextSnapshot) {
    reporter.entered(CleanupStreamingPhase::scanning);
    fakeClock.advance(20ms);
    reporter.checked(candidate("/a", CleanupEligibility::recommended()));
    fakeClock.advance(40ms);
    reporter.checked(candidate("/b", CleanupEligibility::requiresSelection("?")));
    fakeClock.advance(40ms);
    reporter.checked(candidate("/c", CleanupEligibility::unavailable("?"), CleanupCategory::logs));
    // The checks fall at 20, 60 and 100 ms, all within the interval that began with the first
    // snapshot. The phase change below then sends what they added.
    ASSERT_EQ(received.size(), 1u);
    reporter.entered(CleanupStreamingPhase::removing);
    const auto& caches = last().categoryProgress.at(CleanupCategory::caches);
    // The fields are checked items, removed items, removed bytes, items that need a selection,
    // skipped items, failed items and whether the category is complete. An item that needs a
    // selection counts as checked and in its own column, an unavailable one as checked and
    // skipped.
    EXPECT_EQ(caches, (CleanupStreamingCategoryProgress{2, 0, 0, 1, 0, 0, false}));
    EXPECT_EQ(last().categoryProgress.at(CleanupCategory::logs),
              (CleanupStreamingCategoryProgress{1, 0, 0, 0, 1, 0, false}));
    EXPECT_EQ(last().requiresSelectionItemCount, 1);
    EXPECT_EQ(last().skippedItemCount, 1);
}

// The same id is reported as skipped by both checks, both outcomes and the final list, where
// "/./x" is another spelling of it. Counting by id keeps the total at 1, while the checked count
// rises with each call to checked() and reaches 2.
TEST_F(CleanupStreamingReporterTest, SkippedItemCountsOncePerId) {
    const auto item = candidate("/x", CleanupEligibility::protected_("нет"));
    reporter.checked(item);
    reporter.checked(item);
    reporter.outcome(result(item, RemovalStatus::skipped("занят"), std::nullopt), item);
    reporter.outcome(result(item, RemovalStatus::skipped("снова"), std::nullopt), item);
    const auto final = reporter.finish({item, candidate("/./x", CleanupEligibility::unavailable("?"))}, {});
    EXPECT_EQ(final.skippedItemCount, 1);
    EXPECT_EQ(final.categoryProgress.at(CleanupCategory::caches).checkedItemCount, 2);
    EXPECT_EQ(final.recentEvents.size(), 2u) << "each skipped outcome is still journalled";
}

TEST_F(CleanupStreamingReporterTest, OutcomesByStatus) {
    struct Case {
        const char* name;
        RemovalStatus status;
        std::optional<std::uint64_t> size;
        CleanupStreamingCategoryProgress expected;
    };
    // Bytes count as removed only for a deletion with a known size. A trashed item changes no
    // counter at all, and the 300 bytes of the skipped and failed items are ignored; each outcome
    // still enters the journal.
    const std::vector<Case> cases = {
        {"deleted with size", RemovalStatus::deleted(), 300, {0, 1, 300, 0, 0, 0, false}},
        {"deleted without size", RemovalStatus::deleted(), std::nullopt, {0, 1, 0, 0, 0, 0, false}},
        {"trashed", RemovalStatus::trashed(), 300, {0, 0, 0, 0, 0, 0, false}},
        {"skipped", RemovalStatus::skipped("занят"), 300, {0, 0, 0, 0, 1, 0, false}},
        {"failed", RemovalStatus::failed("ошибка"), 300, {0, 0, 0, 0, 0, 1, false}},
    };
    for (const auto& c : cases) {
        received.clear();
        // A new reporter per case keeps counts and journal apart, and its first outcome is sent at
        // once because no snapshot came before it.
        CleanupStreamingReporter fresh(session, fakeClock.clock(),
                                       [this](const CleanupStreamingProgress& p) { received.push_back(p); });
        const auto item = candidate("/i", CleanupEligibility::recommended(), CleanupCategory::developer);
        fresh.outcome(result(item, c.status, c.size), item);
        ASSERT_EQ(received.size(), 1u) << c.name;
        EXPECT_EQ(last().categoryProgress.at(CleanupCategory::developer), c.expected) << c.name;
        ASSERT_EQ(last().recentEvents.size(), 1u) << c.name;
        // Refers into the list of received snapshots, so it is valid only until that list changes.
        const auto& journalled = last().recentEvents.front();
        EXPECT_EQ(journalled.url, item.url) << c.name;
        EXPECT_EQ(journalled.category, CleanupCategory::developer) << c.name;
        EXPECT_EQ(journalled.status.kind, c.status.kind) << c.name;
        EXPECT_EQ(journalled.status.reason, c.status.reason) << c.name;
        EXPECT_EQ(journalled.size, c.size) << c.name;
    }
}

// The caches would reach 4 bytes above the maximum and are held at it. Adding the 7 bytes of the
// logs to the sum must not wrap either, so the sum stays at the maximum while the logs keep their
// exact 7.
TEST_F(CleanupStreamingReporterTest, RemovedBytesPinPerCategoryAndInTheSum) {
    const auto cache = candidate("/c", CleanupEligibility::recommended(), CleanupCategory::caches);
    const auto log = candidate("/l", CleanupEligibility::recommended(), CleanupCategory::logs);
    reporter.outcome(result(cache, RemovalStatus::deleted(), maxBytes - 1), cache);
    reporter.outcome(result(cache, RemovalStatus::deleted(), 5), cache);
    reporter.outcome(result(log, RemovalStatus::deleted(), 7), log);
    const auto final = reporter.finish({}, {});
    EXPECT_EQ(final.categoryProgress.at(CleanupCategory::caches).removedBytes, maxBytes);
    EXPECT_EQ(final.categoryProgress.at(CleanupCategory::logs).removedBytes, 7u);
    EXPECT_EQ(final.removedBytes, maxBytes);
    EXPECT_EQ(final.removedItemCount, 3);
}

TEST_F(CleanupStreamingReporterTest, JournalKeepsTheLatest24Events) {
    for (int i = 1; i <= 30; ++i) {
        const auto item = candidate("/j/" + std::to_string(i), CleanupEligibility::recommended());
        reporter.outcome(result(item, RemovalStatus::deleted(), static_cast<std::uint64_t>(i)), item);
    }
    const auto final = reporter.finish({}, {});
    ASSERT_EQ(final.recentEvents.size(), 24u);
    for (std::size_t i = 0; i < final.recentEvents.size(); ++i) {
        // Of 30 events the first 6 are dropped, so position 0 holds event 7 and position 23 holds
        // event 30.
        EXPECT_EQ(final.recentEvents[i].url, URL::fileURL("/j/" + std::to_string(i + 7)));
    }
    EXPECT_NE(final.recentEvents[0].id, final.recentEvents[1].id);
    // The journal's limit does not touch the counters, which cover all 30 removals.
    EXPECT_EQ(final.removedItemCount, 30);
}

TEST_F(CleanupStreamingReporterTest, FinishRecountsSelectionsAndMarksCompleteCategories) {
    // The clock stands still, so the first check sends snapshot 1 and the others only change the
    // state.
    for (int i = 0; i < 5; ++i) {
        reporter.checked(candidate("/c/" + std::to_string(i), CleanupEligibility::requiresSelection("?")));
    }
    reporter.checked(
        candidate("/b/0", CleanupEligibility::requiresSelection("?"), CleanupCategory::browsers));
    fakeClock.advance(10ms);
    // Selections are counted again from this list: the caches fall from 5 to 2 because /c/2 is now
    // recommended and two others are absent, and the browsers fall from 1 to 0. The checked counts
    // of 5 and 1 stay.
    const auto final = reporter.finish({candidate("/c/0", CleanupEligibility::requiresSelection("?")),
                                        candidate("/c/1", CleanupEligibility::requiresSelection("?")),
                                        candidate("/c/2", CleanupEligibility::recommended())},
                                       {{CleanupCategory::caches, CleanupCategoryState::partial("неполно")},
                                        {CleanupCategory::logs, CleanupCategoryState::complete()}});

    ASSERT_FALSE(received.empty());
    EXPECT_EQ(last().sequence, final.sequence) << "finish sends the snapshot it returns";
    EXPECT_EQ(final.sequence, 2) << "sent even 0.01 s after the previous snapshot";
    EXPECT_EQ(final.phase, CleanupStreamingPhase::finalizing);
    EXPECT_EQ(final.categoryProgress.at(CleanupCategory::caches),
              (CleanupStreamingCategoryProgress{5, 0, 0, 2, 0, 0, false}));
    EXPECT_EQ(final.categoryProgress.at(CleanupCategory::browsers),
              (CleanupStreamingCategoryProgress{1, 0, 0, 0, 0, 0, false}));
    // A category without a single check gets an entry from its state alone. Only a complete state
    // sets the last field; the partial caches and the browsers, for which no state is passed, keep
    // it false.
    EXPECT_EQ(final.categoryProgress.at(CleanupCategory::logs),
              (CleanupStreamingCategoryProgress{0, 0, 0, 0, 0, 0, true}));
    EXPECT_EQ(final.requiresSelectionItemCount, 2);
}

// Stricter than having distinct numbers: snapshots must reach the handler in the order of their
// sequence, so numbering and delivery cannot be interleaved between threads.
TEST_F(CleanupStreamingReporterTest, ConcurrentReportsArriveInStrictSequenceOrder) {
    constexpr int threads = 8;
    constexpr int perThread = 150;
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                fakeClock.advance(1ms);
                // Odd items are protected and so already skipped by the check; even ones become
                // skipped with the outcome. Either way an item counts once.
                const auto item = candidate("/t" + std::to_string(t) + "/" + std::to_string(i),
                                            i % 2 ? CleanupEligibility::protected_("!")
                                                  : CleanupEligibility::recommended());
                reporter.checked(item);
                reporter.outcome(result(item, RemovalStatus::skipped("?"), std::nullopt), item);
                if (i % 25 == 0) {
                    // Rounds 0, 50 and 100 enter scanning, and rounds 25, 75 and 125 enter
                    // removing, which mixes unthrottled snapshots in with the throttled ones.
                    reporter.entered(i % 50 ? CleanupStreamingPhase::removing
                                            : CleanupStreamingPhase::scanning);
                }
            }
        });
    }
    // Clearing the vector joins the threads, so finish() runs after every report and the list can
    // be read without the lock.
    workers.clear();
    const auto final = reporter.finish({}, {});

    ASSERT_FALSE(received.empty());
    for (std::size_t i = 0; i < received.size(); ++i) {
        ASSERT_EQ(received[i].sequence, static_cast<std::int64_t>(i) + 1) << "delivery " << i;
    }
    // 8 threads with 150 items each make 1,200 different ids.
    EXPECT_EQ(final.skippedItemCount, threads * perThread);
    EXPECT_EQ(final.categoryProgress.at(CleanupCategory::caches).checkedItemCount, threads * perThread);
}

TEST(CleanupStreamingProgress, KeepsTheLast24EventsInOrder) {
    std::vector<CleanupStreamingEvent> events;
    for (int i = 1; i <= 30; ++i) {
        events.push_back(event(i));
    }
    // The limit of 24 is kept by the progress value itself, so a journal passed in whole is
    // trimmed on construction to events 7 to 30.
    const CleanupStreamingProgress progress(UUID::random(), 0, CleanupStreamingPhase::finalizing, {}, 0, 0, 0,
                                            0, 0, {}, events);
    ASSERT_EQ(progress.recentEvents.size(), 24u);
    EXPECT_EQ(progress.recentEvents.front().url, URL::fileURL("/e/7"));
    EXPECT_EQ(progress.recentEvents.back().url, URL::fileURL("/e/30"));

    // A journal below the limit is kept as it is and not padded.
    const CleanupStreamingProgress short_(UUID::random(), 0, CleanupStreamingPhase::finalizing, {}, 0, 0, 0,
                                          0, 0, {}, {event(1), event(2)});
    EXPECT_EQ(short_.recentEvents.size(), 2u);
}

TEST(CleanupStreamingResult, RecordsTheRemovalUnderTheSessionIdentifier) {
    const UUID session = UUID::random();
    const Date date = dateFromReferenceSeconds(700'000'000);
    // The removal starts with a random identifier of its own, which must not survive in the
    // streaming result.
    const RemovalResult removal{
        UUID::random(),
        date,
        {{URL::fileURL("/r"), std::nullopt, RemovalStatus::deleted(), 4, std::nullopt}}};
    const CleanupScanReport report{
        UUID::random(), date, CleanupScanMode::smart, ExclusionScope::clean, {}, {}, {}, {}, {}};
    const CleanupStreamingProgress progress(session, 3, CleanupStreamingPhase::finalizing, {}, 1, 4, 0, 0, 0,
                                            {}, {});
    const CleanupStreamingResult streaming(session, report, removal, false, std::nullopt, progress, {"/r"});
    // Only the identifier is exchanged for the session's; the date and the items are carried over
    // unchanged.
    EXPECT_EQ(streaming.removalResult.id, session);
    EXPECT_EQ(streaming.removalResult.date, date);
    ASSERT_EQ(streaming.removalResult.items.size(), 1u);
    EXPECT_EQ(streaming.removalResult.items[0].originalURL, URL::fileURL("/r"));
    EXPECT_EQ(streaming.unverifiedDeletedItemIDs, std::set<std::string>{"/r"});
}

} // namespace
} // namespace sorvel::cleanup_streaming_reporter_test
