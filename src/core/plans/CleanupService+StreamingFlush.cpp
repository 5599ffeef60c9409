#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>
#include <utility>

#include <core/model/CoreError.hpp>
#include <core/service/CleanupService.hpp>

namespace sorvel {

namespace {

// A batch after the first takes at most this many pending candidates.
constexpr std::size_t batchLimit = 128;

void appendSkips(std::vector<RemovalItemResult>& entries, const std::vector<CleanupPreparationSkip>& skips) {
    for (const CleanupPreparationSkip& skip : skips) {
        entries.push_back(
            {skip.item.url, std::nullopt, RemovalStatus::skipped(skip.message), std::nullopt, std::nullopt});
    }
}

template <class Value>
std::map<std::string, Value> onlyFor(const std::map<std::string, Value>& map,
                                     const std::vector<CleanupCandidate>& batch) {
    std::map<std::string, Value> kept;
    for (const CleanupCandidate& item : batch) {
        if (const auto found = map.find(item.id); found != map.end()) {
            kept.insert(*found);
        }
    }
    return kept;
}

} // namespace

void CleanupService::flushStreaming(const ScanBooks& books,
                                    const std::vector<ApplicationRecord>& applications,
                                    std::stop_token stop) {
    // Each batch ends with its own `scanning`, sent after every later batch of this
    // drain has ended, as if each batch had started the next one from inside itself.
    std::size_t batches = 0;
    std::shared_ptr<CleanupStreamingReporter> reporter;
    for (;;) {
        // A stop request that waits on the service gets in here.
        std::this_thread::yield();
        std::vector<CleanupCandidate> batch;
        OperationActivity activity;
        {
            const std::unique_lock lock(m_mutex);
            if (!m_streaming || streamingStoppedLocked(lock) || stop.stop_requested() ||
                m_streaming->pending.empty()) {
                break;
            }
            StreamingSession& session = *m_streaming;
            const std::size_t count = session.firstBatch ? 1 : std::min(batchLimit, session.pending.size());
            const auto end = session.pending.begin() + static_cast<std::ptrdiff_t>(count);
            batch.assign(std::make_move_iterator(session.pending.begin()), std::make_move_iterator(end));
            session.pending.erase(session.pending.begin(), end);
            session.firstBatch = false;
            session.batchStarted = m_now();
            reporter = session.reporter;
            activity = session.activity;
        }
        ++batches;
        reporter->entered(CleanupStreamingPhase::removing);

        std::set<std::string> selectedIDs;
        for (const CleanupCandidate& item : batch) {
            selectedIDs.insert(item.id);
        }
        // Handed straight to the preparation, never filed: the smart scan files its
        // own report when it ends.
        const CleanupScanReport report{UUID::random(),
                                       std::chrono::system_clock::now(),
                                       CleanupScanMode::smart,
                                       ExclusionScope::clean,
                                       {},
                                       batch,
                                       {},
                                       {},
                                       {}};
        auto snapshots = onlyFor(books.snapshots, batch);
        auto contexts = onlyFor(books.contexts, batch);
        auto permissions = handlePermissions(report, snapshots, contexts);
        const StoredReport stored{report, std::move(snapshots), applications, std::move(contexts),
                                  std::move(permissions)};

        std::vector<RemovalItemResult> entries;
        std::set<std::string> unverifiedIDs;
        try {
            // One collection serves the re-check's second pass and the removal's
            // first items, and the next batch's first pass.
            const CleanupRemovalPlan plan = prepareStored(stored, selectedIDs, stop, &activity);
            appendSkips(entries, plan.skippedItems);
            auto planned = [&] {
                const std::lock_guard lock(m_mutex);
                return m_plans.extract(plan.id);
            }();
            if (planned.empty()) {
                throw CoreError::invalidSelection();
            }
            unverifiedIDs = plan.unverifiedHandleItemIDs;
            // A stopped session deletes nothing of the batch; its plan is dropped here.
            // The removal asks again before each item, so this check only spares it.
            if (!streamingStopped()) {
                removeStored(
                    planned.mapped(), entries,
                    [this](const RemovalItemResult& entry, const CleanupCandidate& item, bool unverified) {
                        recordStreamingOutcome(entry, item, unverified);
                    },
                    stop, &activity);
            }
        } catch (const CleanupPreparationUnavailable& unavailable) {
            appendSkips(entries, unavailable.plan().skippedItems);
        } catch (const std::exception& error) {
            // A stop that ended the preparation is not the run's error; neither does a
            // later error replace the one that stopped the session.
            const std::unique_lock lock(m_mutex);
            if (m_streaming && !streamingStoppedLocked(lock)) {
                m_streaming->errorMessage = error.what();
            }
            unverifiedIDs.clear();
        }

        {
            const std::lock_guard lock(m_mutex);
            if (m_streaming) {
                m_streaming->activity = activity;
            }
        }

        // The removal has recorded its own entries as they happened; this books the
        // preparation's skips after them.
        for (const RemovalItemResult& entry : entries) {
            const std::string path = entry.originalURL.path();
            const auto item = std::ranges::find_if(
                batch, [&](const CleanupCandidate& candidate) { return candidate.id == path; });
            if (item != batch.end()) {
                recordStreamingOutcome(entry, *item, unverifiedIDs.contains(item->id));
            }
        }
    }
    if (batches > 0) {
        // The window counts from here: a flush that took longer than the window would
        // otherwise leave every later item a batch of its own.
        const std::lock_guard lock(m_mutex);
        if (m_streaming) {
            m_streaming->batchStarted = m_now();
        }
    }
    for (std::size_t ended = 0; ended < batches; ++ended) {
        reporter->entered(CleanupStreamingPhase::scanning);
    }
}

void CleanupService::recordStreamingOutcome(const RemovalItemResult& entry, const CleanupCandidate& item,
                                            bool unverified) {
    std::shared_ptr<CleanupStreamingReporter> reporter;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_streaming) {
            return;
        }
        StreamingSession& session = *m_streaming;
        if (!session.outcomeIDs.insert(item.id).second) {
            return;
        }
        session.results.push_back(entry);
        if (entry.status.kind == RemovalStatus::Kind::deleted) {
            session.deletedIDs.insert(item.id);
            if (unverified) {
                session.unverifiedIDs.insert(item.id);
            }
        }
        // Data left in quarantine ends the whole run: the removal stops before its
        // next item, no batch follows and the scan ends at its next check.
        if (entry.status.kind == RemovalStatus::Kind::failed) {
            session.errorMessage = entry.status.reason;
        }
        reporter = session.reporter;
    }
    // Outside the service's locks: the handler runs inside the reporter's own lock.
    reporter->outcome(entry, item);
}

} // namespace sorvel
