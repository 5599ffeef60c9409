/*
 * Wraps the POSIX calls for file status, folder listing, link text and reading. Failures leave as
 * SystemCallError with the call's name, the error code and the path or label; only statusIfPresent
 * turns some of them into an empty result. Descriptors and folder streams are held by owning
 * types, so they are closed on the throwing paths too.
 */
#include <algorithm>
#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <core/LocalFiles.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::LocalFiles {

namespace {

struct CloseDir {
    void operator()(DIR* stream) const noexcept { ::closedir(stream); }
};
using UniqueDir = std::unique_ptr<DIR, CloseDir>;

} // namespace

platform::FileStatus status(const std::string& path) {
    try {
        return platform::statusAt(AT_FDCWD, path);
    } catch (const platform::SystemCallError& error) {
        // Thrown anew so that the error names this path; the code is kept, since statusIfPresent
        // decides by it.
        throw platform::SystemCallError("lstat", error.code(), path);
    }
}

std::optional<platform::FileStatus> statusIfPresent(const std::string& path) {
    try {
        return status(path);
    } catch (const platform::SystemCallError& error) {
        // Only absence becomes an empty result. Another failure, such as a denied permission, goes
        // on to the caller, so a file that could not be examined is not taken for a missing one.
        if (isAbsence(error.code())) {
            return std::nullopt;
        }
        throw;
    }
}

bool isAbsence(int code) noexcept {
    // ENOTDIR counts as well: when a component before the last is not a folder, nothing can exist
    // below it.
    return code == ENOENT || code == ENOTDIR;
}

std::vector<std::string> directoryEntries(const std::string& path) {
    // O_NOFOLLOW makes the open fail when the last component is a link, so a link's target is not
    // listed in its place.
    UniqueFd fd(platform::retryOnInterrupt(
        [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!fd) {
        throw platform::SystemCallError("open", errno, path);
    }
    // fdopendir takes the descriptor only when it succeeds.
    UniqueDir stream(::fdopendir(fd.get()));
    if (!stream) {
        throw platform::SystemCallError("fdopendir", errno, path);
    }
    // From here the stream owns the descriptor; without the release it would be closed twice.
    static_cast<void>(fd.release());

    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (entry == nullptr) {
            if (errno != 0) {
                throw platform::SystemCallError("readdir", errno, path);
            }
            break;
        }
        const std::string name(entry->d_name);
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    // readdir promises no order; sorting by bytes gives callers the same list for the same names.
    std::ranges::sort(names);
    return names;
}

std::string linkText(const std::string& path) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            throw platform::SystemCallError("readlink", errno, path);
        }
        // readlink cuts a long target without an error, so a full buffer may hold only part of it.
        // A target of 256 bytes fills the first buffer, is read again into 512 and then trimmed to
        // 256.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

UniqueFd openForReading(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer on a named pipe, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    UniqueFd fd(platform::retryOnInterrupt(
        [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
    if (!fd) {
        throw platform::SystemCallError("open", errno, path);
    }
    return fd;
}

std::string readAll(const UniqueFd& fd, const std::string& label) {
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t count =
            platform::retryOnInterrupt([&] { return ::read(fd.get(), chunk, sizeof chunk); });
        if (count < 0) {
            throw platform::SystemCallError("read", errno, label);
        }
        // A read may return fewer bytes than asked for, so only zero means the end.
        if (count == 0) {
            return bytes;
        }
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
}

} // namespace sorvel::LocalFiles
