#include <algorithm>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <core/model/UnicodeText.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/DirectoryEntries.hpp>
#include <platform/ErrnoText.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>
#include <system/applications/DesktopEntryNames.hpp>
#include <system/applications/InstalledProgramsReader.hpp>

namespace sorvel {

namespace {

constexpr std::string_view desktopSuffix = ".desktop";

struct ListedEntry {
    std::string name;
    unsigned char type = DT_UNKNOWN;
};

// Each absolute entry of a colon-separated list, once.
void addSearchList(std::vector<std::string>& folders, std::string_view list, std::string_view below) {
    while (true) {
        const std::size_t colon = list.find(':');
        std::string entry(list.substr(0, colon));
        while (entry.size() > 1 && entry.ends_with('/')) {
            entry.pop_back();
        }
        if (entry.starts_with('/')) {
            std::string folder =
                below.empty() ? entry : (entry == "/" ? "" : entry) + "/" + std::string(below);
            if (std::ranges::find(folders, folder) == folders.end()) {
                folders.push_back(std::move(folder));
            }
        }
        if (colon == std::string_view::npos) {
            return;
        }
        list.remove_prefix(colon + 1);
    }
}

std::optional<std::string> environmentValue(const platform::EnvironmentLookup& environment,
                                            const std::string& key) {
    if (!environment) {
        return std::nullopt;
    }
    std::optional<std::string> value = environment(key);
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

// One reading of the list: its allowance, its deadline and what it found.
class ProgramListReading {
public:
    ProgramListReading(const InstalledProgramsReader::Limits& limits,
                       const InstalledProgramsReader::Clock& clock, const std::stop_token& stopToken)
        : m_limits(limits), m_clock(clock), m_stop(stopToken), m_deadline(clock() + limits.maxDuration) {}

    bool ended() const noexcept { return m_ended; }
    InstalledPrograms take() && { return std::move(m_result); }

    // The folder the environment names, its links followed; none when absent, unreadable
    // (a warning) or one already read under another name.
    UniqueFd openNamedFolder(const std::string& path) {
        if (m_ended) {
            return {};
        }
        UniqueFd folder;
        try {
            folder = platform::openPath(path, O_RDONLY | O_DIRECTORY);
        } catch (const platform::SystemCallError& error) {
            if (error.code() != ENOENT && error.code() != ENOTDIR) {
                unreadable(path, error.code());
            }
            return {};
        }
        return firstVisit(folder, path) ? std::move(folder) : UniqueFd();
    }

    // A folder inside one being read, never through a link.
    UniqueFd openInnerFolder(int parent, const std::string& name, const std::string& path) {
        UniqueFd folder;
        try {
            folder = platform::openAt(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        } catch (const platform::SystemCallError& error) {
            if (error.code() != ENOENT && error.code() != ENOTDIR && error.code() != ELOOP) {
                unreadable(path, error.code());
            }
            return {};
        }
        return firstVisit(folder, path) ? std::move(folder) : UniqueFd();
    }

    // The folder's visible entries in byte order, each charged; what was listed before
    // a limit stays.
    std::vector<ListedEntry> list(int folder, const std::string& path) {
        std::vector<ListedEntry> entries;
        try {
            platform::DirectoryEntries listing(folder, m_buffer);
            while (const std::optional<platform::DirectoryEntries::Record> record = listing.nextRecord()) {
                if (record->name.starts_with('.')) {
                    continue;
                }
                if (!charge(path)) {
                    break;
                }
                if (unicode::isValidUTF8(record->name)) {
                    entries.push_back({std::string(record->name), record->type});
                }
            }
        } catch (const platform::SystemCallError& error) {
            unreadable(path, error.code());
        }
        std::ranges::sort(entries, {}, &ListedEntry::name);
        for (ListedEntry& entry : entries) {
            if (entry.type == DT_UNKNOWN) {
                try {
                    const std::optional<platform::FileStatus> status =
                        platform::statusAtIfPresent(folder, entry.name);
                    entry.type = !status                 ? DT_UNKNOWN
                                 : S_ISDIR(status->mode) ? DT_DIR
                                 : S_ISREG(status->mode) ? DT_REG
                                 : S_ISLNK(status->mode) ? DT_LNK
                                                         : DT_UNKNOWN;
                } catch (const platform::SystemCallError&) {
                    // An entry that cannot be examined is read as what it turns out to be.
                }
            }
        }
        return entries;
    }

    void add(InstalledProgram program) {
        if (unicode::isValidUTF8(program.title)) {
            m_result.programs.push_back(std::move(program));
        }
    }

    const InstalledProgramsReader::Limits& limits() const noexcept { return m_limits; }

private:
    bool firstVisit(const UniqueFd& folder, const std::string& path) {
        try {
            const platform::FileStatus status = platform::statusOf(folder);
            return m_visited.emplace(status.device, status.inode).second;
        } catch (const platform::SystemCallError& error) {
            unreadable(path, error.code());
            return false;
        }
    }

    bool charge(const std::string& path) {
        if (m_ended) {
            return false;
        }
        if (m_stop.stop_requested()) {
            end({});
        } else if (++m_entries > m_limits.maxEntries) {
            end(ScanWarning{URL::fileURL(path, true), std::string(texts::programListLimitReached)});
        } else if (m_clock() > m_deadline) {
            end(ScanWarning{std::nullopt, std::string(texts::programListTimeLimit)});
        }
        return !m_ended;
    }

    void end(std::optional<ScanWarning> warning) {
        m_ended = true;
        m_result.isComplete = false;
        if (warning) {
            m_result.warnings.push_back(std::move(*warning));
        }
    }

    void unreadable(const std::string& path, int code) {
        m_result.isComplete = false;
        m_result.warnings.push_back({URL::fileURL(unicode::replacingInvalidUTF8(path), true),
                                     std::string(texts::programFolderUnreadable) +
                                         unicode::replacingInvalidUTF8(path) + " (" +
                                         platform::errnoText(code) + ")"});
    }

    const InstalledProgramsReader::Limits& m_limits;
    const InstalledProgramsReader::Clock& m_clock;
    const std::stop_token& m_stop;
    const platform::BootClock::time_point m_deadline;
    std::size_t m_entries = 0;
    bool m_ended = false;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_visited;
    std::vector<char> m_buffer;
    InstalledPrograms m_result;
};

// The entry of one desktop file; none for a file that is no desktop entry.
std::optional<InstalledProgram> desktopProgram(int folder, const ListedEntry& entry, const std::string& id,
                                               std::size_t maxBytes) {
    InstalledProgram program{id, {id}, {id}, std::nullopt};
    if (entry.type == DT_LNK) {
        // A link is not followed: its file id is all it says.
        return program;
    }
    if (entry.type != DT_REG && entry.type != DT_UNKNOWN) {
        return std::nullopt;
    }
    std::string text;
    try {
        // Not blocking: a pipe put in the file's place must not hold the reading.
        const UniqueFd file =
            platform::openAt(folder, entry.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (!S_ISREG(platform::statusOf(file).mode)) {
            return std::nullopt;
        }
        text = platform::readUpTo(file.get(), maxBytes);
    } catch (const platform::SystemCallError&) {
        // A link, or unreadable: it still claims its file id.
        return program;
    }
    if (text.size() > maxBytes) {
        // The lines past the bound are not read, nor the one it cuts.
        const std::size_t lastLineEnd = text.rfind('\n', maxBytes - 1);
        text.resize(lastLineEnd == std::string::npos ? 0 : lastLineEnd);
    }
    const std::optional<DesktopEntryNames> names = parseDesktopEntry(text);
    if (!names) {
        return std::nullopt;
    }
    if (names->name) {
        program.title = *names->name;
        program.names.push_back(*names->name);
    }
    if (names->windowClass) {
        program.names.push_back(*names->windowClass);
    }
    if (names->program) {
        program.names.push_back(names->program->substr(names->program->rfind('/') + 1));
        if (names->program->starts_with('/')) {
            program.programPath = *names->program;
        }
    }
    return program;
}

void readDesktopFolder(ProgramListReading& reading, int folder, const std::string& path,
                       const std::string& idPrefix, int depth) {
    for (const ListedEntry& entry : reading.list(folder, path)) {
        if (reading.ended()) {
            return;
        }
        const std::string entryPath = path + "/" + entry.name;
        if (entry.type == DT_DIR) {
            if (depth < reading.limits().maxDepth) {
                if (const UniqueFd inner = reading.openInnerFolder(folder, entry.name, entryPath)) {
                    readDesktopFolder(reading, inner.get(), entryPath, idPrefix + entry.name + "-",
                                      depth + 1);
                }
            }
            continue;
        }
        if (!entry.name.ends_with(desktopSuffix) || entry.name.size() == desktopSuffix.size()) {
            continue;
        }
        const std::string id = idPrefix + entry.name.substr(0, entry.name.size() - desktopSuffix.size());
        if (std::optional<InstalledProgram> program =
                desktopProgram(folder, entry, id, reading.limits().maxDesktopFileBytes)) {
            reading.add(std::move(*program));
        }
    }
}

} // namespace

InstalledProgramFolders
InstalledProgramFolders::forEnvironment(const std::string& dataHome,
                                        const platform::EnvironmentLookup& environment) {
    InstalledProgramFolders folders;
    addSearchList(folders.applications, dataHome, "applications");
    addSearchList(folders.applications,
                  environmentValue(environment, "XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share"),
                  "applications");
    addSearchList(folders.applications,
                  "/var/lib/flatpak/exports/share:" + dataHome + "/flatpak/exports/share", "applications");
    addSearchList(folders.applications, "/var/lib/snapd/desktop", "applications");
    addSearchList(folders.flatpakApplications, "/var/lib/flatpak:" + dataHome + "/flatpak", "app");
    addSearchList(folders.programs,
                  environmentValue(environment, "PATH").value_or("/usr/local/bin:/usr/bin:/bin"), "");
    addSearchList(folders.programs, "/usr/local/bin:/usr/bin:/bin", "");
    return folders;
}

InstalledProgramsReader::InstalledProgramsReader(InstalledProgramFolders folders, Limits limits, Clock clock)
    : m_folders(std::move(folders)), m_limits(limits), m_clock(std::move(clock)) {
}

InstalledPrograms InstalledProgramsReader::installedPrograms(std::stop_token stopToken) const {
    ProgramListReading reading(m_limits, m_clock, stopToken);
    for (const std::string& path : m_folders.applications) {
        if (const UniqueFd folder = reading.openNamedFolder(path)) {
            readDesktopFolder(reading, folder.get(), path, "", 0);
        }
    }
    for (const std::string& path : m_folders.flatpakApplications) {
        if (const UniqueFd folder = reading.openNamedFolder(path)) {
            for (const ListedEntry& entry : reading.list(folder.get(), path)) {
                reading.add({entry.name, {entry.name}, {entry.name}, std::nullopt});
            }
        }
    }
    for (const std::string& path : m_folders.programs) {
        if (const UniqueFd folder = reading.openNamedFolder(path)) {
            for (const ListedEntry& entry : reading.list(folder.get(), path)) {
                if (entry.type != DT_DIR) {
                    const std::string program = (path == "/" ? "" : path) + "/" + entry.name;
                    reading.add({unicode::replacingInvalidUTF8(program), {entry.name}, {}, program});
                }
            }
        }
    }
    return std::move(reading).take();
}

} // namespace sorvel
