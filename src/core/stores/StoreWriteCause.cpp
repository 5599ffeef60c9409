#include <cerrno>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <core/stores/StoreWriteCause.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {
namespace {

// The nearest folder above `path` that exists, with its file system's figures; none
// when no folder above it can be read so.
std::optional<std::pair<std::string, struct statvfs>> nearestFolder(std::string path) {
    while (true) {
        const std::string::size_type slash = path.rfind('/');
        if (slash == std::string::npos) {
            return std::nullopt;
        }
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
        struct statvfs figures {};
        if (::statvfs(path.c_str(), &figures) == 0) {
            return std::pair{path, figures};
        }
        if (errno != ENOENT || path == "/") {
            return std::nullopt;
        }
    }
}

// The kernel's refusal of `mode` on the entry at `path`, not following a final link.
std::optional<int> refusal(const std::string& path, int mode) {
    try {
        const UniqueFd entry = platform::openPath(path, O_PATH | O_NOFOLLOW);
        platform::requireAccess(entry.get(), mode);
    } catch (const platform::SystemCallError& error) {
        return error.code();
    }
    return std::nullopt;
}

} // namespace

std::optional<int> writeFailureCause(const std::string& path) {
    const auto folder = nearestFolder(path);
    if (!folder) {
        return std::nullopt;
    }
    const struct statvfs& figures = folder->second;
    // A file system that counts no inodes (btrfs, a tmpfs without a bound) shows none
    // free and none at all: it makes them as it goes, and only its blocks run out.
    if (figures.f_bavail == 0 || (figures.f_files != 0 && figures.f_favail == 0)) {
        return ENOSPC;
    }
    if (const std::optional<int> code = refusal(folder->first, W_OK | X_OK)) {
        return code;
    }
    if (const std::optional<int> code = refusal(path, W_OK); code && *code != ENOENT) {
        return code;
    }
    return std::nullopt;
}

} // namespace sorvel
