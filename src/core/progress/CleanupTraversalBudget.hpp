#pragma once

// The bound of one file-system operation: an allowance of objects, an optional
// deadline, the caller's cancellation and a progress hook. One budget is handed by
// reference to every step of the operation, so all steps draw from the same
// allowance and deadline; it is not copyable.
//
// Not synchronised: one walk uses a budget at a time. The hook is called on the
// caller's thread; a hook that shares state with other threads locks it itself.
//
// Refusals are CleanupDecisionError with reason `enumerationLimit` (deadline, depth,
// allowance) or CancellationError. A failed call changes nothing.
//
// The deadline covers everything the operation does, unless the operation leaves the
// reading of file contents out of it (leaveContentReadsUncharged): then the time each
// ContentRead takes, on the budget's own clock, moves the deadline on, so that the
// deadline bounds the walk itself however many bytes its digests read.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include <core/model/URL.hpp>
#include <core/progress/CleanupClock.hpp>

namespace sorvel {

class CleanupTraversalBudget final {
public:
    // The entry a walk is at (absent for a heartbeat) and whether an object was charged.
    using Progress = std::function<void(const std::optional<URL>& url, bool counted)>;

    // The clock is read once, here, to fix the deadline (when a duration is given).
    CleanupTraversalBudget(std::int64_t limit, std::optional<CleanupDuration> duration, CleanupClock now,
                           std::string deadlineMessage, Progress progress, std::stop_token stop);
    // The same with a deadline fixed by the caller, so that several budgets share one
    // deadline exactly: each keeps its own allowance but all end at the same instant.
    CleanupTraversalBudget(std::int64_t limit, CleanupInstant deadline, CleanupClock now,
                           std::string deadlineMessage, Progress progress, std::stop_token stop);

    CleanupTraversalBudget(const CleanupTraversalBudget&) = delete;
    CleanupTraversalBudget& operator=(const CleanupTraversalBudget&) = delete;

    // Cancellation first, then the deadline, then a heartbeat.
    void checkpoint();
    // checkpoint(), then the depth limit; a depth equal to maxDepth passes.
    void checkpoint(std::int64_t depth, std::int64_t maxDepth);
    // checkpoint(depth, maxDepth), then charges one object.
    void consume(std::int64_t depth, std::int64_t maxDepth);
    // Announces the entry about to be examined; tests and charges nothing and throws
    // nothing of its own.
    void report(const URL& url) const;

    // From now on the time of every ContentRead is left out of the deadline. Only the
    // operation that made the budget decides this, before it hands the budget on.
    void leaveContentReadsUncharged() noexcept { m_contentReadsCharged = false; }

    // The reading of one file's contents, from construction to destruction. While it
    // lasts on a budget whose content reads are uncharged, checkpoint() tests
    // cancellation and beats but tests no deadline; when it ends, however it ends, the
    // deadline moves on by the time it lasted. On any other budget, and without a
    // budget, it changes nothing; nor does a read begun inside another.
    class ContentRead {
    public:
        explicit ContentRead(CleanupTraversalBudget* budget);
        ~ContentRead();
        ContentRead(const ContentRead&) = delete;
        ContentRead& operator=(const ContentRead&) = delete;

    private:
        CleanupTraversalBudget* m_budget = nullptr;
        CleanupInstant m_start;
    };

    std::int64_t remaining() const noexcept { return m_remaining; }
    // The instant at which the budget runs out; absent without a deadline. It moves on
    // only by the time of uncharged content reads.
    const std::optional<CleanupInstant>& deadline() const noexcept { return m_deadline; }

private:
    void notify(const std::optional<URL>& url, bool counted) const;

    std::int64_t m_remaining;
    std::optional<CleanupInstant> m_deadline;
    bool m_contentReadsCharged = true;
    // Inside an uncharged content read.
    bool m_reading = false;
    const CleanupClock m_now;
    const std::string m_deadlineMessage;
    const Progress m_progress;
    const std::stop_token m_stop;
};

namespace texts {
inline constexpr std::string_view depthLimitExceeded = "Превышена максимальная глубина проверки";
inline constexpr std::string_view objectLimitExceeded = "Превышен лимит количества проверяемых объектов";
inline constexpr std::string_view fileCheckTimedOut = "Истекло время проверки файлов";
} // namespace texts

} // namespace sorvel
