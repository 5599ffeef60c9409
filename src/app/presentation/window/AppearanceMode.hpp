#pragma once

// The user's choice of appearance, stored under "sorvel.appearanceMode" as its raw
// value.

#include <array>
#include <optional>
#include <string_view>

#include <core/model/RawValue.hpp>

namespace sorvel {

enum class AppearanceMode { system, light, dark };
template <>
struct EnumCases<AppearanceMode> {
    static constexpr std::array all{AppearanceMode::system, AppearanceMode::light, AppearanceMode::dark};
};

inline constexpr std::string_view appearanceModeKey = "sorvel.appearanceMode";

std::string_view rawValue(AppearanceMode mode);
// The popover row and the accessibility value.
std::string_view title(AppearanceMode mode);
// The toolbar button.
std::string_view shortTitle(AppearanceMode mode);
// The line under the options.
std::string_view optionsDescription(AppearanceMode mode);

// What a stored value means: exactly "light" or "dark" choose that mode; anything
// else, a value that is not a text included, and no value follow the system.
AppearanceMode storedAppearanceMode(std::optional<std::string_view> stored);

// What a mode applies to the application: a fixed appearance, or none for
// following the desktop.
enum class Appearance { light, dark };
std::optional<Appearance> appliedAppearance(AppearanceMode mode);

// The colour scheme in force: a forced mode wins, `system` follows the desktop.
bool schemeIsDark(AppearanceMode mode, bool systemIsDark);

} // namespace sorvel
