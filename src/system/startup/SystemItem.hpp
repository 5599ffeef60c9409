#pragma once

// What the system inventory finds: startup items (login items, launch agents,
// launch daemons) and extensions, each with its owning application when one is
// proven, its registration status and what may be done to switch it. They live in
// memory only, for the life of the view model's cache.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/Models.hpp>
#include <core/model/RawValue.hpp>
#include <core/model/URL.hpp>
#include <system/startup/StartupControlModels.hpp>

namespace sorvel {

enum class SystemItemKind { loginItem, launchAgent, launchDaemon, appExtension, systemExtension };

// The registration status the system reports for a legacy launchd item; unknown
// never means switched off.
enum class SystemItemStatus { enabled, disabled, requiresApproval, unknown };

// An owner found only because an application carries an executable of the item's
// program name in the privileged-helper folder.
enum class SystemItemOwnerEvidence { bundledHelperName };

std::string_view rawValue(SystemItemKind value);
std::string_view rawValue(SystemItemStatus value);

template <>
struct EnumCases<SystemItemKind> {
    static constexpr std::array all{SystemItemKind::loginItem, SystemItemKind::launchAgent,
                                    SystemItemKind::launchDaemon, SystemItemKind::appExtension,
                                    SystemItemKind::systemExtension};
};
template <>
struct EnumCases<SystemItemStatus> {
    static constexpr std::array all{SystemItemStatus::enabled, SystemItemStatus::disabled,
                                    SystemItemStatus::requiresApproval, SystemItemStatus::unknown};
};

struct SystemItem {
    // The path of `url` as listed in its folder.
    std::string id;
    // The launchd property list, or the embedded bundle.
    URL url;
    // The launchd "Label", or the bundle's display name.
    std::string name;
    SystemItemKind kind;
    // The owner's name and bundle identifier: both present or both absent.
    std::optional<std::string> ownerName;
    std::optional<std::string> ownerBundleIdentifier;
    // Present only beside an owner, and only when the owner was found by name.
    std::optional<SystemItemOwnerEvidence> ownerEvidence;
    SystemItemStatus status = SystemItemStatus::unknown;
    StartupControlSnapshot startupControl = StartupControlSnapshot::unavailable();

    // The arguments in their specified order: status comes before ownerEvidence.
    static SystemItem make(std::string id, URL url, std::string name, SystemItemKind kind,
                           std::optional<std::string> ownerName,
                           std::optional<std::string> ownerBundleIdentifier, SystemItemStatus status,
                           std::optional<SystemItemOwnerEvidence> ownerEvidence,
                           StartupControlSnapshot startupControl = StartupControlSnapshot::unavailable()) {
        return SystemItem{std::move(id),
                          std::move(url),
                          std::move(name),
                          kind,
                          std::move(ownerName),
                          std::move(ownerBundleIdentifier),
                          ownerEvidence,
                          status,
                          std::move(startupControl)};
    }

    bool operator==(const SystemItem&) const = default;
};

struct SystemInventory {
    // Sorted as the inventory service sorts them.
    std::vector<SystemItem> items;
    // In the order they arose.
    std::vector<ScanWarning> warnings;
};

} // namespace sorvel
