#include <array>
#include <cstddef>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <platform/DirectoryStream.hpp>
#include <platform/UniqueFd.hpp>
#include <support/OwnUsers.hpp>

namespace sorvel::test {

namespace {

// Below 65,534 (nobody) and the 65,536 ids a container's user namespace commonly maps,
// above the ids Debian gives accounts.
constexpr unsigned firstID = 61'000;
constexpr unsigned idCount = 3'000;

bool hasAccount(unsigned id) {
    std::vector<char> buffer(16'384);
    passwd user{};
    passwd* foundUser = nullptr;
    group entry{};
    group* foundGroup = nullptr;
    return (::getpwuid_r(id, &user, buffer.data(), buffer.size(), &foundUser) == 0 && foundUser != nullptr) ||
           (::getgrgid_r(id, &entry, buffer.data(), buffer.size(), &foundGroup) == 0 &&
            foundGroup != nullptr);
}

// The user ids of every process of the machine: a body left running by a program that
// ended holds no claim, yet is that user's.
std::set<unsigned> idsOfProcesses() {
    std::set<unsigned> ids;
    const platform::UniqueDirectory processes(::opendir("/proc"));
    if (!processes) {
        return ids;
    }
    while (const dirent* entry = ::readdir(processes.get())) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        std::ifstream status(std::string("/proc/") + entry->d_name + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("Uid:")) {
                std::istringstream fields(line.substr(4));
                for (unsigned id = 0; fields >> id;) {
                    ids.insert(id);
                }
                break;
            }
        }
    }
    return ids;
}

// Binds the abstract socket that claims `id`; invalid when another program holds it.
UniqueFd claim(unsigned id) {
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        return {};
    }
    const std::string name = "sorvel-test-user-" + std::to_string(id);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path + 1, name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        return {};
    }
    return socket;
}

constexpr std::size_t userCount = 3;

struct Claims {
    std::array<unsigned, userCount> ids{};
    std::vector<UniqueFd> held;
    std::string refusal;
};

// Every id is claimed as the program starts, before any test looks at its own
// descriptors, which the claims' sockets would otherwise seem to leak.
Claims claimAll() {
    Claims claims;
    const std::set<unsigned> running = idsOfProcesses();
    // Programs started at once begin apart, so that they rarely try the same ids.
    const unsigned start = static_cast<unsigned>(::getpid()) * 7 % idCount;
    std::size_t next = 0;
    for (unsigned step = 0; step < idCount && next < userCount; ++step) {
        const unsigned id = firstID + (start + step) % idCount;
        if (running.contains(id) || hasAccount(id)) {
            continue;
        }
        if (UniqueFd held = claim(id)) {
            claims.held.push_back(std::move(held));
            claims.ids[next++] = id;
        }
    }
    if (next < userCount) {
        claims.refusal = "no id of " + std::to_string(firstID) + "…" + std::to_string(firstID + idCount - 1) +
                         " is free for a test user of this program";
    }
    return claims;
}

const Claims& claims() {
    // Never destroyed: the claims last as long as the program and the children it forks.
    static const Claims* all = new Claims(claimAll());
    return *all;
}

[[maybe_unused]] const bool claimedAtStart = (claims(), true);

} // namespace

unsigned ownUserID(OwnUser user) {
    const Claims& all = claims();
    const unsigned id = all.ids[static_cast<std::size_t>(user)];
    if (id == 0) {
        throw std::runtime_error(all.refusal);
    }
    return id;
}

} // namespace sorvel::test
