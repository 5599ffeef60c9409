/*
 * Turns a judged cleanup report into the words, symbols and groups that its lists, cards, section
 * headers and footer show. cleanupItemClass ranks an item by availability first and eligibility
 * second; filters, coverage counts and summaries then ask the judged report for a row's class.
 * Rows are positions shared by the report's items and availability, so they must come from that
 * same report. summaryRows splits them before summaryCards and compactSummaryLines take their
 * sizes from the tree. Both groupings order by row count and break ties by raw value, which keeps
 * the order the same from run to run.
 */
#include <algorithm>
#include <map>
#include <unordered_set>
#include <utility>

#include <app/presentation/cleanup/CleanupListPresentation.hpp>
#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/presentation/common/ObjectCount.hpp>

namespace sorvel {
namespace {

// Picks the items that coverageCounts tallies. An item without a decision reason matches neither
// value and is left out, as is one with handlesUnknown.
bool revealsUseIncompletely(const CleanupCandidate& item) {
    return item.decisionReason == CleanupDecisionReason::unverifiedRecreatable ||
           item.decisionReason == CleanupDecisionReason::unresolvedVnode;
}

// The order of the tests decides: the two handle reasons come before the size, so an item of zero
// bytes with unresolvedVnode is reported as boundedHandles and not as empty.
CleanupSelectionReason selectionReason(const CleanupCandidate& item) {
    using Reason = CleanupDecisionReason;
    // A partial size cannot prove an item empty: zero bytes counted so far may not be the whole.
    const bool completeSize = item.size && !item.sizeIsPartial;
    if (item.decisionReason == Reason::unresolvedVnode) {
        return CleanupSelectionReason::boundedHandles;
    }
    if (item.decisionReason == Reason::handlesUnknown) {
        return CleanupSelectionReason::handlesUnknown;
    }
    if (completeSize && *item.size == 0) {
        return CleanupSelectionReason::empty;
    }
    if (!item.decisionReason) {
        return CleanupSelectionReason::other;
    }
    if (item.decisionReason == Reason::freshRecreatable) {
        return CleanupSelectionReason::fresh;
    }
    // A complete size of zero has already returned above, so an unverified item that fails this
    // test has a missing or partial size and falls through to other.
    if (item.decisionReason == Reason::unverifiedRecreatable && completeSize && *item.size > 0) {
        return CleanupSelectionReason::fresh;
    }
    return CleanupSelectionReason::other;
}

// Keeps the order, first before second, and removes no duplicates. The lists from summaryRows suit
// it because that function puts a row into one list only.
std::vector<std::size_t> joined(const std::vector<std::size_t>& first,
                                const std::vector<std::size_t>& second) {
    std::vector<std::size_t> rows;
    rows.reserve(first.size() + second.size());
    rows.insert(rows.end(), first.begin(), first.end());
    rows.insert(rows.end(), second.begin(), second.end());
    return rows;
}

} // namespace

std::string_view rawValue(CleanupListFilter filter) {
    switch (filter) {
    case CleanupListFilter::all:
        return "all";
    case CleanupListFilter::manual:
        return "manual";
    case CleanupListFilter::skipped:
        return "skipped";
    }
    // Reaching this point is undefined behaviour, so a new filter value needs its own case above.
    std::unreachable();
}

CleanupItemClass cleanupItemClass(const CleanupCandidate& item, const CleanupAvailability& availability) {
    // Availability wins over eligibility: a recommended item that cannot be selected now is
    // skipped, and so stays out of the recommended counts and sizes.
    if (!availability.canSelect) {
        return CleanupItemClass::skipped;
    }
    switch (item.eligibility.kind) {
    case CleanupEligibility::Kind::recommended:
        return CleanupItemClass::recommended;
    case CleanupEligibility::Kind::requiresSelection:
        return CleanupItemClass::manual;
    // These two kinds are skipped even when the availability would allow a selection.
    case CleanupEligibility::Kind::protected_:
    case CleanupEligibility::Kind::unavailable:
        return CleanupItemClass::skipped;
    }
    std::unreachable();
}

// No filter singles out recommended items; they are listed under all and nowhere else.
bool listed(CleanupListFilter filter, CleanupItemClass itemClass) {
    switch (filter) {
    case CleanupListFilter::all:
        return true;
    case CleanupListFilter::manual:
        return itemClass == CleanupItemClass::manual;
    case CleanupListFilter::skipped:
        return itemClass == CleanupItemClass::skipped;
    }
    std::unreachable();
}

std::vector<std::size_t> listedRows(const CleanupJudgedItems& judged, std::span<const std::size_t> rows,
                                    CleanupListFilter filter) {
    // The full list needs no class lookup, so the rows are copied as they are. The filtered path
    // below keeps their order too.
    if (filter == CleanupListFilter::all) {
        return {rows.begin(), rows.end()};
    }
    std::vector<std::size_t> result;
    for (const std::size_t row : rows) {
        if (listed(filter, judged.itemClass(row))) {
            result.push_back(row);
        }
    }
    return result;
}

bool anySelectable(const CleanupJudgedItems& judged, std::span<const std::size_t> rows) {
    // No rows means nothing to select, so the answer is then false.
    return std::ranges::any_of(rows, [&](std::size_t row) { return judged.availability[row].canSelect; });
}

std::array<CleanupFilterButton, 2> filterButtons(CleanupListFilter current) {
    constexpr CleanupFilterButton manual{"Требуют вашего выбора", CleanupListFilter::manual};
    constexpr CleanupFilterButton skipped{"Причины пропусков", CleanupListFilter::skipped};
    constexpr CleanupFilterButton all{"Все объекты", CleanupListFilter::all};
    // Offers the two filters that are not current. The way back to all takes the place of the
    // current filter's button, so the other button does not move: under manual the pair is all and
    // skipped, under skipped it is manual and all.
    switch (current) {
    case CleanupListFilter::all:
        return {manual, skipped};
    case CleanupListFilter::manual:
        return {all, skipped};
    case CleanupListFilter::skipped:
        return {manual, all};
    }
    std::unreachable();
}

std::vector<CleanupCategory> reportCategories(const CleanupScanReport& report) {
    // One flag per category removes duplicates, and the walk over the declared cases below gives
    // declaration order whatever the order of the items. A category counts when it has a state
    // without items, or items without a state.
    std::array<bool, EnumCases<CleanupCategory>::all.size()> touched{};
    for (const auto& [category, state] : report.categoryStates) {
        touched[static_cast<std::size_t>(category)] = true;
    }
    for (const CleanupCandidate& item : report.items) {
        touched[static_cast<std::size_t>(item.category)] = true;
    }
    std::vector<CleanupCategory> categories;
    for (const CleanupCategory category : EnumCases<CleanupCategory>::all) {
        if (touched[static_cast<std::size_t>(category)]) {
            categories.push_back(category);
        }
    }
    return categories;
}

std::string_view categorySymbol(CleanupCategory category) {
    return category == CleanupCategory::protectedAreas ? "lock" : "folder";
}

std::string shownCountLine(std::size_t visibleCount) {
    return objectCount(static_cast<long long>(visibleCount)) + " показано · Выберите файлы";
}

CleanupCoverageCounts coverageCounts(const CleanupJudgedItems& judged, std::span<const std::size_t> rows) {
    CleanupCoverageCounts counts;
    for (const std::size_t row : rows) {
        // Rows with other decision reasons are passed over, so the three counts can add up to less
        // than the number of rows.
        if (!revealsUseIncompletely(judged.items[row])) {
            continue;
        }
        switch (judged.itemClass(row)) {
        case CleanupItemClass::recommended:
            ++counts.recommendedCount;
            break;
        case CleanupItemClass::manual:
            ++counts.requiresSelectionCount;
            break;
        case CleanupItemClass::skipped:
            ++counts.skippedCount;
            break;
        }
    }
    return counts;
}

CleanupRowFace cleanupRowFace(const CleanupCandidate& item, const CleanupAvailability& availability,
                              bool selected) {
    CleanupRowFace face;
    // The lock wins over the selection: an item that cannot be selected shows no tick even if it
    // is marked as selected.
    if (!availability.canSelect) {
        face.box = {"lock.fill", CleanupTone::warning, false};
    } else {
        face.box = {selected ? "checkmark.square.fill" : "square", CleanupTone::accent, true};
    }
    face.boxLabel = "Выбрать " + item.name;
    face.boxValue = selected ? "Выбрано" : "Не выбрано";
    face.status = CleanupPresentation::statusTitle(item, availability);
    const bool recommended =
        availability.canSelect && item.eligibility.kind == CleanupEligibility::Kind::recommended;
    // Only a recommended item that can be selected gets the done tone. One that waits for the
    // user's choice gets the warning tone, the same as a locked one.
    face.statusTone = recommended ? CleanupTone::done : CleanupTone::warning;
    // Must run before the note below, which is compared with this reason. An empty message counts
    // as none.
    if (availability.message && !availability.message->empty()) {
        face.reason = availability.message;
    }
    // A kept target's note is often its reason itself ("Неизвестные данные pip
    // сохраняются"), and what an interrupted deletion left says what it is in its name
    // ("Остаток прерванного удаления: node_modules"): the row says it once.
    if (!item.recreationNote.empty() && item.recreationNote != face.reason &&
        !item.name.starts_with(item.recreationNote)) {
        face.note = item.recreationNote;
    }
    face.personalData = item.containsPersonalData;
    face.size = CleanupPresentation::fileSize(item.size, item.sizeIsPartial);
    face.revealLabel = "Показать " + item.name + " в файловом менеджере";
    return face;
}

std::optional<std::string> stateReason(const std::optional<CleanupCategoryState>& state) {
    // A missing state is treated as complete. Callers use the empty result as the sign that there
    // is nothing to explain.
    if (!state || state->kind == CleanupCategoryState::Kind::complete) {
        return std::nullopt;
    }
    return state->reason;
}

CleanupSectionFace cleanupSectionFace(const CleanupSectionInputs& inputs) {
    CleanupSectionFace face;
    // Comes first because zero selected of zero eligible would otherwise pass for an empty box
    // that can be ticked. With five eligible items, none selected gives the empty square, five the
    // tick and two the minus.
    if (inputs.eligibleCount == 0) {
        face.box = {"lock.fill", CleanupTone::warning, false};
    } else if (inputs.selectedCount == 0) {
        face.box = {"square", CleanupTone::accent, true};
    } else if (inputs.selectedCount == inputs.eligibleCount) {
        face.box = {"checkmark.square.fill", CleanupTone::accent, true};
    } else {
        face.box = {"minus.square.fill", CleanupTone::accent, true};
    }
    face.title = std::string(title(inputs.category));
    face.boxLabel = "Выбрать " + face.title;
    face.boxValue = std::to_string(inputs.selectedCount) + " выбрано";
    // The reason of an incomplete state replaces the counts, since the header has a single detail
    // line for both.
    if (const auto reason = stateReason(inputs.state)) {
        face.detail = *reason;
        face.detailTone = CleanupTone::warning;
    } else {
        face.detail = CleanupVisibleCounts{static_cast<int>(inputs.visibleCount),
                                           static_cast<int>(inputs.eligibleCount)}
                          .explanation();
        face.detailTone = CleanupTone::secondary;
    }
    face.size = measuredCleanup(inputs.eligibleSize, inputs.eligibleCount);
    // sectionOpen also opens a section for a filter other than all and for the smart cleanup's
    // page. The inputs must already reflect that, or the chevron would disagree with the rows laid
    // out.
    face.showsRows = inputs.expanded || inputs.exactFiles;
    face.chevron = face.showsRows ? "chevron.up" : "chevron.down";
    face.expandLabel = "Раскрыть " + face.title;
    return face;
}

bool rowHasDivider(CleanupListForm form, std::size_t position, std::size_t count) {
    // Adding one to the position, rather than subtracting one from the count, avoids wrapping
    // around at a count of zero. Of three rows in a section, positions 0 and 1 get a divider and 2
    // does not; the files list has one under every row.
    return form == CleanupListForm::filesList || position + 1 < count;
}

// Puts a row into exactly one list by its class and keeps the given order within each.
CleanupSummaryRows summaryRows(const CleanupJudgedItems& judged, std::span<const std::size_t> rows) {
    CleanupSummaryRows summary;
    for (const std::size_t row : rows) {
        switch (judged.itemClass(row)) {
        case CleanupItemClass::recommended:
            summary.recommended.push_back(row);
            break;
        case CleanupItemClass::manual:
            summary.manual.push_back(row);
            break;
        case CleanupItemClass::skipped:
            summary.skipped.push_back(row);
            break;
        }
    }
    return summary;
}

std::array<CleanupCardFace, 3> summaryCards(const CleanupSummaryRows& summary, const CleanupSizeTree& tree,
                                            bool reportIncomplete) {
    using namespace CleanupPresentation;
    // The first card covers both selectable classes. Its size is asked of the tree for the joined
    // rows instead of being added up from the other two cards.
    const std::vector<std::size_t> available = joined(summary.recommended, summary.manual);
    const CleanupMeasuredSize availableSize = tree.measuredSize(available);
    const CleanupMeasuredSize recommendedSize = tree.measuredSize(summary.recommended);
    const CleanupMeasuredSize manualSize = tree.measuredSize(summary.manual);
    // The failure text needs both an incomplete report and nothing available. With even one
    // available item the usual explanation stays.
    const std::string_view availableExplanation =
        reportIncomplete && available.empty() ? "Не удалось проверить часть файлов. Повторите проверку."
                                              : "Доступно для очистки; часть требует вашего выбора";
    const auto count = [](const std::vector<std::size_t>& rows) {
        return static_cast<long long>(rows.size());
    };
    return {{
        {"Можно освободить", primaryValue(availableSize, !available.empty(), reportIncomplete),
         cardDetail(availableSize, count(available), availableExplanation), CleanupTone::done},
        {"Рекомендовано", cardValue(recommendedSize),
         cardDetail(recommendedSize, count(summary.recommended), "Можно пересоздать"), CleanupTone::done},
        {"Требуют вашего выбора", cardValue(manualSize),
         cardDetail(manualSize, count(summary.manual), "Не выбраны автоматически"), std::nullopt},
    }};
}

std::array<CleanupSummaryLine, 2> compactSummaryLines(const CleanupSummaryRows& summary,
                                                      const CleanupSizeTree& tree) {
    // Both lines count and measure the same row list, so the number of objects and the size cannot
    // drift apart.
    const auto line = [&](std::string_view title, const std::vector<std::size_t>& rows) {
        return CleanupSummaryLine{title, objectCount(static_cast<long long>(rows.size())),
                                  measuredCleanup(tree, rows)};
    };
    return {line("Рекомендовано", summary.recommended), line("Требуют вашего выбора", summary.manual)};
}

std::string skippedLine(std::size_t skippedCount) {
    return "Пропущено: " + std::to_string(skippedCount) + " · причины в списке";
}

// Groups the rows that cannot be selected by the reason of their unavailability. Rows that can be
// selected are left out, and repeated items are not merged here.
std::vector<CleanupReasonRows> reasonGroupRows(const CleanupJudgedItems& judged,
                                               std::span<const std::size_t> rows,
                                               std::optional<std::size_t> limit) {
    std::vector<CleanupReasonRows> groups;
    for (const std::size_t row : rows) {
        const CleanupAvailability& answer = judged.availability[row];
        if (answer.canSelect) {
            continue;
        }
        // An answer without a reason goes under "other", so that no skipped row is lost from the
        // groups.
        const std::string_view key = answer.reason ? rawValue(*answer.reason) : std::string_view("other");
        // At most 18 groups: 17 reasons and "other".
        const auto found = std::ranges::find(groups, key, &CleanupReasonRows::id);
        if (found != groups.end()) {
            found->rows.push_back(row);
        } else {
            groups.push_back({std::string(key), CleanupPresentation::reasonTitle(answer.reason), {row}});
        }
    }
    // Largest group first. The ids are unique, so the tie-break fixes the order of equal groups,
    // which this unstable sort would not keep by itself.
    std::ranges::sort(groups, [](const CleanupReasonRows& a, const CleanupReasonRows& b) {
        return a.rows.size() != b.rows.size() ? a.rows.size() > b.rows.size() : a.id < b.id;
    });
    // Cut only after sorting, so the largest groups survive: of groups with 2, 7 and 4 rows, a
    // limit of 2 keeps 7 and 4. Without a limit all stay.
    if (limit && groups.size() > *limit) {
        groups.resize(*limit);
    }
    return groups;
}

std::string reasonGroupLine(const CleanupReasonRows& group, const CleanupSizeTree& tree) {
    return objectCount(static_cast<long long>(group.rows.size())) + " · " + measuredCleanup(tree, group.rows);
}

std::vector<CleanupSelectionReasonRows> selectionReasonGroupRows(const CleanupJudgedItems& judged,
                                                                 std::span<const std::size_t> rows) {
    std::map<CleanupSelectionReason, std::vector<std::size_t>> byReason;
    // Holds views of the ids inside the judged items, which must stay unchanged while the loop
    // runs.
    std::unordered_set<std::string_view> taken;
    for (const std::size_t row : rows) {
        const CleanupCandidate& item = judged.items[row];
        if (!judged.availability[row].canSelect ||
            item.eligibility.kind != CleanupEligibility::Kind::requiresSelection) {
            continue;
        }
        // The first row of an id wins. The check follows the filter above, so a row that cannot be
        // selected does not use up its id and hide a later one that can.
        if (!taken.insert(item.id).second) {
            continue;
        }
        byReason[selectionReason(item)].push_back(row);
    }
    std::vector<CleanupSelectionReasonRows> groups;
    for (auto& [reason, members] : byReason) {
        // The row lists are moved out of the map, which is not read again afterwards.
        groups.push_back({reason, std::move(members)});
    }
    // The map's order by enum value is replaced by size, with the raw value deciding between
    // groups of equal size.
    std::ranges::sort(groups, [](const CleanupSelectionReasonRows& a, const CleanupSelectionReasonRows& b) {
        return a.rows.size() != b.rows.size() ? a.rows.size() > b.rows.size()
                                              : rawValue(a.reason) < rawValue(b.reason);
    });
    return groups;
}

CleanupFooterFace cleanupFooterFace(const CleanupFooterInputs& inputs) {
    CleanupFooterFace face;
    face.size = sizeText(inputs.selectedSize.bytes);
    // The known bytes stay visible and the suffix marks them as a lower bound. Unmeasured items do
    // not block the deletion below.
    if (inputs.selectedSize.unmeasuredCount > 0) {
        face.size += " + неизвестный размер";
    }
    face.count = chosenObjectCount(static_cast<long long>(inputs.selectedCount));
    face.showsProgress = inputs.preparing || inputs.removing;
    face.preparing = inputs.preparing;
    // Preparation wins if both flags are set; with neither, the status is empty.
    face.status = inputs.preparing  ? cleanupTexts::preparing
                  : inputs.removing ? cleanupTexts::removing
                                    : std::string_view();
    // A deletion must not start while maintenance runs, as the view model refuses it then.
    face.deleteEnabled =
        !inputs.preparing && inputs.selectedCount > 0 && !inputs.removing && !inputs.maintenanceRunning;
    return face;
}

} // namespace sorvel
