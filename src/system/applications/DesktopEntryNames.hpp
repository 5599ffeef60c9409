#pragma once

// What one desktop entry file (the freedesktop.org format of the desktop's menus)
// says of the program it starts: the keys of its "Desktop Entry" group that name it.
// Only the group's first line of a key that has a value counts; localised keys
// ("Name[ru]") do not.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

struct DesktopEntryNames {
    std::optional<std::string> name;        // Name
    std::optional<std::string> windowClass; // StartupWMClass
    // The programs its Exec line may run (execPrograms): a path or a bare file name as
    // written; for "flatpak run <id>", the Flatpak application's id.
    std::vector<std::string> programs;
};

// None for what is no desktop entry: no "Desktop Entry" group. The text is read as the
// desktops read it: a byte-order mark before it is left out, a line ends at "\n",
// "\r\n" or a lone "\r", and a line that is not UTF-8 is skipped on its own (a
// translation in Latin-1 leaves the rest standing). Values lose the format's escapes
// (\s, \n, \t, \r, \\). Takes time in proportion to the text's length.
std::optional<DesktopEntryNames> parseDesktopEntry(std::string_view text);

// The programs of an Exec value (escapes already undone), after the format's quoting:
// the first argument, past `env` with its VAR=value assignments and options (`-S`
// texts split in), and past `flatpak run` with its options: the application id is
// the first word that is neither an option nor the value of one ("--command=chat" or
// "--command chat"). Flatpak itself takes the first word that is no option for the
// application, so where an option's value stands as its own word it reads that word
// and refuses the line: that word comes second, both being names the entry may go
// by. Empty when there is none: an empty line, an unbalanced quote, a field code (%F)
// where the program should be, or splits of splits that would read the line over
// several times.
std::vector<std::string> execPrograms(std::string_view exec);

} // namespace sorvel
