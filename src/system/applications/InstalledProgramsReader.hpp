#pragma once

// The programs of this machine that are no application bundle, read from the folders
// the desktop reads them from: the desktop entries (each one's file id, Name,
// StartupWMClass and the file name of the program its Exec runs), Flatpak's
// applications (their ids) and the programs on PATH (their file names).
//
// A folder is the one its name leads to, links followed, as the environment names it;
// inside it no link is followed: a desktop entry that is a link (Flatpak exports its
// entries so) claims by its file id alone, and a folder that is a link is not entered.
// A folder that is absent gives nothing; one that cannot be read is a warning, and so
// is a limit reached (entries, time); either leaves the list incomplete. A file that is
// no desktop entry, or not UTF-8, is skipped; one that cannot be opened claims by its
// file id. Each desktop file is read up to a bound; the lines past it are not read.
// Names that are not UTF-8 are skipped. Nothing is written.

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
} // namespace texts

struct InstalledProgramFolders {
    // Folders of desktop entries, in the desktop's order.
    std::vector<std::string> applications;
    // Folders of Flatpak applications, one folder per application named by its id.
    std::vector<std::string> flatpakApplications;
    // Folders of programs, in PATH's order.
    std::vector<std::string> programs;

    // "applications" in the data home and in each of XDG_DATA_DIRS (by default
    // /usr/local/share and /usr/share), then Flatpak's and Snap's exported entries
    // (/var/lib/flatpak/exports/share, <data home>/flatpak/exports/share,
    // /var/lib/snapd/desktop); the Flatpak applications of /var/lib/flatpak/app and
    // <data home>/flatpak/app; the folders of PATH (by default /usr/local/bin:/usr/bin:/bin)
    // and /usr/local/bin, /usr/bin and /bin besides. Only absolute entries count; each
    // folder is listed once.
    static InstalledProgramFolders forEnvironment(const std::string& dataHome,
                                                  const platform::EnvironmentLookup& environment);
};

// The bounds of one reading of the list.
struct InstalledProgramLimits {
    // Entries listed in all the folders together.
    std::size_t maxEntries = 100'000;
    // Bytes read of one desktop file.
    std::size_t maxDesktopFileBytes = 256 * 1024;
    // Folder levels below an applications folder (its entries' ids take "-" for "/").
    int maxDepth = 3;
    std::chrono::milliseconds maxDuration = std::chrono::seconds(5);
};

class InstalledProgramsReader final : public InstalledProgramsReading {
public:
    using Limits = InstalledProgramLimits;
    using Clock = std::function<platform::BootClock::time_point()>;

    explicit InstalledProgramsReader(
        InstalledProgramFolders folders, Limits limits = {},
        Clock clock = [] { return platform::BootClock::now(); });

    InstalledPrograms installedPrograms(std::stop_token stopToken) const override;

private:
    const InstalledProgramFolders m_folders;
    const Limits m_limits;
    const Clock m_clock;
};

} // namespace sorvel
