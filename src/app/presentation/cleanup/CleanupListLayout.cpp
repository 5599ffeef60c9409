/*
 * Flattens a cleanup report into the entries that the files tab, the plain report list and the
 * category sections draw. cleanupCategoryRows groups the report's row numbers by category first;
 * filesTabLayout and sectionsLayout then take a category's rows, filter them and append entries in
 * display order. Rows refer to items by position, so the grouping must be made from the same items
 * as the judged report, or entries would point at the wrong files.
 */
#include <app/presentation/cleanup/CleanupListLayout.hpp>

namespace sorvel {
namespace {

// Serves as an array index, which holds only while the category values run from zero without gaps.
std::size_t ordinal(CleanupCategory category) {
    return static_cast<std::size_t>(category);
}

std::optional<CleanupCategoryState> stateOf(const CleanupLayoutReport& report, CleanupCategory category) {
    if (report.states == nullptr) {
        return std::nullopt;
    }
    // A category absent from the map is treated like an absent map: no state, hence no reason to
    // show.
    const auto found = report.states->find(category);
    return found == report.states->end() ? std::nullopt : std::optional(found->second);
}

// The span looks into the report's own vectors, so it must not outlive them.
std::span<const std::size_t> rowsOf(const CleanupLayoutReport& report, CleanupCategory category) {
    return report.rows == nullptr ? std::span<const std::size_t>{} : (*report.rows)[ordinal(category)];
}

void appendRows(std::vector<CleanupListEntry>& entries, CleanupCategory category,
                std::span<const std::size_t> rows, CleanupListForm form) {
    for (std::size_t position = 0; position < rows.size(); ++position) {
        // The entry keeps the report row, while the divider depends on the place among the rows
        // shown: for rows 4 and 9 in a section, 4 gets a divider and 9, the last, does not.
        entries.push_back({CleanupEntryKind::row, category, static_cast<std::uint32_t>(rows[position]),
                           rowHasDivider(form, position, rows.size())});
    }
}

void appendWarnings(std::vector<CleanupListEntry>& entries, std::size_t count) {
    for (std::size_t position = 0; position < count; ++position) {
        // A warning belongs to no category; the one given here only fills the field.
        entries.push_back({CleanupEntryKind::warning, CleanupCategory::caches,
                           static_cast<std::uint32_t>(position), false});
    }
}

} // namespace

CleanupCategoryRows cleanupCategoryRows(std::span<const CleanupCandidate> items) {
    CleanupCategoryRows rows;
    for (std::size_t row = 0; row < items.size(); ++row) {
        rows[ordinal(items[row].category)].push_back(row);
    }
    return rows;
}

std::vector<CleanupListEntry> filesTabLayout(const CleanupLayoutReport& report, CleanupCategory category,
                                             CleanupListFilter filter) {
    const std::span<const std::size_t> files = rowsOf(report, category);
    const std::vector<std::size_t> visible = listedRows(report.judged, files, filter);
    std::vector<CleanupListEntry> entries;
    // Room for the two notes that may follow the rows: the state's reason and "nothing found".
    entries.reserve(visible.size() + report.warningCount + 2);
    appendRows(entries, category, visible, CleanupListForm::filesList);
    if (stateReason(stateOf(report, category))) {
        entries.push_back({CleanupEntryKind::stateReason, category, 0, false});
    }
    // Tests the rows before filtering, so a filter that hides every file does not claim that the
    // category is empty.
    if (files.empty()) {
        entries.push_back({CleanupEntryKind::nothingFound, category, 0, false});
    }
    appendWarnings(entries, report.warningCount);
    return entries;
}

std::vector<CleanupListEntry> reportRowsLayout(const CleanupLayoutReport& report) {
    const std::span<const CleanupCandidate> items = report.judged.items;
    std::vector<CleanupListEntry> entries;
    entries.reserve(items.size());
    // Walks the items themselves, so this layout works without the category grouping.
    for (std::size_t row = 0; row < items.size(); ++row) {
        entries.push_back(
            {CleanupEntryKind::row, items[row].category, static_cast<std::uint32_t>(row), false});
    }
    return entries;
}

bool sectionOpen(CleanupSectionsForm form, const CleanupSectionsOptions& options, CleanupCategory category) {
    // One condition is enough: in a folder scan the expanded flag matters only with the filter at
    // all and exactFiles off.
    return form == CleanupSectionsForm::smartManual || options.exactFiles ||
           options.filter != CleanupListFilter::all || options.expanded[ordinal(category)];
}

std::vector<CleanupListEntry> sectionsLayout(const CleanupLayoutReport& report, CleanupSectionsForm form,
                                             const CleanupSectionsOptions& options) {
    std::vector<CleanupListEntry> entries;
    for (const CleanupCategory category : EnumCases<CleanupCategory>::all) {
        const std::span<const std::size_t> files = rowsOf(report, category);
        std::vector<std::size_t> visible;
        if (form == CleanupSectionsForm::smartManual) {
            // Every item of the page waits for the user's choice: none is filtered out.
            if (files.empty()) {
                continue;
            }
            visible.assign(files.begin(), files.end());
        } else {
            visible = listedRows(report.judged, files, options.filter);
            // An empty section stays only to tell why its category is incomplete.
            if (visible.empty() && !stateReason(stateOf(report, category))) {
                continue;
            }
        }
        // A closed section, or one kept only for its state, still gets its header.
        entries.push_back({CleanupEntryKind::header, category, 0, false});
        if (sectionOpen(form, options, category)) {
            appendRows(entries, category, visible, CleanupListForm::section);
        }
    }
    if (form == CleanupSectionsForm::folderScan) {
        // Looks at the whole report, not at the filtered rows.
        if (report.judged.items.empty()) {
            entries.push_back({CleanupEntryKind::emptyReport, CleanupCategory::caches, 0, false});
        }
        appendWarnings(entries, report.warningCount);
    }
    return entries;
}

} // namespace sorvel
