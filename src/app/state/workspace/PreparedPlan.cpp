/*
 * Gathers on the worker what the confirmation of a removal plan needs, so that the item by item
 * work is done before the handover. preparedPlan() merges the skips, maps the plan's items to
 * report rows, and compares the plan with the one it replaces, if there is one. The plan and the
 * base skips are moved into the result only after the last step that reads them.
 */
#include <algorithm>
#include <unordered_set>

#include <app/presentation/cleanup/CleanupConfirmationPresentation.hpp>
#include <app/state/common/SharedList.hpp>
#include <app/state/workspace/PreparedPlan.hpp>

namespace sorvel {
namespace {

// The plan's items as rows of `report`, each item one row of its own; none when
// the report lacks an item or two items share a row.
std::optional<CleanupSelection> planRows(const KeyedCleanupReport& report, const CleanupRemovalPlan& plan) {
    CleanupSelection rows(report.items().size());
    for (const CleanupCandidate& item : plan.items) {
        const std::optional<std::size_t> row = report.indexOf(item.id);
        // indexOf gives the first row of a repeated id, so two items with one id meet on the same
        // row and void the mapping.
        if (!row || rows.contains(*row)) {
            return std::nullopt;
        }
        rows.insert(*row);
    }
    return rows;
}

} // namespace

std::optional<ItemRun> itemsTakenOut(const CleanupRemovalPlan& shown, const CleanupRemovalPlan& next) {
    const std::vector<CleanupCandidate>& before = shown.items;
    const std::vector<CleanupCandidate>& after = next.items;
    if (after.size() > before.size()) {
        return std::nullopt;
    }
    const auto sameID = [](const CleanupCandidate& left, const CleanupCandidate& right) {
        return left.id == right.id;
    };
    // Shown a, b, c, d and next a, d first differ at 1, and two items are gone. The rest of next
    // from 1 must then equal shown from 3: d matches d, and the run is [1, 3). With equal lists,
    // first is the size and the run is empty.
    const std::size_t first =
        static_cast<std::size_t>(std::ranges::mismatch(after, before, sameID).in1 - after.begin());
    const std::size_t gone = before.size() - after.size();
    if (!std::equal(after.begin() + static_cast<std::ptrdiff_t>(first), after.end(),
                    before.begin() + static_cast<std::ptrdiff_t>(first + gone), sameID)) {
        return std::nullopt;
    }
    return ItemRun{first, first + gone};
}

SharedCleanupSkips mergedSkips(const SharedCleanupSkips& base,
                               const std::vector<CleanupPreparationSkip>& added) {
    if (added.empty()) {
        return base;
    }
    std::unordered_set<std::string> ids;
    ids.reserve(base->size() + added.size());
    for (const CleanupPreparationSkip& skip : *base) {
        ids.insert(skip.id());
    }
    std::vector<CleanupPreparationSkip> merged;
    merged.reserve(base->size() + added.size());
    merged.insert(merged.end(), base->begin(), base->end());
    for (const CleanupPreparationSkip& skip : added) {
        // The set also takes in each added skip, so one repeated within `added` is kept once, at
        // its first place.
        if (ids.insert(skip.id()).second) {
            merged.push_back(skip);
        }
    }
    return sharedList(std::move(merged));
}

PreparedPlan preparedPlan(std::shared_ptr<const CleanupRemovalPlan> plan, bool unavailable,
                          const KeyedCleanupReport& report, SharedCleanupSkips base,
                          const std::shared_ptr<const CleanupRemovalPlan>& replaced) {
    PreparedPlan prepared;
    prepared.skipped = mergedSkips(base, plan->skippedItems);
    prepared.base = std::move(base);
    prepared.rows = planRows(report, *plan);
    prepared.unavailable = unavailable;
    prepared.facts.notes = cleanupConfirmationNotes(*plan);
    if (replaced) {
        prepared.facts.replaced = replaced;
        prepared.facts.takenOut = itemsTakenOut(*replaced, *plan);
    }
    prepared.plan = std::move(plan);
    return prepared;
}

} // namespace sorvel
