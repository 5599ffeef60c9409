#pragma once

// Decides which startup items the application may switch itself, and switches them.
// Direct control is offered only for the running user's own launch agents: property
// lists lying directly in ~/Library/LaunchAgents, owned by the user and not writable
// by others, with a valid label no other list there shares, and proven to be the
// launch tool's service of that label, either because the loaded service's path is
// that very file or by a matching receipt. Everything else, and everything whose
// proof fails, is settings-only.
//
// The service holds no cache: every call reads the files and asks the tool anew.
// One inspection or change runs at a time, first come first served; the gate is held
// across every tool run, and the state lock never is. A waiting call cannot be
// cancelled out of the queue; its stop token is honoured at the operation's own
// checks and before every tool run.
//
// On a machine without the launch tool the runner's start failure is a runner error
// like any other: every item stays settings-only and every switch is rejected,
// before any receipt is written.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <core/model/URL.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>
#include <system/startup/StartupControlIdentity.hpp>
#include <system/startup/StartupControlReceiptStore.hpp>
#include <system/startup/StartupControlServicing.hpp>

namespace sorvel {

namespace startupTexts {
inline constexpr const char* settingsOnly =
    "Sorvel не управляет этим компонентом: безопасное переключение для него здесь недоступно.";
inline constexpr const char* rejected =
    "Компонент изменился или право управления не подтверждено. Обновите список.";
inline constexpr const char* unverifiable = "Не удалось подтвердить изменение автозапуска. Обновите список.";
inline constexpr const char* unconfirmed = "Изменение автозапуска не подтверждено. Обновите список.";
inline constexpr const char* enabledConfirmed =
    "Автозапуск разрешён. Компонент сможет запускаться в будущем.";
inline constexpr const char* disabledConfirmed =
    "Автозапуск отключён. Уже запущенный процесс продолжит работу.";
} // namespace startupTexts

class StartupControlService final : public StartupControlServicing {
public:
    // The launch tool's exit status for a label that is not loaded in the domain.
    static constexpr std::int32_t notLoadedStatus = 113;
    static constexpr double toolTimeout = 5.0;
    static constexpr std::int64_t toolOutputLimit = 262'144;
    static constexpr std::size_t maximumFolderEntries = 4'096;

    static URL launchctl() { return URL::fileURL("/bin/launchctl"); }
    static StartupControlSnapshot settingsOnlySnapshot();

    // The current user's home folder and id; the receipts at `receiptURL`, else in
    // the startup receipts folder of currentSorvelPlaces().
    explicit StartupControlService(std::shared_ptr<WorkspaceCommandRunning> runner,
                                   std::optional<URL> receiptURL = std::nullopt);
    // The receipts at `receiptURL`, else at the macOS-shaped place below `home`.
    StartupControlService(std::shared_ptr<WorkspaceCommandRunning> runner, const URL& home, std::uint32_t uid,
                          std::optional<URL> receiptURL = std::nullopt);

    std::map<std::string, StartupControlSnapshot> inspect(const std::vector<SystemItem>& items,
                                                          std::stop_token stop) override;
    StartupControlResult setEnabled(bool enabled, const SystemItem& item, std::stop_token stop) override;
    // The launch tool exists and may be run by this user.
    bool canSwitch() const override;

    const URL& root() const noexcept { return m_root; }
    // How many operations have reached the gate so far, for tests that line calls up.
    std::uint64_t arrivals();
    const StartupControlReceiptStore& receipts() const noexcept { return m_receipts; }

private:
    // One turn at the gate, released on every way out.
    class Turn {
    public:
        explicit Turn(StartupControlService& service);
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

    private:
        StartupControlService& m_service;
    };

    WorkspaceCommandResult runTool(std::vector<std::string> arguments, const std::stop_token& stop);
    std::map<std::string, bool> overrides(const std::stop_token& stop);
    StartupControlIdentity::Reading identity(const SystemItem& item) const;
    bool authorized(const StartupControlIdentity& identity, bool receiptAllowed, const std::stop_token& stop);
    void requireSoleLabel(const std::string& label) const;
    StartupControlResult change(bool enabled, const SystemItem& item, const std::stop_token& stop);

    std::shared_ptr<WorkspaceCommandRunning> m_runner;
    URL m_root;
    std::uint32_t m_uid;
    StartupControlReceiptStore m_receipts;

    // guarded by m_gateMutex: the ticket of the next caller and of the one served.
    std::mutex m_gateMutex;
    std::condition_variable m_gateChanged;
    std::uint64_t m_nextTicket = 0;
    std::uint64_t m_servedTicket = 0;
};

} // namespace sorvel
