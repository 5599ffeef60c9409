#include <cerrno>
#include <cstring>

#include <fcntl.h>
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
    if (::fchownat(AT_FDCWD, path.c_str(), static_cast<uid_t>(-1), sharedGroupID, AT_SYMLINK_NOFOLLOW) != 0) {
        return "fchownat " + path + ": " + std::strerror(errno);
    }
    return {};
}

} // namespace sorvel::test
