/*
 * Meters a file-system walk by testing cancellation, deadline, depth and allowance, in that order,
 * and telling the progress hook about each step that passes. The consume call builds on the depth
 * checkpoint, which builds on the plain one, so a refusal at any level comes before the charge.
 * ContentRead suspends the deadline test while it is active and pushes the deadline back when it
 * ends.
 */
#include <core/model/CleanupDecisionError.hpp>
#include <core/progress/CleanupTraversalBudget.hpp>
#include <platform/Error.hpp>

namespace sorvel {

CleanupTraversalBudget::CleanupTraversalBudget(std::int64_t limit, std::optional<CleanupDuration> duration,
                                               CleanupClock now, std::string deadlineMessage,
                                               Progress progress, std::stop_token stop)
    : m_remaining(limit), m_now(std::move(now)), m_deadlineMessage(std::move(deadlineMessage)),
      m_progress(std::move(progress)), m_stop(std::move(stop)) {
    // Reads m_now, since the parameter `now` has already been moved from.
    if (duration) {
        m_deadline = m_now() + *duration;
    }
}

CleanupTraversalBudget::CleanupTraversalBudget(std::int64_t limit, CleanupInstant deadline, CleanupClock now,
                                               std::string deadlineMessage, Progress progress,
                                               std::stop_token stop)
    : m_remaining(limit), m_deadline(deadline), m_now(std::move(now)),
      m_deadlineMessage(std::move(deadlineMessage)), m_progress(std::move(progress)),
      m_stop(std::move(stop)) {
}

void CleanupTraversalBudget::checkpoint() {
    if (m_stop.stop_requested()) {
        throw CancellationError();
    }
    // The deadline instant itself is already too late. Without a deadline, or inside an uncharged
    // read, the clock is not read at all.
    if (m_deadline && !m_reading && m_now() >= *m_deadline) {
        throw CleanupDecisionError(CleanupDecisionReason::enumerationLimit, m_deadlineMessage);
    }
    notify(std::nullopt, false);
}

void CleanupTraversalBudget::checkpoint(std::int64_t depth, std::int64_t maxDepth) {
    checkpoint();
    if (depth > maxDepth) {
        throw CleanupDecisionError(CleanupDecisionReason::enumerationLimit,
                                   std::string(texts::depthLimitExceeded));
    }
}

void CleanupTraversalBudget::consume(std::int64_t depth, std::int64_t maxDepth) {
    checkpoint(depth, maxDepth);
    // A limit of 2 lets two objects through and refuses the third; a limit of zero or less refuses
    // the first.
    if (m_remaining < 1) {
        throw CleanupDecisionError(CleanupDecisionReason::enumerationLimit,
                                   std::string(texts::objectLimitExceeded));
    }
    --m_remaining;
    // The second hook call of a successful consume: the heartbeat came from checkpoint, this one
    // marks the charge.
    notify(std::nullopt, true);
}

void CleanupTraversalBudget::report(const URL& url) const {
    notify(url, false);
}

CleanupTraversalBudget::ContentRead::ContentRead(CleanupTraversalBudget* budget) {
    // Leaving m_budget null makes the destructor do nothing. A nested read returns here, so its
    // time is added once, by the outer read.
    if (budget == nullptr || budget->m_contentReadsCharged || !budget->m_deadline || budget->m_reading) {
        return;
    }
    m_start = budget->m_now();
    m_budget = budget;
    m_budget->m_reading = true;
}

CleanupTraversalBudget::ContentRead::~ContentRead() {
    if (m_budget == nullptr) {
        return;
    }
    // A clock read backwards moves nothing: the deadline only ever moves later.
    const CleanupDuration spent = m_budget->m_now() - m_start;
    // A read lasting from 40 to 55 moves a deadline of 100 to 115.
    if (spent > CleanupDuration::zero()) {
        *m_budget->m_deadline += spent;
    }
    m_budget->m_reading = false;
}

void CleanupTraversalBudget::notify(const std::optional<URL>& url, bool counted) const {
    if (m_progress) {
        m_progress(url, counted);
    }
}

} // namespace sorvel
