/*
 * Turns a descriptor number into a path with one readlink on its /proc entry, reporting each
 * failure under that link's text.
 */
#include <cerrno>
#include <climits>
#include <vector>

#include <unistd.h>

#include <platform/DescriptorPath.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::platform {

std::string descriptorPath(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0) {
        throw SystemCallError("readlink", EBADF, link);
    }
    std::vector<char> buffer(PATH_MAX, '\0');
    const ssize_t length =
        retryOnInterrupt([&] { return ::readlink(link.c_str(), buffer.data(), buffer.size()); });
    if (length < 0) {
        throw SystemCallError("readlink", errno, link);
    }
    // readlink cuts a long text without an error, so with a 4096-byte buffer a length of 4095 is
    // accepted and 4096 refused.
    if (static_cast<std::size_t>(length) >= buffer.size()) {
        throw SystemCallError("readlink", ENAMETOOLONG, link);
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

} // namespace sorvel::platform
