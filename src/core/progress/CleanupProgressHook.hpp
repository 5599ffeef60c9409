#pragma once

// How a scan's walks report life and position: the budget's progress hook feeds the
// scan's progress reporter, one visit per charged object, the current entry as the
// reporter's place, never forcing a snapshot.

#include <memory>
#include <optional>
#include <stop_token>

#include <core/progress/CleanupClock.hpp>
#include <core/progress/CleanupProgressReporter.hpp>
#include <core/progress/CleanupTraversalBudget.hpp>

namespace sorvel {

class CleanupConfiguration;

// The hook sets the reporter's URL when one is given and counts a visit when an
// object was charged; phase and category stay. Snapshots stop with `stop`.
CleanupTraversalBudget::Progress progressHook(std::shared_ptr<CleanupProgressReporter> reporter,
                                              std::stop_token stop);

// A budget for one scan step: the configuration's object limit, the given duration,
// the file-check deadline message and the hook above.
CleanupTraversalBudget progressBudget(std::shared_ptr<CleanupProgressReporter> reporter,
                                      const CleanupConfiguration& configuration,
                                      std::optional<CleanupDuration> duration, CleanupClock now,
                                      std::stop_token stop);

} // namespace sorvel
