/*
 * Samples the system status, once or in a monitoring loop, and runs the maintenance tasks. Every
 * sample goes through one shared task whose waiters are called when it ends, and the loop and the
 * overview are both built from such waiters plus a pause. Each has a generation of its own:
 * renewing it turns callbacks that are still queued into no-ops. Maintenance goes from a selection
 * to a plan and then to a run, whose results are merged into the history.
 */
#include <algorithm>

#include <app/presentation/window/OutcomeMessage.hpp>
#include <app/state/workspace/WorkspaceState.hpp>
#include <app/state/workspace/WorkspaceTexts.hpp>

namespace sorvel {

// One sample at a time: a request for the generation of the sample in flight waits
// for it; a request of another generation waits for it and then asks again.
void WorkspaceState::refreshSystemStatus() {
    if (m_systemRefreshing) {
        return;
    }
    setSystemRefreshing(true);
    refreshSystemStatus(m_statusGeneration.current(), {});
}

void WorkspaceState::refreshSystemStatus(Generation::Token generation, std::function<void()> then) {
    if (!m_statusGeneration.isCurrent(generation)) {
        // A request that is already out of date takes no sample but still calls its waiter, so the
        // caller is not left hanging.
        if (then) {
            then();
        }
        return;
    }
    if (m_statusTask) {
        if (m_statusTask->generation == generation) {
            m_statusTask->waiters.push_back(std::move(then));
            return;
        }
        // Stopping and restarting the loop during a sample leads here: the new request carries a
        // newer token than the task, waits for the old sample to end and then starts its own.
        m_statusTask->waiters.push_back([this, generation, then = std::move(then)]() mutable {
            refreshSystemStatus(generation, std::move(then));
        });
        return;
    }
    const std::uint64_t id = ++m_statusTaskCount;
    m_statusTask = StatusTask{id, generation, std::stop_source(), {}};
    m_statusTask->waiters.push_back(std::move(then));
    setSystemRefreshing(true);
    m_jobs.run(
        m_statusTask->stop, [workspace = m_workspace](std::stop_token) { return workspace->status(); },
        [this, id, generation](JobOutcome<SystemStatusReport> report) {
            // The id ties the callback to its own task, so it cannot end a later one.
            if (!m_statusTask || m_statusTask->id != id) {
                return;
            }
            StatusTask ended = std::move(*m_statusTask);
            // The task is moved out and cleared before the waiters run, because a waiter may ask
            // for the next sample. If the ended task were still set, that request would queue on
            // it and never be answered.
            m_statusTask.reset();
            if (m_statusGeneration.isCurrent(generation) && !ended.stop.stop_requested() && report) {
                m_systemStatus = std::move(*report);
                emit systemStatusChanged();
                setSystemRefreshing(false);
                // Samples taken outside the loop update the status but add no point to the chart.
                if (m_systemMonitoring) {
                    m_statusHistory.append(*m_systemStatus);
                }
            }
            // Waiters are called after a failed or dropped sample too, which lets the loop go on
            // to its next pause after an error.
            for (std::function<void()>& waiter : ended.waiters) {
                if (waiter) {
                    waiter();
                }
            }
        });
}

// The processor load is a difference of two readings: the sampler gives none for a
// reading without a recent one before it.
void WorkspaceState::refreshOverview() {
    cancelOverviewPause();
    const Generation::Token overview = m_overviewGeneration.renew();
    setSystemRefreshing(true);
    refreshSystemStatus(m_statusGeneration.current(), [this, overview] { overviewSampled(overview); });
}

void WorkspaceState::overviewSampled(Generation::Token overview) {
    // A second sample is needed only when the first gave no processor load and the loop is not
    // already sampling. The second one passes no waiter, so the overview pauses once at most.
    if (!m_overviewGeneration.isCurrent(overview) || m_systemMonitoring ||
        (m_systemStatus && m_systemStatus->cpuPercent)) {
        return;
    }
    m_cancelOverviewPause = m_sleep->sleep([this, overview] {
        // The pause is over, so its cancel is dropped before anything else can call it.
        m_cancelOverviewPause = {};
        if (m_overviewGeneration.isCurrent(overview) && !m_systemMonitoring) {
            refreshSystemStatus();
        }
    });
}

void WorkspaceState::cancelOverviewPause() {
    // Renewing also covers the time before the pause exists: a sample still in flight then finds
    // its overview token out of date and starts no pause.
    m_overviewGeneration.renew();
    if (m_cancelOverviewPause) {
        std::exchange(m_cancelOverviewPause, {})();
    }
}

void WorkspaceState::startSystemMonitoring() {
    // The visibility is recorded even if the start is refused below, so that activityChanged() can
    // start the loop once the application is active.
    m_monitoringVisible = true;
    if (!m_systemMonitoringEnabled || m_systemMonitoring || !m_activity->active()) {
        return;
    }
    cancelOverviewPause();
    setSystemMonitoring(true);
    // The chart starts empty, so points from before a gap are not joined to the new run.
    m_statusHistory.clear();
    monitorCycle(m_monitoringGeneration.renew());
}

// The first sample at once; then one after another with the pause between the end
// of one and the start of the next.
void WorkspaceState::monitorCycle(Generation::Token monitoring) {
    if (!m_monitoringGeneration.isCurrent(monitoring)) {
        return;
    }
    refreshSystemStatus(m_statusGeneration.current(), [this, monitoring] {
        if (!m_monitoringGeneration.isCurrent(monitoring)) {
            return;
        }
        // The pause begins when the sample has ended, so a slow sample delays the next one and the
        // two never overlap.
        m_cancelSleep = m_sleep->sleep([this, monitoring] {
            if (m_monitoringGeneration.isCurrent(monitoring)) {
                monitorCycle(monitoring);
            }
        });
    });
}

void WorkspaceState::stopMonitoringRun() {
    // The token goes first, so neither a waiting sample nor a pause can carry the loop on while
    // the rest is taken down.
    m_monitoringGeneration.renew();
    if (m_cancelSleep) {
        std::exchange(m_cancelSleep, {})();
    }
    setSystemMonitoring(false);
    // This makes the sample in flight out of date: its report will be dropped even if the job
    // finishes normally.
    m_statusGeneration.renew();
    // The job keeps its bookkeeping until it ends; a new request waits for it.
    if (m_statusTask) {
        m_statusTask->stop.request_stop();
    }
    // A dropped sample does not clear this flag when it ends, so it is cleared here.
    setSystemRefreshing(false);
}

void WorkspaceState::setMonitoringVisible(bool visible) {
    m_monitoringVisible = visible;
}

void WorkspaceState::setSystemMonitoringEnabled(bool enabled) {
    m_systemMonitoringEnabled = enabled;
    emit systemMonitoringEnabledChanged();
}

void WorkspaceState::activityChanged() {
    if (!m_activity->active()) {
        // Stopping leaves the visible flag alone, which is how the loop resumes when the
        // application becomes active again.
        stopMonitoringRun();
    } else if (m_monitoringVisible) {
        startSystemMonitoring();
    }
}

// Maintenance.

void WorkspaceState::setSelectedMaintenance(std::set<MaintenanceTask> tasks) {
    m_selectedMaintenance = std::move(tasks);
    emit selectedMaintenanceChanged();
}

void WorkspaceState::setMaintenancePlan(std::optional<std::vector<MaintenanceTask>> plan) {
    m_maintenancePlan = std::move(plan);
    emit maintenancePlanChanged();
}

void WorkspaceState::cancelMaintenancePlan() {
    if (!m_maintenanceRunning) {
        setMaintenancePlan(std::nullopt);
    }
}

void WorkspaceState::prepareMaintenance() {
    // A plan already on show is not replaced; it has to be cancelled or run first.
    if (!mutationAllowed() || m_maintenanceRunning || m_maintenancePlan) {
        return;
    }
    std::vector<MaintenanceTask> tasks;
    // Walking the full task list gives the plan that list's order, whatever order the tasks were
    // ticked in.
    for (const MaintenanceTask task : allMaintenanceTasks) {
        if (m_selectedMaintenance.contains(task)) {
            tasks.push_back(task);
        }
    }
    if (!tasks.empty()) {
        setMaintenancePlan(std::move(tasks));
    }
}

void WorkspaceState::preparePnpmMaintenance() {
    // This replaces the whole selection, so tasks ticked before are dropped.
    setSelectedMaintenance({MaintenanceTask::pnpmStore});
    navigate(WorkspaceSection::maintenance);
}

// Refused while anything deletes: a cache reset beside a deletion of the same
// caches would race it.
void WorkspaceState::executeMaintenance() {
    if (!mutationAllowed() || smartCleanupBusy() || m_appState.removing() || m_cleanupRemoving ||
        m_maintenanceRunning || !m_maintenancePlan || m_maintenancePlan->empty()) {
        return;
    }
    setMaintenanceRunning(true);
    std::vector<MaintenanceTask> tasks = std::move(*m_maintenancePlan);
    // Moving the tasks out leaves the optional set, and prepareMaintenance() would still see a
    // plan; it has to be reset as well.
    setMaintenancePlan(std::nullopt);
    m_jobs.run(
        std::stop_source(),
        [workspace = m_workspace, tasks = std::move(tasks)](std::stop_token stop) {
            return workspace->runMaintenance(tasks, stop);
        },
        [this](JobOutcome<std::vector<MaintenanceResult>> results) {
            if (!results) {
                setMaintenanceRunning(false);
                setMessage(errorText(results.error()));
                return;
            }
            // The message is made before the next line moves the results away.
            OutcomeMessage outcome = maintenanceOutcome(*results);
            std::vector<MaintenanceResult> merged = std::move(*results);
            merged.insert(merged.end(), m_maintenanceHistory.begin(), m_maintenanceHistory.end());
            // Newest first. New results were placed ahead of the history and the sort is stable,
            // so they stay ahead on equal dates: new 5 with old 5 and 3 gives new 5, old 5, old 3.
            std::ranges::stable_sort(merged, std::ranges::greater{}, &MaintenanceResult::date);
            m_maintenanceHistory = std::move(merged);
            emit maintenanceHistoryChanged();
            setMaintenanceRunning(false);
            setMessage(std::move(outcome.text), outcome.tone);
        });
}

void WorkspaceState::setMaintenanceRunning(bool running) {
    m_maintenanceRunning = running;
    emit maintenanceRunningChanged();
}

void WorkspaceState::setSystemRefreshing(bool refreshing) {
    m_systemRefreshing = refreshing;
    emit systemRefreshingChanged();
}

void WorkspaceState::setSystemMonitoring(bool monitoring) {
    m_systemMonitoring = monitoring;
    emit systemMonitoringChanged();
}

} // namespace sorvel
