/*
 * Runs test bodies in forked children whose privileges or resource limits were changed first, and
 * prepares the files, attributes and mounts such bodies need. The runAs and runWith functions
 * differ only in the prepare step they hand to runInChild, which carries the child's text back
 * through a pipe. A refusal travels as a non-empty string, which recordSkip can turn into a skip
 * in the test's own process, and SkipCount then sees that skip by counting the current test's
 * results.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <support/OwnUsers.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryRoot.hpp>

namespace sorvel::test {

namespace {

// Changes one attribute by reading the flags, altering the one bit and writing them back, so the
// file's other attributes stay. With flags 0x80000, turning 0x10 on writes 0x80010, and turning it
// off again writes 0x80000.
std::string setFlag(const std::string& path, int flag, bool on) {
    // O_NOFOLLOW makes a symbolic link fail instead of changing its target, and O_NONBLOCK keeps
    // the open from waiting for a writer when the path is a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::string("open: ") + std::strerror(errno);
    }
    int flags = 0;
    std::string refusal;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        refusal = std::string("FS_IOC_GETFLAGS: ") + std::strerror(errno);
    } else {
        flags = on ? (flags | flag) : (flags & ~flag);
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
            refusal = std::string("FS_IOC_SETFLAGS: ") + std::strerror(errno);
        }
    }
    ::close(fd);
    return refusal;
}

} // namespace

bool isRoot() {
    return ::geteuid() == 0;
}

unsigned nobodyID() {
    return ownUserID(OwnUser::unprivileged);
}

// The child ends with _exit, so it runs none of the exit handlers or static destructors it
// inherited from the test program.
std::string runInChild(const std::function<std::string()>& prepare,
                       const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return std::string("pipe2: ") + std::strerror(errno);
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::string("fork: ") + std::strerror(errno);
    }
    if (child == 0) {
        ::close(fds[0]);
        std::string verdict = prepare();
        if (verdict.empty()) {
            // An exception that left this block would unwind into the child's copy of the test
            // runner, so it becomes the verdict instead.
            try {
                verdict = body();
            } catch (const std::exception& error) {
                verdict = std::string("unexpected exception: ") + error.what();
            } catch (...) {
                verdict = "unexpected exception";
            }
        }
        const char* cursor = verdict.data();
        std::size_t remaining = verdict.size();
        while (remaining > 0) {
            // A write to the pipe may take only part of the text, so the cursor moves on by what
            // was accepted.
            const ssize_t written = ::write(fds[1], cursor, remaining);
            if (written <= 0) {
                break;
            }
            cursor += written;
            remaining -= static_cast<std::size_t>(written);
        }
        ::_exit(verdict.empty() ? 0 : 1);
    }
    ::close(fds[1]);
    std::string verdict;
    char buffer[512];
    // Reading to the end comes before waitpid: a verdict larger than the pipe's buffer blocks the
    // child until someone reads, and waiting first would leave both processes stuck.
    for (;;) {
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got > 0) {
            verdict.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A body killed by a signal sends no text, which alone would look like success, so an empty
    // verdict counts only together with exit status 0.
    if (verdict.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        verdict = "the child did not finish cleanly";
    }
    return verdict;
}

namespace {

// The process's current address-space size, from /proc/self/statm (in pages).
std::size_t addressSpaceBytes() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char buffer[128] = {};
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 0) {
        return 0;
    }
    // The first field is the total size and strtoull stops at the space after it: 25,000 pages of
    // 4,096 bytes give 102,400,000. A result of 0 means the size could not be read.
    return std::strtoull(buffer, nullptr, 10) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

} // namespace

std::string runAsNobody(const std::function<std::string()>& body) {
    return runAsUser(nobodyID(), body);
}

std::string otherUsersFolderRefusal() {
    const std::string& closed = temporaryRoot().closedToOthers;
    return closed.empty() ? std::string() : "no folder of the tests that other users may reach: " + closed;
}

std::string runAsUser(unsigned user, const std::function<std::string()>& body) {
    // The body would find none of the test's files.
    if (recordSkip(otherUsersFolderRefusal())) {
        return {};
    }
    return runInChild(
        [user] {
            // The order matters: once setuid has given up root, the process may no longer change
            // its groups, so the supplementary groups and the group id go first.
            if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) {
                const int refusal = errno;
                return std::string(isRoot() ? "could not become another user: "
                                            : "becoming another user needs root: ") +
                       std::strerror(refusal);
            }
            return std::string();
        },
        body);
}

std::string nobodyRefusal() {
    if (std::string refusal = otherUsersFolderRefusal(); !refusal.empty()) {
        return refusal;
    }
    // The folder is checked above because runAsUser would record a skip and return an empty
    // verdict, which here would read as no refusal.
    return runAsNobody([] { return std::string(); });
}

std::string giveToUnprivileged(const std::string& path) {
    return isRoot() ? giveToOwner(path, nobodyID(), nobodyID()) : std::string();
}

std::string runUnprivileged(const std::function<std::string()>& body) {
    return isRoot() ? runAsNobody(body) : runInChild([] { return std::string(); }, body);
}

std::string runWithMemoryLimit(std::size_t extraBytes, const std::function<std::string()>& body) {
    return runInChild(
        [extraBytes] {
            const std::size_t used = addressSpaceBytes();
            // The limit covers what the child already has mapped after the fork, so the extra is
            // added to it: 102,400,000 used and 16,777,216 extra give 119,177,216.
            const rlimit limit{used + extraBytes, used + extraBytes};
            if (used == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) {
                return std::string("could not limit the address space: ") + std::strerror(errno);
            }
            return std::string();
        },
        body);
}

std::string runWithFileSizeLimit(std::size_t bytes, const std::function<std::string()>& body) {
    return runInChild(
        [bytes] {
            const rlimit limit{bytes, bytes};
            // The default action of SIGXFSZ ends the process, so without ignoring it the body
            // would never see the write fail.
            if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                return std::string("could not limit the file size: ") + std::strerror(errno);
            }
            return std::string();
        },
        body);
}

std::string giveToOwner(const std::string& path, unsigned owner, unsigned group) {
    if (::fchownat(AT_FDCWD, path.c_str(), owner, group, AT_SYMLINK_NOFOLLOW) == 0) {
        return {};
    }
    // EINVAL: an id that a user namespace does not map.
    if (errno == EPERM || errno == EINVAL) {
        const int refusal = errno;
        return std::string(isRoot() ? "giving a file to another owner: "
                                    : "giving a file to another owner needs root: ") +
               std::strerror(refusal);
    }
    // The empty return keeps callers from treating this as a refusal and skipping; the recorded
    // failure is what marks the test.
    ADD_FAILURE() << "fchownat " << path << ": " << std::strerror(errno);
    return {};
}

namespace {

int skipsRecorded() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) {
        return 0;
    }
    const ::testing::TestResult* result = test->result();
    int skips = 0;
    for (int part = 0; part < result->total_part_count(); ++part) {
        skips += result->GetTestPartResult(part).skipped() ? 1 : 0;
    }
    return skips;
}

} // namespace

SkipCount::SkipCount() : m_skips(skipsRecorded()) {
}

bool SkipCount::grew() const {
    return skipsRecorded() > m_skips;
}

bool recordSkip(const std::string& refusal) {
    if (refusal.empty()) {
        return false;
    }
    // GTEST_SKIP returns from the function it stands in, which must return void; the lambda takes
    // that return, so this function can still give its result.
    [&] {
        GTEST_SKIP() << "the sandbox refused: " << refusal;
    }();
    return true;
}

std::string setImmutable(const std::string& path, bool on) {
    return setFlag(path, FS_IMMUTABLE_FL, on);
}
std::string setAppendOnly(const std::string& path, bool on) {
    return setFlag(path, FS_APPEND_FL, on);
}

std::string mountTmpfs(const std::string& path, const std::string& options, unsigned long flags) {
    const std::string all = options.empty() ? std::string("size=4m") : "size=4m," + options;
    if (::mount("tmpfs", path.c_str(), "tmpfs", flags, all.c_str()) != 0) {
        return std::string("mount tmpfs: ") + std::strerror(errno);
    }
    return {};
}

std::string bindMount(const std::string& source, const std::string& target) {
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return std::string("bind mount: ") + std::strerror(errno);
    }
    return {};
}

void unmount(const std::string& path) {
    ::umount2(path.c_str(), MNT_DETACH);
}

std::string remountReadOnly(const std::string& path) {
    // MS_REMOUNT with MS_BIND changes the flags of this mount point alone, so the source of a bind
    // mount stays writable through its own path.
    if (::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        return std::string("remount read-only: ") + std::strerror(errno);
    }
    return {};
}

} // namespace sorvel::test
