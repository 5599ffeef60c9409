/*
 * Opens the entry first and then asks the type of the object held, so a rename between the two
 * steps cannot change what was checked.
 */
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#include <platform/DescriptorCalls.hpp>
#include <platform/EventOnlyOpen.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::platform {

UniqueFd openEventOnly(int directoryFd, const std::string& name) {
    UniqueFd fd = openAt(directoryFd, name, O_PATH | O_NOFOLLOW);
    if (S_ISLNK(statusOf(fd).mode)) {
        throw SystemCallError("openat", ELOOP, name);
    }
    return fd;
}

} // namespace sorvel::platform
