#pragma once

// The feed of the one-click cleanup: per-category counters, the journal of the
// latest deletions, numbered snapshots and the result a run ends with.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <core/model/CleanupModels.hpp>
#include <core/progress/CleanupScanProgress.hpp>
#include <core/model/Models.hpp>
#include <core/model/URL.hpp>
#include <core/model/UUID.hpp>

namespace sorvel {

enum class CleanupStreamingPhase { scanning, removing, finalizing };

// A category without an entry counts as all zero and not complete.
struct CleanupStreamingCategoryProgress {
    bool operator==(const CleanupStreamingCategoryProgress&) const = default;

    std::int64_t checkedItemCount = 0;
    std::int64_t removedItemCount = 0;
    std::uint64_t removedBytes = 0; // pinned at the largest value on overflow
    std::int64_t requiresSelectionItemCount = 0;
    std::int64_t skippedItemCount = 0; // distinct ids
    std::int64_t failedItemCount = 0;
    bool isComplete = false;
};

// One entry of the deletion journal; `id` is fresh for every event.
struct CleanupStreamingEvent {
    UUID id;
    URL url;
    CleanupCategory category;
    RemovalStatus status;
    std::optional<std::uint64_t> size;
};

// The most events the journal keeps, in the reporter and in every snapshot.
inline constexpr std::size_t streamingJournalLimit = 24;

struct CleanupStreamingProgress {
    // A journal longer than the limit keeps its last entries, order kept.
    CleanupStreamingProgress(UUID sessionID, std::int64_t sequence, CleanupStreamingPhase phase,
                             CleanupScanProgress scan, std::int64_t removedItemCount,
                             std::uint64_t removedBytes, std::int64_t requiresSelectionItemCount,
                             std::int64_t skippedItemCount, std::int64_t failedItemCount,
                             std::map<CleanupCategory, CleanupStreamingCategoryProgress> categoryProgress,
                             std::vector<CleanupStreamingEvent> recentEvents);

    UUID sessionID;
    std::int64_t sequence; // 1 for a reporter's first snapshot
    CleanupStreamingPhase phase;
    CleanupScanProgress scan;
    std::int64_t removedItemCount;
    std::uint64_t removedBytes; // pinned at the largest value on overflow
    std::int64_t requiresSelectionItemCount;
    std::int64_t skippedItemCount;
    std::int64_t failedItemCount;
    std::map<CleanupCategory, CleanupStreamingCategoryProgress> categoryProgress; // touched categories only
    std::vector<CleanupStreamingEvent> recentEvents;                              // oldest first
};

struct CleanupStreamingResult {
    // The removal result is recorded under the run's session identifier: its id is
    // replaced by `sessionID`, its date and items kept.
    CleanupStreamingResult(UUID sessionID, CleanupScanReport report, RemovalResult removalResult,
                           bool stopped, std::optional<std::string> errorMessage,
                           CleanupStreamingProgress progress, std::set<std::string> unverifiedDeletedItemIDs);

    UUID sessionID;
    CleanupScanReport report;
    RemovalResult removalResult;
    bool stopped;                                   // the user stopped the run
    std::optional<std::string> errorMessage;        // the error that ended the run early
    CleanupStreamingProgress progress;              // the final snapshot
    std::set<std::string> unverifiedDeletedItemIDs; // deleted without a complete open-file check
};

} // namespace sorvel
