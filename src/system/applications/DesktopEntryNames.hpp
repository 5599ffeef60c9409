#pragma once

// What one desktop entry file (the freedesktop.org format of the desktop's menus)
// says of the program it starts: the keys of its "Desktop Entry" group that name it.
// Only the group's first line of a key that has a value counts; localised keys
// ("Name[ru]") do not.

#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

struct DesktopEntryNames {
    std::optional<std::string> name;        // Name
    std::optional<std::string> windowClass; // StartupWMClass
    // The program its Exec line runs: a path or a bare file name as written; for
    // "flatpak run <id>", the Flatpak application's id.
    std::optional<std::string> program;
};

// None for what is no desktop entry: text that is not UTF-8, or no "Desktop Entry"
// group. Values lose the format's escapes (\s, \n, \t, \r, \\).
std::optional<DesktopEntryNames> parseDesktopEntry(std::string_view text);

// The program of an Exec value (escapes already undone), after the format's quoting:
// the first argument, past `env` with its VAR=value assignments and options, and past
// `flatpak run` with its options. None when there is none: an empty line, an
// unbalanced quote, or a field code (%F) where the program should be.
std::optional<std::string> execProgram(std::string_view exec);

} // namespace sorvel
