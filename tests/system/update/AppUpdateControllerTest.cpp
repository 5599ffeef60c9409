/*
 * Runs AppUpdateController against fakes in place of the network, disk, clocks and browser, and
 * checks the state it publishes. The fixture owns the fakes and two clocks that a test can move;
 * controller() wires them into a new controller, and a test queues answers in the fetcher before
 * starting a check. The fetch runs beside the test, so results are read after waitForCheck(),
 * mostly through checkAndWait(). Of the fakes only the fetcher has a lock, because tests talk to
 * it while a fetch is under way. Two tests go through configured() instead, to cover how bundle
 * settings and stored defaults shape a controller.
 */
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include <system/update/AppUpdateController.hpp>
#include <system/update/UpdatePolicyFixtures.hpp>

namespace sorvel::app_update_controller_test {
namespace {

using namespace std::chrono_literals;
using platform::BootClock;
using Requirement = UpdateRequirement;

const std::string failureText(updatetexts::checkFailed);

// Answers from a queue; when held, waits until released or stopped.
class FakeFetcher final : public UpdatePolicyFetching {
public:
    using Answer = std::variant<UpdatePolicy, std::exception_ptr>;

    // Answers are handed out in the order queued, one per fetch. Queue them before the check:
    // fetch() does not wait for one to arrive, so nothing needs waking here.
    void answer(Answer answer) {
        const std::lock_guard lock(m_mutex);
        m_answers.push_back(std::move(answer));
    }
    void fail() { answer(std::make_exception_ptr(UpdatePolicyError::invalidResponse())); }
    // Call this before the check starts, because a fetch already past its wait is not held back.
    void hold() {
        const std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release() {
        {
            const std::lock_guard lock(m_mutex);
            m_held = false;
        }
        // Notified after the lock is dropped, so the woken fetch does not run straight into a
        // mutex still held here.
        m_changed.notify_all();
    }
    // Once a fetch has entered, m_entered stays true, so this waits for the first fetch in the
    // life of the fake and returns at once after that.
    void waitUntilEntered() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_entered; });
    }
    int calls() const {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }

    UpdatePolicy fetch(std::stop_token stop) override {
        std::unique_lock lock(m_mutex);
        // Counted and announced before the outcome is known, so failed and cancelled fetches count
        // too and a held one can be seen from the test.
        ++m_calls;
        m_entered = true;
        m_changed.notify_all();
        // Wakes on a stop request as well as on release(), which is how a held fetch can end when
        // its controller is destroyed. When nothing is held the predicate is already true and
        // there is no wait.
        m_changed.wait(lock, stop, [&] { return !m_held; });
        // A stop wins over a queued answer, which stays in the queue for the next fetch.
        if (stop.stop_requested()) {
            throw UpdateTransportError::cancelled();
        }
        // An empty queue acts as a network failure, so a test that only counts calls may run a
        // check without queueing anything.
        if (m_answers.empty()) {
            throw UpdateTransportError::network(7, "no answer");
        }
        // Taken off the queue before a possible rethrow, so a queued failure is used up like any
        // other answer.
        Answer answer = std::move(m_answers.front());
        m_answers.pop_front();
        if (auto* error = std::get_if<std::exception_ptr>(&answer)) {
            std::rethrow_exception(*error);
        }
        return std::get<UpdatePolicy>(answer);
    }

private:
    mutable std::mutex m_mutex;
    // The _any variant is needed because std::condition_variable has no wait that takes a stop
    // token.
    std::condition_variable_any m_changed;
    std::deque<Answer> m_answers;
    bool m_held = false;
    bool m_entered = false;
    int m_calls = 0;
};

// Has no lock, so tests touch its fields only while no check is running.
class FakeCache final : public UpdatePolicyCaching {
public:
    std::optional<CachedUpdatePolicy> stored;
    std::vector<CachedUpdatePolicy> saves;
    int loads = 0;

    std::optional<CachedUpdatePolicy> load() override {
        ++loads;
        return stored;
    }
    // Keeps every save for the assertions, and also makes the entry the one that the next
    // controller on this fixture loads.
    void save(const CachedUpdatePolicy& entry) override {
        saves.push_back(entry);
        stored = entry;
    }
};

class FakeDefaults final : public UpdateDefaults {
public:
    std::map<std::string, std::int64_t> values;
    // A missing key gives nullopt rather than 0, which keeps "nothing stored" apart from a stored
    // number.
    std::optional<std::int64_t> integer(const std::string& key) override {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    void setInteger(const std::string& key, std::int64_t value) override { values[key] = value; }
};

class AppUpdateControllerTest : public ::testing::Test {
protected:
    // The default build 11 lies between the builds 10 and 12 used in most policies here, so an
    // update is recommended but not required. Each call makes a new controller on the same fakes:
    // cache contents, call counts and recorded dismissals carry over. The callbacks capture the
    // fixture, so a clock moved by a test counts from the controller's next reading.
    std::unique_ptr<AppUpdateController> controller(std::int64_t build = 11,
                                                    std::optional<std::int64_t> dismissed = std::nullopt) {
        return std::make_unique<AppUpdateController>(AppUpdateController::Collaborators{
            .currentBuild = build,
            .fetcher = fetcher,
            .cache = cache,
            .now = [this] { return wallNow; },
            .steadyNow = [this] { return steadyNow; },
            .dismissedBuild = dismissed,
            .saveDismissal = [this](std::int64_t value) { savedDismissals.push_back(value); },
            .openURL =
                [this](const URL& url) {
                    openedURLs.push_back(url);
                    return openSucceeds;
                },
        });
    }

    // Runs one check to its end.
    static void checkAndWait(AppUpdateController& controller, bool throttled = false) {
        controller.check(throttled);
        controller.waitForCheck();
    }

    std::shared_ptr<FakeFetcher> fetcher = std::make_shared<FakeFetcher>();
    std::shared_ptr<FakeCache> cache = std::make_shared<FakeCache>();
    // Expiry and age of a policy follow this clock, while the hour between throttled checks
    // follows steadyNow. Keeping them apart lets a test move one and hold the other still.
    Date wallNow = test::updateTestNow();
    BootClock::time_point steadyNow = BootClock::time_point(1000h);
    std::vector<std::int64_t> savedDismissals;
    std::vector<URL> openedURLs;
    bool openSucceeds = true;
};

PropertyListDictionary information(std::map<std::string, std::string> strings) {
    // The keys are collected first, because the map is moved away in the return statement.
    std::set<std::string> keys;
    for (const auto& [key, value] : strings) {
        keys.insert(key);
    }
    return PropertyListDictionary(std::move(keys), std::move(strings));
}

// Before any check has run, initialCheckPending tells a configured controller from an unconfigured
// one. The build is reported in both cases: 42 beside a bad endpoint, -3 when negative, and 0 for
// text such as 1.0 that is not a whole number.
TEST_F(AppUpdateControllerTest, ConfigurationFromTheBundle) {
    struct Case {
        const char* name;
        std::optional<PropertyListDictionary> bundle;
        std::int64_t build;
        bool configured;
    };
    const std::string endpoint = "https://example.com/policy.json";
    const Case cases[] = {
        {"no bundle", std::nullopt, 0, false},
        {"no endpoint", information({{"CFBundleVersion", "42"}}), 42, false},
        {"http endpoint",
         information({{"CFBundleVersion", "42"}, {"SorvelUpdatePolicyURL", "http://example.com/p"}}), 42,
         false},
        {"endpoint with a user name",
         information({{"CFBundleVersion", "42"}, {"SorvelUpdatePolicyURL", "https://u@example.com/p"}}), 42,
         false},
        {"endpoint with a password",
         information({{"CFBundleVersion", "42"}, {"SorvelUpdatePolicyURL", "https://u:p@example.com/p"}}), 42,
         false},
        {"endpoint not a URL", information({{"CFBundleVersion", "42"}, {"SorvelUpdatePolicyURL", "policy"}}),
         42, false},
        {"build 1.0", information({{"CFBundleVersion", "1.0"}, {"SorvelUpdatePolicyURL", endpoint}}), 0,
         false},
        {"build 0", information({{"CFBundleVersion", "0"}, {"SorvelUpdatePolicyURL", endpoint}}), 0, false},
        {"build -3", information({{"CFBundleVersion", "-3"}, {"SorvelUpdatePolicyURL", endpoint}}), -3,
         false},
        {"no build", information({{"SorvelUpdatePolicyURL", endpoint}}), 0, false},
        {"build +42", information({{"CFBundleVersion", "+42"}, {"SorvelUpdatePolicyURL", endpoint}}), 42,
         true},
        {"build 42", information({{"CFBundleVersion", "42"}, {"SorvelUpdatePolicyURL", endpoint}}), 42, true},
        {"capital scheme",
         information({{"CFBundleVersion", "42"}, {"SorvelUpdatePolicyURL", "HTTPS://example.com/p"}}), 42,
         true},
    };
    for (const Case& c : cases) {
        auto defaults = std::make_shared<FakeDefaults>();
        const auto made = AppUpdateController::configured({
            .bundleInformation = c.bundle,
            .defaults = defaults,
            .openURL = {},
            .cacheFolder = "/nonexistent/cache/Sorvel",
            .session = {},
        });
        EXPECT_EQ(made->currentBuild(), c.build) << c.name;
        EXPECT_EQ(made->state().initialCheckPending, c.configured) << c.name;
        // Only unconfigured controllers are checked, so the loop never starts a check against the
        // example endpoint.
        if (!c.configured) {
            made->check(false);
            // Read without waitForCheck(): an unconfigured check must be settled by the time
            // check() returns.
            const auto state = made->state();
            EXPECT_EQ(state.status, std::string(updatetexts::notConfigured)) << c.name;
            EXPECT_FALSE(state.checking) << c.name;
            EXPECT_FALSE(state.initialCheckPending) << c.name;
            EXPECT_EQ(state.requirement, Requirement::none) << c.name;
        }
    }
}

TEST_F(AppUpdateControllerTest, TheDismissalIsKeptPerEndpoint) {
    // Written out instead of computed, so that a change in how the key is derived, which would
    // orphan dismissals already stored, fails here.
    const std::string key = "5a5326a076bc2ce74c57c78a26433d37db17562655c70bb50def7ded6ec7c246";
    EXPECT_EQ(AppUpdateController::endpointKey(*URL::parse("https://example.com/policy.json")), key);
    auto defaults = std::make_shared<FakeDefaults>();
    defaults->values["update.dismissedBuild." + key] = 12;
    // A higher build under another key must not leak in: 12 has to be picked, not 99.
    defaults->values["update.dismissedBuild.other"] = 99;
    const auto made = AppUpdateController::configured({
        .bundleInformation = information(
            {{"CFBundleVersion", "11"}, {"SorvelUpdatePolicyURL", "https://example.com/policy.json"}}),
        .defaults = defaults,
        .openURL = {},
        .cacheFolder = "/nonexistent/cache/Sorvel",
        .session = {},
    });
    EXPECT_EQ(made->state().dismissedBuild, 12);
}

TEST_F(AppUpdateControllerTest, OneCheckAtATimeAndAnHourBetweenThrottledOnes) {
    auto updates = controller();
    // Held first, so that the check is still in flight when the next two are asked for.
    fetcher->hold();
    fetcher->answer(test::updatePolicy());
    updates->check(false);
    fetcher->waitUntilEntered();
    EXPECT_TRUE(updates->state().checking);
    // Both requests are absorbed by the running check and the call count stays at 1. The manual
    // one still leaves its mark: presentsManualResult is set for the result of the check that was
    // already running.
    updates->check(false);
    updates->checkManually();
    fetcher->release();
    updates->waitForCheck();
    EXPECT_EQ(fetcher->calls(), 1);
    EXPECT_FALSE(updates->state().checking);
    EXPECT_FALSE(updates->state().initialCheckPending);
    EXPECT_TRUE(updates->state().presentsManualResult);

    // A wall clock set back changes nothing for the throttle.
    wallNow -= 24h * 365;
    steadyNow += 10min;
    checkAndWait(*updates, true);
    EXPECT_EQ(fetcher->calls(), 1);
    // 10 + 51 = 61 minutes since the last attempt, so this one goes through. It also shows that
    // the refused check did not restart the hour, since only 51 minutes have passed since then.
    steadyNow += 51min;
    fetcher->answer(test::updatePolicy());
    checkAndWait(*updates, true);
    EXPECT_EQ(fetcher->calls(), 2);
    // Unthrottled checks ignore the last attempt.
    checkAndWait(*updates, false);
    // Both queued answers are used up by now, so this fetch fails inside the fake, but it is
    // counted all the same.
    EXPECT_EQ(fetcher->calls(), 3);
}

// A cached policy stands in when the fetch fails, provided it is fresh enough: 2 hours old is
// used, 25 hours old is not.
TEST_F(AppUpdateControllerTest, FirstCheckWithTheCacheAndNoNetwork) {
    struct Case {
        std::chrono::hours age;
        bool policyInForce;
    };
    for (const Case c : {Case{2h, true}, Case{25h, false}}) {
        cache->stored = CachedUpdatePolicy{.policy = test::updatePolicy(), .fetchedAt = wallNow - c.age};
        auto updates = controller();
        fetcher->fail();
        checkAndWait(*updates);
        const auto state = updates->state();
        EXPECT_EQ(state.policy.has_value(), c.policyInForce) << c.age.count();
        EXPECT_EQ(state.requirement, c.policyInForce ? Requirement::recommended : Requirement::none);
        // The failure is reported even while the cached policy is in force; status and requirement
        // are independent.
        EXPECT_EQ(state.status, failureText);
        EXPECT_FALSE(state.initialCheckPending);
    }
    EXPECT_EQ(cache->loads, 2);

    // Later checks do not read the cache again.
    auto updates = controller();
    fetcher->fail();
    checkAndWait(*updates);
    fetcher->fail();
    checkAndWait(*updates);
    // Two loads from the loop plus one for this controller, although it checked twice.
    EXPECT_EQ(cache->loads, 3);
}

TEST_F(AppUpdateControllerTest, ARecommendationUntilDismissedAndAgainForAHigherBuild) {
    auto updates = controller(11);
    // Build 11 is not below the minimum of 10 but is below the latest, 12, hence recommended and
    // not required.
    fetcher->answer(test::updatePolicy(10, 12, "3.1"));
    checkAndWait(*updates);
    auto state = updates->state();
    EXPECT_EQ(state.status, "Доступна версия 3.1.");
    EXPECT_EQ(state.requirement, Requirement::recommended);
    EXPECT_TRUE(state.showsRecommendation);
    ASSERT_EQ(cache->saves.size(), 1u);
    EXPECT_EQ(cache->saves[0],
              (CachedUpdatePolicy{.policy = test::updatePolicy(10, 12, "3.1"), .fetchedAt = wallNow}));

    updates->dismissRecommendation();
    // What is saved is the build offered by the policy, 12, not the installed build 11.
    EXPECT_EQ(savedDismissals, std::vector<std::int64_t>{12});
    EXPECT_FALSE(updates->state().showsRecommendation);

    // After a restart the stored dismissal still holds for that build.
    updates = controller(11, 12);
    fetcher->answer(test::updatePolicy(10, 12, "3.1"));
    checkAndWait(*updates);
    EXPECT_FALSE(updates->state().showsRecommendation);
    // 13 is above the dismissed 12, so the recommendation returns without anything being reset.
    fetcher->answer(test::updatePolicy(10, 13, "3.2"));
    checkAndWait(*updates);
    EXPECT_TRUE(updates->state().showsRecommendation);
    EXPECT_EQ(updates->state().status, "Доступна версия 3.2.");
}

TEST_F(AppUpdateControllerTest, RequirementsAndTheirTexts) {
    struct Case {
        std::int64_t build;
        Requirement requirement;
        std::string status;
        bool dismissible;
    };
    const Case cases[] = {
        {9, Requirement::required, "Доступна версия 3.1.", false},
        {11, Requirement::recommended, "Доступна версия 3.1.", true},
        {12, Requirement::none, "Установлена актуальная версия.", false},
    };
    for (const Case& c : cases) {
        // The list belongs to the fixture and outlives each controller, so it must be emptied for
        // the count below to be 0 or 1.
        savedDismissals.clear();
        auto updates = controller(c.build);
        fetcher->answer(test::updatePolicy(10, 12, "3.1"));
        checkAndWait(*updates);
        EXPECT_EQ(updates->state().requirement, c.requirement) << c.build;
        EXPECT_EQ(updates->state().status, c.status) << c.build;
        // Called in every case, but it may act only on a recommendation: build 9 must not be able
        // to dismiss a required update, and build 12 has nothing to dismiss.
        updates->dismissRecommendation();
        EXPECT_EQ(savedDismissals.size(), c.dismissible ? 1u : 0u) << c.build;
        EXPECT_EQ(updates->state().dismissedBuild.has_value(), c.dismissible) << c.build;
    }
}

TEST_F(AppUpdateControllerTest, APolicyStopsApplyingWhenItExpiresOrAges) {
    auto updates = controller(9);
    fetcher->answer(test::updatePolicy(10, 12, "3.1", wallNow + 2h));
    checkAndWait(*updates);
    EXPECT_EQ(updates->state().requirement, Requirement::required);
    wallNow += 1h;
    // steadyNow stands still throughout this test, so refresh() is throttled and only the passing
    // of wall time is at work.
    updates->refresh();
    updates->waitForCheck();
    EXPECT_EQ(updates->state().requirement, Requirement::required) << "throttled, still valid";
    wallNow += 1h;
    // Two hours on, the clock equals the expiry exactly, and the policy is already out of force at
    // that moment.
    updates->refresh();
    EXPECT_EQ(updates->state().policy, std::nullopt);
    EXPECT_EQ(updates->state().requirement, Requirement::none);

    // A failed fetch keeps a usable policy, until it is a day old.
    fetcher->answer(test::updatePolicy(10, 12, "3.1"));
    checkAndWait(*updates);
    fetcher->fail();
    checkAndWait(*updates);
    EXPECT_EQ(updates->state().requirement, Requirement::required);
    EXPECT_EQ(updates->state().status, failureText);
    wallNow += 24h;
    // The policy is now exactly 24 hours old, which is already too old, and it is dropped without
    // another check.
    updates->expireCache();
    EXPECT_EQ(updates->state().requirement, Requirement::none);
}

TEST_F(AppUpdateControllerTest, ADocumentExpiredAtTheControllersClockIsNotAdopted) {
    auto updates = controller();
    // The fake hands the document over without judging it, so the controller must compare the
    // expiry with its own clock. One second past is enough to keep it out of both the state and
    // the cache.
    fetcher->answer(test::updatePolicy(10, 12, "3.1", wallNow - 1s));
    checkAndWait(*updates);
    EXPECT_EQ(updates->state().policy, std::nullopt);
    EXPECT_EQ(updates->state().status, failureText);
    EXPECT_TRUE(cache->saves.empty());
}

TEST_F(AppUpdateControllerTest, OpeningTheDownloadPage) {
    auto updates = controller();
    updates->openDownload();
    EXPECT_TRUE(openedURLs.empty()) << "no policy, nothing to open";
    fetcher->answer(test::updatePolicy());
    checkAndWait(*updates);
    updates->openDownload();
    ASSERT_EQ(openedURLs.size(), 1u);
    EXPECT_EQ(openedURLs[0], test::updatePolicy().updateURL);
    EXPECT_FALSE(updates->state().presentsManualResult);
    // A refusal from the callback has to reach the user: the status text changes and the result is
    // presented, although the check before it was not manual.
    openSucceeds = false;
    updates->openDownload();
    EXPECT_EQ(updates->state().status, std::string(updatetexts::openFailed));
    EXPECT_TRUE(updates->state().presentsManualResult);
}

TEST_F(AppUpdateControllerTest, ChangesAreAnnouncedAndDestructionStopsARunningCheck) {
    auto updates = controller();
    // Atomic because the callback may run on the thread of the check. It is declared after the
    // controller and would be destroyed before it, but reset() below ends the controller while the
    // counter still exists.
    std::atomic<int> changes = 0;
    updates->setOnChange([&] { ++changes; });
    fetcher->hold();
    updates->startIfNeeded();
    // The repeated start must not lead to a second fetch, which the final call count confirms.
    updates->startIfNeeded();
    fetcher->waitUntilEntered();
    EXPECT_GE(changes.load(), 1);
    EXPECT_TRUE(updates->state().initialCheckPending);
    // The held fetch ends through the stop request; the destructor waits for it.
    updates.reset();
    EXPECT_EQ(fetcher->calls(), 1);
}

} // namespace
} // namespace sorvel::app_update_controller_test
