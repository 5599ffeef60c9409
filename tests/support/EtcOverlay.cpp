#include <cerrno>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/UniqueFd.hpp>
#include <support/EtcOverlay.hpp>
#include <support/Privileges.hpp>

namespace sorvel::test {

namespace {

std::string failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

// The machine may replace a file of /etc while the child runs (useradd, usermod and
// passwd write a new file and rename it over the name): a copy bound over that name
// stays on the file that was replaced, and the child would read the new one; the
// overlay's file is the child's whatever the machine's becomes. The overlay shows the
// files of /etc's own file system: one a container mounted over a name there (its
// /etc/hosts) shows as the file below; what the tests' bodies read is none of those.
std::string enterEtcOverlay(const std::string& scratch, const std::map<std::string, std::string>& files) {
    if (!isRoot()) {
        return "an /etc of the test's own needs root";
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
    const std::string layer = scratch + "/test-etc";
    if (::mkdir(layer.c_str(), 0700) != 0 && errno != EEXIST) {
        return failure("mkdir for the test's /etc");
    }
    if (::mount("tmpfs", layer.c_str(), "tmpfs", 0, "size=4m,mode=0755") != 0) {
        return failure("mount a tmpfs for the test's /etc");
    }
    // The upper layer's folder gives the overlay's /etc its mode, and what lies there is
    // read by other users: both get their modes whatever the run's umask.
    if (::mkdir((layer + "/upper").c_str(), 0755) != 0 || ::chmod((layer + "/upper").c_str(), 0755) != 0 ||
        ::mkdir((layer + "/work").c_str(), 0700) != 0) {
        return failure("mkdir the layers of the test's /etc");
    }
    for (const auto& [name, contents] : files) {
        const std::string path = layer + "/upper/" + name;
        std::ofstream copy(path, std::ios::binary | std::ios::trunc);
        copy << contents;
        // Read by every user, whatever the umask of the run.
        if (!copy.flush() || ::chmod(path.c_str(), 0644) != 0) {
            return "could not write the test's /etc/" + name;
        }
    }
    // The layers are named through a descriptor: the overlay's options are split at
    // commas and colons, which the test folder's path may hold.
    const UniqueFd held(::open(layer.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!held) {
        return failure("open the test's /etc layers");
    }
    const std::string at = "/proc/self/fd/" + std::to_string(held.get());
    const std::string options = "lowerdir=/etc,upperdir=" + at + "/upper,workdir=" + at + "/work";
    if (::mount("overlay", "/etc", "overlay", 0, options.c_str()) != 0) {
        return failure("mount an overlay over /etc");
    }
    // The overlay holds its layers itself: the test's folder is left as it was.
    ::umount2(layer.c_str(), MNT_DETACH);
    ::rmdir(layer.c_str());
    return {};
}

} // namespace sorvel::test
