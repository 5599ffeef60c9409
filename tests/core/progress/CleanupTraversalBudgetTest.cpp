/*
 * Checks what stops a traversal budget (spent allowance, depth, deadline or cancellation) and what
 * it tells a progress hook on the way. Budget calls that may fail run through outcomeOf, which
 * turns the exception into a comparable value, so one expectation covers both the kind of ending
 * and its text. Time comes from a fake clock that the tests advance by hand, which lets them stand
 * one nanosecond before a deadline and then exactly on it; its read counter shows when the budget
 * looks at the time. The last test joins a budget to a progress reporter through progressBudget
 * and follows a snapshot from hook to receiver.
 */
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/CleanupFakeClock.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <core/progress/CleanupProgressHook.hpp>
#include <core/progress/CleanupTraversalBudget.hpp>
#include <platform/Error.hpp>

namespace sorvel::cleanup_traversal_budget_test {
namespace {

using namespace std::chrono_literals;

// One recorded call of the progress hook. It holds its own copy of the URL, so the record outlives
// the call, and the defaulted comparison lets whole call sequences be matched in order.
struct HookCall {
    std::optional<URL> url;
    bool counted;
    bool operator==(const HookCall&) const = default;
};

// The hook call made by a checkpoint that gets past cancellation and deadline: no URL and nothing
// charged.
const HookCall heartbeat{std::nullopt, false};
// Follows the heartbeat once an object has really been charged, so a successful consume records
// {heartbeat, charged}.
const HookCall charged{std::nullopt, true};
const URL entry = URL::fileURL("/walk/entry");

// What a call ended with: nothing, a limit refusal with its text, or cancellation.
struct Outcome {
    enum class Kind { passed, refused, cancelled } kind;
    // Empty except for refusals. Equality includes it, so a refusal for depth does not match an
    // expected refusal for the object limit.
    std::string message;
    bool operator==(const Outcome&) const = default;
};
const Outcome passed{Outcome::Kind::passed, ""};
const Outcome cancelled{Outcome::Kind::cancelled, ""};
Outcome refused(std::string_view message) {
    return {Outcome::Kind::refused, std::string(message)};
}

// Runs the call and maps its ending to an Outcome. An exception of another type passes through and
// fails the test, so an unexpected error is not mistaken for a refusal.
Outcome outcomeOf(const std::function<void()>& call) {
    try {
        call();
        return passed;
    } catch (const CleanupDecisionError& error) {
        // Object, depth and deadline refusals share this one reason, so only the message tells
        // them apart.
        EXPECT_EQ(error.reason(), CleanupDecisionReason::enumerationLimit);
        EXPECT_FALSE(error.metadataProtection().has_value());
        EXPECT_STREQ(error.what(), error.message().c_str());
        return refused(error.message());
    } catch (const CancellationError&) {
        return cancelled;
    }
}

// Each row builds a new budget, lets time pass, optionally cancels, makes one call and then
// compares the ending, the remaining allowance and the hook calls.
TEST(CleanupTraversalBudget, EdgeCases) {
    enum class Call { checkpoint, checkpointDepth, consume, report };
    struct Case {
        const char* name;
        std::int64_t limit;
        // Without a value there is no deadline; 0ms is different and puts the deadline at the
        // moment of construction.
        std::optional<std::chrono::milliseconds> duration;
        std::chrono::milliseconds elapsed; // between construction and the call
        bool cancel;
        Call call;
        std::int64_t depth;
        std::int64_t maxDepth;
        Outcome expected;
        // Shows whether the call charged anything: with limit 3 it is 2 after a successful consume
        // and still 3 after a refusal for depth.
        std::int64_t remainingAfter;
        // The exact sequence expected, compared only in the pass that installs a hook.
        std::vector<HookCall> hook;
    };
    // The caller supplies this text to the budget, while the object and depth refusals use fixed
    // ones from texts.
    const std::string deadline = "Время вышло";
    // The hook lists pin the order of the checks. Cancellation and deadline come before the
    // heartbeat, so those rows expect no hook call at all; depth and allowance come after it, so
    // their refusals still record one heartbeat. The charge comes last: depth 5 with maximum 5
    // leaves 2 of 3, while depth 6 with maximum 5 leaves all 3.
    const std::vector<Case> cases = {
        {"limit 0: consume refuses",
         0,
         {},
         0ms,
         false,
         Call::consume,
         0,
         1,
         refused(texts::objectLimitExceeded),
         0,
         {heartbeat}},
        {"limit 0: checkpoint passes", 0, {}, 0ms, false, Call::checkpoint, 0, 0, passed, 0, {heartbeat}},
        {"consume charges one", 3, {}, 0ms, false, Call::consume, 0, 1, passed, 2, {heartbeat, charged}},
        {"depth equal to the limit passes",
         3,
         {},
         0ms,
         false,
         Call::consume,
         5,
         5,
         passed,
         2,
         {heartbeat, charged}},
        {"depth beyond the limit refuses uncharged",
         3,
         {},
         0ms,
         false,
         Call::consume,
         6,
         5,
         refused(texts::depthLimitExceeded),
         3,
         {heartbeat}},
        {"negative depth limit refuses",
         3,
         {},
         0ms,
         false,
         Call::consume,
         0,
         -1,
         refused(texts::depthLimitExceeded),
         3,
         {heartbeat}},
        {"checkpoint with depth beyond",
         3,
         {},
         0ms,
         false,
         Call::checkpointDepth,
         2,
         1,
         refused(texts::depthLimitExceeded),
         3,
         {heartbeat}},
        {"checkpoint with depth within",
         3,
         {},
         0ms,
         false,
         Call::checkpointDepth,
         1,
         1,
         passed,
         3,
         {heartbeat}},
        {"zero duration: first checkpoint at the deadline",
         3,
         0ms,
         0ms,
         false,
         Call::checkpoint,
         0,
         0,
         refused(deadline),
         3,
         {}},
        {"just before the deadline",
         3,
         10'000ms,
         9'999ms,
         false,
         Call::checkpoint,
         0,
         0,
         passed,
         3,
         {heartbeat}},
        {"exactly at the deadline",
         3,
         10'000ms,
         10'000ms,
         false,
         Call::consume,
         0,
         1,
         refused(deadline),
         3,
         {}},
        {"cancelled beats the deadline: checkpoint",
         3,
         0ms,
         5ms,
         true,
         Call::checkpoint,
         0,
         0,
         cancelled,
         3,
         {}},
        {"cancelled beats the deadline: consume", 3, 0ms, 5ms, true, Call::consume, 0, 1, cancelled, 3, {}},
        {"cancelled beats the depth limit", 3, {}, 0ms, true, Call::checkpointDepth, 9, 1, cancelled, 3, {}},
        {"report only calls the hook, even cancelled and late",
         0,
         0ms,
         5ms,
         true,
         Call::report,
         0,
         0,
         passed,
         0,
         {{entry, false}}},
    };
    // The second pass leaves the hook empty, which shows that a budget works without one and
    // reaches the same outcome and allowance.
    for (const bool withHook : {true, false}) {
        for (const auto& c : cases) {
            test::FakeCleanupClock fakeClock;
            std::stop_source stop;
            std::vector<HookCall> calls;
            CleanupTraversalBudget::Progress hook;
            if (withHook) {
                hook = [&](const std::optional<URL>& url, bool counted) {
                    calls.push_back({url, counted});
                };
            }
            // Must be built before the clock advances, because a duration counts from
            // construction: with 10'000ms, a call after 9'999ms passes and one after 10'000ms is
            // refused.
            CleanupTraversalBudget budget(c.limit, c.duration, fakeClock.clock(), deadline, hook,
                                          stop.get_token());
            fakeClock.advance(c.elapsed);
            if (c.cancel) {
                // Requested after the budget has taken its token, so the call itself has to notice
                // the change.
                stop.request_stop();
            }
            const Outcome outcome = outcomeOf([&] {
                switch (c.call) {
                case Call::checkpoint:
                    budget.checkpoint();
                    break;
                case Call::checkpointDepth:
                    budget.checkpoint(c.depth, c.maxDepth);
                    break;
                case Call::consume:
                    budget.consume(c.depth, c.maxDepth);
                    break;
                case Call::report:
                    // The only call in the table that checks neither cancellation nor deadline; it
                    // passes the URL to the hook uncounted.
                    budget.report(entry);
                    break;
                }
            });
            EXPECT_EQ(outcome, c.expected) << c.name << (withHook ? "" : " (no hook)");
            EXPECT_EQ(budget.remaining(), c.remainingAfter) << c.name << (withHook ? "" : " (no hook)");
            if (withHook) {
                EXPECT_EQ(calls, c.hook) << c.name;
            }
        }
    }
}

// A spent budget refuses further objects but does not become unusable: checkpoints between the
// refused charges still pass.
TEST(CleanupTraversalBudget, SpentAllowanceKeepsRefusingWhileCheckpointsPass) {
    test::FakeCleanupClock fakeClock;
    std::vector<HookCall> calls;
    CleanupTraversalBudget budget(2, std::nullopt, fakeClock.clock(), "m",
                                  [&](const std::optional<URL>& url, bool counted) {
                                      calls.push_back({url, counted});
                                  },
                                  {});
    budget.consume(0, 1);
    budget.consume(0, 1);
    // Drops the records of the two successful charges, so the count further down sees only what
    // the refused ones produce.
    calls.clear();
    // Repeating the refused charge shows that it does not push the allowance below zero.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(outcomeOf([&] { budget.consume(0, 1); }), refused(texts::objectLimitExceeded));
        EXPECT_EQ(outcomeOf([&] { budget.checkpoint(); }), passed);
    }
    EXPECT_EQ(budget.remaining(), 0);
    EXPECT_EQ(std::ranges::count(calls, charged), 0) << "a refused charge is never reported as counted";
    EXPECT_EQ(fakeClock.reads.load(), 0) << "without a deadline the clock is never read";
}

// The constructor reads the clock once to turn the duration into an instant, and each checkpoint
// reads it once more to compare.
TEST(CleanupTraversalBudget, ReadsTheClockOnceToFixTheDeadline) {
    test::FakeCleanupClock fakeClock;
    CleanupTraversalBudget budget(1, 1s, fakeClock.clock(), "m", {}, {});
    EXPECT_EQ(fakeClock.reads.load(), 1);
    budget.checkpoint();
    EXPECT_EQ(fakeClock.reads.load(), 2);
    fakeClock.advance(2s);
    EXPECT_EQ(outcomeOf([&] { budget.checkpoint(); }), refused("m"));
    // Puts the clock 3 seconds before construction. The checkpoint passes again, so an earlier
    // deadline refusal is not remembered; each call compares the current time afresh.
    fakeClock.advance(-5s);
    EXPECT_EQ(outcomeOf([&] { budget.checkpoint(); }), passed) << "the deadline never moves";
}

// Covers construction from an instant instead of a duration, which lets several budgets share one
// end although they start at different times.
TEST(CleanupTraversalBudget, BudgetsGivenOneDeadlineEndTogetherWithTheirOwnAllowances) {
    test::FakeCleanupClock fakeClock;
    const CleanupInstant deadline = fakeClock.clock()() + 10s;
    // The test's own read of the clock has already been counted, so later reads are measured
    // against this value and not against zero.
    const int reads = fakeClock.reads.load();
    CleanupTraversalBudget first(1, deadline, fakeClock.clock(), "first", {}, {});
    // If the second budget counted 10 seconds from its own construction it would last until second
    // 14; the checks below require it to end at second 10 with the first.
    fakeClock.advance(4s);
    CleanupTraversalBudget second(1, deadline, fakeClock.clock(), "second", {}, {});
    EXPECT_EQ(fakeClock.reads.load(), reads) << "a given deadline needs no clock read";

    first.consume(0, 1);
    EXPECT_EQ(outcomeOf([&] { first.consume(0, 1); }), refused(texts::objectLimitExceeded));
    EXPECT_EQ(outcomeOf([&] { second.consume(0, 1); }), passed) << "each budget keeps its own allowance";

    // 4s + 6s - 1ns leaves the clock one nanosecond before the shared deadline.
    fakeClock.advance(6s - 1ns);
    EXPECT_EQ(outcomeOf([&] { first.checkpoint(); }), passed);
    EXPECT_EQ(outcomeOf([&] { second.checkpoint(); }), passed);
    fakeClock.advance(1ns);
    EXPECT_EQ(outcomeOf([&] { first.checkpoint(); }), refused("first")) << "the deadline itself is too late";
    EXPECT_EQ(outcomeOf([&] { second.checkpoint(); }), refused("second"));

    std::stop_source stop;
    // Built when its deadline has already been reached. Construction does not fail for that; the
    // first checkpoint decides.
    CleanupTraversalBudget stopped(1, deadline, fakeClock.clock(), "late", {}, stop.get_token());
    stop.request_stop();
    EXPECT_EQ(outcomeOf([&] { stopped.checkpoint(); }), cancelled)
        << "cancellation comes before the deadline";
}

// A ContentRead is a scope guard: while it lives, the budget skips its deadline check, and when it
// ends, the deadline moves on by the time the read took. The walk thus pays only for its own time.
TEST(CleanupTraversalBudget, UnchargedContentReadsMoveTheDeadlineOnByTheirOwnTime) {
    test::FakeCleanupClock fakeClock;
    std::vector<HookCall> calls;
    std::stop_source stop;
    CleanupTraversalBudget budget(
        10, 10s, fakeClock.clock(), "m",
        [&](const std::optional<URL>& url, bool counted) {
            calls.push_back({url, counted});
        },
        stop.get_token());
    // The original deadline, 10 seconds after the start, kept as the base for the shifts checked
    // below.
    const CleanupInstant fixed = *budget.deadline();
    // This has to be chosen explicitly; the next test shows that reads count against the deadline
    // otherwise.
    budget.leaveContentReadsUncharged();
    fakeClock.advance(4s);
    {
        const CleanupTraversalBudget::ContentRead reading(&budget);
        // Three times the whole duration, so the checkpoint below can pass only if the deadline is
        // suspended during the read.
        fakeClock.advance(30s);
        calls.clear();
        EXPECT_EQ(outcomeOf([&] { budget.checkpoint(); }), passed) << "no deadline inside a content read";
        EXPECT_EQ(calls, std::vector{heartbeat}) << "the heartbeat still beats";
    }
    // The clock now stands at second 34 and the deadline at second 40, which leaves the 6 seconds
    // the walk had before the read.
    EXPECT_EQ(*budget.deadline(), fixed + 30s);
    // The walk's own 4 seconds still count: 6 more end it.
    fakeClock.advance(6s - 1ns);
    EXPECT_EQ(outcomeOf([&] { budget.checkpoint(); }), passed);
    fakeClock.advance(1ns);
    EXPECT_EQ(outcomeOf([&] { budget.checkpoint(); }), refused("m"));

    // A read that ends by a refusal of its own still moves the deadline on.
    try {
        const CleanupTraversalBudget::ContentRead reading(&budget);
        fakeClock.advance(2s);
        // Stack unwinding destroys the guard before the handler runs, so the deadline has moved by
        // the time the test continues.
        throw std::runtime_error("read failed");
    } catch (const std::runtime_error&) {
    }
    // The shifts add up: 30s from the first read and 2s from this one. Clock and deadline both
    // moved by 2s, so the clock still stands exactly on the deadline and the checkpoint refuses.
    EXPECT_EQ(*budget.deadline(), fixed + 32s);
    EXPECT_EQ(outcomeOf([&] { budget.checkpoint(); }), refused("m"))
        << "a read gives back none of the walk's own time";

    // The user's stop still ends a content read between two reads.
    const CleanupTraversalBudget::ContentRead reading(&budget);
    // The deadline is suspended inside this open read, but the stop token is still looked at.
    stop.request_stop();
    EXPECT_EQ(outcomeOf([&] { budget.checkpoint(); }), cancelled);
}

// Covers the default, where reads are charged, and the two cases in which a guard has no deadline
// to move.
TEST(CleanupTraversalBudget, ContentReadsAreChargedUnlessTheOwnerSaysOtherwise) {
    test::FakeCleanupClock fakeClock;
    CleanupTraversalBudget budget(10, 10s, fakeClock.clock(), "m", {}, {});
    const CleanupInstant fixed = *budget.deadline();
    {
        const CleanupTraversalBudget::ContentRead reading(&budget);
        // Uses up the whole duration inside the read, so the refusal below shows that the guard
        // alone suspends nothing.
        fakeClock.advance(10s);
        EXPECT_EQ(outcomeOf([&] { budget.checkpoint(); }), refused("m"));
    }
    EXPECT_EQ(*budget.deadline(), fixed) << "a charged read never moves the deadline";

    // Without a deadline, or without a budget, a content read reads no clock.
    CleanupTraversalBudget unbounded(10, std::nullopt, fakeClock.clock(), "m", {}, {});
    unbounded.leaveContentReadsUncharged();
    // Taken after construction and the opt-out, so it isolates the reads made by the two guards.
    const int reads = fakeClock.reads.load();
    {
        const CleanupTraversalBudget::ContentRead reading(&unbounded);
        // A null budget is accepted, so code that reads content can create the guard whether or
        // not it was given a budget.
        const CleanupTraversalBudget::ContentRead none(nullptr);
    }
    EXPECT_EQ(fakeClock.reads.load(), reads);
    EXPECT_FALSE(unbounded.deadline().has_value());
}

// Varies only the object limit, the value that progressBudget is expected to take over; the other
// arguments stay fixed.
CleanupConfiguration configurationWithLimit(std::int64_t limit) {
    const URL home = URL::fileURL("/home/u", true);
    return CleanupConfiguration(home, home.appendingPathComponent("Library"), URL::fileURL("/t"), {}, limit,
                                8, CleanupConfiguration::Age(0), CleanupConfiguration::Age(0),
                                CleanupConfiguration::Age(0), std::nullopt);
}

// Follows hook calls into a real reporter. They update its state, but the reporter decides when a
// snapshot goes out.
TEST(CleanupProgressHook, FeedsTheScanReporterWithoutForcingSnapshots) {
    test::FakeCleanupClock fakeClock;
    std::vector<CleanupScanProgress> received;
    const auto reporter = std::make_shared<CleanupProgressReporter>(
        CleanupScanProgress::Phase::checkingFiles,
        [&](const CleanupScanProgress& progress) { received.push_back(progress); }, fakeClock.clock());
    // Sends the first snapshot and sets the category that the later one still carries.
    reporter->update(std::nullopt, URL::fileURL("/start"), CleanupCategory::logs, false, true, {});
    ASSERT_EQ(received.size(), 1u);

    std::stop_source stop;
    auto budget =
        progressBudget(reporter, configurationWithLimit(2), 15s, fakeClock.clock(), stop.get_token());
    // The clock stands still through these four calls, so their changes gather in the reporter
    // without being sent.
    budget.report(entry);
    budget.consume(0, 1);
    budget.checkpoint();
    budget.consume(0, 1);
    EXPECT_EQ(received.size(), 1u) << "the hook never forces a snapshot";

    fakeClock.advance(150ms);
    budget.checkpoint(); // a heartbeat lets the throttled state through
    ASSERT_EQ(received.size(), 2u);
    // The entry set by report is still there although the consumes came after it, because hook
    // calls without a URL do not erase the last one.
    EXPECT_EQ(received.back(), (CleanupScanProgress{CleanupScanProgress::Phase::checkingFiles, entry,
                                                    CleanupCategory::logs, 2, 0, 0, false, 2}));

    EXPECT_EQ(outcomeOf([&] { budget.consume(0, 1); }), refused(texts::objectLimitExceeded))
        << "the configuration's object limit";
    // The clock is now 15.15s past construction, beyond the 15s given. The test passes no deadline
    // text, so the expected message is the one progressBudget chooses.
    fakeClock.advance(15s);
    EXPECT_EQ(outcomeOf([&] { budget.checkpoint(); }), refused("Истекло время проверки файлов"));

    stop.request_stop();
    // More than 15 seconds have passed since the last snapshot, so throttling cannot explain why
    // none follows; the cancellation does.
    budget.report(URL::fileURL("/late"));
    EXPECT_EQ(received.size(), 2u) << "a cancelled scan sends no more snapshots";
    EXPECT_EQ(outcomeOf([&] { budget.checkpoint(); }), cancelled);
}

} // namespace
} // namespace sorvel::cleanup_traversal_budget_test
