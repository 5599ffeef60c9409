/*
 * Wraps single system calls on paths and descriptors so that failures arrive as exceptions and new
 * descriptors arrive owned by a UniqueFd. Functions that take a name or path check it first, then
 * make the call. The two bounded readers share one loop and differ only in whether they use the
 * descriptor's own position or explicit offsets. Nothing is kept between calls.
 */
#include <array>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/DescriptorCalls.hpp>
#include <platform/PositionalRead.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::platform {

namespace {

// `call` is the system call about to be made, so a refused name is reported in the same form as a
// failure of the kernel's own.
void requireSingleComponent(const char* call, const std::string& name) {
    if (!isSingleComponent(name)) {
        throw SystemCallError(call, EINVAL, name);
    }
}

// Reads to the end, or to `limit` + 1 bytes, through `read`(chunk, bytes so far).
template <typename Read>
std::string readUntilLimit(std::size_t limit, const Read& read) {
    std::string bytes;
    std::array<char, 65536> chunk{};
    // Short reads just go round again; only a count of 0 or passing the limit ends the loop. The
    // condition also keeps the subtraction below from wrapping.
    while (bytes.size() <= limit) {
        const std::size_t room = limit - bytes.size();
        // The extra byte is what reveals a file that is too long: with a limit of 10 the first
        // read asks for 11. With a limit of 65536, a full first chunk leaves room 0, and the next
        // read asks for 1. Adding 1 only when room is below the chunk size also keeps the largest
        // possible limit from overflowing.
        const std::size_t wanted = room >= chunk.size() ? chunk.size() : room + 1;
        const std::size_t count = read(std::span(chunk.data(), wanted), bytes.size());
        if (count == 0) {
            break;
        }
        bytes.append(chunk.data(), count);
    }
    return bytes;
}

} // namespace

// "." and ".." pass, as each is one component.
bool isSingleComponent(const std::string& name) noexcept {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

UniqueFd openPath(const std::string& path, int flags) {
    requireNoNul("open", path);
    const int fd = retryOnInterrupt([&] { return ::open(path.c_str(), flags | O_CLOEXEC); });
    if (fd < 0) {
        throw SystemCallError("open", errno, path);
    }
    return UniqueFd(fd);
}

// `flags` goes through with only close-on-exec added, so a caller that must not follow a final
// link passes O_NOFOLLOW itself. `mode` matters only when the flags can create a file, and the
// process's umask still applies to it.
UniqueFd openAt(int directoryFd, const std::string& name, int flags, mode_t mode) {
    requireSingleComponent("openat", name);
    const int fd =
        retryOnInterrupt([&] { return ::openat(directoryFd, name.c_str(), flags | O_CLOEXEC, mode); });
    if (fd < 0) {
        throw SystemCallError("openat", errno, name);
    }
    return UniqueFd(fd);
}

UniqueFd duplicate(int fd) {
    // Plain dup would leave the copy open across an exec. The copy shares its file position with
    // the original, so a readSome on one moves the other.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        throw SystemCallError("dup", errno, std::string());
    }
    return UniqueFd(copy);
}

void makeDirectoryAt(int directoryFd, const std::string& name, mode_t mode) {
    requireSingleComponent("mkdirat", name);
    if (retryOnInterrupt([&] { return ::mkdirat(directoryFd, name.c_str(), mode); }) != 0) {
        throw SystemCallError("mkdirat", errno, name);
    }
}

void makeDirectory(const std::string& path, mode_t mode) {
    requireNoNul("mkdir", path);
    if (retryOnInterrupt([&] { return ::mkdir(path.c_str(), mode); }) != 0) {
        throw SystemCallError("mkdir", errno, path);
    }
}

std::string readLinkAt(int directoryFd, const std::string& name, std::size_t capacity) {
    requireSingleComponent("readlinkat", name);
    std::vector<char> buffer(capacity, '\0');
    const ssize_t length = retryOnInterrupt(
        [&] { return ::readlinkat(directoryFd, name.c_str(), buffer.data(), buffer.size()); });
    if (length < 0) {
        throw SystemCallError("readlinkat", errno, name);
    }
    // readlink writes no terminating NUL, so the length comes from its result. A text longer than
    // `capacity` is cut without an error: a result of exactly `capacity` bytes may be incomplete.
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

void requireAccess(int fd, int mode) {
    // The empty path with AT_EMPTY_PATH makes the descriptor's own object the one checked, so no
    // name is looked up again.
    if (retryOnInterrupt([&] { return ::faccessat(fd, "", mode, AT_EACCESS | AT_EMPTY_PATH); }) != 0) {
        throw SystemCallError("faccessat", errno, std::string());
    }
}

std::string readLink(const std::string& path, std::size_t capacity) {
    requireNoNul("readlink", path);
    std::vector<char> buffer(capacity, '\0');
    const ssize_t length =
        retryOnInterrupt([&] { return ::readlink(path.c_str(), buffer.data(), buffer.size()); });
    if (length < 0) {
        throw SystemCallError("readlink", errno, path);
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// An existing entry called `to` may be replaced. Both names are checked before the call, and a
// failure of the call itself reports only `from`.
void renameAt(int fromDirectoryFd, const std::string& from, int toDirectoryFd, const std::string& to) {
    requireSingleComponent("renameat", from);
    requireSingleComponent("renameat", to);
    if (retryOnInterrupt(
            [&] { return ::renameat(fromDirectoryFd, from.c_str(), toDirectoryFd, to.c_str()); }) != 0) {
        throw SystemCallError("renameat", errno, from);
    }
}

// Removing a folder needs AT_REMOVEDIR in `flags`; without it only other entries can be unlinked.
void unlinkAt(int directoryFd, const std::string& name, int flags) {
    requireSingleComponent("unlinkat", name);
    if (retryOnInterrupt([&] { return ::unlinkat(directoryFd, name.c_str(), flags); }) != 0) {
        throw SystemCallError("unlinkat", errno, name);
    }
}

void synchronize(int fd) {
    if (retryOnInterrupt([&] { return ::fsync(fd); }) != 0) {
        throw SystemCallError("fsync", errno, std::string());
    }
}

std::size_t readSome(int fd, std::span<char> buffer) {
    const ssize_t count = retryOnInterrupt([&] { return ::read(fd, buffer.data(), buffer.size()); });
    if (count < 0) {
        throw SystemCallError("read", errno, std::string());
    }
    return static_cast<std::size_t>(count);
}

std::size_t readSomeAt(int fd, std::span<char> buffer, off_t offset) {
    const ssize_t count = retryOnInterrupt([&] { return ::pread(fd, buffer.data(), buffer.size(), offset); });
    if (count < 0) {
        throw SystemCallError("pread", errno, std::string());
    }
    return static_cast<std::size_t>(count);
}

// Starts at the descriptor's current position and moves it, so a second call continues where the
// first ended.
std::string readUpTo(int fd, std::size_t limit) {
    return readUntilLimit(limit, [&](std::span<char> chunk, std::size_t) { return readSome(fd, chunk); });
}

std::string readUpToFromStart(int fd, std::size_t limit) {
    return readUntilLimit(limit, [&](std::span<char> chunk, std::size_t offset) {
        // The bytes gathered so far are the next offset, so reading begins at byte 0 wherever the
        // descriptor stands and leaves its position alone. The file must support seeking.
        return readSomeAt(fd, chunk, static_cast<off_t>(offset));
    });
}

std::size_t writeSome(int fd, std::span<const char> bytes) {
    const ssize_t count = retryOnInterrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (count < 0) {
        throw SystemCallError("write", errno, std::string());
    }
    // May be less than `bytes.size()`; the caller has to write the rest.
    return static_cast<std::size_t>(count);
}

} // namespace sorvel::platform
