#pragma once

// The words of the file-and-folder chooser and what its command row allows.

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvel::PathChooserPresentation {

// "Выбрано: N", plain digits.
std::string chosenCountText(std::size_t count);
// "Добавить" needs a tick.
bool canAdd(std::size_t count);
// A row's check box to a screen reader: "Отметить " and the name.
std::string tickLabel(std::string_view name);

namespace texts {
inline constexpr std::string_view title = "Выберите файлы и папки";
inline constexpr std::string_view subtitle =
    "Отметьте файлы и папки, которые нельзя удалять. Отметки в разных папках сохраняются.";
inline constexpr std::string_view up = "На уровень выше";
inline constexpr std::string_view home = "Домашняя папка";
inline constexpr std::string_view loading = "Загружаем содержимое папки…";
inline constexpr std::string_view empty = "В папке нет файлов";
inline constexpr std::string_view cancel = "Отмена";
inline constexpr std::string_view add = "Добавить";
inline constexpr std::string_view upSymbol = "arrow.up";
inline constexpr std::string_view homeSymbol = "house";
inline constexpr std::string_view folderSymbol = "folder";
inline constexpr std::string_view fileSymbol = "doc";
} // namespace texts

} // namespace sorvel::PathChooserPresentation
