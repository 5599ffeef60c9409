#pragma once

// Thin wrappers over the descriptor-relative system calls of the file layer. Each
// retries EINTR, opens close-on-exec, and throws SystemCallError(call, errno, name)
// with errno read on the failing line.
//
// A `name` is one path component. A name holding "/" or a NUL byte is refused with
// EINVAL before the kernel sees it: "link/" makes openat follow a link despite
// O_NOFOLLOW, and a NUL would silently cut the name to another entry's.

#include <cstddef>
#include <span>
#include <string>

#include <sys/types.h>

#include <platform/UniqueFd.hpp>

namespace sorvel::platform {

// Whether `name` is a single component the wrappers accept.
bool isSingleComponent(const std::string& name) noexcept;

// open(2) of an absolute path; used only for the folder a walk starts from.
UniqueFd openPath(const std::string& path, int flags);
UniqueFd openAt(int directoryFd, const std::string& name, int flags, mode_t mode = 0);
inline UniqueFd openAt(const UniqueFd& directory, const std::string& name, int flags, mode_t mode = 0) {
    return openAt(directory.get(), name, flags, mode);
}

UniqueFd duplicate(int fd);

void makeDirectoryAt(int directoryFd, const std::string& name, mode_t mode);
// mkdir(2) of a whole path.
void makeDirectory(const std::string& path, mode_t mode);

// The raw bytes of a link's text, at most `capacity` of them.
std::string readLinkAt(int directoryFd, const std::string& name, std::size_t capacity);
// The same for a whole path; only its final link is read.
std::string readLink(const std::string& path, std::size_t capacity);

// Whether the effective user is granted `mode` (W_OK, X_OK, …) on the object the
// descriptor holds (an O_PATH descriptor is fine), as the kernel would decide it:
// ACLs, capabilities and a read-only mount (EROFS) included. faccessat2 with
// AT_EMPTY_PATH | AT_EACCESS; a refusal throws SystemCallError("faccessat", errno).
void requireAccess(int fd, int mode);

void renameAt(int fromDirectoryFd, const std::string& from, int toDirectoryFd, const std::string& to);
void unlinkAt(int directoryFd, const std::string& name, int flags);

// fsync(2).
void synchronize(int fd);

// One read(2) or write(2); the byte count, 0 at end of file.
std::size_t readSome(int fd, std::span<char> buffer);
std::size_t writeSome(int fd, std::span<const char> bytes);

// Reads to the end of the file but never more than `limit` + 1 bytes, so that a
// result longer than `limit` tells the caller the file is too long without reading
// all of it.
std::string readUpTo(int fd, std::size_t limit);

} // namespace sorvel::platform
