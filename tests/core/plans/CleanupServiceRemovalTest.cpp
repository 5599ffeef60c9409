/*
 * Runs prepared cleanup plans against real folders in a temporary home and checks what remove
 * reports and what it leaves on disk. A plan gets into the service either through a filed report
 * and prepare, or straight through Testing::storePlan when a test needs a state of its own. The
 * rig's activity checkers, rules, clock and hooks are scripted before remove is called, because
 * they act while it runs. Preparation takes activity collections too, so tests that count them
 * measure from a baseline or add the preparation's share. The service's stored plans and its
 * single operation gate are the state that competing calls share.
 */
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <core/RemovalTestSupport.hpp>
#include <core/plans/PlanTestSupport.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_service_removal_test {
namespace {

using namespace std::chrono_literals;
using Testing = CleanupServiceTesting;
using Stage = CleanupDescriptor::RemovalBoundary::Stage;
using test::Question;

// These texts are compared in full with what the service reports, so a change of wording there has
// to be made here too.
const std::string busy = "Другая операция очистки ещё выполняется";
const std::string cancelled = "Операция отменена";
const std::string excluded = "Путь добавлен в исключения";
const std::string invalid = "Выбранные файлы недоступны или не подтверждены";
const std::string outsideHome = "Выберите собственную папку вне Library и Applications";
const std::string stoppedPrefix = "Удаление остановлено; оставшиеся данные сохранены: ";

// "deleted", "skipped: <reason>" or "failed: <reason>" per entry.
std::vector<std::string> statuses(const RemovalResult& result) {
    std::vector<std::string> texts;
    for (const RemovalItemResult& entry : result.items) {
        // There is no default branch: a kind not listed here would add no text and make the vector
        // shorter than the result. A trashed entry has its own word, so a move to the trash cannot
        // pass for a deletion in the comparisons.
        switch (entry.status.kind) {
        case RemovalStatus::Kind::deleted:
            texts.push_back("deleted");
            break;
        case RemovalStatus::Kind::trashed:
            texts.push_back("trashed");
            break;
        case RemovalStatus::Kind::skipped:
            texts.push_back("skipped: " + entry.status.reason);
            break;
        case RemovalStatus::Kind::failed:
            texts.push_back("failed: " + entry.status.reason);
            break;
        }
    }
    return texts;
}

// Gives each test a fresh home with the folder home/c, in which makeItem and planOf create their
// items. The quarantine of a deletion appears beside its item, which is why the tests look for
// leftovers in home/c.
class CleanupServiceRemoval : public ::testing::Test {
protected:
    void SetUp() override {
        test::makeFolder(folder / "home");
        test::makeFolder(folder / "home/c");
    }

    // Creates home/c/<name> with a single file f and returns the folder's path. The tests look for
    // that file to tell an untouched item from one whose folder alone remains.
    std::string makeItem(const std::string& name, const std::string& contents = "data") const {
        const std::string path = folder / ("home/c/" + name);
        test::makeFolder(path);
        test::writeFile(path + "/f", contents);
        return path;
    }

    // Files a report of `count` fresh items and prepares all of them.
    CleanupRemovalPlan planOf(int count, std::vector<std::string>* paths = nullptr) {
        // Item i holds the text "data" followed by i, so items 0 to 9 are five bytes each and item
        // 10 would be six. The paths are appended in the order of the plan's items, so paths[i]
        // belongs to plan.items[i]; the vector is not cleared first.
        std::vector<test::ReportItem> items;
        for (int i = 0; i < count; ++i) {
            const std::string path = makeItem("item" + std::to_string(i), "data" + std::to_string(i));
            items.push_back({test::candidateFor(path, true)});
            if (paths) {
                paths->push_back(path);
            }
        }
        // The report is filed with the service before prepare is called on it, and all its ids are
        // selected. The preparation uses up activity collections, which later counts have to allow
        // for.
        const CleanupScanReport report = test::fileReport(rig, ExclusionScope::clean, items);
        return rig.service.prepare(report, test::idsOf(report));
    }

    // The folder has to be declared before the rig: members are built in the order of declaration,
    // and the rig's initializer reads the folder's path.
    test::TemporaryFolder folder;
    test::PlanRig rig{folder / "home"};
};

TEST_F(CleanupServiceRemoval, DeletesEveryItemOnceAndRecordsItsSnapshotSize) {
    std::vector<std::string> paths;
    const CleanupRemovalPlan plan = planOf(2, &paths);
    const RemovalResult result = rig.service.remove(plan.id);
    EXPECT_EQ(result.id, plan.id);
    EXPECT_EQ(statuses(result), (std::vector<std::string>{"deleted", "deleted"}));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_FALSE(test::entryExists(paths[i]));
        EXPECT_EQ(result.items[i].originalURL, plan.items[i].url);
        // "data0" and "data1" are five bytes each, while the candidate made by the test carries a
        // size of 1. A result of 5 therefore shows that the size was taken from the snapshot.
        EXPECT_EQ(result.items[i].size, 5u) << "the stored snapshot's size, not the candidate's 1";
        EXPECT_FALSE(result.items[i].trashURL);
        EXPECT_FALSE(result.items[i].recoveryURL);
    }
    EXPECT_TRUE(test::quarantinesIn(folder / "home/c").empty());
    // An empty operation id means that the gate was given back when the removal ended.
    EXPECT_FALSE(Testing::operationID(rig.service));

    // A plan runs once; a second call and a cancelled plan find nothing.
    EXPECT_TRUE(rig.service.remove(plan.id).items.empty());
    // The name item0 is free again because the first plan's removal deleted that folder. The
    // second cancel finds the plan already gone and has to be harmless.
    const CleanupRemovalPlan dropped = planOf(1);
    rig.service.cancel(dropped.id);
    rig.service.cancel(dropped.id);
    const RemovalResult none = rig.service.remove(dropped.id);
    EXPECT_EQ(none.id, dropped.id);
    EXPECT_TRUE(none.items.empty());
    EXPECT_TRUE(test::entryExists(folder / "home/c/item0")) << "the cancelled plan's item stays";
    EXPECT_FALSE(Testing::operationID(rig.service));
}

TEST_F(CleanupServiceRemoval, ABusyServiceSkipsEveryItemAndKeepsThePlan) {
    std::vector<std::string> paths;
    const CleanupRemovalPlan plan = planOf(2, &paths);
    {
        // The ticket holds the gate until the end of this block, so the removal after the block
        // meets a free service.
        const auto ticket = Testing::beginOperation(rig.service);
        const RemovalResult result = rig.service.remove(plan.id);
        EXPECT_EQ(result.id, plan.id);
        EXPECT_EQ(statuses(result), (std::vector<std::string>{"skipped: " + busy, "skipped: " + busy}));
        // The refused call must leave the gate with its holder; clearing the id here would let a
        // second operation in beside the first.
        EXPECT_EQ(Testing::operationID(rig.service), ticket->id());
        EXPECT_TRUE(rig.service.remove(UUID::random()).items.empty()) << "an unknown plan, busy or not";
        // cancel does not wait for the gate.
        const CleanupRemovalPlan other{UUID::random(), {}, 0, ExclusionScope::clean, false, {}, {}};
        // The plan is stored only to be cancelled while the ticket is held. That plan.id alone
        // remains afterwards shows two things: the cancel took effect at once, and the refused
        // removal did not use up its own plan.
        Testing::storePlan(rig.service, other);
        rig.service.cancel(other.id);
        EXPECT_EQ(Testing::storedPlanIDs(rig.service), std::vector<UUID>{plan.id});
    }
    EXPECT_TRUE(test::entryExists(paths[0]));
    EXPECT_EQ(statuses(rig.service.remove(plan.id)), (std::vector<std::string>{"deleted", "deleted"}));
}

TEST_F(CleanupServiceRemoval, ACancelledCallerDeletesNothingAndListsEveryItem) {
    std::vector<std::string> paths;
    const CleanupRemovalPlan plan = planOf(3, &paths);
    std::stop_source caller;
    // The stop is requested before the call, so the first item already meets a cancelled token.
    // The caller still gets one entry per item, unlike a stopped session, whose loop ends without
    // listing the rest.
    caller.request_stop();
    const RemovalResult result = rig.service.remove(plan.id, caller.get_token());
    EXPECT_EQ(statuses(result), std::vector<std::string>(3, "skipped: " + cancelled));
    for (const std::string& path : paths) {
        EXPECT_TRUE(test::entryExists(path + "/f"));
    }
}

TEST_F(CleanupServiceRemoval, OneCollectionOfActivityServesAtMost256Items) {
    // 300 items exceed one collection's share of 256 by 44, so exactly one replacement is
    // expected.
    const CleanupRemovalPlan plan = planOf(300);
    // Every item is refused by its probes, which are asked of the current collection:
    // the count does not depend on what becomes of the items.
    rig.second->answer(Question::manual, CleanupProbeState::active());
    // The preparation may have probed the same checker, so its probes are subtracted from the
    // counts taken below.
    const std::size_t before = rig.second->count(Question::manual);
    std::vector<std::size_t> probedBefore;
    // Notes, at each new collection, how many manual probes the removal has made so far. An active
    // answer refuses an item at its first such probe, so the number of probes equals the number of
    // items handled.
    rig.sequenced->onSnapshot(
        [&](std::size_t) { probedBefore.push_back(rig.second->count(Question::manual) - before); });
    const RemovalResult result = rig.service.remove(plan.id);
    EXPECT_EQ(probedBefore, (std::vector<std::size_t>{0, 256}))
        << "collected before the 1st and the 257th item";
    EXPECT_EQ(std::ranges::count(statuses(result), std::string("skipped: Файл используется")), 300);
}

TEST_F(CleanupServiceRemoval, ACollectionTwoSecondsOldIsReplaced) {
    struct Row {
        CleanupDuration age;
        int collections;
    };
    // The limit itself counts as too old: one nanosecond below two seconds keeps the collection,
    // exactly two seconds brings a second one.
    for (const Row& row : {Row{2s - 1ns, 1}, Row{2s, 2}}) {
        const CleanupRemovalPlan plan = planOf(2);
        const int before = rig.snapshots();
        bool aged = false;
        // The clock moves once, just before the first item's deletion. The first item has then
        // passed its probes on the first collection, and the second item is the one that finds it
        // aged. With 2s this gives the collections at the start and before the second item, two in
        // all.
        rig.beforeDeletion = [&](const URL&) {
            if (!aged) {
                aged = true;
                rig.clock.advance(row.age);
            }
        };
        EXPECT_EQ(statuses(rig.service.remove(plan.id)), (std::vector<std::string>{"deleted", "deleted"}));
        EXPECT_EQ(rig.snapshots() - before, row.collections) << row.age.count();
        // The expectations above do not end the test, so a failed row could leave its items
        // behind; they are cleared for the next planOf, which uses the same names.
        for (int i = 0; i < 2; ++i) {
            std::filesystem::remove_all(folder / ("home/c/item" + std::to_string(i)));
        }
    }
}

TEST_F(CleanupServiceRemoval, SlowChecksAreProbedAgainAgainstAFreshCollection) {
    std::vector<std::string> paths;
    const CleanupRemovalPlan plan = planOf(2, &paths);
    // The removal's collections are all the second checker. The first item's probe
    // takes two seconds; the collection taken after it says the item is in use.
    rig.second->hold(Question::manual);
    // The remove call below blocks in the held probe on the test's own thread, so another thread
    // has to move the clock and let the probe go. The clock is advanced before the release,
    // otherwise the probe could end with no time passed.
    std::jthread clock([&] {
        rig.second->waitUntilHeld();
        rig.clock.advance(2s);
        rig.second->release();
    });
    // The count runs from the rig's start: the preparation took collections 1 and 2, the removal
    // starts with the 3rd, and the 4th replaces it after the slow probe. The item becomes active
    // only with the 4th, so a removal that trusted the earlier answer would delete it.
    rig.sequenced->onSnapshot([&](std::size_t count) {
        if (count == 4) {
            rig.second->answer(Question::manual, paths[0], CleanupProbeState::active());
        }
    });
    const RemovalResult result = rig.service.remove(plan.id);
    EXPECT_EQ(statuses(result), (std::vector<std::string>{"skipped: Файл используется", "deleted"}));
    EXPECT_TRUE(test::entryExists(paths[0] + "/f")) << "the answer of the fresh collection kept the item";
    EXPECT_EQ(rig.snapshots(), 2 + 2) << "the start of the checks, then once more for the slow item";
}

TEST_F(CleanupServiceRemoval, AnItemSwappedForALinkJustBeforeItsDeletionIsSkipped) {
    std::vector<std::string> paths;
    const CleanupRemovalPlan plan = planOf(2, &paths);
    const std::string victim = folder / "victim";
    test::makeFolder(victim);
    test::writeFile(victim + "/keep", "precious");
    // The hook runs after the probes have accepted the item and just before its deletion. The path
    // then leads through a link to the victim folder, so a deletion that followed it would destroy
    // a file outside the plan.
    rig.beforeDeletion = [&](const URL& url) {
        if (url.path() == paths[0]) {
            std::filesystem::rename(paths[0], folder / "moved");
            test::makeSymlink(victim, paths[0]);
        }
    };
    const RemovalResult result = rig.service.remove(plan.id);
    ASSERT_EQ(result.items.size(), 2u);
    // Only the kind is fixed here, with the full status printed if it differs. The second item's
    // deletion shows that one refusal does not end the run.
    EXPECT_EQ(result.items[0].status.kind, RemovalStatus::Kind::skipped) << statuses(result)[0];
    EXPECT_EQ(statuses(result)[1], "deleted");
    EXPECT_EQ(test::readFile(victim + "/keep"), "precious");
    EXPECT_TRUE(test::entryExists(folder / "moved/f"));
    EXPECT_TRUE(test::quarantinesIn(folder / "home/c").empty()) << "refused before the move";
}

TEST_F(CleanupServiceRemoval, RulesAndLocationsAreCheckedAgainBeforeDeletion) {
    std::vector<std::string> paths;
    const CleanupRemovalPlan plan = planOf(3, &paths);
    // The rule names the file inside the item, not the item itself: an excluded path anywhere
    // below keeps the whole folder, while its neighbours still go.
    rig.rules.set({test::rule(paths[1] + "/f", ExclusionScope::clean)});
    EXPECT_EQ(statuses(rig.service.remove(plan.id)),
              (std::vector<std::string>{"deleted", "skipped: " + excluded, "deleted"}));
    EXPECT_TRUE(test::entryExists(paths[1] + "/f"));

    // A rule that appears only after the probes' two reads is found by the read
    // just before the deletion.
    rig.rules.set({});
    const CleanupCandidate late = test::candidateFor(paths[1], true);
    const CleanupScanReport report = test::fileReport(rig, ExclusionScope::clean, {{late}});
    const CleanupRemovalPlan again = rig.service.prepare(report, {late.id});
    // The two queued answers are used up first, one per read, and the set rules answer from then
    // on. The probes' two reads thus see no rule and the third read sees the exclusion, which the
    // count of 3 below confirms.
    rig.rules.queue({});
    rig.rules.queue({});
    rig.rules.set({test::rule(paths[1], ExclusionScope::all)});
    const int reads = rig.rules.reads();
    EXPECT_EQ(statuses(rig.service.remove(again.id)), std::vector<std::string>{"skipped: " + excluded});
    EXPECT_EQ(rig.rules.reads() - reads, 3);
    EXPECT_TRUE(test::entryExists(paths[1] + "/f"));
    rig.rules.set({});

    // A plan item whose stored snapshot is missing.
    const CleanupCandidate unsnapshotted = test::candidateFor(makeItem("unsnapshotted"), true);
    // The plan is stored without any snapshot for its item. With nothing to prove that the folder
    // is still what was chosen, the removal has to refuse it.
    const CleanupRemovalPlan bare{UUID::random(), {unsnapshotted}, 0, ExclusionScope::clean, false, {}, {}};
    Testing::storePlan(rig.service, bare);
    EXPECT_EQ(statuses(rig.service.remove(bare.id)), std::vector<std::string>{"skipped: " + invalid});
    EXPECT_TRUE(test::entryExists(folder / "home/c/unsnapshotted/f"));

    // A chosen folder's item under Library, stored as if it had been prepared.
    const std::string library = folder / "home/Library";
    test::makeFolder(library);
    test::makeFolder(library + "/p");
    test::writeFile(library + "/p/package.json", "{}");
    test::makeFolder(library + "/p/node_modules");
    test::writeFile(library + "/p/node_modules/m.js", "module");
    const CleanupCandidate item = test::candidateFor(library + "/p/node_modules", true);
    const CleanupRemovalPlan chosen{UUID::random(), {item}, 0, ExclusionScope::projects, false, {}, {}};
    // A real snapshot is stored under the item's id, so the refusal has to come from the check of
    // the location and not from a missing snapshot as in the case above.
    Testing::storePlan(
        rig.service, chosen,
        {{item.id, CleanupDescriptor::snapshot(item.url, rig.service.configuration(), nullptr,
                                               CleanupDescriptor::ContentPolicy::hashContents, nullptr)}},
        {}, {}, {});
    EXPECT_EQ(statuses(rig.service.remove(chosen.id)), std::vector<std::string>{"skipped: " + outsideHome});
    EXPECT_TRUE(test::entryExists(library + "/p/node_modules/m.js"));
}

TEST_F(CleanupServiceRemoval, AWorktreeArtifactIsCheckedAgainstTheRulesReadBeforeItsDeletion) {
    // The probes read the rules six times for a worktree artifact; a rule of the
    // projects scope on its worktree that appears only with the seventh read is
    // found by the worktree check before the deletion.
    const std::string path = makeItem("build");
    const CleanupCandidate item = test::candidateFor(path, true);
    // Stored under the item's id, this context is what makes the service treat a plain folder as a
    // worktree artifact and run the worktree check on it.
    const CleanupRecipeContext artifact =
        test::recipeContext(CleanupRecipeContext::Kind::projectArtifact, URL::fileURL(path, true));
    const CleanupRemovalPlan plan{UUID::random(), {item}, 0, ExclusionScope::clean, false, {}, {}};
    Testing::storePlan(
        rig.service, plan,
        {{item.id, CleanupDescriptor::snapshot(item.url, rig.service.configuration(), nullptr,
                                               CleanupDescriptor::ContentPolicy::metadataOnly, nullptr)}},
        {}, {{item.id, artifact}}, {});
    for (int i = 0; i < 6; ++i) {
        rig.rules.queue({});
    }
    // The rule has the projects scope while the plan has the clean scope, so it is left to the
    // worktree check to apply it.
    rig.rules.set({test::rule(path, ExclusionScope::projects)});
    EXPECT_EQ(statuses(rig.service.remove(plan.id)), std::vector<std::string>{"skipped: " + excluded});
    // The plan was stored directly, with no preparation to read the rules first, so the total
    // since the rig's start can be compared without a baseline.
    EXPECT_EQ(rig.rules.reads(), 7)
        << "six by the probes, one before the deletion, which the worktree check uses";
    EXPECT_TRUE(test::entryExists(path + "/f"));
}

TEST_F(CleanupServiceRemoval, AFailureAfterTheMoveIsReportedWithWhereTheDataLies) {
    std::vector<std::string> paths;
    const CleanupRemovalPlan plan = planOf(2, &paths);
    std::string quarantine;
    // At beforeRemoval the item already lies in its quarantine, and the exception stands for a
    // failure at that point. The test on the empty name makes it fire once, so the second item's
    // deletion passes through the same hook undisturbed.
    rig.removalHook = [&](const CleanupDescriptor::RemovalBoundary& boundary) {
        if (boundary.stage == Stage::beforeRemoval && quarantine.empty()) {
            quarantine = folder / ("home/c/" + boundary.quarantineName);
            throw CoreError::unsafe("Проверка прервана");
        }
    };
    const RemovalResult result = rig.service.remove(plan.id);
    ASSERT_EQ(result.items.size(), 2u);
    EXPECT_EQ(statuses(result)[0], "failed: " + stoppedPrefix + "Проверка прервана");
    ASSERT_TRUE(result.items[0].recoveryURL);
    // The recovery address points at the entry "item" inside the quarantine, where the moved
    // folder lies, and not at the original path.
    EXPECT_EQ(result.items[0].recoveryURL->path(), quarantine + "/item");
    EXPECT_EQ(test::readFile(quarantine + "/item/f"), "data0") << "the data is kept";
    // A failed entry carries no size, so that nothing is counted as freed while the data still
    // exists.
    EXPECT_FALSE(result.items[0].size);
    EXPECT_EQ(statuses(result)[1], "deleted") << "a manual removal goes on with the next item";
}

TEST_F(CleanupServiceRemoval, ADeletionThatHasBegunFinishesWhateverHappensToTheCaller) {
    struct Row {
        std::string name;
        bool inDeletion; // cancelled inside the deletion, else just before it
    };
    for (const Row& row : {Row{"inside the deletion", true}, Row{"just before the deletion", false}}) {
        std::vector<std::string> paths;
        const CleanupRemovalPlan plan = planOf(2, &paths);
        std::stop_source caller;
        // Both hooks are set in both rows, and the row decides which of them requests the stop.
        // Either way the first item is past the point where a cancel counts and goes completely,
        // and the stop takes effect before the second.
        rig.removalHook = [&](const CleanupDescriptor::RemovalBoundary& boundary) {
            if (row.inDeletion && boundary.stage == Stage::beforeRemoval) {
                caller.request_stop();
            }
        };
        rig.beforeDeletion = [&](const URL&) {
            if (!row.inDeletion) {
                caller.request_stop();
            }
        };
        const RemovalResult result = rig.service.remove(plan.id, caller.get_token());
        EXPECT_EQ(statuses(result), (std::vector<std::string>{"deleted", "skipped: " + cancelled}))
            << row.name;
        EXPECT_FALSE(test::entryExists(paths[0])) << row.name;
        EXPECT_TRUE(test::quarantinesIn(folder / "home/c").empty())
            << row.name << ": nothing left in quarantine";
        EXPECT_TRUE(test::entryExists(paths[1] + "/f")) << row.name;
        // The second item survived its skip, so it is removed before the next row creates an item
        // of the same name.
        std::filesystem::remove_all(paths[1]);
        // The hooks hold references to this pass's caller and row. They are cleared before those
        // go out of scope, because the next pass calls planOf before it sets hooks of its own.
        rig.removalHook = {};
        rig.beforeDeletion = {};
    }
}

TEST_F(CleanupServiceRemoval, OtherCallsGetThroughWhileAnOperationWaitsInAProbe) {
    std::vector<std::string> paths;
    const CleanupRemovalPlan kept = planOf(1, &paths);
    const CleanupRemovalPlan dropped{UUID::random(), {}, 0, ExclusionScope::clean, false, {}, {}};
    const CleanupCandidate item = test::candidateFor(makeItem("waiting"), true);
    const CleanupScanReport report = test::fileReport(rig, ExclusionScope::clean, {{item}});

    // A preparation waits in its first probe, then a removal in its first probe.
    for (const bool removing : {false, true}) {
        // Stored anew in each pass, since the cancel of the pass before took it out.
        Testing::storePlan(rig.service, dropped);
        rig.rewind();
        // After the rewind both operations ask the first collection.
        test::ScriptedActivityChecker& waiting = *rig.first;
        // The hold has to be in place before the thread starts, or the operation could run through
        // its probe before the test makes its competing calls.
        waiting.hold(Question::manual);
        std::optional<CleanupRemovalPlan> prepared;
        std::jthread operation([&] {
            if (removing) {
                rig.service.remove(prepared ? prepared->id : kept.id);
            } else {
                prepared = rig.service.prepare(report, {item.id});
            }
        });
        waiting.waitUntilHeld();
        EXPECT_EQ(test::outcome([&] { rig.service.prepare(report, {item.id}); }),
                  "core: Другая операция очистки ещё выполняется")
            << removing;
        const RemovalResult busyResult = rig.service.remove(kept.id);
        // In the first pass a preparation holds the gate and the kept plan is still stored, so its
        // one item is listed as busy. In the second pass the running removal has already taken
        // that plan, so the same id finds nothing and the result is empty.
        EXPECT_EQ(statuses(busyResult), std::vector<std::string>(removing ? 0 : 1, "skipped: " + busy))
            << removing;
        rig.service.cancel(dropped.id);
        const std::vector<UUID> stored = Testing::storedPlanIDs(rig.service);
        EXPECT_EQ(std::ranges::count(stored, dropped.id), 0) << "cancel did not wait for the gate";
        waiting.release();
        operation.join();
        EXPECT_FALSE(Testing::operationID(rig.service));
    }
    EXPECT_FALSE(test::entryExists(paths[0])) << "the kept plan was removed once the gate was free";
}

// The deletion of one large item runs inside the operation's own critical section: a
// second gated call gets its busy answer, a cancel and a stop return, while the
// deletion is half-way through.
TEST_F(CleanupServiceRemoval, AnswersNeverWaitForALargeDeletion) {
    const std::string large = folder / "home/c/large";
    test::makeFolder(large);
    for (int file = 0; file < 2'000; ++file) {
        test::writeFile(large + "/" + std::to_string(file), "data");
    }
    const CleanupCandidate item = test::candidateFor(large, true);
    const CleanupScanReport report = test::fileReport(rig, ExclusionScope::clean, {{item}});
    const CleanupRemovalPlan plan = rig.service.prepare(report, {item.id});
    const CleanupRemovalPlan other{UUID::random(), {item}, 0, ExclusionScope::clean, false, {}, {}};
    Testing::storePlan(rig.service, other);

    // Held at the thousandth unlink until the calls below are answered. A call that
    // waited for the deletion would be answered only once the hold gave up (after a
    // while no busy machine reaches), and the hold would end unanswered.
    std::mutex mutex;
    std::condition_variable changed;
    bool deleting = false;
    bool answered = false;
    bool answeredWhileHeld = false;
    int unlinks = 0;
    // This runs on the removal's thread, which alone changes the counter. Only unlinks are
    // counted, and only the 1000th of them waits; with 2000 files, about half the deletion is
    // still to come at that moment.
    rig.removalHook = [&](const CleanupDescriptor::RemovalBoundary& boundary) {
        if (boundary.stage != Stage::beforeUnlink || ++unlinks != 1'000) {
            return;
        }
        std::unique_lock lock(mutex);
        deleting = true;
        changed.notify_all();
        // The wait gives up the mutex, so the test's thread can see deleting and later set
        // answered. Its value is false if the 60 seconds run out first, which is how a call that
        // waited for the deletion shows up.
        answeredWhileHeld = changed.wait_for(lock, 60s, [&] { return answered; });
    };
    std::optional<RemovalResult> removed;
    std::jthread removal([&] { removed = rig.service.remove(plan.id); });
    {
        // The calls below must not start until the deletion is known to be held, otherwise they
        // could find the gate still free.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return deleting; }));
    }

    const std::optional<CleanupScanReport> scanned =
        rig.service.scanManual(URL::fileURL(folder / "home/c", true), ExclusionScope::disk, {}, {});
    // The busy answer takes a different form in each gated call: the scan returns a report with
    // one warning, the preparation throws, and the removal lists its items as skipped.
    const std::string preparation = test::outcome([&] { rig.service.prepare(report, {item.id}); });
    const std::optional<RemovalResult> refused = rig.service.remove(other.id);
    rig.service.cancel(other.id);
    rig.service.stopSmartCleanup(UUID::random());
    {
        // The flag is set under the mutex, so the waiting hook cannot miss the change between its
        // test of the flag and its sleep.
        const std::lock_guard lock(mutex);
        answered = true;
    }
    changed.notify_all();
    // The join comes before any look at removed and answeredWhileHeld, which the other thread
    // writes.
    removal.join();

    EXPECT_TRUE(answeredWhileHeld) << "a call waited for the deletion";
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->warnings.size(), 1u);
    EXPECT_EQ(scanned->warnings.front().message, busy);
    EXPECT_EQ(preparation, "core: " + busy);
    EXPECT_EQ(statuses(*refused), std::vector<std::string>{"skipped: " + busy});
    EXPECT_TRUE(Testing::storedPlanIDs(rig.service).empty()) << "the cancel dropped the other plan";
    ASSERT_TRUE(removed);
    EXPECT_EQ(statuses(*removed), std::vector<std::string>{"deleted"}) << "the deletion went on to its end";
    EXPECT_FALSE(test::entryExists(large));
}

TEST_F(CleanupServiceRemoval, AnEmptyPlanReturnsAtOnce) {
    const CleanupRemovalPlan plan{UUID::random(), {}, 0, ExclusionScope::clean, false, {}, {}};
    Testing::storePlan(rig.service, plan);
    // The plan is stored without a preparation, so the rules must show no read at all; the
    // collections are compared with the count just before the call.
    const int snapshots = rig.snapshots();
    const RemovalResult result = rig.service.remove(plan.id);
    EXPECT_EQ(result.id, plan.id);
    EXPECT_TRUE(result.items.empty());
    EXPECT_EQ(rig.snapshots(), snapshots) << "no collection for no item";
    EXPECT_EQ(rig.rules.reads(), 0);
}

TEST_F(CleanupServiceRemoval, EveryEntryReachesTheSinkAsItIsAppended) {
    std::vector<std::string> paths;
    const CleanupRemovalPlan prepared = planOf(3, &paths);
    // The middle item's open-handle check was incomplete when it was planned.
    CleanupRemovalPlan plan = prepared;
    plan.id = UUID::random();
    // The copy has an id of its own, so it is stored beside the prepared plan and does not replace
    // it. Marking the middle item lets the sink's third argument differ between entries.
    plan.unverifiedHandleItemIDs = {plan.items[1].id};
    std::map<std::string, CleanupDescriptor::Snapshot> snapshots;
    for (const CleanupCandidate& item : plan.items) {
        snapshots.emplace(item.id, CleanupDescriptor::snapshot(item.url, rig.service.configuration(), nullptr,
                                                               CleanupDescriptor::ContentPolicy::metadataOnly,
                                                               nullptr));
    }
    Testing::storePlan(rig.service, plan, std::move(snapshots), {}, {}, {});
    rig.second->answer(Question::manual, paths[2], CleanupProbeState::active());

    // The caller owns this list and the removal appends to it, so it begins with an entry from an
    // earlier run to show that nothing in it is replaced.
    std::vector<RemovalItemResult> results{
        {URL::fileURL("/earlier"), std::nullopt, RemovalStatus::deleted(), 7, std::nullopt}};
    std::vector<std::string> handed;
    const RemovalResult result = Testing::removeStored(
        rig.service, plan.id, results,
        [&](const RemovalItemResult& entry, const CleanupCandidate& item, bool unverified) {
            // The address is compared, not the contents: the entry must be in the list before the
            // sink is called. The reference is good during the call only, since a later append may
            // move the vector's elements.
            EXPECT_EQ(&entry, &results.back()) << "the entry just appended";
            EXPECT_EQ(entry.originalURL, item.url);
            handed.push_back(item.id + (unverified ? " unverified" : "") +
                             (entry.status.kind == RemovalStatus::Kind::deleted ? " deleted" : " skipped"));
        });
    EXPECT_EQ(handed, (std::vector<std::string>{plan.items[0].id + " deleted",
                                                plan.items[1].id + " unverified deleted",
                                                plan.items[2].id + " skipped"}));
    ASSERT_EQ(result.items.size(), 4u) << "the caller's earlier entry stays first";
    EXPECT_EQ(result.items[0].originalURL.path(), "/earlier");
    EXPECT_EQ(result.id, plan.id);
}

TEST_F(CleanupServiceRemoval, AnUnreadableExclusionStoreSkipsTheItemAndEndsASmartCleanup) {
    std::vector<std::string> paths;
    const CleanupRemovalPlan plan = planOf(2, &paths);
    // The store fails only after the plan was prepared, so the error is met by the removal's own
    // reads. Both items are refused with the store's message, and neither is deleted on the
    // assumption that no rule applies.
    rig.rules.fail("Файл исключений повреждён");
    EXPECT_EQ(statuses(rig.service.remove(plan.id)),
              std::vector<std::string>(2, "skipped: Файл исключений повреждён"))
        << "without a session every item is tried";
    EXPECT_TRUE(test::entryExists(paths[0] + "/f"));

    // With a session the failure is the session's error, which ends its removals.
    rig.rules.fail(std::nullopt);
    const CleanupCandidate first = test::candidateFor(paths[0], true);
    const CleanupCandidate next = test::candidateFor(paths[1], true);
    const CleanupScanReport report = test::fileReport(rig, ExclusionScope::clean, {{first}, {next}});
    const CleanupRemovalPlan again = rig.service.prepare(report, test::idsOf(report));
    // The open session is the one difference from the first half: the same failure now gives a
    // single entry instead of two, because the loop ends with the first item.
    Testing::openSession(rig.service, UUID::random());
    rig.rules.fail("Файл исключений повреждён");
    EXPECT_EQ(statuses(rig.service.remove(again.id)),
              std::vector<std::string>{"skipped: Файл исключений повреждён"});
    EXPECT_EQ(Testing::sessionError(rig.service), "Файл исключений повреждён");
    EXPECT_TRUE(test::entryExists(paths[1] + "/f"));
}

TEST_F(CleanupServiceRemoval, AStopWhileAnItemIsCheckedEndsTheLoopWithoutListingIt) {
    std::vector<std::string> paths;
    const CleanupRemovalPlan plan = planOf(3, &paths);
    Testing::openSession(rig.service, UUID::random());
    // The hold is set from the first item's last step before deletion, when its own probes are
    // over. The next probe to be held is thus the second item's.
    rig.beforeDeletion = [&](const URL& url) {
        if (url.path() == paths[0]) {
            // Held from here on: the next item's checks begin with a held probe.
            rig.second->hold(Question::manual);
        }
    };
    std::jthread stopper([&] {
        rig.second->waitUntilHeld();
        // The stop is requested before the release. In the other order the second item's checks
        // could finish and its deletion begin before the stop was seen.
        Testing::requestStop(rig.service);
        rig.second->release();
    });
    const RemovalResult result = rig.service.remove(plan.id);
    // Neither the item under check nor the one after it appears, so the result holds one entry for
    // three planned items.
    EXPECT_EQ(statuses(result), std::vector<std::string>{"deleted"});
    EXPECT_TRUE(test::entryExists(paths[1] + "/f"));
    EXPECT_TRUE(test::entryExists(paths[2] + "/f"));
}

} // namespace
} // namespace sorvel::cleanup_service_removal_test
