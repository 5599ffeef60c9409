#pragma once

// The programs of this machine that are no application bundle, read from every record
// the session keeps of a program it may start: the desktop entries of its menus and
// of its autostart folders (each one's file id and every word of it that could name
// its program, DesktopEntryNames), the user units of its service manager (each one's
// name and the words of its Exec lines, UserUnitNames), Flatpak's applications (their
// ids), the programs on PATH and the program files directly in the applications
// folders (their file names, an AppImage's among them).
//
// Links are followed as the desktop follows them: the folder a name leads to, a
// folder inside one at any depth (a folder already read is not read again) and a
// desktop entry that is a link, as Flatpak exports its entries and Nix and Guix
// profiles lay out theirs. Every desktop entry claims its file id, and every unit its
// name, whatever else it says: a link that leads nowhere or in a loop, what is no
// regular file, a file that cannot be opened and one that is no desktop entry claim by
// it alone. Only a regular file is opened, without waiting, and read up to a bound;
// the lines past it are not read, nor the line it cuts, and a line of an entry that is
// not UTF-8 is skipped on its own. An entry or unit not read whole (cut so, or not read
// at all) leaves the list incomplete for the names its file id could give
// (InstalledProgram::unreadNames). A file reached by several names is read once.
//
// Names are taken as the bytes the file system holds. An entry whose file or folder
// name is not UTF-8 (a name in Latin-1) is read all the same and claims what its text
// names; its file id claims nothing and is shown with its bad bytes replaced, as is
// every title, source and folder shown, whose control characters are escaped besides
// ("\n", "\u001B"). A Flatpak application, a unit or a program whose name is not UTF-8
// would claim nothing by it and is left out.
//
// One bound of time, on the boot clock, covers the whole reading: listing, opening,
// reading and parsing; the bounds of entries and names count every folder together.
// A folder that is absent gives nothing; one that cannot be read, or that changed
// while it was read, is a warning, and so is a limit reached (entries, names, time, a
// folder whose path would be longer than a path can be); each leaves the list
// incomplete, and the entries listed by then still claim their file ids. A stop ends
// the reading incomplete, without a warning. Nothing is written.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <core/policy/InstalledProgramsReading.hpp>
#include <platform/BaseFolders.hpp>
#include <platform/BootClock.hpp>

namespace sorvel {

namespace texts {
inline constexpr std::string_view programFolderUnreadable =
    "Не удалось прочитать папку установленных программ: ";
inline constexpr std::string_view programListLimitReached = "Достигнут предел чтения установленных программ";
inline constexpr std::string_view programListTimeLimit = "Истекло время чтения установленных программ";
inline constexpr std::string_view programFolderChanged =
    "Папка установленных программ изменилась во время чтения: ";
} // namespace texts

struct InstalledProgramFolders {
    // Folders of desktop entries, in the desktop's order.
    std::vector<std::string> applications;
    // Folders of Flatpak applications, one folder per application named by its id.
    std::vector<std::string> flatpakApplications;
    // Folders of programs, in PATH's order.
    std::vector<std::string> programs;
    // The home, shown as "~" in a program's path (programSource); none shows paths whole.
    std::string home = {};
    // Folders of the desktop entries the session starts at login, read as the
    // applications folders are; an entry is shown by its path ("~/.config/autostart/
    // signal.desktop"). One switched off (Hidden, X-GNOME-Autostart-enabled=false)
    // still claims: its program is installed.
    std::vector<std::string> autostart = {};
    // Folders of the service manager's user units, in its order: the units directly in
    // each, and those of its .wants, .requires and .upholds folders (links to units
    // elsewhere, as the manager enables them) and the drop-ins of its .d folders, each
    // shown by its path.
    std::vector<std::string> units = {};
    // The applications folders: each executable regular file directly in one (an
    // AppImage run without any entry) is a program, shown by its path.
    std::vector<std::string> programFiles = {};

    // "applications" in the data home and in each of XDG_DATA_DIRS (by default
    // /usr/local/share and /usr/share), then Flatpak's and Snap's exported entries
    // (/var/lib/flatpak/exports/share, <data home>/flatpak/exports/share,
    // /var/lib/snapd/desktop); the Flatpak applications of /var/lib/flatpak/app and
    // <data home>/flatpak/app; the folders of PATH (by default /usr/local/bin:/usr/bin:/bin)
    // and /usr/local/bin, /usr/bin and /bin besides; "autostart" in the config home and
    // in each of XDG_CONFIG_DIRS (by default /etc/xdg); "systemd/user" in the config
    // home, each of XDG_CONFIG_DIRS, /etc, the data home and each of XDG_DATA_DIRS, then
    // /usr/local/lib/systemd/user, /usr/lib/systemd/user and /lib/systemd/user; and the
    // applications folders given. Only absolute entries count; each folder is listed once.
    static InstalledProgramFolders forEnvironment(const std::string& home, const platform::BaseFolders& base,
                                                  const std::vector<std::string>& applicationFolders,
                                                  const platform::EnvironmentLookup& environment);
};

// The bounds of one reading of the list.
struct InstalledProgramLimits {
    // Entries listed in all the folders together.
    std::size_t maxEntries = 100'000;
    // Bytes read of one desktop file.
    std::size_t maxDesktopFileBytes = 256 * 1024;
    // Names claimed by all the programs together: a file reached by many names claims
    // its words once for each.
    std::size_t maxNames = 4'000'000;
    // Folder descriptors held at once while an applications folder is read at any depth
    // (its entries' ids take "-" for "/"): the named folder's and those nearest the
    // folder being read; at least 2.
    std::size_t maxHeldFolders = 16;
    // The whole reading, from its start.
    std::chrono::milliseconds maxDuration = std::chrono::seconds(5);
};

class InstalledProgramsReader final : public InstalledProgramsReading {
public:
    using Limits = InstalledProgramLimits;
    using Clock = std::function<platform::BootClock::time_point()>;
    // Called with the folder and the name of a desktop file between the look at what the
    // name leads to and its opening for reading; none in production. A test exchanges
    // the file there.
    using BetweenLookAndOpen = std::function<void(int folder, const std::string& name)>;

    explicit InstalledProgramsReader(
        InstalledProgramFolders folders, Limits limits = {},
        Clock clock = [] { return platform::BootClock::now(); }, BetweenLookAndOpen betweenLookAndOpen = {});

    InstalledPrograms installedPrograms(std::stop_token stopToken) const override;

private:
    const InstalledProgramFolders m_folders;
    const Limits m_limits;
    const Clock m_clock;
    const BetweenLookAndOpen m_betweenLookAndOpen;
};

} // namespace sorvel
