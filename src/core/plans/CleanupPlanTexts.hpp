#pragma once

// The Russian texts of plan preparation and removal.

#include <string_view>

namespace sorvel::texts {
inline constexpr std::string_view preparationTimedOut =
    "Подготовка заняла слишком много времени. Повторите с меньшим набором.";
inline constexpr std::string_view changedSinceScan = "Файлы изменились после сканирования";
} // namespace sorvel::texts
