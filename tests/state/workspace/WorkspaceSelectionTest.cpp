/*
 * Checks which rows of a cleanup report the user may tick, how toggling one or several rows
 * changes the selection, and how the selected sizes add up. A table of rows and a list of
 * exclusion rules feed the fixture, whose setup loads the rules into a real view model and then
 * hands it a report through a scripted cleanup service. The tests act on the view model's files
 * report and read the selection back after each step. Work that runs as a job, such as a scan, a
 * plan or a rule reload, shows its result only after the fixture has settled.
 */
#include <limits>

#include <gtest/gtest.h>
#include <state/workspace/WorkspaceStateFixture.hpp>

namespace sorvel {
namespace {

using Mode = CleanupScanMode;
using Kind = CleanupEligibility::Kind;

// Doubles as the ceiling of the size sum and the base of the row that pushes the sum over it.
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

// One report item with the verdict expected for it. An empty size stands for an unmeasured item,
// and selectable is the combined outcome of eligibility and rules, so a recommended item can still
// expect false.
struct Row {
    std::string path;
    Kind eligibility;
    std::optional<std::uint64_t> size;
    bool selectable;
};

CleanupEligibility eligibilityOf(Kind kind) {
    switch (kind) {
    case Kind::requiresSelection:
        return CleanupEligibility::requiresSelection("Нужен выбор");
    case Kind::protected_:
        return CleanupEligibility::protected_("Защищено");
    case Kind::unavailable:
        return CleanupEligibility::unavailable("Недоступно");
    case Kind::recommended:
        return CleanupEligibility::recommended();
    }
    // Reached only by a value outside the enumerators; without it that path would leave the
    // function without a return value.
    return CleanupEligibility::recommended();
}

// Eligibility × rules × size: which rows the user may tick.
const std::vector<Row> rows = {
    {"/w/recommended", Kind::recommended, 10, true},
    {"/w/choice", Kind::requiresSelection, 20, true},
    {"/w/protected", Kind::protected_, 5, false},
    {"/w/unavailable", Kind::unavailable, 5, false},
    {"/w/ruled/item", Kind::recommended, 1, false},    // below a rule of the report's scope
    {"/w/parent", Kind::recommended, 1, false},        // holds a path a rule of scope all names
    {"/w/CASE/item", Kind::recommended, 1, false},     // a rule spelled in another case
    {"/w/projects-only", Kind::recommended, 1, true},  // a rule of another scope
    {"/w/disabled", Kind::recommended, 1, true},       // a disabled rule
    {"/w/big", Kind::recommended, largest - 4, true},  // sums saturate
    {"/w/big-too", Kind::requiresSelection, 10, true}, //
    {"/w/unmeasured", Kind::recommended, std::nullopt, true},
};

// Each rule targets one row of the table, varying scope, enabled flag, letter case and whether it
// names the item, its parent or its child. Changing one here changes the verdict expected there.
const std::vector<ExclusionRule> rules = {
    ExclusionRule(UUID::random(), URL::fileURL("/w/ruled", true), ExclusionScope::clean, true),
    ExclusionRule(UUID::random(), URL::fileURL("/w/parent/child"), ExclusionScope::all, true),
    ExclusionRule(UUID::random(), URL::fileURL("/w/case", true), ExclusionScope::clean, true),
    ExclusionRule(UUID::random(), URL::fileURL("/w/projects-only"), ExclusionScope::projects, true),
    ExclusionRule(UUID::random(), URL::fileURL("/w/disabled"), ExclusionScope::all, false),
};

class WorkspaceSelection : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.app.make();
        // Saved before the view model is made, so that its first load already finds these rules.
        fixture.app.exclusions->save(rules);
        WorkspaceState& state = fixture.make(service);
        fixture.settle();
        ASSERT_TRUE(state.exclusionsReady());
        state.navigate(WorkspaceSection::clean);
        state.selectCleanTab(CleanTab::files);
        CleanupScanReport report{
            UUID::random(), Date{}, Mode::files, ExclusionScope::clean, {}, {}, {}, {}, {}};
        for (const Row& row : rows) {
            report.items.emplace_back(URL::fileURL(row.path), CleanupCategory::caches, std::nullopt,
                                      std::nullopt, row.size, false, std::nullopt, "", false,
                                      eligibilityOf(row.eligibility), std::nullopt);
        }
        // The scripted scan blocks its worker until answered, so settling has to come after the
        // answer; settling earlier would wait on a job that cannot end.
        state.startScan(Mode::files, {});
        ASSERT_TRUE(service->waitForCalls(1));
        service->answer(0, report);
        fixture.settle();
        ASSERT_EQ(state.report(Mode::files)->items().size(), rows.size());
    }

    WorkspaceState& state() { return *fixture.state; }
    // The path must belong to a row, since the lookup result is dereferenced unchecked. It reads
    // the files report whichever tab is active, and the reference points into that report.
    const CleanupCandidate& candidate(const std::string& path) {
        const SharedCleanupReport& report = state().report(Mode::files);
        return report->items()[*report->indexOf(path)];
    }
    std::set<std::string> selected() { return state().activeCleanupSelection(); }
    // Copies the candidates into one vector because the span overload needs contiguous storage;
    // the order of the paths is kept.
    void toggleVisible(std::vector<std::string> paths) {
        std::vector<CleanupCandidate> shown;
        for (const std::string& path : paths) {
            shown.push_back(candidate(path));
        }
        state().toggleVisibleCleanup(std::span<const CleanupCandidate>(shown));
    }

    test::WorkspaceFixture fixture;
    // Shared with the view model, so a test can answer scans and read the cancelled plans from
    // outside.
    std::shared_ptr<test::ScriptedCleanup> service = std::make_shared<test::ScriptedCleanup>();
};

TEST_F(WorkspaceSelection, OnlySelectableItemsNoRuleCoversMayBeTicked) {
    for (const Row& row : rows) {
        EXPECT_EQ(state().canSelectCleanup(candidate(row.path)), row.selectable) << row.path;
        EXPECT_EQ(state().cleanupAvailability(candidate(row.path)).canSelect, row.selectable) << row.path;
        // Selections pile up over the loop: the seven selectable rows end up ticked, which the
        // count after the tab switch relies on.
        state().toggleCleanup(candidate(row.path));
        EXPECT_EQ(selected().contains(row.path), row.selectable) << row.path;
    }
    // The report's item is judged, not the copy passed in; an id it lacks is refused.
    CleanupCandidate copy = candidate("/w/protected");
    copy.eligibility = CleanupEligibility::recommended();
    EXPECT_FALSE(state().canSelectCleanup(copy));
    CleanupCandidate stranger = candidate("/w/recommended");
    stranger.id = "/w/elsewhere";
    EXPECT_FALSE(state().canSelectCleanup(stranger));
    // In another mode there is no report to select from.
    state().selectCleanTab(CleanTab::projects);
    // The candidate still comes from the files report, so the refusal is due to the active mode
    // and not to a failed lookup.
    EXPECT_FALSE(state().canSelectCleanup(candidate("/w/recommended")));
    EXPECT_TRUE(selected().empty());
    state().selectCleanTab(CleanTab::files);
    EXPECT_EQ(selected().size(), 7u) << "each mode keeps its own selection";

    // A second toggle takes the item out again.
    state().toggleCleanup(candidate("/w/recommended"));
    EXPECT_FALSE(selected().contains("/w/recommended"));
}

TEST_F(WorkspaceSelection, TogglingTheVisibleItemsSelectsAllOrNone) {
    // Ticked first and left out of the later toggles, to show that they touch only the items
    // passed to them.
    state().toggleCleanup(candidate("/w/unmeasured"));
    toggleVisible({"/w/recommended", "/w/choice", "/w/protected"});
    EXPECT_EQ(selected(), (std::set<std::string>{"/w/recommended", "/w/choice", "/w/unmeasured"}));
    // Partly selected: all of it.
    const std::vector<std::string> ids = {"/w/recommended", "/w/big"};
    state().toggleVisibleCleanup(std::span<const std::string>(ids));
    EXPECT_EQ(selected(), (std::set<std::string>{"/w/recommended", "/w/choice", "/w/unmeasured", "/w/big"}));
    // Fully selected: exactly those go; the others stay.
    toggleVisible({"/w/recommended", "/w/choice", "/w/big", "/w/ruled/item"});
    EXPECT_EQ(selected(), (std::set<std::string>{"/w/unmeasured"}));
    // Rows of the report, as a list model passes them.
    const std::vector<std::size_t> shown = {0, 1};
    state().toggleVisibleCleanupRows(shown);
    EXPECT_EQ(selected(), (std::set<std::string>{"/w/recommended", "/w/choice", "/w/unmeasured"}));

    // Nothing selectable among them: nothing happens, an open plan stays.
    state().prepareActiveSelection();
    fixture.settle();
    ASSERT_TRUE(state().cleanupPlan());
    toggleVisible({"/w/protected", "/w/parent"});
    EXPECT_TRUE(state().cleanupPlan());
    EXPECT_EQ(selected().size(), 3u);
    state().toggleVisibleCleanup(std::span<const CleanupCandidate>());
    EXPECT_TRUE(state().cleanupPlan());
    // A toggle that changes the selection drops the plan, in the service too.
    const UUID planID = state().cleanupPlan()->id;
    state().toggleCleanup(candidate("/w/choice"));
    EXPECT_FALSE(state().cleanupPlan());
    fixture.settle();
    EXPECT_EQ(service->cancelled(), std::vector<UUID>{planID});
}

TEST_F(WorkspaceSelection, SelectedSizesSaturateAndTellUnmeasuredItems) {
    EXPECT_EQ(state().cleanupMeasuredBytes(), 0u);
    toggleVisible({"/w/recommended", "/w/choice"});
    EXPECT_EQ(state().cleanupMeasuredBytes(), 30u);
    EXPECT_FALSE(state().cleanupHasUnknownSizes());
    // An unchecked sum would wrap: 30 + (2^64 - 5) leaves 25.
    state().toggleCleanup(candidate("/w/big"));
    EXPECT_EQ(state().cleanupMeasuredBytes(), largest) << "10 + 20 + (2^64 - 5) stays at 2^64 - 1";
    // Ten more bytes on a full sum must neither wrap nor lower it.
    state().toggleCleanup(candidate("/w/big-too"));
    EXPECT_EQ(state().cleanupMeasuredBytes(), largest);
    state().toggleCleanup(candidate("/w/unmeasured"));
    EXPECT_TRUE(state().cleanupHasUnknownSizes());
    // The unmeasured item counts here although it has no size to add.
    EXPECT_EQ(state().activeCleanupSelectionCount(), 5);
    state().navigate(WorkspaceSection::disk);
    EXPECT_EQ(state().cleanupMeasuredBytes(), 0u) << "the disk section's own selection";
    EXPECT_FALSE(state().cleanupHasUnknownSizes());
}

TEST_F(WorkspaceSelection, NothingIsSelectableWhileTheRulesAreUnknown) {
    // The failure is used up by a single read, so it is armed just before the reload that should
    // meet it.
    fixture.rules->failNextRead("сбой чтения");
    state().reloadExclusions();
    EXPECT_FALSE(state().canSelectCleanup(candidate("/w/recommended"))) << "a reload in flight";
    fixture.settle();
    ASSERT_FALSE(state().exclusionsReady());
    // Both the single and the group toggle have to refuse, even for rows that are selectable once
    // the rules are known.
    state().toggleCleanup(candidate("/w/recommended"));
    toggleVisible({"/w/recommended", "/w/choice"});
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(state().cleanupAvailability(candidate("/w/recommended")).message,
              "Исключения ещё не проверены. Выбор недоступен.");
}

} // namespace
} // namespace sorvel
