// How a committed removal ends for the application, whatever the helper at the other
// end of the channel does: the helper is a forked child holding the other end of a
// socket pair (made by root, so its peer is root as the helper's is), and a kill is
// a real SIGKILL of that child.

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <privileged/RemovalFD.hpp>
#include <privileged/RemovalMessage.hpp>
#include <privileged/RemovalTransport.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <core/model/UUID.hpp>
#include <platform/UniqueFd.hpp>
#include <support/BundleFixtures.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/privileged/MacRemovalSession.hpp>

namespace sorvel::mac_removal_session_test {
namespace {

const std::string stoppedPartWay = "Удаление остановилось, не завершившись. Следующее удаление завершит его";
const std::string stoppedBeforeStart =
    "Удаление остановилось, не начавшись: пакет остался на месте без изменений";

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

// Waits for the commit and says it started.
void start(int fd, const std::string& nonce) {
    awaitCommit(fd, nonce);
    RemovalTransport::write(plain(RemovalOpcode::started, nonce), fd);
}

struct Ending {
    // What removeItem() threw, "" when it returned.
    std::string failure;
    std::optional<PartialDeletion> partlyDeleted;
    bool folderLeft = false;
    // The failure's recoveryURL, as a path.
    std::optional<std::string> recovery = std::nullopt;
};

// Runs one committed removal of the bundle `Applications/Victim.app` against `helper`;
// `beforeCommit` runs in the application once the helper is started (it may wait for
// the helper to end, or change the applications folder).
Ending commitAgainst(const Helper& helper, int timeoutSeconds,
                     const std::function<void(pid_t, const std::string& applications)>& beforeCommit = {}) {
    test::TemporaryFolder folder;
    const std::string directory = folder / "channel";
    test::makeFolder(directory, 0700);
    test::writeFile(directory + "/socket", "");
    const std::string applications = folder / "Applications";
    test::makeFolder(applications);
    const std::string bundle = applications + "/Victim.app";
    test::makeBundle(bundle, "org.example.victim", "Victim");
    struct stat status {};
    if (::lstat(bundle.c_str(), &status) != 0) {
        return {"no bundle", std::nullopt, false};
    }
    const RemovalPlace place{bundle, FileIdentity{status.st_dev, status.st_ino, FileKind::directory}};
    const std::string nonce = UUID::random().string();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return {"socketpair failed", std::nullopt, false};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        helper(ends[1], nonce);
        ::_exit(0);
    }
    ::close(ends[1]);
    if (beforeCommit) {
        beforeCommit(child, applications);
    }
    Ending ending;
    {
        MacRemovalSession session{
            RemovalFD(UniqueFd(ends[0])), nonce, directory, nullptr, timeoutSeconds, place};
        try {
            session.removeItem();
        } catch (const PrivilegedRemovalError& error) {
            ending.failure = error.what();
            ending.partlyDeleted = error.partlyDeleted();
            if (error.recoveryURL()) {
                ending.recovery = error.recoveryURL()->path();
            }
        } catch (const Error& error) {
            ending.failure = error.what();
        }
    }
    ending.folderLeft = test::entryExists(directory);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return ending;
}

// A helper that ends before it says it started changed nothing, and the result says so
// only when the bundle is also still itself at its place with no private folder beside
// it; whatever else may have happened, the next removal finishes what was begun.
TEST(MacRemovalSession, AHelperThatEndsOrFallsSilentAfterTheCommit) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "the removal session proves that its peer is root";
    }
    const auto replaceBundle = [](pid_t, const std::string& applications) {
        std::filesystem::rename(applications + "/Victim.app", applications + "/Old.app");
        test::makeBundle(applications + "/Victim.app", "org.example.victim", "Victim");
    };
    const auto leavePrivateFolder = [](pid_t, const std::string& applications) {
        test::makeFolder(applications + "/.Zelto-removal-" + UUID::random().string(), 0700);
    };
    const struct {
        const char* name;
        Helper helper;
        std::string expected;
        std::function<void(pid_t, const std::string&)> beforeCommit;
        std::optional<PartialDeletion> partlyDeleted = std::nullopt;
    } cases[] = {
        {"killed once it had the commit",
         [](int fd, const std::string& nonce) {
             awaitCommit(fd, nonce);
             ::raise(SIGKILL);
         },
         stoppedBeforeStart,
         {}},
        {"ended without an answer",
         [](int fd, const std::string& nonce) {
             awaitCommit(fd, nonce);
             ::close(fd);
             ::pause();
         },
         stoppedBeforeStart,
         {}},
        // It may still go on.
        {"silent past the time-out",
         [](int fd, const std::string& nonce) {
             awaitCommit(fd, nonce);
             ::pause();
         },
         stoppedPartWay,
         {}},
        // What it deleted is unknown: at least nothing.
        {"killed once it started",
         [](int fd, const std::string& nonce) {
             start(fd, nonce);
             ::raise(SIGKILL);
         },
         stoppedPartWay,
         {},
         PartialDeletion{0, 0, true}},
        {"killed before it started, another bundle at the place",
         [](int fd, const std::string& nonce) {
             awaitCommit(fd, nonce);
             ::raise(SIGKILL);
         },
         stoppedPartWay, replaceBundle},
        {"killed before it started, a private folder beside the bundle",
         [](int fd, const std::string& nonce) {
             awaitCommit(fd, nonce);
             ::raise(SIGKILL);
         },
         stoppedPartWay, leavePrivateFolder},
        // The commit never reached it: nothing of the bundle was touched.
        {"gone before the commit", [](int, const std::string&) {},
         "Защищённый канал закрыт или истёк срок ожидания",
         [](pid_t child, const std::string&) {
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
             start(fd, nonce);
             RemovalTransport::write(plain(RemovalOpcode::complete, nonce), fd);
         },
         "",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ending ending = commitAgainst(c.helper, 1, c.beforeCommit);
        EXPECT_EQ(ending.failure, c.expected);
        EXPECT_EQ(ending.partlyDeleted, c.partlyDeleted);
        EXPECT_FALSE(ending.folderLeft);
    }
}

// What the helper said it deleted while it deleted: a helper that ends without its own
// count after "started" is known to have deleted at least its last word of it; only a
// "progress" after "started" and carrying only that count is one.
TEST(MacRemovalSession, WhatAStoppedHelperToldItDeleted) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "the removal session proves that its peer is root";
    }
    using Say = std::function<void(RemovalMessage&)>;
    const auto told = [](std::uint64_t entries, std::uint64_t bytes, Say alter = {}) {
        return [=](int fd, const std::string& nonce) {
            RemovalMessage progress = plain(RemovalOpcode::progress, nonce);
            progress.deleted = PartialDeletion{entries, bytes};
            if (alter) {
                alter(progress);
            }
            RemovalTransport::write(progress, fd);
        };
    };
    const auto killed = [](int, const std::string&) {
        ::raise(SIGKILL);
    };
    const auto refusing = [](int fd, const std::string& nonce) {
        RemovalMessage failure = plain(RemovalOpcode::failure, nonce);
        failure.reason = "Удаление остановлено. Оставшиеся файлы возвращены: /x/Victim.app. Файл изменился";
        failure.deleted = PartialDeletion{600, 1'250'000};
        RemovalTransport::write(failure, fd);
    };
    const auto completing = [](int fd, const std::string& nonce) {
        RemovalTransport::write(plain(RemovalOpcode::complete, nonce), fd);
    };
    using Step = std::function<void(int, const std::string&)>;
    const struct {
        const char* name;
        bool starts;
        std::vector<Step> steps;
        std::string failure;
        std::optional<PartialDeletion> partlyDeleted;
    } cases[] = {
        {"killed after it told",
         true,
         {told(3, 4'000), told(598, 1'210'000), killed},
         stoppedPartWay,
         PartialDeletion{598, 1'210'000, true}},
        {"silent past the time-out after it told",
         true,
         {told(598, 1'210'000),
          [](int, const std::string&) {
              ::pause();
          }},
         stoppedPartWay,
         PartialDeletion{598, 1'210'000, true}},
        {"its own count after it told",
         true,
         {told(598, 1'210'000), refusing},
         "Удаление остановлено. Оставшиеся файлы возвращены: /x/Victim.app. Файл изменился",
         PartialDeletion{600, 1'250'000}},
        {"done after it told", true, {told(598, 1'210'000), completing}, "", std::nullopt},
        {"told before it started",
         false,
         {told(598, 1'210'000), killed},
         "Помощник не подтвердил удаление",
         std::nullopt},
        {"a progress with a reason",
         true,
         {told(5, 5), told(598, 1'210'000, [](RemovalMessage& message) { message.reason = "Причина"; }),
          killed},
         "Причина",
         PartialDeletion{5, 5, true}},
        {"a progress naming a folder",
         true,
         {told(5, 5),
          told(598, 1'210'000,
               [](RemovalMessage& message) {
                   message.privateFolder = ".Zelto-removal-" + UUID::random().string();
               }),
          killed},
         "Помощник не подтвердил удаление",
         PartialDeletion{5, 5, true}},
        {"a progress that tells no count",
         true,
         {told(5, 5), told(0, 0, [](RemovalMessage& message) { message.deleted.reset(); }), killed},
         "Помощник не подтвердил удаление",
         PartialDeletion{5, 5, true}},
        {"another session's progress",
         true,
         {told(5, 5), told(598, 1'210'000, [](RemovalMessage& message) { message.nonce = "другой"; }),
          killed},
         "Сеанс защищённого канала не совпадает",
         PartialDeletion{5, 5, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ending ending = commitAgainst(
            [&c](int fd, const std::string& nonce) {
                if (c.starts) {
                    start(fd, nonce);
                } else {
                    awaitCommit(fd, nonce);
                }
                for (const Step& step : c.steps) {
                    step(fd, nonce);
                }
            },
            1);
        EXPECT_EQ(ending.failure, c.failure);
        EXPECT_EQ(ending.partlyDeleted, c.partlyDeleted);
    }
}

// A removal that ends short of "complete" after the helper named its private folder
// carries that folder's "item" as where the rest may lie, while the folder is there in
// the helper's form beside the bundle; a name of another form is not taken, wherever
// it would lead.
TEST(MacRemovalSession, WhereTheRemainsOfAStoppedHelperLie) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "the removal session proves that its peer is root";
    }
    const std::string name = ".Zelto-removal-" + UUID::random().string();
    const std::string kept = "Удаление остановлено. Оставшиеся файлы сохранены для восстановления: …/item";
    const auto failing = [](std::string reason) {
        return [reason](int fd, const std::string& nonce) {
            RemovalMessage failure = plain(RemovalOpcode::failure, nonce);
            failure.reason = reason;
            RemovalTransport::write(failure, fd);
        };
    };
    const auto killed = [](int, const std::string&) {
        ::raise(SIGKILL);
    };
    const auto silent = [](int, const std::string&) {
        ::pause();
    };
    // The helper's private folder, as it makes it: root's, 0700.
    const auto helperFolder = [](const std::string& relative) {
        return [relative](pid_t, const std::string& applications) {
            const std::string path = applications + "/" + relative;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            test::makeFolder(path, 0700);
            ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
        };
    };
    const struct {
        const char* name;
        // What "started" names; none: no folder.
        std::optional<std::string> told;
        std::function<void(int, const std::string&)> afterStart;
        std::function<void(pid_t, const std::string&)> beforeCommit;
        std::string failure;
        // Below the applications folder; none: no recoveryURL.
        std::optional<std::string> recovery;
    } cases[] = {
        {"killed past its folder", name, killed, helperFolder(name), stoppedPartWay, name + "/item"},
        {"silent past the time-out", name, silent, helperFolder(name), stoppedPartWay, name + "/item"},
        {"its remains kept there", name, failing(kept), helperFolder(name), kept, name + "/item"},
        {"killed before its folder was made", name, killed, {}, stoppedPartWay, std::nullopt},
        {"the bundle put back, the folder gone",
         name,
         failing("Удаление остановлено. Оставшиеся файлы возвращены: …/Victim.app"),
         {},
         "Удаление остановлено. Оставшиеся файлы возвращены: …/Victim.app",
         std::nullopt},
        {"the name taken by the user first", name, failing("Не удалось подготовить безопасное удаление"),
         [name](pid_t, const std::string& applications) {
             test::makeFolder(applications + "/" + name, 0700);
             ASSERT_EQ(test::giveToOwner(applications + "/" + name, test::nobodyID(), test::nobodyID()), "");
         },
         "Не удалось подготовить безопасное удаление", std::nullopt},
        {"finishing remains, no folder named", std::nullopt, killed, helperFolder(name), stoppedPartWay,
         std::nullopt},
        {"a name in a folder beside the bundle", "Tools/" + name, killed, helperFolder("Tools/" + name),
         stoppedPartWay, std::nullopt},
        {"a name leading back in", "../Applications/" + name, killed, helperFolder(name), stoppedPartWay,
         std::nullopt},
        {"a name of another form", name + "x", killed, helperFolder(name + "x"), stoppedPartWay,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string applications;
        const Ending ending = commitAgainst(
            [&c](int fd, const std::string& nonce) {
                awaitCommit(fd, nonce);
                RemovalMessage started = plain(RemovalOpcode::started, nonce);
                started.privateFolder = c.told;
                RemovalTransport::write(started, fd);
                c.afterStart(fd, nonce);
            },
            1,
            [&](pid_t child, const std::string& folder) {
                applications = folder;
                if (c.beforeCommit) {
                    c.beforeCommit(child, folder);
                }
            });
        EXPECT_EQ(ending.failure, c.failure);
        EXPECT_EQ(ending.recovery,
                  c.recovery ? std::optional<std::string>(applications + "/" + *c.recovery) : std::nullopt);
    }
}

// What the helper deleted before its failure reaches the removal's result.
TEST(MacRemovalSession, AFailureAfterPartOfTheBundleWentSaysWhatWent) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "the removal session proves that its peer is root";
    }
    const Ending ending = commitAgainst(
        [](int fd, const std::string& nonce) {
            start(fd, nonce);
            RemovalMessage failure = plain(RemovalOpcode::failure, nonce);
            failure.reason =
                "Удаление остановлено. Оставшиеся файлы возвращены: /x/Victim.app. Файл изменился";
            failure.deleted = PartialDeletion{3101, 3'200'000};
            RemovalTransport::write(failure, fd);
        },
        1);
    EXPECT_EQ(ending.failure,
              "Удаление остановлено. Оставшиеся файлы возвращены: /x/Victim.app. Файл изменился");
    EXPECT_EQ(ending.partlyDeleted, (PartialDeletion{3101, 3'200'000}));
}

} // namespace
} // namespace sorvel::mac_removal_session_test
