#include <cerrno>
#include <cstring>

#include <sys/statvfs.h>

#include <support/FreeInodes.hpp>

namespace sorvel::test {

namespace {

// What the other tests of a run may hold at once beside it: those not listed in the
// turn make 2,000 entries at most each.
constexpr std::size_t roomForOthers = 8'000;

} // namespace

std::string inodeShortage(const std::string& folder, std::size_t entries) {
    struct statvfs status {};
    if (::statvfs(folder.c_str(), &status) != 0) {
        return "the file system of " + folder +
               " does not say how many inodes are free: " + std::strerror(errno);
    }
    if (status.f_files == 0) {
        return {};
    }
    const std::size_t needed = entries + roomForOthers;
    if (status.f_favail >= needed) {
        return {};
    }
    return "the file system of " + folder + " has " + std::to_string(status.f_favail) +
           " free inodes; this test needs " + std::to_string(needed) + " (" + std::to_string(entries) +
           " entries and room for the tests beside it)";
}

} // namespace sorvel::test
