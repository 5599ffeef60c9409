#pragma once

// The walk over the file tree of one cleanup target, in one of two modes:
//
// - measuring (`access` false): adds up the logical sizes of the regular files below
//   the target and says whether the figure is complete; files are never opened;
// - access (`access` true): visits what a cleanup could later touch and collects each
//   place the system refuses (EACCES, EPERM) as a CleanupAccessIssue, plus the text of
//   the first other problem.
//
// Every node is reached by name through its parent folder's descriptor, never through
// a path and never through a link. The walk stays on the target's file system (device
// and mount), re-reads every folder's metadata before and after listing it, and is
// bounded by the budget. It never fails: every problem ends up in the result.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <core/model/CleanupModels.hpp>
#include <core/model/Date.hpp>
#include <core/model/URL.hpp>

namespace sorvel {

class CleanupConfiguration;
class CleanupTraversalBudget;
struct CleanupRecipeContext;

namespace CleanupInventory {

struct Measurement {
    // Sum of the sizes of the regular files counted (a negative size as 0); absent only
    // when nothing was counted and the walk is partial.
    std::optional<std::uint64_t> size;
    // Some node could not be read, opened, listed or re-read, or a limit stopped the walk.
    bool isPartial = false;
    // The target's own modification time; absent when its metadata could not be read.
    std::optional<Date> modifiedAt;
};

struct WalkResult {
    Measurement measurement;
    // Access mode only: the refused operations, in the order they were met.
    std::vector<CleanupAccessIssue> issues;
    // Access mode only: the first problem that was not a refusal, with its operation and
    // path; later problems never replace it.
    std::optional<std::string> incomplete;
};

// True leaves a node and everything below it alone (access mode only); may fail.
using Excluded = std::function<bool(const URL&)>;
// Called before each metadata read, open and listing of a node; may fail, which is
// recorded like a failure of the operation itself.
using Boundary = std::function<void(const URL&, CleanupAccessIssue::Operation)>;
// Run on the target before and after the walk; may fail.
using RootProtection = std::function<void(const URL&)>;
// True makes the walk leave the target alone.
using RootSensitivity = std::function<bool(const URL&)>;

// The context is consulted in access mode only. Without a budget the walk has no
// object allowance or deadline, but still stops beyond the configuration's maxDepth.
[[nodiscard]] WalkResult walk(const URL& url, const CleanupConfiguration& configuration, bool access,
                              const CleanupRecipeContext* context, CleanupTraversalBudget* budget,
                              const Excluded& excluded = {}, const Boundary& boundary = {},
                              const RootProtection& rootProtection = {},
                              const RootSensitivity& rootSensitivity = {});

} // namespace CleanupInventory

} // namespace sorvel
