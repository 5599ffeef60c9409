/*
 * Finds out whether a folder's file system accepts a link target of a given length by making such
 * a link and removing it again. When it is refused, the file system's type is looked up in the
 * mount table to make the reason readable.
 */
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <support/LinkTargetRoom.hpp>

namespace sorvel::test {

std::string fileSystemTypeOf(const std::string& path) {
    struct statx status {};
    // A kernel that does not report mount ids leaves the bit unset, and stx_mnt_id then means
    // nothing.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &status) != 0 ||
        (status.stx_mask & STATX_MNT_ID) == 0) {
        return "unknown";
    }
    // "<id> <parent> <major:minor> <root> <point> <options> [<optional>…] - <type> <source> …"
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::uint64_t id = 0;
        if (!(fields >> id) || id != status.stx_mnt_id) {
            continue;
        }
        // The number of optional fields varies, so the type is found after the dash and not by
        // counting.
        const std::size_t separator = line.find(" - ");
        if (separator == std::string::npos) {
            break;
        }
        std::istringstream rest(line.substr(separator + 3));
        std::string type;
        return rest >> type ? type : "unknown";
    }
    return "unknown";
}

std::string linkTargetRefusal(const std::string& folder, std::size_t length) {
    const std::string probe = folder + "/.link-target-probe-" + std::to_string(::getpid());
    if (::symlink(std::string(length, 'l').c_str(), probe.c_str()) == 0) {
        ::unlink(probe.c_str());
        return {};
    }
    // Saved first, since fileSystemTypeOf makes system calls that may overwrite errno.
    const int refusal = errno;
    return "the file system of " + folder + " (" + fileSystemTypeOf(folder) +
           ") keeps no link whose target is " + std::to_string(length) + " bytes: " + std::strerror(refusal);
}

} // namespace sorvel::test
