#pragma once

// The symbols the screens name, drawn from the Material Icons font that Debian
// ships (fonts-material-design-icons-iconfont): one table from a symbol name to
// the font's code point.

#include <optional>
#include <string_view>

namespace sorvel {

inline constexpr std::string_view symbolFontFamily = "Material Icons";

// The code point for a symbol name; none for a name the table lacks.
std::optional<char32_t> symbolCodePoint(std::string_view name);

} // namespace sorvel
