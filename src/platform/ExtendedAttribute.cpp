#include <sys/xattr.h>

#include <platform/ExtendedAttribute.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::platform {

bool keepAttribute(int fd, const std::string& name, std::string_view value) noexcept {
    return retryOnInterrupt([&] { return ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0); }) ==
           0;
}

std::optional<std::string> keptAttribute(int fd, const std::string& name, std::size_t limit) {
    // One byte more than asked: a text that fills it is longer than the limit.
    std::string value(limit + 1, '\0');
    const ssize_t read =
        retryOnInterrupt([&] { return ::fgetxattr(fd, name.c_str(), value.data(), value.size()); });
    if (read < 0 || static_cast<std::size_t>(read) > limit) {
        return std::nullopt;
    }
    value.resize(static_cast<std::size_t>(read));
    return value;
}

} // namespace sorvel::platform
