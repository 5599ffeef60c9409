/*
 * Fills a FileStatus from one statx call, plus an access list lookup where group writing is
 * allowed. The public functions differ in how they name the object and in what they throw; all of
 * them go through statxOrError, which hands a failed call's errno back instead of throwing it.
 * Access list answers are kept per thread in a small table, so repeated reads of an unchanged
 * object skip the second lookup.
 */
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <platform/AccessList.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::platform {

namespace {

constexpr unsigned requestedFields = STATX_BASIC_STATS | STATX_MNT_ID;

// The access lists this thread looked up last, by object and change time: an access
// list is set with the object's change time moved, and only its owner or root may set
// one, so an object read again unchanged (a walk reads each entry by name and by
// descriptor) is answered without asking the file system again.
struct RememberedList {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // Keeps an unused slot from matching a status whose fields are all zero.
    std::int64_t changedSeconds = -1;
    std::int64_t changedNanoseconds = 0;
    bool extended = false;
};
constexpr std::size_t rememberedLists = 64;

// Each object has exactly one possible slot, and a newcomer displaces what is there. On device 1,
// inodes 100 and 164 both fall into slot 49, so reading them in turn looks up the list each time.
RememberedList& rememberedSlot(const FileStatus& status) {
    thread_local std::array<RememberedList, rememberedLists> remembered;
    return remembered[(status.inode ^ (status.device * 0x9E3779B97F4A7C15ULL)) % rememberedLists];
}

template <class LookUp>
bool accessListOf(const FileStatus& status, LookUp lookUp) {
    RememberedList& slot = rememberedSlot(status);
    if (slot.device == status.device && slot.inode == status.inode &&
        slot.changedSeconds == status.changedSeconds &&
        slot.changedNanoseconds == status.changedNanoseconds) {
        return slot.extended;
    }
    // The slot is written only after the lookup returns, so one that throws leaves the old entry
    // whole.
    const bool extended = lookUp();
    slot = {status.device, status.inode, status.changedSeconds, status.changedNanoseconds, extended};
    return extended;
}

// The status, or the errno of the failed call.
std::optional<FileStatus> statxOrError(int directoryFd, const std::string& name, int flags, int& code) {
    // c_str() ends at the first NUL, so without this check statx would describe a different,
    // shorter name.
    requireNoNul("statx", name);
    struct statx buffer {};
    const int result =
        retryOnInterrupt([&] { return ::statx(directoryFd, name.c_str(), flags, requestedFields, &buffer); });
    if (result != 0) {
        code = errno;
        return std::nullopt;
    }
    FileStatus status;
    status.device = makedev(buffer.stx_dev_major, buffer.stx_dev_minor);
    status.inode = buffer.stx_ino;
    status.uid = buffer.stx_uid;
    status.gid = buffer.stx_gid;
    status.mode = buffer.stx_mode;
    status.links = buffer.stx_nlink;
    status.flags = fileFlagsFromAttributes(buffer.stx_attributes, buffer.stx_attributes_mask);
    status.size = static_cast<std::int64_t>(buffer.stx_size);
    status.modifiedSeconds = buffer.stx_mtime.tv_sec;
    status.modifiedNanoseconds = buffer.stx_mtime.tv_nsec;
    status.changedSeconds = buffer.stx_ctime.tv_sec;
    status.changedNanoseconds = buffer.stx_ctime.tv_nsec;
    // 0 stands for a mount id the kernel did not report.
    status.mountID = (buffer.stx_mask & STATX_MNT_ID) != 0 ? buffer.stx_mnt_id : 0;
    status.allocatedSize = buffer.stx_blocks * 512;
    // With an access list present, the group bits show its mask, so a clear write bit means no
    // named user or group gains writing through it.
    if ((status.mode & S_IWGRP) != 0 && !S_ISLNK(status.mode)) {
        // The lookup must reach the same object statx described: the descriptor itself for an
        // empty name, else the entry or the target of its link. The following variant takes no
        // folder, which fits because its one caller passes AT_FDCWD.
        status.extendedACL = accessListOf(status, [&] {
            if (name.empty()) {
                return extendedAccessListOf(directoryFd);
            }
            return (flags & AT_SYMLINK_NOFOLLOW) != 0 ? extendedAccessListAt(directoryFd, name)
                                                      : extendedAccessListFollowing(name);
        });
    }
    return status;
}

FileStatus statx(int directoryFd, const std::string& name, int flags, const std::string& label) {
    int code = 0;
    std::optional<FileStatus> status = statxOrError(directoryFd, name, flags, code);
    if (!status) {
        throw SystemCallError("statx", code, label);
    }
    return *status;
}

} // namespace

std::uint32_t fileFlagsFromAttributes(std::uint64_t attributes, std::uint64_t attributesMask) {
    // A bit outside the mask is one the file system does not report, so it counts as unset. A
    // reported immutable attribute gives 0x2 | 0x20000 = 0x20002.
    const std::uint64_t known = attributes & attributesMask;
    std::uint32_t flags = 0;
    if ((known & STATX_ATTR_IMMUTABLE) != 0) {
        flags |= fileflags::UF_IMMUTABLE | fileflags::SF_IMMUTABLE;
    }
    if ((known & STATX_ATTR_APPEND) != 0) {
        flags |= fileflags::UF_APPEND | fileflags::SF_APPEND;
    }
    return flags;
}

FileStatus statusOf(int fd) {
    // The empty name with AT_EMPTY_PATH makes statx describe fd itself.
    return statx(fd, std::string(), AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                 std::string());
}

FileStatus statusAt(int directoryFd, const std::string& name) {
    return statx(directoryFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, name);
}

std::optional<FileStatus> statusAtIfPresent(int directoryFd, const std::string& name) {
    int code = 0;
    std::optional<FileStatus> status =
        statxOrError(directoryFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, code);
    // Only ENOENT counts as absence; ENOTDIR or EACCES still throws.
    if (!status && code != ENOENT) {
        throw SystemCallError("statx", code, name);
    }
    return status;
}

FileStatus statusFollowingLinks(const std::string& path) {
    return statx(AT_FDCWD, path, AT_STATX_SYNC_AS_STAT, path);
}

} // namespace sorvel::platform
