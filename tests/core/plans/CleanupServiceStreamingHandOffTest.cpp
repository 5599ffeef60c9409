/*
 * Tests how items found by a scan are passed on for deletion, calling the service's inner steps
 * one at a time instead of running a scan. The fixture opens a session over a temporary home,
 * hands over items, then reads the session's pending, deleted and seen ids, the progress values
 * and the disk. Deletable items wait in the pending list until a count, the elapsed time or the
 * end of a root makes a batch due, and the flush then deletes them. Time is a clock that the tests
 * advance by hand, and these steps have an effect only while a session is open.
 */
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/plans/StreamingTestSupport.hpp>

namespace sorvel::cleanup_service_streaming_hand_off_test {
namespace {

using namespace std::chrono_literals;
using Testing = CleanupServiceTesting;

// Compared by equality with the reason inside a partial state, so it has to match the service's
// text exactly.
const std::string stoppedEarly = "Очистка остановлена до завершения проверки";

class CleanupServiceStreamingHandOff : public ::testing::Test {
protected:
    // Each test starts with an open session that reports to `log`. Tests that close and reopen it
    // leave the handler out, so `log` is not attached to the new session.
    void SetUp() override { Testing::openSession(rig.service, sessionID, log.handler()); }

    // The scan's hand-over of an item it has just booked.
    void handOver(const CleanupCandidate& item) {
        // The books are those `items` fills as it adds, so an item must be added before it is
        // handed over.
        Testing::streamingHandOver(rig.service, item, items.books, {});
    }
    // Needs an open session: the result of `session` is dereferenced without a check.
    std::vector<std::string> pending() const { return Testing::session(rig.service)->pendingIDs; }
    CleanupInstant now() { return rig.clock.clock()(); }

    // Members are built in this order, and it matters: `madeHome` runs once the folder exists and
    // before the rig takes the `home` path, and `items` needs the rig. Destruction runs backwards,
    // so the folder outlives what was built on it.
    test::TemporaryFolder folder;
    const bool home = test::madeHome(folder);
    test::PlanRig rig{folder / "home"};
    test::StreamingItems items{rig, folder / "home/c"};
    test::ProgressLog log;
    const UUID sessionID = UUID::random();
};

// `streamingSeen` asks and records in one call: the first question about a place answers false and
// keeps its id, a repeat answers true.
TEST_F(CleanupServiceStreamingHandOff, ATargetIsTakenUpOncePerSessionUnderItsItemsID) {
    const std::string a = folder / "home/c/a";
    Testing::closeSession(rig.service);
    EXPECT_FALSE(Testing::streamingSeen(rig.service, URL::fileURL(a, true)));
    EXPECT_FALSE(Testing::streamingSeen(rig.service, URL::fileURL(a, true)))
        << "without a session nothing is kept";

    // A new session begins with no ids kept, so the first answer is false again.
    Testing::openSession(rig.service, sessionID);
    EXPECT_FALSE(Testing::streamingSeen(rig.service, URL::fileURL(a, true)));
    EXPECT_TRUE(Testing::streamingSeen(rig.service, URL::fileURL(a, true)));
    EXPECT_TRUE(Testing::streamingSeen(rig.service, URL::fileURL(a, false)))
        << "the same place without the slash";
    // The test creates no `x`, so the path has to be reduced as text: `c/./x/../a` becomes `c/a`.
    EXPECT_TRUE(Testing::streamingSeen(rig.service, URL::fileURL(folder / "home/c/./x/../a", true)))
        << "the same place spelled another way";
    // `a` is a prefix of this path, yet it counts as a new place because whole ids are compared.
    EXPECT_FALSE(Testing::streamingSeen(rig.service, URL::fileURL(a + "b", true)));
    EXPECT_EQ(Testing::session(rig.service)->seenIDs, (std::set<std::string>{a, a + "b"}))
        << "the ids the scan's items get";
}

// The clock stands still here, so the two-second rule cannot make a batch due and the count alone
// decides.
TEST_F(CleanupServiceStreamingHandOff, TheFirstDeletableItemGoesAloneAtOnceThenEvery128th) {
    const CleanupCandidate unsnapshotted = items.add("unsnapshotted", false);
    const CleanupCandidate chosen =
        items.add("chosen", true, CleanupEligibility::requiresSelection("Выберите сами"));
    // One item for the batch that goes alone and 128 for the full one.
    const std::vector<CleanupCandidate> many = items.addMany("item", 129);

    handOver(unsnapshotted);
    handOver(chosen);
    EXPECT_TRUE(pending().empty()) << "only a recommended item with the scan's snapshot waits for deletion";
    // Items that cannot be deleted do not use up the right of the first deletable one to go at
    // once.
    EXPECT_TRUE(Testing::session(rig.service)->firstBatch);
    ASSERT_FALSE(log.values().empty());
    EXPECT_EQ(log.values().front().categoryProgress.at(CleanupCategory::caches).checkedItemCount, 1)
        << "every item is counted as checked";

    handOver(many[0]);
    EXPECT_TRUE(pending().empty()) << "the first one is flushed before the next item is judged";
    EXPECT_FALSE(test::entryExists(many[0].url.path()));
    // Items 1 to 127 leave 127 waiting, one short of a batch; item 128 completes it.
    for (int i = 1; i < 128; ++i) {
        handOver(many[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(pending().size(), 127u);
    EXPECT_TRUE(test::entryExists(many[127].url.path()));
    handOver(many[128]);
    EXPECT_TRUE(pending().empty()) << "the 128th makes a batch due";

    EXPECT_EQ(log.batchSizes(), (std::vector<std::int64_t>{1, 128}));
    const auto session = Testing::session(rig.service);
    EXPECT_EQ(session->deletedIDs.size(), 129u);
    EXPECT_FALSE(session->deletedIDs.contains(unsnapshotted.id));
    // Looking for the file inside shows that the contents survived, not merely the folder.
    EXPECT_TRUE(test::entryExists(unsnapshotted.url.path() + "/f"));
    EXPECT_TRUE(test::entryExists(chosen.url.path() + "/f"));
    // 129 deletable items and the two that were held back.
    EXPECT_EQ(log.values().back().categoryProgress.at(CleanupCategory::caches).checkedItemCount, 131);
}

// With the first batch at time T, the second goes at T + 2 s and the third at T + 7 s.
TEST_F(CleanupServiceStreamingHandOff, ABatchIsDueOnceTwoSecondsHavePassedSinceTheLastOneStarted) {
    const std::vector<CleanupCandidate> four = items.addMany("item", 4);
    const CleanupCandidate chosen =
        items.add("chosen", true, CleanupEligibility::requiresSelection("Выберите сами"));
    handOver(four[0]);
    const CleanupInstant started = Testing::session(rig.service)->batchStarted;

    // One nanosecond short of the window the item still waits; at exactly two seconds the batch is
    // due, so the limit is inclusive.
    rig.clock.advance(2s - 1ns);
    handOver(four[1]);
    EXPECT_EQ(pending(), std::vector<std::string>{four[1].id});
    rig.clock.advance(1ns);
    handOver(four[2]);
    EXPECT_TRUE(pending().empty()) << "two seconds after the last batch started";
    EXPECT_EQ(log.batchSizes(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(Testing::session(rig.service)->batchStarted, started + 2s);

    // Past the window with nothing pending, the flush has nothing to take and the
    // window stays open, so the next deletable item goes at once.
    rig.clock.advance(5s);
    handOver(chosen);
    EXPECT_EQ(Testing::session(rig.service)->batchStarted, started + 2s);
    EXPECT_EQ(log.batchSizes().size(), 2u);
    handOver(four[3]);
    EXPECT_EQ(log.batchSizes(), (std::vector<std::int64_t>{1, 2, 1}));
    // The 2 s of the second batch plus the 5 s advanced since. Handing over `chosen` in between
    // did not restart the window.
    EXPECT_EQ(Testing::session(rig.service)->batchStarted, started + 7s);
}

TEST_F(CleanupServiceStreamingHandOff, TheEndOfARootFlushesWhateverWaits) {
    const std::vector<CleanupCandidate> four = items.addMany("item", 4);
    // The first item is deleted on its own, which leaves the other three waiting.
    for (const CleanupCandidate& item : four) {
        handOver(item);
    }
    EXPECT_EQ(pending().size(), 3u);
    Testing::streamingFlushAfterRoot(rig.service, items.books, {});
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(log.batchSizes(), (std::vector<std::int64_t>{1, 3}));

    // Comparing the number of values before and after shows that an empty flush also stays silent.
    const std::size_t values = log.values().size();
    Testing::streamingFlushAfterRoot(rig.service, items.books, {});
    EXPECT_EQ(log.values().size(), values) << "nothing pending: no batch, no value";
    Testing::closeSession(rig.service);
    Testing::streamingFlushAfterRoot(rig.service, items.books, {});
    handOver(items.add("late"));
    EXPECT_TRUE(test::entryExists(items.pathOf("late") + "/f")) << "without a session nothing is handed over";
    EXPECT_EQ(log.values().size(), values);
}

// Outcomes are recorded directly and nothing is removed from disk, so the books are filtered by
// the session's record and not by what exists.
TEST_F(CleanupServiceStreamingHandOff, DeletedItemsLeaveTheBooksWithTheirSnapshotsAndContexts) {
    using Policy = CleanupRecipeContext::HandlePolicy;
    // Two contexts are expected to remain after two deletions, so the four items each need one of
    // their own.
    const CleanupCandidate a = items.add("a", true, CleanupEligibility::recommended(), Policy::strict);
    const CleanupCandidate b = items.add("b", true, CleanupEligibility::recommended(), Policy::strict);
    const CleanupCandidate c = items.add("c", true, CleanupEligibility::recommended(), Policy::strict);
    const CleanupCandidate d = items.add("d", true, CleanupEligibility::recommended(), Policy::strict);
    Testing::recordStreamingOutcome(
        rig.service, {b.url, std::nullopt, RemovalStatus::deleted(), 1, std::nullopt}, b, false);
    Testing::recordStreamingOutcome(
        rig.service, {d.url, std::nullopt, RemovalStatus::deleted(), 1, std::nullopt}, d, false);
    // A skipped outcome is on record too, but the item was not deleted and has to stay in the
    // books.
    Testing::recordStreamingOutcome(
        rig.service,
        {c.url, std::nullopt, RemovalStatus::skipped("Кэш используется"), std::nullopt, std::nullopt}, c,
        false);

    // Works on a copy, which leaves the fixture's books complete for the second half of the test.
    Testing::ScanBooks books = items.books;
    Testing::streamingDropDeleted(rig.service, books);
    std::vector<std::string> left;
    for (const CleanupCandidate& item : books.items) {
        left.push_back(item.id);
    }
    EXPECT_EQ(left, (std::vector<std::string>{a.id, c.id})) << "the others keep their order";
    EXPECT_EQ(books.snapshots.size(), 2u);
    EXPECT_TRUE(books.snapshots.contains(a.id) && books.snapshots.contains(c.id));
    EXPECT_EQ(books.contexts.size(), 2u);
    EXPECT_TRUE(books.contexts.contains(a.id) && books.contexts.contains(c.id));

    Testing::closeSession(rig.service);
    // The deleted ids went with the session, so `b` and `d` are kept this time.
    Testing::ScanBooks untouched = items.books;
    Testing::streamingDropDeleted(rig.service, untouched);
    EXPECT_EQ(untouched.items.size(), 4u);
    EXPECT_EQ(untouched.snapshots.size(), 4u);
}

TEST_F(CleanupServiceStreamingHandOff, AStopLeavesEveryUnfinishedCategoryPartial) {
    using State = CleanupCategoryState;
    // One category per kind of state. After a stop only the complete one may change: a partial,
    // unavailable or failed state already carries a more exact reason.
    const std::map<CleanupCategory, State> states{
        {CleanupCategory::caches, State::complete()},
        {CleanupCategory::logs, State::partial("Истекло время проверки файлов")},
        {CleanupCategory::browsers, State::unavailable("Нет доступа")},
        {CleanupCategory::developer, State::failed("Сбой")},
    };
    // Starts from a fresh copy on each call, so one marking cannot influence the next.
    const auto marked = [&] {
        std::map<CleanupCategory, State> result = states;
        Testing::streamingMarkStopped(rig.service, result);
        return result;
    };
    EXPECT_EQ(marked(), states) << "a running session changes nothing";

    // The two ways a session comes to a stop: a request for its id, and a removal that failed.
    struct Row {
        std::string name;
        std::function<void()> stop;
    };
    for (const Row& row :
         {Row{"stopped",
              [&] {
                  rig.service.stopSmartCleanup(sessionID);
              }},
          Row{"failed", [&] {
                  // The item is not in the books; the failed outcome alone is enough to stop the
                  // session.
                  Testing::recordStreamingOutcome(rig.service,
                                                  {URL::fileURL(folder / "x", true), std::nullopt,
                                                   RemovalStatus::failed("Сбой"), std::nullopt, std::nullopt},
                                                  test::candidateFor(folder / "x", true), false);
              }}}) {
        // Without a new session the stop of the first row would still hold in the second and hide
        // a missing one.
        Testing::closeSession(rig.service);
        Testing::openSession(rig.service, sessionID);
        row.stop();
        const std::map<CleanupCategory, State> result = marked();
        for (const CleanupCategory category : EnumCases<CleanupCategory>::all) {
            const State expected = category == CleanupCategory::logs
                                       ? State::partial("Истекло время проверки файлов")
                                   : category == CleanupCategory::browsers ? State::unavailable("Нет доступа")
                                   : category == CleanupCategory::developer ? State::failed("Сбой")
                                                                            : State::partial(stoppedEarly);
            // `at` throws for an absent key, so a category that `states` lacks must have been
            // added by the marking.
            EXPECT_EQ(result.at(category), expected) << row.name << " " << rawValue(category);
        }
    }
    Testing::closeSession(rig.service);
    EXPECT_EQ(marked(), states) << "without a session nothing changes";
}

} // namespace
} // namespace sorvel::cleanup_service_streaming_hand_off_test
