#include <algorithm>
#include <chrono>
#include <utility>

#include <core/model/CoreError.hpp>
#include <core/service/CleanupService.hpp>
#include <platform/OtherWriters.hpp>

namespace sorvel {

CleanupStreamingResult CleanupService::runSmartCleanup(const UUID& sessionID,
                                                       const std::vector<ApplicationRecord>& applications,
                                                       const CleanupStreamingProgressHandler& progress,
                                                       std::stop_token stop) {
    // The gate, the session and a stop that came early are taken up in one locked
    // step, so that nothing changes when the run is refused.
    std::optional<OperationTicket> ticket;
    std::shared_ptr<CleanupStreamingReporter> reporter;
    {
        const std::lock_guard lock(m_mutex);
        if (m_operationID) {
            throw CoreError::unsafe(std::string(texts::cleanupBusy));
        }
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        m_operationID = sessionID;
        ticket.emplace(*this, sessionID);
        // Every plan prepared before, a manual one included, is gone: none may be
        // removed beside or after a run that deletes on its own.
        m_plans.clear();
        reporter = std::make_shared<CleanupStreamingReporter>(sessionID, m_now, progress);
        m_streaming.emplace(
            StreamingSession{sessionID, reporter, {}, {}, {}, {}, {}, {}, true, m_now(), std::nullopt, {}});
        const std::lock_guard stopLock(m_stopMutex);
        m_stop.sessionID = sessionID;
        m_stop.stopped = std::erase(m_stop.pendingStopIDs, sessionID) > 0;
    }

    // Ends the session on every way out, so that no later scan hands over to it.
    const auto endSession = [this] {
        const std::lock_guard lock(m_mutex);
        std::optional<StreamingSession> session = std::move(m_streaming);
        m_streaming.reset();
        const std::lock_guard stopLock(m_stopMutex);
        const bool stopped = m_stop.stopped;
        m_stop.sessionID.reset();
        m_stop.stopped = false;
        // Every batch took its plan out again; none may outlive the run.
        m_plans.clear();
        return std::pair{std::move(session), stopped};
    };
    // One reading of the account database serves the scan; each deletion reads it again.
    platform::AccountTableScope accounts;
    try {
        reporter->entered(CleanupStreamingPhase::scanning);
        const CleanupScanReport report = scanStored(
            CleanupScanMode::smart, applications,
            [reporter](const CleanupScanProgress& scanned) { reporter->scanned(scanned); }, stop);
        const CleanupStreamingProgress last = reporter->finish(report.items, report.categoryStates);
        auto [session, stopped] = endSession();
        return CleanupStreamingResult(
            sessionID, report,
            RemovalResult{sessionID, std::chrono::system_clock::now(), std::move(session->results)},
            stopped || stop.stop_requested(), std::move(session->errorMessage), last,
            std::move(session->unverifiedIDs));
    } catch (...) {
        endSession();
        throw;
    }
}

} // namespace sorvel
