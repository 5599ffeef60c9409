/*
 * Builds the progress and result values of a streaming cleanup, moving the larger parts in and
 * enforcing two rules on the way: the event journal stays within its limit, and a removal result
 * carries the ID of the session it belongs to.
 */
#include <iterator>

#include <core/progress/CleanupStreamingModels.hpp>

namespace sorvel {

namespace {

std::vector<CleanupStreamingEvent> lastEvents(std::vector<CleanupStreamingEvent> events) {
    // Drops from the front, so the latest events survive in their order: three above the limit
    // lose the first three. The size test must come first, since stepping back further than the
    // list is long is undefined.
    if (events.size() > streamingJournalLimit) {
        events.erase(events.begin(), std::prev(events.end(), streamingJournalLimit));
    }
    return events;
}

} // namespace

CleanupStreamingProgress::CleanupStreamingProgress(
    UUID sessionID_, std::int64_t sequence_, CleanupStreamingPhase phase_, CleanupScanProgress scan_,
    std::int64_t removedItemCount_, std::uint64_t removedBytes_, std::int64_t requiresSelectionItemCount_,
    std::int64_t skippedItemCount_, std::int64_t failedItemCount_,
    std::map<CleanupCategory, CleanupStreamingCategoryProgress> categoryProgress_,
    std::vector<CleanupStreamingEvent> recentEvents_)
    : sessionID(sessionID_), sequence(sequence_), phase(phase_), scan(std::move(scan_)),
      removedItemCount(removedItemCount_), removedBytes(removedBytes_),
      requiresSelectionItemCount(requiresSelectionItemCount_), skippedItemCount(skippedItemCount_),
      failedItemCount(failedItemCount_), categoryProgress(std::move(categoryProgress_)),
      recentEvents(lastEvents(std::move(recentEvents_))) {
}

// The removal result is rebuilt instead of moved whole: its date and items are kept, but its ID is
// always sessionID_, whatever the caller's value held.
CleanupStreamingResult::CleanupStreamingResult(UUID sessionID_, CleanupScanReport report_,
                                               RemovalResult removalResult_, bool stopped_,
                                               std::optional<std::string> errorMessage_,
                                               CleanupStreamingProgress progress_,
                                               std::set<std::string> unverifiedDeletedItemIDs_)
    : sessionID(sessionID_), report(std::move(report_)), removalResult{sessionID_, removalResult_.date,
                                                                       std::move(removalResult_.items)},
      stopped(stopped_), errorMessage(std::move(errorMessage_)), progress(std::move(progress_)),
      unverifiedDeletedItemIDs(std::move(unverifiedDeletedItemIDs_)) {
}

} // namespace sorvel
