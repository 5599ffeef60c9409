#include <cerrno>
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

// The status, or the errno of the failed call.
std::optional<FileStatus> statxOrError(int directoryFd, const std::string& name, int flags, int& code) {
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
    status.mountID = (buffer.stx_mask & STATX_MNT_ID) != 0 ? buffer.stx_mnt_id : 0;
    status.allocatedSize = buffer.stx_blocks * 512;
    if ((status.mode & S_IWGRP) != 0 && !S_ISLNK(status.mode)) {
        status.extendedACL = name.empty()                         ? extendedAccessListOf(directoryFd)
                             : (flags & AT_SYMLINK_NOFOLLOW) != 0 ? extendedAccessListAt(directoryFd, name)
                                                                  : extendedAccessListFollowing(name);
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
    if (!status && code != ENOENT) {
        throw SystemCallError("statx", code, name);
    }
    return status;
}

FileStatus statusFollowingLinks(const std::string& path) {
    return statx(AT_FDCWD, path, AT_STATX_SYNC_AS_STAT, path);
}

} // namespace sorvel::platform
