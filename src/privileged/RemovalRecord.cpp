/*
 * Stores a removal record as JSON in one file inside a folder given by descriptor, and reads it
 * back with suspicion. Writing encodes the whole record first, then creates the file, sets its
 * mode, fills it and synchronizes it. Reading checks the opened file's type, owner, mode, links
 * and size before its text is parsed, and then checks each value. Only a missing file counts as no
 * record; other failures to open, check or decode it end in the same foreign-record error.
 */
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <privileged/RemovalRecord.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <core/applications/PrivilegedRemoval.hpp>
#include <core/model/Json.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>

namespace sorvel::RemovalRecordFile {

namespace {

constexpr int version = 1;

[[noreturn]] void foreign() {
    throw PrivilegedRemovalError::unsafe(std::string(foreignRecord));
}

// Names are stored as hexadecimal because a Linux file name may hold bytes that are not UTF-8,
// which a JSON string cannot carry.
std::string hexOf(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0xf]);
    }
    return text;
}

// Upper-case digits give -1 like any other foreign character: hexOf writes only lower case, so
// each name has a single accepted spelling.
int digitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Reverses hexOf two digits at a time: "2f" gives 2 and 15, and (2 << 4) | 15 is the byte 0x2f. An
// odd length or a foreign digit is refused, while an empty text gives an empty name, which the
// callers must judge.
std::string bytesOf(const std::string& hex) {
    if (hex.size() % 2 != 0) {
        throw DecodingError(std::string(foreignRecord));
    }
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t index = 0; index < hex.size(); index += 2) {
        const int high = digitValue(hex[index]);
        const int low = digitValue(hex[index + 1]);
        if (high < 0 || low < 0) {
            throw DecodingError(std::string(foreignRecord));
        }
        bytes.push_back(static_cast<char>((high << 4) | low));
    }
    return bytes;
}

// A value such as 4294967296 is refused, since the cast alone would turn it into 0, the user ID of
// root.
std::uint32_t readUInt32(const Json& json) {
    const std::uint64_t value = json::readUInt64(json);
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        throw DecodingError(std::string(foreignRecord));
    }
    return static_cast<std::uint32_t>(value);
}

// A name of one component, as a folder can hold it.
bool isEntryName(std::string_view name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Names of one component each, joined by "/".
bool isRelativePath(std::string_view path) {
    // Each round checks the part between two slashes. An empty path, a slash at either end, "a//b"
    // and "a/../b" all yield a part that isEntryName refuses, so an accepted path cannot climb out
    // of the folder it is resolved against by its text alone.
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

// A write may take only part of the bytes, so the rest is offered again. A result of zero becomes
// EIO, as repeating it could loop forever.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t written = platform::writeSome(fd, bytes);
        if (written == 0) {
            throw platform::SystemCallError("write", EIO, std::string(name));
        }
        bytes.remove_prefix(written);
    }
}

} // namespace

std::string encode(const RemovalRecord& record) {
    Json entries = Json::array();
    for (const auto& [path, entry] : record.entries) {
        entries.push_back(Json{{"path", hexOf(path)},
                               {"identity", entry.identity},
                               {"mountID", entry.mountID},
                               {"owner", entry.owner},
                               {"links", entry.links}});
    }
    const Json document{{"version", version},
                        {"folder", record.folder},
                        {"item", record.item},
                        {"itemOwner", record.itemOwner},
                        {"bundleName", hexOf(record.bundleName)},
                        {"bundleIdentifier", hexOf(record.bundleIdentifier)},
                        {"entries", std::move(entries)}};
    return json::serialize(document);
}

// Decoding errors from the JSON helpers and from bytesOf or readUInt32 are turned into the
// foreign-record error at the end, so callers need not tell bad JSON from bad values.
RemovalRecord decode(std::string_view text) {
    try {
        const Json document = json::parse(text);
        json::requireObject(document);
        if (json::readUInt64(json::require(document, "version")) != version) {
            foreign();
        }
        RemovalRecord record;
        record.folder = fromJson<FileIdentity>(json::require(document, "folder"));
        record.item = fromJson<FileIdentity>(json::require(document, "item"));
        record.itemOwner = readUInt32(json::require(document, "itemOwner"));
        record.bundleName = bytesOf(json::readString(json::require(document, "bundleName")));
        record.bundleIdentifier = bytesOf(json::readString(json::require(document, "bundleIdentifier")));
        // The bundle name must be a single component, and both the folder and the item must be
        // recorded as directories. The bundle identifier has no such check and may be empty.
        if (!isEntryName(record.bundleName) || record.folder.kind != FileKind::directory ||
            record.item.kind != FileKind::directory) {
            foreign();
        }
        const Json& entries = json::require(document, "entries");
        if (!entries.is_array()) {
            foreign();
        }
        for (const Json& element : entries) {
            std::string path = bytesOf(json::readString(json::require(element, "path")));
            if (!isRelativePath(path)) {
                foreign();
            }
            RemovalRecordEntry entry{fromJson<FileIdentity>(json::require(element, "identity")),
                                     json::readUInt64(json::require(element, "mountID")),
                                     readUInt32(json::require(element, "owner")),
                                     json::readUInt64(json::require(element, "links"))};
            // A path listed twice is refused, because emplace would keep the first entry and
            // silently drop the second.
            if (!record.entries.emplace(std::move(path), entry).second) {
                foreign();
            }
        }
        return record;
    } catch (const DecodingError&) {
        foreign();
    }
}

void write(int folder, const RemovalRecord& record) {
    // Encoding comes before the open, so a record that cannot be encoded leaves no file behind.
    const std::string text = encode(record);
    // With O_EXCL an existing file or symbolic link of this name makes the open fail, so an
    // earlier record is never overwritten.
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
        // O_NOFOLLOW makes a symbolic link an error, and O_NONBLOCK keeps the open from waiting
        // for a writer if the name is a FIFO. The type is checked only afterwards, on the
        // descriptor, so it belongs to the very file that is read.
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
    // These are the marks write() leaves when run by root: a regular file with mode exactly 0600
    // and one link. The mask 07777 also catches set-ID and sticky bits, and a negative size is
    // refused before the cast could make it huge.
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
    // The file may have grown since its status was taken, so the limit is applied again to what
    // was read.
    if (text.size() > maximumSize) {
        foreign();
    }
    return decode(text);
}

} // namespace sorvel::RemovalRecordFile
