#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/loop.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <platform/UniqueFd.hpp>
#include <support/SmallFileSystem.hpp>

extern char** environ;

namespace sorvel::test {

namespace {

constexpr const char* mkfsPath = "/usr/sbin/mkfs.ext4";
constexpr off_t imageBytes = 8 * 1024 * 1024;
constexpr std::size_t chunkBytes = 65'536;
constexpr const char* hashSeed = "hash_seed=2f6b1c9e-4d3a-4f1e-9b2c-7a5d8e0f1c3b";

std::string mountFailure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Runs mkfs.ext4 quietly on the image: 1 KiB blocks, none kept for root (the tests run
// as root, which could otherwise still write into them), a few inodes, and one seed of
// the names' hash, which orders a folder's listing: the same names list in the same
// order on every run.
std::string makeExt4(const std::string& image) {
    if (::access(mkfsPath, X_OK) != 0) {
        return std::string(mkfsPath) + " is not installed";
    }
    std::vector<std::string> words{mkfsPath, "-q", "-F",  "-b", "1024",   "-m",
                                   "0",      "-N", "256", "-E", hashSeed, image};
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, mkfsPath, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return std::string("posix_spawn mkfs.ext4: ") + std::strerror(spawned);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "mkfs.ext4 failed";
    }
    return {};
}

// Attaches the image to a free loop device that lets go of it when the file system is
// unmounted, and mounts it.
std::string mountImage(const std::string& image, const std::string& mountPoint, std::string& attachedDevice) {
    const UniqueFd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    if (!control) {
        return mountFailure("open /dev/loop-control");
    }
    const UniqueFd backing(::open(image.c_str(), O_RDWR | O_CLOEXEC));
    if (!backing) {
        return mountFailure("open the image");
    }
    std::string refusal = "no free loop device";
    // Another process may take the device between the question and the attach.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int number = ::ioctl(control.get(), LOOP_CTL_GET_FREE);
        if (number < 0) {
            refusal = mountFailure("LOOP_CTL_GET_FREE");
            break;
        }
        const std::string device = "/dev/loop" + std::to_string(number);
        const UniqueFd loop(::open(device.c_str(), O_RDWR | O_CLOEXEC));
        if (!loop) {
            refusal = mountFailure("open the loop device");
            break;
        }
        if (::ioctl(loop.get(), LOOP_SET_FD, backing.get()) != 0) {
            refusal = mountFailure("LOOP_SET_FD");
            if (errno == EBUSY) {
                continue;
            }
            break;
        }
        loop_info64 info{};
        info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(loop.get(), LOOP_SET_STATUS64, &info) != 0) {
            refusal = mountFailure("LOOP_SET_STATUS64");
            ::ioctl(loop.get(), LOOP_CLR_FD, 0);
            break;
        }
        refusal.clear();
        attachedDevice = device;
        if (::mount(device.c_str(), mountPoint.c_str(), "ext4", 0, nullptr) != 0) {
            refusal = mountFailure("mount ext4");
            ::ioctl(loop.get(), LOOP_CLR_FD, 0);
        }
        break;
    }
    return refusal;
}

// Appends chunks, then single bytes, until the file system refuses; synced between,
// since ext4 reserves blocks for what it has not written out yet.
void writeUntilFull(int fd) {
    const std::string chunk(chunkBytes, 'f');
    for (std::size_t size : {chunkBytes, std::size_t{1024}, std::size_t{1}}) {
        for (int round = 0; round < 2; ++round) {
            while (::write(fd, chunk.data(), size) > 0) {
            }
            ::fsync(fd);
        }
    }
}

} // namespace

SmallFileSystem::SmallFileSystem(const std::string& mountPoint, Kind kind)
    : m_root(mountPoint), m_kind(kind) {
    if (::geteuid() != 0) {
        m_refusal = "only root may mount a file system";
        return;
    }
    if (kind == Kind::tmpfs) {
        if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=4m,nr_inodes=256,mode=0755") != 0) {
            m_refusal = mountFailure("mount tmpfs");
            return;
        }
        m_mounted = true;
        return;
    }
    m_image = mountPoint + ".img";
    const UniqueFd image(::open(m_image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!image) {
        m_refusal = mountFailure("create the image");
        return;
    }
    if (::ftruncate(image.get(), imageBytes) != 0) {
        m_refusal = mountFailure("size the image");
        return;
    }
    m_refusal = makeExt4(m_image);
    if (m_refusal.empty()) {
        m_loopTurn.emplace(LoopDeviceTurn::Kind::attaches);
        m_refusal = mountImage(m_image, mountPoint, m_loopDevice);
    }
    m_mounted = m_refusal.empty();
    if (m_mounted) {
        // A fresh ext4 holds lost+found; the tests lay out their own tree beside it.
        ::chmod(mountPoint.c_str(), 0755);
    }
}

SmallFileSystem::~SmallFileSystem() {
    // Unmounted at once where nothing holds it, so that the loop device lets go of the
    // image now rather than whenever a lazy unmount completes.
    if (m_mounted && ::umount2(m_root.c_str(), 0) != 0) {
        ::umount2(m_root.c_str(), MNT_DETACH);
    }
    if (!m_image.empty()) {
        ::unlink(m_image.c_str());
    }
    // The device lets go of its image a moment after the unmount; the turn ends once it has.
    if (!m_loopDevice.empty()) {
        const std::string bound = "/sys/block/" + m_loopDevice.substr(m_loopDevice.rfind('/') + 1) + "/loop";
        for (int wait = 0; wait < 500 && ::access(bound.c_str(), F_OK) == 0; ++wait) {
            ::usleep(10'000);
        }
    }
}

const std::string& SmallFileSystem::fill() {
    if (!m_refusal.empty()) {
        return m_refusal;
    }
    if (!takeEverything()) {
        return m_refusal;
    }
    const std::string probe = m_root + "/.probe";
    if (::mkdir(probe.c_str(), 0700) == 0) {
        ::rmdir(probe.c_str());
        m_refusal = "a folder could still be made on the filled file system";
    } else if (errno != ENOSPC) {
        m_refusal = mountFailure("mkdir on the filled file system");
    }
    return m_refusal;
}

bool SmallFileSystem::takeEverything() {
    if (m_kind == Kind::ext4) {
        const std::string blob = m_root + "/.fill";
        {
            const UniqueFd fd(::open(blob.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
            if (!fd) {
                m_refusal = mountFailure("create the filler");
                return false;
            }
            writeUntilFull(fd.get());
        }
        if (m_fillers.empty()) {
            m_fillers.push_back(blob);
        }
        // The big file may be refused its last block, which it could take only with
        // a block more for its extents: small files, whose extents fit in the inode,
        // take what is left.
        for (int small = 0; small < 16 && freeBytes() > 0; ++small) {
            const std::string filler = m_root + "/.fill-" + std::to_string(m_nextFiller++);
            const UniqueFd file(::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (!file) {
                break;
            }
            const std::string block(1024, 'f');
            [[maybe_unused]] const ssize_t written = ::write(file.get(), block.data(), block.size());
            ::fsync(file.get());
            m_fillers.push_back(filler);
        }
        return true;
    }
    for (;;) {
        const std::string filler = m_root + "/.fill-" + std::to_string(m_nextFiller++);
        if (!UniqueFd(::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600))) {
            break;
        }
        m_fillers.push_back(filler);
    }
    return true;
}

void SmallFileSystem::release() {
    if (m_fillers.empty()) {
        return;
    }
    if (m_kind == Kind::ext4) {
        struct stat status {};
        if (::stat(m_fillers.front().c_str(), &status) == 0) {
            const off_t kept =
                status.st_size > static_cast<off_t>(chunkBytes) ? status.st_size - chunkBytes : 0;
            ::truncate(m_fillers.front().c_str(), kept);
        }
        // Freed blocks are handed out again once the journal has committed their release.
        ::sync();
        return;
    }
    ::unlink(m_fillers.back().c_str());
    m_fillers.pop_back();
}

std::size_t SmallFileSystem::freeBytes() const {
    struct statvfs status {};
    if (::statvfs(m_root.c_str(), &status) != 0) {
        return 0;
    }
    return static_cast<std::size_t>(status.f_bavail) * status.f_frsize;
}

std::size_t SmallFileSystem::freeInodes() const {
    struct statvfs status {};
    if (::statvfs(m_root.c_str(), &status) != 0) {
        return 0;
    }
    return static_cast<std::size_t>(status.f_favail);
}

} // namespace sorvel::test
