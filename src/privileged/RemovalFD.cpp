/*
 * Opens entries relative to a folder descriptor and lists a folder's names, turning the failures
 * caught here into PrivilegedRemovalError. A name from removalNames can go back into openAt with
 * the same folder descriptor, so no full path is resolved again. openAt leaves failure reporting
 * to the constructor, which takes the cause from errno.
 */
#include <cerrno>

#include <fcntl.h>
#include <privileged/RemovalFD.hpp>

#include <core/applications/PrivilegedRemoval.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/DirectoryStream.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

RemovalFD::RemovalFD(int value, const std::string& context) : m_fd(value) {
    if (value < 0) {
        throw PrivilegedRemovalError::failed("Не удалось безопасно открыть " + context + " (" +
                                             std::to_string(errno) + ")");
    }
}

RemovalFD RemovalFD::openAt(int folder, const std::string& name, int flags, const std::string& context) {
    if (!platform::isSingleComponent(name)) {
        // No system call has set errno on this path, and the constructor prints it: on Linux the
        // text ends in "(22)".
        errno = EINVAL;
        return RemovalFD(-1, context);
    }
    // No mode is passed, so `flags` must not ask for a file to be created.
    const int fd =
        platform::retryOnInterrupt([&] { return ::openat(folder, name.c_str(), flags | O_CLOEXEC); });
    return RemovalFD(fd, context);
}

int removalFolderFlags() noexcept {
    return O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
}

std::vector<std::string> removalNames(int fd) {
    // Optional so that opening can fail inside its own try while the stream outlives it for the
    // loop.
    std::optional<platform::DirectoryStream> stream;
    try {
        stream.emplace(platform::DirectoryStream::over(fd));
    } catch (const platform::SystemCallError&) {
        throw PrivilegedRemovalError::failed("Не удалось прочитать папку");
    }
    std::vector<std::string> names;
    for (;;) {
        std::optional<std::string_view> name;
        try {
            name = stream->next();
        } catch (const platform::SystemCallError&) {
            throw PrivilegedRemovalError::failed("Не удалось полностью прочитать папку");
        }
        if (!name) {
            return names;
        }
        if (*name == "." || *name == "..") {
            continue;
        }
        names.emplace_back(*name);
        // Tested after the append: the 100,000th name is kept, the 100,001st throws and the list
        // is dropped.
        if (names.size() > maximumNamesPerFolder) {
            throw PrivilegedRemovalError::unsafe("Пакет превышает лимит безопасного обхода");
        }
    }
}

} // namespace sorvel
