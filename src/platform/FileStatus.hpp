#pragma once

// Metadata of a file-system object read with statx, never following a final link.
//
// Linux has no BSD file flags. `flags` is filled from the statx attributes at the
// BSD bit values, so that every mask the engine tests works unchanged: the
// immutable attribute sets UF_IMMUTABLE and SF_IMMUTABLE, the append-only attribute
// UF_APPEND and SF_APPEND. UF_DATAVAULT, SF_RESTRICTED and SF_NOUNLINK have no
// meaning here and stay 0.
//
// The mount id is read beside the device: a bind mount shares its file system's
// device number, so only the pair of both tells that a walk stayed on one mount.
//
// Throws SystemCallError("statx", errno, name) when the call fails, with EINVAL
// before the call for a name holding a NUL byte.

#include <cstdint>
#include <optional>
#include <string>

#include <platform/UniqueFd.hpp>

namespace sorvel::platform {

namespace fileflags {
inline constexpr std::uint32_t UF_IMMUTABLE = 0x2;
inline constexpr std::uint32_t UF_APPEND = 0x4;
inline constexpr std::uint32_t UF_DATAVAULT = 0x80;
inline constexpr std::uint32_t SF_IMMUTABLE = 0x20000;
inline constexpr std::uint32_t SF_APPEND = 0x40000;
inline constexpr std::uint32_t SF_RESTRICTED = 0x80000;
inline constexpr std::uint32_t SF_NOUNLINK = 0x100000;
// Any of these makes an object impossible to change.
inline constexpr std::uint32_t immutableSet =
    UF_IMMUTABLE | UF_APPEND | SF_IMMUTABLE | SF_APPEND | SF_RESTRICTED;
// Any of these makes an object impossible to delete.
inline constexpr std::uint32_t undeletableSet = immutableSet | SF_NOUNLINK;
} // namespace fileflags

struct FileStatus {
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
    // Allocated bytes (512-byte blocks times 512): what an object occupies on disk.
    std::uint64_t allocatedSize = 0;
    // An access list beyond the mode bits (platform::extendedAccessListAt), looked
    // for only where the group bits allow writing: only there can one let another
    // user write.
    bool extendedACL = false;
};

// The object the descriptor refers to (an O_PATH descriptor is fine).
FileStatus statusOf(int fd);
inline FileStatus statusOf(const UniqueFd& fd) {
    return statusOf(fd.get());
}

// The entry `name` relative to the folder descriptor, without following a link.
FileStatus statusAt(int directoryFd, const std::string& name);
inline FileStatus statusAt(const UniqueFd& directory, const std::string& name) {
    return statusAt(directory.get(), name);
}

// statusAt for an entry that may be missing: none for ENOENT, which is not thrown, so
// that a walk asking after many absent names pays no exception for each.
std::optional<FileStatus> statusAtIfPresent(int directoryFd, const std::string& name);

// A whole path, every link followed, the final one included.
FileStatus statusFollowingLinks(const std::string& path);

// BSD-valued flags for a statx attribute word.
std::uint32_t fileFlagsFromAttributes(std::uint64_t attributes, std::uint64_t attributesMask);

} // namespace sorvel::platform
