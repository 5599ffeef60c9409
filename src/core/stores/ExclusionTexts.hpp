#pragma once

// The words with which the cleanup and the uninstaller refuse a path an exclusion
// rule covers: one text for both, kept apart from the rule itself so that including
// a rule brings no texts namespace along.

#include <string_view>

namespace sorvel::texts {

inline constexpr std::string_view pathExcluded = "Путь добавлен в исключения";

} // namespace sorvel::texts
