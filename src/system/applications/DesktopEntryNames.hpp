#pragma once

// What one desktop entry file (the freedesktop.org format of the desktop's menus)
// says of the program it starts: the program its Exec line runs, and every word that
// could name that program or the folders it keeps. A claim too wide only keeps a
// folder; one too narrow loses another program's folder: so in doubt a word claims,
// wherever it stands and whatever wraps the program (a shell's -c, snap run, nice,
// firejail, systemd-run, wine, …).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

struct DesktopEntryNames {
    // What the user knows it by: the entry group's first Name, else its first Name in
    // Russian (Name[ru], Name[ru_RU], …), else its first Name of any locale.
    std::optional<std::string> name;
    // The programs its first Exec line may run (execPrograms), as written.
    std::vector<std::string> programs;
    // Every name it may give its folders, each once, in the file's order: each Name of
    // every locale, each StartupWMClass, the file names of TryExec and Icon with and
    // without their extension (never a folder of their path), and the names of every
    // Exec line, the actions' too (execNames).
    std::vector<std::string> names;
    // False when an Exec line held more splits than its bound of work reads: what the
    // rest of it would claim is not known.
    bool whole = true;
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

struct ExecNames {
    // In the line's order; a name may come more than once.
    std::vector<std::string> names;
    // False when the splits would have read more than their bound of work.
    bool whole = true;
};

// The names an Exec value (escapes already undone) may give a program's folders. The
// line is split with the format's quoting (an unbalanced quote runs to its end); every
// word that is no option ("-x", "--long"), no field code (%U) and no assignment
// (NAME=value) names by its file name, and by that name without its extension
// ("/opt/Signal/signal-desktop": signal-desktop; "Signal.exe": Signal.exe and
// Signal), a backslash parting a Windows path as "/" does; a long option's value
// ("--class=Signal") names so too. A word after an option cluster holding "c" (a
// shell's -c, -lc) is read as a shell command line besides, as env's -S and
// --split-string texts are: its words name by the same rules, a shell's -c within
// them too. The splits read at most a few times the line's length in all: a line
// built to be read in the square of its length is not read whole.
ExecNames execNames(std::string_view exec);

// The words of a shell command line: blanks, newlines and ; & | < > ( ) part them,
// single and double quotes and backslashes quote as the shell quotes (an unclosed
// quote runs to the end), and a command substitution ($(…), `…`) parts them too,
// inside double quotes as well, so that the command it runs gives words of its own.
// Each character is read once.
std::vector<std::string> shellWords(std::string_view line);

} // namespace sorvel
