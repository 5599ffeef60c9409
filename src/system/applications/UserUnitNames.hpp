#pragma once

// What a systemd user unit says of the programs the session's manager starts from it:
// its name, and every word of its Exec…= lines (ExecStart, ExecStartPre, ExecStop, …)
// that could name a program or its folders, read as an Exec line's words are
// (DesktopEntryNames). A claim too wide only keeps a folder, so every Exec key of
// every section is read, a drop-in's as a unit's.

#include <string>
#include <string_view>
#include <vector>

#include <system/applications/DesktopEntryNames.hpp>

namespace sorvel {

// The names of a unit file's text, in the record a desktop entry's take: no title;
// the programs of its first ExecStart command (else of its first Exec line), as
// written; the names and file names of every Exec line; whole unless a line's splits
// ran out of their bound. The text is read as the manager reads it: lines end at
// "\n" (a "\r" before it is a blank), a line whose first character past its blanks
// is "#" or ";" is a comment, even among continued lines, and a line ending in a
// backslash goes on in the next one, the backslash read as a blank. Takes time in
// proportion to the text's length.
DesktopEntryNames parseUserUnit(std::string_view text);

// The commands of one Exec…= value, each its words: split at blanks, single and double
// quotes holding a word together, a backslash taking the character after it as it
// stands (so "\;" is no separator); a lone ";" parts two commands. The format's
// prefixes of a command's program ("-", "@", ":", "+", "!", "!!" and "|") are its
// own, not the program's name, and are left out; its specifiers (%h, %U) stay.
std::vector<std::vector<std::string>> unitCommands(std::string_view value);

// The names a unit file's name gives, the unit's file id first: its name without the
// suffix of its type ("signal.service": signal), and for a template or an instance
// also the names on either side of its "@" ("app-signal@autostart.service":
// app-signal@autostart, app-signal, autostart). None for a name with no suffix.
std::vector<std::string> unitNames(std::string_view fileName);

} // namespace sorvel
