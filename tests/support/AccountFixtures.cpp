/*
 * Builds account records and file permissions that let a second user write to a test's files. The
 * records are the machine's own, read once and extended, and SharedTestGroup holds them as an
 * override for its lifetime; the two give functions change a real path and return the reason as
 * text when the system refuses.
 */
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <support/AccountFixtures.hpp>

namespace sorvel::test {

platform::AccountRecords machineRecordsWithSharedGroup() {
    platform::AccountRecords records = platform::systemAccountDatabase()->read();
    records.users.push_back({.name = "sorvelpeer", .uid = groupPeerID, .gid = groupPeerID, .groups = {}});
    records.groups.push_back({.name = "sorvelpeer", .gid = groupPeerID, .members = {}});
    records.groups.push_back(
        {.name = sharedGroupName, .gid = sharedGroupID, .members = {"root", "sorvelpeer"}});
    return records;
}

SharedTestGroup::SharedTestGroup()
    : m_override(std::make_shared<const ListedAccounts>(machineRecordsWithSharedGroup())) {
}

std::string giveSharedGroup(const std::string& path) {
    // An owner of -1 leaves the file's owner as it is, so only the group changes.
    if (::fchownat(AT_FDCWD, path.c_str(), static_cast<uid_t>(-1), sharedGroupID, AT_SYMLINK_NOFOLLOW) != 0) {
        return "fchownat " + path + ": " + std::strerror(errno);
    }
    return {};
}

std::string accessListOfAUser(std::uint32_t user) {
    struct Entry {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    };
    constexpr std::uint32_t anyone = 0xFFFFFFFF;
    // Entries stand in ascending tag order, which the kernel demands. A named user gets only what
    // the mask also grants: 6 & 6 leaves read and write, while a mask of 4 would leave read alone.
    const std::array entries{Entry{0x01, 6, anyone}, Entry{0x02, 6, user}, Entry{0x04, 4, anyone},
                             Entry{0x10, 6, anyone}, Entry{0x20, 4, anyone}};
    std::string bytes(4, '\0');
    const std::uint32_t version = 2;
    std::memcpy(bytes.data(), &version, sizeof version);
    for (const Entry& entry : entries) {
        bytes.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    }
    return bytes;
}

std::string giveAccessListOfAUser(const std::string& path, std::uint32_t user) {
    const std::string list = accessListOfAUser(user);
    // Unlike giveSharedGroup, this follows a link and acts on its target.
    if (::setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0) {
        return "this file system keeps no access lists: " + std::string(std::strerror(errno));
    }
    return {};
}

} // namespace sorvel::test
