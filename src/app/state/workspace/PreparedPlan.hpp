#pragma once

// A removal plan as its preparation's worker hands it to the workspace view model,
// with everything that reads each of its items made there beside it: the skips
// gathered so far with the plan's own, the plan's items as rows of the report
// prepared, and what the confirmation sheet reads of every item (its notes, and how
// the plan differs from the one it replaced). A plan may hold 100,000 items; the GUI
// thread only swaps these in, under the preparation's token, so that a late plan's
// facts are dropped with it and never shown.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <app/state/workspace/CleanupSelection.hpp>
#include <app/state/workspace/KeyedCleanupReport.hpp>
#include <core/model/CleanupModels.hpp>

namespace sorvel {

using SharedCleanupSkips = std::shared_ptr<const std::vector<CleanupPreparationSkip>>;

// A run [first, end) of a plan's items.
struct ItemRun {
    std::size_t first = 0;
    std::size_t end = 0;
    bool operator==(const ItemRun&) const = default;
};

// The one run of `shown`'s items that `next` lacks, when `next` keeps all the
// others in their order (an empty run: the same items). None: `next` is some other
// plan.
std::optional<ItemRun> itemsTakenOut(const CleanupRemovalPlan& shown, const CleanupRemovalPlan& next);

// What the confirmation sheet shows of a plan that reads every item of it.
struct CleanupPlanFacts {
    // cleanupConfirmationNotes of the plan.
    std::vector<std::string> notes;
    // The plan this one replaced after items were taken out, and itemsTakenOut of
    // the two. A sheet that shows another plan compares for itself.
    std::weak_ptr<const CleanupRemovalPlan> replaced;
    std::optional<ItemRun> takenOut;
    // The skips published before this plan's, which this plan's hold first, in the
    // same order (set by the view model as it publishes them).
    std::weak_ptr<const std::vector<CleanupPreparationSkip>> skipsBefore;
};

struct PreparedPlan {
    std::shared_ptr<const CleanupRemovalPlan> plan;
    SharedCleanupSkips skipped; // the skips shown before, with the plan's own added
    SharedCleanupSkips base;    // the skips shown before, as the worker read them
    bool unavailable = false;   // no item survived: the service kept no plan
    // The plan's items as rows of the report prepared, when every item is one row of
    // it (none: an item the report lacks, or one row twice).
    std::optional<CleanupSelection> rows;
    CleanupPlanFacts facts;
};

// The skips of `base` with those of `added` that it lacks, each item once; `base`
// itself when nothing is added.
SharedCleanupSkips mergedSkips(const SharedCleanupSkips& base,
                               const std::vector<CleanupPreparationSkip>& added);

// What the worker hands over for `plan`, prepared from `report` while `base` was
// shown, in place of `replaced` (none: a first plan). Reads every item: run it on
// the worker.
PreparedPlan preparedPlan(std::shared_ptr<const CleanupRemovalPlan> plan, bool unavailable,
                          const KeyedCleanupReport& report, SharedCleanupSkips base,
                          const std::shared_ptr<const CleanupRemovalPlan>& replaced);

} // namespace sorvel
