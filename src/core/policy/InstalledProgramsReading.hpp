#pragma once

// The programs of this machine that are no application bundle: the desktop's entries
// (the distribution's, Flatpak's, Snap's, the user's own) and those it starts at
// login, the service manager's user units, Flatpak's applications, the programs on
// PATH and the program files of the applications folders. Any of them may keep its
// files in the XDG folders under a name an application bundle carries too
// (~/.config/Code, ~/.config/Signal), so a folder of that name is a bundle's only
// while none of them claims it.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/Models.hpp>

namespace sorvel {

namespace texts {
inline constexpr std::string_view mayBelongToAnotherProgram = "Может принадлежать другой программе: ";
inline constexpr std::string_view installedProgramsIncomplete = "Список установленных программ неполный";
inline constexpr std::string_view entryNotReadWhole = " не прочитан целиком";
} // namespace texts

struct InstalledProgram {
    // What the user knows it by: a desktop entry's Name (else its file id), a unit's
    // name, a Flatpak application's id, the file name of a program.
    std::string title;
    // Every name it may give its folders, as read: a desktop entry's file id and every
    // word of its text that could name it (each Name of every locale, StartupWMClass,
    // the file names of TryExec, Icon and the words of Exec); a unit's name and the
    // words of its Exec lines; a Flatpak id; a program's file name.
    std::vector<std::string> names;
    // Those of them that are an identifier (a desktop file id, a unit's name, a Flatpak
    // id): the only ones that claim an entry named by a bundle identifier.
    std::vector<std::string> identifiers;
    // The program it runs, where it is named by an absolute path: a bundle holding that
    // path is this program itself.
    std::optional<std::string> programPath;
    // Where the list found it, as the user is shown it, so that two programs of one
    // title can be told apart: a desktop entry's file name ("signal-desktop.desktop",
    // desktopEntrySource), "Flatpak" for a Flatpak application, the path of an autostart
    // entry, a unit or a program with the home as "~" (programSource).
    std::string source;
    // For a desktop entry or a unit that was not read whole (a link that leads
    // nowhere, what is no regular file or no entry, a file that cannot be read or is
    // cut by the read bound): the names a program may take from its file id besides
    // the id itself (org.signal.Signal: Signal; signal-desktop: signal and desktop).
    // What its text would claim is not known, so the list is incomplete for them.
    std::vector<std::string> unreadNames = {};
    // A desktop entry that is one but was cut by the read bound (or by the bound of its
    // Exec line's splits): what it says past the cut may claim any name, whatever its
    // file id, so every name stays in doubt while it is there. A file that size is no
    // entry a package writes, so a plain desktop never holds one.
    bool readInPart = false;
    // Those of its names that are the file name of a program it runs or is (a word of
    // Exec, TryExec, Icon, a program on PATH or in an applications folder, a user
    // unit's name): each claims too by its parts, as fileNameParts gives them. A
    // program ships as Name-version-arch.AppImage, and keeps its folder by its name.
    std::vector<std::string> fileNames = {};
};

// What a program file's name is made of: its parts between "-", "_", "." and blanks,
// and each run of them from its start as written, the name itself left out
// ("Signal-7.36.0-x86_64.AppImage": Signal, 7, Signal-7, 36, Signal-7.36, 0, …,
// AppImage; "signal-desktop": signal, desktop). Views of `name`, in its order; a run
// or part may come twice. As many as twice its separators, so that a name costs in
// proportion to its length.
std::vector<std::string_view> fileNameParts(std::string_view name);

struct InstalledPrograms {
    std::vector<InstalledProgram> programs;
    // A folder that could not be read, a limit reached.
    std::vector<ScanWarning> warnings;
    // False after any warning or a stop: a program that was not read may claim a name.
    bool isComplete = true;
};

// "<file id>.desktop".
std::string desktopEntrySource(std::string_view fileID);
inline constexpr std::string_view flatpakSource = "Flatpak";
// The path with the home shown as "~" ("~/.local/bin/slack"); any other path, or no
// home, as it is. Bytes that are no UTF-8 are shown replaced.
std::string programSource(std::string_view path, std::string_view home);

class InstalledProgramsReading {
public:
    virtual ~InstalledProgramsReading() = default;
    // Reads the list afresh on every call; never throws. Safe from any thread.
    virtual InstalledPrograms installedPrograms(std::stop_token stopToken) const = 0;
};

} // namespace sorvel
