/*
 * Checks how a cleanup report becomes the flat list of entries that a page shows. Judged items are
 * first split by category into row indexes, and those rows, the category states and a warning
 * count are then handed together to one of three layouts: a single category's files, a page of
 * sections, or the plain report rows. Expected lists are written with small builders and compared
 * in full, so a wrong order, index or divider fails as surely as a missing entry. Most tests share
 * one report fixture, whose item positions are the row numbers seen in the expectations.
 */
#include <gtest/gtest.h>

#include <app/presentation/cleanup/CleanupListLayout.hpp>
#include <support/CleanupJudgedItems.hpp>

namespace sorvel {
namespace {

using Kind = CleanupEntryKind;
using Category = CleanupCategory;
using test::ItemSpec;
using test::Judged;
using test::MB;
using test::needsChoice;

// The index is the item's position in the whole report, not within its category: the second
// log-free cache group of the fixture still ends with row 4, since a log sits at 3.
CleanupListEntry row(Category category, std::uint32_t index, bool divider) {
    return {Kind::row, category, index, divider};
}
// A header stands for its whole category, so the index stays 0 and the divider false; expected
// lists rely on exactly these filler values.
CleanupListEntry header(Category category) {
    return {Kind::header, category, 0, false};
}
// Here the index counts warnings, not items. A warning belongs to no category, and caches is only
// the value that the layouts are expected to fill in.
CleanupListEntry warning(std::uint32_t position) {
    return {Kind::warning, Category::caches, position, false};
}
CleanupListEntry stateReason(Category category) {
    return {Kind::stateReason, category, 0, false};
}
CleanupListEntry nothingFound(Category category) {
    return {Kind::nothingFound, category, 0, false};
}

// Caches of every class, logs waiting for a choice only, a temporary file excluded
// by the user's rule; temporary files are partial, browsers unavailable without an
// item, developer files complete without an item; two warnings.
struct Report {
    // The order of the items fixes the row numbers used throughout: caches are 0, 1, 2 and 4, the
    // log is 3 and the temporary file is 5. Inserting an item anywhere but at the end shifts the
    // expected indexes in several tests. The cache at 4 comes after the log on purpose, so that a
    // category's rows are not one unbroken run.
    Report()
        : judged({
              {"/home/u/.cache/rec", 1 * MB},
              {"/home/u/.cache/manual", 2 * MB, false, needsChoice()},
              {"/home/u/.cache/protected", 3 * MB, false, CleanupEligibility::protected_("Личные данные")},
              {"/home/u/logs/a.log", 1 * MB, false, needsChoice(), std::nullopt, Category::logs},
              {"/home/u/.cache/rec2", 1 * MB},
              {"/home/u/excluded/tmp", 1 * MB, false, CleanupEligibility::recommended(), std::nullopt,
               Category::temporary},
          }),
          rows(cleanupCategoryRows(judged.items)),
          states{{Category::temporary, CleanupCategoryState::partial("Часть папок недоступна.")},
                 {Category::browsers, CleanupCategoryState::unavailable("Нет доступа.")},
                 {Category::developer, CleanupCategoryState::complete()}} {}

    // The result points at this fixture's rows and states, so it must not outlive the fixture.
    // With the default of two warnings a layout that lists them ends in warning(0), warning(1).
    CleanupLayoutReport layout(std::size_t warnings = 2) const {
        return {judged.view(), &rows, &states, warnings};
    }

    // Must stay declared before the rows: members are initialised in the order of declaration, and
    // the rows are computed from these items.
    Judged judged;
    // One list of item indexes per category, reached by the category's numeric value.
    CleanupCategoryRows rows;
    // Categories without an entry, such as caches and logs, have no state at all, which the
    // layouts treat differently from a partial or unavailable one.
    std::map<CleanupCategory, CleanupCategoryState> states;
};

// The split keeps report order inside each category and leaves the indexes pointing into the full
// item list. A category with no items, and each category of an empty report, gets an empty list
// instead of being an error.
TEST(CleanupListLayout, RowsOfEachCategoryInReportOrder) {
    const Report report;
    EXPECT_EQ(report.rows[static_cast<std::size_t>(Category::caches)],
              (std::vector<std::size_t>{0, 1, 2, 4}));
    EXPECT_EQ(report.rows[static_cast<std::size_t>(Category::logs)], (std::vector<std::size_t>{3}));
    EXPECT_TRUE(report.rows[static_cast<std::size_t>(Category::browsers)].empty());
    EXPECT_TRUE(std::ranges::all_of(cleanupCategoryRows({}), [](const auto& rows) { return rows.empty(); }));
}

// The order is fixed: rows that pass the filter, the reason of an incomplete state, the note that
// nothing was found, then the warnings. Two separate questions are asked of the category: whether
// the filter leaves rows to show, and whether it has rows at all; only the second decides the
// note.
TEST(CleanupListLayout, FilesTabListsTheCategorysRowsThenItsStateNothingFoundAndEveryWarning) {
    const Report report;
    struct Case {
        const char* name;
        Category category;
        CleanupListFilter filter;
        std::vector<CleanupListEntry> entries;
    };
    // For caches the filters split rows 0, 1, 2 and 4: manual keeps 1, which needs a choice, and
    // skipped keeps 2, which is protected. Browsers get both a reason and the note, because their
    // state is unavailable and they have no item. Developer files get the note alone, since a
    // complete state has no reason to tell.
    const Case cases[] = {
        {"every caches row, the last one with its divider",
         Category::caches,
         CleanupListFilter::all,
         {row(Category::caches, 0, true), row(Category::caches, 1, true), row(Category::caches, 2, true),
          row(Category::caches, 4, true), warning(0), warning(1)}},
        {"only what waits for a choice",
         Category::caches,
         CleanupListFilter::manual,
         {row(Category::caches, 1, true), warning(0), warning(1)}},
        {"only what cannot be selected",
         Category::caches,
         CleanupListFilter::skipped,
         {row(Category::caches, 2, true), warning(0), warning(1)}},
        // The filter hides every row of a category that has rows: no "nothing found".
        {"a filter that hides every row",
         Category::logs,
         CleanupListFilter::skipped,
         {warning(0), warning(1)}},
        {"an excluded item under its partial state",
         Category::temporary,
         CleanupListFilter::skipped,
         {row(Category::temporary, 5, true), stateReason(Category::temporary), warning(0), warning(1)}},
        {"a state without items",
         Category::browsers,
         CleanupListFilter::all,
         {stateReason(Category::browsers), nothingFound(Category::browsers), warning(0), warning(1)}},
        {"a complete category without items",
         Category::developer,
         CleanupListFilter::all,
         {nothingFound(Category::developer), warning(0), warning(1)}},
        {"a category the report never touched",
         Category::largeFiles,
         CleanupListFilter::manual,
         {nothingFound(Category::largeFiles), warning(0), warning(1)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filesTabLayout(report.layout(), c.category, c.filter), c.entries) << c.name;
    }
    // Without warnings the row is the very last entry and still has its divider: in this tab the
    // divider does not depend on what follows.
    EXPECT_EQ(filesTabLayout(report.layout(0), Category::logs, CleanupListFilter::all),
              (std::vector<CleanupListEntry>{row(Category::logs, 3, true)}));
}

// A section appears when the filter leaves it rows or when its state is incomplete. Its rows
// appear only when it is open, and the last row shown in a section has no divider, counted after
// filtering: under the manual filter row 1 is the only cache left and so loses the divider it has
// in the full list.
TEST(CleanupListLayout, FolderScanSectionsOpenByChoiceOrFilterAndKeepIncompleteEmptyOnes) {
    const Report report;
    // Each options value changes one setting from the defaults, so a failing case points at a
    // single cause.
    CleanupSectionsOptions expandedCaches;
    expandedCaches.expanded[static_cast<std::size_t>(Category::caches)] = true;
    CleanupSectionsOptions exact;
    exact.exactFiles = true;
    CleanupSectionsOptions manual;
    manual.filter = CleanupListFilter::manual;
    CleanupSectionsOptions skipped;
    skipped.filter = CleanupListFilter::skipped;
    struct Case {
        const char* name;
        CleanupSectionsOptions options;
        std::vector<CleanupListEntry> entries;
    };
    // Under the skipped filter logs vanish altogether: their only row, 3, waits for a choice, and
    // they have no state to keep the header. Browsers keep a bare header in all cases because
    // their state is unavailable, even where sections are open.
    const Case cases[] = {
        // Developer files are complete without items, so they show nothing.
        {"every section closed",
         {},
         {header(Category::caches), header(Category::logs), header(Category::temporary),
          header(Category::browsers), warning(0), warning(1)}},
        {"one section opened, its last row without a divider",
         expandedCaches,
         {header(Category::caches), row(Category::caches, 0, true), row(Category::caches, 1, true),
          row(Category::caches, 2, true), row(Category::caches, 4, false), header(Category::logs),
          header(Category::temporary), header(Category::browsers), warning(0), warning(1)}},
        {"exact files open every section",
         exact,
         {header(Category::caches), row(Category::caches, 0, true), row(Category::caches, 1, true),
          row(Category::caches, 2, true), row(Category::caches, 4, false), header(Category::logs),
          row(Category::logs, 3, false), header(Category::temporary), row(Category::temporary, 5, false),
          header(Category::browsers), warning(0), warning(1)}},
        // Temporary files list nothing here but stay for their partial state.
        {"a filter opens every section it lists",
         manual,
         {header(Category::caches), row(Category::caches, 1, false), header(Category::logs),
          row(Category::logs, 3, false), header(Category::temporary), header(Category::browsers), warning(0),
          warning(1)}},
        {"skipped items only",
         skipped,
         {header(Category::caches), row(Category::caches, 2, false), header(Category::temporary),
          row(Category::temporary, 5, false), header(Category::browsers), warning(0), warning(1)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sectionsLayout(report.layout(), CleanupSectionsForm::folderScan, c.options), c.entries)
            << c.name;
    }
    // The same question asked without a layout: choosing caches opens caches alone, while the
    // smart manual form opens a section with no option set.
    EXPECT_FALSE(sectionOpen(CleanupSectionsForm::folderScan, {}, Category::caches));
    EXPECT_TRUE(sectionOpen(CleanupSectionsForm::folderScan, expandedCaches, Category::caches));
    EXPECT_FALSE(sectionOpen(CleanupSectionsForm::folderScan, expandedCaches, Category::logs));
    EXPECT_TRUE(sectionOpen(CleanupSectionsForm::smartManual, {}, Category::logs));
}

// With no items, headers can come only from the states. Each category is given a partial one, so
// all of them are expected, in the order of the enumeration.
TEST(CleanupListLayout, AStoppedFolderScanListsEveryCategoryThroughItsState) {
    const Judged none({});
    const CleanupCategoryRows rows = cleanupCategoryRows(none.items);
    std::map<CleanupCategory, CleanupCategoryState> states;
    std::vector<CleanupListEntry> expected;
    for (const Category category : EnumCases<Category>::all) {
        states.emplace(category, CleanupCategoryState::partial("Проверка остановлена."));
        expected.push_back(header(category));
    }
    // The note of an empty report comes once, after the headers and before the warnings; its
    // caches category is a filler, as in a warning.
    expected.push_back({Kind::emptyReport, Category::caches, 0, false});
    expected.push_back(warning(0));
    const CleanupLayoutReport report{none.view(), &rows, &states, 1};
    EXPECT_EQ(sectionsLayout(report, CleanupSectionsForm::folderScan, {}), expected);

    // Without a state either, an empty report holds only its note.
    const CleanupLayoutReport bare{none.view(), &rows, nullptr, 0};
    // A null pointer for the states is accepted and means that no category has one.
    EXPECT_EQ(sectionsLayout(bare, CleanupSectionsForm::folderScan, {}),
              (std::vector<CleanupListEntry>{{Kind::emptyReport, Category::caches, 0, false}}));
    // The files tab answers the same empty report with the category's own note, not with the note
    // for the whole report.
    EXPECT_EQ(filesTabLayout(bare, Category::caches, CleanupListFilter::all),
              (std::vector<CleanupListEntry>{nothingFound(Category::caches)}));
}

TEST(CleanupListLayout, TheSmartManualPageOpensEveryCategoryWithItemsAndNothingElse) {
    const Report report;
    CleanupSectionsOptions skipped;
    skipped.filter = CleanupListFilter::skipped;
    // Here sections are open without being expanded, and again the last row of each has no
    // divider: 4 for caches, 3 for logs, 5 for temporary files.
    const std::vector<CleanupListEntry> expected{
        header(Category::caches),       row(Category::caches, 0, true),  row(Category::caches, 1, true),
        row(Category::caches, 2, true), row(Category::caches, 4, false), header(Category::logs),
        row(Category::logs, 3, false),  header(Category::temporary),     row(Category::temporary, 5, false),
    };
    // Browsers have a state but no item; no filter applies and no warning follows.
    EXPECT_EQ(sectionsLayout(report.layout(), CleanupSectionsForm::smartManual, {}), expected);
    // The filter would leave only rows 2 and 5 on the folder scan page; this form ignores it and
    // must give the identical list.
    EXPECT_EQ(sectionsLayout(report.layout(), CleanupSectionsForm::smartManual, skipped), expected);
    const Judged none({});
    const CleanupCategoryRows rows = cleanupCategoryRows(none.items);
    // States and three warnings are passed in, yet the result is empty: this form has no note for
    // an empty report either.
    EXPECT_TRUE(sectionsLayout({none.view(), &rows, &report.states, 3}, CleanupSectionsForm::smartManual, {})
                    .empty());
}

// The disk screen's large files: every item in report order whatever its class or
// category, none with a divider, and nothing else (the report's states and warnings
// are not the screen's to list).
TEST(CleanupListLayout, ReportRowsAreEveryItemInReportOrderAndNothingElse) {
    // The categories alternate in the expected list, caches, logs, caches, temporary, which shows
    // that the rows follow item order and are not gathered by category.
    const Report report;
    EXPECT_EQ(
        reportRowsLayout(report.layout()),
        (std::vector<CleanupListEntry>{row(Category::caches, 0, false), row(Category::caches, 1, false),
                                       row(Category::caches, 2, false), row(Category::logs, 3, false),
                                       row(Category::caches, 4, false), row(Category::temporary, 5, false)}));
    const Judged none({});
    // Empty category rows and null states are enough here, as the layout takes its rows from the
    // items. The one warning passed must not appear.
    const CleanupCategoryRows noRows;
    EXPECT_TRUE(reportRowsLayout({none.view(), &noRows, nullptr, 1}).empty());
}

} // namespace
} // namespace sorvel
