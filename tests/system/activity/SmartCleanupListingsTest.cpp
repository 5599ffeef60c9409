// What a one-click cleanup costs in open-file listings: one collection of activity
// per batch (the re-check's second one, which the removal goes on with) and the
// scan's own, and no listing of a single process that no second listing could read.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <core/CleanupFakeClock.hpp>
#include <core/service/CleanupServiceScanSupport.hpp>
#include <system/ActivityFakes.hpp>
#include <system/activity/MacCleanupActivityService.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

namespace sorvel::smart_cleanup_listings_test {
namespace {

// Answers the open-file lister with a fixed listing in which process 1 (another
// user's, as the visibility tells) could not be read, and counts the listings; every
// other program runs for real.
class CountingListingRunner final : public WorkspaceCommandRunning {
public:
    WorkspaceCommandResult run(const URL& executable, const std::vector<std::string>& arguments,
                               double timeout, std::int64_t outputLimit, std::stop_token stop) override {
        if (executable.path() != "/usr/bin/lsof") {
            return m_runner.run(executable, arguments, timeout, outputLimit, std::move(stop));
        }
        const std::lock_guard lock(m_mutex);
        if (arguments == std::vector<std::string>{"-h"}) {
            return {0, "lsof 4.95.0\n Anyone can list all files; /dev warnings disabled\n"};
        }
        // The machine's listing leaves out one process (`-p ^pid`); a process's own
        // listing names it.
        const auto selection = std::ranges::find(arguments, "-p");
        if (selection != arguments.end() && selection + 1 != arguments.end() &&
            !(selection + 1)->starts_with('^')) {
            ++m_processListings;
            return {0, test::handleFields({"p1", "fNOFD|n/proc/1/fd (opendir: Permission denied)"})};
        }
        ++m_fullListings;
        return {0, test::handleFields({"p1", "fNOFD|n/proc/1/fd (opendir: Permission denied)", "p2",
                                       "fcwd|tDIR|n/", "f3|tREG|n/var/log/elsewhere"})};
    }

    int fullListings() const {
        const std::lock_guard lock(m_mutex);
        return m_fullListings;
    }
    int processListings() const {
        const std::lock_guard lock(m_mutex);
        return m_processListings;
    }

private:
    WorkspaceCommandRunner m_runner;
    mutable std::mutex m_mutex;
    int m_fullListings = 0;
    int m_processListings = 0;
};

// The marks of the forced `removing` values: one per batch.
int batchesOf(const std::vector<CleanupStreamingPhase>& phases) {
    return static_cast<int>(std::ranges::count(phases, CleanupStreamingPhase::removing));
}

TEST(SmartCleanupListings, ABatchCostsOneCollectionAndAnUnreadableProcessNoListingOfItsOwn) {
    constexpr int count = 260;
    test::CatalogHome home;
    for (int i = 0; i < count; ++i) {
        test::oldFolder(home, "Library/Caches/com.example.idle" + std::to_string(1000 + i));
    }
    // Closed to others, so that another user's unread process cannot reach the folders.
    ASSERT_EQ(::chmod(home.home().c_str(), 0700), 0);

    auto runner = std::make_shared<CountingListingRunner>();
    // The proof of an empty descriptor table would pass for any process: only the
    // visibility's word that process 1 cannot be read keeps it from being listed alone.
    auto empty = std::make_shared<test::ScriptedEmptyVerifier>(test::sameProcess);
    auto visibility = std::make_shared<test::FixedVisibility>();
    auto activity = std::make_shared<MacCleanupActivityService>(
        runner, nullptr, std::make_shared<test::FixedApplications>(),
        CleanupHandleCollaborators{empty, nullptr, visibility, {}});
    // The service's clock stands still: batches are due by count and at the end of a
    // root, and no collection ages while it serves its items.
    test::FakeCleanupClock clock;
    CleanupService service(test::catalogConfiguration(home.home()), activity,
                           [] { return std::vector<ExclusionRule>{}; }, {}, clock.clock(), {}, {});
    std::mutex phasesMutex;
    std::vector<CleanupStreamingPhase> phases;
    const CleanupStreamingResult result = service.runSmartCleanup(UUID::random(), {},
                                                                  [&](const CleanupStreamingProgress& value) {
                                                                      const std::lock_guard lock(phasesMutex);
                                                                      phases.push_back(value.phase);
                                                                  },
                                                                  {});

    EXPECT_FALSE(result.errorMessage);
    EXPECT_EQ(result.progress.removedItemCount, count);
    const int batches = batchesOf(phases);
    EXPECT_EQ(batches, 4) << "one item, two full batches and what the root left";
    EXPECT_LE(runner->fullListings(), batches + 1) << "batches: " << batches;
    EXPECT_EQ(runner->processListings(), 0);
    EXPECT_TRUE(empty->calls.empty()) << "no proof is tried for a process that cannot be read";
}

} // namespace
} // namespace sorvel::smart_cleanup_listings_test
