#pragma once

// Lists what starts with the computer or plugs into it and belongs to applications
// or other vendors: launch agents and daemons from the launchd folders, login items
// embedded in applications, and application and system extensions embedded in
// applications; each with its proven owner and, for startup items, the control
// snapshot of the startup control. Every file is inspected before it is opened and
// every property list read with a size cap; nothing is written.
//
// On this platform the launchd folders do not exist: an absent optional folder is
// silently empty, so the startup list holds the intro warning and the embedded
// login items of installed bundles. The registration status is always unknown
// (unknown never means switched off).

#include <cstddef>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include <core/model/LocalizedCollator.hpp>
#include <core/model/Models.hpp>
#include <core/model/PropertyList.hpp>
#include <core/model/URL.hpp>
#include <system/startup/StartupControlServicing.hpp>
#include <system/startup/SystemItem.hpp>

namespace sorvel {

struct SystemInventoryConfiguration {
    std::vector<URL> launchAgentRoots;
    std::vector<URL> launchDaemonRoots;
    std::size_t maximumItems = 2000;
    bool queryLegacyStatus = true;
    URL privilegedHelperRoot = URL::fileURL("/Library/PrivilegedHelperTools", true);
    bool queryStartupControl = true;

    // A maximumItems below 1 is stored as 1.
    SystemInventoryConfiguration(std::vector<URL> launchAgentRoots, std::vector<URL> launchDaemonRoots,
                                 std::size_t maximumItems, bool queryLegacyStatus, URL privilegedHelperRoot,
                                 bool queryStartupControl);

    // ~/Library/LaunchAgents and /Library/LaunchAgents, /Library/LaunchDaemons, 2000
    // items, /Library/PrivilegedHelperTools, both queries on.
    static SystemInventoryConfiguration currentUser();
};

namespace inventoryTexts {
inline constexpr const char* startupIntro =
    "Показаны компоненты приложений и сторонних разработчиков; системные компоненты не включены. "
    "Регистрации вне пакетов приложений и текущее состояние могут быть недоступны. Неизвестный статус не "
    "означает отключение.";
inline constexpr const char* extensionsIntro =
    "Показаны расширения внутри найденных приложений. Публичные API не раскрывают состояние всех расширений. "
    "Компоненты вне найденных приложений могут отсутствовать в списке.";
inline constexpr const char* limitReached = "Достигнут предел инвентаризации; список неполный.";
inline constexpr const char* listingFailed = "Не удалось получить список компонентов: ";
inline constexpr const char* entryRefused = "Компонент недоступен или содержит символическую ссылку.";
inline constexpr const char* startupMetadataFailed = "Не удалось прочитать метаданные автозапуска: ";
inline constexpr const char* componentMetadataFailed = "Не удалось прочитать метаданные компонента: ";
inline constexpr const char* invalidMetadata =
    "Метаданные отсутствуют, повреждены или превышают допустимый размер.";
inline constexpr const char* symbolicLink = "Символическая ссылка пропущена.";
} // namespace inventoryTexts

// The two refusals of the inventory.
class InventoryError : public Error {
public:
    enum class Kind { invalidMetadata, symbolicLink };
    static InventoryError invalidMetadata() {
        return {Kind::invalidMetadata, inventoryTexts::invalidMetadata};
    }
    static InventoryError symbolicLink() { return {Kind::symbolicLink, inventoryTexts::symbolicLink}; }
    Kind kind() const noexcept { return m_kind; }

private:
    InventoryError(Kind kind, const char* text) : Error(text), m_kind(kind) {}
    Kind m_kind;
};

class SystemInventoryService {
public:
    SystemInventoryService(SystemInventoryConfiguration configuration,
                           std::shared_ptr<StartupControlServicing> startupControl);

    // Launch agents, launch daemons and embedded login items. A stopped call returns
    // what it has, inspected and sorted.
    SystemInventory startupItems(const std::vector<ApplicationRecord>& applications,
                                 std::stop_token stop = {});
    // Embedded application and system extensions; never asks the startup control.
    SystemInventory extensions(const std::vector<ApplicationRecord>& applications, std::stop_token stop = {});

    const SystemInventoryConfiguration& configuration() const noexcept { return m_configuration; }

private:
    struct EmbeddedFolder {
        const char* folder;
        SystemItemKind kind;
        const char* extension;
    };

    std::vector<URL> children(const URL& folder, bool optional, bool allowLeafSymlinks,
                              std::vector<ScanWarning>& warnings, const std::stop_token& stop) const;
    PropertyListDictionary readStartupPlist(const URL& url, const std::stop_token& stop) const;
    URL startupLinkDestination(const std::string& destination, const URL& parent,
                               const std::stop_token& stop) const;
    PropertyListDictionary readPlist(const URL& url, const std::stop_token& stop) const;
    SystemItemStatus legacyStatus(const URL& url, const std::stop_token& stop) const;
    void appendEmbedded(const std::vector<ApplicationRecord>& applications,
                        const std::vector<EmbeddedFolder>& folders, std::vector<SystemItem>& items,
                        std::vector<ScanWarning>& warnings, const std::stop_token& stop) const;
    void sort(std::vector<SystemItem>& items) const;

    SystemInventoryConfiguration m_configuration;
    std::shared_ptr<StartupControlServicing> m_startupControl;
    LocalizedCollator m_collator;
    // One call at a time, as the actor runs them.
    std::mutex m_mutex;
};

} // namespace sorvel
