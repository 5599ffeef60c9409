/*
 * Checks how a newly prepared plan is compared with the one it replaces, and what is handed over
 * with it. itemsTakenOut is tried alone on lists of paths; preparedPlan is then given a plan, a
 * report, the skips so far and the replaced plan, and its skips, rows, notes and run are checked
 * together.
 */
#include <gtest/gtest.h>

#include <app/presentation/cleanup/CleanupConfirmationPresentation.hpp>
#include <app/state/common/SharedList.hpp>
#include <app/state/workspace/PreparedPlan.hpp>

namespace sorvel {
namespace {

using Reason = CleanupDecisionReason;

// The optional reason is passed on as the decision reason; the hand-over test uses it to bring
// about a note.
CleanupCandidate planItem(const std::string& path, std::optional<Reason> reason = std::nullopt) {
    return CleanupCandidate(URL::fileURL(path), CleanupCategory::caches, std::nullopt, std::nullopt, 1, false,
                            std::nullopt, "", false, CleanupEligibility::recommended(), reason);
}

// A plan of these items, an item's id its path.
CleanupRemovalPlan planOf(const std::vector<std::string>& itemPaths) {
    CleanupRemovalPlan result{UUID::random(), {}, 0, ExclusionScope::clean, false, {}, {}};
    for (const std::string& path : itemPaths) {
        result.items.push_back(planItem(path));
    }
    return result;
}

// Skips built from the same path carry the same id, which is what lets the hand-over drop a
// repeated one.
CleanupPreparationSkip skipOf(const std::string& path) {
    return {planItem(path), Reason::changed, "Объект изменился после проверки."};
}

std::vector<std::string> skipIDs(const std::vector<CleanupPreparationSkip>& skips) {
    std::vector<std::string> ids;
    for (const CleanupPreparationSkip& each : skips) {
        ids.push_back(each.id());
    }
    return ids;
}

TEST(PreparedPlanTest, TheRunTakenOutIsFoundOnlyWhereTheOtherItemsKeepTheirOrder) {
    const std::vector<std::string> shown = {"/a", "/b", "/c", "/d", "/e"};
    struct Case {
        const char* name;
        std::vector<std::string> next;
        std::optional<ItemRun> run;
    };
    // A run is half-open: start included, end not. For {"/a", "/e"} one item matches at the front
    // and one at the back, so of five items 1 up to 4 are gone. Equal lists give the empty run {5,
    // 5} at the end, which differs from nullopt: nullopt means that no single run explains the
    // change.
    const std::vector<Case> cases = {
        {"the same items", shown, ItemRun{5, 5}},
        {"the first", {"/b", "/c", "/d", "/e"}, ItemRun{0, 1}},
        {"one in the middle", {"/a", "/b", "/d", "/e"}, ItemRun{2, 3}},
        {"the last", {"/a", "/b", "/c", "/d"}, ItemRun{4, 5}},
        {"a run of three", {"/a", "/e"}, ItemRun{1, 4}},
        {"every item", {}, ItemRun{0, 5}},
        {"two runs apart", {"/b", "/d"}, std::nullopt},
        {"an item more", {"/a", "/b", "/c", "/d", "/e", "/f"}, std::nullopt},
        {"another item in its place", {"/a", "/b", "/x", "/d", "/e"}, std::nullopt},
        {"two swapped", {"/a", "/c", "/b", "/d"}, std::nullopt},
    };
    const CleanupRemovalPlan before = planOf(shown);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(itemsTakenOut(before, planOf(test.next)), test.run);
    }
}

// The worker's hand-over: the skips gathered so far with the plan's own after them,
// each item once; the plan's rows of the report; the notes the sheet would make; and
// the run taken out of the plan it replaced.
TEST(PreparedPlanTest, TheWorkerHandsOverTheSkipsRowsNotesAndTheRunTakenOut) {
    const SharedCleanupReport report =
        KeyedCleanupReport::make(CleanupScanReport{UUID::random(),
                                                   Date{},
                                                   CleanupScanMode::files,
                                                   ExclusionScope::clean,
                                                   {},
                                                   planOf({"/a", "/b", "/c"}).items,
                                                   {},
                                                   {},
                                                   {}});
    // Kept in a local so that the replaced plan is still alive when the weak reference to it is
    // locked below.
    const auto replaced = sharedList(planOf({"/a", "/b", "/c"}));
    CleanupRemovalPlan next = planOf({"/a", "/c"});
    // The fresh reason and the personal data flag each account for one of the two notes expected.
    next.items[1] = planItem("/c", Reason::freshRecreatable);
    next.containsPersonalData = true;
    // "/x" is also in the base list. It must keep its earlier place there and not appear twice,
    // which gives /x, /y, /z.
    next.skippedItems = {skipOf("/y"), skipOf("/x"), skipOf("/z")};
    const SharedCleanupSkips base = sharedList(std::vector<CleanupPreparationSkip>{skipOf("/x")});

    const PreparedPlan prepared = preparedPlan(sharedList(next), false, *report, base, replaced);
    EXPECT_EQ(prepared.base, base);
    EXPECT_EQ(skipIDs(*prepared.skipped), (std::vector<std::string>{"/x", "/y", "/z"}));
    ASSERT_TRUE(prepared.rows);
    // The plan's "/a" and "/c" are rows 0 and 2 of the report; row 1, "/b", is not in the plan.
    EXPECT_EQ(prepared.rows->count(), 2u);
    EXPECT_TRUE(prepared.rows->contains(0));
    EXPECT_TRUE(prepared.rows->contains(2));
    EXPECT_EQ(prepared.facts.notes, cleanupConfirmationNotes(next));
    ASSERT_EQ(prepared.facts.notes.size(), 2u) << "personal data and fresh files";
    EXPECT_EQ(prepared.facts.notes[0], "В плане есть личные данные. Убедитесь, что они больше не нужны.");
    EXPECT_EQ(prepared.facts.replaced.lock(), replaced);
    // "/b" alone was removed, at index 1, so the run is from 1 up to 2.
    EXPECT_EQ(prepared.facts.takenOut, (ItemRun{1, 2}));

    // A first plan replaces none; a plan without skips of its own keeps the list.
    const PreparedPlan first = preparedPlan(sharedList(planOf({"/a", "/gone"})), false, *report, base, nullptr);
    // Compares the shared pointers: the very same list is handed on, not an equal copy.
    EXPECT_EQ(first.skipped, base);
    // "/gone" has no row in the report, so there is no row set at all, rather than one holding
    // only "/a".
    EXPECT_FALSE(first.rows) << "an item the report lacks";
    EXPECT_TRUE(first.facts.notes.empty());
    EXPECT_TRUE(first.facts.replaced.expired());
    EXPECT_FALSE(first.facts.takenOut);
}

} // namespace
} // namespace sorvel
