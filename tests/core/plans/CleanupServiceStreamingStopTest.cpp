/*
 * Checks how a stop request finds its target in a streaming cleanup. The running session's own id
 * stops that session directly, while another id goes into a bounded queue of pending stops. The
 * tests work through CleanupServiceTesting, which opens and closes sessions and reads the queue
 * and the stopped flag. The last test also deletes real folders, and sends the stop from a second
 * thread while the removal hook holds the first deletion open.
 */
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/plans/StreamingTestSupport.hpp>

namespace sorvel::cleanup_service_streaming_stop_test {
namespace {

using namespace std::chrono_literals;
using Testing = CleanupServiceTesting;
using Stage = CleanupDescriptor::RemovalBoundary::Stage;

class CleanupServiceStreamingStop : public ::testing::Test {
protected:
    // Members are initialised in this order: the folder, then its home, then the rig whose service
    // works over that home. Keep the rig last.
    test::TemporaryFolder folder;
    const bool home = test::madeHome(folder);
    test::PlanRig rig{folder / "home"};
};

TEST_F(CleanupServiceStreamingStop, StopsForIdleSessionsKeepTheNewest32OnceEach) {
    std::vector<UUID> ids;
    for (int i = 0; i < 33; ++i) {
        ids.push_back(UUID::random());
        rig.service.stopSmartCleanup(ids.back());
    }
    // 33 ids meet 32 places, so ids[0] is gone and ids[1] to ids[32] remain, oldest first.
    EXPECT_EQ(Testing::pendingStopIDs(rig.service), std::vector<UUID>(ids.begin() + 1, ids.end()))
        << "the oldest falls out";

    // An id from the middle of the queue is used because a move to the end would change the order
    // compared below.
    rig.service.stopSmartCleanup(ids[5]);
    EXPECT_EQ(Testing::pendingStopIDs(rig.service), std::vector<UUID>(ids.begin() + 1, ids.end()))
        << "an id already queued is neither repeated nor moved";
    const UUID newest = UUID::random();
    rig.service.stopSmartCleanup(newest);
    // The full queue drops ids[1] for the newcomer: 31 old ids and the new one make 32 again.
    std::vector<UUID> expected(ids.begin() + 2, ids.end());
    expected.push_back(newest);
    EXPECT_EQ(Testing::pendingStopIDs(rig.service), expected);
}

TEST_F(CleanupServiceStreamingStop, OnlyTheRunningSessionsOwnIDStopsIt) {
    const UUID running = UUID::random();
    const UUID other = UUID::random();
    Testing::openSession(rig.service, running);

    rig.service.stopSmartCleanup(other);
    EXPECT_FALSE(Testing::streamingStopped(rig.service)) << "another id is queued, the session goes on";
    EXPECT_EQ(Testing::pendingStopIDs(rig.service), std::vector<UUID>{other});

    rig.service.stopSmartCleanup(running);
    EXPECT_TRUE(Testing::streamingStopped(rig.service));
    EXPECT_EQ(Testing::pendingStopIDs(rig.service), std::vector<UUID>{other})
        << "the running id is not queued";

    // Once its run has ended, an id is queued like any other.
    Testing::closeSession(rig.service);
    rig.service.stopSmartCleanup(running);
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(Testing::pendingStopIDs(rig.service), (std::vector<UUID>{other, running}));
}

// The service mutex is held across a deletion; a stop must get through meanwhile,
// from another thread, and takes effect before the next item.
TEST_F(CleanupServiceStreamingStop, AStopGetsThroughWhileAnItemIsBeingDeleted) {
    const UUID sessionID = UUID::random();
    test::ProgressLog log;
    Testing::openSession(rig.service, sessionID, log.handler());
    test::StreamingItems items{rig, folder / "home/c"};
    const std::vector<CleanupCandidate> three = items.addMany("item", 3);
    Testing::setBatchWindow(rig.service, false, rig.clock.clock()());
    Testing::queuePending(rig.service, three);
    bool answered = false;
    // Kept outside the hook: a stop that waited for the mutex would otherwise be
    // waited for inside the deletion, under that mutex.
    std::future<void> stopCall;
    rig.removalHook = [&](const CleanupDescriptor::RemovalBoundary& boundary) {
        if (boundary.stage == Stage::beforeRemoval && !answered) {
            stopCall = std::async(std::launch::async, [&] { rig.service.stopSmartCleanup(sessionID); });
            // The wait has a limit so that a blocked stop shows up as a failed expectation once
            // the hook returns, not as a wait without end inside the deletion.
            answered = stopCall.wait_for(10s) == std::future_status::ready;
        }
    };

    Testing::flushStreaming(rig.service, items.books, {});
    // The hook refers to locals of this test, while the rig belongs to the fixture and outlives
    // them.
    rig.removalHook = {};

    EXPECT_TRUE(answered) << "the stop waited for the deletion";
    EXPECT_EQ(test::describeResults(Testing::session(rig.service)->results),
              std::vector<std::string>{"deleted item0"})
        << "the deletion that had begun finishes; no later item starts";
    EXPECT_TRUE(test::entryExists(three[1].url.path() + "/f"));
    EXPECT_TRUE(test::entryExists(three[2].url.path() + "/f"));
    EXPECT_TRUE(Testing::streamingStopped(rig.service));
}

} // namespace
} // namespace sorvel::cleanup_service_streaming_stop_test
