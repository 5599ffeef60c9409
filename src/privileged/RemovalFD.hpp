#pragma once

// The descriptors of the privileged removal. A RemovalFD owns one descriptor; a
// failed open becomes failed("Не удалось безопасно открыть <context> (<errno>)"),
// with Linux's errno number. Names stay the raw bytes the kernel returned and are
// used again only relative to the folder they were read from.

#include <string>
#include <vector>

#include <platform/UniqueFd.hpp>

namespace sorvel {

class RemovalFD {
public:
    // Adopts `value`; a negative value is the open's failure with errno still set.
    RemovalFD(int value, const std::string& context);
    explicit RemovalFD(UniqueFd fd) : m_fd(std::move(fd)) {}

    int value() const noexcept { return m_fd.get(); }
    const UniqueFd& fd() const noexcept { return m_fd; }

    // openat(folder, name, flags | O_CLOEXEC), EINTR retried. A name that is not
    // one component (a "/" or a NUL byte) fails as EINVAL without a call.
    static RemovalFD openAt(int folder, const std::string& name, int flags, const std::string& context);

private:
    UniqueFd m_fd;
};

// O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC: a folder reached without a link.
int removalFolderFlags() noexcept;

// The names in a folder without "." and "..", read through a duplicate of `fd`
// from its start: failed("Не удалось прочитать папку") when the stream cannot be
// opened, failed("Не удалось полностью прочитать папку") when a read fails, and
// unsafe("Пакет превышает лимит безопасного обхода") beyond 100,000 names.
std::vector<std::string> removalNames(int fd);

inline constexpr std::size_t maximumNamesPerFolder = 100'000;

} // namespace sorvel
