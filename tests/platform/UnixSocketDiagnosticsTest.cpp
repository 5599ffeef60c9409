#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>
#include <platform/UnixSocketDiagnostics.hpp>
#include <support/TemporaryFolder.hpp>
#include <support/UnixSocket.hpp>

namespace sorvel {
namespace {

using platform::BoundUnixSocket;

// A stream socket bound by `name` as given (a path, or an abstract name that begins
// with a NUL); invalid where bind refused it.
UniqueFd boundAt(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= sizeof address.sun_path) {
        return {};
    }
    name.copy(address.sun_path, name.size());
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    if (!socket || ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        return {};
    }
    return socket;
}

std::uint64_t socketInode(const UniqueFd& socket) {
    struct stat status {};
    EXPECT_EQ(::fstat(socket.get(), &status), 0);
    return status.st_ino;
}

std::vector<BoundUnixSocket> boundOrSkipped(std::vector<std::uint64_t> inodes, std::string& refusal) {
    std::ranges::sort(inodes);
    try {
        return platform::boundUnixSockets(inodes);
    } catch (const platform::SystemCallError& error) {
        refusal = error.what();
        return {};
    }
}

// The kernel's record gives each socket asked for that is bound at a file: the name
// it was bound by, whole (a newline, a blank and a tab in it kept, where the text
// table would cut or break it), and the device and inode that stat gives its file,
// also for one bound through another spelling of its folder and for one whose name
// is gone. A socket with an abstract name, one bound to nothing and one not asked
// for are left out.
TEST(UnixSocketDiagnosticsTest, GivesTheFileEachSocketAskedForIsBoundAt) {
    const test::TemporaryFolder folder(test::TemporaryFolder::Length::forSocketPaths);
    struct Row {
        const char* name;
        std::string path;
    };
    const std::vector<Row> rows{
        {"plain", folder / "plain"},
        {"a newline and a forged line", folder / "n\nforged 1 x"},
        {"a blank and a tab", folder / "b l\tt"},
    };
    std::vector<UniqueFd> sockets;
    std::vector<std::uint64_t> asked;
    std::vector<BoundUnixSocket> expected;
    for (const Row& row : rows) {
        UniqueFd socket = boundAt(row.path);
        if (!socket) {
            GTEST_SKIP() << "no socket could be bound at " << row.path << " (" << row.path.size()
                         << " bytes)";
        }
        struct stat file {};
        ASSERT_EQ(::lstat(row.path.c_str(), &file), 0) << row.name;
        ASSERT_TRUE(S_ISSOCK(file.st_mode)) << row.name;
        asked.push_back(socketInode(socket));
        expected.push_back({asked.back(), file.st_dev, file.st_ino, row.path});
        sockets.push_back(std::move(socket));
    }
    // Bound through /proc/self/fd/<folder>/…: the name says nothing of the folder,
    // the file is the same.
    const std::string spelled = folder / "spelled";
    test::BoundSocket other = test::bindUnixSocket(spelled);
    ASSERT_EQ(other.refusal, "");
    struct stat spelledFile {};
    ASSERT_EQ(::lstat(spelled.c_str(), &spelledFile), 0);
    asked.push_back(socketInode(other.socket));
    // Its name gone: the file the socket lies at is still the one it made.
    const std::string gone = folder / "gone";
    UniqueFd unlinked = boundAt(gone);
    ASSERT_TRUE(unlinked);
    struct stat goneFile {};
    ASSERT_EQ(::lstat(gone.c_str(), &goneFile), 0);
    ASSERT_EQ(::unlink(gone.c_str()), 0);
    asked.push_back(socketInode(unlinked));
    expected.push_back({asked.back(), goneFile.st_dev, goneFile.st_ino, gone});

    const UniqueFd abstract = boundAt(std::string("\0sorvel-diag-test-", 18) + std::to_string(::getpid()));
    ASSERT_TRUE(abstract);
    asked.push_back(socketInode(abstract));
    const UniqueFd unbound(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(unbound);
    asked.push_back(socketInode(unbound));
    const UniqueFd unasked = boundAt(folder / "unasked");
    ASSERT_TRUE(unasked);

    std::string refusal;
    const std::vector<BoundUnixSocket> found = boundOrSkipped(asked, refusal);
    if (!refusal.empty()) {
        GTEST_SKIP() << "the kernel gives no socket diagnostics here: " << refusal;
    }
    std::vector<BoundUnixSocket> withoutSpelled;
    for (const BoundUnixSocket& socket : found) {
        if (socket.socketInode == socketInode(other.socket)) {
            EXPECT_EQ(socket.device, spelledFile.st_dev);
            EXPECT_EQ(socket.inode, spelledFile.st_ino);
            EXPECT_TRUE(socket.name.starts_with("/proc/self/fd/")) << socket.name;
            EXPECT_TRUE(socket.name.ends_with("/spelled")) << socket.name;
        } else {
            withoutSpelled.push_back(socket);
        }
    }
    EXPECT_EQ(found.size(), withoutSpelled.size() + 1) << "the socket bound by another spelling";
    std::ranges::sort(expected, {}, &BoundUnixSocket::socketInode);
    EXPECT_EQ(withoutSpelled, expected);
    EXPECT_TRUE(std::ranges::is_sorted(found, {}, &BoundUnixSocket::socketInode));
}

// Asked for nothing, it keeps nothing of the machine's sockets.
TEST(UnixSocketDiagnosticsTest, AskedForNoSocketItKeepsNone) {
    const test::TemporaryFolder folder(test::TemporaryFolder::Length::forSocketPaths);
    const UniqueFd socket = boundAt(folder / "held");
    ASSERT_TRUE(socket);
    std::string refusal;
    const std::vector<BoundUnixSocket> found = boundOrSkipped({}, refusal);
    if (!refusal.empty()) {
        GTEST_SKIP() << "the kernel gives no socket diagnostics here: " << refusal;
    }
    EXPECT_TRUE(found.empty());
}

} // namespace
} // namespace sorvel
