/*
 * Checks that the cleanup service runs one gated operation at a time, what it answers when busy,
 * and how a failed load of exclusion rules ends a session. Each test builds its own rig and
 * reaches the service through the testing access, so no state passes between tests. Taking the
 * gate yields an optional ticket: an empty one means busy, and destroying a full one clears the
 * operation ID. The rule tests change or break the rig's rule store, then watch the session error
 * and stop flag that a load leaves behind.
 */
#include <atomic>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include <core/CleanupServiceTesting.hpp>
#include <core/RecipeTestSupport.hpp>
#include <core/service/CleanupService.hpp>
#include <support/WaitingThread.hpp>

namespace sorvel::cleanup_service_gate_test {
namespace {

using Testing = CleanupServiceTesting;

// Compared verbatim with the warning, the category state and the skip reason, so a change to the
// service's wording must be made here too.
const std::string busy = "Другая операция очистки ещё выполняется";

CleanupConfiguration configuration() {
    return test::configurationAt("/nonexistent-sorvel-home");
}

TEST(CleanupServiceGate, ASecondHolderIsRefusedAtOnceFromAnotherThread) {
    test::ServiceRig rig(configuration());
    auto first = Testing::beginOperation(rig.service);
    ASSERT_TRUE(first);
    EXPECT_EQ(Testing::operationID(rig.service), first->id());

    // The async policy forces a separate thread. Only has_value() leaves the lambda, so a ticket
    // granted there would be destroyed on that thread before get() returns.
    auto refused =
        std::async(std::launch::async, [&] { return Testing::beginOperation(rig.service).has_value(); });
    EXPECT_FALSE(refused.get()) << "a second gated call answers busy, it does not wait";
    EXPECT_EQ(Testing::operationID(rig.service), first->id()) << "a refused call leaves the gate alone";

    // Emptying the optional destroys the ticket, which is what frees the gate; first->id() must
    // not be read after this.
    first.reset();
    EXPECT_EQ(Testing::operationID(rig.service), std::nullopt);
    auto next =
        std::async(std::launch::async, [&] { return Testing::beginOperation(rig.service).has_value(); });
    EXPECT_TRUE(next.get());
}

TEST(CleanupServiceGate, OnlyOneOfManyRacingThreadsHoldsTheGate) {
    test::ServiceRig rig(configuration());
    constexpr int threads = 8;
    std::atomic<int> holders{0};
    std::atomic<int> maximum{0};
    std::atomic<int> granted{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                // The ticket lives until the end of the if statement, so holders drops before the
                // gate opens. If the decrement came after the release, another thread could enter
                // in between and push holders to 2 with a correct gate.
                if (auto ticket = Testing::beginOperation(rig.service)) {
                    ++granted;
                    const int now = ++holders;
                    int seen = maximum.load();
                    // Raises maximum to now without losing a larger value. A failed exchange
                    // reloads seen, so the loop retries or stops once maximum has caught up: with
                    // now 1 and seen 0 it stores 1, and later rounds with seen 1 skip it.
                    while (now > seen && !maximum.compare_exchange_weak(seen, now)) {
                    }
                    --holders;
                }
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(maximum.load(), 1);
    // Only a lower bound holds: how many of the 8 * 200 = 1600 attempts succeed depends on
    // scheduling.
    EXPECT_GT(granted.load(), 0);
    EXPECT_EQ(Testing::operationID(rig.service), std::nullopt);
}

// The gate is read and set in one step under the service's lock: a second operation
// that comes while the first is between the two waits for it, then finds the gate
// taken and answers busy.
TEST(CleanupServiceGate, AnOperationBetweenTheGatesReadAndSetKeepsTheNextWaiting) {
    test::ServiceRig rig(configuration());
    if (!std::ifstream("/proc/self/task/" + std::to_string(::gettid()) + "/syscall")) {
        GTEST_SKIP() << "this kernel does not tell a thread's system call";
    }
    const UUID first = UUID::random();
    // Stays 0 until the second thread publishes its kernel thread ID, which the wait below needs
    // to watch that thread.
    std::atomic<pid_t> waiting{0};
    std::atomic<bool> done{false};
    // A plain bool is enough because it is read only after join(), which orders the worker's write
    // before the read.
    bool granted = false;
    std::thread second;
    {
        // The inner scope must end before join(): the second thread needs this lock, so joining
        // while holding it would deadlock.
        auto held = Testing::holdLock(rig.service);
        second = std::thread([&] {
            waiting = ::gettid();
            granted = Testing::beginOperation(rig.service).has_value();
            done = true;
        });
        // Must stay a non-fatal check. An ASSERT would return from the test with the thread still
        // joinable, and the std::thread destructor would then call std::terminate.
        EXPECT_TRUE(test::waitUntilDoneOrWaiting(waiting, [&] { return done.load(); }));
        Testing::setOperationID(rig.service, first, held);
    }
    second.join();
    EXPECT_FALSE(granted) << "the second operation went through the gate while the first was setting it";
    EXPECT_EQ(Testing::operationID(rig.service), first);
}

TEST(CleanupServiceGate, ThrowingOperationReleasesTheGate) {
    test::ServiceRig rig(configuration());
    const auto operation = [&] {
        auto ticket = Testing::beginOperation(rig.service);
        // A fatal assertion leaves only this lambda, not the test; EXPECT_THROW would then also
        // fail because nothing was thrown.
        ASSERT_TRUE(ticket);
        throw std::runtime_error("отказ");
    };
    EXPECT_THROW(operation(), std::runtime_error);
    EXPECT_EQ(Testing::operationID(rig.service), std::nullopt);
    EXPECT_TRUE(Testing::beginOperation(rig.service));
}

TEST(CleanupServiceGate, OnlyTheSetterClearsTheGate) {
    test::ServiceRig rig(configuration());
    auto first = Testing::beginOperation(rig.service);
    ASSERT_TRUE(first);
    // A ticket moved out of an earlier holder, or a stale one, must not open a gate
    // that another operation holds now.
    auto moved = std::move(*first);
    // The optional still contains the moved-from ticket, so this runs that ticket's destructor
    // while the gate belongs to moved.
    first.reset();
    EXPECT_EQ(Testing::operationID(rig.service), moved.id()) << "the moved-from ticket clears nothing";
    {
        // Copied before moved gives up its ticket, so the later comparison does not depend on a
        // moved-from object.
        const UUID heldBy = moved.id();
        { auto spent = std::move(moved); }
        EXPECT_EQ(Testing::operationID(rig.service), std::nullopt);
        auto second = Testing::beginOperation(rig.service);
        ASSERT_TRUE(second);
        EXPECT_NE(second->id(), heldBy);
    }
    EXPECT_EQ(Testing::operationID(rig.service), std::nullopt);
}

TEST(CleanupServiceGate, BusyReportsCarryTheBusyTextAndAFreshID) {
    test::ServiceRig rig(configuration());
    const auto before = std::chrono::system_clock::now();
    const CleanupScanReport first =
        Testing::busyReport(rig.service, CleanupScanMode::projects, ExclusionScope::projects);
    const CleanupScanReport second =
        Testing::busyReport(rig.service, CleanupScanMode::projects, ExclusionScope::projects);
    EXPECT_NE(first.id, second.id);
    EXPECT_GE(first.date, before);
    EXPECT_EQ(first.mode, CleanupScanMode::projects);
    EXPECT_EQ(first.scope, ExclusionScope::projects);
    EXPECT_TRUE(first.roots.empty());
    EXPECT_TRUE(first.items.empty());
    EXPECT_TRUE(first.accessDeniedPaths.empty());
    // Whole-map equality also rules out additional categories: caches must be the only entry.
    EXPECT_EQ(first.categoryStates, (std::map<CleanupCategory, CleanupCategoryState>{
                                        {CleanupCategory::caches, CleanupCategoryState::unavailable(busy)}}));
    ASSERT_EQ(first.warnings.size(), 1u);
    EXPECT_EQ(first.warnings[0].path, std::nullopt);
    EXPECT_EQ(first.warnings[0].message, busy);
}

TEST(CleanupServiceGate, BusyRemovalSkipsEveryPlanItemAndKeepsThePlan) {
    test::ServiceRig rig(configuration());
    const URL a = URL::fileURL("/h/Library/Caches/a", true);
    const URL b = URL::fileURL("/h/Library/Caches/b", true);
    const auto item = [](const URL& url) {
        return CleanupCandidate(url, CleanupCategory::caches, std::nullopt, std::nullopt, 10, false,
                                std::nullopt, "", false, CleanupEligibility::recommended(), std::nullopt);
    };
    const UUID planID = UUID::random();
    // The busy result takes its items from the stored plan, so the plan has to be in place before
    // the call.
    Testing::storePlan(rig.service, {planID, {item(a), item(b)}, 20, ExclusionScope::clean, false, {}, {}});

    const auto before = std::chrono::system_clock::now();
    const RemovalResult result = Testing::busyRemovalResult(rig.service, planID);
    EXPECT_EQ(result.id, planID);
    EXPECT_GE(result.date, before) << "dated by the wall clock";
    ASSERT_EQ(result.items.size(), 2u);
    // Results must follow plan order: index 0 is a, index 1 is b.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(result.items[i].originalURL.path(), (i == 0 ? a : b).path());
        EXPECT_EQ(result.items[i].trashURL, std::nullopt);
        EXPECT_EQ(result.items[i].status.kind, RemovalStatus::Kind::skipped);
        EXPECT_EQ(result.items[i].status.reason, busy);
        EXPECT_EQ(result.items[i].size, std::nullopt);
        EXPECT_EQ(result.items[i].recoveryURL, std::nullopt);
    }
    EXPECT_EQ(Testing::busyRemovalResult(rig.service, planID).items.size(), 2u) << "the plan stays stored";

    const UUID unknown = UUID::random();
    // An ID with no stored plan is no error: the result echoes that ID and has no items.
    const RemovalResult none = Testing::busyRemovalResult(rig.service, unknown);
    EXPECT_EQ(none.id, unknown);
    EXPECT_TRUE(none.items.empty());
}

TEST(CleanupServiceRules, EveryLoadReadsTheStoreAfresh) {
    test::ServiceRig rig(configuration());
    rig.rules.set({test::rule("/h/a", ExclusionScope::clean)});
    EXPECT_EQ(Testing::loadExclusionRules(rig.service).size(), 1u);
    rig.rules.set({});
    EXPECT_TRUE(Testing::loadExclusionRules(rig.service).empty());
    // One read per load. A cached first answer would leave this at 1 and still return the old
    // rule.
    EXPECT_EQ(rig.rules.reads(), 2);
}

TEST(CleanupServiceRules, AFailedLoadEndsTheSessionWithTheStoresText) {
    test::ServiceRig rig(configuration());
    rig.rules.fail("Файл исключений повреждён");

    // Without a session only the error says it.
    EXPECT_EQ(test::recipeOutcome([&] { Testing::loadExclusionRules(rig.service); }),
              "other: Файл исключений повреждён");
    try {
        Testing::loadExclusionRules(rig.service);
        // Records a failure without throwing, so the handler below cannot mistake it for the
        // expected error.
        ADD_FAILURE() << "the load must fail";
    } catch (const CleanupExclusionReadError& error) {
        EXPECT_STREQ(error.what(), "Файл исключений повреждён");
        EXPECT_EQ(error.underlying(), "Файл исключений повреждён");
    }
    EXPECT_FALSE(Testing::streamingStopped(rig.service));

    // Opened after the failures above, so the next check shows that they do not stop a later
    // session.
    Testing::openSession(rig.service, UUID::random());
    EXPECT_FALSE(Testing::streamingStopped(rig.service));
    EXPECT_THROW(Testing::loadExclusionRules(rig.service), CleanupExclusionReadError);
    EXPECT_EQ(Testing::sessionError(rig.service), "Файл исключений повреждён");
    EXPECT_TRUE(Testing::streamingStopped(rig.service))
        << "a failed read stops the session though nobody asked";

    // The session is already stopped here, yet a load still reads the store and throws again.
    rig.rules.fail("Второй отказ");
    EXPECT_THROW(Testing::loadExclusionRules(rig.service), CleanupExclusionReadError);
    EXPECT_EQ(Testing::sessionError(rig.service), "Второй отказ")
        << "the latest failure replaces the earlier text";
}

TEST(CleanupServiceRules, StreamingStoppedFollowsTheSessionsStopFlag) {
    test::ServiceRig rig(configuration());
    EXPECT_FALSE(Testing::streamingStopped(rig.service)) << "no session";
    Testing::openSession(rig.service, UUID::random());
    EXPECT_FALSE(Testing::streamingStopped(rig.service));
    Testing::requestStop(rig.service);
    EXPECT_TRUE(Testing::streamingStopped(rig.service));
}

} // namespace
} // namespace sorvel::cleanup_service_gate_test
