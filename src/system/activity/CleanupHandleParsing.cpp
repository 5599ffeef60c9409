#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <span>

#include <core/model/UnicodeText.hpp>
#include <platform/FileReadError.hpp>
#include <system/activity/CleanupHandleParsing.hpp>

namespace sorvel::CleanupProbeParsing {

namespace {

[[noreturn]] void corrupt() {
    throw platform::FileReadError::corruptFile();
}

// Descriptor types whose entries always name something.
constexpr std::array<std::string_view, 6> fileTypes{"REG", "DIR", "CHR", "BLK", "FIFO", "LINK"};
// Sockets and pseudo files, which may have an empty name.
constexpr std::array<std::string_view, 14> otherTypes{"unix", "IPv4", "IPv6", "sock",    "netlink",
                                                      "pack", "raw",  "raw6", "a_inode", "ax25",
                                                      "inet", "x.25", "ipx",  "rte"};
// The type the lister gives an entry it could not examine at all.
constexpr std::string_view unknownType = "unknown";

constexpr std::string_view revokedName = "(revoked)";
constexpr std::string_view descriptorInfoError = "FD info error: ";
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";
constexpr int maximumAmbiguousPairs = 4;
constexpr std::string_view mountWarning = "lsof: WARNING: can't stat() ";
constexpr std::string_view mountWarningMiddle = " file system ";
constexpr std::string_view mountWarningTail = "      Output information may be incomplete.\n";
// The type of a unix socket, whose name the lister takes from a table anyone writes.
constexpr std::string_view unixSocketType = "unix";

bool isOneOf(std::string_view text, std::span<const std::string_view> names) {
    return std::ranges::find(names, text) != names.end();
}

bool isASCIIDigit(char c) {
    return c >= '0' && c <= '9';
}

bool allDigits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, isASCIIDigit);
}

// Digits only, no sign, within Int32.
std::optional<std::int32_t> decimal(std::string_view text) {
    if (!allDigits(text)) {
        return std::nullopt;
    }
    std::int32_t value = 0;
    const auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || last != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint64_t> unsignedDecimal(std::string_view text) {
    std::uint64_t value = 0;
    const auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (!allDigits(text) || error != std::errc() || last != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint64_t> hexadecimal(std::string_view text) {
    std::uint64_t value = 0;
    const auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || text.front() == '-' || text.front() == '+' || error != std::errc() ||
        last != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

bool isDescriptorCharacter(char c) {
    return isASCIIDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.';
}

// A descriptor numbered 10,000 or more: the lister writes "*" and the number's last
// three digits, in field output too ("*345" for 12345), so its number is not known.
bool isTruncatedDescriptor(std::string_view value) {
    return value.size() == 4 && value.front() == '*' && allDigits(value.substr(1));
}

// The lister escapes every control byte; a raw one means the output is not its own.
// Format characters (a joiner inside an emoji) pass: a name may hold them.
bool hasRawControl(std::string_view value) {
    return std::ranges::any_of(value, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

std::optional<unsigned char> hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned char>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned char>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<unsigned char>(c - 'A' + 10);
    }
    return std::nullopt;
}

// "^" and one of these is how the lister writes a control character.
bool isCaretLetter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x40 && byte <= 0x5F) || c == '?';
}

// Appends every reading of raw[from...] to `decoded` (the bytes so far) and adds
// them to `readings`. A reading that meets a broken escape is dropped; `pairs`
// counts the ambiguous "^X" pairs met on the way.
void decodeFrom(std::string_view raw, std::size_t from, std::string decoded, int pairs,
                std::vector<std::string>& readings) {
    std::size_t index = from;
    while (index < raw.size()) {
        const char c = raw[index];
        if (c == '^' && index + 1 < raw.size() && isCaretLetter(raw[index + 1])) {
            if (++pairs > maximumAmbiguousPairs) {
                corrupt();
            }
            const char letter = raw[index + 1];
            std::string control = decoded;
            control.push_back(letter == '?' ? '\x7F' : static_cast<char>(letter - 0x40));
            decodeFrom(raw, index + 2, std::move(control), pairs, readings);
            // The literal reading: the caret is a character of the name, and the
            // next byte starts whatever it starts (an escape, for a backslash).
            decoded.push_back('^');
            index += 1;
            continue;
        }
        if (c != '\\') {
            decoded.push_back(c);
            index += 1;
            continue;
        }
        if (index + 1 >= raw.size()) {
            return;
        }
        switch (raw[index + 1]) {
        case 'x': {
            if (index + 3 >= raw.size()) {
                return;
            }
            const auto high = hexDigit(raw[index + 2]);
            const auto low = hexDigit(raw[index + 3]);
            if (!high || !low) {
                return;
            }
            decoded.push_back(static_cast<char>((*high << 4) | *low));
            index += 4;
            continue;
        }
        case '\\':
            decoded.push_back('\\');
            break;
        case 't':
            decoded.push_back('\t');
            break;
        case 'n':
            decoded.push_back('\n');
            break;
        case 'r':
            decoded.push_back('\r');
            break;
        case 'b':
            decoded.push_back('\b');
            break;
        case 'f':
            decoded.push_back('\f');
            break;
        default:
            return;
        }
        index += 2;
    }
    readings.push_back(std::move(decoded));
}

// Every reading of one raw name; none for a name that has no certain readings: a
// broken escape in every reading, more than four ambiguous pairs, or a byte the
// runner replaced.
std::optional<std::vector<std::string>> decodedHandleNames(std::string_view raw) {
    if (raw.find(replacementCharacter) != std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string> readings;
    try {
        decodeFrom(raw, 0, {}, 0, readings);
    } catch (const platform::FileReadError&) {
        return std::nullopt;
    }
    if (readings.empty()) {
        return std::nullopt;
    }
    return readings;
}

// The pattern of a name without one reading: each raw component that decodes to
// exactly one text stays, in comparison form; any other could be any name. The
// lister never escapes "/", so the components are certain even where their text is
// not. An empty piece (of "//", or after a final "/") names no folder, as in the
// comparison form of a path, and is no component.
UncertainHandleName uncertainName(std::int32_t pid, std::string_view raw) {
    UncertainHandleName name{pid, {}};
    std::size_t start = raw.starts_with('/') ? 1 : 0;
    while (start <= raw.size()) {
        const auto end = std::min(raw.find('/', start), raw.size());
        const std::string_view component = raw.substr(start, end - start);
        start = end + 1;
        if (component.empty()) {
            continue;
        }
        const std::optional<std::vector<std::string>> readings = decodedHandleNames(component);
        if (readings && readings->size() == 1) {
            name.components.emplace_back(handlePathForm(readings->front()));
        } else {
            name.components.emplace_back(std::nullopt);
        }
    }
    return name;
}

bool isASCII(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// "… (<note>)" where the note is not empty: the text before the last " (".
std::optional<std::string_view> withoutTrailingNote(std::string_view name) {
    if (!name.ends_with(')')) {
        return std::nullopt;
    }
    const auto open = name.rfind(" (");
    if (open == std::string_view::npos || open == 0 || open + 3 >= name.size()) {
        return std::nullopt;
    }
    return name.substr(0, open);
}

// "/proc/…/cwd (readlink: Permission denied)" and the like: the lister's report of a
// link it could not read, which begins with "/" but names no open file.
bool isUnreadableNote(std::string_view value, std::string_view call) {
    const std::string opening = " (" + std::string(call) + ": ";
    const auto at = value.find(opening);
    return value.starts_with('/') && value.ends_with(')') && at != std::string_view::npos &&
           at + opening.size() + 1 < value.size();
}

// "… (<call>: No such file or directory)": the link or folder the lister was about to
// read had gone: a descriptor closed, or a thread or process that ended, while it
// listed.
bool isVanishedNote(std::string_view value, std::string_view call) {
    return value.starts_with('/') &&
           value.ends_with(" (" + std::string(call) + ": No such file or directory)");
}

// What follows the name of a link the lister read when it could not examine the file
// behind it: " lstat: <error>)" (the lister's own spelling, without the opening
// parenthesis) and " (stat: <error>)", at least one of the two, in that order. Both
// look through the process's link, so "No such file or directory" says the link had
// gone between the two looks: the descriptor was closed, or the task was ending.
struct StatNotes {
    std::string_view name;
    bool gone = true;
};

std::optional<StatNotes> statNotes(std::string_view value) {
    StatNotes notes{value};
    bool noted = false;
    const auto strip = [&](std::string_view opening) {
        if (!notes.name.ends_with(')')) {
            return;
        }
        const auto at = notes.name.rfind(opening);
        if (at == std::string_view::npos || at == 0) {
            return;
        }
        const std::size_t from = at + opening.size();
        const std::string_view error = notes.name.substr(from, notes.name.size() - 1 - from);
        if (error.empty() || error.find_first_of("()") != std::string_view::npos) {
            return;
        }
        notes.gone = notes.gone && error == "No such file or directory";
        notes.name = notes.name.substr(0, at);
        noted = true;
    };
    strip(" (stat: ");
    strip(" lstat: ");
    if (!noted) {
        return std::nullopt;
    }
    return notes;
}

// The task a /proc path of the lister names: <tid> of "/proc/<pid>/task/<tid>/…", the
// process itself for "/proc/<pid>/…".
std::optional<std::int32_t> taskOf(std::string_view value, std::int32_t pid) {
    const std::string own = "/proc/" + std::to_string(pid) + "/";
    if (!value.starts_with(own)) {
        return std::nullopt;
    }
    value.remove_prefix(own.size());
    constexpr std::string_view task = "task/";
    if (!value.starts_with(task)) {
        return pid;
    }
    value.remove_prefix(task.size());
    return decimal(value.substr(0, value.find('/')));
}

bool isPrefix(std::string_view folder, std::string_view path) {
    return path.starts_with(folder) &&
           (path.size() == folder.size() || folder == "/" || path[folder.size()] == '/');
}

class Parser {
public:
    HandleInventory parse(std::string_view output) {
        std::size_t start = 0;
        while (true) {
            start = afterMountWarnings(output, start);
            const auto end = output.find('\0', start);
            if (end == std::string_view::npos) {
                // The last piece, after the final NUL.
                standAt(start, 0);
                if (m_descriptorOpen) {
                    refuse("a file set without its name at the end");
                }
                if (output.substr(start) != "\n") {
                    refuse("no lone newline after the last NUL");
                }
                break;
            }
            standAt(start, 0);
            field(output.substr(start, end - start));
            start = end + 1;
        }
        if (m_inventory.processes.empty() || m_entries == 0) {
            refuse("no process set or no file set");
        }
        std::ranges::sort(m_paths);
        // std::unique rather than the ranges form, whose subrange clang 14 (the fuzz
        // build) cannot instantiate with this standard library.
        m_paths.erase(std::unique(m_paths.begin(), m_paths.end()), m_paths.end());
        m_inventory.paths = std::move(m_paths);
        std::vector<HandleIdentity>& identities = m_inventory.identities;
        std::ranges::sort(identities);
        identities.erase(std::unique(identities.begin(), identities.end()), identities.end());
        std::vector<std::string>& mounts = m_inventory.unexaminedMounts;
        std::ranges::sort(mounts);
        mounts.erase(std::unique(mounts.begin(), mounts.end()), mounts.end());
        std::vector<std::uint64_t>& sockets = m_inventory.socketInodes;
        std::ranges::sort(sockets);
        sockets.erase(std::unique(sockets.begin(), sockets.end()), sockets.end());
        for (auto& [pid, paths] : m_inventory.endingTaskPaths) {
            std::ranges::sort(paths);
            paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        }
        return std::move(m_inventory);
    }

private:
    // Past the warnings about file systems that begin at `start` or right after its
    // record separator: the standard error is unbuffered and the field output is not,
    // so a warning lands wherever the field output was cut. A warning cut into a field
    // leaves a raw newline in its value, which refuses the listing.
    std::size_t afterMountWarnings(std::string_view output, std::size_t start) {
        while (true) {
            const bool afterSeparator = output.substr(start).starts_with('\n');
            const std::size_t at = afterSeparator ? start + 1 : start;
            if (!output.substr(at).starts_with(mountWarning)) {
                return start;
            }
            const std::size_t text = at + mountWarning.size();
            const auto lineEnd = output.find('\n', text);
            standAt(at, 0);
            if (lineEnd == std::string_view::npos) {
                refuse("a warning without its end of line");
            }
            mountWarned(output.substr(text, lineEnd - text));
            if (!output.substr(lineEnd + 1).starts_with(mountWarningTail)) {
                refuse("a warning without its second line");
            }
            const std::size_t next = lineEnd + 1 + mountWarningTail.size();
            // The warning's last newline stands in for the separator it came after.
            start = afterSeparator ? next - 1 : next;
        }
    }

    // "<type> file system <mount point>", the mount point written as a name is.
    void mountWarned(std::string_view text) {
        const auto type = text.find(' ');
        if (type == 0 || type == std::string_view::npos ||
            !text.substr(type).starts_with(mountWarningMiddle)) {
            refuse("a warning of another form");
        }
        const std::string_view mount = text.substr(type + mountWarningMiddle.size());
        if (!mount.starts_with('/') || hasRawControl(mount)) {
            refuse("a warning's mount point that is no path");
        }
        const std::optional<std::vector<std::string>> readings = decodedHandleNames(mount);
        if (!readings) {
            refuse("a warning's mount point that cannot be decoded");
        }
        for (const std::string& reading : *readings) {
            m_inventory.unexaminedMounts.push_back(handlePathForm(reading));
        }
    }

    void field(std::string_view piece) {
        if (piece.starts_with('\n')) {
            piece.remove_prefix(1);
            ++m_offset;
        }
        if (piece.empty()) {
            refuse("an empty field");
        }
        const char tag = piece.front();
        m_tag = tag;
        const std::string_view value = piece.substr(1);
        if (value.empty() && tag != 'n') {
            refuse("an empty value");
        }
        if (hasRawControl(value)) {
            refuse("a raw control byte");
        }
        switch (tag) {
        case 'p':
            process(value);
            break;
        case 'f':
            if (!m_pid || m_descriptorOpen) {
                refuse(m_pid ? "a file set without its name before the next"
                             : "a file set before a process set");
            }
            if (!(std::ranges::all_of(value, isDescriptorCharacter) || isTruncatedDescriptor(value))) {
                refuse("a descriptor of another form");
            }
            m_descriptor = value;
            m_type.reset();
            m_device.reset();
            m_inode.reset();
            m_descriptorOpen = true;
            break;
        case 'D':
            outsideFileSet();
            if (m_device) {
                refuse("a second device");
            }
            m_device = value.starts_with("0x") ? hexadecimal(value.substr(2)) : std::nullopt;
            if (!m_device) {
                refuse("a device that is no hexadecimal number");
            }
            break;
        case 'i':
            outsideFileSet();
            if (m_inode) {
                refuse("a second inode");
            }
            m_inode = unsignedDecimal(value);
            if (!m_inode) {
                refuse("an inode that is no number");
            }
            break;
        case 't':
            outsideFileSet();
            if (m_descriptor == "err" || m_type) {
                refuse(m_type ? "a second type" : "a type of a descriptor error");
            }
            if (!(isOneOf(value, fileTypes) || isOneOf(value, otherTypes) || value == unknownType)) {
                refuse("a type of another system");
            }
            m_type = value;
            break;
        case 'n':
            outsideFileSet();
            name(value);
            m_descriptorOpen = false;
            break;
        default:
            refuse("an unknown tag");
        }
    }

    // A pid may open several sets, one per thread: they are merged, and the rules
    // on what may appear once hold within one set.
    void process(std::string_view value) {
        if (m_descriptorOpen) {
            refuse("a file set without its name before the next process set");
        }
        const auto pid = decimal(value);
        if (!pid || *pid < 1) {
            refuse("a process id that is no positive Int32");
        }
        m_inventory.processes.insert(*pid);
        m_pid = *pid;
        m_setHasListError = false;
        m_setRevoked.clear();
    }

    void name(std::string_view value) {
        const std::int32_t pid = *m_pid;
        const bool truncated = isTruncatedDescriptor(m_descriptor);
        const bool numbered = allDigits(m_descriptor) || truncated;
        ++m_entries;
        if (!m_type && (m_device || m_inode)) {
            refuse("a device or inode without a type");
        }
        if (truncated && !m_type && value == revokedName) {
            // Its proof needs the descriptor's number, which the lister did not give.
            listError(pid);
            return;
        }
        if (numbered && !m_type && value == revokedName) {
            const auto descriptor = decimal(m_descriptor);
            if (!descriptor || !m_setRevoked.insert(*descriptor).second) {
                refuse("a descriptor revoked twice in one set");
            }
            m_inventory.revokedDescriptors[pid].insert(*descriptor);
            m_inventory.unresolvedProcesses.insert(pid);
            return;
        }
        if (!m_type && (m_descriptor == "err" || m_descriptor == "NOFD")) {
            const bool described = m_descriptor == "err" ? value.starts_with(descriptorInfoError) &&
                                                               value.size() > descriptorInfoError.size()
                                                         : isUnreadableNote(value, "opendir");
            if (!described) {
                refuse("a descriptor error without its reason");
            }
            if (m_setHasListError) {
                refuse("a second descriptor error in one set");
            }
            m_setHasListError = true;
            if (m_descriptor == "NOFD" && isVanishedNote(value, "opendir")) {
                vanished(pid, value);
                return;
            }
            listError(pid);
            return;
        }
        if (m_type == unknownType) {
            const bool linkEntry =
                numbered || m_descriptor == "cwd" || m_descriptor == "rtd" || m_descriptor == "txt";
            if (linkEntry && isVanishedNote(value, "readlink")) {
                // A descriptor closed as it was listed holds nothing; a folder or program
                // link that went is a task that ended, unless it is still there.
                if (!numbered) {
                    vanished(pid, value);
                }
                return;
            }
            if (linkEntry && isUnreadableNote(value, "readlink")) {
                listError(pid);
                return;
            }
            // A kernel thread or an exiting process: no program, nothing open.
            if (m_descriptor == "txt" && value == "/proc/" + std::to_string(pid) + "/exe") {
                return;
            }
            // A thread that is ending: its program is gone.
            if (m_descriptor == "txt" && value.ends_with("/exe") && taskOf(value, pid) &&
                value == "/proc/" + std::to_string(pid) + "/task/" + std::to_string(*taskOf(value, pid)) +
                             "/exe") {
                vanished(pid, value);
                return;
            }
            if (linkEntry) {
                if (const std::optional<StatNotes> notes = statNotes(value)) {
                    unexamined(pid, *notes, numbered);
                    return;
                }
            }
            refuse("an entry of unknown type that names no note of the lister");
        }
        if (!m_type) {
            refuse("a named descriptor without a type");
        }
        if (value.empty() && !isOneOf(*m_type, otherTypes)) {
            refuse("a file type with an empty name");
        }
        if (m_type == unixSocketType) {
            // Its name is the kernel's table's, whose lines any local user can write
            // (a socket's path holding a newline): only its inode, read from the
            // descriptor itself, is the lister's own.
            if (m_inode) {
                m_inventory.socketInodes.push_back(*m_inode);
            } else {
                m_inventory.socketWithoutInode = true;
            }
            return;
        }
        if (m_device && m_inode) {
            m_inventory.identities.push_back({*m_device, *m_inode});
        } else if (isOneOf(*m_type, fileTypes)) {
            m_inventory.processesWithoutIdentity.insert(pid);
        }
        recordName(pid, value, m_paths);
    }

    // Every reading of a name into `paths`; a name without one reading as uncertain.
    void recordName(std::int32_t pid, std::string_view value, std::vector<std::string>& paths) {
        const std::optional<std::vector<std::string>> readings = decodedHandleNames(value);
        if (!readings) {
            if (value.starts_with('/')) {
                m_inventory.uncertainNames.push_back(uncertainName(pid, value));
                if (const auto bare = withoutTrailingNote(value)) {
                    m_inventory.uncertainNames.push_back(uncertainName(pid, *bare));
                }
            }
            return;
        }
        for (const std::string& reading : *readings) {
            record(reading, paths);
        }
    }

    // A link the lister read and then could not examine: its name is known, the
    // device and inode of its file are not.
    void unexamined(std::int32_t pid, const StatNotes& notes, bool numbered) {
        if (notes.gone && numbered) {
            // The descriptor was closed between the two looks: it holds nothing, as
            // one whose link had already gone.
            return;
        }
        m_inventory.processesWithoutIdentity.insert(pid);
        if (notes.gone) {
            // The folder or program of a task that was ending: held only while its
            // process is still there, which the caller asks.
            recordName(pid, notes.name, m_inventory.endingTaskPaths[pid]);
            return;
        }
        recordName(pid, notes.name, m_paths);
    }

    void vanished(std::int32_t pid, std::string_view value) {
        const std::optional<std::int32_t> task = taskOf(value, pid);
        if (!task || *task < 1) {
            listError(pid);
            return;
        }
        m_inventory.vanishedTasks.emplace(pid, *task);
    }

    void listError(std::int32_t pid) {
        m_inventory.descriptorErrorProcesses.insert(pid);
        m_inventory.unresolvedProcesses.insert(pid);
    }

    static void record(std::string_view name, std::vector<std::string>& paths) {
        if (!name.starts_with('/')) {
            return;
        }
        paths.push_back(handlePathForm(name));
        if (const auto bare = withoutTrailingNote(name)) {
            paths.push_back(handlePathForm(*bare));
        }
    }

    // Where the next refusal stands: the field's first byte and its tag.
    void standAt(std::size_t offset, char tag) {
        m_offset = offset;
        m_tag = tag;
    }

    [[noreturn]] void refuse(std::string_view rule) const {
        throw HandleListingRefusal(
            {m_offset, m_tag, m_pid,
             m_descriptorOpen ? std::optional<std::string>(m_descriptor) : std::nullopt, std::string(rule)});
    }

    void outsideFileSet() const {
        if (!m_pid) {
            refuse("a field before a process set");
        }
        if (!m_descriptorOpen) {
            refuse("a field outside a file set");
        }
    }

    HandleInventory m_inventory;
    std::vector<std::string> m_paths;
    std::optional<std::int32_t> m_pid;
    bool m_descriptorOpen = false;
    std::string_view m_descriptor;
    std::optional<std::string_view> m_type;
    std::optional<std::uint64_t> m_device;
    std::optional<std::uint64_t> m_inode;
    std::int64_t m_entries = 0;
    bool m_setHasListError = false;
    std::set<std::int32_t> m_setRevoked;
    std::size_t m_offset = 0;
    char m_tag = 0;
};

} // namespace

std::string HandleListingRefusal::where() const {
    std::string text;
    if (m_record.pid) {
        text += "process " + std::to_string(*m_record.pid) + ", ";
    }
    if (m_record.descriptor) {
        text += "descriptor " + *m_record.descriptor + ", ";
    }
    if (m_record.tag != 0) {
        text += std::string("field ") + m_record.tag + " ";
    }
    text += "at byte " + std::to_string(m_record.offset) + ": " + m_record.rule;
    return text;
}

std::string handlePathForm(std::string_view path) {
    // Repeated slashes name the folder one does, so they are collapsed on both sides.
    std::string single;
    if (path.find("//") != std::string_view::npos) {
        single.reserve(path.size());
        for (const char c : path) {
            if (c != '/' || !single.ends_with('/')) {
                single.push_back(c);
            }
        }
        path = single;
    }
    if (isASCII(path)) {
        return std::string(path);
    }
    std::string form;
    form.reserve(path.size());
    std::size_t start = 0;
    while (true) {
        const auto end = std::min(path.find('/', start), path.size());
        const std::string_view component = path.substr(start, end - start);
        form += unicode::isValidUTF8(component) ? unicode::composed(component) : std::string(component);
        if (end == path.size()) {
            break;
        }
        form.push_back('/');
        start = end + 1;
    }
    return form;
}

bool touchesMount(const std::vector<std::string>& mounts, std::string_view targetForm) {
    return std::ranges::any_of(mounts, [&](const std::string& mount) {
        return isPrefix(mount, targetForm) || isPrefix(targetForm, mount);
    });
}

bool mayLieIn(const UncertainHandleName& name, std::string_view targetForm) {
    std::size_t index = 0;
    std::size_t start = targetForm.starts_with('/') ? 1 : 0;
    while (start < targetForm.size()) {
        const auto end = std::min(targetForm.find('/', start), targetForm.size());
        const std::string_view component = targetForm.substr(start, end - start);
        start = end + 1;
        if (component.empty()) {
            continue;
        }
        if (index >= name.components.size()) {
            return false;
        }
        const std::optional<std::string>& known = name.components[index++];
        if (known && *known != component) {
            return false;
        }
    }
    return true;
}

HandleInventory handleInventory(const WorkspaceCommandResult& result) {
    return handleInventory(result.output, result.status);
}

HandleInventory handleInventory(std::string_view output, std::int32_t status) {
    if (status != 0) {
        throw HandleListingRefusal({0, 0, std::nullopt, std::nullopt, "a non-zero status"});
    }
    return Parser().parse(output);
}

CleanupProbeState handleState(const std::vector<std::string>& paths, const URL& target) {
    const std::string path = target.path();
    if (!path.starts_with('/') || path.find('\0') != std::string::npos) {
        corrupt();
    }
    const std::string form = handlePathForm(path);
    const auto exact = std::ranges::lower_bound(paths, form);
    if (exact != paths.end() && *exact == form) {
        return CleanupProbeState::active();
    }
    const std::string prefix = form == "/" ? form : form + "/";
    const auto below = std::ranges::lower_bound(paths, prefix);
    if (below != paths.end() && below->starts_with(prefix)) {
        return CleanupProbeState::active();
    }
    return CleanupProbeState::inactive();
}

} // namespace sorvel::CleanupProbeParsing
