#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/UniqueFd.hpp>
#include <support/OwnUsers.hpp>
#include <support/Privileges.hpp>
#include <support/TestUser.hpp>

namespace sorvel::test {

namespace {

std::string failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Whether the user database answers for the test user with its home.
bool databaseHoldsTheUser(const TestUser& user) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16'384);
    return ::getpwuid_r(TestUser::id(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
           found != nullptr && user.home == entry.pw_dir;
}

// The machine's user database with the test user's line added.
std::string databaseWithTheUser(const TestUser& user) {
    std::ifstream original("/etc/passwd");
    std::stringstream database;
    database << original.rdbuf();
    std::string contents = database.str();
    if (!contents.empty() && !contents.ends_with('\n')) {
        contents += '\n';
    }
    return contents + TestUser::name + ":x:" + std::to_string(TestUser::id()) + ":" +
           std::to_string(TestUser::id()) + ":Sorvel test:" + user.home + ":/usr/sbin/nologin\n";
}

// In the child: its own mount namespace, whose /etc is the machine's seen through an
// overlay with a passwd of its own on top. The machine may replace /etc/passwd while
// the child runs (useradd, usermod and passwd write a new file and rename it over the
// name): a copy bound over that name stays on the file that was replaced, and the
// child would read the new one, without the test user; the overlay's passwd is the
// child's whatever the machine's file becomes. The overlay shows the files of /etc's
// own file system: one a container mounted over a name there (its /etc/hosts) shows as
// the file below; what the test user's bodies run reads none of those.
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
    // The overlay's upper layer lies on a tmpfs of the child's: any file system TMPDIR
    // is on (an overlay itself, in a container) may not serve as one.
    const std::string layer = user.scratch + "/test-user-etc";
    if (::mkdir(layer.c_str(), 0700) != 0 && errno != EEXIST) {
        return failure("mkdir for the test user's /etc");
    }
    if (::mount("tmpfs", layer.c_str(), "tmpfs", 0, "size=4m,mode=0755") != 0) {
        return failure("mount a tmpfs for the test user's /etc");
    }
    const std::string contents = databaseWithTheUser(user);
    // The upper layer's folder gives the overlay's /etc its mode, and the passwd there
    // is read by the test user: both get their modes whatever the run's umask.
    if (::mkdir((layer + "/upper").c_str(), 0755) != 0 || ::chmod((layer + "/upper").c_str(), 0755) != 0 ||
        ::mkdir((layer + "/work").c_str(), 0700) != 0) {
        return failure("mkdir the layers of the test user's /etc");
    }
    {
        std::ofstream copy(layer + "/upper/passwd", std::ios::binary | std::ios::trunc);
        copy << contents;
        if (!copy.flush()) {
            return "could not write the test user's passwd";
        }
    }
    if (::chmod((layer + "/upper/passwd").c_str(), 0644) != 0) {
        return failure("chmod the test user's passwd");
    }
    // The layers are named through a descriptor: the overlay's options are split at
    // commas and colons, which the test folder's path may hold.
    const UniqueFd held(::open(layer.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!held) {
        return failure("open the test user's /etc layers");
    }
    const std::string at = "/proc/self/fd/" + std::to_string(held.get());
    const std::string options = "lowerdir=/etc,upperdir=" + at + "/upper,workdir=" + at + "/work";
    if (::mount("overlay", "/etc", "overlay", 0, options.c_str()) != 0) {
        return failure("mount an overlay over /etc");
    }
    // The overlay holds its layers itself: the test's folder is left as it was.
    ::umount2(layer.c_str(), MNT_DETACH);
    ::rmdir(layer.c_str());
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
