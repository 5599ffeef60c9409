#include <fstream>
#include <sstream>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include <support/EtcOverlay.hpp>
#include <support/OwnUsers.hpp>
#include <support/Privileges.hpp>
#include <support/TestUser.hpp>

namespace sorvel::test {

namespace {

// Whether the user database answers for the test user with its home.
bool databaseHoldsTheUser(const TestUser& user) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16'384);
    return ::getpwuid_r(TestUser::id(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
           found != nullptr && user.home == entry.pw_dir;
}

// The machine's file of /etc with one line more at its end.
std::string machineFileWith(const std::string& path, const std::string& line) {
    std::ifstream original(path);
    std::stringstream read;
    read << original.rdbuf();
    std::string contents = read.str();
    if (!contents.empty() && !contents.ends_with('\n')) {
        contents += '\n';
    }
    return contents + line + "\n";
}

// The machine's user database with the test user's line added.
std::string databaseWithTheUser(const TestUser& user) {
    return machineFileWith("/etc/passwd", std::string(TestUser::name) +
                                              ":x:" + std::to_string(TestUser::id()) + ":" +
                                              std::to_string(TestUser::id()) + ":Sorvel test:" + user.home +
                                              ":/usr/sbin/nologin");
}

// The machine's groups with the test user's own, which holds nobody else: what the
// test user makes group-writable (under a umask of 0002) stays the test user's.
std::string groupsWithTheUser() {
    return machineFileWith("/etc/group",
                           std::string(TestUser::name) + ":x:" + std::to_string(TestUser::id()) + ":");
}

// In the child: its own mount namespace with an /etc whose passwd and group are the
// machine's with the test user's lines added (EtcOverlay).
std::string enterNamespace(const TestUser& user) {
    if (std::string refusal = enterEtcOverlay(
            user.scratch, {{"passwd", databaseWithTheUser(user)}, {"group", groupsWithTheUser()}});
        !refusal.empty()) {
        return refusal;
    }
    if (!databaseHoldsTheUser(user)) {
        return "the user database does not read the test user's passwd";
    }
    return {};
}

} // namespace

unsigned TestUser::id() {
    return ownUserID(OwnUser::testUser);
}

std::string testUserRefusal(const TestUser& user) {
    if (std::string refusal = otherUsersFolderRefusal(); !refusal.empty()) {
        return refusal;
    }
    return runInChild([&] { return enterNamespace(user); }, [] { return std::string(); });
}

std::string runWithTestUser(const TestUser& user, const std::function<std::string()>& body) {
    // The test user's home lies among the test's folders.
    if (recordSkip(otherUsersFolderRefusal())) {
        return {};
    }
    return runInChild([&] { return enterNamespace(user); },
                      [&] {
                          std::string verdict = body();
                          // A failure of a body that lost its user says so: what the body
                          // saw was no longer the test user's world.
                          if (!verdict.empty() && !databaseHoldsTheUser(user)) {
                              verdict += " (the user database no longer answered for the test user)";
                          }
                          return verdict;
                      });
}

} // namespace sorvel::test
