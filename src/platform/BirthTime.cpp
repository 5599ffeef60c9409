/*
 * Asks the kernel for one path's creation time and converts it to a system clock time, keeping a
 * failed call apart from a time that was not reported.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <platform/BirthTime.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::platform {

std::optional<std::chrono::system_clock::time_point> birthTime(const std::string& path) {
    struct statx buffer {};
    const int result = retryOnInterrupt(
        [&] { return ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &buffer); });
    if (result != 0) {
        throw SystemCallError("statx", errno, path);
    }
    // The call can succeed without this field, so the mask must be checked before stx_btime is
    // used.
    if ((buffer.stx_mask & STATX_BTIME) == 0) {
        return std::nullopt;
    }
    const auto sinceEpoch =
        std::chrono::seconds(buffer.stx_btime.tv_sec) + std::chrono::nanoseconds(buffer.stx_btime.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch));
}

} // namespace sorvel::platform
