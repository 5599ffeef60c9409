#pragma once

// One numbered snapshot of a scan's progress, as the window shows it.

#include <cstdint>
#include <optional>

#include <core/model/CleanupModels.hpp>
#include <core/model/URL.hpp>

namespace sorvel {

struct CleanupScanProgress {
    enum class Phase { preparingAccess, discovering, checkingFiles, checkingActivity, finalizing };

    bool operator==(const CleanupScanProgress&) const = default;

    Phase phase = Phase::discovering;
    std::optional<URL> currentURL;           // absent before any report and after the end
    std::optional<CleanupCategory> category; // absent before any report and after the end
    std::int64_t visitedItemCount = 0;
    std::int64_t foundItemCount = 0; // selectable items, distinct ids
    std::uint64_t foundBytes = 0;    // pinned at the largest value on overflow
    bool foundSizeIsPartial = false; // foundBytes is a lower bound
    std::int64_t sequence = 0;       // 1 for a reporter's first snapshot
};

} // namespace sorvel
