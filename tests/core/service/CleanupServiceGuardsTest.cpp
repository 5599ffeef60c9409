/*
 * Exercises the guards around a cleanup: the traversal budget, the measurement of a folder, the
 * exclusion check and the check of a manually chosen location. Each test builds a service rig with
 * a fake clock, settable exclusion rules and a scripted activity checker, calls one internal step
 * through the testing accessor, and compares the refusal text or the measurement. Deadlines and
 * throttling are driven by advancing the fake clock, so no test waits. The measuring and path
 * tests work on real folders under a temporary folder, because those steps look at the file
 * system.
 */
#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <core/CleanupServiceTesting.hpp>
#include <core/RecipeTestSupport.hpp>
#include <core/service/CleanupService.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_service_guards_test {
namespace {

using namespace std::chrono_literals;
using Testing = CleanupServiceTesting;

// Library and tmp are placed under the given home, so one temporary folder holds everything a test
// touches. The entry limit defaults to 1000, far above the few entries created here, so only a
// test that passes a smaller one runs into it.
CleanupConfiguration homeConfiguration(const std::string& home, std::vector<URL> applicationRoots = {},
                                       std::int64_t maxEnumerationCount = 1000) {
    const URL homeURL = URL::fileURL(home, true);
    return CleanupConfiguration(homeURL, homeURL.appendingPathComponent("Library", true),
                                homeURL.appendingPathComponent("tmp", true), applicationRoots,
                                maxEnumerationCount, 16, CleanupConfiguration::Age(0),
                                CleanupConfiguration::Age(0), CleanupConfiguration::Age(0), std::nullopt);
}

// Collects what the reporter emits. The callback holds its own shared pointer to the list and no
// reference to this object, so the list stays valid for as long as the reporter lives.
struct Progress {
    std::shared_ptr<CleanupProgressReporter> reporter;
    // Filled by its initializer before the constructor body runs, so the callback made there
    // copies a pointer that is already set.
    std::shared_ptr<std::vector<CleanupScanProgress>> seen =
        std::make_shared<std::vector<CleanupScanProgress>>();

    explicit Progress(CleanupClock clock) {
        reporter = std::make_shared<CleanupProgressReporter>(
            CleanupScanProgress::Phase::checkingFiles,
            [seen = seen](const CleanupScanProgress& progress) { seen->push_back(progress); },
            std::move(clock));
    }
};

TEST(CleanupServiceBudget, TheDeadlineIsFixedWhenTheBudgetIsMade) {
    test::ServiceRig rig(test::configurationAt("/nonexistent-sorvel-home"));
    Progress progress(rig.clock.clock());
    // The deadline is taken here, 10 s from now. The checkpoint at 6 s passes and the one at 6 + 5
    // = 11 s fails; if the time ran from the first checkpoint, the deadline would be 16 s and the
    // second one would pass too.
    CleanupTraversalBudget budget = Testing::progressBudget(rig.service, progress.reporter, 10s, {});
    rig.clock.advance(6s);
    EXPECT_NO_THROW(budget.checkpoint()) << "the first use does not move the deadline";
    rig.clock.advance(5s);
    EXPECT_EQ(test::recipeOutcome([&] { budget.checkpoint(); }), "enumerationLimit: Истекло время проверки файлов");
}

TEST(CleanupServiceBudget, WithoutADurationOnlyTheLimitAndCancellationStop) {
    test::ServiceRig rig(test::configurationAt("/nonexistent-sorvel-home"));
    Progress progress(rig.clock.clock());
    std::stop_source stop;
    CleanupTraversalBudget budget =
        Testing::progressBudget(rig.service, progress.reporter, std::nullopt, stop.get_token());
    // A year goes by without a duration, so a checkpoint that still passes shows that no default
    // deadline applies. The full limit left afterwards shows that a checkpoint charges nothing.
    rig.clock.advance(std::chrono::hours(24 * 365));
    EXPECT_NO_THROW(budget.checkpoint());
    EXPECT_EQ(budget.remaining(), 1000) << "the configuration's entry limit";
    // The budget got its token before the stop was requested, so it has to look at the token at
    // each checkpoint and not just once when it is made. Cancellation has its own exception type,
    // apart from the text of a limit refusal.
    stop.request_stop();
    EXPECT_THROW(budget.checkpoint(), CancellationError);
}

TEST(CleanupServiceBudget, CountedEntriesReachTheReporter) {
    test::ServiceRig rig(test::configurationAt("/nonexistent-sorvel-home"));
    Progress progress(rig.clock.clock());
    CleanupTraversalBudget budget = Testing::progressBudget(rig.service, progress.reporter, std::nullopt, {});
    // Consuming runs a checkpoint first and charges the entry afterwards, which is why the first
    // report says 0. The next two calls fall at the same instant and report nothing, though they
    // bring the count to 3. One second later a plain checkpoint delivers that 3 without adding to
    // it.
    budget.consume(0, 16);
    ASSERT_EQ(progress.seen->size(), 1u) << "the checkpoint's heartbeat comes first, before the charge";
    EXPECT_EQ(progress.seen->back().visitedItemCount, 0);
    budget.consume(0, 16);
    budget.consume(0, 16);
    EXPECT_EQ(progress.seen->size(), 1u) << "the reporter throttles, not the hook";
    rig.clock.advance(1s);
    budget.checkpoint();
    ASSERT_EQ(progress.seen->size(), 2u) << "a heartbeat reaches the reporter";
    EXPECT_EQ(progress.seen->back().visitedItemCount, 3) << "one visit per counted entry, none per heartbeat";
}

class CleanupServiceMeasure : public ::testing::Test {
protected:
    test::TemporaryFolder folder;
};

TEST_F(CleanupServiceMeasure, TheMeasurementHookReplacesTheWalk) {
    std::vector<std::string> asked;
    // Records both arguments, to show that the hook gets the requested URL and the service's own
    // configuration. The target asked for does not exist, so a size of 42 can come from nowhere
    // but the hook.
    const CleanupService::Measurement hook = [&](const URL& url, const CleanupConfiguration& configuration) {
        asked.push_back(url.path() + " " + configuration.homeURL().path());
        return CleanupInventory::Measurement{42, true, std::nullopt};
    };
    test::ServiceRig rig(homeConfiguration(folder.path()), std::make_shared<test::ScriptedActivityChecker>(),
                         hook);
    Progress progress(rig.clock.clock());
    const auto measurement =
        Testing::measure(rig.service, URL::fileURL(folder / "missing", true), progress.reporter);
    EXPECT_EQ(measurement.size, 42u);
    EXPECT_TRUE(measurement.isPartial);
    EXPECT_EQ(asked, std::vector<std::string>{folder / "missing" + " " + folder.path()});
    EXPECT_TRUE(progress.seen->empty()) << "no walk, no progress";
}

// The walk goes into subfolders: 100 bytes in target/a and 50 in target/sub/b make 150. The
// folders themselves add nothing to the sum.
TEST_F(CleanupServiceMeasure, AWholeWalkSumsTheFiles) {
    test::makeFolder(folder / "target");
    test::writeFile(folder / "target/a", std::string(100, 'a'));
    test::makeFolder(folder / "target/sub");
    test::writeFile(folder / "target/sub/b", std::string(50, 'b'));
    test::ServiceRig rig(homeConfiguration(folder.path()));
    Progress progress(rig.clock.clock());
    const auto measurement =
        Testing::measure(rig.service, URL::fileURL(folder / "target", true), progress.reporter);
    EXPECT_EQ(measurement.size, 150u);
    EXPECT_FALSE(measurement.isPartial);
    EXPECT_TRUE(measurement.modifiedAt);
    EXPECT_FALSE(progress.seen->empty()) << "the walk reports to the reporter";
}

// Ten files of 100 bytes hold 1000 in all, but a limit of 4 entries ends the walk early. The order
// in which a folder lists its files is not fixed, so the files are equally large and the sum is
// the same whichever are reached first. The exact number is left open: it must be above 0, below
// 1000 and a multiple of 100.
TEST_F(CleanupServiceMeasure, TheEntryLimitGivesAPartialSumOfWhatWasCounted) {
    test::makeFolder(folder / "target");
    for (int i = 0; i < 10; ++i) {
        test::writeFile(folder / ("target/f" + std::to_string(i)), std::string(100, 'x'));
    }
    test::ServiceRig rig(homeConfiguration(folder.path(), {}, 4));
    Progress progress(rig.clock.clock());
    const auto measurement =
        Testing::measure(rig.service, URL::fileURL(folder / "target", true), progress.reporter);
    EXPECT_TRUE(measurement.isPartial);
    // Ends the test when there is no size, since the lines below dereference the optional.
    ASSERT_TRUE(measurement.size);
    EXPECT_GT(*measurement.size, 0u);
    EXPECT_LT(*measurement.size, 1000u);
    EXPECT_EQ(*measurement.size % 100, 0u) << "only whole files that were counted";
}

// Here the parent of the target is missing too, so there is nothing to walk from. The result is
// neither an exception nor a size of 0: the absent size keeps "not known" apart from "empty".
TEST_F(CleanupServiceMeasure, AParentThatCannotBeOpenedGivesAPartialMeasurementWithoutSize) {
    test::ServiceRig rig(homeConfiguration(folder.path()));
    Progress progress(rig.clock.clock());
    const auto measurement =
        Testing::measure(rig.service, URL::fileURL(folder / "missing/target", true), progress.reporter);
    EXPECT_TRUE(measurement.isPartial);
    EXPECT_EQ(measurement.size, std::nullopt);
}

TEST_F(CleanupServiceMeasure, TheWalkStopsAfterFifteenSeconds) {
    test::makeFolder(folder / "target");
    for (int i = 0; i < 5; ++i) {
        test::writeFile(folder / ("target/f" + std::to_string(i)), "x");
    }
    test::ServiceRig rig(homeConfiguration(folder.path()));
    Progress progress(rig.clock.clock());
    // Every read of the clock after the budget was made lies past its deadline.
    std::atomic<int> reads{0};
    test::FakeCleanupClock& clock = rig.clock;
    // A second service shares the rig's checker and rules but has a clock that jumps. The reporter
    // stays on the rig's own clock, so it does not use up the first read, which must go to the
    // budget.
    CleanupService timed(homeConfiguration(folder.path()), rig.activity, rig.rules.loader(), {},
                         [&] {
                             const CleanupInstant now = clock.clock()();
                             // The first read gives the start and each later one lies 16 s after
                             // it, one second past the 15 s limit. The result therefore does not
                             // depend on how often the walk reads the clock.
                             return reads++ == 0 ? now : now + 16s;
                         },
                         {}, {});
    const auto measurement =
        Testing::measure(timed, URL::fileURL(folder / "target", true), progress.reporter);
    EXPECT_TRUE(measurement.isPartial);
}

// The item under test is home/item, with a folder above it and one inside it, so that a rule can
// name either side.
class CleanupServiceExclusionGuard : public ::testing::Test {
protected:
    void SetUp() override {
        test::makeFolder(folder / "home");
        test::makeFolder(folder / "home/item");
        test::makeFolder(folder / "home/item/inner");
    }
    // Gives the refusal as text, or an empty string when the item passes. Rules of nullopt make
    // the service load them, while an empty list counts as given.
    std::string guard(const std::string& item, ExclusionScope scope, bool ancestorsOnly,
                      std::optional<std::vector<ExclusionRule>> rules) {
        return test::recipeOutcome([&] {
            Testing::exclusionGuard(rig.service, URL::fileURL(folder / item, true), scope, ancestorsOnly,
                                    rules);
        });
    }

    test::TemporaryFolder folder;
    // Must stay below the folder member, whose path its initializer uses, because members are
    // built in the order of declaration. SetUp runs later still, so the rig is made before home
    // exists.
    test::ServiceRig rig{homeConfiguration(folder / "home")};
};

TEST_F(CleanupServiceExclusionGuard, RulesCountInBothDirectionsUnlessOnlyAncestorsAsked) {
    const std::string refused = "excluded: Путь добавлен в исключения";
    struct Case {
        std::string rulePath;
        ExclusionScope ruleScope;
        bool enabled;
        bool ancestorsOnly;
        std::string expected;
    };
    // The question is put in the clean scope, so a rule counts when it is enabled and its scope is
    // clean or all. A rule on the item or above it refuses in both modes; one below it, such as
    // home/item/inner, refuses only when ancestorsOnly is false. The path of a rule need not
    // exist: home/item/not-yet/deeper still refuses the item that would contain it.
    const std::vector<Case> cases = {
        {"home", ExclusionScope::clean, true, false, refused},
        {"home", ExclusionScope::all, true, true, refused},
        {"home/item", ExclusionScope::clean, true, true, refused},
        {"home/item/inner", ExclusionScope::clean, true, false, refused},
        {"home/item/inner", ExclusionScope::clean, true, true, ""},
        {"home/item/not-yet/deeper", ExclusionScope::clean, true, false, refused},
        {"home", ExclusionScope::clean, false, false, ""},
        {"home", ExclusionScope::projects, true, false, ""},
        {"home", ExclusionScope::disk, true, false, ""},
        {"other", ExclusionScope::clean, true, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(guard("home/item", ExclusionScope::clean, c.ancestorsOnly,
                        std::vector{test::rule(folder / c.rulePath, c.ruleScope, c.enabled)}),
                  c.expected)
            << c.rulePath << " ancestorsOnly " << c.ancestorsOnly;
    }
    EXPECT_EQ(rig.rules.reads(), 0) << "given rules are never read again";
}

TEST_F(CleanupServiceExclusionGuard, AbsentRulesAreLoadedAndAnEmptyListReadsNothing) {
    // The loader holds a rule that would refuse the item, so an empty outcome proves that the
    // given empty list was used in its place.
    rig.rules.set({test::rule(folder / "home", ExclusionScope::clean)});
    EXPECT_EQ(guard("home/item", ExclusionScope::clean, false, std::vector<ExclusionRule>{}), "");
    EXPECT_EQ(rig.rules.reads(), 0);
    EXPECT_EQ(guard("home/item", ExclusionScope::clean, false, std::nullopt),
              "excluded: Путь добавлен в исключения");
    EXPECT_EQ(rig.rules.reads(), 1);

    // A failed load becomes an error. Taking it for an empty list would let excluded items
    // through.
    rig.rules.fail("Файл исключений недоступен");
    EXPECT_EQ(guard("home/item", ExclusionScope::clean, false, std::nullopt),
              "other: Файл исключений недоступен");
}

// A rule of another scope is dropped before the item is looked at, so a missing item passes. Once
// a rule counts, the item has to be read, and its absence is reported instead of the exclusion,
// even though home lies above it.
TEST_F(CleanupServiceExclusionGuard, AMissingItemIsReadOnlyForACountingRule) {
    EXPECT_EQ(guard("home/gone", ExclusionScope::clean, false,
                    std::vector{test::rule(folder / "home", ExclusionScope::projects)}),
              "");
    EXPECT_EQ(guard("home/gone", ExclusionScope::clean, false,
                    std::vector{test::rule(folder / "home", ExclusionScope::clean)}),
              test::linkOrUnavailable);
}

TEST(CleanupServiceManualLocation, OnlyOwnFoldersOutsideLibraryAndApplicationsPass) {
    test::TemporaryFolder folder;
    for (const char* path :
         {"home", "home/Projects", "home/Projects/app", "home/Library", "home/Library/Caches",
          "home/Applications", "home/Applications/Tool", "outside"}) {
        test::makeFolder(folder / path);
    }
    // The second root does not exist. It must neither make the guard fail nor weaken the refusal
    // for the first one.
    const std::vector<URL> roots = {URL::fileURL(folder / "home/Applications", true),
                                    URL::fileURL(folder / "home/NoSuchApps", true)};
    test::ServiceRig rig(homeConfiguration(folder / "home", roots));
    const std::string refused = "Выберите собственную папку вне Library и Applications";
    struct Case {
        std::string path;
        std::string expected;
    };
    // A refused folder takes its contents with it, as Library/Caches and Applications/Tool show.
    // The folder home/missing lies in an allowed place, so its refusal comes from the file system
    // and has another text.
    const std::vector<Case> cases = {
        {"home", ""},
        {"home/Projects", ""},
        {"home/Projects/app", ""},
        {"home/Library", refused},
        {"home/Library/Caches", refused},
        {"home/Applications", refused},
        {"home/Applications/Tool", refused},
        {"outside", refused},
        {"home/missing", test::linkOrUnavailable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test::errorText([&] {
                      Testing::manualLocationGuard(rig.service, URL::fileURL(folder / c.path, true));
                  }),
                  c.expected)
            << c.path;
    }
}

} // namespace
} // namespace sorvel::cleanup_service_guards_test
