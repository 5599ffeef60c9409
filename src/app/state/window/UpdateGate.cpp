#include <mutex>

#include <app/state/common/QtStrings.hpp>
#include <app/state/uninstaller/AppState.hpp>
#include <app/state/window/UpdateGate.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

namespace sorvel {

// What the controller's callback reaches: the gate while it lives. The gate is
// posted to only under the lock, and it empties the box under the same lock before
// it goes, so a post either comes before (and Qt drops it with the gate) or finds
// no gate.
struct UpdateGate::Mailbox {
    std::mutex mutex;
    UpdateGate* gate = nullptr;
};

UpdateGate::UpdateGate(std::weak_ptr<AppUpdateController> controller, AppState& appState,
                       WorkspaceState& workspace, ApplicationActivity& activity,
                       std::chrono::milliseconds checkInterval, QObject* parent)
    : QObject(parent), m_controller(std::move(controller)), m_appState(appState), m_workspace(workspace),
      m_mailbox(std::make_shared<Mailbox>()) {
    m_mailbox->gate = this;
    m_timer.setInterval(checkInterval);
    connect(&m_timer, &QTimer::timeout, this, &UpdateGate::periodicCheck);
    // The activity announces only its edges, so the first state never counts.
    connect(&activity, &ApplicationActivity::activeChanged, this, [this, &activity] {
        if (activity.active()) {
            periodicCheck();
        }
    });
    connect(&m_appState, &AppState::removingChanged, this, &UpdateGate::updateBusy);
    connect(&m_appState, &AppState::startupBusyItemIDChanged, this, &UpdateGate::updateBusy);
    connect(&m_workspace, &WorkspaceState::cleanupRemovingChanged, this, &UpdateGate::updateBusy);
    connect(&m_workspace, &WorkspaceState::maintenanceRunningChanged, this, &UpdateGate::updateBusy);
    connect(&m_workspace, &WorkspaceState::smartCleanupStateChanged, this, &UpdateGate::updateBusy);
    m_busy = updateGateBusy({m_appState.removing(), m_workspace.cleanupRemoving(),
                             m_workspace.maintenanceRunning(), m_workspace.smartCleanupState(),
                             m_appState.startupBusyItemID().has_value()});
    if (const auto strong = m_controller.lock()) {
        strong->setOnChange([mailbox = m_mailbox] {
            const std::lock_guard lock(mailbox->mutex);
            if (mailbox->gate != nullptr) {
                QMetaObject::invokeMethod(mailbox->gate, "pull", Qt::QueuedConnection);
            }
        });
        m_state = strong->state();
    }
}

UpdateGate::~UpdateGate() {
    {
        const std::lock_guard lock(m_mailbox->mutex);
        m_mailbox->gate = nullptr;
    }
    if (const auto strong = m_controller.lock()) {
        strong->setOnChange({});
    }
}

void UpdateGate::start() {
    if (const auto strong = m_controller.lock()) {
        strong->startIfNeeded();
    }
    m_timer.start();
}

void UpdateGate::periodicCheck() {
    if (const auto strong = m_controller.lock()) {
        strong->refresh();
    }
}

void UpdateGate::checkManually() {
    if (const auto strong = m_controller.lock()) {
        strong->checkManually();
    }
}

void UpdateGate::openDownload() {
    if (const auto strong = m_controller.lock()) {
        strong->openDownload();
    }
}

void UpdateGate::dismissSheet() {
    if (const auto strong = m_controller.lock()) {
        const std::optional<std::string> failure = strong->dismissRecommendation();
        strong->setPresentsManualResult(false);
        // The sheet closes all the same: the dismissal holds for this run.
        if (failure) {
            m_workspace.setMessage(*failure + ". Обновление будет предложено снова при следующем запуске.");
        }
    }
}

void UpdateGate::closeResult() {
    if (const auto strong = m_controller.lock()) {
        strong->setPresentsManualResult(false);
    }
}

void UpdateGate::pull() {
    const auto strong = m_controller.lock();
    if (!strong) {
        return;
    }
    const UpdateRequirement before = m_state.requirement;
    m_state = strong->state();
    // An access setup waits for the user; with an update required it could lead
    // nowhere, so it ends. A cleanup that already runs is let finish.
    if (m_state.requirement == UpdateRequirement::required && before != UpdateRequirement::required &&
        m_workspace.smartCleanupState() == SmartCleanupState::preparingAccess) {
        m_workspace.cancelFileAccessSetup();
    }
    emit changed();
}

void UpdateGate::updateBusy() {
    m_busy = updateGateBusy({m_appState.removing(), m_workspace.cleanupRemoving(),
                             m_workspace.maintenanceRunning(), m_workspace.smartCleanupState(),
                             m_appState.startupBusyItemID().has_value()});
    emit changed();
}

UpdateGateShape UpdateGate::shape() const noexcept {
    return updateGateShape({m_state.requirement, m_busy, m_state.initialCheckPending,
                            m_state.showsRecommendation, m_state.presentsManualResult,
                            m_state.policy.has_value()});
}

QString UpdateGate::statusText() const {
    return qOptionalString(m_state.status);
}

QString UpdateGate::latestVersion() const {
    return m_state.policy ? qString(m_state.policy->latestVersion) : QString();
}

QString UpdateGate::policyMessage() const {
    return m_state.policy ? qOptionalString(m_state.policy->message) : QString();
}

bool UpdateGate::canPickApplication() const noexcept {
    return sorvel::canPickApplication(m_state.initialCheckPending, m_state.requirement);
}

bool UpdateGate::canRefresh() const noexcept {
    return canRefreshSection(m_state.requirement);
}

} // namespace sorvel
