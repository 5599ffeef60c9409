#pragma once

// The update controller as the window sees it. The controller calls back from its
// own check thread; the gate copies its state on the GUI thread (a queued call) and
// publishes it with what follows from it: the blocking screen, the strip, the sheet
// and the menu's enabled commands (UpdateGateTable). It starts the controller's
// first check, asks for a throttled check every interval and whenever the
// application becomes active again, and ends a smart cleanup's access setup when an
// update turns required during it.
//
// The gate holds the controller weakly: when it is gone the gate keeps its last
// state, and its calls do nothing. Its callback on the controller is cleared before
// the gate goes, and a call already under way finds the gate gone.

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

#include <app/state/common/ApplicationActivity.hpp>
#include <app/state/window/UpdateGateTable.hpp>
#include <system/update/AppUpdateController.hpp>

namespace sorvel {

class AppState;
class WorkspaceState;

class UpdateGate final : public QObject {
    Q_OBJECT
    // UpdateRequirement as its integer value: none 0, recommended 1, required 2.
    Q_PROPERTY(int requirement READ requirementValue NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool initialCheckPending READ initialCheckPending NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(QString status READ statusText NOTIFY changed)
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY changed)
    Q_PROPERTY(bool hasPolicy READ hasPolicy NOTIFY changed)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY changed)
    Q_PROPERTY(QString policyMessage READ policyMessage NOTIFY changed)
    Q_PROPERTY(bool hasPolicyMessage READ hasPolicyMessage NOTIFY changed)
    Q_PROPERTY(bool presentsManualResult READ presentsManualResult NOTIFY changed)
    // The shape: the blocking screen, the strip (UpdateGateStrip: none 0, required 1,
    // checking 2) and the sheet (UpdateGateSheet: none 0, update 1, result 2).
    Q_PROPERTY(bool blocking READ blocking NOTIFY changed)
    Q_PROPERTY(int strip READ stripValue NOTIFY changed)
    Q_PROPERTY(int sheet READ sheetValue NOTIFY changed)
    Q_PROPERTY(bool canPickApplication READ canPickApplication NOTIFY changed)
    Q_PROPERTY(bool canRefresh READ canRefresh NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds defaultCheckInterval{60'000};

    UpdateGate(std::weak_ptr<AppUpdateController> controller, AppState& appState, WorkspaceState& workspace,
               ApplicationActivity& activity, std::chrono::milliseconds checkInterval = defaultCheckInterval,
               QObject* parent = nullptr);
    ~UpdateGate() override;
    UpdateGate(const UpdateGate&) = delete;
    UpdateGate& operator=(const UpdateGate&) = delete;

    // When the window is shown: the controller's one first check and the timer.
    Q_INVOKABLE void start();

    // The menu's "Проверить обновления…" and the update screen's retry.
    Q_INVOKABLE void checkManually();
    Q_INVOKABLE void openDownload();
    // "Позже", or the user closed the sheet: this build is not offered again, and
    // the manual result is no longer shown. When the dismissal cannot be written,
    // the window's message says that the offer comes back at the next start.
    Q_INVOKABLE void dismissSheet();
    // The result panel's "Закрыть".
    Q_INVOKABLE void closeResult();

    const AppUpdateController::State& state() const noexcept { return m_state; }
    UpdateGateShape shape() const noexcept;
    bool busy() const noexcept { return m_busy; }
    // Whether the periodic timer runs; for tests.
    bool timerActive() const noexcept { return m_timer.isActive(); }
    std::chrono::milliseconds checkInterval() const { return m_timer.intervalAsDuration(); }

    int requirementValue() const noexcept { return static_cast<int>(m_state.requirement); }
    bool initialCheckPending() const noexcept { return m_state.initialCheckPending; }
    bool checking() const noexcept { return m_state.checking; }
    QString statusText() const;
    bool hasStatus() const noexcept { return m_state.status.has_value(); }
    bool hasPolicy() const noexcept { return m_state.policy.has_value(); }
    QString latestVersion() const;
    QString policyMessage() const;
    bool hasPolicyMessage() const noexcept { return m_state.policy && m_state.policy->message; }
    bool presentsManualResult() const noexcept { return m_state.presentsManualResult; }
    bool blocking() const noexcept { return shape().content == UpdateGateContent::blocking; }
    int stripValue() const noexcept { return static_cast<int>(shape().strip); }
    int sheetValue() const noexcept { return static_cast<int>(shape().sheet); }
    bool canPickApplication() const noexcept;
    bool canRefresh() const noexcept;

signals:
    void changed();

private:
    struct Mailbox;

    // On the GUI thread: the controller's state now.
    Q_INVOKABLE void pull();
    void updateBusy();
    void periodicCheck();

    std::weak_ptr<AppUpdateController> m_controller;
    AppState& m_appState;
    WorkspaceState& m_workspace;
    std::shared_ptr<Mailbox> m_mailbox;
    QTimer m_timer;
    AppUpdateController::State m_state;
    bool m_busy = false;
};

} // namespace sorvel
