#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <core/policy/LocalFiles.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/DirectoryStream.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::LocalFiles {

platform::FileStatus status(const std::string& path) {
    try {
        return platform::statusAt(AT_FDCWD, path);
    } catch (const platform::SystemCallError& error) {
        throw platform::SystemCallError("lstat", error.code(), path);
    }
}

std::optional<platform::FileStatus> statusIfPresent(const std::string& path) {
    try {
        return status(path);
    } catch (const platform::SystemCallError& error) {
        if (isAbsence(error.code())) {
            return std::nullopt;
        }
        throw;
    }
}

bool isAbsence(int code) noexcept {
    return code == ENOENT || code == ENOTDIR;
}

std::vector<std::string> directoryEntries(const std::string& path) {
    std::vector<std::string> names;
    try {
        const UniqueFd folder = platform::openPath(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        platform::DirectoryStream stream = platform::DirectoryStream::over(folder.get());
        while (const auto name = stream.next()) {
            if (*name != "." && *name != "..") {
                names.emplace_back(*name);
            }
        }
    } catch (const platform::SystemCallError& error) {
        throw platform::SystemCallError(error.call(), error.code(), path);
    }
    std::ranges::sort(names);
    return names;
}

std::string linkText(const std::string& path) {
    for (std::size_t capacity = 256;; capacity *= 2) {
        std::string text = platform::readLink(path, capacity);
        if (text.size() < capacity) {
            return text;
        }
    }
}

UniqueFd openForReading(const std::string& path) {
    return platform::openPath(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
}

std::string readAll(const UniqueFd& fd, const std::string& label) {
    try {
        return platform::readUpTo(fd.get(), std::numeric_limits<std::size_t>::max());
    } catch (const platform::SystemCallError& error) {
        throw platform::SystemCallError(error.call(), error.code(), label);
    } catch (const std::bad_alloc&) {
        // A file larger than memory is a failed read like any other.
        throw platform::SystemCallError("read", ENOMEM, label);
    }
}

} // namespace sorvel::LocalFiles
