#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <support/Privileges.hpp>
#include <support/TestUser.hpp>

namespace sorvel::test {

namespace {

std::string failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// In the child: its own mount namespace, with the test user added to the database.
std::string enterNamespace(const TestUser& user) {
    if (!isRoot()) {
        return "the test user needs root";
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        return failure("unshare");
    }
    // Nothing mounted in here may reach the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return failure("mount private");
    }
    std::ifstream original("/etc/passwd");
    std::stringstream database;
    database << original.rdbuf();
    std::string contents = database.str();
    if (!contents.empty() && !contents.ends_with('\n')) {
        contents += '\n';
    }
    contents += std::string(TestUser::name) + ":x:" + std::to_string(TestUser::id) + ":" +
                std::to_string(TestUser::id) + ":Sorvel test:" + user.home + ":/usr/sbin/nologin\n";
    const std::string copy = user.scratch + "/passwd";
    std::ofstream(copy) << contents;
    if (::mount(copy.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) {
        return failure("bind mount over /etc/passwd");
    }
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16'384);
    if (::getpwuid_r(TestUser::id, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        user.home != entry.pw_dir) {
        return "the user database does not read the bound copy";
    }
    return {};
}

} // namespace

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
    return runInChild([&] { return enterNamespace(user); }, body);
}

} // namespace sorvel::test
