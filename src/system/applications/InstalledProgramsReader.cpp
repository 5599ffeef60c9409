#include <algorithm>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <tuple>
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
#include <system/applications/UserUnitNames.hpp>

namespace sorvel {

namespace {

constexpr std::string_view desktopSuffix = ".desktop";

// A name as the file system holds it, whatever its bytes.
struct ListedEntry {
    std::string name;
    unsigned char type = DT_UNKNOWN;
};

// What a file is read as.
enum class RecordKind { desktopEntry, userUnit };

// A folder being read, with the device and inode it was first read at.
struct OpenedFolder {
    UniqueFd descriptor;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    explicit operator bool() const noexcept { return descriptor.valid(); }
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

// What is shown of a name is one line of text, whatever bytes the file system or the
// file holds: bad bytes replaced, and a control character (C0, DEL, C1) written as an
// escape, "\n", "\r" and "\t" as those, any other as "\u" and its four hex digits
// ("\u001B"), so that a name cannot break the line of a reason.
std::string shownText(std::string_view bytes) {
    const std::string text =
        unicode::isValidUTF8(bytes) ? std::string(bytes) : unicode::replacingInvalidUTF8(bytes);
    const auto isControl = [&](std::size_t index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        return byte < 0x20 || byte == 0x7F ||
               (byte == 0xC2 && index + 1 < text.size() &&
                static_cast<unsigned char>(text[index + 1]) < 0xA0);
    };
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (!isControl(index)) {
            shown.push_back(text[index]);
            continue;
        }
        // A C1 character is the two bytes C2 80 … C2 9F.
        const unsigned code = text[index] == '\xC2' ? static_cast<unsigned char>(text[++index])
                                                    : static_cast<unsigned char>(text[index]);
        switch (code) {
        case '\n':
            shown += "\\n";
            break;
        case '\r':
            shown += "\\r";
            break;
        case '\t':
            shown += "\\t";
            break;
        default: {
            constexpr std::string_view digits = "0123456789ABCDEF";
            shown += "\\u00";
            shown.push_back(digits[code >> 4]);
            shown.push_back(digits[code & 0xF]);
            break;
        }
        }
    }
    return shown;
}

// An absolute folder, without a trailing "/", once.
void addFolder(std::vector<std::string>& folders, std::string folder) {
    while (folder.size() > 1 && folder.ends_with('/')) {
        folder.pop_back();
    }
    if (folder.starts_with('/') && std::ranges::find(folders, folder) == folders.end()) {
        folders.push_back(std::move(folder));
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
                       const InstalledProgramsReader::Clock& clock,
                       const InstalledProgramsReader::BetweenLookAndOpen& betweenLookAndOpen,
                       const std::stop_token& stopToken, const std::string& home)
        : m_limits(limits), m_clock(clock), m_betweenLookAndOpen(betweenLookAndOpen), m_stop(stopToken),
          m_home(home), m_deadline(clock() + limits.maxDuration) {}

    bool ended() const noexcept { return m_ended; }
    InstalledPrograms take() && { return std::move(m_result); }
    const std::string& home() const noexcept { return m_home; }

    // Whether the reading may go on: not stopped, within its time. Asked before each
    // step that may take time (a listing's entry, a file's reading).
    bool inTime() {
        if (m_ended) {
            return false;
        }
        if (m_stop.stop_requested()) {
            end({});
        } else if (m_clock() > m_deadline) {
            end(ScanWarning{std::nullopt, std::string(texts::programListTimeLimit)});
        }
        return !m_ended;
    }

    // The folder the environment names, its links followed; none when absent, unreadable
    // (a warning) or one already read under another name.
    OpenedFolder openNamedFolder(const std::string& path) {
        if (!inTime()) {
            return {};
        }
        OpenedFolder folder;
        try {
            folder.descriptor = platform::openPath(path, O_RDONLY | O_DIRECTORY);
        } catch (const platform::SystemCallError& error) {
            if (error.code() != ENOENT && error.code() != ENOTDIR) {
                unreadable(path, error.code());
            }
            return {};
        }
        return firstVisit(folder, path) ? std::move(folder) : OpenedFolder();
    }

    // A folder inside one being read, through a link as the desktop enters it; a folder
    // already read (a link back up) is not read again.
    OpenedFolder openInnerFolder(int parent, const std::string& name, std::string_view path) {
        if (!inTime()) {
            return {};
        }
        OpenedFolder folder;
        try {
            // O_DIRECTORY refuses whatever else a link leads to before it is opened.
            folder.descriptor = platform::openAt(parent, name, O_RDONLY | O_DIRECTORY);
        } catch (const platform::SystemCallError& error) {
            if (error.code() != ENOENT && error.code() != ENOTDIR && error.code() != ELOOP) {
                unreadable(path, error.code());
            }
            return {};
        }
        return firstVisit(folder, path) ? std::move(folder) : OpenedFolder();
    }

    // A folder of the walk opened again by its name, as it was entered; none, with a
    // warning, when it cannot be or is no longer the folder that was read.
    UniqueFd reopenInnerFolder(int parent, const std::string& name, std::string_view path,
                               std::uint64_t device, std::uint64_t inode) {
        try {
            UniqueFd folder = platform::openAt(parent, name, O_RDONLY | O_DIRECTORY);
            const platform::FileStatus status = platform::statusOf(folder);
            if (status.device == device && status.inode == inode) {
                return folder;
            }
            warn({URL::fileURL(unicode::replacingInvalidUTF8(path), true),
                  std::string(texts::programFolderChanged) + shownText(path)});
        } catch (const platform::SystemCallError& error) {
            unreadable(path, error.code());
        }
        return {};
    }

    // A folder whose path would be longer than a path can be: the desktop, which reads
    // its folders by their paths, cannot read it either. One warning for them all.
    void pathBoundReached(std::string_view path) {
        if (!std::exchange(m_pathBoundReached, true)) {
            warn({URL::fileURL(unicode::replacingInvalidUTF8(path), true),
                  std::string(texts::programListLimitReached)});
        }
    }

    // What the file `name` of the folder says as a record of `kind`, read through a link
    // as the desktop and the service manager read it; none for what cannot be read so
    // (a link that leads nowhere or in a loop, what is no regular file, an unreadable
    // file, text with no entry). A file reached by several names is read once.
    std::optional<DesktopEntryNames> namesOf(int folder, const std::string& name, RecordKind kind) {
        std::string text;
        try {
            // Where the name leads, looked at before anything is opened for reading: a
            // device or a pipe put there is never opened, so never waited on.
            const UniqueFd place = platform::openAt(folder, name, O_PATH);
            const platform::FileStatus target = platform::statusOf(place);
            if (!S_ISREG(target.mode)) {
                return std::nullopt;
            }
            const FileKey key{kind,        target.device,          target.inode,
                              target.size, target.modifiedSeconds, target.modifiedNanoseconds};
            if (const auto read = m_readFiles.find(key); read != m_readFiles.end()) {
                return read->second;
            }
            if (m_betweenLookAndOpen) {
                m_betweenLookAndOpen(folder, name);
            }
            // Not blocking: a pipe put in the file's place since must not hold the reading.
            const UniqueFd file = platform::openAt(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
            const platform::FileStatus opened = platform::statusOf(file);
            if (!S_ISREG(opened.mode) || opened.device != target.device || opened.inode != target.inode) {
                return std::nullopt;
            }
            text = platform::readUpTo(file.get(), m_limits.maxDesktopFileBytes);
            if (text.size() > m_limits.maxDesktopFileBytes) {
                // The lines past the bound are not read, nor the one it cuts; a line whose
                // end is the first byte past the bound is whole.
                const std::size_t lastLineEnd = text.find_last_of("\r\n", m_limits.maxDesktopFileBytes);
                text.resize(lastLineEnd == std::string::npos ? 0 : lastLineEnd);
                std::optional<DesktopEntryNames> names = parsed(text, kind);
                if (names) {
                    names->whole = false;
                }
                return m_readFiles.emplace(key, std::move(names)).first->second;
            }
            return m_readFiles.emplace(key, parsed(text, kind)).first->second;
        } catch (const platform::SystemCallError&) {
            return std::nullopt;
        }
    }

    // The folder's visible entries in byte order, each charged; what was listed before
    // a limit stays. Names are kept as their bytes, text or not.
    std::vector<ListedEntry> list(int folder, std::string_view path) {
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
                entries.push_back({std::string(record->name), record->type});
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

    // What is shown of a program is one line of text, whatever bytes its file's names
    // hold. Its names are charged: past the bound of them all, the reading ends.
    void add(InstalledProgram program) {
        for (std::string* shown : {&program.title, &program.source}) {
            *shown = shownText(*shown);
        }
        m_names += program.names.size() + program.unreadNames.size();
        for (const std::string& name : program.fileNames) {
            m_names += 1 + fileNameParts(name).size();
        }
        if (m_names > m_limits.maxNames && !m_ended) {
            end(ScanWarning{std::nullopt, std::string(texts::programListLimitReached)});
        }
        m_result.programs.push_back(std::move(program));
    }

    const InstalledProgramsReader::Limits& limits() const noexcept { return m_limits; }

private:
    bool firstVisit(OpenedFolder& folder, std::string_view path) {
        try {
            const platform::FileStatus status = platform::statusOf(folder.descriptor);
            folder.device = status.device;
            folder.inode = status.inode;
            return m_visited.emplace(status.device, status.inode).second;
        } catch (const platform::SystemCallError& error) {
            unreadable(path, error.code());
            return false;
        }
    }

    bool charge(std::string_view path) {
        if (!inTime()) {
            return false;
        }
        if (++m_entries > m_limits.maxEntries) {
            end(ScanWarning{URL::fileURL(unicode::replacingInvalidUTF8(path), true),
                            std::string(texts::programListLimitReached)});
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

    void unreadable(std::string_view path, int code) {
        warn({URL::fileURL(unicode::replacingInvalidUTF8(path), true),
              std::string(texts::programFolderUnreadable) + shownText(path) + " (" +
                  platform::errnoText(code) + ")"});
    }

    void warn(ScanWarning warning) {
        m_result.isComplete = false;
        m_result.warnings.push_back(std::move(warning));
    }

    static std::optional<DesktopEntryNames> parsed(std::string_view text, RecordKind kind) {
        switch (kind) {
        case RecordKind::desktopEntry:
            return parseDesktopEntry(text);
        case RecordKind::userUnit:
            return parseUserUnit(text);
        }
        std::unreachable();
    }

    // A file as it was read, and as what: its device, inode, size and modification time.
    using FileKey =
        std::tuple<RecordKind, std::uint64_t, std::uint64_t, std::int64_t, std::int64_t, std::int64_t>;

    const InstalledProgramsReader::Limits& m_limits;
    const InstalledProgramsReader::Clock& m_clock;
    const InstalledProgramsReader::BetweenLookAndOpen& m_betweenLookAndOpen;
    const std::stop_token& m_stop;
    const std::string& m_home;
    const platform::BootClock::time_point m_deadline;
    std::map<FileKey, std::optional<DesktopEntryNames>> m_readFiles;
    std::size_t m_entries = 0;
    std::size_t m_names = 0;
    bool m_ended = false;
    bool m_pathBoundReached = false;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_visited;
    std::vector<char> m_buffer;
    InstalledPrograms m_result;
};

// What the entry's file id alone claims: the desktop lists the entry by it, whatever
// the file says or whether it can be read at all. An id that is not UTF-8 (a name
// written in Latin-1) claims nothing, as no name the claims are asked about is such,
// and is shown with its bad bytes replaced.
InstalledProgram desktopEntryByID(const std::string& id) {
    if (!unicode::isValidUTF8(id)) {
        const std::string shown = unicode::replacingInvalidUTF8(id);
        return {shown, {}, {}, std::nullopt, desktopEntrySource(shown)};
    }
    return {id, {id}, {id}, std::nullopt, desktopEntrySource(id)};
}

// The names a program may take from the file id of its entry besides the id itself:
// the last part of a reverse-DNS id (org.signal.Signal: Signal), the parts between
// "-" and "_" (signal-desktop: signal, desktop; a subfolder's name before them) and
// the last dot-part of each. Parts that are not UTF-8 name nothing and are left out.
std::vector<std::string> fileIDNames(std::string_view id) {
    std::vector<std::string> names;
    const auto add = [&](std::string_view name) {
        if (!name.empty() && name != id && unicode::isValidUTF8(name) &&
            std::ranges::find(names, name) == names.end()) {
            names.emplace_back(name);
        }
    };
    const auto lastDotPart = [](std::string_view name) {
        return name.substr(name.rfind('.') + 1);
    };
    add(lastDotPart(id));
    for (std::string_view rest = id; !rest.empty();) {
        const std::size_t end = std::min(rest.find_first_of("-_"), rest.size());
        add(rest.substr(0, end));
        add(lastDotPart(rest.substr(0, end)));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return names;
}

// Adds what a record's text names to its program: its title where it has one, its
// names and file names besides those it has by its file's name, and its program where
// that is named by an absolute path (the home's specifier "%h" of a unit taken for the
// home).
void addRecordNames(InstalledProgram& program, const DesktopEntryNames& names, std::string_view home) {
    if (names.name) {
        program.title = *names.name;
    }
    // The text names each once; only the record's own few names may come again.
    const auto addOnce = [](std::vector<std::string>& into, const std::vector<std::string>& from) {
        const std::size_t own = into.size();
        for (const std::string& name : from) {
            if (std::find(into.begin(), into.begin() + static_cast<std::ptrdiff_t>(own), name) ==
                into.begin() + static_cast<std::ptrdiff_t>(own)) {
                into.push_back(name);
            }
        }
    };
    addOnce(program.names, names.names);
    addOnce(program.fileNames, names.fileNames);
    for (const std::string& run : names.programs) {
        if (run.starts_with('/')) {
            program.programPath = run;
            break;
        }
        if (run.starts_with("%h/") && home.starts_with('/')) {
            program.programPath = std::string(home) + run.substr(2);
            break;
        }
    }
}

// The entry of one desktop file: its file id, and what its text names. An entry that
// could not be read whole leaves the names its id could give unknown.
InstalledProgram desktopProgram(ProgramListReading& reading, int folder, const ListedEntry& entry,
                                const std::string& id) {
    InstalledProgram program = desktopEntryByID(id);
    const std::optional<DesktopEntryNames> names =
        reading.namesOf(folder, entry.name, RecordKind::desktopEntry);
    if (!names || !names->whole) {
        program.unreadNames = fileIDNames(id);
    }
    program.readInPart = names && !names->whole;
    if (names) {
        addRecordNames(program, *names, {});
    }
    return program;
}

bool isDesktopFile(const ListedEntry& entry) {
    return entry.type != DT_DIR && entry.name.ends_with(desktopSuffix) &&
           entry.name.size() > desktopSuffix.size();
}

// The walk of one applications folder through its subfolders at any depth, on a stack
// of its own rather than the call stack. It holds at most Limits::maxHeldFolders
// descriptors: the named folder's and those of the folders nearest the one being read.
// A folder further up is closed on the way down and, when the walk comes back to read
// the rest of it, opened again by its names from the named folder, and must be the
// folder it was; what cannot be read so still claims its file ids, and the list is
// incomplete. A walk stays within the reading's bounds of time and entries.
class DesktopFolderWalk {
public:
    // How its entries are shown: by their file ids, as the menus know them, or by their
    // paths, as an autostart folder's are told from the menus' of the same id.
    enum class Shown { byFileID, byPath };

    DesktopFolderWalk(ProgramListReading& reading, OpenedFolder folder, const std::string& path,
                      Shown shown = Shown::byFileID)
        : m_reading(reading), m_held(std::max<std::size_t>(reading.limits().maxHeldFolders, 2)),
          m_shown(shown), m_path(path) {
        push({}, std::move(folder));
    }

    void run() {
        while (!m_levels.empty()) {
            Level& level = m_levels.back();
            if (level.next == level.entries.size()) {
                pop();
                continue;
            }
            // A copy: entering a folder moves the levels.
            const ListedEntry entry = level.entries[level.next++];
            if (isDesktopFile(entry)) {
                read(entry);
            } else if (entry.type == DT_DIR || entry.type == DT_LNK) {
                // A folder, or a link that may lead to one.
                enter(entry.name);
            }
        }
    }

private:
    struct Level {
        // Its name in the folder above; none for the named folder.
        std::string name;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        // None while closed, or once it cannot be opened again.
        UniqueFd descriptor;
        bool lost = false;
        std::vector<ListedEntry> entries;
        std::size_t next = 0;
        // The lengths of its path and of its entries' id prefix.
        std::size_t pathSize = 0;
        std::size_t idPrefixSize = 0;
    };

    void read(const ListedEntry& entry) {
        const std::string id = m_idPrefix + entry.name.substr(0, entry.name.size() - desktopSuffix.size());
        // Past the reading's time an entry listed already still claims its file id.
        const int folder = m_reading.inTime() ? heldFolder() : -1;
        InstalledProgram program =
            folder >= 0 ? desktopProgram(m_reading, folder, entry, id) : desktopEntryByID(id);
        if (m_shown == Shown::byPath) {
            program.source = programSource(m_path + "/" + entry.name, m_reading.home());
        }
        m_reading.add(std::move(program));
    }

    void enter(const std::string& name) {
        const int folder = m_reading.inTime() ? heldFolder() : -1;
        if (folder < 0) {
            return;
        }
        const std::size_t pathSize = m_path.size();
        m_path += "/";
        m_path += name;
        if (m_path.size() >= PATH_MAX) {
            m_reading.pathBoundReached(std::string_view(m_path).substr(0, pathSize));
            m_path.resize(pathSize);
            return;
        }
        OpenedFolder inner = m_reading.openInnerFolder(folder, name, m_path);
        if (!inner) {
            m_path.resize(pathSize);
            return;
        }
        push(name, std::move(inner));
    }

    // The path is the new folder's already.
    void push(const std::string& name, OpenedFolder folder) {
        if (!name.empty()) {
            m_idPrefix += name;
            m_idPrefix += "-";
        }
        Level level;
        level.name = name;
        level.device = folder.device;
        level.inode = folder.inode;
        level.entries = m_reading.list(folder.descriptor.get(), m_path);
        level.descriptor = std::move(folder.descriptor);
        level.pathSize = m_path.size();
        level.idPrefixSize = m_idPrefix.size();
        m_levels.push_back(std::move(level));
        // Past the bound, the folder held highest above (the named folder's aside) is closed.
        if (1 + m_levels.size() - m_lowestHeld > m_held) {
            m_levels[m_lowestHeld].descriptor.reset();
            ++m_lowestHeld;
        }
    }

    void pop() {
        m_levels.pop_back();
        if (m_levels.empty()) {
            return;
        }
        m_path.resize(m_levels.back().pathSize);
        m_idPrefix.resize(m_levels.back().idPrefixSize);
        m_lowestHeld = std::min(m_lowestHeld, m_levels.size());
    }

    // The descriptor of the folder being read, opened again when it was closed; -1 when
    // it cannot be.
    int heldFolder() {
        const std::size_t top = m_levels.size() - 1;
        if (!m_levels[top].descriptor && !m_levels[top].lost) {
            reopen(top);
        }
        return m_levels[top].descriptor ? m_levels[top].descriptor.get() : -1;
    }

    // Opens the closed folders down to `top` again from the named folder (every one
    // between is closed), keeping the nearest ones held.
    void reopen(std::size_t top) {
        const std::size_t keptFrom = top + 2 > m_held ? top + 2 - m_held : 1;
        UniqueFd passed;
        int above = m_levels.front().descriptor.get();
        for (std::size_t index = 1; index <= top; ++index) {
            Level& level = m_levels[index];
            UniqueFd folder = m_reading.inTime()
                                  ? m_reading.reopenInnerFolder(
                                        above, level.name, std::string_view(m_path).substr(0, level.pathSize),
                                        level.device, level.inode)
                                  : UniqueFd();
            if (!folder) {
                // Neither it nor a folder below it can be read any more.
                for (std::size_t lost = index; lost <= top; ++lost) {
                    m_levels[lost].lost = true;
                    m_levels[lost].descriptor.reset();
                }
                m_lowestHeld = std::min(keptFrom, index);
                return;
            }
            if (index >= keptFrom) {
                level.descriptor = std::move(folder);
                above = level.descriptor.get();
            } else {
                passed = std::move(folder);
                above = passed.get();
            }
        }
        m_lowestHeld = keptFrom;
    }

    ProgramListReading& m_reading;
    const std::size_t m_held;
    const Shown m_shown;
    std::vector<Level> m_levels;
    // The levels from this one down hold their descriptors (or are lost), with the first.
    std::size_t m_lowestHeld = 1;
    std::string m_path;
    std::string m_idPrefix;
};

// The program of the unit file `file` of the folder (shown by `path`), named as the
// unit `unit` (a drop-in by the unit its folder is for): the unit's names, and what its
// text names. A unit not read whole leaves the names its file id could give unknown.
InstalledProgram userUnit(ProgramListReading& reading, int folder, const std::string& file,
                          const std::string& unit, const std::string& path) {
    const std::vector<std::string> names = unitNames(unit);
    InstalledProgram program{names.front(), {}, {}, std::nullopt, programSource(path, reading.home())};
    if (unicode::isValidUTF8(names.front())) {
        program.names = names;
        program.identifiers = {names.front()};
        program.fileNames = names;
    }
    // Past the reading's time a unit listed already still claims its name.
    if (!reading.inTime()) {
        return program;
    }
    const std::optional<DesktopEntryNames> text = reading.namesOf(folder, file, RecordKind::userUnit);
    if (!text || !text->whole) {
        program.unreadNames = fileIDNames(names.front());
    }
    program.readInPart = text && !text->whole;
    if (text) {
        addRecordNames(program, *text, reading.home());
    }
    return program;
}

// The folders below a unit folder whose files the manager reads too: the units a unit
// wants, requires or upholds (links to them), and the drop-ins of a unit.
bool isUnitSubfolderName(std::string_view name) {
    return name.ends_with(".wants") || name.ends_with(".requires") || name.ends_with(".upholds") ||
           name.ends_with(".d");
}

bool isUnitFile(const ListedEntry& entry) {
    return entry.type != DT_DIR && !isUnitSubfolderName(entry.name) && !unitNames(entry.name).empty();
}

// The units of one unit folder: its own first, then those of its subfolders.
void readUnitFolder(ProgramListReading& reading, const std::string& path) {
    const OpenedFolder folder = reading.openNamedFolder(path);
    if (!folder) {
        return;
    }
    const std::vector<ListedEntry> entries = reading.list(folder.descriptor.get(), path);
    for (const ListedEntry& entry : entries) {
        if (isUnitFile(entry)) {
            reading.add(
                userUnit(reading, folder.descriptor.get(), entry.name, entry.name, path + "/" + entry.name));
        }
    }
    for (const ListedEntry& entry : entries) {
        if (entry.type != DT_DIR && entry.type != DT_LNK) {
            continue;
        }
        if (!isUnitSubfolderName(entry.name) || !reading.inTime()) {
            continue;
        }
        const std::string inner = path + "/" + entry.name;
        if (inner.size() >= PATH_MAX) {
            reading.pathBoundReached(path);
            continue;
        }
        const OpenedFolder opened = reading.openInnerFolder(folder.descriptor.get(), entry.name, inner);
        if (!opened) {
            continue;
        }
        const bool dropIns = entry.name.ends_with(".d");
        const std::string unit = dropIns ? entry.name.substr(0, entry.name.size() - 2) : std::string();
        for (const ListedEntry& file : reading.list(opened.descriptor.get(), inner)) {
            const bool read =
                dropIns ? file.type != DT_DIR && file.name.ends_with(".conf") && !unitNames(unit).empty()
                        : isUnitFile(file);
            if (read) {
                reading.add(userUnit(reading, opened.descriptor.get(), file.name, dropIns ? unit : file.name,
                                     inner + "/" + file.name));
            }
        }
    }
}

// Whether the name of the folder leads to a regular file that may be run. What cannot
// be looked at is no program the session could start.
bool isProgramFile(int folder, const std::string& name) {
    try {
        const UniqueFd place = platform::openAt(folder, name, O_PATH);
        const platform::FileStatus status = platform::statusOf(place);
        return S_ISREG(status.mode) && (status.mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    } catch (const platform::SystemCallError&) {
        return false;
    }
}

// The program file `name` of the folder `folder`, claiming by `names`, shown by its path.
InstalledProgram programFile(const std::string& folder, const std::string& name, ExecNames names,
                             const std::string& home) {
    const std::string program = (folder == "/" ? "" : folder) + "/" + name;
    InstalledProgram found{name, std::move(names.names), {}, program, programSource(program, home)};
    found.fileNames = std::move(names.fileNames);
    return found;
}

} // namespace

InstalledProgramFolders
InstalledProgramFolders::forEnvironment(const std::string& home, const platform::BaseFolders& base,
                                        const std::vector<std::string>& applicationFolders,
                                        const platform::EnvironmentLookup& environment) {
    InstalledProgramFolders folders;
    folders.home = home;
    const std::string dataDirs =
        environmentValue(environment, "XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share");
    const std::string configDirs = environmentValue(environment, "XDG_CONFIG_DIRS").value_or("/etc/xdg");
    addSearchList(folders.applications, base.data, "applications");
    addSearchList(folders.applications, dataDirs, "applications");
    addSearchList(folders.applications,
                  "/var/lib/flatpak/exports/share:" + base.data + "/flatpak/exports/share", "applications");
    addSearchList(folders.applications, "/var/lib/snapd/desktop", "applications");
    addSearchList(folders.flatpakApplications, "/var/lib/flatpak:" + base.data + "/flatpak", "app");
    addSearchList(folders.programs,
                  environmentValue(environment, "PATH").value_or("/usr/local/bin:/usr/bin:/bin"), "");
    addSearchList(folders.programs, "/usr/local/bin:/usr/bin:/bin", "");
    addSearchList(folders.autostart, base.config, "autostart");
    addSearchList(folders.autostart, configDirs, "autostart");
    // The user manager's own order of its unit folders.
    addSearchList(folders.units, base.config, "systemd/user");
    addSearchList(folders.units, configDirs, "systemd/user");
    addSearchList(folders.units, "/etc", "systemd/user");
    addSearchList(folders.units, base.data, "systemd/user");
    addSearchList(folders.units, dataDirs, "systemd/user");
    addSearchList(folders.units, "/usr/local/lib:/usr/lib:/lib", "systemd/user");
    for (const std::string& folder : applicationFolders) {
        addFolder(folders.programFiles, folder);
    }
    return folders;
}

InstalledProgramsReader::InstalledProgramsReader(InstalledProgramFolders folders, Limits limits, Clock clock,
                                                 BetweenLookAndOpen betweenLookAndOpen)
    : m_folders(std::move(folders)), m_limits(limits), m_clock(std::move(clock)),
      m_betweenLookAndOpen(std::move(betweenLookAndOpen)) {
}

InstalledPrograms InstalledProgramsReader::installedPrograms(std::stop_token stopToken) const {
    ProgramListReading reading(m_limits, m_clock, m_betweenLookAndOpen, stopToken, m_folders.home);
    for (const std::string& path : m_folders.applications) {
        if (OpenedFolder folder = reading.openNamedFolder(path)) {
            DesktopFolderWalk(reading, std::move(folder), path).run();
        }
    }
    for (const std::string& path : m_folders.autostart) {
        if (OpenedFolder folder = reading.openNamedFolder(path)) {
            DesktopFolderWalk(reading, std::move(folder), path, DesktopFolderWalk::Shown::byPath).run();
        }
    }
    for (const std::string& path : m_folders.units) {
        readUnitFolder(reading, path);
    }
    // A Flatpak id or a program's file name that is not UTF-8 would claim nothing, and is
    // no program to show.
    for (const std::string& path : m_folders.flatpakApplications) {
        if (const OpenedFolder folder = reading.openNamedFolder(path)) {
            for (const ListedEntry& entry : reading.list(folder.descriptor.get(), path)) {
                if (unicode::isValidUTF8(entry.name)) {
                    reading.add(
                        {entry.name, {entry.name}, {entry.name}, std::nullopt, std::string(flatpakSource)});
                }
            }
        }
    }
    for (const std::string& path : m_folders.programs) {
        if (const OpenedFolder folder = reading.openNamedFolder(path)) {
            for (const ListedEntry& entry : reading.list(folder.descriptor.get(), path)) {
                if (entry.type != DT_DIR && unicode::isValidUTF8(entry.name)) {
                    reading.add(programFile(path, entry.name, {{entry.name}, {entry.name}}, reading.home()));
                }
            }
        }
    }
    // A program file claims by its name as an Exec word does.
    for (const std::string& path : m_folders.programFiles) {
        if (const OpenedFolder folder = reading.openNamedFolder(path)) {
            for (const ListedEntry& entry : reading.list(folder.descriptor.get(), path)) {
                // Past the reading's bounds a file listed already may be a program still.
                if (entry.type == DT_DIR || !unicode::isValidUTF8(entry.name) ||
                    (reading.inTime() && !isProgramFile(folder.descriptor.get(), entry.name))) {
                    continue;
                }
                ExecNames names;
                addFileNames(entry.name, names);
                reading.add(programFile(path, entry.name, std::move(names), reading.home()));
            }
        }
    }
    return std::move(reading).take();
}

} // namespace sorvel
