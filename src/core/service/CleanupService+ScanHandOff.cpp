#include <chrono>
#include <string>

#include <core/policy/PathSpelling.hpp>
#include <core/service/CleanupService.hpp>

namespace sorvel {

// The scan's side of a smart cleanup. Without a session each step does nothing. The
// session is read afresh under the mutex at every step and never kept across a wait:
// a stop, a flush or a removal changes it in between.

namespace {

constexpr std::string_view stoppedBeforeChecked = "Очистка остановлена до завершения проверки";

// A batch is due when this many candidates wait, or when the batch window is this old.
constexpr std::size_t dueCount = 128;
constexpr CleanupDuration dueAge = std::chrono::seconds(2);

} // namespace

bool CleanupService::streamingSeen(const URL& target) {
    // The item's id, not the path as written: two spellings of one place would
    // otherwise both be evaluated and reach the pending list under one id, which
    // the preparation refuses as a whole.
    const std::string id = PathSpelling::lexicalURL(target).path();
    const std::lock_guard lock(m_mutex);
    if (!m_streaming) {
        return false;
    }
    return !m_streaming->seenIDs.insert(id).second;
}

void CleanupService::streamingHandOver(const CleanupCandidate& item, const ScanBooks& books,
                                       const std::vector<ApplicationRecord>& applications,
                                       std::stop_token stop) {
    std::shared_ptr<CleanupStreamingReporter> reporter;
    bool firstBatch = false;
    CleanupInstant batchStarted;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_streaming) {
            return;
        }
        reporter = m_streaming->reporter;
        firstBatch = m_streaming->firstBatch;
        batchStarted = m_streaming->batchStarted;
    }
    // Outside the service's locks: the handler runs inside the reporter's own lock.
    reporter->checked(item);

    std::size_t pending = 0;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_streaming) {
            return;
        }
        // Without the scan's snapshot there is nothing to prove the item unchanged
        // by, so it is only counted.
        if (item.eligibility.kind == CleanupEligibility::Kind::recommended &&
            books.snapshots.contains(item.id)) {
            m_streaming->pending.push_back(item);
        }
        pending = m_streaming->pending.size();
    }
    // The age test ignores the pending list: once the window is over, every judged
    // item calls the flush until a batch is taken.
    const bool due = (firstBatch && pending > 0) || pending >= dueCount || m_now() - batchStarted >= dueAge;
    if (due) {
        flushStreaming(books, applications, std::move(stop));
    }
}

void CleanupService::streamingScanActivity(const std::shared_ptr<CleanupActivityChecking>& checker) {
    const std::lock_guard lock(m_mutex);
    if (m_streaming) {
        m_streaming->activity = {checker, m_now(), 0};
    }
}

void CleanupService::streamingFlushAfterRoot(const ScanBooks& books,
                                             const std::vector<ApplicationRecord>& applications,
                                             std::stop_token stop) {
    {
        const std::lock_guard lock(m_mutex);
        if (!m_streaming) {
            return;
        }
    }
    flushStreaming(books, applications, std::move(stop));
}

void CleanupService::streamingDropDeleted(ScanBooks& books) {
    std::set<std::string> deleted;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_streaming) {
            return;
        }
        deleted = m_streaming->deletedIDs;
    }
    std::erase_if(books.items, [&](const CleanupCandidate& item) { return deleted.contains(item.id); });
    for (const std::string& id : deleted) {
        books.snapshots.erase(id);
        books.contexts.erase(id);
    }
}

void CleanupService::streamingMarkStopped(std::map<CleanupCategory, CleanupCategoryState>& states) {
    if (!streamingStopped()) {
        return;
    }
    for (const CleanupCategory category : EnumCases<CleanupCategory>::all) {
        const auto found = states.find(category);
        if (found == states.end() || found->second.kind == CleanupCategoryState::Kind::complete) {
            states.insert_or_assign(category,
                                    CleanupCategoryState::partial(std::string(stoppedBeforeChecked)));
        }
    }
}

} // namespace sorvel
