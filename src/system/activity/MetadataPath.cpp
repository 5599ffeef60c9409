/*
 * Pins every component of a path with an open descriptor, notes what each one was, and looks all
 * the names up again before reporting the kernel's path for the last one. The work is in inspect;
 * boundedData runs it as a gate before reading, and observation turns its errors into an absent
 * value. The descriptors stay open until inspect returns, so the second look goes through the same
 * parent folders as the first. System-call errors from the platform layer leave here as file-read
 * errors.
 */
#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/policy/PathSpelling.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/EventOnlyOpen.hpp>
#include <platform/FileReadError.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>
#include <system/activity/MetadataPath.hpp>

namespace sorvel::MetadataPath {

namespace {

using platform::FileReadError;

// Every folder on the way is opened for lookups only; the last component is pinned
// without being opened for reading (platform::openEventOnly).
constexpr int folderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The kernel reports a canonical path into a buffer of this size.
constexpr std::size_t canonicalPathCapacity = 1024;
// The text of an alias link must be shorter than this.
constexpr std::size_t aliasTextCapacity = 64;

// Compared with the first component alone: "/tmp/a" may take the alias step, "/home/tmp" is walked
// like any other path.
constexpr std::array<std::string_view, 3> aliasNames{"tmp", "var", "etc"};

// What must stay equal between two looks at one name. Size and times are left out, so a file
// written to or a folder gaining entries during the walk is not a change, while a replaced object,
// a chmod or a chown is.
struct Identity {
    std::uint64_t device = 0;
    std::uint64_t mountID = 0;
    std::uint64_t inode = 0;
    std::uint16_t mode = 0;
    std::uint32_t owner = 0;

    bool operator==(const Identity&) const = default;
};

Identity identityOf(const platform::FileStatus& status) {
    return {status.device, status.mountID, status.inode, status.mode, status.uid};
}

FileReadError failure(int code) {
    switch (code) {
    case EPERM:
    case EACCES:
    case ELOOP:
        return FileReadError::noPermission(code);
    case ENOENT:
    case ENOTDIR:
        return FileReadError::noSuchFile(code);
    case ENAMETOOLONG:
        return FileReadError::invalidFileName(code);
    default:
        return FileReadError::unknown(code);
    }
}

// Runs a platform call and turns its system-call error into the file-read error.
template <class Operation>
auto guarded(Operation&& operation) {
    try {
        return operation();
    } catch (const platform::SystemCallError& error) {
        throw failure(error.code());
    }
}

platform::FileStatus statusAt(int directoryFd, const std::string& name) {
    return guarded([&] { return platform::statusAt(directoryFd, name); });
}

platform::FileStatus statusOf(int fd) {
    return guarded([&] { return platform::statusOf(fd); });
}

bool isLink(std::uint16_t mode) {
    return S_ISLNK(mode);
}

struct Alias {
    std::string name;
    std::string destination;
    Identity identity;
};

// Reads the link's text between two identity checks, so the text belongs to the link that was
// first seen and not to one swapped in. inspect calls this before the walk and again at its end,
// both times against the identity taken at the start.
void verifyAlias(int rootFd, const Alias& alias) {
    const Identity first = identityOf(statusAt(rootFd, alias.name));
    if (first.owner != 0 || !isLink(first.mode) || first != alias.identity) {
        throw FileReadError::noPermission();
    }
    const std::string text =
        guarded([&] { return platform::readLinkAt(rootFd, alias.name, aliasTextCapacity); });
    // A text that fills the whole capacity may have been cut off, so 63 bytes is the longest one
    // accepted.
    if (text.empty() || text.size() >= aliasTextCapacity) {
        throw FileReadError::noPermission();
    }
    // For "tmp" both "private/tmp" and "/private/tmp" pass, since a relative target of a link in
    // the root leads to the same place.
    if (text != alias.destination && text != "/" + alias.destination) {
        throw FileReadError::noPermission();
    }
    if (identityOf(statusAt(rootFd, alias.name)) != alias.identity) {
        throw FileReadError::noPermission();
    }
}

std::string canonicalPath(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::array<char, canonicalPathCapacity> buffer{};
    const ssize_t count = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (count < 0) {
        throw failure(errno);
    }
    // readlink cuts a long result without an error, so a completely filled buffer cannot be told
    // from a truncated path; the longest path accepted has 1023 bytes.
    if (static_cast<std::size_t>(count) >= buffer.size()) {
        throw failure(ENAMETOOLONG);
    }
    std::string path(buffer.data(), static_cast<std::size_t>(count));
    if (!path.starts_with('/')) {
        // Not a path on a mounted file system (the object was unlinked or lies
        // outside this process's root): nothing the caller could trust.
        throw FileReadError::noPermission();
    }
    return path;
}

} // namespace

Observation inspect(const URL& url, const std::function<void()>& beforeAttachmentCheck,
                    const FileSystemRoot& root) {
    if (!url.isFileURL()) {
        throw FileReadError::unsupportedScheme();
    }
    std::vector<std::string> components = PathSpelling::lexicalComponents(PathSpelling::lexicalURL(url));
    if (!components.empty() && components.front() == "/") {
        components.erase(components.begin());
    }
    // Counts the caller's own components, before the alias step may put "private" in front.
    if (components.size() > maximumComponents) {
        throw FileReadError::invalidFileName();
    }

    const UniqueFd rootFd = guarded([&] { return root.open(O_PATH); });
    const platform::FileStatus rootStatus = statusOf(rootFd.get());
    if (rootStatus.uid != 0) {
        throw FileReadError::noPermission();
    }

    // Stays empty when the first component is a real folder, which is then walked like any other.
    std::optional<Alias> alias;
    if (!components.empty() && std::ranges::find(aliasNames, components.front()) != aliasNames.end()) {
        const platform::FileStatus status = statusAt(rootFd.get(), components.front());
        if (isLink(status.mode)) {
            alias = Alias{components.front(), "private/" + components.front(), identityOf(status)};
            verifyAlias(rootFd.get(), *alias);
            // The walk takes the link's checked destination instead of following the link: "tmp/a"
            // becomes "private/tmp/a", and each of these names must then be a real object.
            components.insert(components.begin(), "private");
        }
    }

    // Both vectors run parallel to `components`: entry i belongs to component i, and its parent is
    // entry i - 1, or the root for i = 0. The second look below relies on this.
    std::vector<UniqueFd> opened;
    std::vector<Identity> identities;
    opened.reserve(components.size());
    identities.reserve(components.size());
    for (std::size_t index = 0; index < components.size(); ++index) {
        const std::string& name = components[index];
        const int parent = index == 0 ? rootFd.get() : opened.back().get();
        const bool last = index + 1 == components.size();
        UniqueFd fd;
        try {
            fd = last ? platform::openEventOnly(parent, name) : platform::openAt(parent, name, folderFlags);
        } catch (const platform::SystemCallError& error) {
            // Opening a link with O_DIRECTORY and O_NOFOLLOW reports ENOTDIR, the same code as a
            // plain file in the middle of a path. Looking at the name tells them apart: a link is
            // a refusal (noPermission), a file means that the path does not exist (noSuchFile).
            if (error.code() == ENOTDIR && isLink(statusAt(parent, name).mode)) {
                throw FileReadError::noPermission(ENOTDIR);
            }
            throw failure(error.code());
        }
        const platform::FileStatus status = statusOf(fd.get());
        // The last component is opened without demanding a folder, so the type of what was really
        // opened is checked here as well.
        if (isLink(status.mode)) {
            throw FileReadError::noPermission();
        }
        // With an alias the first two components are "private" and the alias name; both must
        // belong to root, as the link itself does.
        if (alias && index < 2 && status.uid != 0) {
            throw FileReadError::noPermission();
        }
        identities.push_back(identityOf(status));
        opened.push_back(std::move(fd));
    }

    if (beforeAttachmentCheck) {
        beforeAttachmentCheck();
    }

    const int lastFd = opened.empty() ? rootFd.get() : opened.back().get();
    const std::string path = canonicalPath(lastFd);

    // Runs after the canonical path is read, so a swap made before that reading shows up as a
    // different identity. A name that has vanished by now ends in noSuchFile from statusAt
    // instead.
    for (std::size_t index = 0; index < components.size(); ++index) {
        const int parent = index == 0 ? rootFd.get() : opened[index - 1].get();
        if (identityOf(statusAt(parent, components[index])) != identities[index]) {
            throw FileReadError::noPermission();
        }
    }
    // The link is not among `components`, which hold its destination, so the loop above has not
    // covered it.
    if (alias) {
        verifyAlias(rootFd.get(), *alias);
    }

    const std::uint16_t lastMode = identities.empty() ? rootStatus.mode : identities.back().mode;
    const bool isDirectory = S_ISDIR(lastMode);
    return {isDirectory, URL::fileURL(path, isDirectory)};
}

std::string boundedData(const URL& url, std::size_t limit, const FileSystemRoot& root) {
    inspect(url, {}, root);
    // No follow and no blocking: the inspection refused a link there, and a FIFO put
    // in its place must not hang the caller.
    const UniqueFd fd = [&] {
        try {
            return platform::openPath(url.path(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        } catch (const platform::SystemCallError& error) {
            throw failure(error.code());
        }
    }();
    // The one extra byte tells a full file from one that is too large. With a limit of 10 the
    // buffer holds 11: a 10-byte file stops at count 10 and is returned, a longer one reaches 11
    // and is refused.
    std::string content(limit + 1, '\0');
    std::size_t count = 0;
    while (count < content.size()) {
        // A read may return fewer bytes than asked for, so the loop goes on until the end of the
        // file or a full buffer.
        const std::size_t got = guarded([&] {
            return platform::readSome(fd.get(),
                                      std::span<char>(content.data() + count, content.size() - count));
        });
        if (got == 0) {
            break;
        }
        count += got;
    }
    if (count > limit) {
        throw FileReadError::tooLarge();
    }
    content.resize(count);
    return content;
}

// Catches every std::exception, so running out of memory also reads as "cannot be observed".
std::optional<Observation> observation(const URL& url) {
    try {
        return inspect(url);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace sorvel::MetadataPath
