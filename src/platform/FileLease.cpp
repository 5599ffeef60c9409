#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <platform/FileLease.hpp>
#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>

namespace sorvel::platform {

namespace {

// Local file systems whose inodes are their own: every opener of a file holds an
// open file description of the very inode the lease is asked on.
constexpr std::array<long, 8> countingFileSystems{
    EXT4_SUPER_MAGIC,  XFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC,  TMPFS_MAGIC,
    RAMFS_MAGIC,       F2FS_SUPER_MAGIC, MSDOS_SUPER_MAGIC, EXFAT_SUPER_MAGIC};

void ignoreLeaseBreakSignal() noexcept {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
            (current.sa_flags & SA_SIGINFO) == 0) {
            struct sigaction ignored {};
            ignored.sa_handler = SIG_IGN;
            sigemptyset(&ignored.sa_mask);
            ::sigaction(SIGIO, &ignored, nullptr);
        }
    });
}

} // namespace

bool leasesCountEveryOpener(int fd) noexcept {
    struct statfs record {};
    if (retryOnInterrupt([&] { return ::fstatfs(fd, &record); }) != 0) {
        return false;
    }
    return std::ranges::find(countingFileSystems, static_cast<long>(record.f_type)) != countingFileSystems.end();
}

LeaseProbe probeWriteLease(int directoryFd, const char* name, std::uint64_t device, std::uint64_t inode) noexcept {
    ignoreLeaseBreakSignal();
    const UniqueFd file(retryOnInterrupt([&] {
        return ::openat(directoryFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }));
    if (!file) {
        const int error = errno;
        switch (error) {
        case ENOENT:
            return {LeaseAnswer::gone, error};
        case EWOULDBLOCK:
            // Someone else's lease stands in the way: that holder has the file open.
            return {LeaseAnswer::open, 0};
        default:
            return {LeaseAnswer::unproven, error};
        }
    }
    struct stat record {};
    if (::fstat(file.get(), &record) != 0) {
        return {LeaseAnswer::unproven, errno};
    }
    if (!S_ISREG(record.st_mode) || record.st_dev != device || record.st_ino != inode) {
        return {LeaseAnswer::unproven, 0};
    }
    if (::fcntl(file.get(), F_SETLEASE, F_WRLCK) == 0) {
        // Closing the descriptor drops the lease.
        return {LeaseAnswer::unopened, 0};
    }
    const int error = errno;
    if (error == EAGAIN) {
        return {LeaseAnswer::open, 0};
    }
    return {LeaseAnswer::unproven, error};
}

} // namespace sorvel::platform
