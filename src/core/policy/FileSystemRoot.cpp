#include <fcntl.h>

#include <core/policy/FileSystemRoot.hpp>
#include <platform/DescriptorCalls.hpp>

namespace sorvel {

const FileSystemRoot& FileSystemRoot::system() {
    static const FileSystemRoot root("/");
    return root;
}

UniqueFd FileSystemRoot::open(int flags) const {
    return platform::openPath(m_path, flags | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
}

} // namespace sorvel
