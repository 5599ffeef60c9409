/*
 * Reads a launch-agent property list into an identity, and turns that identity into a revision
 * text or into JSON and back. read() checks the URL as text, then calls regularData(), which walks
 * the path with rejectLinks() before opening it. Owner, mode and content are all judged from that
 * one open file. The path's status is taken again at the end, so an identity comes back only while
 * the path still names the file whose bytes were parsed and hashed.
 */
#include <cerrno>
#include <limits>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include <core/model/PropertyList.hpp>
#include <core/model/Sha256.hpp>
#include <core/policy/LocalFiles.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/FileReadError.hpp>
#include <platform/OtherWriters.hpp>
#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>
#include <system/startup/StartupControlIdentity.hpp>
#include <system/startup/StartupPropertyLists.hpp>

namespace sorvel {

namespace {

constexpr std::size_t maximumLabelLength = 255;

// Plain range comparisons keep the answer independent of the locale, and every byte of a
// multi-byte UTF-8 character is refused.
bool isAsciiLetterOrDigit(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9');
}

char asciiLowercased(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}

// read() compares the parent folder with the root as text, which means little while "." or ".."
// can still stand in the path, so such URLs are refused first.
bool hasDotComponent(const URL& url) {
    for (const std::string& component : url.pathComponents()) {
        if (component == "." || component == "..") {
            return true;
        }
    }
    return false;
}

// The status of the path now, not following a final link, must still be the file
// that was opened and read: a replacement or a write in between shows in one of these.
bool sameFile(const platform::FileStatus& opened, const platform::FileStatus& now) {
    // Device and inode tell a replaced file, size and time one rewritten in place; the nanoseconds
    // separate two writes within the same second.
    return opened.device == now.device && opened.inode == now.inode && opened.size == now.size &&
           opened.modifiedSeconds == now.modifiedSeconds &&
           opened.modifiedNanoseconds == now.modifiedNanoseconds;
}

} // namespace

bool StartupControlIdentity::validLabel(std::string_view label) {
    static constexpr std::string_view reservedPrefix = "com.apple.";
    if (label.empty() || label.size() > maximumLabelLength || !isAsciiLetterOrDigit(label.front())) {
        return false;
    }
    for (const char character : label) {
        if (!isAsciiLetterOrDigit(character) && character != '.' && character != '_' && character != '-') {
            return false;
        }
    }
    // Too short to hold the ten-character prefix, so "com.apple" without the final dot is
    // accepted; returning here also keeps the index below inside the label.
    if (label.size() < reservedPrefix.size()) {
        return true;
    }
    // The first differing character clears the label: "com.applet.x" differs at index 9, while
    // "COM.Apple.x" matches throughout and is refused.
    for (std::size_t index = 0; index < reservedPrefix.size(); ++index) {
        if (asciiLowercased(label[index]) != reservedPrefix[index]) {
            return true;
        }
    }
    return false;
}

void StartupControlIdentity::rejectLinks(const URL& url) {
    std::string path;
    for (const std::string& component : url.pathComponents()) {
        if (component == "/") {
            continue;
        }
        // The path grows by one component per turn: for "/a/b.plist" the status of "/a" is
        // examined first, then that of "/a/b.plist".
        path += "/" + component;
        try {
            if (S_ISLNK(LocalFiles::status(path).mode)) {
                throw platform::FileReadError::noPermission(ELOOP);
            }
        } catch (const platform::SystemCallError& error) {
            throw platform::FileReadError::noPermission(error.code());
        }
    }
}

StartupControlIdentity::RegularData StartupControlIdentity::regularData(const URL& url) {
    rejectLinks(url);
    UniqueFd fd;
    try {
        // O_NOFOLLOW makes the open fail if the final component has become a link since the walk
        // above. O_NONBLOCK keeps a FIFO with no writer from holding the open; it is then refused
        // by the type check below.
        fd = platform::openPath(url.path(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    } catch (const platform::SystemCallError& error) {
        throw platform::FileReadError::noPermission(error.code());
    }
    platform::FileStatus status;
    try {
        status = platform::statusOf(fd);
    } catch (const platform::SystemCallError& error) {
        throw platform::FileReadError::noPermission(error.code());
    }
    // Type and size come from the descriptor, not the path, so they describe the file about to be
    // read. A size of exactly the limit passes.
    if (!S_ISREG(status.mode) || status.size < 0 ||
        static_cast<std::uint64_t>(status.size) > startupFileByteLimit) {
        throw platform::FileReadError::noPermission();
    }
    std::string bytes = platform::readUpTo(fd.get(), startupFileByteLimit);
    // The size checked above was that at opening, and the file may have grown since, so the bytes
    // actually read are measured too.
    if (bytes.size() > startupFileByteLimit) {
        throw platform::FileReadError::tooLarge();
    }
    return {std::move(bytes), status};
}

StartupControlIdentity::Reading
StartupControlIdentity::read(const URL& url, const URL& root, std::uint32_t uid,
                             const std::function<void()>& beforeSecondStatus) {
    if (!url.isFileURL() || hasDotComponent(url)) {
        throw platform::FileReadError::noPermission();
    }
    // Only a file directly in the root passes: one in a subfolder has a different parent path.
    if (url.deletingLastPathComponent().path() != root.path()) {
        throw platform::FileReadError::noPermission();
    }
    if (startupPathExtension(url.lastPathComponent()) != "plist") {
        throw platform::FileReadError::noPermission();
    }
    const RegularData data = regularData(url);
    if (data.status.uid != uid || platform::othersMayWrite(data.status)) {
        throw platform::FileReadError::noPermission();
    }
    if (data.bytes.size() > startupFileByteLimit) {
        throw platform::FileReadError::corruptFile();
    }
    const PropertyListDictionary dictionary = parseStartupPropertyList(data.bytes);
    const std::optional<std::string> label = dictionary.string("Label");
    if (!label || !validLabel(*label)) {
        throw platform::FileReadError::corruptFile();
    }
    bool disabled = false;
    if (dictionary.contains("Disabled")) {
        // A "Disabled" that is present but not a boolean refuses the list instead of counting as
        // false, which would report a state the file does not state.
        const std::optional<bool> flag = dictionary.boolean("Disabled");
        if (!flag) {
            throw platform::FileReadError::corruptFile();
        }
        disabled = *flag;
    }
    if (beforeSecondStatus) {
        beforeSecondStatus();
    }
    platform::FileStatus now;
    try {
        now = LocalFiles::status(url.path());
    } catch (const platform::SystemCallError& error) {
        throw platform::FileReadError::noPermission(error.code());
    }
    if (!sameFile(data.status, now)) {
        throw platform::FileReadError::noPermission();
    }
    // The values follow the declaration order of the fields. Device and inode come from the opened
    // file and the digest from the same bytes that gave the label, so all describe one reading.
    StartupControlIdentity identity{uid,
                                    "gui/" + std::to_string(uid),
                                    *label,
                                    url.path(),
                                    data.status.device,
                                    data.status.inode,
                                    sha256Hex(data.bytes)};
    return {std::move(identity), disabled};
}

std::string StartupControlIdentity::revision() const {
    // The order of the fields and the separator are part of the result: changing either gives
    // every identity a new revision, and those handed out earlier stop matching.
    const std::string text = std::to_string(uid) + "|" + domain + "|" + label + "|" + path + "|" +
                             std::to_string(device) + "|" + std::to_string(inode) + "|" + digest;
    return sha256Hex(text);
}

void to_json(Json& json, const StartupControlIdentity& value) {
    json = Json::object();
    json["uid"] = value.uid;
    json["domain"] = value.domain;
    json["label"] = value.label;
    json["path"] = value.path;
    json["device"] = value.device;
    json["inode"] = value.inode;
    json["digest"] = value.digest;
}

template <>
StartupControlIdentity fromJson<StartupControlIdentity>(const Json& json) {
    json::requireObject(json);
    StartupControlIdentity identity;
    const std::uint64_t uid = json::readUInt64(json::require(json, "uid"));
    // Checked before narrowing, since the cast would wrap: 4294967296 would turn into 0, the uid
    // of root.
    if (uid > std::numeric_limits<std::uint32_t>::max()) {
        throw DecodingError("Идентификатор пользователя вне допустимого диапазона");
    }
    identity.uid = static_cast<std::uint32_t>(uid);
    identity.domain = json::readString(json::require(json, "domain"));
    identity.label = json::readString(json::require(json, "label"));
    identity.path = json::readString(json::require(json, "path"));
    identity.device = json::readUInt64(json::require(json, "device"));
    identity.inode = json::readUInt64(json::require(json, "inode"));
    identity.digest = json::readString(json::require(json, "digest"));
    return identity;
}

} // namespace sorvel
