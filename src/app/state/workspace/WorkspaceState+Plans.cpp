#include <algorithm>

#include <app/presentation/window/OutcomeMessage.hpp>
#include <app/state/workspace/WorkspaceState.hpp>
#include <app/state/workspace/WorkspaceTexts.hpp>
#include <core/service/CleanupService.hpp>
#include <platform/Error.hpp>

namespace sorvel {
namespace {

bool isCancellation(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

bool WorkspaceState::isBusyRemoval(const RemovalResult& result) {
    return !result.items.empty() && std::ranges::all_of(result.items, [](const RemovalItemResult& item) {
        return item.status.kind == RemovalStatus::Kind::skipped && item.status.reason == texts::cleanupBusy;
    });
}

void WorkspaceState::prepare(SharedCleanupReport report, std::set<std::string> ids) {
    if (!mutationAllowed() || !m_exclusionsReady || m_exclusionsSaving || smartCleanupBusy() ||
        m_appState.removing() || m_cleanupRemoving || m_maintenanceRunning || m_cleanupPlan || ids.empty() ||
        !report) {
        return;
    }
    const std::optional<PreparationGate::Token> token = m_preparationGate.begin();
    if (!token) {
        return;
    }
    setCleanupPreparing(true);
    setMessage(std::nullopt);
    clearSkippedItems();
    startPreparation(
        std::move(report), [ids = std::move(ids)] { return ids; }, *token, nullptr);
}

void WorkspaceState::prepareActiveSelection() {
    const ModeState& mine = state(activeCleanupMode());
    if (!mutationAllowed() || !m_exclusionsReady || m_exclusionsSaving || smartCleanupBusy() ||
        m_appState.removing() || m_cleanupRemoving || m_maintenanceRunning || m_cleanupPlan ||
        mine.selection.empty() || !mine.report) {
        return;
    }
    const std::optional<PreparationGate::Token> token = m_preparationGate.begin();
    if (!token) {
        return;
    }
    setCleanupPreparing(true);
    setMessage(std::nullopt);
    clearSkippedItems();
    // The ids of a large selection are gathered on the worker, not on this thread.
    startPreparation(
        mine.report,
        [report = mine.report, selection = mine.selection] {
            std::set<std::string> ids;
            selection.forEach([&](std::size_t row) { ids.insert(report->items()[row].id); });
            return ids;
        },
        *token, nullptr);
}

// The preparation job, first or again after an item was taken out of `replaced`
// (which the service then forgets before the new one is made).
void WorkspaceState::startPreparation(SharedCleanupReport report, SelectionIDs ids,
                                      PreparationGate::Token token,
                                      std::shared_ptr<const CleanupRemovalPlan> replaced) {
    m_preparationTask = TrackedJob();
    const TrackedJob job = *m_preparationTask;
    const bool replacing = replaced != nullptr;
    m_jobs.run(
        job.stop,
        [cleanup = m_cleanup, report, ids = std::move(ids), replaced = std::move(replaced),
         base = m_skippedItems](std::stop_token stop) {
            if (replaced) {
                cleanup->cancel(replaced->id);
                if (stop.stop_requested()) {
                    throw CancellationError();
                }
            }
            std::shared_ptr<const CleanupRemovalPlan> plan;
            bool unavailable = false;
            try {
                plan = sharedList(cleanup->prepare(report->report(), ids(), stop));
            } catch (const CleanupPreparationUnavailable& refused) {
                // No item survived: the empty plan is shown with the reasons.
                plan = sharedList(refused.plan());
                unavailable = true;
            }
            // Everything that reads each item is made here, beside the plan.
            return preparedPlan(std::move(plan), unavailable, *report, base, replaced);
        },
        [this, token, job, report, replacing](JobOutcome<PreparedPlan> prepared) {
            const bool current = !job.stop.stop_requested() && m_preparationGate.accepts(token);
            if (prepared) {
                if (current) {
                    presentCleanupPlan(std::move(*prepared), report);
                } else if (!prepared->unavailable) {
                    cancelInService(prepared->plan->id);
                }
            } else {
                failPreparation(token, replacing, report->report().mode, prepared.error());
            }
            job.completion->finish();
        });
}

// Why the plan was refused (for a chosen folder, the first item's own reason) tells
// of that screen's list: it is shown there, not beside another screen's.
void WorkspaceState::failPreparation(PreparationGate::Token token, bool replacing, CleanupScanMode mode,
                                     const std::exception_ptr& error) {
    if (!m_preparationGate.accepts(token)) {
        return;
    }
    m_preparationGate.current.reset();
    m_preparationTask.reset();
    setCleanupPreparing(false);
    if (replacing) {
        setCleanupPlan(nullptr);
        m_preparedReport.reset();
        clearSkippedItems();
    }
    if (!isCancellation(error)) {
        showMessage(errorText(error), MessageTone::warning, mode);
    }
}

void WorkspaceState::presentCleanupPlan(PreparedPlan prepared, SharedCleanupReport report) {
    m_preparationGate.current.reset();
    m_preparationTask.reset();
    m_preparedReport = std::move(report);
    // Both are in place before either is announced, so that the sheet takes them in
    // one step. Either way the new skips hold the ones shown first.
    prepared.facts.skipsBefore = m_skippedItems;
    m_skippedItems = prepared.base == m_skippedItems
                         ? std::move(prepared.skipped)
                         : mergedSkips(m_skippedItems, prepared.plan->skippedItems);
    m_cleanupPlan = std::move(prepared.plan);
    m_cleanupPlanRows = std::move(prepared.rows);
    m_cleanupPlanFacts = std::make_shared<const CleanupPlanFacts>(std::move(prepared.facts));
    emit cleanupPreparationSkippedItemsChanged();
    emit cleanupPlanChanged();
    // Told last: a first plan's preparation never reads as over before its plan is
    // in, so that the sheet made ahead for it is kept.
    setCleanupPreparing(false);
}

void WorkspaceState::removeFromCleanupPlan(const std::string& id) {
    if (m_cleanupRemoving || m_cleanupPreparing || !m_cleanupPlan || !m_preparedReport) {
        return;
    }
    const std::shared_ptr<const CleanupRemovalPlan> plan = m_cleanupPlan;
    // The selection of the report's mode follows the plan.
    const CleanupScanMode mode = m_preparedReport->report().mode;
    const ModeState& mine = state(mode);
    std::optional<CleanupSelection> selection;
    bool remaining = false;
    if (m_cleanupPlanRows && mine.report == m_preparedReport) {
        // Every item is a row of its own: the item is in the plan when its row is.
        const std::optional<std::size_t> row = mine.report->indexOf(id);
        if (!row || !m_cleanupPlanRows->contains(*row)) {
            return;
        }
        selection = *m_cleanupPlanRows;
        selection->erase(*row);
        remaining = !selection->empty();
    } else {
        if (std::ranges::none_of(plan->items, [&](const CleanupCandidate& item) { return item.id == id; })) {
            return;
        }
        selection.emplace(mine.report ? mine.report->items().size() : 0);
        for (const CleanupCandidate& item : plan->items) {
            if (item.id == id) {
                continue;
            }
            remaining = true;
            if (mine.report) {
                if (const auto row = mine.report->indexOf(item.id)) {
                    selection->insert(*row);
                }
            }
        }
    }
    setSelection(std::move(*selection), mode);
    if (!remaining) {
        cancelCleanupPlan();
        return;
    }
    const std::optional<PreparationGate::Token> token = m_preparationGate.begin();
    if (!token) {
        return;
    }
    setCleanupPreparing(true);
    startPreparation(
        m_preparedReport,
        [plan, id] {
            std::set<std::string> ids;
            for (const CleanupCandidate& item : plan->items) {
                if (item.id != id) {
                    ids.insert(item.id);
                }
            }
            return ids;
        },
        *token, plan);
}

void WorkspaceState::cancelCleanupPlan() {
    if (m_cleanupRemoving) {
        return;
    }
    m_preparationGate.current.reset();
    retireCleanupTask(m_preparationTask);
    setCleanupPreparing(false);
    m_preparedReport.reset();
    clearSkippedItems();
    const std::shared_ptr<const CleanupRemovalPlan> plan = std::exchange(m_cleanupPlan, nullptr);
    m_cleanupPlanRows.reset();
    m_cleanupPlanFacts.reset();
    emit cleanupPlanChanged();
    if (plan) {
        cancelInService(plan->id);
    }
}

// The service forgets a plan off this thread: a cancel may wait for the service's
// lock while a deletion holds it.
void WorkspaceState::cancelInService(const UUID& planID) {
    m_quickJobs.run(
        std::stop_source(), [cleanup = m_cleanup, planID](std::stop_token) { cleanup->cancel(planID); },
        [](JobOutcome<std::monostate>) {});
}

void WorkspaceState::retireCleanupTask(std::optional<TrackedJob>& job) {
    if (!job) {
        return;
    }
    const std::shared_ptr<JobCompletion> previous = m_pendingCleanupDrain;
    const Generation::Token generation = m_cleanupDrainGeneration.renew();
    auto drain = std::make_shared<JobCompletion>();
    m_pendingCleanupDrain = drain;
    auto awaitRetired = [this, generation, drain, retired = job->completion] {
        retired->whenDone([this, generation, drain] {
            if (m_cleanupDrainGeneration.isCurrent(generation)) {
                m_pendingCleanupDrain.reset();
            }
            drain->finish();
        });
    };
    if (previous) {
        previous->whenDone(std::move(awaitRetired));
    } else {
        awaitRetired();
    }
    job->stop.request_stop();
    job.reset();
}

void WorkspaceState::whenCleanupDrained(std::function<void()> waiter) {
    if (m_pendingCleanupDrain) {
        m_pendingCleanupDrain->whenDone(std::move(waiter));
    } else {
        waiter();
    }
}

void WorkspaceState::executeCleanup() {
    // Maintenance tasks touch the same folders a plan deletes from. A running deletion
    // has taken the plan, and no plan is made while it runs, so the missing plan
    // refuses a second call as well as the removing flag does.
    if (!mutationAllowed() || smartCleanupBusy() || m_appState.removing() || m_cleanupRemoving ||
        m_maintenanceRunning || m_cleanupPreparing || !m_cleanupPlan || m_cleanupPlan->items.empty()) {
        return;
    }
    const UUID planID = m_cleanupPlan->id;
    // The result belongs to the screen whose report the plan was made of.
    const CleanupScanMode mode = m_preparedReport ? m_preparedReport->report().mode : activeCleanupMode();
    SharedCleanupReport planReport = std::exchange(m_preparedReport, nullptr);
    setCleanupRemoving(true);
    setCleanupPlan(nullptr);
    clearSkippedItems();
    auto unrecorded = std::make_shared<std::optional<RemovalResult>>();
    m_unrecordedRemoval = unrecorded;
    // A deletion is never stopped: once begun it finishes, also when this object goes.
    m_jobs.run(
        std::stop_source(),
        [cleanup = m_cleanup, planID, unrecorded](std::stop_token) { *unrecorded = cleanup->remove(planID); },
        [this, planID, mode, planReport = std::move(planReport),
         unrecorded](JobOutcome<std::monostate> removed) {
            std::optional<RemovalResult> result = std::exchange(*unrecorded, std::nullopt);
            if (m_unrecordedRemoval == unrecorded) {
                m_unrecordedRemoval.reset();
            }
            if (!removed || !result) {
                setCleanupRemoving(false);
                setMessage(errorText(removed ? std::exception_ptr() : removed.error()));
                return;
            }
            finishRemoval(planID, mode, planReport, std::move(*result));
        });
}

void WorkspaceState::finishRemoval(const UUID& planID, CleanupScanMode mode,
                                   const SharedCleanupReport& planReport, RemovalResult result) {
    if (isBusyRemoval(result)) {
        // Nothing was attempted: no history entry, the plan is not left behind in the
        // service, and the user reads why.
        cancelInService(planID);
        setCleanupRemoving(false);
        setMessage(std::string(texts::cleanupBusy));
        return;
    }
    m_resultOrigin = ResultOrigin{result.id, mode};
    OutcomeMessage outcome = cleanupOutcome(result);
    dropPlanReport(mode, planReport, result);
    // The deletion is over once its result is known. Keeping it rewrites the whole
    // history file, seconds for a long history, and the user is not kept waiting for
    // that: a failure to keep it is added to the outcome when it is known.
    m_appState.recordRemovalResult(std::move(result), [self = QPointer(this), outcome, mode] {
        if (WorkspaceState* const state = self.data()) {
            state->addHistoryFailure(outcome, mode);
        }
    });
    setCleanupRemoving(false);
    showMessage(outcome.text, outcome.tone, mode);
}

// The report the plan was made of lists what the deletion removed: it goes with the
// outcome, so that the screen never shows the outcome beside rows that are gone. The
// lookup of the other reports that share a deleted path would drop it too, but only
// once its answer comes, which may take seconds for a large result.
void WorkspaceState::dropPlanReport(CleanupScanMode mode, const SharedCleanupReport& planReport,
                                    const RemovalResult& result) {
    const bool deletedAny = std::ranges::any_of(result.items, [](const RemovalItemResult& item) {
        return item.status.kind == RemovalStatus::Kind::deleted;
    });
    if (!deletedAny || !planReport || state(mode).report != planReport) {
        return;
    }
    setReport(nullptr, mode);
    setSelection(CleanupSelection(), mode);
    if (mode == CleanupScanMode::disk) {
        setDiskReport(std::nullopt);
    }
}

// The outcome then reads as a warning, unless another message took its place.
void WorkspaceState::addHistoryFailure(const OutcomeMessage& outcome, CleanupScanMode mode) {
    const std::optional<std::string>& historyError = m_appState.historyError();
    if (historyError && m_message == outcome.text) {
        showMessage(outcome.text + "\n" + *historyError, MessageTone::warning, mode);
    }
}

std::optional<CleanupScanMode> WorkspaceState::resultMode(const UUID& resultID) const noexcept {
    if (m_resultOrigin && m_resultOrigin->id == resultID) {
        return m_resultOrigin->mode;
    }
    return std::nullopt;
}

bool WorkspaceState::resultSuperseded(const UUID& resultID) const noexcept {
    return m_resultOrigin && m_resultOrigin->id == resultID && m_resultOrigin->superseded;
}

// A folder scan's tab shows one folder at a time: once another is chosen, or the tab
// scans again, the last deletion's result and outcome there tell of a list no longer
// shown. They stay in the history.
void WorkspaceState::supersedeResult(CleanupScanMode mode) {
    if (mode != CleanupScanMode::projects && mode != CleanupScanMode::installers) {
        return;
    }
    if (m_messageMode == mode) {
        setMessage(std::nullopt);
    }
    if (m_resultOrigin && m_resultOrigin->mode == mode && !m_resultOrigin->superseded) {
        m_resultOrigin->superseded = true;
        emit resultSupersededChanged();
    }
}

void WorkspaceState::setCleanupPlan(std::shared_ptr<const CleanupRemovalPlan> plan) {
    m_cleanupPlan = std::move(plan);
    m_cleanupPlanRows.reset();
    m_cleanupPlanFacts.reset();
    emit cleanupPlanChanged();
}

void WorkspaceState::clearSkippedItems() {
    m_skippedItems = sharedList(std::vector<CleanupPreparationSkip>());
    emit cleanupPreparationSkippedItemsChanged();
}

void WorkspaceState::setCleanupPreparing(bool preparing) {
    m_cleanupPreparing = preparing;
    emit cleanupPreparingChanged();
}

void WorkspaceState::setCleanupRemoving(bool removing) {
    m_cleanupRemoving = removing;
    emit cleanupRemovingChanged();
}

} // namespace sorvel
