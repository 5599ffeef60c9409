#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <privileged/RemovalHelper.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <core/RemovalTestSupport.hpp>
#include <core/model/UUID.hpp>
#include <platform/UniqueFd.hpp>
#include <support/BundleFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/ProgramFolder.hpp>
#include <support/RemovalFixtures.hpp>
#include <support/TemporaryFolder.hpp>
#include <support/TestUser.hpp>

#include "FakeApplication.hpp"

namespace sorvel::removal_helper_test {
namespace {

using test::FakeApplication;
using test::receiveAnswer;
using test::receiveText;
using test::sendMessage;

constexpr const char* identifier = "org.example.victim";

// How the helper is started: through run() in this process (with a short receive
// time-out), or as the built program.
enum class Start { run, program };

struct Ending {
    int status;
    // What the program wrote to standard output and standard error.
    std::string output;
};

Ending startHelper(Start start, const std::vector<std::string>& arguments,
                   const std::string& program = SORVEL_REMOVAL_HELPER,
                   RemovalHelper::Options options = RemovalHelper::Options{1}) {
    if (start == Start::run) {
        return Ending{RemovalHelper::run(arguments, options), ""};
    }
    int output[2];
    EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], 1);
        ::dup2(output[1], 2);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        // Said where the test reads the program's output: a table's lookup, safe here.
        const char* reason = ::strerrordesc_np(errno);
        [[maybe_unused]] const ssize_t said = ::write(2, reason, std::strlen(reason));
        ::_exit(127);
    }
    ::close(output[1]);
    std::string written;
    char buffer[256];
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) {
            written.append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    ::close(output[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return Ending{WIFEXITED(status) ? WEXITSTATUS(status) : -1, written};
}

std::vector<std::string> sessionArguments(const std::string& socket, const std::string& nonce, pid_t pid) {
    return {"--socket", socket, "--nonce", nonce, "--caller-pid", std::to_string(pid)};
}

RemovalMessage plain(RemovalOpcode opcode, const std::string& nonce) {
    return RemovalMessage{opcode, nonce, std::nullopt, std::nullopt};
}

// A script that sends each message in turn and records what comes back after it;
// a message of no opcode only listens.
FakeApplication::Script conversation(const std::string& nonce,
                                     std::vector<std::optional<RemovalMessage>> turns) {
    return [nonce, turns](int fd) {
        std::string transcript;
        for (const auto& turn : turns) {
            if (turn) {
                sendMessage(fd, *turn);
            }
            std::string answer = receiveText(fd, nonce);
            // The deletion's own answer follows once it said it started.
            if (answer == "started") {
                answer += " | " + receiveAnswer(fd, nonce);
            }
            transcript += (transcript.empty() ? "" : " | ") + answer;
            if (answer.starts_with("error:") || answer.starts_with("failure")) {
                break;
            }
        }
        return transcript;
    };
}

class RemovalHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::isRoot()) {
            GTEST_SKIP() << "the helper's session runs as root";
        }
        test::makeBundle(folder / "Victim.app", identifier, "Victim");
    }

    RemovalMessage prepare(std::uint32_t user) const {
        return RemovalMessage{RemovalOpcode::prepare, nonce,
                              test::removalRequest(folder / "Victim.app", identifier, user), std::nullopt};
    }

    test::TemporaryFolder folder;
    const std::string nonce = UUID::random().string();
};

TEST_F(RemovalHelperTest, RefusalsAndFailuresOfTheSession) {
    // The helper looks the caller up in the user database, so the caller is one with an
    // account, the machine's nobody, whose home holds no bundle; nothing here weighs
    // what else runs as that user.
    constexpr unsigned user = 65'534;
    using Arguments = std::function<std::vector<std::string>(const FakeApplication&)>;
    const auto standard = [&](const FakeApplication& app) {
        return sessionArguments(app.socketPath(), nonce, app.pid());
    };
    const auto replacing = [&](std::size_t index, std::string value) {
        return [=](const FakeApplication& app) {
            auto arguments = standard(app);
            arguments[index] = value;
            return arguments;
        };
    };
    std::string linkedFolder;
    const struct {
        const char* name;
        Arguments arguments;
        std::function<void(const FakeApplication&)> alter;
        std::vector<std::optional<RemovalMessage>> turns;
        std::string transcript;
        FakeApplication::Listen listen = FakeApplication::Listen::yes;
        bool runOnly = false;
    } cases[] = {
        {"no arguments",
         [](const FakeApplication&) { return std::vector<std::string>(); },
         {},
         {},
         "no connection"},
        {"five arguments",
         [&](const FakeApplication& app) {
             auto arguments = standard(app);
             arguments.pop_back();
             return arguments;
         },
         {},
         {},
         "no connection"},
        {"keywords in another order",
         [&](const FakeApplication& app) {
             auto arguments = standard(app);
             std::swap(arguments[0], arguments[2]);
             std::swap(arguments[1], arguments[3]);
             return arguments;
         },
         {},
         {},
         "no connection"},
        {"pid 0", replacing(5, "0"), {}, {}, "no connection"},
        {"pid 12x", replacing(5, "12x"), {}, {}, "no connection"},
        {"pid beyond 32 bits", replacing(5, "4294967296"), {}, {}, "no connection"},
        {"nonce abc", replacing(3, "abc"), {}, {}, "no connection"},
        {"socket outside the template", replacing(1, "/tmp/socket"), {}, {}, "no connection"},
        {"socket path that climbs out",
         [&](const FakeApplication& app) {
             auto arguments = standard(app);
             arguments[1] = app.folder() + "/../" + app.folder().substr(5) + "/socket";
             return arguments;
         },
         {},
         {},
         "no connection"},
        {"folder of mode 0755",
         standard,
         [](const FakeApplication& app) { ::chmod(app.folder().c_str(), 0755); },
         {},
         "no connection"},
        {"folder owned by root",
         standard,
         [](const FakeApplication& app) { ::chown(app.folder().c_str(), 0, 0); },
         {},
         "no connection"},
        {"folder reached through a link",
         [&](const FakeApplication& app) {
             return sessionArguments(linkedFolder + "/socket", nonce, app.pid());
         },
         [&](const FakeApplication& app) {
             std::string name(RemovalPaths::socketFolderTemplate);
             ASSERT_NE(::mkdtemp(name.data()), nullptr);
             ::rmdir(name.c_str());
             ASSERT_EQ(::symlink(app.folder().c_str(), name.c_str()), 0);
             linkedFolder = name;
         },
         {},
         "no connection"},
        {"socket of another user",
         standard,
         [](const FakeApplication& app) { ::lchown(app.socketPath().c_str(), 65533, 65533); },
         {},
         "no connection"},
        {"nobody listening", standard, {}, {}, "no connection", FakeApplication::Listen::no},
        {"peer is not the caller",
         [&](const FakeApplication& app) { return sessionArguments(app.socketPath(), nonce, ::getpid()); },
         {},
         {std::nullopt},
         "failure: Непроверенная сторона защищённого канала"},
        {"prepare for another user", standard, {}, {prepare(4242)}, "failure: Непроверенный запрос удаления"},
        {"commit before prepare",
         standard,
         {},
         {plain(RemovalOpcode::commit, nonce)},
         "failure: Непроверенный запрос удаления"},
        {"prepare without a request",
         standard,
         {},
         {plain(RemovalOpcode::prepare, nonce)},
         "failure: Непроверенный запрос удаления"},
        {"another session's nonce",
         standard,
         {},
         {RemovalMessage{RemovalOpcode::prepare, UUID::random().string(), prepare(user).request,
                         std::nullopt}},
         "failure: Сеанс защищённого канала не совпадает"},
        {"bundle outside the user's scope",
         standard,
         {},
         {prepare(user)},
         "failure: Пакет не входит в разрешённую область удаления"},
        {"nothing within the time-out",
         standard,
         {},
         {std::nullopt},
         "failure: Защищённый канал закрыт или истёк срок ожидания",
         FakeApplication::Listen::yes,
         true},
    };
    for (const Start start : {Start::run, Start::program}) {
        for (const auto& c : cases) {
            if (c.runOnly && start == Start::program) {
                continue;
            }
            SCOPED_TRACE(std::string(c.name) + (start == Start::run ? " (run)" : " (program)"));
            FakeApplication app(user, conversation(nonce, c.turns), c.listen);
            if (c.alter) {
                c.alter(app);
            }
            const Ending ending = startHelper(start, c.arguments(app));
            EXPECT_EQ(ending.status, 1);
            EXPECT_EQ(ending.output, "");
            EXPECT_EQ(app.finish(), c.transcript);
            EXPECT_TRUE(test::entryExists(folder / "Victim.app/Contents/Info.plist"));
            if (!linkedFolder.empty()) {
                ::unlink(linkedFolder.c_str());
                linkedFolder.clear();
            }
        }
    }
}

TEST_F(RemovalHelperTest, RefusesToRunWithoutRoot) {
    FakeApplication app(test::nobodyID(), conversation(nonce, {std::nullopt}));
    const auto arguments = sessionArguments(app.socketPath(), nonce, app.pid());
    // A copy of the built program that nobody can reach: the build folder may lie in a
    // home closed to others (mode 0700, Debian's default), TMPDIR on a file system
    // mounted noexec.
    const test::ProgramFolder place(test::ProgramFolder::Reach::others);
    ASSERT_EQ(::chmod(place.path().c_str(), 0755), 0);
    const std::string program = place / "SorvelRemovalHelper";
    std::filesystem::copy_file(SORVEL_REMOVAL_HELPER, program);
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    EXPECT_EQ(test::runAsNobody([&] {
                  const int status = RemovalHelper::run(arguments);
                  return status == 1 ? std::string() : "run ended with " + std::to_string(status);
              }),
              "");
    if (!test::recordSkip(place.refusal())) {
        EXPECT_EQ(test::runAsNobody([&] {
                      const Ending ending = startHelper(Start::program, arguments, program);
                      return ending.status == 1 && ending.output.empty()
                                 ? std::string()
                                 : "the program ended with " + std::to_string(ending.status) + ": " +
                                       ending.output;
                  }),
                  "");
    }
    EXPECT_EQ(app.finish(), "no connection");
}

// The sessions that reach "ready" need a bundle inside the requesting user's own
// scope, so they run for a test user whose home folder is a folder of this test.
class RemovalHelperSessionTest : public RemovalHelperTest {
protected:
    void SetUp() override {
        RemovalHelperTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        user.home = folder / "home";
        user.scratch = folder.path();
        test::makeFolder(user.home);
        test::makeFolder(user.home + "/Applications");
        SORVEL_SKIP_IF_REFUSED(test::testUserRefusal(user));
    }

    std::string bundle() const { return user.home + "/Applications/Victim.app"; }
    // A "prepare" whose request is made when the turn is played, for the bundle as it is then.
    RemovalMessage prepareVictim() const { return plain(RemovalOpcode::prepare, nonce); }
    std::vector<std::optional<RemovalMessage>>
    played(std::vector<std::optional<RemovalMessage>> turns) const {
        for (auto& turn : turns) {
            if (turn && turn->opcode == RemovalOpcode::prepare) {
                turn->request = test::removalRequest(bundle(), identifier, test::TestUser::id());
            }
        }
        return turns;
    }

    test::TestUser user;
};

TEST_F(RemovalHelperSessionTest, SessionsOfTheTestUser) {
    RemovalMessage commitWithReason = plain(RemovalOpcode::commit, nonce);
    commitWithReason.reason = "сейчас";
    const struct {
        const char* name;
        std::vector<std::optional<RemovalMessage>> turns;
        std::string transcript;
        int status;
        bool deleted;
        bool runOnly = false;
    } cases[] = {
        {"commit",
         {prepareVictim(), plain(RemovalOpcode::commit, nonce)},
         "ready | started | complete",
         0,
         true},
        {"cancel after ready",
         {prepareVictim(), plain(RemovalOpcode::cancel, nonce)},
         "ready | error: Защищённый канал закрыт или истёк срок ожидания",
         0,
         false},
        {"commit with a reason",
         {prepareVictim(), commitWithReason},
         "ready | failure: Недопустимая команда удаления",
         1,
         false},
        {"a second prepare",
         {prepareVictim(), prepareVictim()},
         "ready | failure: Недопустимая команда удаления",
         1,
         false},
        {"no decision within the time-out",
         {prepareVictim(), std::nullopt},
         "ready | failure: Защищённый канал закрыт или истёк срок ожидания",
         1,
         false,
         true},
    };
    for (const Start start : {Start::run, Start::program}) {
        for (const auto& c : cases) {
            if (c.runOnly && start == Start::program) {
                continue;
            }
            SCOPED_TRACE(std::string(c.name) + (start == Start::run ? " (run)" : " (program)"));
            std::filesystem::remove_all(bundle());
            test::makeBundle(bundle(), identifier, "Victim");
            test::makeFolder(bundle() + "/Contents/Resources");
            test::writeFile(folder / "sentinel", "sentinel");
            test::makeSymlink(folder / "sentinel", bundle() + "/Contents/Resources/outside");
            const std::string verdict = test::runWithTestUser(user, [&] {
                FakeApplication app(test::TestUser::id(), conversation(nonce, played(c.turns)));
                const Ending ending =
                    startHelper(start, sessionArguments(app.socketPath(), nonce, app.pid()));
                const std::string transcript = app.finish();
                std::string mismatch;
                if (transcript != c.transcript) {
                    mismatch += "transcript: " + transcript + "; ";
                }
                if (ending.status != c.status || !ending.output.empty()) {
                    mismatch += "ended with " + std::to_string(ending.status) + ": " + ending.output + "; ";
                }
                return mismatch;
            });
            EXPECT_EQ(verdict, "");
            EXPECT_EQ(test::entryExists(bundle()), !c.deleted);
            EXPECT_EQ(test::readFile(folder / "sentinel"), "sentinel");
            for (const auto& entry : std::filesystem::directory_iterator(user.home + "/Applications")) {
                EXPECT_FALSE(entry.path().filename().string().starts_with(".Zelto-removal-")) << entry.path();
            }
        }
    }
}

// The commit is taken only from the process proven when the session began, read
// again right before the deletion. Linux fixes a connection's peer at its listen(),
// so the reading is made to answer for another process here.
TEST_F(RemovalHelperSessionTest, ACommitFromAnotherPeerDeletesNothing) {
    test::makeBundle(bundle(), identifier, "Victim");
    RemovalHelper::Options options{1};
    int readings = 0;
    options.peer = [&](int fd) {
        RemovalTransport::Peer peer = RemovalTransport::peer(fd);
        if (++readings == 2) {
            peer.pid += 1;
        }
        return peer;
    };
    const std::string verdict = test::runWithTestUser(user, [&] {
        FakeApplication app(
            test::TestUser::id(),
            conversation(nonce, played({prepareVictim(), plain(RemovalOpcode::commit, nonce)})));
        const Ending ending = startHelper(Start::run, sessionArguments(app.socketPath(), nonce, app.pid()),
                                          SORVEL_REMOVAL_HELPER, options);
        return app.finish() + " (" + std::to_string(ending.status) + ", " + std::to_string(readings) + ")";
    });
    EXPECT_EQ(verdict, "ready | failure: Непроверенная сторона защищённого канала (1, 2)");
    EXPECT_TRUE(test::entryExists(bundle() + "/Contents/Info.plist"));
}

// The application sees "started" before the deletion changes anything; where it can no
// longer hear it, nothing is changed.
TEST_F(RemovalHelperSessionTest, NothingChangesWhenTheApplicationCannotHearTheStart) {
    test::makeBundle(bundle(), identifier, "Victim");
    const std::string verdict = test::runWithTestUser(user, [&] {
        const RemovalMessage prepare = played({prepareVictim()}).front().value();
        FakeApplication app(test::TestUser::id(), [&](int fd) {
            sendMessage(fd, prepare);
            std::string transcript = receiveText(fd, nonce);
            // It reads nothing more, and the helper's next word cannot reach it.
            ::shutdown(fd, SHUT_RD);
            sendMessage(fd, plain(RemovalOpcode::commit, nonce));
            return transcript;
        });
        const Ending ending = startHelper(Start::run, sessionArguments(app.socketPath(), nonce, app.pid()));
        return app.finish() + " (" + std::to_string(ending.status) + ")";
    });
    EXPECT_EQ(verdict, "ready (1)");
    EXPECT_EQ(test::treeBelow(bundle()), (std::vector<std::string>{"Contents", "Contents/Info.plist"}));
    for (const auto& entry : std::filesystem::directory_iterator(user.home + "/Applications")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".Zelto-removal-")) << entry.path();
    }
}

// "started" names the private folder the deletion then makes beside the bundle and
// moves it into, so that an application whose helper is stopped knows where to look.
TEST_F(RemovalHelperSessionTest, TheStartNamesThePrivateFolderTheDeletionMakes) {
    test::makeBundle(bundle(), identifier, "Victim");
    RemovalHelper::Options options{1};
    const std::string verdict = test::runWithTestUser(user, [&] {
        std::string made;
        options.removal.checkpoint = [&](const RemovalCheckpoint& at) {
            if (at.stage == RemovalCheckpoint::Stage::beforeMove) {
                made = at.privateFolder;
            }
        };
        const RemovalMessage prepare = played({prepareVictim()}).front().value();
        FakeApplication app(test::TestUser::id(), [&](int fd) {
            sendMessage(fd, prepare);
            std::string transcript = receiveText(fd, nonce);
            sendMessage(fd, plain(RemovalOpcode::commit, nonce));
            try {
                const RemovalMessage started = RemovalTransport::read(fd, nonce);
                transcript += " | " + std::string(rawValue(started.opcode)) + " " +
                              started.privateFolder.value_or("(no folder)");
            } catch (const Error& error) {
                transcript += std::string(" | error: ") + error.what();
            }
            return transcript + " | " + receiveAnswer(fd, nonce);
        });
        const Ending ending = startHelper(Start::run, sessionArguments(app.socketPath(), nonce, app.pid()),
                                          SORVEL_REMOVAL_HELPER, options);
        const std::string transcript = app.finish();
        const std::string expected = "ready | started " + made + " | complete";
        if (made.empty() || transcript != expected || ending.status != 0) {
            return transcript + " (" + std::to_string(ending.status) + "), the folder made: " + made;
        }
        return std::string();
    });
    EXPECT_EQ(verdict, "");
    EXPECT_FALSE(test::entryExists(bundle()));
}

// A deletion stopped after part of the bundle went tells the application what went.
TEST_F(RemovalHelperSessionTest, AFailureAfterPartOfTheBundleWentSaysWhatWent) {
    test::makeBundle(bundle(), identifier, "Victim");
    test::makeFolder(bundle() + "/Contents/Resources");
    test::writeFile(bundle() + "/Contents/Resources/a.txt", "a");
    RemovalHelper::Options options{1};
    const std::string applications = user.home + "/Applications";
    options.removal.checkpoint = [&](const RemovalCheckpoint& at) {
        if (at.stage == RemovalCheckpoint::Stage::beforeFinalCheck && at.relative == "Contents/Info.plist") {
            const std::string information =
                applications + "/" + at.privateFolder + "/item/Contents/Info.plist";
            ::unlink(information.c_str());
            ::mkfifo(information.c_str(), 0600);
        }
    };
    const std::string verdict = test::runWithTestUser(user, [&] {
        FakeApplication app(
            test::TestUser::id(),
            conversation(nonce, played({prepareVictim(), plain(RemovalOpcode::commit, nonce)})));
        const Ending ending = startHelper(Start::run, sessionArguments(app.socketPath(), nonce, app.pid()),
                                          SORVEL_REMOVAL_HELPER, options);
        return app.finish() + " (" + std::to_string(ending.status) + ")";
    });
    EXPECT_EQ(verdict, "ready | started | failure: Удаление остановлено. Оставшиеся файлы возвращены: " +
                           bundle() + ". Специальные файлы исключены из удаления (deleted 2, 1 bytes) (1)");
    EXPECT_EQ(test::treeBelow(bundle()), (std::vector<std::string>{"Contents", "Contents/Info.plist"}));
}

// While it deletes, the helper tells what went: at once after the first entry, then no
// sooner than an interval after the last report, on the deletion's clock. A file whose
// other name stays frees none of its bytes.
TEST_F(RemovalHelperSessionTest, WhileItDeletesItTellsWhatWentAtMostOnceAnInterval) {
    test::makeBundle(bundle(), identifier, "Victim");
    test::makeFolder(bundle() + "/Contents/Resources");
    test::writeFile(bundle() + "/Contents/Resources/a.txt", "12345");
    ASSERT_EQ(::link((bundle() + "/Contents/Resources/a.txt").c_str(), (folder / "linked").c_str()), 0);
    const auto information =
        static_cast<std::uint64_t>(std::filesystem::file_size(bundle() + "/Contents/Info.plist"));
    const struct {
        const char* name;
        // How far the clock moves right before the information file's unlink.
        std::chrono::milliseconds step;
        std::string told;
    } cases[] = {
        // The resource, its folder, the information file, then "Contents".
        {"an interval passes", DescriptorRemoval::progressInterval,
         "progress (deleted 1, 0 bytes) | progress (deleted 3, " + std::to_string(information) + " bytes)"},
        {"less than an interval passes", DescriptorRemoval::progressInterval - std::chrono::milliseconds(1),
         "progress (deleted 1, 0 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!test::entryExists(bundle())) {
            test::makeBundle(bundle(), identifier, "Victim");
            test::makeFolder(bundle() + "/Contents/Resources");
            ASSERT_EQ(::link((folder / "linked").c_str(), (bundle() + "/Contents/Resources/a.txt").c_str()),
                      0);
        }
        RemovalHelper::Options options{1};
        platform::BootClock::time_point now{};
        options.removal.clock = [&now] {
            return now;
        };
        options.removal.checkpoint = [&](const RemovalCheckpoint& at) {
            if (at.stage == RemovalCheckpoint::Stage::beforeUnlink && at.relative == "Contents/Info.plist") {
                now += c.step;
            }
        };
        const std::string verdict = test::runWithTestUser(user, [&] {
            const RemovalMessage prepare = played({prepareVictim()}).front().value();
            FakeApplication app(test::TestUser::id(), [&](int fd) {
                sendMessage(fd, prepare);
                std::string transcript = receiveText(fd, nonce);
                sendMessage(fd, plain(RemovalOpcode::commit, nonce));
                for (std::string said; said != "complete" && !said.starts_with("error");) {
                    said = receiveText(fd, nonce);
                    transcript += " | " + said;
                }
                return transcript;
            });
            const Ending ending =
                startHelper(Start::run, sessionArguments(app.socketPath(), nonce, app.pid()),
                            SORVEL_REMOVAL_HELPER, options);
            return app.finish() + " (" + std::to_string(ending.status) + ")";
        });
        EXPECT_EQ(verdict, "ready | started | " + c.told + " | complete (0)");
        EXPECT_FALSE(test::entryExists(bundle()));
        EXPECT_EQ(test::readFile(folder / "linked"), "12345");
    }
}

// A report that cannot reach the application does not stop the deletion the
// administrator approved: it goes on unheard, and the helper says nothing more.
TEST_F(RemovalHelperSessionTest, AnApplicationThatStopsListeningDoesNotStopTheApprovedDeletion) {
    test::makeBundle(bundle(), identifier, "Victim");
    test::makeFolder(bundle() + "/Contents/Resources");
    test::writeFile(bundle() + "/Contents/Resources/a.txt", "a");
    int deaf[2];
    ASSERT_EQ(::pipe2(deaf, O_CLOEXEC), 0);
    const UniqueFd heard(deaf[0]);
    const UniqueFd tell(deaf[1]);
    RemovalHelper::Options options{1};
    // The deletion begins once the application no longer reads.
    options.removal.checkpoint = [&](const RemovalCheckpoint& at) {
        pollfd waiting{heard.get(), POLLIN, 0};
        if (at.stage == RemovalCheckpoint::Stage::afterMove && ::poll(&waiting, 1, 30'000) == 1) {
            char byte = 0;
            static_cast<void>(::read(heard.get(), &byte, 1));
        }
    };
    const std::string verdict = test::runWithTestUser(user, [&] {
        const RemovalMessage prepare = played({prepareVictim()}).front().value();
        FakeApplication app(test::TestUser::id(), [&](int fd) {
            sendMessage(fd, prepare);
            std::string transcript = receiveText(fd, nonce);
            sendMessage(fd, plain(RemovalOpcode::commit, nonce));
            transcript += " | " + receiveText(fd, nonce);
            ::shutdown(fd, SHUT_RD);
            static_cast<void>(::write(tell.get(), "x", 1));
            return transcript;
        });
        const Ending ending = startHelper(Start::run, sessionArguments(app.socketPath(), nonce, app.pid()),
                                          SORVEL_REMOVAL_HELPER, options);
        return app.finish() + " (" + std::to_string(ending.status) + ")";
    });
    EXPECT_EQ(verdict, "ready | started (1)");
    EXPECT_FALSE(test::entryExists(bundle()));
    for (const auto& entry : std::filesystem::directory_iterator(user.home + "/Applications")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".Zelto-removal-")) << entry.path();
    }
}

// A report whose write fails may have sent part of its frame, and whatever followed it
// would read as garbage: after one, the helper writes nothing more, though the
// deletion goes on and the application reads again. Here the application stops
// reading, so that a report waits out the send time-out once the helper's buffer is
// full (made small, so that a few reports fill it), and reads again once it has.
TEST_F(RemovalHelperSessionTest, AfterAReportThatCouldNotBeSentNothingMoreIsWritten) {
    test::makeBundle(bundle(), identifier, "Victim");
    test::makeFolder(bundle() + "/Contents/Resources");
    for (int file = 0; file < 64; ++file) {
        test::writeFile(bundle() + "/Contents/Resources/" + std::to_string(file), "x");
    }
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    const UniqueFd drainSaid(pipe[0]);
    const UniqueFd drain(pipe[1]);
    RemovalHelper::Options options{1};
    int helperSocket = -1;
    options.peer = [&](int fd) {
        helperSocket = fd;
        const int smallest = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
        return RemovalTransport::peer(fd);
    };
    // Every entry is reported: the deletion's clock moves an interval at each.
    platform::BootClock::time_point now{};
    options.removal.clock = [&now] {
        return now;
    };
    std::optional<std::chrono::steady_clock::time_point> lastEntry;
    bool failed = false;
    options.removal.checkpoint = [&](const RemovalCheckpoint& at) {
        if (at.stage != RemovalCheckpoint::Stage::beforeUnlink) {
            return;
        }
        now += DescriptorRemoval::progressInterval;
        timeval timeout{};
        socklen_t length = sizeof timeout;
        ::getsockopt(helperSocket, SOL_SOCKET, SO_SNDTIMEO, &timeout, &length);
        const auto entry = std::chrono::steady_clock::now();
        // Nothing else waits between two entries: a report waited out the send time-out.
        if (!failed && lastEntry &&
            entry - *lastEntry >=
                std::chrono::seconds(timeout.tv_sec) + std::chrono::microseconds(timeout.tv_usec)) {
            failed = true;
            static_cast<void>(::write(drain.get(), "d", 1));
        }
        lastEntry = entry;
    };
    const std::string verdict = test::runWithTestUser(user, [&] {
        const RemovalMessage prepare = played({prepareVictim()}).front().value();
        FakeApplication app(test::TestUser::id(), [&](int fd) {
            sendMessage(fd, prepare);
            std::string transcript = receiveText(fd, nonce);
            sendMessage(fd, plain(RemovalOpcode::commit, nonce));
            transcript += " | " + receiveText(fd, nonce);
            pollfd failure{drainSaid.get(), POLLIN, 0};
            if (::poll(&failure, 1, 60'000) != 1) {
                return transcript + " | no report failed";
            }
            // Everything the helper still writes, up to its end.
            std::string bytes;
            char buffer[4096];
            for (pollfd readable{fd, POLLIN, 0}; ::poll(&readable, 1, 60'000) == 1;) {
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got <= 0) {
                    break;
                }
                bytes.append(buffer, static_cast<std::size_t>(got));
            }
            // Whole reports, then at most the part of one that was cut.
            int reports = 0;
            std::string_view rest = bytes;
            while (rest.size() >= 4 &&
                   rest.size() >= 4 + RemovalTransport::frameLength(
                                          reinterpret_cast<const unsigned char*>(rest.data()))) {
                const std::size_t frame =
                    4 + RemovalTransport::frameLength(reinterpret_cast<const unsigned char*>(rest.data()));
                std::string said;
                try {
                    said = std::string(
                        rawValue(RemovalTransport::readFrame(rest.substr(0, frame), nonce).opcode));
                } catch (const Error& error) {
                    return transcript + " | error: " + error.what();
                }
                if (said != "progress") {
                    return transcript + " | " + said;
                }
                ++reports;
                rest.remove_prefix(frame);
            }
            return transcript + (reports > 0 ? " | progress…" : "") + " | end";
        });
        const Ending ending = startHelper(Start::run, sessionArguments(app.socketPath(), nonce, app.pid()),
                                          SORVEL_REMOVAL_HELPER, options);
        return app.finish() + " (" + std::to_string(ending.status) + ")" +
               (failed ? "" : ", and no report waited out the send time-out");
    });
    EXPECT_EQ(verdict, "ready | started | progress… | end (1)");
    EXPECT_FALSE(test::entryExists(bundle())) << "the deletion went on";
}

} // namespace
} // namespace sorvel::removal_helper_test
