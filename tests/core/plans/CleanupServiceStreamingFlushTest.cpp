/*
 * Drives the flush that deletes queued candidates during a streaming cleanup, then checks the
 * session, the progress values, the stored plans and the files on disk. The fixture opens a
 * session whose handler feeds a log; a test queues candidates, plants a change, stop or failure
 * through the rig, and flushes. Each batch is prepared into a plan, removed and booked in the
 * session, and the pending list is drained batch by batch until it is empty or the run ends early.
 * Table tests share one rig, so a row needs a session of its own and must clear the hooks it
 * planted. The last test books outcomes directly, without a flush.
 */
#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <core/RemovalTestSupport.hpp>
#include <core/plans/StreamingTestSupport.hpp>

namespace sorvel::cleanup_service_streaming_flush_test {
namespace {

using namespace std::chrono_literals;
using Testing = CleanupServiceTesting;
using Stage = CleanupDescriptor::RemovalBoundary::Stage;
using test::Question;

// These texts are matched word for word against skip reasons and session errors, so rewording them
// in the service fails the tests.
const std::string changed = "Файлы изменились после сканирования";
const std::string cancelled = "Операция отменена";
const std::string timedOut = "Подготовка заняла слишком много времени. Повторите с меньшим набором.";
// The reason of the interrupted removal follows this prefix. The joined text serves both as the
// item's failure reason and as the session's error.
const std::string stoppedPrefix = "Удаление остановлено; оставшиеся данные сохранены: ";

class CleanupServiceStreamingFlush : public ::testing::Test {
protected:
    // Table tests close this session and open another under the same id for each row.
    void SetUp() override { Testing::openSession(rig.service, sessionID, log.handler()); }

    // Changes the item's size, so that its fresh snapshot no longer matches.
    void touch(const CleanupCandidate& item) const {
        // Later checks look for this same file to tell whether an item survived.
        test::writeFile(item.url.path() + "/f", "changed contents");
    }
    std::vector<std::string> pending() const { return Testing::session(rig.service)->pendingIDs; }
    // Gives lines such as "deleted item0" or "skipped item1: reason" in booking order. A session
    // must be open, as the optional is dereferenced unchecked.
    std::vector<std::string> results() const {
        return test::describeResults(Testing::session(rig.service)->results);
    }
    // A default stop token has no stop state and never reports a stop, so only tests that pass a
    // token of their own can cancel from the caller's side.
    void flush(std::stop_token stop = {}) {
        Testing::flushStreaming(rig.service, items.books, {}, std::move(stop));
    }
    // Every later value passes the reporter's throttle.
    void recordEveryValue() {
        // The clock moves inside the handler, once a value has been delivered, so the next value
        // finds 200 ms gone by. Without this a test could not expect one value per outcome.
        log.onValue([this](const CleanupStreamingProgress&) { rig.clock.advance(200ms); });
    }

    test::TemporaryFolder folder;
    // Runs madeHome during member initialisation, after the folder exists and before the rig and
    // the items take paths under "home". Members are built in declaration order, so moving this
    // line changes that sequence.
    const bool home = test::madeHome(folder);
    test::PlanRig rig{folder / "home"};
    test::StreamingItems items{rig, folder / "home/c"};
    test::ProgressLog log;
    const UUID sessionID = UUID::random();
};

// With 132 items the first batch takes one, which leaves 131; the next takes 128 and the last the
// remaining 3.
TEST_F(CleanupServiceStreamingFlush, TakesOneCandidateFirstThenDrainsThePendingListInBatchesOf128) {
    const std::vector<CleanupCandidate> all = items.addMany("item", 132);
    Testing::queuePending(rig.service, all);
    // Stored beforehand so that the final plan check can tell the removal of the batches' own
    // plans from a cleared store.
    const CleanupRemovalPlan manual{UUID::random(), {}, 0, ExclusionScope::clean, false, {}, {}};
    Testing::storePlan(rig.service, manual);
    // Separates the opening of the session from the flush, so that the batchStarted check below
    // proves a time taken by the flush itself.
    rig.clock.advance(1s);
    const CleanupInstant flushedAt = rig.clock.clock()();

    flush();

    EXPECT_EQ(log.batchSizes(), (std::vector<std::int64_t>{1, 128, 3}));
    // No value per item appears here because the clock stands still during the flush and the
    // throttle holds them back. The closing scanning value still carries the full count of 132.
    EXPECT_EQ(log.phases(), (std::vector<std::string>{"removing", "removing", "removing", "scanning",
                                                      "scanning", "scanning"}))
        << "each batch ends with its own scanning value, after the batches it drained on to";
    const auto session = Testing::session(rig.service);
    EXPECT_TRUE(session->pendingIDs.empty());
    EXPECT_FALSE(session->firstBatch);
    EXPECT_EQ(session->batchStarted, flushedAt);
    EXPECT_FALSE(session->errorMessage);
    ASSERT_EQ(session->results.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(session->results[i].originalURL, all[i].url) << i;
        EXPECT_EQ(session->results[i].status.kind, RemovalStatus::Kind::deleted) << i;
        EXPECT_TRUE(session->deletedIDs.contains(all[i].id)) << i;
        EXPECT_FALSE(test::entryExists(all[i].url.path())) << i;
    }
    // The two sets match only because each item was deleted; a skipped or failed item would be in
    // outcomeIDs alone.
    EXPECT_EQ(session->outcomeIDs, session->deletedIDs);
    EXPECT_TRUE(session->unverifiedIDs.empty());
    EXPECT_EQ(Testing::storedPlanIDs(rig.service), std::vector<UUID>{manual.id})
        << "every batch's plan is taken out again; the flush leaves other plans alone";
    EXPECT_EQ(log.values().back().removedItemCount, 132);
}

TEST_F(CleanupServiceStreamingFlush, ABatchReportsItsDeletionsAsTheyHappenThenThePreparationsSkips) {
    const std::vector<CleanupCandidate> five = items.addMany("item", 5);
    // Marks the single-item first batch as already taken, so all five go into one batch. Otherwise
    // item0 would get a batch, with a removing and a scanning value, of its own.
    Testing::setBatchWindow(rig.service, false, rig.clock.clock()());
    Testing::queuePending(rig.service, five);
    touch(five[1]);
    touch(five[3]);
    recordEveryValue();

    flush();

    // The skips come last although item1 was queued ahead of item2: the preparation sets changed
    // items aside, and they are booked once the others have been removed.
    const std::vector<std::string> order{"deleted item0", "deleted item2", "deleted item4",
                                         "skipped item1: " + changed, "skipped item3: " + changed};
    EXPECT_EQ(results(), order);
    const std::vector<CleanupStreamingProgress> values = log.values();
    // Seven values are one for the start of the batch, five for the outcomes and one for the
    // return to scanning.
    ASSERT_EQ(values.size(), 7u);
    EXPECT_EQ(log.phases(), (std::vector<std::string>{"removing", "removing", "removing", "removing",
                                                      "removing", "removing", "scanning"}));
    // One value per outcome, each carrying the events so far: the journal grows by one
    // event at a time, in the order above.
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Value 0 has no events, values 1 to 5 add one each, and value 6 still carries five, which
        // is why the index is capped.
        const std::size_t events = std::min<std::size_t>(i, order.size());
        EXPECT_EQ(
            test::describeEvents(values[i]),
            std::vector<std::string>(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(events)))
            << i;
    }
    EXPECT_EQ(values.back().removedItemCount, 3);
    EXPECT_EQ(values.back().skippedItemCount, 2);
    EXPECT_TRUE(test::entryExists(five[1].url.path() + "/f"));
    EXPECT_TRUE(test::entryExists(five[3].url.path() + "/f"));
}

TEST_F(CleanupServiceStreamingFlush, DoesNothingWithoutWorkOrOnceStopped) {
    struct Row {
        std::string name;
        std::function<void(std::stop_source&)> arrange;
        // False leaves the pending list empty; the item itself is still created on disk, so its
        // survival can be checked in the same way.
        bool queue = true;
    };
    const std::vector<Row> rows{
        {"no session",
         [&](std::stop_source&) {
             Testing::closeSession(rig.service);
         }},
        {"stopped",
         [&](std::stop_source&) {
             rig.service.stopSmartCleanup(sessionID);
         }},
        {"failed",
         [&](std::stop_source&) {
             // The failure is planted, met once by loading the rules and then cleared. The rules
             // read normally again by the time of the flush, so what holds it back is the failure
             // already recorded.
             rig.rules.fail("Файл исключений повреждён");
             EXPECT_THROW(Testing::loadExclusionRules(rig.service), CleanupExclusionReadError);
             rig.rules.fail(std::nullopt);
         }},
        {"cancelled",
         [](std::stop_source& caller) {
             // Only the caller's token is stopped here; the session itself has not been asked to
             // stop.
             caller.request_stop();
         }},
        {"nothing pending", [](std::stop_source&) {}, false},
    };
    int count = 0;
    for (const Row& row : rows) {
        Testing::closeSession(rig.service);
        test::ProgressLog rowLog;
        Testing::openSession(rig.service, sessionID, rowLog.handler());
        // Items of earlier rows stay on disk, since nothing is deleted in this test, so the
        // counter gives each row a name of its own.
        const CleanupCandidate item = items.add("row" + std::to_string(count++));
        if (row.queue) {
            Testing::queuePending(rig.service, {item});
        }
        std::stop_source caller;
        row.arrange(caller);
        // Taken after the row's arrangement, which may have closed the session or marked it as
        // failed. The flush is thus compared with the state it actually met, including no session
        // at all.
        const auto before = Testing::session(rig.service);

        flush(caller.get_token());

        EXPECT_TRUE(rowLog.values().empty()) << row.name;
        EXPECT_TRUE(test::entryExists(item.url.path() + "/f")) << row.name;
        const auto after = Testing::session(rig.service);
        ASSERT_EQ(after.has_value(), before.has_value()) << row.name;
        if (after) {
            EXPECT_EQ(after->pendingIDs, before->pendingIDs) << row.name;
            EXPECT_TRUE(after->firstBatch) << row.name;
            EXPECT_EQ(after->batchStarted, before->batchStarted) << row.name;
            EXPECT_TRUE(after->results.empty()) << row.name;
        }
        // The rig is not rewound between rows, so zero here covers the earlier rows as well.
        EXPECT_EQ(rig.snapshots(), 0) << row.name << ": no preparation began";
    }
}

// The stop arrives at four points: as the batch starts, in the preparation's probe, once the plan
// is made, and in the removal's probe. The outcome must be the same at each: files in place, no
// results, no error and no plan left.
TEST_F(CleanupServiceStreamingFlush, AStopDuringABatchDeletesNothingMoreAndLeavesNoPlan) {
    // Lives outside the lambda that starts it, because the thread has to go on running while the
    // flush is blocked in the probe.
    std::jthread stopper;
    const auto stopWhenHeld = [&](test::ScriptedActivityChecker& checker) {
        // The hold is set before the helper thread starts. The probe then blocks until the helper
        // has stopped the session and released it, so the stop falls inside the probe whatever the
        // thread timing.
        checker.hold(Question::manual);
        stopper = std::jthread([&] {
            checker.waitUntilHeld();
            rig.service.stopSmartCleanup(sessionID);
            checker.release();
        });
    };
    struct Row {
        std::string name;
        std::function<void(test::ProgressLog&)> arrange;
    };
    const std::vector<Row> rows{
        // The handler runs inside the reporter's lock; the stop takes only its own.
        {"from the handler's removing value",
         [&](test::ProgressLog& rowLog) {
             rowLog.onValue([&](const CleanupStreamingProgress& value) {
                 if (value.phase == CleanupStreamingPhase::removing) {
                     rig.service.stopSmartCleanup(sessionID);
                 }
             });
         }},
        {"in the preparation's probe",
         [&](test::ProgressLog&) {
             stopWhenHeld(*rig.first);
         }},
        // The preparation reads the rules four times (at its start, for its second
        // pass and twice until they settle); the removal then goes on with the second
        // pass's collection, and its first probe is the next question asked of it.
        // The preparation's last read: the stop comes once it has made its plan.
        {"between the preparation and the removal",
         [&](test::ProgressLog&) {
             // Reads are counted from here, so earlier ones do not matter: with a base of 5 the
             // stop would come on read 9.
             const int base = rig.rules.reads();
             rig.rules.onRead([&, base](int read) {
                 if (read == base + 4) {
                     rig.service.stopSmartCleanup(sessionID);
                 }
             });
         }},
        {"in the removal's probe",
         [&](test::ProgressLog&) {
             // The hold is set only at the preparation's last read. Set any earlier, it would
             // catch the preparation's own second pass, which asks the same checker, and the
             // removal would not be the step under test.
             const int base = rig.rules.reads();
             rig.rules.onRead([&, base](int read) {
                 if (read == base + 4) {
                     stopWhenHeld(*rig.second);
                 }
             });
         }},
    };
    int count = 0;
    for (const Row& row : rows) {
        Testing::closeSession(rig.service);
        // The rows address rig.first and rig.second as the checkers of this flush's first and
        // second pass, so the rig is wound back before each row.
        rig.rewind();
        test::ProgressLog rowLog;
        Testing::openSession(rig.service, sessionID, rowLog.handler());
        const std::vector<CleanupCandidate> three = items.addMany("row" + std::to_string(count++) + "-", 3);
        // Puts all three items into one batch, so the single pair of phases expected below covers
        // them all.
        Testing::setBatchWindow(rig.service, false, rig.clock.clock()());
        Testing::queuePending(rig.service, three);
        row.arrange(rowLog);

        flush();
        // Assigning an empty jthread joins the helper, so it has finished before the checks and
        // before the next row.
        stopper = {};
        rig.sequenced->onSnapshot({});
        // Cleared so that this row's callback cannot stop the session of the next one.
        rig.rules.onRead({});

        const auto session = Testing::session(rig.service);
        EXPECT_TRUE(session->results.empty()) << row.name << ": no outcome for an item not reached";
        EXPECT_FALSE(session->errorMessage) << row.name << ": a stop is not an error";
        EXPECT_TRUE(Testing::streamingStopped(rig.service)) << row.name;
        for (const CleanupCandidate& item : three) {
            EXPECT_TRUE(test::entryExists(item.url.path() + "/f")) << row.name;
        }
        // Together with the files found at their own paths, this shows that the stop left nothing
        // half moved.
        EXPECT_TRUE(test::quarantinesIn(folder / "home/c").empty()) << row.name;
        EXPECT_TRUE(Testing::storedPlanIDs(rig.service).empty()) << row.name;
        // No outcome was booked, so there is nothing to report between the batch's opening value
        // and its closing one.
        EXPECT_EQ(rowLog.phases(), (std::vector<std::string>{"removing", "scanning"})) << row.name;
    }
}

// A failure that leaves data in quarantine ends the whole run, whereas a skipped item lets it go
// on.
TEST_F(CleanupServiceStreamingFlush, DataLeftInQuarantineEndsTheRunAfterThatItem) {
    struct Row {
        std::string name;
        bool firstBatch;
    };
    int count = 0;
    for (const Row& row : {Row{"first batch", true}, Row{"inside a batch", false}}) {
        Testing::closeSession(rig.service);
        Testing::openSession(rig.service, sessionID, log.handler());
        const std::vector<CleanupCandidate> three = items.addMany("row" + std::to_string(count++) + "-", 3);
        Testing::setBatchWindow(rig.service, row.firstBatch, rig.clock.clock()());
        Testing::queuePending(rig.service, three);
        bool failed = false;
        rig.removalHook = [&](const CleanupDescriptor::RemovalBoundary& boundary) {
            // Throws only once. If the run wrongly went on, the remaining items would pass this
            // hook and be deleted, and the checks below would notice.
            if (boundary.stage == Stage::beforeRemoval && !failed) {
                failed = true;
                throw CoreError::unsafe("Проверка прервана");
            }
        };

        flush();
        // The hook captures this iteration's flag by reference, so it must be gone before the flag
        // is.
        rig.removalHook = {};

        const std::string reason = stoppedPrefix + "Проверка прервана";
        const auto session = Testing::session(rig.service);
        // One result in both rows: items the batch did not reach are not booked as skipped or
        // failed.
        EXPECT_EQ(test::describeResults(session->results),
                  std::vector<std::string>{"failed " + three[0].url.lastPathComponent() + ": " + reason})
            << row.name;
        EXPECT_EQ(session->errorMessage, reason) << row.name;
        EXPECT_TRUE(session->deletedIDs.empty()) << row.name;
        // A first batch takes only the failing item, so the other two are still pending. Inside a
        // larger batch all three have already left the pending list, which is therefore empty
        // although two items were not touched.
        const std::vector<std::string> left =
            row.firstBatch ? std::vector<std::string>{three[1].id, three[2].id} : std::vector<std::string>{};
        EXPECT_EQ(session->pendingIDs, left) << row.name << ": no further batch starts";
        EXPECT_TRUE(test::entryExists(three[1].url.path() + "/f")) << row.name;
        EXPECT_TRUE(test::entryExists(three[2].url.path() + "/f")) << row.name;
        EXPECT_TRUE(Testing::storedPlanIDs(rig.service).empty()) << row.name;
        // The log is shared by both rows, so a count of one in the second row also shows that a
        // new session counts from zero.
        EXPECT_EQ(log.values().back().failedItemCount, 1) << row.name;
    }
}

// A failed preparation is an error of the run and not of its items: it goes into errorMessage, and
// the item already taken off the pending list gets no result and is not put back.
TEST_F(CleanupServiceStreamingFlush, APreparationThatFailsBecomesTheRunsErrorAndEndsTheDrain) {
    struct Row {
        std::string name;
        // The helper thread is owned by the row loop, so it outlives this call and can act while
        // the flush is running.
        std::function<void(std::stop_source&, std::jthread&)> arrange;
        std::string error;
        bool stopped; // the session counts as stopped afterwards through the error
    };
    const std::vector<Row> rows{
        {"unreadable exclusions",
         [&](std::stop_source&, std::jthread&) { rig.rules.fail("Файл исключений повреждён"); },
         "Файл исключений повреждён", true},
        {"cancelled job",
         [&](std::stop_source& caller, std::jthread& helper) {
             // Cancels through the caller's token in the middle of a probe. Unlike
             // stopSmartCleanup in the test above, which leaves no error, this is recorded as one.
             rig.first->hold(Question::manual);
             helper = std::jthread([&] {
                 rig.first->waitUntilHeld();
                 caller.request_stop();
                 rig.first->release();
             });
         },
         cancelled, true},
        {"deadline",
         [&](std::stop_source&, std::jthread&) {
             rig.snapshotHook = [&](const URL&) {
                 // A single snapshot moves the rig's clock far enough to exceed the preparation's
                 // time limit, without any real waiting.
                 rig.clock.advance(121s);
             };
         },
         timedOut, true},
    };
    int count = 0;
    for (const Row& row : rows) {
        Testing::closeSession(rig.service);
        test::ProgressLog rowLog;
        Testing::openSession(rig.service, sessionID, rowLog.handler());
        rig.rewind();
        const std::vector<CleanupCandidate> three = items.addMany("row" + std::to_string(count++) + "-", 3);
        // No batch window is set, so the new session takes three[0] as its first batch and leaves
        // the other two pending.
        Testing::queuePending(rig.service, three);
        std::stop_source caller;
        std::jthread helper;
        row.arrange(caller, helper);

        flush(caller.get_token());
        helper = {};
        rig.rules.fail(std::nullopt);
        rig.snapshotHook = {};

        const auto session = Testing::session(rig.service);
        EXPECT_EQ(session->errorMessage, row.error) << row.name;
        EXPECT_TRUE(session->results.empty()) << row.name << ": the batch's items get no outcome";
        EXPECT_EQ(session->pendingIDs, (std::vector<std::string>{three[1].id, three[2].id}))
            << row.name << ": no further batch";
        EXPECT_EQ(Testing::streamingStopped(rig.service), row.stopped) << row.name;
        for (const CleanupCandidate& item : three) {
            EXPECT_TRUE(test::entryExists(item.url.path() + "/f")) << row.name;
        }
        EXPECT_TRUE(Testing::storedPlanIDs(rig.service).empty()) << row.name;
        EXPECT_EQ(rowLog.phases(), (std::vector<std::string>{"removing", "scanning"})) << row.name;
    }
}

// The first batch is item0 alone, and it changes after being queued, so its preparation leaves
// nothing to remove. That counts as a skip and not an error, and the drain continues with a batch
// of two.
TEST_F(CleanupServiceStreamingFlush, ABatchWithNothingLeftIsReportedSkippedAndTheRunGoesOn) {
    const std::vector<CleanupCandidate> three = items.addMany("item", 3);
    Testing::queuePending(rig.service, three);
    touch(three[0]);

    flush();

    EXPECT_EQ(results(),
              (std::vector<std::string>{"skipped item0: " + changed, "deleted item1", "deleted item2"}));
    EXPECT_EQ(log.batchSizes(), (std::vector<std::int64_t>{1, 2}));
    const auto session = Testing::session(rig.service);
    EXPECT_FALSE(session->errorMessage);
    EXPECT_EQ(session->deletedIDs, (std::set<std::string>{three[1].id, three[2].id}));
    EXPECT_TRUE(test::entryExists(three[0].url.path() + "/f"));
}

// Three items separate the conditions: doubted has an unresolved vnode and is deleted,
// doubtedChanged has one too but is skipped, and plain is deleted without one. Only the first may
// end up in unverifiedIDs.
TEST_F(CleanupServiceStreamingFlush, OnlyDeletedItemsTheirPlanListedCountAsUnverified) {
    using Policy = CleanupRecipeContext::HandlePolicy;
    const auto unresolved = CleanupHandleObservation::unresolvedVnode("Дескриптор не удалось сопоставить");
    const CleanupCandidate doubted =
        items.add("doubted", true, CleanupEligibility::recommended(), Policy::recreatableWithUnresolvedVnode,
                  CleanupDecisionReason::unverifiedRecreatable);
    const CleanupCandidate doubtedChanged =
        items.add("doubtedChanged", true, CleanupEligibility::recommended(),
                  Policy::recreatableWithUnresolvedVnode, CleanupDecisionReason::unverifiedRecreatable);
    const CleanupCandidate plain = items.add("plain");
    // The observation is planted in all three checkers, so whichever of them is asked gives the
    // same answer for these paths.
    for (test::ScriptedActivityChecker* checker : {&rig.live(), rig.first.get(), rig.second.get()}) {
        checker->observe(doubted.url.path(), unresolved);
        checker->observe(doubtedChanged.url.path(), unresolved);
    }
    Testing::setBatchWindow(rig.service, false, rig.clock.clock()());
    Testing::queuePending(rig.service, {doubted, doubtedChanged, plain});
    touch(doubtedChanged);

    flush();

    EXPECT_EQ(results(), (std::vector<std::string>{"deleted doubted", "deleted plain",
                                                   "skipped doubtedChanged: " + changed}));
    const auto session = Testing::session(rig.service);
    EXPECT_EQ(session->unverifiedIDs, std::set<std::string>{doubted.id});
    EXPECT_EQ(session->deletedIDs, (std::set<std::string>{doubted.id, plain.id}));
}

// Booking is called directly, so the statuses can be combined freely and no files are needed. The
// last argument marks an item as unverified; it takes effect for a, which is deleted, but not for
// b, which is skipped.
TEST_F(CleanupServiceStreamingFlush, AnOutcomeIsBookedOncePerItem) {
    recordEveryValue();
    // The size passed here feeds removedBytes: 7 for a, and nothing for the others.
    const auto entry = [](const CleanupCandidate& item, RemovalStatus status,
                          std::optional<std::uint64_t> size) {
        return RemovalItemResult{item.url, std::nullopt, std::move(status), size, std::nullopt};
    };
    const CleanupCandidate a = test::candidateFor(folder / "home/a", true);
    const CleanupCandidate b = test::candidateFor(folder / "home/b", true);
    const CleanupCandidate c = test::candidateFor(folder / "home/c", true);
    const CleanupCandidate d = test::candidateFor(folder / "home/d", true);

    Testing::recordStreamingOutcome(rig.service, entry(a, RemovalStatus::deleted(), 7), a, true);
    // A second outcome for the same item is dropped: a stays deleted, its skip reason shows up
    // nowhere and no progress value is sent.
    Testing::recordStreamingOutcome(rig.service, entry(a, RemovalStatus::skipped("позже"), std::nullopt), a,
                                    false);
    Testing::recordStreamingOutcome(
        rig.service, entry(b, RemovalStatus::skipped("Кэш используется"), std::nullopt), b, true);
    EXPECT_FALSE(Testing::streamingStopped(rig.service));
    Testing::recordStreamingOutcome(rig.service, entry(c, RemovalStatus::failed("первая"), std::nullopt), c,
                                    false);
    EXPECT_TRUE(Testing::streamingStopped(rig.service)) << "data left in quarantine stops the session";
    // A stopped session still books outcomes that arrive late, and this failure replaces the error
    // text left by the one before.
    Testing::recordStreamingOutcome(rig.service, entry(d, RemovalStatus::failed("вторая"), std::nullopt), d,
                                    false);

    const auto session = Testing::session(rig.service);
    EXPECT_EQ(test::describeResults(session->results),
              (std::vector<std::string>{"deleted a", "skipped b: Кэш используется", "failed c: первая",
                                        "failed d: вторая"}));
    EXPECT_EQ(session->outcomeIDs, (std::set<std::string>{a.id, b.id, c.id, d.id}));
    EXPECT_EQ(session->deletedIDs, std::set<std::string>{a.id});
    EXPECT_EQ(session->unverifiedIDs, std::set<std::string>{a.id})
        << "only a deleted item counts as unverified";
    EXPECT_EQ(session->errorMessage, "вторая") << "the latest failure's reason";
    const CleanupStreamingProgress last = log.values().back();
    EXPECT_EQ(last.removedItemCount, 1);
    EXPECT_EQ(last.removedBytes, 7u);
    EXPECT_EQ(last.skippedItemCount, 1);
    EXPECT_EQ(last.failedItemCount, 2);
    EXPECT_EQ(test::describeEvents(last).size(), 4u) << "one event per booked outcome";

    Testing::closeSession(rig.service);
    // The log holds four values by now, one for each booked outcome and none for the repeated a.
    // This call must not add a fifth or bring the session back.
    Testing::recordStreamingOutcome(rig.service, entry(a, RemovalStatus::deleted(), 7), a, true);
    EXPECT_FALSE(Testing::session(rig.service));
    EXPECT_EQ(log.values().size(), 4u) << "without a session nothing is reported";
}

} // namespace
} // namespace sorvel::cleanup_service_streaming_flush_test
