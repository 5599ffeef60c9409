#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <support/MountTable.hpp>
#include <support/TemporaryFolder.hpp>
#include <support/TemporaryRoot.hpp>

namespace sorvel::test {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path);
}

// Clears the immutable and append-only attributes so that the tree can go.
int clearFlags(const char* path, const struct stat* status, int, FTW*) {
    if (S_ISREG(status->st_mode) || S_ISDIR(status->st_mode)) {
        const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            int flags = 0;
            if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
                flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            ::close(fd);
        }
    }
    return 0;
}

// Root empties any folder; its owner only one it may write and search, so a folder a
// test closed gets its owner's bits back before the tree goes. A folder it could not
// read shows its entries only to the next pass.
thread_local bool reopened = false;
int reopenFolder(const char* path, const struct stat* status, int type, FTW*) {
    if ((type == FTW_D || type == FTW_DNR) && (status->st_mode & S_IRWXU) != S_IRWXU &&
        ::chmod(path, (status->st_mode & 07777) | S_IRWXU) == 0) {
        reopened = true;
    }
    return 0;
}

int removeEntry(const char* path, const struct stat*, int type, FTW*) {
    if (type == FTW_DP) {
        ::rmdir(path);
    } else {
        ::unlink(path);
    }
    return 0;
}

// Unmounts whatever a test mounted below `root`, the mounts made last first. A lazy
// detach takes the mounts on top of the one it detaches along and lets a busy one go
// once nothing uses it; a mount that another one hid is reached in a later pass.
void unmountBelow(const std::string& root) {
    std::vector<std::string> left = mountsBelow(root);
    for (std::size_t before = left.size() + 1; !left.empty() && left.size() < before;) {
        for (auto it = left.rbegin(); it != left.rend(); ++it) {
            ::umount2(it->c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
        }
        before = left.size();
        left = mountsBelow(root);
    }
}

} // namespace

TemporaryFolder::TemporaryFolder(Length length)
    : TemporaryFolder(length == Length::forSocketPaths ? socketPathRoot() : temporaryRoot().path) {
}

TemporaryFolder::TemporaryFolder(const std::string& root) {
    std::string pattern = root + "/sorvel-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        fail("mkdtemp", pattern);
    }
    char* real = ::realpath(buffer.data(), nullptr);
    if (real == nullptr) {
        fail("realpath", buffer.data());
    }
    m_path = real;
    std::free(real);
}

TemporaryFolder::~TemporaryFolder() {
    unmountBelow(m_path);
    // What is still mounted is told by the mounts' own identities, not by the table
    // the unmounting read; nothing is removed through it: a bind mount of another
    // folder of the same file system looks like a folder of the tree to the walks below.
    if (const std::vector<std::string> left = mountedEntriesBelow(m_path); !left.empty()) {
        std::string points;
        for (const std::string& point : left) {
            points += (points.empty() ? "" : ", ") + point;
        }
        ADD_FAILURE() << "mounts left in the test's folder " << m_path << ", which stays: " << points;
        return;
    }
    ::nftw(m_path.c_str(), clearFlags, 32, FTW_PHYS | FTW_MOUNT);
    do {
        reopened = false;
        ::nftw(m_path.c_str(), reopenFolder, 32, FTW_PHYS | FTW_MOUNT);
    } while (reopened);
    ::nftw(m_path.c_str(), removeEntry, 32, FTW_PHYS | FTW_DEPTH);
}

void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        fail("open", path);
    }
    file << contents;
    if (!file) {
        fail("write", path);
    }
}

void writeFile(const std::string& path, const std::string& contents, unsigned mode) {
    writeFile(path, contents);
    if (::chmod(path.c_str(), mode) != 0) {
        fail("chmod", path);
    }
}

void makeFolder(const std::string& path, unsigned mode) {
    if (::mkdir(path.c_str(), mode) != 0) {
        fail("mkdir", path);
    }
    if (::chmod(path.c_str(), mode) != 0) {
        fail("chmod", path);
    }
}

void makeSymlink(const std::string& target, const std::string& path) {
    if (::symlink(target.c_str(), path.c_str()) != 0) {
        fail("symlink", path);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        fail("open", path);
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

} // namespace sorvel::test

namespace sorvel::test {

unsigned permissionBits(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        ADD_FAILURE() << "no entry at " << path;
        return 0;
    }
    return status.st_mode & 07777;
}

bool entryExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

} // namespace sorvel::test
