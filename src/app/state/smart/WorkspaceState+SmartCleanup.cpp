/*
 * Runs the one-click cleanup of the workspace view model as a file-access check followed by a
 * deletion session. The start clears earlier state and asks for the check; once it answers ready
 * and the retired cleanup jobs have ended, the session runs as a job, and its end publishes the
 * result, records the deletions in the history and gives back the removing flag. Ordinary scans
 * use the same check, and m_accessIntent decides which of the two follows. Late answers are told
 * apart by access generation, pending mode, stop source and session id.
 */
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <chrono>

#include <app/presentation/smart/SmartCleanupResultPresentation.hpp>
#include <app/state/cleanup/CleanupScreenState.hpp>
#include <app/state/workspace/WorkspaceState.hpp>
#include <app/state/workspace/WorkspaceTexts.hpp>

namespace sorvel {

// The session's result with what its screens read of it made on the session's worker,
// never on the GUI thread: the keyed report (its items' keys and size tree) the
// manual page lists and the rows of the report that were kept. They belong to the
// result they were made from and arrive with it, so they are never out of date.
struct SmartCleanupEnd {
    CleanupStreamingResult result;
    SharedCleanupReport report;
    std::vector<std::size_t> savedItems;
};

namespace {

// The refused places a screen shows by name.
constexpr std::size_t shownRefusedPaths = 3;

// A snapshot is newer than the one shown when its sequence is greater; the first one
// counts from 0, since the check's initial progress carries -1.
template <class Progress>
bool isNewer(const std::optional<Progress>& shown, const Progress& snapshot) {
    // With 4 shown, 5 is taken and 4 or 3 is dropped. With nothing shown, 0 is taken and -1 is
    // not; a shown -1 gives way to 0.
    return shown ? shown->sequence < snapshot.sequence : snapshot.sequence >= 0;
}

CleanupScanProgress initialAccessProgress() {
    return CleanupScanProgress{
        CleanupScanProgress::Phase::preparingAccess, std::nullopt, std::nullopt, 0, 0, 0, false, -1};
}

// What a session stopped before its worker reached the service ends with: nothing
// was scanned, nothing deleted, every category left unchecked.
CleanupStreamingResult stoppedBeforeStart(const UUID& sessionID) {
    const Date now = std::chrono::system_clock::now();
    CleanupScanReport report{
        UUID::random(), now, CleanupScanMode::smart, ExclusionScope::clean, {}, {}, {}, {}, {}};
    for (const CleanupCategory category : EnumCases<CleanupCategory>::all) {
        report.categoryStates.emplace(
            category, CleanupCategoryState::partial(std::string(texts::smartCleanupStoppedBeforeStart)));
    }
    CleanupScanProgress scan;
    scan.phase = CleanupScanProgress::Phase::discovering;
    CleanupStreamingProgress progress(sessionID, 0, CleanupStreamingPhase::finalizing, scan, 0, 0, 0, 0, 0,
                                      {}, {});
    // True together with no error text is what makes finishSession settle on stopped rather than
    // failed.
    return CleanupStreamingResult(sessionID, std::move(report), RemovalResult{sessionID, now, {}}, true,
                                  std::nullopt, std::move(progress), {});
}

} // namespace

// Starting: every other operation idle, the consent given; the previous run and every
// scan dropped, then the check with the session as its intent.
void WorkspaceState::startSmartCleanup() {
    // All conditions are read before the first setter, so a refused start leaves the previous
    // result and its report as they were.
    if (!mutationAllowed() || !m_smartCleanupConsent || !m_exclusionsReady || m_exclusionsSaving ||
        smartCleanupBusy() || m_cleanupRemoving || m_appState.removing() || maintenanceRunning()) {
        return;
    }
    // The consent is spent by this start; another run needs a new one.
    setSmartCleanupConsent(false);
    cancelCleanupPlan();
    m_appState.discardPlan();
    closeFileAccess();
    for (const CleanupScanMode mode : EnumCases<CleanupScanMode>::all) {
        stopScan(mode);
    }
    setReport(nullptr, CleanupScanMode::smart);
    setSelection(CleanupSelection(), CleanupScanMode::smart);
    // Result and progress must both be empty before the session: receiveSessionProgress ignores
    // snapshots while a result is held, and an old progress with a high sequence would make the
    // new session's first snapshots look outdated.
    setSmartCleanupResult(std::nullopt);
    setSmartCleanupProgress(std::nullopt);
    setMessage(std::nullopt);
    // Set before the check is asked for, because both the step after the check and runSmartCleanup
    // go on only from preparingAccess.
    setSmartCleanupState(SmartCleanupState::preparingAccess);
    requestFileAccessScan(CleanupScanMode::smart, AccessIntent::streaming);
}

// During the access check a stop cancels the check and returns to ready at once. During a session
// it is only a request: the state becomes stopping and stays so until the session's result
// arrives. A second call while stopping does nothing, since the state is no longer running.
void WorkspaceState::stopSmartCleanup() {
    if (m_smartCleanupState == SmartCleanupState::preparingAccess) {
        cancelFileAccessSetup();
        return;
    }
    if (m_smartCleanupState != SmartCleanupState::running || !m_smartCleanupSessionID) {
        return;
    }
    const auto streaming = std::dynamic_pointer_cast<CleanupStreamingServicing>(m_cleanup);
    if (!streaming) {
        return;
    }
    setSmartCleanupState(SmartCleanupState::stopping);
    // The flag serves a job that has not reached the service yet: it reads the flag just before
    // the call and then ends with stoppedBeforeStart. Once that moment has passed, only the
    // request to the service below has an effect, so both are needed.
    if (m_sessionStopped) {
        m_sessionStopped->store(true);
    }
    // The service's stop never waits, but it takes the service's lock: off this thread.
    m_quickJobs.run(
        std::stop_source(),
        [streaming, id = *m_smartCleanupSessionID](std::stop_token) { streaming->stopSmartCleanup(id); },
        [](JobOutcome<std::monostate>) {});
}

void WorkspaceState::resetSmartCleanup() {
    if (smartCleanupBusy()) {
        return;
    }
    cancelCleanupPlan();
    setSmartCleanupConsent(false);
    setSmartCleanupResult(std::nullopt);
    setSmartCleanupProgress(std::nullopt);
    // Without the id, whatever an earlier session still delivers matches nothing and is dropped.
    m_smartCleanupSessionID.reset();
    setReport(nullptr, CleanupScanMode::smart);
    setSelection(CleanupSelection(), CleanupScanMode::smart);
    setSmartCleanupState(SmartCleanupState::ready);
    setMessage(std::nullopt);
}

// The check.

void WorkspaceState::requestFileAccessScan(CleanupScanMode mode) {
    requestFileAccessScan(mode, AccessIntent::scan);
}

// The integer is a position in EnumCases::all; a value outside that range does nothing.
void WorkspaceState::requestFileAccessScan(int mode) {
    const auto& all = EnumCases<CleanupScanMode>::all;
    if (mode >= 0 && static_cast<std::size_t>(mode) < all.size()) {
        requestFileAccessScan(all[static_cast<std::size_t>(mode)], AccessIntent::scan);
    }
}

void WorkspaceState::requestFileAccessScan(CleanupScanMode mode, AccessIntent intent) {
    // A busy one-click cleanup keeps ordinary scans out. Its own request is exempt, since
    // startSmartCleanup has already set preparingAccess when it asks.
    if (m_cleanupRemoving || m_appState.removing() ||
        (intent != AccessIntent::streaming && smartCleanupBusy())) {
        return;
    }
    // A check already running for this mode is left to finish. One for another mode, or one that
    // ended blocked, is replaced below.
    if (m_pendingFileAccessMode == mode && m_fileAccessChecking) {
        return;
    }
    cancelCleanupPlan();
    // Closing clears the intent and the pending mode and renews the generation. The new values are
    // therefore set, and the token taken, only after it; in the other order the intent would be
    // lost and the token would be stale from the start.
    closeFileAccess();
    m_accessIntent = intent;
    setPendingFileAccessMode(mode);
    setFileAccessChecking(true);
    setFileAccessError(std::nullopt);
    setFileAccessProgress(initialAccessProgress());

    const Generation::Token token = m_accessGeneration.current();
    m_accessTask = std::stop_source();
    // The copy shares its stop state with m_accessTask, so a stop requested through the member
    // still shows in job after closeFileAccess has emptied the member.
    const std::stop_source job = *m_accessTask;
    // Called on the checker's thread: copies and posts, nothing else.
    CleanupScanProgressHandler progress = [self = QPointer(this), mode,
                                           token](const CleanupScanProgress& value) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, mode, token, value] {
                if (WorkspaceState* const state = self.data()) {
                    state->receiveAccessProgress(mode, token, value);
                }
            },
            Qt::QueuedConnection);
    };
    m_jobs.run(
        job,
        [checker = m_accessChecker, progress = std::move(progress)](std::stop_token stop) {
            return checker->checkAccess(progress, stop);
        },
        [this, mode, token, job](JobOutcome<CleanupAccessAssessment> assessment) {
            // A cancelled or replaced check ends here without touching any field, because those
            // may already describe a newer check.
            if (!accessCheckIsCurrent(mode, token, job)) {
                return;
            }
            // The checker never throws; one that did anyway refuses with its words.
            const CleanupAccessAssessment answer =
                assessment ? std::move(*assessment)
                           : CleanupAccessAssessment::blocked(errorText(assessment.error()));
            // A session may have to wait at this point with m_fileAccessChecking still true, so a
            // repeated request for the same mode is ignored meanwhile. Scans and blocked answers
            // go on without the wait.
            if (answer.kind == CleanupAccessAssessment::Kind::ready &&
                m_accessIntent == AccessIntent::streaming) {
                // The session begins only once every retired cleanup job has ended.
                whenCleanupDrained([self = QPointer(this), mode, token, job, answer] {
                    WorkspaceState* const state = self.data();
                    // Asked again after the wait, during which the check may have been cancelled
                    // or replaced.
                    if (state && state->accessCheckIsCurrent(mode, token, job) &&
                        state->m_smartCleanupState == SmartCleanupState::preparingAccess) {
                        state->finishAccessCheck(mode, token, job, answer);
                    }
                });
                return;
            }
            finishAccessCheck(mode, token, job, answer);
        });
}

// Tells whether an answer still belongs to the check being shown. The mode alone would not do:
// after closing a check and asking for the same mode again, the older job's answer would pass for
// the new one's. The generation and the stop state tell the two apart.
bool WorkspaceState::accessCheckIsCurrent(CleanupScanMode mode, Generation::Token token,
                                          const std::stop_source& job) const {
    return !job.stop_requested() && m_accessGeneration.isCurrent(token) && m_pendingFileAccessMode == mode;
}

// Settles a check that is still current. A blocked answer, or a removal that has begun meanwhile,
// keeps the pending mode and the intent, so a retry goes on with the same purpose. A ready answer
// clears both and moves on to the session or the scan.
void WorkspaceState::finishAccessCheck(CleanupScanMode mode, Generation::Token, const std::stop_source&,
                                       const CleanupAccessAssessment& assessment) {
    setFileAccessChecking(false);
    setFileAccessProgress(std::nullopt);
    m_accessTask.reset();
    if (m_cleanupRemoving || m_appState.removing()) {
        setFileAccessError(std::string(texts::waitForRemovalThenCheck));
        return;
    }
    if (assessment.kind == CleanupAccessAssessment::Kind::blocked) {
        // Of 5 refused paths the first 3 are shown, of 2 both; taking the smaller number keeps the
        // end iterator inside the list.
        std::vector<URL> shown(
            assessment.refusedPaths.begin(),
            assessment.refusedPaths.begin() +
                static_cast<std::ptrdiff_t>(std::min(assessment.refusedPaths.size(), shownRefusedPaths)));
        setFileAccessError(assessment.reason, std::move(shown));
        return;
    }
    setPendingFileAccessMode(std::nullopt);
    // Read and cleared in one step, so a later check cannot inherit it. An absent intent compares
    // unequal to streaming and leads to an ordinary scan.
    const std::optional<AccessIntent> intent = std::exchange(m_accessIntent, std::nullopt);
    if (intent == AccessIntent::streaming) {
        runSmartCleanup();
    } else {
        startScan(mode, {});
    }
}

void WorkspaceState::receiveAccessProgress(CleanupScanMode mode, Generation::Token token,
                                           const CleanupScanProgress& progress) {
    // Snapshots are queued apart from the answer, so one may arrive after the check has ended. The
    // checking flag is false by then, and the snapshot is dropped instead of bringing the progress
    // back.
    if (m_accessGeneration.isCurrent(token) && m_fileAccessChecking && m_pendingFileAccessMode == mode &&
        isNewer(m_fileAccessProgress, progress)) {
        setFileAccessProgress(progress);
    }
}

// Closing renews the generation: whatever the stopped check still delivers is stale.
void WorkspaceState::closeFileAccess() {
    if (m_accessTask) {
        m_accessTask->request_stop();
        m_accessTask.reset();
    }
    m_accessGeneration.renew();
    setPendingFileAccessMode(std::nullopt);
    m_accessIntent.reset();
    setFileAccessChecking(false);
    setFileAccessError(std::nullopt);
    setFileAccessProgress(std::nullopt);
}

// For an ordinary scan, closing the check is enough. A one-click run must also go back to ready,
// or it would stay in preparingAccess with no check left to move it on.
void WorkspaceState::cancelFileAccessSetup() {
    closeFileAccess();
    if (m_smartCleanupState == SmartCleanupState::preparingAccess) {
        setSmartCleanupState(SmartCleanupState::ready);
        setSmartCleanupConsent(false);
    }
}

// A pending check is repeated with its own intent, so a blocked one-click run continues as one.
// With no check pending for the mode, only files starts a new one.
void WorkspaceState::retryFileAccessScan(CleanupScanMode mode) {
    if (m_pendingFileAccessMode == mode) {
        requestFileAccessScan(mode, m_accessIntent.value_or(AccessIntent::scan));
    } else if (mode == CleanupScanMode::files) {
        requestFileAccessScan(CleanupScanMode::files, AccessIntent::scan);
    }
}

void WorkspaceState::retryFileAccessScan(int mode) {
    const auto& all = EnumCases<CleanupScanMode>::all;
    if (mode >= 0 && static_cast<std::size_t>(mode) < all.size()) {
        retryFileAccessScan(all[static_cast<std::size_t>(mode)]);
    }
}

void WorkspaceState::retryPendingFileAccess() {
    if (m_pendingFileAccessMode) {
        // Both arguments are copied before the call, which resets the very members they are read
        // from.
        requestFileAccessScan(*m_pendingFileAccessMode, m_accessIntent.value_or(AccessIntent::scan));
    }
}

// Does nothing without a pending check or while one is running. After a blocked answer the mode is
// still pending, so the check runs again with the same intent.
void WorkspaceState::recheckPendingFileAccess() {
    if (m_pendingFileAccessMode && !m_fileAccessChecking && !m_cleanupRemoving) {
        requestFileAccessScan(*m_pendingFileAccessMode, m_accessIntent.value_or(AccessIntent::scan));
    }
}

// The session.

void WorkspaceState::failSmartCleanup(std::string message) {
    setSmartCleanupState(SmartCleanupState::failed);
    setMessage(std::move(message));
}

void WorkspaceState::runSmartCleanup() {
    // The conditions of the start are asked again, since time has passed with the check and the
    // wait for other jobs. Consent is left out because the start has spent it, and a refusal is
    // reported here because the run has already been shown as begun.
    if (!mutationAllowed() || m_smartCleanupState != SmartCleanupState::preparingAccess ||
        !m_exclusionsReady || m_exclusionsSaving || m_cleanupRemoving || m_appState.removing() ||
        maintenanceRunning()) {
        failSmartCleanup(std::string(texts::smartCleanupCannotStart));
        return;
    }
    const auto streaming = std::dynamic_pointer_cast<CleanupStreamingServicing>(m_cleanup);
    // Tested before the session id and the removing flag are set, so this failure has nothing to
    // give back.
    if (!streaming) {
        failSmartCleanup(std::string(texts::smartCleanupUnsupported));
        return;
    }
    const UUID sessionID = UUID::random();
    m_smartCleanupSessionID = sessionID;
    setSmartCleanupState(SmartCleanupState::running);
    m_appState.discardPlan();
    // Until the session's job ends the uninstaller counts as removing: neither screen
    // starts another deletion. Every way the job ends gives it back (endSession).
    m_appState.setRemoving(true);
    m_smartSessionRunning = true;
    // Each session has a flag of its own, shared with its job, so emptying the member in
    // endSession does not take it from a job that still holds it.
    m_sessionStopped = std::make_shared<std::atomic<bool>>(false);
    // A slot shared by the job and finishSession. It carries the list of deletions separately from
    // the job's outcome, which is lost if the job throws.
    auto unrecorded = std::make_shared<std::optional<RemovalResult>>();
    m_unrecordedSession = unrecorded;

    CleanupStreamingProgressHandler progress = [self =
                                                    QPointer(this)](const CleanupStreamingProgress& value) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, value] {
                if (WorkspaceState* const state = self.data()) {
                    state->receiveSessionProgress(value);
                }
            },
            Qt::QueuedConnection);
    };
    // The session is never stopped through its token: a stop is a request to the
    // service (stopSmartCleanup), and the session ends with the service's result.
    m_jobs.run(
        std::stop_source(std::nostopstate),
        [streaming, sessionID, applications = m_appState.apps(), progress = std::move(progress),
         stopped = m_sessionStopped, starting = m_smartSessionStarting, unrecorded](std::stop_token) {
            // Runs before the stop flag is read, so a stop made during this call still keeps the
            // session from reaching the service.
            if (starting) {
                starting();
            }
            CleanupStreamingResult result =
                stopped->load()
                    ? stoppedBeforeStart(sessionID)
                    : streaming->runSmartCleanup(sessionID, applications, progress, std::stop_token());
            *unrecorded = result.removalResult;
            // The removal result is stored in the slot before these steps. If making the report or
            // the kept rows throws, the deletions already made can still be recorded.
            SharedCleanupReport report = KeyedCleanupReport::make(result.report);
            std::vector<std::size_t> saved = savedItems(result);
            // The result is moved only now, after the report and the rows have been made from it.
            return SmartCleanupEnd{std::move(result), std::move(report), std::move(saved)};
        },
        [this, sessionID](JobOutcome<SmartCleanupEnd> outcome) {
            finishSession(sessionID, std::move(outcome));
        });
}

void WorkspaceState::receiveSessionProgress(const CleanupStreamingProgress& progress) {
    // Snapshots still count while stopping, because the service works on until it returns its
    // result. The result is tested beside the state since the state stays running or stopping
    // until the history has answered, and a late snapshot would otherwise replace the final
    // progress.
    if (m_smartCleanupSessionID == progress.sessionID && !m_smartCleanupResult &&
        (m_smartCleanupState == SmartCleanupState::running ||
         m_smartCleanupState == SmartCleanupState::stopping) &&
        isNewer(m_smartCleanupProgress, progress)) {
        setSmartCleanupProgress(progress);
    }
}

// A failed job of the current session leads to the failed state with its message; a session that
// is no longer current changes neither state nor message. In both cases deletions found in the
// slot are still recorded. A delivered result is published in two parts, the second after the
// history's answer. Each way must reach endSession, or the uninstaller would go on counting as
// removing.
void WorkspaceState::finishSession(const UUID& sessionID, JobOutcome<SmartCleanupEnd> outcome) {
    // Delivered: the history is told below (or the result was not current, or the job
    // failed after the service had answered, and then its deletions are still
    // recorded here).
    std::optional<RemovalResult> unrecorded;
    if (m_unrecordedSession) {
        unrecorded = std::exchange(*m_unrecordedSession, std::nullopt);
        m_unrecordedSession.reset();
    }
    const bool current = m_smartCleanupSessionID == sessionID;
    if (!outcome || !current) {
        if (!outcome && current) {
            setSmartCleanupConsent(false);
            failSmartCleanup(errorText(outcome.error()));
        }
        if (unrecorded) {
            m_resultOrigin = ResultOrigin{unrecorded->id, CleanupScanMode::smart};
            m_appState.recordRemovalResult(*unrecorded);
        }
        endSession();
        return;
    }
    SmartCleanupEnd& ended = *outcome;
    // From here until the history has answered there is no smart report, and the selection made on
    // the old one goes with it.
    setReport(nullptr, CleanupScanMode::smart);
    setSelection(CleanupSelection(), CleanupScanMode::smart);
    // Read before the next line moves the result away. The direct assignment skips the sequence
    // test, so the session's final progress is shown whatever its number.
    setSmartCleanupProgress(ended.result.progress);
    setSmartCleanupResult(std::move(ended.result), std::move(ended.savedItems));
    // The history's answer to what was deleted drops those paths from every report;
    // the session's own report, the items left to the user, is shown after it.
    m_resultOrigin = ResultOrigin{m_smartCleanupResult->removalResult.id, CleanupScanMode::smart};
    // The callback takes the report over for itself, because the outcome it comes from is gone
    // once this function has returned.
    m_appState.recordRemovalResult(m_smartCleanupResult->removalResult, [self = QPointer(this), sessionID,
                                                                         report = std::move(ended.report)] {
        WorkspaceState* const state = self.data();
        // If the session or its result is no longer the one recorded, nothing more is published,
        // but the removing flag is still given back.
        if (!state || state->m_smartCleanupSessionID != sessionID || !state->m_smartCleanupResult) {
            if (state) {
                state->endSession();
            }
            return;
        }
        const CleanupStreamingResult& result = *state->m_smartCleanupResult;
        state->setReport(report, CleanupScanMode::smart);
        state->setSelection(CleanupSelection(), CleanupScanMode::smart);
        state->setSmartCleanupConsent(false);
        // An error outranks a stop: a session that was stopped and also carries an error text ends
        // as failed.
        state->setSmartCleanupState(result.errorMessage ? SmartCleanupState::failed
                                    : result.stopped    ? SmartCleanupState::stopped
                                                        : SmartCleanupState::completed);
        std::string message = result.errorMessage.value_or(std::string());
        // A session error A and a history error B become A, a line break, B; B alone has no
        // leading break, and with neither the message is cleared. A history error does not change
        // the state set above, so a completed session can still carry a message.
        if (const std::optional<std::string>& historyError = state->m_appState.historyError()) {
            message += (message.empty() ? "" : "\n") + *historyError;
        }
        state->setMessage(message.empty() ? std::nullopt : std::optional(std::move(message)));
        // Comes last, so report, state and message are in place before other deletions are let in
        // again.
        state->endSession();
    });
}

// Takes back what runSmartCleanup set up. The removing flag is lowered last, so whatever reacts to
// it finds the session already marked as ended.
void WorkspaceState::endSession() {
    m_smartSessionRunning = false;
    m_sessionStopped.reset();
    m_appState.setRemoving(false);
}

// Published setters: every assignment is announced, the same value included.

void WorkspaceState::setSmartCleanupState(SmartCleanupState state) {
    m_smartCleanupState = state;
    emit smartCleanupStateChanged();
}

// No consent step over a running session: its start would be refused in silence.
void WorkspaceState::setSmartCleanupConsent(bool consent) {
    m_smartCleanupConsent = consent && !smartCleanupBusy();
    emit smartCleanupConsentChanged();
}

void WorkspaceState::openSmartCleanup() {
    navigate(WorkspaceSection::clean);
    selectCleanTab(CleanTab::smart);
    // During a run the setter would turn the consent into false anyway; skipping the call also
    // spares its signal.
    if (!smartCleanupBusy()) {
        setSmartCleanupConsent(true);
    }
}

void WorkspaceState::setSmartCleanupProgress(std::optional<CleanupStreamingProgress> progress) {
    m_smartCleanupProgress = std::move(progress);
    emit smartCleanupProgressChanged();
}

void WorkspaceState::setSmartCleanupResult(std::optional<CleanupStreamingResult> result,
                                           std::vector<std::size_t> savedItems) {
    m_smartCleanupResult = std::move(result);
    // The member is tested because the parameter has been moved from. The rows are positions in
    // the result's report, so they are dropped when there is no result, and both are set before
    // the signal because the rows model reads them together.
    m_smartCleanupSavedItems = m_smartCleanupResult ? std::move(savedItems) : std::vector<std::size_t>();
    emit smartCleanupResultChanged();
}

void WorkspaceState::setPendingFileAccessMode(std::optional<CleanupScanMode> mode) {
    m_pendingFileAccessMode = mode;
    emit pendingFileAccessModeChanged();
}

void WorkspaceState::setFileAccessChecking(bool checking) {
    m_fileAccessChecking = checking;
    emit fileAccessCheckingChanged();
}

// Error and places are replaced as a pair before the one signal, so a new error does not stand
// beside the places of an earlier one.
void WorkspaceState::setFileAccessError(std::optional<std::string> error, std::vector<URL> refusedPaths) {
    m_fileAccessError = std::move(error);
    m_fileAccessRefusedPaths = std::move(refusedPaths);
    emit fileAccessErrorChanged();
}

void WorkspaceState::setFileAccessProgress(std::optional<CleanupScanProgress> progress) {
    m_fileAccessProgress = std::move(progress);
    emit fileAccessProgressChanged();
}

// The list is already cut when finishAccessCheck stores it, so a blocked check yields at most 3
// texts here.
QStringList WorkspaceState::fileAccessRefusedPathTexts() const {
    QStringList paths;
    for (const URL& url : m_fileAccessRefusedPaths) {
        paths.append(qString(url.path()));
    }
    return paths;
}

// The sheets draw the check with the scan's progress card, in its access-only form.
QVariantMap WorkspaceState::fileAccessProgressFace() const {
    return CleanupScreenState::progressFace(m_fileAccessProgress, true);
}

} // namespace sorvel
