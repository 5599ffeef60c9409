/*
 * Turns a removal record into lines of text and back, and keeps it as a file in a folder the
 * caller holds open. write() encodes the whole record in memory before it creates the file; read()
 * checks the open file's status before its contents and hands them to decode(), which takes the
 * lines in a fixed order through a LineReader for each. encode() and decode() mirror each other
 * field by field, so a change to one needs the same change in the other. Reading flaws, an absent
 * file apart, end in the one error of foreign().
 */
#include <cerrno>
#include <charconv>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/applications/PrivilegedRemoval.hpp>
#include <core/applications/RemovalRecord.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>

namespace sorvel::RemovalRecordFile {

namespace {

constexpr std::string_view header = "sorvel-removal-record 1";
constexpr std::string_view footer = "end";

[[noreturn]] void foreign() {
    throw PrivilegedRemovalError::unsafe(std::string(foreignRecord));
}

void appendHex(std::string& text, std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    for (const char c : bytes) {
        // Without the cast a byte from 0x80 up is negative where char is signed and would index
        // before the digits. The byte 0xd0 gives 13 and 0, written "d0".
        const auto byte = static_cast<unsigned char>(c);
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0xf]);
    }
}

void appendNumber(std::string& text, std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error
    // code needs no test.
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    text.append(digits, end);
}

char kindLetter(FileKind kind) {
    switch (kind) {
    case FileKind::directory:
        return 'd';
    case FileKind::file:
        return 'f';
    case FileKind::symbolicLink:
        return 'l';
    }
    return '?';
}

// Capital letters give -1, so a byte has a single accepted spelling, the one appendHex() writes.
int digitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A name of one component, as a folder can hold it.
bool isEntryName(std::string_view name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Names of one component each, joined by "/".
bool isRelativePath(std::string_view path) {
    // For "Contents/MacOS" the slash is at 8: the first name is bytes 0 to 7 and the next search
    // starts at 9. A leading, trailing or doubled slash yields an empty name and is refused, as is
    // ".." at any level, so the path cannot climb out of the bundle.
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        if (!isEntryName(path.substr(start, slash == std::string_view::npos ? slash : slash - start))) {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

// Reads the fields of one line in order; any flaw is foreign().
class LineReader {
public:
    explicit LineReader(std::string_view line) : m_rest(line) {}

    std::string_view word() {
        const std::size_t space = m_rest.find(' ');
        const std::string_view word = m_rest.substr(0, space);
        m_rest = space == std::string_view::npos ? std::string_view() : m_rest.substr(space + 1);
        // Only a word with no space after it finishes the line. A trailing space leaves m_done
        // false, which end() refuses, and a word asked for past the last one is empty, which is
        // refused just below.
        m_done = space == std::string_view::npos;
        if (word.empty()) {
            foreign();
        }
        return word;
    }

    void keyword(std::string_view expected) {
        if (word() != expected) {
            foreign();
        }
    }

    template <class Number>
    Number number() {
        const std::string_view text = word();
        Number value{};
        const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
        // For unsigned types from_chars takes neither sign nor space, and it reports overflow:
        // 4294967296 does not pass as a 32-bit owner. The whole word must be used up, and "0"
        // passes while "07" does not, so a number has one form.
        if (code != std::errc() || end != text.data() + text.size() || (text.size() > 1 && text[0] == '0')) {
            foreign();
        }
        return value;
    }

    std::string bytes() {
        const std::string_view hex = word();
        if (hex.size() % 2 != 0) {
            foreign();
        }
        std::string bytes;
        bytes.reserve(hex.size() / 2);
        for (std::size_t index = 0; index < hex.size(); index += 2) {
            const int high = digitValue(hex[index]);
            const int low = digitValue(hex[index + 1]);
            if (high < 0 || low < 0) {
                foreign();
            }
            bytes.push_back(static_cast<char>((high << 4) | low));
        }
        return bytes;
    }

    FileKind kind() {
        const std::string_view letter = word();
        if (letter == "d") {
            return FileKind::directory;
        }
        if (letter == "f") {
            return FileKind::file;
        }
        if (letter == "l") {
            return FileKind::symbolicLink;
        }
        foreign();
    }

    // Every field was read.
    void end() const {
        if (!m_done) {
            foreign();
        }
    }

private:
    std::string_view m_rest;
    bool m_done = false;
};

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t written = platform::writeSome(fd, bytes);
        // A write of nothing sets no errno, and looping on it might never end, hence EIO.
        if (written == 0) {
            throw platform::SystemCallError("write", EIO, std::string(name));
        }
        bytes.remove_prefix(written);
    }
}

} // namespace

std::string encode(const RemovalRecord& record) {
    std::string text;
    text.reserve(128 + record.entries.size() * 96);
    text.append(header).append("\nfolder ");
    appendNumber(text, record.folder.inode);
    text.append("\nitem ");
    appendNumber(text, record.item.inode);
    text.push_back(' ');
    appendNumber(text, record.itemOwner);
    text.append("\nname ");
    appendHex(text, record.bundleName);
    text.append("\nowner ");
    appendHex(text, record.bundleIdentifier);
    text.push_back('\n');
    for (const auto& [path, entry] : record.entries) {
        text.append("entry ");
        appendNumber(text, entry.identity.inode);
        text.push_back(' ');
        text.push_back(kindLetter(entry.identity.kind));
        text.push_back(' ');
        appendNumber(text, entry.owner);
        text.push_back(' ');
        appendNumber(text, entry.links);
        text.push_back(' ');
        appendHex(text, path);
        text.push_back('\n');
    }
    text.append(footer).push_back('\n');
    return text;
}

RemovalRecord decode(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        // The last line needs its newline too, so a text cut right after "end" is refused.
        if (newline == std::string_view::npos) {
            foreign();
        }
        lines.push_back(text.substr(0, newline));
        text.remove_prefix(newline + 1);
    }
    // Six lines are the least: header, folder, item, name, owner and footer. With exactly six the
    // entry loop below does not run.
    if (lines.size() < 6 || lines.front() != header || lines.back() != footer) {
        foreign();
    }
    RemovalRecord record;
    LineReader folder(lines[1]);
    folder.keyword("folder");
    record.folder = FileIdentity{0, folder.number<std::uint64_t>(), FileKind::directory};
    folder.end();
    LineReader item(lines[2]);
    item.keyword("item");
    record.item = FileIdentity{0, item.number<std::uint64_t>(), FileKind::directory};
    record.itemOwner = item.number<std::uint32_t>();
    item.end();
    LineReader bundleName(lines[3]);
    bundleName.keyword("name");
    record.bundleName = bundleName.bytes();
    bundleName.end();
    LineReader owner(lines[4]);
    owner.keyword("owner");
    record.bundleIdentifier = owner.bytes();
    owner.end();
    if (!isEntryName(record.bundleName)) {
        foreign();
    }
    for (std::size_t index = 5; index + 1 < lines.size(); ++index) {
        LineReader line(lines[index]);
        line.keyword("entry");
        RemovalRecordEntry entry;
        entry.identity.inode = line.number<std::uint64_t>();
        entry.identity.kind = line.kind();
        entry.owner = line.number<std::uint32_t>();
        entry.links = line.number<std::uint64_t>();
        std::string path = line.bytes();
        line.end();
        // emplace() fails on a path already present, so a record that names an entry twice is
        // refused instead of one line winning.
        if (!isRelativePath(path) || !record.entries.emplace(std::move(path), entry).second) {
            foreign();
        }
    }
    return record;
}

void write(int folder, const RemovalRecord& record) {
    const std::string text = encode(record);
    // O_EXCL makes an existing "record" an error instead of overwriting it.
    const UniqueFd fd = platform::openAt(folder, std::string(name),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The bits do not depend on the umask the helper was started with.
    if (::fchmod(fd.get(), 0600) != 0) {
        throw platform::SystemCallError("fchmod", errno, std::string(name));
    }
    writeAll(fd.get(), text);
    platform::synchronize(fd.get());
}

std::optional<RemovalRecord> read(int folder) {
    UniqueFd fd;
    try {
        // O_NONBLOCK keeps the opening of a FIFO under this name from waiting for a writer; the
        // S_ISREG test below then refuses it. A symbolic link fails with an error other than
        // ENOENT, so it counts as foreign, not as absent.
        fd = platform::openAt(folder, std::string(name), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } catch (const platform::SystemCallError& error) {
        if (error.code() == ENOENT) {
            return std::nullopt;
        }
        foreign();
    }
    platform::FileStatus status;
    try {
        status = platform::statusOf(fd);
    } catch (const platform::SystemCallError&) {
        foreign();
    }
    // The status comes from the open descriptor, so replacing the name from here on does not
    // change which file is judged and read. The mask 07777 takes in the set-id and sticky bits,
    // which must be clear as well.
    if (!S_ISREG(status.mode) || status.uid != 0 || (status.mode & 07777) != 0600 || status.links != 1 ||
        status.size < 0 || static_cast<std::uint64_t>(status.size) > maximumSize) {
        foreign();
    }
    std::string text;
    try {
        text = platform::readUpTo(fd.get(), maximumSize);
    } catch (const platform::SystemCallError&) {
        foreign();
    }
    // The file may have grown since its status was taken.
    if (text.size() > maximumSize) {
        foreign();
    }
    return decode(text);
}

} // namespace sorvel::RemovalRecordFile
