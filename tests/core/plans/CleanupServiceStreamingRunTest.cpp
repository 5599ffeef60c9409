/*
 * Runs complete smart cleanups over a fixture home and checks what was deleted, in which batches,
 * and what the result, the report and the service's own state say afterwards. A rig joins the
 * home, a hand-driven clock, scripted rules and a scripted activity checker to one service, and
 * keeps the progress values of a run. Tests step into a running cleanup through the value
 * callback, the snapshot hook and the removal hook, where they advance the clock, ask for a stop
 * or throw at a known moment. A hook or callback therefore has to be set before the run starts.
 */
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <core/RemovalTestSupport.hpp>
#include <core/plans/StreamingTestSupport.hpp>
#include <core/service/CleanupServiceScanSupport.hpp>

namespace sorvel::cleanup_service_streaming_run_test {
namespace {

using namespace std::chrono_literals;
using Testing = CleanupServiceTesting;
using Stage = CleanupDescriptor::RemovalBoundary::Stage;
using test::Question;

// The refusal arrives as an exception, which `test::outcome` turns into text with "core: " in
// front.
const std::string busy = "Другая операция очистки ещё выполняется";
const std::string cancelled = "Операция отменена";
const std::string stoppedEarly = "Очистка остановлена до завершения проверки";
// The message of the error that interrupted the removal follows this prefix, both in the item's
// outcome and in the run's error.
const std::string stoppedPrefix = "Удаление остановлено; оставшиеся данные сохранены: ";

// A fixture home with a service whose hooks are the rig's fields, a scripted checker
// offering a scan snapshot and an operation snapshot of their own, and the session's
// progress kept in `log`.
struct SmartRig {
    // The service gets lambdas that hold `this` and look at the hook fields when called. A test
    // can thus set a hook after construction, but the rig must stay where it was built, since a
    // copy or move would leave the lambdas pointing at the old object.
    SmartRig()
        : scanSnapshot(std::make_shared<test::ScriptedActivityChecker>()),
          operationSnapshot(std::make_shared<test::ScriptedActivityChecker>()),
          activity(std::make_shared<test::ScriptedSnapshottingChecker>(scanSnapshot, operationSnapshot)),
          service(
              test::catalogConfiguration(home.home()), activity, rules.loader(),
              [this](const URL& url) {
                  // Calling an empty `std::function` throws, so a rig without a hook needs this
                  // check.
                  if (snapshotHook) {
                      snapshotHook(url);
                  }
              },
              clock.clock(), {},
              [this](const CleanupDescriptor::RemovalBoundary& boundary) {
                  if (removalHook) {
                      removalHook(boundary);
                  }
              }) {}

    // Old files `tmp/scratch/e000`, … in a young folder: the scan offers each entry on
    // its own, one quick target after another.
    std::vector<std::string> scratchEntries(int count) const {
        // The names come back in the order of creation, which is also their alphabetical order;
        // tests match results to names by index.
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            std::string digits = std::to_string(i);
            // Pads to three digits: 7 gives two zeros and `e007`, 259 gives none and `e259`.
            // Without the `min`, a number of four digits would wrap the unsigned subtraction
            // around to a huge count.
            names.push_back("e" + std::string(3 - std::min<std::size_t>(3, digits.size()), '0') + digits);
            home.file("tmp/scratch/" + names.back(), "abc");
            // Dated after the write, because writing the file would set its time to the present
            // again.
            test::dateEntry(home / ("tmp/scratch/" + names.back()), test::oldEntry);
        }
        return names;
    }
    std::string scratch(const std::string& name) const { return home / ("tmp/scratch/" + name); }

    // The default token has no stop source behind it, so such a run can be stopped only through
    // the service.
    CleanupStreamingResult run(const UUID& id, std::stop_token stop = {}) {
        return service.runSmartCleanup(id, {}, log.handler(), std::move(stop));
    }

    // The service's constructor arguments use the home, clock, rules, snapshots and checker, so
    // these have to be declared before it. The order of declaration decides, not that of the
    // initialiser list.
    test::CatalogHome home;
    test::FakeCleanupClock clock;
    test::ScriptedRules rules;
    std::function<void(const URL&)> snapshotHook;
    CleanupDescriptor::RemovalBoundaryHook removalHook;
    std::shared_ptr<test::ScriptedActivityChecker> scanSnapshot;
    std::shared_ptr<test::ScriptedActivityChecker> operationSnapshot;
    std::shared_ptr<test::ScriptedSnapshottingChecker> activity;
    CleanupService service;
    test::ProgressLog log;
};

// Paths relative to the home, so that expectations do not depend on where the fixture lies.
std::vector<std::string> itemPaths(const CleanupScanReport& report, const std::string& home) {
    std::vector<std::string> paths;
    for (const CleanupCandidate& item : report.items) {
        paths.push_back(test::relativeTo(home, item.url));
    }
    return paths;
}

// One line per removed or refused item in the order of the result, such as `deleted e000`, with
// the reason after a colon for a failure.
std::vector<std::string> outcomes(const CleanupStreamingResult& result) {
    return test::describeResults(result.removalResult.items);
}

// A category absent from the report counts as a failure here; `find` turns it into false where
// `at` would throw.
bool stoppedEarlyEverywhere(const CleanupScanReport& report) {
    return std::ranges::all_of(EnumCases<CleanupCategory>::all, [&](CleanupCategory category) {
        const auto found = report.categoryStates.find(category);
        return found != report.categoryStates.end() &&
               found->second == CleanupCategoryState::partial(stoppedEarly);
    });
}

// The clock stands still, so only the count and the end of the root make batches due: 260 entries
// go as 1, then 128 twice, which makes 257, and the last 3 when the root ends.
TEST(CleanupServiceStreamingRun, DeletesTheFirstItemAloneThenFullBatchesAndWhatWaitsAtTheEndOfARoot) {
    SmartRig rig;
    const std::vector<std::string> names = rig.scratchEntries(260);
    // A plan stored beforehand, with no items in it, shows whether the run clears plans it did not
    // make.
    const CleanupRemovalPlan manual{UUID::random(), {}, 0, ExclusionScope::clean, false, {}, {}};
    Testing::storePlan(rig.service, manual);
    const UUID id = UUID::random();
    // The result's date is compared with the real system clock, not with the rig's fake one.
    const Date before = std::chrono::system_clock::now();
    // The plans as the run's first value finds them.
    std::optional<std::vector<UUID>> atStart;
    // Only the first value fills the optional; later ones, when plans of the run itself may exist,
    // leave it alone.
    rig.log.onValue([&](const CleanupStreamingProgress&) {
        if (!atStart) {
            atStart = Testing::storedPlanIDs(rig.service);
        }
    });

    const CleanupStreamingResult result = rig.run(id);

    EXPECT_EQ(rig.log.batchSizes(), (std::vector<std::int64_t>{1, 128, 128, 3}));
    const std::vector<std::string> phases = rig.log.phases();
    EXPECT_EQ(phases.front(), "scanning");
    EXPECT_EQ(phases.back(), "finalizing");
    EXPECT_EQ(result.sessionID, id);
    EXPECT_EQ(result.removalResult.id, id);
    EXPECT_GE(result.removalResult.date, before);
    EXPECT_LE(result.removalResult.date, std::chrono::system_clock::now());
    ASSERT_EQ(result.removalResult.items.size(), names.size());
    // Results follow the order of the scan, so the result at index i belongs to the name at index
    // i.
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(result.removalResult.items[i].originalURL.path(), rig.scratch(names[i])) << i;
        EXPECT_EQ(result.removalResult.items[i].status.kind, RemovalStatus::Kind::deleted) << i;
        EXPECT_FALSE(test::entryExists(rig.scratch(names[i]))) << i;
    }
    EXPECT_FALSE(result.stopped);
    EXPECT_FALSE(result.errorMessage);
    EXPECT_TRUE(result.unverifiedDeletedItemIDs.empty());
    EXPECT_EQ(result.progress.phase, CleanupStreamingPhase::finalizing);
    EXPECT_EQ(result.progress.removedItemCount, 260);

    // The report keeps only what is still on disk, and so does its filed copy.
    EXPECT_EQ(itemPaths(result.report, rig.home.home()), std::vector<std::string>{"tmp/scratch"});
    // Both halves of the filed pair are checked, since a deleted path left in either would refer
    // to something that is gone.
    const auto filed = Testing::storedReferences(rig.service, result.report.id);
    ASSERT_TRUE(filed);
    for (const std::string& name : names) {
        EXPECT_FALSE(filed->first.contains(rig.scratch(name))) << name;
        EXPECT_FALSE(filed->second.contains(rig.scratch(name))) << name;
    }
    EXPECT_TRUE(Testing::storedPlanIDs(rig.service).empty()) << "the plans from before the run are gone too";
    ASSERT_TRUE(atStart);
    EXPECT_TRUE(atStart->empty()) << "already as the run began";
    // The gate and the session have to be given up by the end, or the next operation would be
    // refused as busy.
    EXPECT_FALSE(Testing::operationID(rig.service));
    EXPECT_FALSE(Testing::session(rig.service));
    EXPECT_EQ(rig.activity->scanSnapshots(), 1)
        << "the scan's own; with nothing recommended left no final check collects";
    // The first batch's re-check begins with the scan's collection, each later one
    // with the batch before's; the removal goes on with its re-check's second one.
    EXPECT_EQ(rig.activity->operationSnapshots(), 4) << "one collection per batch";
}

// `e000` goes alone. The window has passed by the time `e003` is judged, so it leaves together
// with `e001` and `e002`, and the end of the root takes `e004` and `e005`: 1, 3, 2.
TEST(CleanupServiceStreamingRun, ABatchIsDueTwoSecondsAfterTheLastOneStarted) {
    SmartRig rig;
    rig.scratchEntries(6);
    bool advanced = false;
    // The scan's snapshot of the fourth entry is taken two seconds after the first batch.
    rig.snapshotHook = [&](const URL& url) {
        // The flag limits the advance to the first snapshot of `e003`. The preparation of its
        // batch snapshots it again through the same hook and would otherwise move the clock twice.
        if (!advanced && url.path().ends_with("/e003")) {
            advanced = true;
            rig.clock.advance(2s);
        }
    };
    const CleanupStreamingResult result = rig.run(UUID::random());
    EXPECT_TRUE(advanced);
    EXPECT_EQ(rig.log.batchSizes(), (std::vector<std::int64_t>{1, 3, 2}));
    EXPECT_EQ(result.removalResult.items.size(), 6u);
}

// A flush slower than the batch window (3 s against 2 s) still leaves the next batch
// its window to gather in: the window counts from the end of the flush, not from
// when its batch was taken, so later items are not each a batch of their own.
TEST(CleanupServiceStreamingRun, ABatchSlowerThanTheWindowLeavesTheNextOneItsWindow) {
    SmartRig rig;
    rig.scratchEntries(60);
    // The scan takes a tenth of a second per entry; a flush takes three seconds from
    // its `removing` value on. The entries its preparation snapshots are its batch.
    std::set<std::string> scanned;
    std::vector<std::set<std::string>> batches;
    bool flushing = false;
    // The phase tells whose snapshots the hook sees: from the first `removing` value until the
    // next `scanning` one they belong to the batch. The `!flushing` test charges the three seconds
    // once per flush, even if further `removing` values follow.
    rig.log.onValue([&](const CleanupStreamingProgress& value) {
        if (value.phase == CleanupStreamingPhase::removing && !flushing) {
            flushing = true;
            batches.emplace_back();
            rig.clock.advance(3s);
        } else if (value.phase == CleanupStreamingPhase::scanning) {
            flushing = false;
        }
    });
    rig.snapshotHook = [&](const URL& url) {
        if (flushing) {
            // A set, so an entry snapshotted more than once in its preparation still counts as
            // one.
            batches.back().insert(url.path());
        } else if (scanned.insert(url.path()).second) {
            rig.clock.advance(100ms);
        }
    };
    const CleanupStreamingResult result = rig.run(UUID::random());
    ASSERT_EQ(result.removalResult.items.size(), 60u);
    std::vector<std::size_t> sizes;
    for (const std::set<std::string>& batch : batches) {
        sizes.push_back(batch.size());
    }
    // The bounds leave room around the expected four batches. Windows used up by slow flushes
    // would give far more than six, and no time rule at all would give two.
    ASSERT_GE(sizes.size(), 3u) << "the window, not only the end of the root, makes batches due";
    EXPECT_LE(sizes.size(), 6u);
    EXPECT_EQ(sizes.front(), 1u);
    // Leaves out the first batch, which is one entry by rule, and the last, which holds whatever
    // the end of the root found waiting.
    for (std::size_t batch = 1; batch + 1 < sizes.size(); ++batch) {
        EXPECT_GE(sizes[batch], 15u) << "batch " << batch << " gathered what two seconds of the scan judged";
    }
}

// A stop can come before its run exists. It is kept by id and taken up when a run with that id
// starts, which then still emits its values and returns a report.
TEST(CleanupServiceStreamingRun, AStopRequestedBeforeTheRunLetsNothingBeDeleted) {
    SmartRig rig;
    const std::vector<std::string> names = rig.scratchEntries(3);
    const UUID id = UUID::random();
    const UUID other = UUID::random();
    CleanupStreamingServicing& servicing = rig.service;
    // Queued ahead of the run's own stop, so taking the front of the queue instead of the matching
    // id would be noticed.
    servicing.stopSmartCleanup(other);
    servicing.stopSmartCleanup(id);

    const CleanupStreamingResult result = servicing.runSmartCleanup(id, {}, rig.log.handler(), {});

    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.errorMessage);
    EXPECT_TRUE(result.removalResult.items.empty());
    EXPECT_EQ(result.removalResult.id, id);
    for (const std::string& name : names) {
        EXPECT_TRUE(test::entryExists(rig.scratch(name))) << name;
    }
    const std::vector<std::string> phases = rig.log.phases();
    EXPECT_EQ(phases.front(), "scanning");
    EXPECT_EQ(phases.back(), "finalizing");
    EXPECT_EQ(std::ranges::count(phases, "removing"), 0);
    EXPECT_TRUE(result.report.items.empty()) << "no root is evaluated";
    EXPECT_TRUE(stoppedEarlyEverywhere(result.report));
    EXPECT_EQ(rig.activity->scanSnapshots(), 1) << "no final activity check once stopped";
    EXPECT_EQ(Testing::pendingStopIDs(rig.service), std::vector<UUID>{other})
        << "the run took its own stop out of the queue and left the other";
    EXPECT_FALSE(Testing::operationID(rig.service));
}

// Stops a run at two moments: before the first deletion, and while a second batch is still being
// prepared. In both cases the batch under way deletes nothing more, and what was deleted earlier
// stays in the result.
TEST(CleanupServiceStreamingRun, AStopDuringTheRunEndsItAfterWhatHadBegun) {
    struct Row {
        // Each row carries the moment of its stop as a callback, along with what should have been
        // deleted by then.
        std::string name;
        // Called with every progress value; may stop the run.
        std::function<void(SmartRig&, const UUID&, const CleanupStreamingProgress&)> onValue;
        std::vector<std::string> outcomes;
        std::size_t reported; // items left in the report
    };
    // Declared before the rows because the second one captures it by reference.
    std::jthread stopper;
    const std::vector<Row> rows{
        {"from the handler, as the first batch starts",
         [](SmartRig& rig, const UUID& id, const CleanupStreamingProgress& value) {
             // The value is emitted before the batch removes anything, so a stop made inside the
             // handler still saves `e000`.
             if (value.phase == CleanupStreamingPhase::removing) {
                 rig.service.stopSmartCleanup(id);
             }
         },
         {},
         2},
        {"while the second batch's preparation waits in a probe",
         [&](SmartRig& rig, const UUID& id, const CleanupStreamingProgress& value) {
             // A scanning value with one item removed marks the end of the first batch. `joinable`
             // keeps later values of the same kind from starting a second thread.
             if (value.phase == CleanupStreamingPhase::scanning && value.removedItemCount == 1 &&
                 !stopper.joinable()) {
                 // Set before the thread starts, so the next batch's probe is sure to block. The
                 // run cannot stop itself while it waits there, which is why another thread has to
                 // do it.
                 rig.operationSnapshot->hold(Question::cache);
                 stopper = std::jthread([&rig, id] {
                     rig.operationSnapshot->waitUntilHeld();
                     // The stop has to come before the release; the other way round the batch
                     // could go on and delete before it hears of the stop.
                     rig.service.stopSmartCleanup(id);
                     rig.operationSnapshot->release();
                 });
             }
         },
         {"deleted e000"},
         5},
    };
    for (const Row& row : rows) {
        SmartRig rig;
        const std::vector<std::string> names = rig.scratchEntries(5);
        const UUID id = UUID::random();
        rig.log.onValue([&](const CleanupStreamingProgress& value) { row.onValue(rig, id, value); });

        const CleanupStreamingResult result = rig.run(id);
        // Assigning an empty thread joins the old one, so nothing uses the rig when it is
        // destroyed at the end of this pass, and `joinable` is false again for the next row.
        stopper = {};

        EXPECT_EQ(outcomes(result), row.outcomes) << row.name;
        EXPECT_TRUE(result.stopped) << row.name;
        EXPECT_FALSE(result.errorMessage) << row.name;
        // Deletion follows the order of the names, so the outcomes cover the first names and the
        // entries after them must still be there.
        for (std::size_t i = row.outcomes.size(); i < names.size(); ++i) {
            EXPECT_TRUE(test::entryExists(rig.scratch(names[i]))) << row.name << " " << names[i];
        }
        EXPECT_TRUE(stoppedEarlyEverywhere(result.report)) << row.name;
        EXPECT_EQ(rig.activity->scanSnapshots(), 1) << row.name << ": no final activity check once stopped";
        EXPECT_TRUE(Testing::storedPlanIDs(rig.service).empty()) << row.name;
        EXPECT_EQ(itemPaths(result.report, rig.home.home()).size(), row.reported)
            << row.name << ": what was judged and not deleted stays in the report";
        EXPECT_TRUE(Testing::pendingStopIDs(rig.service).empty()) << row.name;
    }
}

// The handler asks at the start of both batches, `e000` alone and then the other two, yet the
// queue holds the id once: a repeated stop adds no second entry.
TEST(CleanupServiceStreamingRun, AStopForAnotherSessionIsQueuedAndTheRunGoesOn) {
    SmartRig rig;
    const std::vector<std::string> names = rig.scratchEntries(3);
    const UUID other = UUID::random();
    rig.log.onValue([&](const CleanupStreamingProgress& value) {
        if (value.phase == CleanupStreamingPhase::removing) {
            rig.service.stopSmartCleanup(other);
        }
    });
    const CleanupStreamingResult result = rig.run(UUID::random());
    EXPECT_EQ(outcomes(result), (std::vector<std::string>{"deleted e000", "deleted e001", "deleted e002"}));
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(Testing::pendingStopIDs(rig.service), std::vector<UUID>{other});
}

// An error after the run has begun does not escape as an exception. The run returns a result with
// the message, together with the outcomes reached up to then.
TEST(CleanupServiceStreamingRun, AnErrorEndsTheRunWithItsMessage) {
    struct Row {
        std::string name;
        std::function<void(SmartRig&, std::stop_source&)> arrange;
        std::vector<std::string> outcomes;
        std::string error;
        bool stopped;
        // How many `removing` values are expected, which is how many batches were started,
        // including one that was broken off.
        long batches;
    };
    const std::string kept = stoppedPrefix + "Проверка прервана";
    const std::vector<Row> rows{
        {"data left in quarantine",
         [](SmartRig& rig, std::stop_source&) {
             // The counter lives in the lambda and grows only at the `beforeRemoval` stage, as the
             // stage is tested first. Removal 1 is `e000`; removal 2 is `e001`, the first of the
             // second batch, and it throws. The three entries after it get no outcome because the
             // run ends there.
             rig.removalHook = [removals = 0](const CleanupDescriptor::RemovalBoundary& boundary) mutable {
                 if (boundary.stage == Stage::beforeRemoval && ++removals == 2) {
                     throw CoreError::unsafe("Проверка прервана");
                 }
             };
         },
         {"deleted e000", "failed e001: " + kept},
         kept,
         false,
         2},
        {"unreadable exclusions after the first batch",
         [](SmartRig& rig, std::stop_source&) {
             // The rules load normally for the first batch and fail from then on. The next batch
             // meets the error before its `removing` value, so the count stays at one.
             rig.log.onValue([&rig](const CleanupStreamingProgress& value) {
                 if (value.phase == CleanupStreamingPhase::scanning && value.removedItemCount == 1) {
                     rig.rules.fail("Файл исключений повреждён");
                 }
             });
         },
         {"deleted e000"},
         "Файл исключений повреждён",
         false,
         1},
        {"the job cancelled as the first batch starts",
         [](SmartRig& rig, std::stop_source& caller) {
             rig.log.onValue([&caller](const CleanupStreamingProgress& value) {
                 if (value.phase == CleanupStreamingPhase::removing) {
                     caller.request_stop();
                 }
             });
         },
         {},
         cancelled,
         true,
         1},
    };
    for (const Row& row : rows) {
        SmartRig rig;
        const std::vector<std::string> names = rig.scratchEntries(5);
        std::stop_source caller;
        row.arrange(rig, caller);

        const CleanupStreamingResult result = rig.run(UUID::random(), caller.get_token());

        EXPECT_EQ(outcomes(result), row.outcomes) << row.name;
        EXPECT_EQ(result.errorMessage, row.error) << row.name;
        EXPECT_EQ(result.stopped, row.stopped) << row.name;
        // An entry that failed has an outcome too, so `e001` of the first row is not looked for at
        // its old place.
        for (std::size_t i = row.outcomes.size(); i < names.size(); ++i) {
            EXPECT_TRUE(test::entryExists(rig.scratch(names[i]))) << row.name << " " << names[i];
        }
        EXPECT_EQ(std::ranges::count(rig.log.phases(), "removing"), row.batches)
            << row.name << ": no further batch";
        EXPECT_TRUE(Testing::storedPlanIDs(rig.service).empty()) << row.name;
        EXPECT_FALSE(Testing::operationID(rig.service)) << row.name;
    }
}

// A run refused at the door throws instead of returning a result. The stop and the plan are put in
// place beforehand, because a run that starts would use up the first and clear the second.
TEST(CleanupServiceStreamingRun, ARefusedRunChangesNothing) {
    struct Row {
        std::string name;
        bool busy;
    };
    for (const Row& row :
         {Row{"another operation holds the gate", true}, Row{"the caller is already cancelled", false}}) {
        SmartRig rig;
        const std::vector<std::string> names = rig.scratchEntries(1);
        const UUID id = UUID::random();
        rig.service.stopSmartCleanup(id);
        const CleanupRemovalPlan manual{UUID::random(), {}, 0, ExclusionScope::clean, false, {}, {}};
        Testing::storePlan(rig.service, manual);
        std::stop_source caller;
        // Only the busy row takes the gate; in the other row it is free and the cancelled token is
        // the sole reason for refusal.
        const auto ticket = row.busy ? Testing::beginOperation(rig.service) : std::nullopt;
        if (!row.busy) {
            caller.request_stop();
        }
        // Compared again after the refusal: the gate must still belong to the other operation, or
        // still be free, so the refused run has neither released nor taken it.
        const std::optional<UUID> gate = Testing::operationID(rig.service);

        const std::string outcome = test::outcome([&] { rig.run(id, caller.get_token()); });

        EXPECT_EQ(outcome, row.busy ? "core: " + busy : "cancelled") << row.name;
        EXPECT_TRUE(rig.log.values().empty()) << row.name << ": nothing is emitted";
        EXPECT_EQ(Testing::pendingStopIDs(rig.service), std::vector<UUID>{id})
            << row.name << ": the stop stays queued";
        EXPECT_EQ(Testing::storedPlanIDs(rig.service), std::vector<UUID>{manual.id}) << row.name;
        EXPECT_EQ(Testing::operationID(rig.service), gate) << row.name;
        EXPECT_FALSE(Testing::session(rig.service)) << row.name;
        EXPECT_TRUE(test::entryExists(rig.scratch(names[0]))) << row.name;
    }
}

// Finding nothing deletable is a normal end: no stop, no error, and the report still lists what
// was found.
TEST(CleanupServiceStreamingRun, ARunWithNothingToDeleteNeverRemoves) {
    SmartRig rig;
    // Not dated back as `scratchEntries` does with its files, so it is too young to be deleted.
    rig.home.file("tmp/scratch/young", "abc");
    const CleanupStreamingResult result = rig.run(UUID::random());
    EXPECT_EQ(std::ranges::count(rig.log.phases(), "removing"), 0);
    EXPECT_TRUE(result.removalResult.items.empty());
    EXPECT_FALSE(result.stopped);
    EXPECT_FALSE(result.errorMessage);
    EXPECT_FALSE(itemPaths(result.report, rig.home.home()).empty());
    EXPECT_TRUE(test::entryExists(rig.home / "tmp/scratch/young"));
}

} // namespace
} // namespace sorvel::cleanup_service_streaming_run_test
