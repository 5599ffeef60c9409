#pragma once

// What the command row of the file-and-folder chooser says and allows.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel::PathChooserPresentation {

// "Выбрано: N", plain digits.
std::string chosenCountText(std::size_t count);
// "Добавить" needs a tick.
bool canAdd(std::size_t count);

// The folder a typed path names: "~" stands for the home folder, a relative path
// lies in the folder shown, "." and ".." are resolved and a trailing "/" dropped.
// None for blank text. `home` and `folder` are absolute.
std::optional<std::string> enteredPath(std::string_view typed, std::string_view home,
                                       std::string_view folder);
// Why a typed path was not opened.
std::string missingFolderText(std::string_view path);
} // namespace sorvel::PathChooserPresentation
