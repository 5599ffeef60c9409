/*
 * Exercises a reporter that gathers scan progress and hands numbered snapshots to a handler.
 * Updates carry phase, URL, category and visits, replace() keeps what each candidate adds to the
 * found totals, and finish() rebuilds those totals from the final list. Unforced snapshots are
 * held to one per 150 milliseconds of a fake clock that the tests advance by hand, while the state
 * behind them still changes. Each call also takes a stop token, and a stopped one silences the
 * handler. The last tests cover a handler that calls back and reports from several threads.
 */
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <core/progress/CleanupProgressReporter.hpp>

#include <core/CleanupFakeClock.hpp>

namespace sorvel::cleanup_progress_reporter_test {
namespace {

using namespace std::chrono_literals;
using Phase = CleanupScanProgress::Phase;

// The largest total the byte counter can hold, used to push sums past it.
constexpr std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max();

// Only what the totals depend on can be chosen: the path, the eligibility, the size and whether
// that size is partial.
CleanupCandidate candidate(const std::string& path, CleanupEligibility eligibility,
                           std::optional<std::uint64_t> size, bool sizeIsPartial = false) {
    return CleanupCandidate(URL::fileURL(path), CleanupCategory::caches, std::nullopt, std::nullopt, size,
                            sizeIsPartial, std::nullopt, "", false, std::move(eligibility), std::nullopt);
}

class CleanupProgressReporterTest : public ::testing::Test {
protected:
    // The handler captures the fixture, so a reporter must not send anything after the fixture is
    // gone.
    std::shared_ptr<CleanupProgressReporter> makeReporter(Phase phase = Phase::discovering) {
        return std::make_shared<CleanupProgressReporter>(
            phase,
            [this](const CleanupScanProgress& progress) {
                // Snapshots can arrive from worker threads, so the list is locked while it grows.
                // The tests read it without the lock, which is sound only when no other thread is
                // reporting.
                const std::scoped_lock lock(mutex);
                received.push_back(progress);
            },
            fakeClock.clock());
    }
    // Needs at least one received snapshot, because back() on an empty vector is undefined.
    const CleanupScanProgress& last() const { return received.back(); }

    test::FakeCleanupClock fakeClock;
    std::mutex mutex;
    std::vector<CleanupScanProgress> received;
    // No stop is requested on this source, so its tokens stand for a scan that is still running.
    std::stop_source running;
};

TEST_F(CleanupProgressReporterTest, ThrottlesUnforcedSnapshotsToOnePerInterval) {
    struct Step {
        std::chrono::milliseconds after; // since the previous step
        bool force;
        std::int64_t expectedSequence; // 0: no snapshot
    };
    // Snapshots go out at 0, 150, 300, 310, 320 and 760 ms. The two forced ones restart the
    // interval: the step at 460 ms is 160 ms after the last unforced snapshot but only 140 ms
    // after the forced one at 320 ms, so it stays silent.
    const std::vector<Step> steps = {
        {0ms, false, 1},                                       // the first update always emits
        {100ms, false, 0},                                     // 0.1 s later
        {50ms, false, 2},                                      // exactly 0.15 s after the last snapshot
        {149ms, false, 0}, {1ms, false, 3},   {10ms, true, 4}, // forced bypasses the throttle
        {10ms, true, 5},   {140ms, false, 0}, {300ms, false, 6},
    };
    const auto reporter = makeReporter();
    int index = 0;
    for (const auto& step : steps) {
        fakeClock.advance(step.after);
        const auto before = received.size();
        // A different URL for each step proves that the snapshot shows the current call and not
        // one left over from a throttled step.
        const URL url = URL::fileURL("/step/" + std::to_string(index));
        reporter->update(std::nullopt, url, std::nullopt, true, step.force, running.get_token());
        if (step.expectedSequence == 0) {
            EXPECT_EQ(received.size(), before) << "step " << index;
        } else {
            ASSERT_EQ(received.size(), before + 1) << "step " << index;
            EXPECT_EQ(last().sequence, step.expectedSequence) << "step " << index;
            EXPECT_EQ(last().currentURL, url) << "step " << index;
            EXPECT_EQ(last().visitedItemCount, index + 1) << "a throttled update still counts its visit";
        }
        ++index;
    }
}

TEST_F(CleanupProgressReporterTest, ThrottledUpdateChangesStateShownByTheNextSnapshot) {
    const auto reporter = makeReporter();
    reporter->update(Phase::checkingFiles, std::nullopt, CleanupCategory::logs, false, false,
                     running.get_token());
    fakeClock.advance(100ms);
    // Only 100 ms have passed, so nothing is sent, but the URL and the category are stored.
    reporter->update(std::nullopt, URL::fileURL("/a"), CleanupCategory::caches, false, false,
                     running.get_token());
    ASSERT_EQ(received.size(), 1u);
    fakeClock.advance(60ms);
    // Absent arguments leave the state as it is. At 160 ms this call sends the phase from the
    // first update together with the URL and category from the second.
    reporter->update(std::nullopt, std::nullopt, std::nullopt, false, false, running.get_token());
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(last(), (CleanupScanProgress{Phase::checkingFiles, URL::fileURL("/a"), CleanupCategory::caches,
                                           0, 0, 0, false, 2}));
}

TEST_F(CleanupProgressReporterTest, CancellationSuppressesSnapshotsButKeepsTotals) {
    const auto reporter = makeReporter();
    reporter->update(std::nullopt, URL::fileURL("/before"), std::nullopt, true, true, running.get_token());
    ASSERT_EQ(received.size(), 1u);

    std::stop_source cancelled;
    cancelled.request_stop();
    // Both the visit and the force flag are set, so a reporter that looked at the token too late
    // would count this item or send a snapshot.
    reporter->update(Phase::checkingActivity, URL::fileURL("/after"), CleanupCategory::logs, true, true,
                     cancelled.get_token());
    reporter->replace(candidate("/x", CleanupEligibility::recommended(), 40), cancelled.get_token());
    reporter->replace(candidate("/y", CleanupEligibility::recommended(), 2), cancelled.get_token());
    EXPECT_EQ(received.size(), 1u);
    // The final list holds /x alone, which drops /y from the totals although the token is stopped.
    reporter->finish({candidate("/x", CleanupEligibility::recommended(), 40)}, false, cancelled.get_token());
    EXPECT_EQ(received.size(), 1u);

    // The cancelled update changed nothing; the totals followed replace and finish.
    fakeClock.advance(1s);
    // With /x at 40 bytes and /z at 2 the totals are 2 items and 42 bytes. Had finish() not
    // removed /y, they would be 3 items and 44 bytes.
    reporter->replace(candidate("/z", CleanupEligibility::recommended(), 2), running.get_token());
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(last().sequence, 2) << "suppressed snapshots do not advance the sequence";
    EXPECT_EQ(last().visitedItemCount, 1);
    EXPECT_EQ(last().phase, Phase::finalizing);
    EXPECT_EQ(last().foundItemCount, 2);
    EXPECT_EQ(last().foundBytes, 42u);
}

TEST_F(CleanupProgressReporterTest, ReplaceKeepsOneContributionPerId) {
    const auto reporter = makeReporter();
    reporter->replace(candidate("/c/a", CleanupEligibility::recommended(), 100), running.get_token());
    EXPECT_EQ(last().foundItemCount, 1);
    EXPECT_EQ(last().foundBytes, 100u);
    fakeClock.advance(150ms);
    // "/c/./a" has the same id as "/c/a", so its 70 bytes replace the 100 and are not added to
    // make 170. Advancing by exactly 150 ms lets each of these calls send its snapshot.
    reporter->replace(candidate("/c/./a", CleanupEligibility::recommended(), 70), running.get_token());
    EXPECT_EQ(last().foundItemCount, 1);
    EXPECT_EQ(last().foundBytes, 70u);
    fakeClock.advance(150ms);
    // A protected candidate adds nothing, whatever its size, and takes away what the same id added
    // before.
    reporter->replace(candidate("/c/a", CleanupEligibility::protected_("нет"), 100), running.get_token());
    EXPECT_EQ(last().foundItemCount, 0);
    EXPECT_EQ(last().foundBytes, 0u);
    EXPECT_FALSE(last().foundSizeIsPartial);
}

TEST_F(CleanupProgressReporterTest, UnknownSizesCountNoBytesAndMarkThePartialTotal) {
    struct Case {
        const char* name;
        CleanupCandidate item;
        std::uint64_t bytes;
        bool partial;
    };
    // A size that is partial or missing adds no bytes and marks the total as partial, but only for
    // an item that counts as found. The unavailable item has no size either and leaves the total
    // unmarked.
    const std::vector<Case> cases = {
        {"partial size", candidate("/p", CleanupEligibility::requiresSelection("?"), 500, true), 0, true},
        {"no size", candidate("/p", CleanupEligibility::recommended(), std::nullopt), 0, true},
        {"known size", candidate("/p", CleanupEligibility::requiresSelection("?"), 500), 500, false},
        {"unavailable", candidate("/p", CleanupEligibility::unavailable("?"), std::nullopt), 0, false},
    };
    for (const auto& c : cases) {
        received.clear();
        // A new reporter per case starts with empty totals, and its first call sends a snapshot
        // wherever the shared clock stands.
        const auto reporter = makeReporter();
        reporter->replace(c.item, running.get_token());
        ASSERT_EQ(received.size(), 1u) << c.name;
        EXPECT_EQ(last().foundBytes, c.bytes) << c.name;
        EXPECT_EQ(last().foundSizeIsPartial, c.partial) << c.name;

        // Judging the item again as protected takes its partial mark away.
        fakeClock.advance(1s);
        reporter->replace(candidate("/p", CleanupEligibility::protected_("!"), 1), running.get_token());
        EXPECT_FALSE(last().foundSizeIsPartial) << c.name;
    }
}

TEST_F(CleanupProgressReporterTest, OverflowPinsAndRecountRestoresTheExactTotal) {
    const auto reporter = makeReporter();
    reporter->replace(candidate("/big", CleanupEligibility::recommended(), maxBytes - 10),
                      running.get_token());
    fakeClock.advance(1s);
    // The sum would be 90 above the maximum, so it is held there and marked partial instead of
    // wrapping round to a small number. The item count is not affected.
    reporter->replace(candidate("/small", CleanupEligibility::recommended(), 100), running.get_token());
    EXPECT_EQ(last().foundBytes, maxBytes);
    EXPECT_TRUE(last().foundSizeIsPartial);
    EXPECT_EQ(last().foundItemCount, 2);

    // A third item while pinned stays pinned.
    fakeClock.advance(1s);
    reporter->replace(candidate("/third", CleanupEligibility::recommended(), 5), running.get_token());
    EXPECT_EQ(last().foundBytes, maxBytes);

    fakeClock.advance(1s);
    // Removing the large item has to count the remaining ones again, 100 + 5 = 105. Subtracting
    // its size from the pinned total would leave 10.
    reporter->replace(candidate("/big", CleanupEligibility::protected_("!"), maxBytes - 10),
                      running.get_token());
    EXPECT_EQ(last().foundBytes, 105u);
    EXPECT_FALSE(last().foundSizeIsPartial);

    // Finish recounts from the final list, pinning again when it does not fit.
    reporter->finish({candidate("/a", CleanupEligibility::recommended(), maxBytes),
                      candidate("/b", CleanupEligibility::recommended(), 1)},
                     false, running.get_token());
    EXPECT_EQ(last().foundBytes, maxBytes);
    EXPECT_TRUE(last().foundSizeIsPartial);
}

TEST_F(CleanupProgressReporterTest, FinishRebuildsTotalsAndAlwaysEmits) {
    const auto reporter = makeReporter();
    reporter->update(Phase::checkingFiles, URL::fileURL("/x"), CleanupCategory::logs, true, false,
                     running.get_token());
    reporter->replace(candidate("/x", CleanupEligibility::recommended(), 9), running.get_token());
    fakeClock.advance(10ms);
    // Sent 10 ms after the first snapshot, so finish() does not wait for the interval. The empty
    // list discards the 9 bytes of /x, and the URL and category are cleared, while the one visit
    // remains.
    reporter->finish({}, false, running.get_token());
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(last(),
              (CleanupScanProgress{Phase::finalizing, std::nullopt, std::nullopt, 1, 0, 0, false, 2}));

    fakeClock.advance(10ms);
    // The two entries for /d count once, with the 7 bytes of the later one, and the protected /e
    // adds nothing.
    reporter->finish({candidate("/d", CleanupEligibility::recommended(), 1),
                      candidate("/d", CleanupEligibility::recommended(), 7),
                      candidate("/e", CleanupEligibility::protected_("!"), 100)},
                     true, running.get_token());
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(last().foundItemCount, 1) << "a later item with the same id replaces the earlier";
    EXPECT_EQ(last().foundBytes, 7u);
    EXPECT_TRUE(last().foundSizeIsPartial) << "an incomplete scan is partial whatever the items";

    // Nothing stops later calls: they go on numbering.
    fakeClock.advance(1s);
    reporter->update(std::nullopt, std::nullopt, std::nullopt, false, false, running.get_token());
    EXPECT_EQ(last().sequence, 4);
}

TEST_F(CleanupProgressReporterTest, HandlerMayCallBackIntoTheReporter) {
    // Declared ahead of the handler, which captures it by reference and uses it once a snapshot
    // arrives. Capturing the shared pointer by value would copy it while it is still empty.
    std::shared_ptr<CleanupProgressReporter> reporter;
    int calls = 0;
    reporter = std::make_shared<CleanupProgressReporter>(
        Phase::discovering,
        [&](const CleanupScanProgress&) {
            // The nested call is forced and so sends a second snapshot; the counter keeps it from
            // recursing without end. A reporter that held a plain mutex while calling the handler
            // would hang here.
            if (++calls == 1) {
                reporter->update(std::nullopt, std::nullopt, std::nullopt, true, true, running.get_token());
            }
        },
        fakeClock.clock());
    reporter->update(std::nullopt, std::nullopt, std::nullopt, false, true, running.get_token());
    EXPECT_EQ(calls, 2);
}

TEST_F(CleanupProgressReporterTest, ConcurrentReportsNumberEverySnapshotOnce) {
    const auto reporter = makeReporter();
    constexpr int threads = 8;
    constexpr int perThread = 200;
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop changes it while the workers
        // run.
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                fakeClock.advance(1ms);
                const auto id = "/t" + std::to_string(t) + "/" + std::to_string(i);
                reporter->replace(candidate(id, CleanupEligibility::recommended(), 1), running.get_token());
                reporter->update(std::nullopt, URL::fileURL(id), std::nullopt, true, i % 10 == 0,
                                 running.get_token());
            }
        });
    }
    // Destroying the jthreads joins them, so all reports are in before finish() and the list can
    // then be read without the lock.
    workers.clear();
    reporter->finish({}, false, running.get_token());

    std::set<std::int64_t> sequences;
    // Arrival order is not checked here, only the numbers. If all are distinct, the smallest is 1
    // and the largest equals how many there are, they are exactly 1 to n.
    for (const auto& progress : received) {
        EXPECT_TRUE(sequences.insert(progress.sequence).second)
            << "sequence " << progress.sequence << " twice";
    }
    ASSERT_FALSE(sequences.empty());
    EXPECT_EQ(*sequences.begin(), 1);
    EXPECT_EQ(*sequences.rbegin(), static_cast<std::int64_t>(sequences.size()))
        << "no sequence number skipped";
    // 8 threads with 200 visits each give 1,600; replace() adds no visits, and throttled updates
    // are counted as well.
    EXPECT_EQ(last().visitedItemCount, threads * perThread);
}

} // namespace
} // namespace sorvel::cleanup_progress_reporter_test
