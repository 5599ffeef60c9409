// How a committed removal ends for the application, whatever the helper at the other
// end of the channel does: the helper is a forked child holding the other end of a
// socket pair (made by root, so its peer is root as the helper's is), and a kill is
// a real SIGKILL of that child.

#include <csignal>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <privileged/RemovalFD.hpp>
#include <privileged/RemovalMessage.hpp>
#include <privileged/RemovalTransport.hpp>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <core/model/UUID.hpp>
#include <platform/UniqueFd.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/privileged/MacRemovalSession.hpp>

namespace sorvel::mac_removal_session_test {
namespace {

const std::string stoppedPartWay = "Удаление остановилось, не завершившись. Следующее удаление завершит его";

// What the helper does once the application asked it: `fd` is its end of the channel.
using Helper = std::function<void(int fd, const std::string& nonce)>;

RemovalMessage plain(RemovalOpcode opcode, const std::string& nonce) {
    return RemovalMessage{opcode, nonce, std::nullopt, std::nullopt};
}

// Waits for the commit; `_exit(3)` when something else comes.
void awaitCommit(int fd, const std::string& nonce) {
    try {
        if (RemovalTransport::read(fd, nonce).opcode == RemovalOpcode::commit) {
            return;
        }
    } catch (const std::exception&) {
    }
    ::_exit(3);
}

struct Ending {
    // What removeItem() threw, "" when it returned.
    std::string failure;
    bool folderLeft = false;
};

// Runs one committed removal against `helper`; `beforeCommit` runs in the
// application once the helper is started (it may wait for the helper to end).
Ending commitAgainst(const Helper& helper, int timeoutSeconds,
                     const std::function<void(pid_t)>& beforeCommit = {}) {
    test::TemporaryFolder folder;
    const std::string directory = folder / "channel";
    test::makeFolder(directory, 0700);
    test::writeFile(directory + "/socket", "");
    const std::string nonce = UUID::random().string();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return {"socketpair failed", false};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        helper(ends[1], nonce);
        ::_exit(0);
    }
    ::close(ends[1]);
    if (beforeCommit) {
        beforeCommit(child);
    }
    Ending ending;
    {
        MacRemovalSession session{RemovalFD(UniqueFd(ends[0])), nonce, directory, nullptr, timeoutSeconds};
        ending.failure = test::failureOf([&] { session.removeItem(); });
        if (ending.failure == "no error") {
            ending.failure.clear();
        }
    }
    ending.folderLeft = test::entryExists(directory);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return ending;
}

TEST(MacRemovalSession, AHelperThatEndsOrFallsSilentAfterTheCommitStoppedPartWay) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "the removal session proves that its peer is root";
    }
    const struct {
        const char* name;
        Helper helper;
        std::string expected;
        std::function<void(pid_t)> beforeCommit;
    } cases[] = {
        {"killed once it had the commit",
         [](int fd, const std::string& nonce) {
             awaitCommit(fd, nonce);
             ::raise(SIGKILL);
         },
         stoppedPartWay,
         {}},
        {"ended without an answer",
         [](int fd, const std::string& nonce) {
             awaitCommit(fd, nonce);
             ::close(fd);
             ::pause();
         },
         stoppedPartWay,
         {}},
        {"silent past the time-out",
         [](int fd, const std::string& nonce) {
             awaitCommit(fd, nonce);
             ::pause();
         },
         stoppedPartWay,
         {}},
        // The commit never reached it: nothing of the bundle was touched.
        {"gone before the commit", [](int, const std::string&) {},
         "Защищённый канал закрыт или истёк срок ожидания",
         [](pid_t child) {
             ::waitpid(child, nullptr, 0);
         }},
        {"a refusal of its own",
         [](int fd, const std::string& nonce) {
             awaitCommit(fd, nonce);
             RemovalMessage failure = plain(RemovalOpcode::failure, nonce);
             failure.reason = "Файл изменился";
             RemovalTransport::write(failure, fd);
         },
         "Файл изменился",
         {}},
        {"an answer that is no message",
         [](int fd, const std::string& nonce) {
             awaitCommit(fd, nonce);
             const std::string frame = RemovalTransport::frame("[]");
             static_cast<void>(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL));
         },
         "Некорректный ответ защищённого канала",
         {}},
        {"done",
         [](int fd, const std::string& nonce) {
             awaitCommit(fd, nonce);
             RemovalTransport::write(plain(RemovalOpcode::complete, nonce), fd);
         },
         "",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ending ending = commitAgainst(c.helper, 1, c.beforeCommit);
        EXPECT_EQ(ending.failure, c.expected);
        EXPECT_FALSE(ending.folderLeft);
    }
}

} // namespace
} // namespace sorvel::mac_removal_session_test
