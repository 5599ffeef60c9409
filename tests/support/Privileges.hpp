#pragma once

// CI runs as root, and root ignores permission bits. runAsNobody runs a test body in
// a forked child that has dropped to the tests' nobody, a user without rights of this
// test program's own (OwnUsers.hpp: the machine's nobody runs other programs'
// processes), and reports the child's outcome (its failure messages) through a pipe.
// The body must not touch gtest directly: it returns an empty string on success and a
// description of the failure otherwise.
//
// The skip helpers say why a test cannot run where the sandbox refuses something.

#include <cstddef>
#include <functional>
#include <string>

namespace sorvel::test {

// The tests' nobody (its group has the same number).
unsigned nobodyID();

// Runs `body` in a forked child after `prepare`, which returns why it could not
// prepare (or nothing); the verdict is the child's text: empty on success.
std::string runInChild(const std::function<std::string()>& prepare, const std::function<std::string()>& body);

// The child's verdict: empty on success.
std::string runAsNobody(const std::function<std::string()>& body);
// The same as `user` (its group too): a user of the test's own, under which no other
// test program runs a process. Where the machine gives the tests no folder other users
// may reach (otherUsersFolderRefusal), the body does not run: the test records a skip
// that says why, and the verdict is empty.
std::string runAsUser(unsigned user, const std::function<std::string()>& body);
// Why a child cannot drop to the tests' nobody and reach the test's folders (empty when
// it can): only root may drop.
std::string nobodyRefusal();
// Why no user but the running one may reach the tests' folders (empty when others may):
// TMPDIR lies below a folder closed to them and no shared temporary folder serves.
std::string otherUsersFolderRefusal();

// A test that only needs a process without privileges, owning what it works on, needs
// no second user: root gives the files to the tests' nobody and runs the body as it (as
// runAsNobody), while an ordinary user already owns what it made and has nothing to
// drop, so giveToUnprivileged leaves the file as it is and the body runs in a forked
// child as that user. giveToUnprivileged returns an empty string, or why it was refused.
std::string giveToUnprivileged(const std::string& path);
std::string runUnprivileged(const std::function<std::string()>& body);

// Runs the body the same way in a forked child whose address space may grow by at
// most `extraBytes`: an allocation beyond that fails with std::bad_alloc. Not for
// sanitizer builds, which reserve far more address space up front.
std::string runWithMemoryLimit(std::size_t extraBytes, const std::function<std::string()>& body);

// Runs the body the same way in a forked child that may write files of at most
// `bytes` bytes (RLIMIT_FSIZE, with SIGXFSZ ignored): a longer write fails with EFBIG.
std::string runWithFileSizeLimit(std::size_t bytes, const std::function<std::string()>& body);

bool isRoot();

// Gives `path` itself (a link is not followed) to `owner` and `group`; returns an
// empty string, or why it was refused: only root may give a file away. Any other
// failure fails the test.
std::string giveToOwner(const std::string& path, unsigned owner, unsigned group);

// Counts the skips the current test has recorded since it was made: a table's case
// whose fixture the system refused skips where it was refused and is left out, while
// the other cases still run; the test ends skipped with that reason unless one failed.
class SkipCount {
public:
    SkipCount();
    bool grew() const;

private:
    int m_skips;
};

// Records a skip with the refusal's text when `refusal` is not empty, as
// SORVEL_SKIP_IF_REFUSED does, but returns to the caller: for a table's case made in
// a function that must still return a value. Returns whether it recorded one.
bool recordSkip(const std::string& refusal);

// Sets or clears a file attribute with chattr-like semantics through the ioctl;
// returns an empty string, or why it was refused.
std::string setImmutable(const std::string& path, bool on);
std::string setAppendOnly(const std::string& path, bool on);

// Mounts a small tmpfs at `path` (further mount options after a comma, such as
// "nr_inodes=0"; the mount's own flags, such as MS_NOEXEC, in `flags`); returns an
// empty string, or why it was refused.
std::string mountTmpfs(const std::string& path, const std::string& options = {}, unsigned long flags = 0);
// Bind-mounts `source` at `target`; returns an empty string, or why it was refused.
std::string bindMount(const std::string& source, const std::string& target);
void unmount(const std::string& path);
// Makes the test's own mount at `path` (a tmpfs or a bind mount) read-only; returns
// an empty string, or why it was refused.
std::string remountReadOnly(const std::string& path);

} // namespace sorvel::test

#include <gtest/gtest.h>

// Skips the current test with the refusal's text when `refusal` is not empty.
#define SORVEL_SKIP_IF_REFUSED(refusal)                                                                      \
    do {                                                                                                     \
        const std::string sorvelRefusal = (refusal);                                                         \
        if (!sorvelRefusal.empty()) {                                                                        \
            GTEST_SKIP() << "the sandbox refused: " << sorvelRefusal;                                        \
        }                                                                                                    \
    } while (false)
