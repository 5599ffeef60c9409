#pragma once

// The phase of the one-click cleanup as its screens see it, and what a passed
// file-access check leads to.

namespace sorvel {

enum class SmartCleanupState {
    // Nothing runs: the start, reached again by a reset or by cancelling the check.
    ready,
    // The file-access check of a smart cleanup runs or stands refused.
    preparingAccess,
    // The session runs in the cleanup service.
    running,
    // The user asked to stop; the service finishes the object in hand.
    stopping,
    completed,
    stopped,
    // The session could not start, threw, or ended with an error message.
    failed,
};

// True while other operations of the workspace must not start.
constexpr bool isBusy(SmartCleanupState state) noexcept {
    return state == SmartCleanupState::preparingAccess || state == SmartCleanupState::running ||
           state == SmartCleanupState::stopping;
}

// What a check that passes leads to: the scan of the checked mode, or the session.
enum class AccessIntent { scan, streaming };

} // namespace sorvel
