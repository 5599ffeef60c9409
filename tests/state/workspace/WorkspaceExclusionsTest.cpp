/*
 * Checks how the workspace loads, saves and reloads exclusion rules, and what rule changes do to
 * selections and plans. The first fixture drives the real rule file with injected read failures: a
 * save is accepted only after a successful read, and a failed one leaves the published rules
 * alone. The second fixture answers two scans by script, ticks their items and then saves rules.
 * State calls only start work; fixture.settle() lets it finish, so checks made before it see the
 * state in progress and checks after it the result.
 */
#include <gtest/gtest.h>
#include <state/workspace/WorkspaceStateFixture.hpp>

namespace sorvel {
namespace {

using Mode = CleanupScanMode;
using test::folderURL;

const std::string notLoaded =
    "Исключения ещё не загружены. Сохранение недоступно до успешного чтения существующих правил.";

// Each call makes a new random id, so two rules on one path are still different rules; equal ids
// have to be built by hand.
ExclusionRule rule(const std::string& path, ExclusionScope scope = ExclusionScope::all, bool enabled = true) {
    return ExclusionRule(UUID::random(), URL::fileURL(path), scope, enabled);
}

class WorkspaceExclusions : public ::testing::Test {
protected:
    // The raw file text, read past the store, so that a test can prove that a refused save wrote
    // nothing.
    std::string storedText() const { return test::readFile(fixture.app.dataFolder() + "/exclusions.json"); }

    test::WorkspaceFixture fixture;
};

TEST_F(WorkspaceExclusions, ASaveIsAcceptedOnlyAfterARead) {
    fixture.app.make();
    const ExclusionRule first = rule(fixture.at("First"));
    // Written straight through the store before the workspace state exists, so the state's first
    // read finds a rule.
    fixture.app.exclusions->save({first});
    WorkspaceState& state = fixture.make();
    // No settle since make(), so the first read still counts as unfinished and the save is
    // refused.
    state.saveExclusions({});
    EXPECT_EQ(state.message(), notLoaded) << "before the first read has ended";
    EXPECT_FALSE(state.exclusionsSaving());
    fixture.settle();
    ASSERT_TRUE(state.exclusionsReady());

    const std::vector<ExclusionRule> rules = {rule(fixture.at("B"), ExclusionScope::disk), first,
                                              rule(fixture.at("A"), ExclusionScope::clean, false)};
    state.saveExclusions(rules);
    EXPECT_TRUE(state.exclusionsSaving());
    EXPECT_FALSE(state.exclusionsLoading());
    // A second save during the first is refused, not queued: three rules are stored at the end,
    // not none.
    state.saveExclusions({});
    EXPECT_EQ(state.message(), "Сохранение исключений уже выполняется.");
    state.reloadExclusions();
    EXPECT_FALSE(state.exclusionsLoading()) << "no reload during a save";
    // The candidate is a recommended one; it cannot be selected while the rules are being saved.
    EXPECT_FALSE(state.canSelectCleanup(
        CleanupCandidate(URL::fileURL("/x"), CleanupCategory::caches, std::nullopt, std::nullopt, 1, false,
                         std::nullopt, "", false, CleanupEligibility::recommended(), std::nullopt)));
    fixture.settle();
    EXPECT_FALSE(state.exclusionsSaving());
    EXPECT_TRUE(state.exclusionsReady());
    EXPECT_FALSE(state.exclusionsSaveError());
    const std::vector<ExclusionRule> stored = fixture.app.exclusions->load();
    EXPECT_EQ(stored.size(), 3u);
    // Compared with what the store loads and not with the list passed in, so the test does not fix
    // an order of its own.
    EXPECT_EQ(state.exclusions(), stored) << "what the store holds, in its order";
    EXPECT_EQ(fixture.app.state->exclusionRules(), stored);
}

// A failed read leaves the last known rules on show but refuses every save until a
// reload reads the file.
TEST_F(WorkspaceExclusions, AFailedReadRefusesSavingUntilAReloadSucceeds) {
    fixture.app.make();
    const ExclusionRule kept = rule(fixture.at("Kept"));
    fixture.app.exclusions->save({kept});
    WorkspaceState& state = fixture.make();
    fixture.settle();
    fixture.rules->failNextRead("нет доступа");
    // Readiness is lost as soon as the reload starts, before its outcome is known.
    state.reloadExclusions();
    EXPECT_TRUE(state.exclusionsLoading());
    EXPECT_FALSE(state.exclusionsReady());
    fixture.settle();
    EXPECT_FALSE(state.exclusionsLoading());
    EXPECT_FALSE(state.exclusionsReady());
    EXPECT_EQ(state.exclusionsLoadError(), "Не удалось прочитать исключения: нет доступа");
    EXPECT_EQ(state.message(), "Не удалось прочитать исключения: нет доступа");
    // The rule on show is the one from the earlier good read.
    EXPECT_EQ(state.exclusions(), std::vector<ExclusionRule>{kept});

    const std::string before = storedText();
    state.saveExclusions({});
    EXPECT_EQ(state.message(), notLoaded);
    // Settling after the refusal gives a stray write the time to land before the file is compared.
    fixture.settle();
    EXPECT_EQ(storedText(), before);

    state.reloadExclusions();
    EXPECT_FALSE(state.exclusionsLoadError()) << "cleared as the reload starts";
    fixture.settle();
    EXPECT_TRUE(state.exclusionsReady());
    EXPECT_FALSE(state.exclusionsLoadError());
}

// The file was replaced but cannot be read back: its rules are unknown, so the state
// is a failed read, and nothing may be written over the file until a reload reads it.
TEST_F(WorkspaceExclusions, ASavedFileThatCannotBeReadBackIsAFailedRead) {
    fixture.app.make();
    const ExclusionRule old = rule(fixture.at("Old"));
    fixture.app.exclusions->save({old});
    WorkspaceState& state = fixture.make();
    fixture.settle();
    const ExclusionRule added = rule(fixture.at("New"));
    // The save goes through and the read that follows it fails, so the file holds two rules while
    // the state still shows one.
    fixture.rules->failReadAfterNextSave("сбой чтения");
    state.saveExclusions({old, added});
    fixture.settle();
    EXPECT_FALSE(state.exclusionsSaving());
    EXPECT_FALSE(state.exclusionsReady());
    EXPECT_EQ(state.exclusionsLoadError(), "Не удалось прочитать исключения: сбой чтения");
    EXPECT_EQ(state.message(), "Не удалось прочитать исключения: сбой чтения");
    EXPECT_FALSE(state.exclusionsSaveError()) << "the save itself was written";
    EXPECT_EQ(state.exclusions(), std::vector<ExclusionRule>{old});

    // The text taken here already has both rules. Saving the stale list {old} over it would lose
    // the added one, hence the refusal.
    const std::string written = storedText();
    state.saveExclusions({old});
    EXPECT_EQ(state.message(), notLoaded) << "the stale rules may not overwrite the new file";
    fixture.settle();
    EXPECT_EQ(storedText(), written);
    state.reloadExclusions();
    fixture.settle();
    EXPECT_TRUE(state.exclusionsReady());
    // The reload brings in the rule that the failed read had kept out of the state.
    EXPECT_EQ(state.exclusions(), (std::vector<ExclusionRule>{old, added}));
}

TEST_F(WorkspaceExclusions, AFailedSaveKeepsThePublishedRules) {
    fixture.app.make();
    const ExclusionRule kept = rule(fixture.at("Kept"));
    fixture.app.exclusions->save({kept});
    WorkspaceState& state = fixture.make();
    fixture.settle();
    // Two rules with one id make a list the store rejects, which fails the save without touching
    // the disk setup.
    const ExclusionRule twice = rule(fixture.at("Twice"));
    state.saveExclusions(
        {twice, ExclusionRule(twice.id(), URL::fileURL(fixture.at("Other")), ExclusionScope::all, true)});
    fixture.settle();
    ASSERT_TRUE(state.exclusionsSaveError());
    EXPECT_TRUE(state.exclusionsSaveError()->starts_with("Не удалось сохранить исключения: "))
        << *state.exclusionsSaveError();
    EXPECT_EQ(state.message(), state.exclusionsSaveError());
    // Unlike a failed read, a failed save leaves the state ready: the file still holds the rules
    // last read, so another save may follow.
    EXPECT_TRUE(state.exclusionsReady());
    EXPECT_FALSE(state.exclusionsSaving());
    EXPECT_EQ(state.exclusions(), std::vector<ExclusionRule>{kept});
    EXPECT_EQ(fixture.app.exclusions->load(), std::vector<ExclusionRule>{kept});
}

// Starts each test with a files report and a projects report of the same five items, so that a
// rule's scope is the only thing that can make their selections differ.
class WorkspaceRuleSelections : public ::testing::Test {
protected:
    void SetUp() override {
        WorkspaceState& state = fixture.make(service);
        fixture.settle();
        state.navigate(WorkspaceSection::clean);
        answer(Mode::files, ExclusionScope::clean, {});
        answer(Mode::projects, ExclusionScope::projects, {folderURL("/w")});
    }
    void answer(Mode mode, ExclusionScope scope, std::vector<URL> roots) {
        WorkspaceState& state = *fixture.state;
        state.startScan(mode, roots);
        // The scan must have reached the service before its call can be answered. A failed ASSERT
        // leaves only this helper, not the test that called it.
        ASSERT_TRUE(service->waitForCalls(calls + 1));
        CleanupScanReport report{UUID::random(), Date{}, mode, scope, roots, {}, {}, {}, {}};
        // Three siblings for rules that name one item, an item in a folder of its own, and a
        // folder with a rule inside it.
        for (const char* path : {"/w/shared/a", "/w/shared/b", "/w/shared/c", "/w/deep/item", "/w/folder"}) {
            report.items.emplace_back(URL::fileURL(path), CleanupCategory::caches, std::nullopt, std::nullopt,
                                      1, false, std::nullopt, "", false, CleanupEligibility::recommended(),
                                      std::nullopt);
        }
        // The call's index is its place in the order of scans: files is 0 and projects is 1, so
        // calls must grow by one with each answer.
        service->answer(calls++, report);
        fixture.settle();
    }
    void save(std::vector<ExclusionRule> rules) {
        fixture.state->saveExclusions(std::move(rules));
        fixture.settle();
        // Rules take effect once the save has been read back, so going on earlier would test the
        // old rules.
        ASSERT_TRUE(fixture.state->exclusionsReady());
    }
    // Every item of both reports ticked.
    void tickAll() {
        WorkspaceState& state = *fixture.state;
        const std::vector<std::size_t> rows = {0, 1, 2, 3, 4};
        for (const CleanTab tab : {CleanTab::files, CleanTab::projects}) {
            state.selectCleanTab(tab);
            // Toggling rows that are all ticked could clear them, so it is done only when some are
            // missing. After a rule took one item away, four are left and the toggle must bring
            // back five.
            if (state.activeCleanupSelectionCount() != 5) {
                state.toggleVisibleCleanupRows(rows);
            }
            ASSERT_EQ(state.activeCleanupSelectionCount(), 5);
        }
    }
    // The ids are the items' paths, so a selection can be compared with plain path sets.
    std::set<std::string> selected(Mode mode) const { return fixture.state->cleanupSelectionIDs(mode); }

    test::WorkspaceFixture fixture;
    std::shared_ptr<test::ScriptedCleanup> service = std::make_shared<test::ScriptedCleanup>();
    std::size_t calls = 0;
};

// A rule takes what it covers for a report's own scope out of that report's selection;
// the reports keep their items.
TEST_F(WorkspaceRuleSelections, RulesLeaveTheSelectionsOfTheirScope) {
    const std::set<std::string> all = {"/w/shared/a", "/w/shared/b", "/w/shared/c", "/w/deep/item",
                                       "/w/folder"};
    // Both sets are sorted, as set_difference requires, and the result is built in a new set,
    // leaving all unchanged.
    auto without = [&](std::set<std::string> gone) {
        std::set<std::string> rest;
        std::ranges::set_difference(all, gone, std::inserter(rest, rest.end()));
        return rest;
    };
    struct Case {
        const char* name;
        ExclusionRule rule;
        std::set<std::string> files;
        std::set<std::string> projects;
    };
    // A rule covers an item in both directions: "/w/deep" takes out the item below it, and
    // "/w/folder/inner/file" takes out the folder above it. Letter case is ignored, so
    // "/W/SHARED/A" takes out "/w/shared/a", but only from files, as its scope is clean.
    const Case cases[] = {
        {"a projects rule", rule("/w/shared/a", ExclusionScope::projects), all, without({"/w/shared/a"})},
        {"a rule for all scans", rule("/w/shared/b"), without({"/w/shared/b"}), without({"/w/shared/b"})},
        {"a disabled rule", rule("/w/shared/c", ExclusionScope::all, false), all, all},
        {"a rule on a folder holding an item", rule("/w/deep"), without({"/w/deep/item"}),
         without({"/w/deep/item"})},
        {"a rule on a file inside an item", rule("/w/folder/inner/file"), without({"/w/folder"}),
         without({"/w/folder"})},
        {"a rule in another case", rule("/W/SHARED/A", ExclusionScope::clean), without({"/w/shared/a"}), all},
        {"a disk rule", rule("/w", ExclusionScope::disk), all, all},
    };
    for (const Case& rules : cases) {
        // The previous case's rule is removed before ticking, since an item it still covers could
        // not be counted on to be selectable.
        save({});
        tickAll();
        save({rules.rule});
        EXPECT_EQ(selected(Mode::files), rules.files) << rules.name;
        EXPECT_EQ(selected(Mode::projects), rules.projects) << rules.name;
        EXPECT_EQ(fixture.state->report(Mode::files)->items().size(), 5u) << rules.name;
    }
    // The static question asks the scope given: `all` matches only rules of scope all.
    const std::vector<ExclusionRule> cleanOnly = {rule("/w/shared", ExclusionScope::clean)};
    // A folder rule of scope clean answers true for clean and false for all; with no rules nothing
    // is excluded.
    EXPECT_TRUE(WorkspaceState::excluded(URL::fileURL("/w/shared/a"), ExclusionScope::clean, cleanOnly));
    EXPECT_FALSE(WorkspaceState::excluded(URL::fileURL("/w/shared/a"), ExclusionScope::all, cleanOnly));
    EXPECT_FALSE(WorkspaceState::excluded(URL::fileURL("/w/shared/a"), ExclusionScope::clean, {}));
}

// Saving and reloading drop the cleanup plan; the uninstaller's plan goes too unless
// an uninstall runs.
TEST_F(WorkspaceRuleSelections, SavingAndReloadingDropThePlans) {
    WorkspaceState& state = *fixture.state;
    // Four rounds: saving and reloading, each with and without an uninstall in progress.
    for (const bool uninstalling : {false, true}) {
        for (const bool saving : {true, false}) {
            save({});
            tickAll();
            // tickAll ends on the projects tab, so the files tab is chosen again before its plan
            // is prepared.
            state.selectCleanTab(CleanTab::files);
            state.prepareActiveSelection();
            fixture.settle();
            ASSERT_TRUE(state.cleanupPlan());
            fixture.app.state->publishPlan(RemovalPlan{UUID::random(), {}, {}, 0, false}, {});
            fixture.app.state->setRemoving(uninstalling);
            if (saving) {
                // The rules saved are the ones already in force, here none, so the plan goes even
                // when nothing changes.
                state.saveExclusions(state.exclusions());
            } else {
                state.reloadExclusions();
            }
            EXPECT_FALSE(state.cleanupPlan()) << uninstalling << saving;
            // Checked before settling: the plans are dropped at the start of the work. The
            // uninstaller's plan remains exactly when an uninstall is running.
            EXPECT_EQ(fixture.app.state->hasPlan(), uninstalling) << uninstalling << saving;
            fixture.settle();
            // The app state is shared by the rounds, so the flag and a plan that was kept are
            // cleared for the next one.
            fixture.app.state->setRemoving(false);
            fixture.app.state->discardPlan();
        }
    }
}

} // namespace
} // namespace sorvel
