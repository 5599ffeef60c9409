#include <cerrno>

#include <fcntl.h>
#include <sys/xattr.h>

#include <platform/AccessList.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::platform {

namespace {

constexpr const char* accessListAttribute = "system.posix_acl_access";

bool answered(ssize_t size) noexcept {
    if (size >= 0) {
        return true;
    }
    // ENOTSUP is EOPNOTSUPP here: a file system that keeps no lists.
    return !(errno == ENODATA || errno == ENOTSUP);
}

std::string descriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

bool extendedAccessListAt(int directoryFd, const std::string& name) noexcept {
    try {
        if (name.empty() || name.find('\0') != std::string::npos) {
            return true;
        }
        // The folder's descriptor leads the path, so the name is looked up where the
        // status was read, whatever the folder is called meanwhile.
        const std::string path =
            directoryFd == AT_FDCWD || name.front() == '/' ? name : descriptorPath(directoryFd) + "/" + name;
        return answered(
            retryOnInterrupt([&] { return ::lgetxattr(path.c_str(), accessListAttribute, nullptr, 0); }));
    } catch (...) {
        return true;
    }
}

bool extendedAccessListOf(int fd) noexcept {
    try {
        // The entry in /proc leads to the object itself, a descriptor of a link or
        // one opened only for its path included, which fgetxattr refuses.
        const std::string path = descriptorPath(fd);
        return answered(
            retryOnInterrupt([&] { return ::getxattr(path.c_str(), accessListAttribute, nullptr, 0); }));
    } catch (...) {
        return true;
    }
}

bool extendedAccessListFollowing(const std::string& path) noexcept {
    if (path.find('\0') != std::string::npos) {
        return true;
    }
    return answered(
        retryOnInterrupt([&] { return ::getxattr(path.c_str(), accessListAttribute, nullptr, 0); }));
}

} // namespace sorvel::platform
