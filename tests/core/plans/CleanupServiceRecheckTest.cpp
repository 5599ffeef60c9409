#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <core/plans/PlanTestSupport.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_service_recheck_test {
namespace {

using namespace std::chrono_literals;
using Testing = CleanupServiceTesting;
using Policy = CleanupRecipeContext::HandlePolicy;
using Reason = CleanupDecisionReason;
using test::Question;

const std::string changed = "Файлы изменились после сканирования";
const std::string excluded = "Путь добавлен в исключения";
const std::string timedOut = "Подготовка заняла слишком много времени. Повторите с меньшим набором.";

// "<reason>: <message>" per skip, in plan order.
std::vector<std::string> skipsOf(const CleanupRemovalPlan& plan) {
    std::vector<std::string> skips;
    for (const CleanupPreparationSkip& skip : plan.skippedItems) {
        skips.push_back(std::string(rawValue(skip.reason)) + ": " + skip.message);
    }
    return skips;
}

std::vector<std::string> itemIDs(const CleanupRemovalPlan& plan) {
    std::vector<std::string> ids;
    for (const CleanupCandidate& item : plan.items) {
        ids.push_back(item.id);
    }
    return ids;
}

class CleanupServiceRecheck : public ::testing::Test {
protected:
    void SetUp() override {
        test::makeFolder(folder / "home");
        test::makeFolder(folder / "home/c");
    }

    std::string makeItem(const std::string& name, const std::string& contents = "data") const {
        const std::string path = folder / ("home/c/" + name);
        test::makeFolder(path);
        test::makeFolder(path + "/sub");
        test::writeFile(path + "/sub/f", contents);
        return path;
    }

    // A project folder "name" with its manifest and artifact folder "node_modules".
    std::string makeProject(const std::string& name) const {
        const std::string project = folder / ("home/" + name);
        test::makeFolder(project);
        test::writeFile(project + "/package.json", "{}");
        test::makeFolder(project + "/node_modules");
        test::writeFile(project + "/node_modules/m.js", "module");
        return project + "/node_modules";
    }

    std::string prepareOutcome(const CleanupScanReport& report, const std::set<std::string>& ids,
                               std::optional<CleanupRemovalPlan>* plan = nullptr, std::stop_token stop = {}) {
        try {
            CleanupRemovalPlan made = rig.service.prepare(report, ids, stop);
            if (plan) {
                plan->emplace(std::move(made));
            }
            return {};
        } catch (const CleanupPreparationUnavailable& error) {
            if (plan) {
                plan->emplace(error.plan());
            }
            return std::string("unavailable: ") + error.what();
        } catch (...) {
            return test::outcome([] { throw; });
        }
    }

    test::TemporaryFolder folder;
    test::PlanRig rig{folder / "home"};
};

TEST_F(CleanupServiceRecheck, AChangedItemIsLeftOutOfAFixedTargetPlanButFailsAChosenFolderPlan) {
    const CleanupCandidate a = test::candidateFor(makeItem("a"), true);
    const CleanupCandidate b = test::candidateFor(makeItem("b"), true);
    const CleanupCandidate gone = test::candidateFor(makeItem("gone"), true);
    const CleanupScanReport report = test::fileReport(rig, ExclusionScope::clean, {{a}, {b}, {gone}});
    test::writeFile(a.url.path() + "/sub/f", "touched");
    std::filesystem::remove_all(gone.url.path());

    std::optional<CleanupRemovalPlan> plan;
    ASSERT_EQ(prepareOutcome(report, test::idsOf(report), &plan), "");
    EXPECT_EQ(itemIDs(*plan), std::vector<std::string>{b.id});
    ASSERT_EQ(plan->skippedItems.size(), 2u);
    EXPECT_EQ(plan->skippedItems[0].item.id, a.id);
    EXPECT_EQ(skipsOf(*plan)[0], "changed: " + changed);
    EXPECT_EQ(plan->skippedItems[1].item.id, gone.id);
    EXPECT_EQ(plan->skippedItems[1].reason, Reason::unsafeFilesystem) << skipsOf(*plan)[1];
    EXPECT_EQ(Testing::storedPlan(rig.service, plan->id)->snapshots, std::set<std::string>{b.id});

    // The same change in a chosen folder fails the whole preparation.
    const CleanupCandidate first = test::candidateFor(makeProject("p1"), true);
    const CleanupCandidate second = test::candidateFor(makeProject("p2"), true);
    const CleanupScanReport projects = test::fileReport(rig, ExclusionScope::projects, {{first}, {second}});
    std::optional<CleanupRemovalPlan> whole;
    ASSERT_EQ(prepareOutcome(projects, test::idsOf(projects), &whole), "") << "unchanged, the folder plans";
    EXPECT_EQ(whole->items.size(), 2u);
    EXPECT_EQ(rig.snapshots(), 2) << "a chosen folder collects no activity snapshot";
    test::writeFile(second.url.path() + "/m.js", "edited");
    const std::size_t plans = Testing::storedPlanIDs(rig.service).size();
    EXPECT_EQ(prepareOutcome(projects, test::idsOf(projects)), "decision changed: " + changed);
    EXPECT_EQ(Testing::storedPlanIDs(rig.service).size(), plans) << "no plan stored";
    EXPECT_FALSE(Testing::operationID(rig.service));
}

TEST_F(CleanupServiceRecheck, AChosenFolderItemUnderLibraryFailsThePreparation) {
    const std::string library = folder / "home/Library";
    test::makeFolder(library);
    test::makeFolder(library + "/p");
    test::writeFile(library + "/p/package.json", "{}");
    test::makeFolder(library + "/p/node_modules");
    test::writeFile(library + "/p/node_modules/m.js", "module");
    const CleanupCandidate inside = test::candidateFor(library + "/p/node_modules", true);
    const CleanupCandidate outside = test::candidateFor(makeProject("p"), true);
    const CleanupScanReport report = test::fileReport(rig, ExclusionScope::projects, {{outside}, {inside}});
    EXPECT_EQ(prepareOutcome(report, test::idsOf(report)),
              "core: Выберите собственную папку вне Library и Applications");
    EXPECT_TRUE(Testing::storedPlanIDs(rig.service).empty());
    EXPECT_TRUE(test::entryExists(library + "/p/node_modules/m.js"));
}

TEST_F(CleanupServiceRecheck, ARuleOverlappingASelectedFolderInEitherDirectionExcludesIt) {
    const CleanupCandidate below = test::candidateFor(makeItem("below"), true);
    const CleanupCandidate above = test::candidateFor(makeItem("above"), true);
    const CleanupCandidate free = test::candidateFor(makeItem("free"), true);
    const CleanupScanReport report = test::fileReport(rig, ExclusionScope::clean, {{below}, {above}, {free}});
    rig.rules.set({test::rule(below.url.path() + "/sub", ExclusionScope::clean),
                   test::rule(above.url.path(), ExclusionScope::all),
                   test::rule(free.url.path(), ExclusionScope::projects),
                   test::rule(free.url.path(), ExclusionScope::clean, false)});

    std::optional<CleanupRemovalPlan> plan;
    ASSERT_EQ(prepareOutcome(report, test::idsOf(report), &plan), "");
    EXPECT_EQ(itemIDs(*plan), std::vector<std::string>{free.id})
        << "a rule of another scope or a disabled one does not apply";
    EXPECT_EQ(skipsOf(*plan), (std::vector<std::string>{"excluded: " + excluded, "excluded: " + excluded}));
}

TEST_F(CleanupServiceRecheck, AChosenFolderReadsTheRulesAgainAfterItsProbes) {
    // The probes read the rules twice; a rule that appears with the third read is
    // found by the item's own rule check.
    const CleanupCandidate item = test::candidateFor(makeProject("p"), true);
    const CleanupScanReport report = test::fileReport(rig, ExclusionScope::projects, {{item}});
    rig.rules.queue({});
    rig.rules.queue({});
    rig.rules.set({test::rule(item.url.path() + "/m.js", ExclusionScope::projects)});
    EXPECT_EQ(prepareOutcome(report, {item.id}), "decision excluded: " + excluded);
    EXPECT_EQ(rig.rules.reads(), 3);
}

// A chosen folder's item is guarded again after the rule read between its probes and
// its snapshot: a Library that has come to be the item itself (a second name of the
// file) fails the preparation there, before the snapshot would see the second link.
TEST_F(CleanupServiceRecheck, AChosenFolderItemIsGuardedAgainAfterItsRuleRead) {
    const std::string path = folder / "home/c/big.bin";
    test::writeFile(path, "data");
    const CleanupCandidate item = test::candidateFor(path, false);
    const CleanupScanReport report = test::fileReport(rig, ExclusionScope::disk, {{item}});
    // The probes read the rules twice; the third read is the item's own.
    rig.rules.onRead([&](int read) {
        if (read == 3) {
            ASSERT_EQ(::link(path.c_str(), (folder / "home/Library").c_str()), 0);
        }
    });
    EXPECT_EQ(prepareOutcome(report, {item.id}),
              "core: Выберите собственную папку вне Library и Applications");
    EXPECT_EQ(rig.rules.reads(), 3);
    EXPECT_TRUE(Testing::storedPlanIDs(rig.service).empty());
}

TEST_F(CleanupServiceRecheck, ARuleWrittenDuringTheSecondProbesIsCaughtByTheSettlingPass) {
    const CleanupCandidate item = test::candidateFor(makeItem("a"), true);
    const CleanupCandidate other = test::candidateFor(makeItem("b"), true);
    const CleanupScanReport report = test::fileReport(rig, ExclusionScope::clean, {{item}, {other}});
    rig.second->hold(Question::manual);
    std::jthread writer([&] {
        rig.second->waitUntilHeld();
        rig.rules.set({test::rule(item.url.path(), ExclusionScope::clean)});
        rig.second->release();
    });

    std::optional<CleanupRemovalPlan> plan;
    ASSERT_EQ(prepareOutcome(report, test::idsOf(report), &plan), "");
    EXPECT_EQ(itemIDs(*plan), std::vector<std::string>{other.id});
    EXPECT_EQ(skipsOf(*plan), std::vector<std::string>{"excluded: " + excluded});
    EXPECT_EQ(rig.first->count(Question::manual), 2u) << "the first pass asked the first collection";
    const auto stored = Testing::storedPlan(rig.service, plan->id);
    EXPECT_EQ(stored->snapshots, std::set<std::string>{other.id}) << "the skip dropped its fresh snapshot";
}

// A rule that holds a tool cache's root, first read as the rules settle, excludes
// every item under that root.
TEST_F(CleanupServiceRecheck, ARuleAtARecipesRootExcludesItsItemsAsTheRulesSettle) {
    const std::string root = folder / "home/c";
    const CleanupCandidate a = test::candidateFor(makeItem("a"), true);
    const CleanupCandidate b = test::candidateFor(makeItem("b"), true);
    // Beside the root, not below it.
    const std::string freePath = folder / "home/free";
    test::makeFolder(freePath);
    test::writeFile(freePath + "/f", "data");
    const CleanupCandidate free = test::candidateFor(freePath, true);
    const CleanupRecipeContext context = test::toolCacheContext(root);
    const CleanupScanReport report =
        test::fileReport(rig, ExclusionScope::clean, {{a, context}, {b, context}, {free}});
    // Before the first pass and for the second; the settling reads find the rule.
    rig.rules.queue({});
    rig.rules.queue({});
    rig.rules.set({test::rule(root, ExclusionScope::clean)});

    std::optional<CleanupRemovalPlan> plan;
    ASSERT_EQ(prepareOutcome(report, test::idsOf(report), &plan), "");
    EXPECT_EQ(itemIDs(*plan), std::vector<std::string>{free.id});
    EXPECT_EQ(skipsOf(*plan), (std::vector<std::string>{"excluded: " + excluded, "excluded: " + excluded}));
    EXPECT_EQ(rig.rules.reads(), 4);
    EXPECT_TRUE(test::entryExists(a.url.path() + "/sub/f"));
}

TEST_F(CleanupServiceRecheck, RulesThatChangeBetweenTheSettlingReadsAreCheckedOnceMore) {
    const CleanupCandidate item = test::candidateFor(makeItem("a"), true);
    const CleanupCandidate other = test::candidateFor(makeItem("b"), true);
    const CleanupScanReport report = test::fileReport(rig, ExclusionScope::clean, {{item}, {other}});

    struct Row {
        std::string name;
        std::vector<ExclusionRule> later;
        std::vector<std::string> planned;
    };
    const std::vector<Row> rows = {
        {"the newer rules exclude an item", {test::rule(item.url.path(), ExclusionScope::clean)}, {other.id}},
        {"the newer rules exclude nothing",
         {test::rule(folder / "home/elsewhere", ExclusionScope::clean)},
         {item.id, other.id}},
    };
    for (const Row& row : rows) {
        const int before = rig.rules.reads();
        // Before the first pass, for the second, the first settling read; then the
        // newer rules, read twice in a row.
        for (int i = 0; i < 3; ++i) {
            rig.rules.queue({});
        }
        rig.rules.set(row.later);
        std::optional<CleanupRemovalPlan> plan;
        ASSERT_EQ(prepareOutcome(report, test::idsOf(report), &plan), "") << row.name;
        EXPECT_EQ(itemIDs(*plan), row.planned) << row.name;
        EXPECT_EQ(rig.rules.reads() - before, 5) << row.name;
        rig.rules.set({});
    }

    // Rules that agree at once are read four times in all.
    const int before = rig.rules.reads();
    ASSERT_EQ(prepareOutcome(report, test::idsOf(report)), "");
    EXPECT_EQ(rig.rules.reads() - before, 4);
}

TEST_F(CleanupServiceRecheck, HandlePermissionsSurviveOnlyAsTheProbesAllow) {
    const std::string doubt = "Полная инвентаризация открытых файлов недоступна";
    const auto handlesUnknown = CleanupHandleObservation::unavailable(doubt);
    const auto unresolved = CleanupHandleObservation::unresolvedVnode(doubt);
    const auto idle = CleanupHandleObservation::inactive();
    const auto open = CleanupHandleObservation::active();
    struct Row {
        std::string name;
        CleanupEligibility eligibility;
        std::optional<Reason> reason;
        Policy policy;
        CleanupHandleObservation firstAnswer;
        CleanupHandleObservation secondAnswer;
        bool planned;
        bool unverified;
        std::string skip;
    };
    const auto selection = CleanupEligibility::requiresSelection("Проверьте вручную");
    const auto recommended = CleanupEligibility::recommended();
    const std::vector<Row> rows = {
        {"manual, nothing open", selection, Reason::handlesUnknown, Policy::manualSelectionForUnverified,
         idle, idle, true, true, ""},
        {"manual, still unknown", selection, Reason::handlesUnknown, Policy::manualSelectionForUnverified,
         handlesUnknown, handlesUnknown, true, true, ""},
        {"unresolved met first", recommended, Reason::unresolvedVnode, Policy::recreatableWithUnresolvedVnode,
         unresolved, idle, true, true, ""},
        {"unresolved met second", recommended, Reason::unverifiedRecreatable,
         Policy::recreatableWithUnresolvedVnode, idle, unresolved, true, true, ""},
        {"unresolved never met", recommended, Reason::unresolvedVnode, Policy::recreatableWithUnresolvedVnode,
         idle, idle, true, false, ""},
        {"manual, open in the second collection", selection, Reason::handlesUnknown,
         Policy::manualSelectionForUnverified, idle, open, false, false, "openHandles: Есть открытые файлы"},
        {"unresolved without a permission", recommended, std::nullopt, Policy::recreatableWithUnresolvedVnode,
         unresolved, idle, false, false, "unresolvedVnode: " + doubt},
        {"unknown without a permission", recommended, std::nullopt, Policy::manualSelectionForUnverified,
         idle, handlesUnknown, false, false, "handlesUnknown: " + doubt},
    };
    int index = 0;
    for (const Row& row : rows) {
        const std::string path = makeItem("item" + std::to_string(index));
        const CleanupCandidate other = test::candidateFor(makeItem("other" + std::to_string(index++)), true);
        const CleanupCandidate item = test::candidateFor(path, true, row.eligibility, row.reason);
        const CleanupScanReport report = test::fileReport(
            rig, ExclusionScope::clean, {{item, test::toolCacheOf(path, row.policy)}, {other}});
        rig.first->observe(path, row.firstAnswer);
        rig.second->observe(path, row.secondAnswer);
        rig.rewind();

        std::optional<CleanupRemovalPlan> plan;
        ASSERT_EQ(prepareOutcome(report, test::idsOf(report), &plan), "") << row.name;
        EXPECT_EQ(itemIDs(*plan).size(), row.planned ? 2u : 1u) << row.name;
        EXPECT_EQ(plan->unverifiedHandleItemIDs.contains(item.id), row.unverified) << row.name;
        EXPECT_EQ(plan->unverifiedHandleItemIDs.size(), row.unverified ? 1u : 0u) << row.name;
        EXPECT_EQ(skipsOf(*plan), row.skip.empty() ? std::vector<std::string>{} : std::vector{row.skip})
            << row.name;
        const auto stored = Testing::storedPlan(rig.service, plan->id);
        EXPECT_EQ(stored->snapshots.contains(item.id), row.planned) << row.name;
        EXPECT_EQ(stored->permissions.contains(item.id), row.unverified) << row.name;
    }
}

TEST_F(CleanupServiceRecheck, CancellationOrAStopDuringAProbeEndsThePreparationWithoutAPlan) {
    const CleanupCandidate a = test::candidateFor(makeItem("a"), true);
    const CleanupCandidate b = test::candidateFor(makeItem("b"), true);
    const CleanupScanReport report = test::fileReport(rig, ExclusionScope::clean, {{a}, {b}});

    {
        std::stop_source caller;
        rig.first->hold(Question::manual);
        std::jthread canceller([&] {
            rig.first->waitUntilHeld();
            caller.request_stop();
            rig.first->release();
        });
        EXPECT_EQ(prepareOutcome(report, test::idsOf(report), nullptr, caller.get_token()), "cancelled");
    }
    {
        // A smart cleanup's stop is seen before the next item.
        const UUID session = UUID::random();
        Testing::openSession(rig.service, session);
        rig.rewind();
        rig.first->hold(Question::manual);
        std::jthread stopper([&] {
            rig.first->waitUntilHeld();
            Testing::requestStop(rig.service);
            rig.first->release();
        });
        const std::size_t asked = rig.first->count(Question::manual);
        EXPECT_EQ(prepareOutcome(report, test::idsOf(report)), "cancelled");
        EXPECT_EQ(rig.first->count(Question::manual), asked + 1) << "no later item was probed";
    }
    EXPECT_TRUE(Testing::storedPlanIDs(rig.service).empty());
    EXPECT_FALSE(Testing::operationID(rig.service));
}

TEST_F(CleanupServiceRecheck, TheDeadlinePassingDuringASnapshotEndsThePreparation) {
    const CleanupCandidate a = test::candidateFor(makeItem("a"), true);
    const CleanupCandidate b = test::candidateFor(makeItem("b"), true);
    const CleanupScanReport report = test::fileReport(rig, ExclusionScope::clean, {{a}, {b}});
    struct Row {
        CleanupDuration spent;
        std::string expected;
    };
    for (const Row& row : {Row{120s - 1ns, ""}, Row{120s, "decision enumerationLimit: " + timedOut}}) {
        // At the first item's last file, so that the walk's own deadline is not met.
        rig.snapshotHook = [&](const URL& url) {
            if (url.path() == a.url.path() + "/sub/f") {
                rig.clock.advance(row.spent);
            }
        };
        EXPECT_EQ(prepareOutcome(report, test::idsOf(report)), row.expected) << "never a skip";
    }
}

TEST_F(CleanupServiceRecheck, OnlyAFailureWithAnItemReasonBecomesASkip) {
    const CleanupCandidate a = test::candidateFor(makeItem("a"), true);
    const CleanupCandidate b = test::candidateFor(makeItem("b"), true);
    const CleanupScanReport report = test::fileReport(rig, ExclusionScope::clean, {{a}, {b}});
    const CleanupCandidate project = test::candidateFor(makeProject("p"), true);
    const CleanupScanReport projects = test::fileReport(rig, ExclusionScope::projects, {{project}});
    const std::string denied = CleanupAccessError(a.url, EACCES).what();

    struct Row {
        std::string name;
        std::function<void(const URL&)> failure;
        std::string skip;    // the skip in a fixed-target plan; empty: the preparation ends
        std::string outcome; // how the preparation ends otherwise
    };
    const std::vector<Row> rows = {
        {"a refusal with a reason",
         [](const URL&) { throw CleanupDecisionError(Reason::sensitiveData, "Похоже на личные данные"); },
         "sensitiveData: Похоже на личные данные", "decision sensitiveData: Похоже на личные данные"},
        {"an unsafe file system", [](const URL&) { throw CoreError::unsafe("Небезопасный путь"); },
         "unsafeFilesystem: Небезопасный путь", "core: Небезопасный путь"},
        {"a refused access", [&](const URL& url) { throw CleanupAccessError(url, EACCES); },
         "accessDenied: " + denied, "access 13 " + project.url.path()},
        {"an exhausted allowance",
         [](const URL&) { throw CleanupDecisionError(Reason::enumerationLimit, "Превышен лимит"); }, "",
         "decision enumerationLimit: Превышен лимит"},
        {"an unverifiable application", [](const URL&) { throw CoreError::invalidApplication(); }, "",
         "core: Не удалось проверить пакет приложения"},
        {"an invalid selection", [](const URL&) { throw CoreError::invalidSelection(); }, "",
         "core: Выбранные файлы недоступны или не подтверждены"},
        {"an error of another kind", [](const URL&) { throw std::runtime_error("сбой"); }, "", "other: сбой"},
    };
    for (const Row& row : rows) {
        rig.snapshotHook = [&](const URL& url) {
            if (url.path() == a.url.path() || url.path() == project.url.path()) {
                row.failure(url);
            }
        };
        std::optional<CleanupRemovalPlan> plan;
        const std::string ended = prepareOutcome(report, test::idsOf(report), &plan);
        if (row.skip.empty()) {
            EXPECT_EQ(ended, row.outcome) << row.name;
        } else {
            ASSERT_EQ(ended, "") << row.name;
            EXPECT_EQ(skipsOf(*plan), std::vector{row.skip}) << row.name;
            EXPECT_EQ(itemIDs(*plan), std::vector<std::string>{b.id}) << row.name;
        }
        // A chosen folder is all or nothing: every failure ends its preparation.
        EXPECT_EQ(prepareOutcome(projects, {project.id}), row.outcome) << row.name << " (chosen folder)";
    }
}

TEST_F(CleanupServiceRecheck, AnUnreadableExclusionStoreEndsThePreparation) {
    const CleanupCandidate a = test::candidateFor(makeItem("a"), true);
    const CleanupScanReport report = test::fileReport(rig, ExclusionScope::clean, {{a}});
    const CleanupCandidate project = test::candidateFor(makeProject("p"), true);
    const CleanupScanReport projects = test::fileReport(rig, ExclusionScope::projects, {{project}});
    rig.rules.fail("Файл исключений повреждён");
    for (const CleanupScanReport* each : {&report, &projects}) {
        EXPECT_EQ(prepareOutcome(*each, test::idsOf(*each)), "other: Файл исключений повреждён")
            << "never a skip";
    }
    // A smart cleanup's session takes the failure as its error, which stops it.
    Testing::openSession(rig.service, UUID::random());
    EXPECT_EQ(prepareOutcome(report, test::idsOf(report)), "other: Файл исключений повреждён");
    EXPECT_EQ(Testing::sessionError(rig.service), "Файл исключений повреждён");
    EXPECT_EQ(prepareOutcome(report, test::idsOf(report)), "cancelled");
    EXPECT_TRUE(Testing::storedPlanIDs(rig.service).empty());
    EXPECT_FALSE(Testing::operationID(rig.service));
}

TEST_F(CleanupServiceRecheck, NothingLeftAfterTheRecheckMakesNoPlan) {
    const CleanupCandidate a = test::candidateFor(makeItem("a"), true);
    const CleanupCandidate b = test::candidateFor(makeItem("b"), true);
    const CleanupScanReport report = test::fileReport(rig, ExclusionScope::clean, {{a}, {b}});
    rig.first->answer(Question::manual, b.url.path(), CleanupProbeState::active());
    test::writeFile(a.url.path() + "/sub/f", "touched");

    std::optional<CleanupRemovalPlan> plan;
    EXPECT_EQ(prepareOutcome(report, test::idsOf(report), &plan), "unavailable: " + changed)
        << "the first skip's message";
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->items.empty());
    EXPECT_EQ(plan->totalSize, 0u);
    EXPECT_EQ(skipsOf(*plan),
              (std::vector<std::string>{"changed: " + changed, "ownerActive: Файл используется"}));
    EXPECT_TRUE(Testing::storedPlanIDs(rig.service).empty());
    EXPECT_EQ(rig.snapshots(), 1) << "no second collection without a passed item";
}

TEST_F(CleanupServiceRecheck, WithoutOperationSnapshotsTheLiveCheckerIsAsked) {
    test::PlanRig live(folder / "home", false);
    const CleanupCandidate a = test::candidateFor(makeItem("a"), true);
    const CleanupScanReport report = test::fileReport(live, ExclusionScope::clean, {{a}});
    live.plain->answer(Question::manual, a.url.path(), CleanupProbeState::active());
    try {
        live.service.prepare(report, {a.id});
        ADD_FAILURE() << "the live answer was not asked";
    } catch (const CleanupPreparationUnavailable& error) {
        EXPECT_STREQ(error.what(), "Файл используется");
    }
    EXPECT_EQ(live.plain->count(Question::manual), 1u) << "one pass: no second collection exists";
}

} // namespace
} // namespace sorvel::cleanup_service_recheck_test
