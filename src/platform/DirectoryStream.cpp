/*
 * Lists a folder through a C library stream set on a duplicate descriptor. Ownership passes from
 * the UniqueFd to the DIR once fdopendir succeeds, and ends with closedir.
 */
#include <cerrno>
#include <string>

#include <platform/DescriptorCalls.hpp>
#include <platform/DirectoryStream.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::platform {

void CloseDirectory::operator()(DIR* stream) const noexcept {
    // closedir also closes the duplicate the stream adopted.
    ::closedir(stream);
}

DirectoryStream DirectoryStream::over(int directoryFd) {
    UniqueFd copy = duplicate(directoryFd);
    DIR* stream = ::fdopendir(copy.get());
    if (stream == nullptr) {
        throw SystemCallError("fdopendir", errno, std::string());
    }
    // The stream owns the descriptor from here on.
    static_cast<void>(copy.release());
    DirectoryStream result{UniqueDirectory(stream)};
    // A duplicate shares its file offset with the original, so without this the listing would
    // begin where an earlier one stopped.
    result.rewind();
    return result;
}

std::optional<std::string_view> DirectoryStream::next() {
    errno = 0;
    const dirent* entry = ::readdir(m_stream.get());
    if (entry == nullptr) {
        if (errno != 0) {
            throw SystemCallError("readdir", errno, std::string());
        }
        return std::nullopt;
    }
    return std::string_view(entry->d_name);
}

void DirectoryStream::rewind() noexcept {
    ::rewinddir(m_stream.get());
}

} // namespace sorvel::platform
