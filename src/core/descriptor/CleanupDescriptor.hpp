#pragma once

// What every descriptor operation shares: the metadata record, the read of an open
// descriptor's metadata, the access error and the errno mapping.
//
// Errno mapping with a URL U: EACCES or EPERM becomes CleanupAccessError(U, errno),
// so that the refused place can be listed and the user asked for file access; ENOSPC
// and EDQUOT (a folder that could not be created for want of space) become
// CoreError::unsafe("Недостаточно места на диске") and ("Превышена дисковая квота");
// any other errno becomes CoreError::unsafe("Путь недоступен или содержит ссылку").

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <core/model/URL.hpp>
#include <platform/Error.hpp>
#include <platform/FileStatus.hpp>
#include <platform/OtherWriters.hpp>
#include <platform/UniqueFd.hpp>

namespace sorvel {

class CleanupAccessError : public Error {
public:
    CleanupAccessError(URL url, std::int32_t code);

    const URL& url() const noexcept { return m_url; }
    std::int32_t code() const noexcept { return m_code; }

    // The path an error reports as access-denied: a CleanupAccessError's own URL,
    // `fallback` for a failed system call with EACCES or EPERM, otherwise none.
    static std::optional<URL> path(const std::exception& error, const URL& fallback);

private:
    URL m_url;
    std::int32_t m_code;
};

namespace CleanupDescriptor {

// Device numbers, inodes and link counts are 64-bit here: a narrowed link count
// would let a file with 65,537 links pass as one with a single link. `mountID` sits
// beside the device because a bind mount keeps its file system's device number.
struct Metadata {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint16_t mode = 0;
    std::uint64_t links = 0;
    std::uint32_t flags = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    std::uint64_t mountID = 0;
    // An access list beyond the mode bits, looked for only where the group may write
    // (platform::FileStatus::extendedACL).
    bool extendedACL = false;

    bool operator==(const Metadata&) const = default;
    // Equal apart from the change time, which a rename moves: device, mount, inode,
    // owner, group, mode, access list, links, flags, size and modification time.
    bool equalsAfterRename(const Metadata& other) const noexcept;

    static Metadata from(const platform::FileStatus& status);
    bool isDirectory() const noexcept;
    bool isRegularFile() const noexcept;
    bool isSymbolicLink() const noexcept;
    // Same file system and same mount.
    bool sameMount(const Metadata& other) const noexcept {
        return device == other.device && mountID == other.mountID;
    }
};

// Who besides its owner may write the entry: writable by others, or by a group that
// holds someone else or an access list (platform::otherWriters).
platform::OtherWriters otherWriters(const Metadata& metadata);

// Why a refusal of an entry others may write refuses it: the group's or the access
// list's own reason where one of them decided ("Группа devs общая с другими
// пользователями"), else `shared`, the check's own text; nothing where only its owner
// may write it.
std::optional<std::string> sharedWriteRefusal(const Metadata& metadata, std::string_view shared);

// The metadata of an open descriptor. Any failure is
// CoreError::unsafe("Файл изменился или не прошёл безопасную проверку").
Metadata info(int fd);
inline Metadata info(const UniqueFd& fd) {
    return info(fd.get());
}

// Throws the mapped error for a failed system call on `url`.
[[noreturn]] void throwErrno(int code, const URL& url);

// Whether an errno is an access refusal (EACCES or EPERM).
bool isAccessRefusal(int code) noexcept;

// The text of a write refused for want of space (ENOSPC) or quota (EDQUOT); none for
// any other errno.
std::optional<std::string_view> lackOfSpace(int code) noexcept;

} // namespace CleanupDescriptor

} // namespace sorvel
