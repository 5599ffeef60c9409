#pragma once

// What one desktop entry file (the freedesktop.org format of the desktop's menus)
// says of the program it starts: the program its Exec line runs, and every word that
// could name that program or the folders it keeps. A claim too wide only keeps a
// folder; one too narrow loses another program's folder: so in doubt a word claims,
// wherever it stands and whatever wraps the program (a shell's -c, snap run, nice,
// firejail, systemd-run, wine, …).

#include <cstddef>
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
    // The file names among them, each once, in the file's order: each claims by its
    // parts too (InstalledProgram::fileNames).
    std::vector<std::string> fileNames;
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

// The programs of an Exec value (escapes already undone), after the format's quoting
// (execWordPrograms):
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
// The same of a command line already split into its words, its splits allowed the
// work of a line of `textSize` bytes.
std::vector<std::string> execWordPrograms(std::vector<std::string> words, std::size_t textSize);

struct ExecNames {
    // In the line's order; a name may come more than once.
    std::vector<std::string> names;
    // The file names among them, in the line's order, each of which claims by its
    // parts too; one may come more than once.
    std::vector<std::string> fileNames;
    // False when the splits would have read more than their bound of work.
    bool whole = true;
};

// Adds the names a word gives by its file name: the name after its last "/" (folders of
// its path name nothing; a folder's path ending in "/" names by its last folder), after
// its last backslash too, each without its extension as well. A quote at either end of
// the word or its name is no part of it.
void addFileNames(std::string_view word, ExecNames& names);

// The names an Exec value (escapes already undone) may give a program's folders. The
// line is split with the format's quoting (an unbalanced quote runs to its end), and
// where a shell would split it otherwise (single quotes, backslashes, ; | & and the
// like) also as a shell splits it (shellWords), as the desktops' launchers run it:
// the words of either reading name. Every word that is no option ("-x", "--long"), no
// field code (%U) and no assignment (NAME=value) names by its file name
// (addFileNames), and by that name without its extension
// ("/opt/Signal/signal-desktop": signal-desktop; "Signal.exe": Signal.exe and
// Signal), a backslash parting a Windows path as "/" does; a long option's value
// ("--class=Signal") names so too. A word after an option cluster holding "c" (a
// shell's -c, -lc) is read as a shell command line besides, as env's -S and
// --split-string texts are: its words name by the same rules, a shell's -c within
// them too. The splits read at most a few times the line's length in all: a line
// built to be read in the square of its length is not read whole.
ExecNames execNames(std::string_view exec);
// The same of a command line already split into its words, its splits allowed the
// work of a line of `textSize` bytes.
ExecNames execWordNames(std::vector<std::string> words, std::size_t textSize);

// Each name once, in the order first seen.
std::vector<std::string> onceEach(std::vector<std::string> names);

// The words of a shell command line: blanks, newlines and ; & | < > ( ) part them,
// single and double quotes and backslashes quote as the shell quotes (an unclosed
// quote runs to the end), and a command substitution ($(…), `…`) parts them too,
// inside double quotes as well, so that the command it runs gives words of its own.
// Each character is read once.
std::vector<std::string> shellWords(std::string_view line);

} // namespace sorvel
