#pragma once

// The small words of the components browser and its details pane: the title of
// each kind of item, the status text of an item (on the startup tab its autostart
// state, elsewhere its permission status) with the colours of its badge, and the
// labelled facts and closing note of the details pane.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <app/presentation/common/ColorPair.hpp>
#include <system/startup/SystemItem.hpp>

namespace sorvel {

std::string_view kindTitle(SystemItemKind kind);

// The permission status as the details pane and the extensions tab say it.
std::string_view permissionText(SystemItemStatus status);

// `startup` is whether the startup tab is shown.
std::string_view statusText(const SystemItem& item, bool startup);

struct BadgeColors {
    ColorPair text;
    ColorPair background;

    bool operator==(const BadgeColors&) const = default;
};
BadgeColors badgeColors(const SystemItem& item, bool startup);

struct ComponentFact {
    std::string title;
    std::string value;
    // The value is a file path, set in a monospaced font.
    bool path = false;

    bool operator==(const ComponentFact&) const = default;
};

// The details pane's facts in order: application, the owner evidence (only when
// there is some), owner identifier, kind, permission, location.
std::vector<ComponentFact> componentFacts(const SystemItem& item);

// The note under the facts.
std::string_view componentNote(bool startup);

// The browser's texts by tab; `switchAvailable` is whether the launch tool that
// switches startup items exists here.
std::string_view browserSubtitle(bool startup);
std::string_view browserNotice(bool startup, bool switchAvailable);
std::string_view browserFooter(bool startup, bool switchAvailable);
// "Проверка…" while loading, else "Компонентов: " and the number of listed items.
std::string componentCount(bool loading, std::size_t listed);

namespace texts {
inline constexpr std::string_view browserNoticeSummary = "Наличие компонента не означает активность";
inline constexpr std::string_view browserFooterTrailing = "Проверено только в доступных местах";
inline constexpr std::string_view componentsLoading = "Проверка компонентов…";
} // namespace texts

} // namespace sorvel
