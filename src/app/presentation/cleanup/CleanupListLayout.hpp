#pragma once

// The entries of a manual cleanup list laid out as one flat sequence, so that one
// lazily built list view shows any of the three lists: the files tab's rows of one
// category, the folder scan's category sections and the smart cleanup's page of the
// items left for the user's choice. An entry names a category, a report row or a
// warning by position; its texts are made from the entry when it is drawn.
//
// The rows of each category are sorted once per report (on the worker that judges
// the report); a layout is made again on the GUI thread whenever the filter, the
// category or an expanded section changes, which costs one pass over the rows shown.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include <app/presentation/cleanup/CleanupListPresentation.hpp>
#include <core/model/CleanupModels.hpp>

namespace sorvel {

inline constexpr std::size_t cleanupCategoryCount = EnumCases<CleanupCategory>::all.size();

// A report's rows of each category, in report order; indexed by the category's value.
using CleanupCategoryRows = std::array<std::vector<std::size_t>, cleanupCategoryCount>;
CleanupCategoryRows cleanupCategoryRows(std::span<const CleanupCandidate> items);

enum class CleanupEntryKind {
    header,       // a category section's header
    row,          // an item row; `index` is its report row
    stateReason,  // the reason of the category's incomplete state, under the files tab's rows
    nothingFound, // cleanupTexts::nothingFound, when the files tab's category holds no item
    emptyReport,  // the folder scan's note on a report without any item
    warning,      // a warning of the report; `index` is its position
};

struct CleanupListEntry {
    CleanupEntryKind kind = CleanupEntryKind::row;
    CleanupCategory category = CleanupCategory::caches;
    std::uint32_t index = 0;
    bool divider = false; // a divider under the row

    bool operator==(const CleanupListEntry&) const = default;
};

// What a layout is made of besides the judged report.
struct CleanupLayoutReport {
    CleanupJudgedItems judged;
    const CleanupCategoryRows* rows = nullptr;
    const std::map<CleanupCategory, CleanupCategoryState>* states = nullptr;
    std::size_t warningCount = 0;
};

// The files tab: the category's rows that pass the filter, each with its divider,
// then the category's incomplete state, "nothing found" when the category holds no
// item at all, and every warning of the report.
std::vector<CleanupListEntry> filesTabLayout(const CleanupLayoutReport& report, CleanupCategory category,
                                             CleanupListFilter filter);

// Every row of the report in its order, without dividers: the disk screen's large
// files, each on a card of its own. Nothing else: the screen says itself when the
// report holds no file, and shows the warnings of its measurement, not these.
std::vector<CleanupListEntry> reportRowsLayout(const CleanupLayoutReport& report);

// Which categories a section list shows, in declaration order.
enum class CleanupSectionsForm {
    // The folder scan: a category with listed items, or with an incomplete state; then
    // the note on an empty report and the warnings.
    folderScan,
    // The items left after a smart cleanup: every category with items, all listed, its
    // rows always open; no note and no warnings.
    smartManual,
};

struct CleanupSectionsOptions {
    CleanupListFilter filter = CleanupListFilter::all;
    bool exactFiles = false; // every section open; also forced by a filter other than all
    std::array<bool, cleanupCategoryCount> expanded{};
};

// A header per shown category and, while the section is open and lists items, its
// rows with a divider under each but the last.
std::vector<CleanupListEntry> sectionsLayout(const CleanupLayoutReport& report, CleanupSectionsForm form,
                                             const CleanupSectionsOptions& options);

// Whether a section of that form shows its rows for these options.
bool sectionOpen(CleanupSectionsForm form, const CleanupSectionsOptions& options, CleanupCategory category);

} // namespace sorvel
