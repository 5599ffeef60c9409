#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::platform {

namespace {

constexpr unsigned requestedFields = STATX_BASIC_STATS | STATX_MNT_ID;

FileStatus statx(int directoryFd, const std::string& name, int flags, const std::string& label) {
    requireNoNul("statx", name);
    struct statx buffer {};
    const int result =
        retryOnInterrupt([&] { return ::statx(directoryFd, name.c_str(), flags, requestedFields, &buffer); });
    if (result != 0) {
        throw SystemCallError("statx", errno, label);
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
    return status;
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

FileStatus statusFollowingLinks(const std::string& path) {
    return statx(AT_FDCWD, path, AT_STATX_SYNC_AS_STAT, path);
}

} // namespace sorvel::platform
