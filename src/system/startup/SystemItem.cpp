/*
 * Gives each startup item kind and status a fixed text, by switches with no default branch.
 */
#include <utility>

#include <system/startup/SystemItem.hpp>

namespace sorvel {

std::string_view rawValue(SystemItemKind value) {
    switch (value) {
    case SystemItemKind::loginItem:
        return "loginItem";
    case SystemItemKind::launchAgent:
        return "launchAgent";
    case SystemItemKind::launchDaemon:
        return "launchDaemon";
    case SystemItemKind::appExtension:
        return "appExtension";
    case SystemItemKind::systemExtension:
        return "systemExtension";
    }
    // Reaching this point is undefined behaviour, so the value passed must be one of the
    // enumerators. A new enumerator needs its own case here as well as its entry in EnumCases.
    std::unreachable();
}

std::string_view rawValue(SystemItemStatus value) {
    switch (value) {
    case SystemItemStatus::enabled:
        return "enabled";
    case SystemItemStatus::disabled:
        return "disabled";
    case SystemItemStatus::requiresApproval:
        return "requiresApproval";
    case SystemItemStatus::unknown:
        return "unknown";
    }
    std::unreachable();
}

} // namespace sorvel
