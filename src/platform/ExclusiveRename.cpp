/*
 * Moves one entry between two held folders in a single kernel call, which leaves no gap between
 * checking the destination and taking it.
 */
#include <cerrno>
#include <cstdio>

#include <fcntl.h>

#include <platform/DescriptorCalls.hpp>
#include <platform/ExclusiveRename.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::platform {

void renameExclusive(int fromDirectoryFd, const std::string& from, int toDirectoryFd, const std::string& to) {
    // A slash in a name could lead out of the held folder.
    if (!isSingleComponent(from) || !isSingleComponent(to)) {
        throw SystemCallError("renameat2", EINVAL, from);
    }
    if (retryOnInterrupt([&] {
            return ::renameat2(fromDirectoryFd, from.c_str(), toDirectoryFd, to.c_str(), RENAME_NOREPLACE);
        }) != 0) {
        throw SystemCallError("renameat2", errno, from);
    }
}

} // namespace sorvel::platform
