#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <privileged/RemovalHelper.hpp>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <core/applications/ApplicationScanner.hpp>
#include <core/applications/HelperRemains.hpp>
#include <core/applications/NativeFileRemover.hpp>
#include <core/applications/RemovalEngine.hpp>
#include <core/applications/RemovalEngineFixture.hpp>
#include <core/stores/HistoryStore.hpp>
#include <support/BundleFixtures.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/ProgramFolder.hpp>
#include <support/RemovalFixtures.hpp>
#include <support/TemporaryFolder.hpp>
#include <support/TestUser.hpp>
#include <system/privileged/MacPrivilegedRemovalService.hpp>

#include "HelperCopyRefusal.hpp"

namespace sorvel::mac_privileged_removal_service_test {
namespace {

using namespace std::chrono_literals;
using test::TestUser;

constexpr const char* identifier = "org.example.victim";

// The socket folder a prompt's command line names ("" when there is none). Other
// tests make such folders at the same time, so only this one is looked for.
std::string socketFolderIn(const std::vector<std::string>& arguments) {
    const std::string command = arguments.empty() ? std::string() : arguments.back();
    const auto start = command.find("--socket '");
    if (start == std::string::npos) {
        return {};
    }
    const auto begin = start + std::string_view("--socket '").size();
    return command.substr(begin, command.find("/socket'", begin) - begin);
}

// Passes the launch on and keeps the arguments.
class RecordingPrompt final : public AdministratorPrompt {
public:
    explicit RecordingPrompt(std::shared_ptr<AdministratorPrompt> inner) : m_inner(std::move(inner)) {}
    std::shared_ptr<Running> launch(const std::vector<std::string>& launched) override {
        arguments = launched;
        return m_inner->launch(launched);
    }
    std::vector<std::string> arguments;

private:
    std::shared_ptr<AdministratorPrompt> m_inner;
};

// Children of this process not yet reaped, zombies included.
bool hasChildren() {
    siginfo_t info{};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// A prompt's forked child, reaped once: when the test waits for it or at the latest
// when the last owner lets it go.
class ForkedPrompt final : public AdministratorPrompt::Running {
public:
    explicit ForkedPrompt(pid_t pid) : m_pid(pid) {}
    ~ForkedPrompt() override { wait(); }
    std::optional<int> exitStatus() override {
        const std::lock_guard lock(m_mutex);
        reapLocked(WNOHANG);
        return m_status;
    }
    void terminate() noexcept override {
        // Refused: the child runs as root, as an authorised pkexec does.
        ::kill(m_pid, SIGKILL);
    }
    int wait() {
        const std::lock_guard lock(m_mutex);
        reapLocked(0);
        return *m_status;
    }

private:
    void reapLocked(int options) {
        int status = 0;
        if (!m_status && ::waitpid(m_pid, &status, options) == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    std::mutex m_mutex;
    const pid_t m_pid;
    std::optional<int> m_status;
};

// A test-only administrator prompt: the child regains root through the saved user
// id and runs the command line after pkexec's own option, as pkexec would once the
// administrator agreed.
class SavedRootPrompt final : public AdministratorPrompt {
public:
    std::shared_ptr<Running> launch(const std::vector<std::string>& arguments) override {
        launched = arguments;
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setresgid(0, 0, 0) != 0 || ::setresuid(0, 0, 0) != 0) {
                ::_exit(127);
            }
            test::execAsAuthorisedPrompt(arguments);
        }
        last = std::make_shared<ForkedPrompt>(child);
        return last;
    }

    std::shared_ptr<ForkedPrompt> last;
    std::vector<std::string> launched;
};

// The value the shell line gives the helper's option `option`, a quoted word.
std::string quotedValue(const std::string& command, const std::string& option) {
    const std::string start = option + " '";
    const std::size_t begin = command.find(start);
    if (begin == std::string::npos) {
        return {};
    }
    const std::size_t value = begin + start.size();
    return command.substr(value, command.find('\'', value) - value);
}

// As SavedRootPrompt, but the child runs the helper's session in itself, with the
// command line's socket, nonce and process and the deletion's seams that `configure`
// sets: a helper stopped from outside where they kill it.
class HelperInChild final : public AdministratorPrompt {
public:
    explicit HelperInChild(std::function<void(RemovalHelper::Options&)> configure)
        : m_configure(std::move(configure)) {}

    std::shared_ptr<Running> launch(const std::vector<std::string>& arguments) override {
        const std::string command = arguments.empty() ? std::string() : arguments.back();
        const std::vector<std::string> session{"--socket",     quotedValue(command, "--socket"),
                                               "--nonce",      quotedValue(command, "--nonce"),
                                               "--caller-pid", quotedValue(command, "--caller-pid")};
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setresgid(0, 0, 0) != 0 || ::setresuid(0, 0, 0) != 0) {
                ::_exit(127);
            }
            RemovalHelper::Options options{5};
            m_configure(options);
            ::_exit(RemovalHelper::run(session, options));
        }
        last = std::make_shared<ForkedPrompt>(child);
        return last;
    }

    std::shared_ptr<ForkedPrompt> last;

private:
    std::function<void(RemovalHelper::Options&)> m_configure;
};

// A helper that kills itself once the bundle moved into its private folder.
std::shared_ptr<HelperInChild> helperKilledPastItsMove() {
    return std::make_shared<HelperInChild>([](RemovalHelper::Options& options) {
        options.removal.checkpoint = [](const RemovalCheckpoint& at) {
            if (at.stage == RemovalCheckpoint::Stage::afterMove) {
                ::raise(SIGKILL);
            }
        };
    });
}

// A helper that tells what went after every entry (its clock moves an interval at each
// unlink) and kills itself right before its third unlink: stopped from outside part way
// through the deletion.
std::shared_ptr<HelperInChild> helperKilledMidDeletion() {
    return std::make_shared<HelperInChild>([](RemovalHelper::Options& options) {
        const auto now = std::make_shared<platform::BootClock::time_point>();
        const auto unlinks = std::make_shared<int>(0);
        options.removal.clock = [now] {
            return *now;
        };
        options.removal.checkpoint = [now, unlinks](const RemovalCheckpoint& at) {
            if (at.stage == RemovalCheckpoint::Stage::beforeUnlink) {
                *now += DescriptorRemoval::progressInterval;
                if (++*unlinks == 3) {
                    ::raise(SIGKILL);
                }
            }
        };
    });
}

class MacPrivilegedRemovalServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::isRoot()) {
            GTEST_SKIP() << "the test user needs root";
        }
        ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(prompts.path().c_str(), 0755), 0);
        user.home = folder / "home";
        user.scratch = folder.path();
        test::makeFolder(user.home);
        test::makeFolder(user.home + "/Applications");
        SORVEL_SKIP_IF_REFUSED(test::testUserRefusal(user));
        // Open to the test user, who digests the helper, whatever the run's umask.
        test::makeFolders(application + "/Contents/Helpers");
        std::filesystem::copy_file(SORVEL_REMOVAL_HELPER, helper);
        ::chmod(helper.c_str(), 0755);
        test::writeFile(folder / "sentinel", "sentinel");
        makeVictim();
    }

    // The bundle to remove, with a link inside to the sentinel outside it.
    void makeVictim() const {
        test::makeBundle(bundle, identifier, "Victim");
        test::makeFolder(bundle + "/Contents/Resources");
        test::makeSymlink(folder / "sentinel", bundle + "/Contents/Resources/outside");
    }

    // Runs `body` in the test user's namespace as that user (real and effective id the
    // test user's, saved id 0); returns its verdict.
    // `launched` gives the prompt's last arguments, whose socket folder must be gone.
    std::string asTestUser(const std::function<std::string()>& body,
                           const std::function<std::vector<std::string>()>& launched = {}) {
        return test::runWithTestUser(user, [&] {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(TestUser::id(), TestUser::id(), 0) != 0 ||
                ::setresuid(TestUser::id(), TestUser::id(), 0) != 0) {
                return std::string("could not become the test user");
            }
            std::string verdict = body();
            if (hasChildren()) {
                verdict += "; a child or zombie is left";
            }
            if (const std::string used = launched ? socketFolderIn(launched()) : std::string();
                !used.empty() && test::entryExists(used)) {
                verdict += "; the socket folder is left";
            }
            return verdict;
        });
    }

    MacPrivilegedRemovalService::Options options(std::shared_ptr<AdministratorPrompt> prompt) const {
        MacPrivilegedRemovalService::Options result;
        result.bundlePath = application;
        result.prompt = std::move(prompt);
        return result;
    }
    PrivilegedRemovalRequest request() const {
        return test::removalRequest(bundle, identifier, TestUser::id());
    }

    // A script standing in for pkexec.
    std::shared_ptr<RecordingPrompt> scriptPrompt(const std::string& body) const {
        const std::string path = prompts / ("prompt-" + std::to_string(++m_scripts));
        test::writeFile(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return std::make_shared<RecordingPrompt>(std::make_shared<PkexecPrompt>(path));
    }

    // The user's own uninstall, with the user's data folder made (`data`, as the test
    // user's).
    ScanConfiguration userUninstall(const std::string& data) const {
        test::makeFolders(data);
        EXPECT_EQ(test::giveToOwner(data, TestUser::id(), TestUser::id()), "");
        return ScanConfiguration({URL::fileURL(user.home + "/Applications", true)},
                                 URL::fileURL(user.home + "/Library", true), {}, test::ownTestIdentifier, 3,
                                 100'000);
    }

    // As the user's uninstall, of the bundle alone, through `prompt`'s helper, which must
    // end killed; what differs is added to `mismatch`. None when the bundle is no
    // candidate.
    std::optional<RemovalResult> uninstallKilled(const ScanConfiguration& configuration,
                                                 ApplicationScanner& scanner,
                                                 const std::shared_ptr<test::FakeRegistration>& registration,
                                                 const std::shared_ptr<HelperInChild>& prompt,
                                                 std::string& mismatch) const {
        RemovalEngine engine(configuration, std::make_shared<test::FakeActivity>(), registration,
                             std::make_shared<NativeFileRemover>(),
                             std::make_shared<MacPrivilegedRemovalService>(options(prompt)), TestUser::id(),
                             nullptr);
        const ApplicationRecord victim = scanner.inspectApplication(URL::fileURL(bundle, true));
        std::vector<FileCandidate> candidates = scanner.scanRelatedFiles(victim).candidates;
        std::erase_if(candidates, [&](const FileCandidate& candidate) { return candidate.id != bundle; });
        if (candidates.size() != 1) {
            return std::nullopt;
        }
        RemovalResult result = engine.remove(engine.prepare(candidates, {bundle}).id);
        if (prompt->last) {
            if (const int status = prompt->last->wait(); status != 128 + SIGKILL) {
                mismatch += "the helper ended with " + std::to_string(status) + "; ";
            }
            prompt->last.reset();
        }
        return result;
    }

    test::TemporaryFolder folder;
    // Where the scripts standing in for pkexec may run as the test user.
    test::ProgramFolder prompts{test::ProgramFolder::Reach::others};
    TestUser user;
    const std::string application = folder / "Sorvel.app";
    const std::string helper = application + "/Contents/Helpers/SorvelRemovalHelper";
    const std::string bundle = folder / "home/Applications/Victim.app";
    mutable int m_scripts = 0;
};

// The application refuses a helper of its size limit or more (32,000,000 bytes, more
// in the sanitizers' builds), so the one the build puts into the bundle must stay
// below that in every configuration.
TEST(RemovalHelperBuild, TheBuiltHelperIsOfASizeTheApplicationAccepts) {
    const std::uintmax_t size = std::filesystem::file_size(SORVEL_REMOVAL_HELPER);
    EXPECT_GE(size, 1U);
    EXPECT_LT(size, static_cast<std::uintmax_t>(removalHelperSizeLimit)) << SORVEL_REMOVAL_HELPER;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_EQ(removalHelperSizeLimit, 32'000'000);
#endif
}

TEST_F(MacPrivilegedRemovalServiceTest, RefusalsBeforeAnyPrompt) {
    // The prompt runs as the test user: it marks its start in a folder it may write.
    test::makeFolder(folder / "marks", 0777);
    ASSERT_EQ(::chmod((folder / "marks").c_str(), 0777), 0);
    const std::string launched = folder / "marks/launched";
    const auto recording = scriptPrompt("touch '" + launched + "'; exit 127");
    const struct {
        const char* name;
        std::function<void(PrivilegedRemovalRequest&, MacPrivilegedRemovalService::Options&)> change;
        std::string expected;
    } cases[] = {
        {"a request of another user", [](auto& r, auto&) { r.userID = TestUser::id() + 1; },
         "Непроверенный пользователь запроса"},
        {"no application bundle", [&](auto&, auto& o) { o.bundlePath = folder / "Sorvel"; },
         "Запрос прав администратора доступен в собранном Sorvel.app"},
        {"an empty helper", [&](auto&, auto&) { test::writeFile(helper, ""); },
         "Не найден проверенный помощник удаления. Пересоберите Sorvel.app"},
        {"a helper of the size limit",
         [&](auto&, auto&) {
             std::filesystem::resize_file(helper, static_cast<std::uintmax_t>(removalHelperSizeLimit));
         },
         "Не найден проверенный помощник удаления. Пересоберите Sorvel.app"},
        {"a helper that is a link",
         [&](auto&, auto&) {
             std::filesystem::rename(helper, helper + ".real");
             test::makeSymlink(helper + ".real", helper);
         },
         "Не удалось безопасно открыть файл (40)"},
        {"a helper that is a named pipe",
         [&](auto&, auto&) {
             std::filesystem::remove(helper);
             ::mkfifo(helper.c_str(), 0644);
             ::chmod(helper.c_str(), 0644);
         },
         "Не найден проверенный помощник удаления. Пересоберите Sorvel.app"},
        {"a bundle outside the user's scope",
         [&](auto& r, auto&) { r.item.url = URL::fileURL(folder / "x.app"); },
         "Пакет не входит в разрешённую область удаления"},
        {"no folder where the helper's copy may run",
         [](auto&, auto& o) {
             o.mountFlags = [](const std::string&) {
                 return ST_NOEXEC | ST_NOSUID;
             };
         },
         "Помощник удаления не может запуститься: папки /tmp и /var/tmp смонтированы с запретом запуска "
         "программ"},
        {"no folder the application can look at",
         [](auto&, auto& o) {
             o.mountFlags = [](const std::string& place) {
                 return place == "/tmp" ? std::optional<unsigned long>() : ST_NOEXEC;
             };
         },
         "Помощник удаления не может запуститься: папки /tmp и /var/tmp недоступны или смонтированы с "
         "запретом запуска программ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivilegedRemovalRequest changed = request();
        auto changedOptions = options(recording);
        std::filesystem::remove_all(application + "/Contents/Helpers");
        // Open to the test user, who digests the helper, whatever the run's umask.
        test::makeFolders(application + "/Contents/Helpers");
        std::filesystem::copy_file(SORVEL_REMOVAL_HELPER, helper);
        ::chmod(helper.c_str(), 0755);
        c.change(changed, changedOptions);
        const std::string verdict = asTestUser([&] {
            MacPrivilegedRemovalService service(changedOptions);
            const std::string failure = test::failureOf([&] { service.prepareRemoval(changed, {}); });
            const std::string prompted = recording->arguments.empty() ? "" : "; the prompt was launched";
            return (failure == c.expected ? std::string() : "failed with " + failure) + prompted;
        });
        EXPECT_EQ(verdict, "");
        EXPECT_FALSE(test::entryExists(launched));
    }
    // As root: the application never runs the removal with rights of its own.
    MacPrivilegedRemovalService service(options(recording));
    PrivilegedRemovalRequest asRoot = request();
    asRoot.userID = 0;
    EXPECT_EQ(test::failureOf([&] { service.prepareRemoval(asRoot, {}); }),
              "Непроверенный пользователь запроса");
    EXPECT_FALSE(test::entryExists(launched));
}

TEST_F(MacPrivilegedRemovalServiceTest, PromptsThatEndWithoutAHelper) {
    SORVEL_SKIP_IF_REFUSED(prompts.refusal());
    // The prompt runs as the test user: it marks its start in a folder it may write.
    test::makeFolder(folder / "marks", 0777);
    ASSERT_EQ(::chmod((folder / "marks").c_str(), 0777), 0);
    const std::string started = folder / "marks/started";
    // What a prompt needs to start, however busy the machine. The wait for the helper
    // of a prompt that must end some other way first (its own end, a stop): only a call
    // that did not heed that reaches it, and a prompt that is not ended outlasts it.
    constexpr auto patience = 60s;
    constexpr std::chrono::milliseconds guard = 120s;
    const struct {
        const char* name;
        std::string script;
        bool stop;
        std::chrono::milliseconds connectTimeout;
        std::string expected;
    } cases[] = {
        {"dismissed", "exit 126", false, guard, "Удаление отменено при запросе прав администратора"},
        {"not authorised", "exit 127", false, guard, "Система не предоставила доступ помощнику удаления"},
        {"a helper's copy that could not start", "exit 3", false, guard,
         "Помощник удаления не запустился после получения прав администратора"},
        {"a helper that failed before it connected", "exit 1", false, guard,
         "Система не предоставила доступ помощнику удаления"},
        {"stopped while open", "touch '" + started + "'; exec sleep 300", true, guard,
         "Удаление отменено при запросе прав администратора"},
        {"never connecting", "exec sleep 300", false, 500ms, "Истёк срок ожидания прав администратора"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(started);
        const auto prompt = scriptPrompt(c.script);
        auto changed = options(prompt);
        changed.connectTimeout = c.connectTimeout;
        // The scripts run no copy: where the machine's mounts would leave the helper's
        // copy no folder, the prompt is still reached.
        changed.mountFlags = [](const std::string&) {
            return 0UL;
        };
        const std::string verdict = asTestUser(
            [&] {
                MacPrivilegedRemovalService service(changed);
                std::stop_source stop;
                std::jthread stopper;
                if (c.stop) {
                    // Also given up once the call has ended without it (as the body leaves).
                    stopper = std::jthread([&](std::stop_token ended) {
                        const auto giveUp = std::chrono::steady_clock::now() + patience;
                        while (!test::entryExists(started) && !ended.stop_requested() &&
                               std::chrono::steady_clock::now() < giveUp) {
                            std::this_thread::sleep_for(10ms);
                        }
                        stop.request_stop();
                    });
                }
                const auto startedAt = std::chrono::steady_clock::now();
                const std::string failure =
                    test::failureOf([&] { service.prepareRemoval(request(), stop.get_token()); });
                // Ended by the prompt's end, the stop or the time-out, not by the script's.
                if (std::chrono::steady_clock::now() - startedAt >= guard) {
                    return std::string("the prompt was not ended");
                }
                return failure == c.expected ? std::string() : "failed with " + failure;
            },
            [&] { return prompt->arguments; });
        EXPECT_EQ(verdict, "");
    }
}

// Through the built helper, its copy where the machine's mounts put it and where a
// /tmp mounted noexec would leave it: in /var/tmp.
TEST_F(MacPrivilegedRemovalServiceTest, EndToEndThroughTheBuiltHelper) {
    const struct {
        const char* name;
        MountFlagsReader mountFlags;
        std::string refusal;
        // Empty: the one the mounts choose.
        std::string copyTemplate;
    } cases[] = {
        {"as the mounts are", mountFlagsOf, test::helperCopyRefusal(), ""},
        {"with /tmp mounted noexec",
         [](const std::string& place) {
             return place == "/tmp" ? std::optional<unsigned long>(ST_NOEXEC) : mountFlagsOf(place);
         },
         test::programsRefusedIn("/var/tmp"), "/var/tmp/zelto-helper.XXXXXXXX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (test::recordSkip(c.refusal)) {
            continue;
        }
        const std::string copyTemplate =
            c.copyTemplate.empty()
                ? std::string(RemovalPaths::helperCopyTemplate(chooseHelperCopyFolder(mountFlagsOf)))
                : c.copyTemplate;
        if (!test::entryExists(bundle)) {
            makeVictim();
        }
        const auto prompt = std::make_shared<SavedRootPrompt>();
        auto changed = options(prompt);
        changed.mountFlags = c.mountFlags;
        const std::string verdict = asTestUser(
            [&] {
                std::string mismatch;
                MacPrivilegedRemovalService service(changed);
                {
                    auto session = service.prepareRemoval(request(), {});
                    session->removeItem();
                    if (test::entryExists(bundle)) {
                        mismatch += "the bundle is still there; ";
                    }
                    const std::string second = test::failureOf([&] { session->removeItem(); });
                    if (second != "Удаление отменено при запросе прав администратора") {
                        mismatch += "a second removeItem: " + second + "; ";
                    }
                }
                if (const int status = prompt->last->wait(); status != 0) {
                    mismatch += "the helper ended with " + std::to_string(status) + "; ";
                }
                prompt->last.reset();
                if (prompt->launched.empty() ||
                    !prompt->launched.back().starts_with("set -eu; helper_dir=$(/usr/bin/mktemp -d " +
                                                         copyTemplate + "); ")) {
                    mismatch += "the copy was not made from " + copyTemplate + "; ";
                }
                return mismatch;
            },
            [&] { return prompt->launched; });
        EXPECT_EQ(verdict, "");
        EXPECT_FALSE(test::entryExists(bundle));
        EXPECT_EQ(test::readFile(folder / "sentinel"), "sentinel");
    }
}

TEST_F(MacPrivilegedRemovalServiceTest, HelperRefusalsAndAnUnusedSession) {
    SORVEL_SKIP_IF_REFUSED(test::helperCopyRefusal());
    const auto prompt = std::make_shared<SavedRootPrompt>();
    // A named pipe inside: the dry run does not walk the contents, the helper does.
    ASSERT_EQ(::mkfifo((bundle + "/Contents/Resources/pipe").c_str(), 0600), 0);
    std::string verdict = asTestUser(
        [&] {
            MacPrivilegedRemovalService service(options(prompt));
            const std::string failure = test::failureOf([&] { service.prepareRemoval(request(), {}); });
            std::string mismatch;
            if (failure != "Специальные файлы исключены из удаления") {
                mismatch = "failed with " + failure + "; ";
            }
            if (!prompt->last) {
                return mismatch + "no helper was started";
            }
            if (const int status = prompt->last->wait(); status != 1) {
                mismatch += "the helper ended with " + std::to_string(status) + "; ";
            }
            prompt->last.reset();
            return mismatch;
        },
        [&] { return prompt->launched; });
    EXPECT_EQ(verdict, "");
    ASSERT_EQ(::unlink((bundle + "/Contents/Resources/pipe").c_str()), 0);

    verdict = asTestUser(
        [&] {
            MacPrivilegedRemovalService service(options(prompt));
            service.prepareRemoval(request(), {}).reset();
            std::string mismatch;
            if (const int status = prompt->last->wait(); status != 0) {
                mismatch = "the released session's helper ended with " + std::to_string(status);
            }
            prompt->last.reset();
            return mismatch;
        },
        [&] { return prompt->launched; });
    EXPECT_EQ(verdict, "");
    EXPECT_TRUE(test::entryExists(bundle + "/Contents/Info.plist"));
}

// The user's uninstall of a bundle only root may delete, whose helper is killed once
// the bundle moved into its private folder: the result keeps where the rest lies, the
// history keeps it, and the user's next scan, which cannot look inside root's folder,
// names the row by the bundle.
TEST_F(MacPrivilegedRemovalServiceTest, AHelperKilledPastItsMoveLeavesRemainsNamedByTheBundle) {
    // The finishing removal runs the built helper's copy.
    SORVEL_SKIP_IF_REFUSED(test::helperCopyRefusal());
    const std::string applications = user.home + "/Applications";
    const std::string data = user.home + "/Library/Application Support/Sorvel";
    const ScanConfiguration configuration = userUninstall(data);
    const auto prompt = helperKilledPastItsMove();
    const std::string verdict = asTestUser([&] {
        std::string mismatch;
        const auto metadata = std::make_shared<test::FakeMetadata>();
        const auto registration = std::make_shared<test::FakeRegistration>();
        ApplicationScanner scanner(configuration, metadata, registration, "en_US");
        const std::optional<RemovalResult> removed =
            uninstallKilled(configuration, scanner, registration, prompt, mismatch);
        if (!removed) {
            return std::string("the bundle is not a candidate");
        }
        const RemovalResult& result = *removed;
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(applications)) {
            if (entry.path().filename().string().starts_with(".Zelto-removal-")) {
                left.push_back(entry.path().string());
            }
        }
        if (left.size() != 1 || result.items.size() != 1) {
            return mismatch + "not one private folder and one item";
        }
        const RemovalItemResult& item = result.items.front();
        if (test::outcomesOf(result) !=
            std::vector<std::string>{"Victim.app | failed: Удаление остановилось, не завершившись. Следующее "
                                     "удаление завершит его"}) {
            mismatch += "the outcome: " + test::outcomesOf(result).front() + "; ";
        }
        if (!item.recoveryURL || item.recoveryURL->path() != left.front() + "/item") {
            mismatch += "the recovery: " + (item.recoveryURL ? item.recoveryURL->path() : "none") + "; ";
        }

        HistoryStore history(URL::fileURL(data, true), std::nullopt);
        history.append(result);
        LeftoversReport report = scanner.scanLeftovers(scanner.scanApplications(), *registration);
        if (report.groups.size() != 1 ||
            report.groups.front().name != "Остаток прерванного удаления: приложение") {
            return mismatch + "the scan did not list the remains untold";
        }
        HelperRemains::HistoryNames names;
        for (const RemovalResult& stored : history.load()) {
            names.add(stored);
        }
        names.name(report);
        const FileCandidate& row = report.groups.front().candidates.front();
        if (report.groups.front().name != "Остаток прерванного удаления: Victim.app" ||
            row.name != report.groups.front().name || row.size || row.id != left.front()) {
            mismatch += "the row: " + report.groups.front().name + "; ";
        }

        // The next uninstall finishes them through the built helper, and is recorded as
        // the bundle that went, of no size the user's scan could tell.
        const auto finishing = std::make_shared<SavedRootPrompt>();
        RemovalEngine next(configuration, std::make_shared<test::FakeActivity>(), registration,
                           std::make_shared<NativeFileRemover>(),
                           std::make_shared<MacPrivilegedRemovalService>(options(finishing)), TestUser::id(),
                           nullptr);
        const RemovalResult finished = next.remove(next.prepare({row}, {row.id}).id);
        if (finishing->last) {
            if (const int status = finishing->last->wait(); status != 0) {
                mismatch += "the finishing helper ended with " + std::to_string(status) + "; ";
            }
            finishing->last.reset();
        }
        if (test::outcomesOf(finished) != std::vector<std::string>{"Victim.app | deleted"} ||
            finished.items.front().originalURL.path() != bundle || finished.items.front().size) {
            mismatch += "the finish: " + test::outcomesOf(finished).front() + "; ";
        }
        if (test::entryExists(left.front())) {
            mismatch += "the private folder is left; ";
        }
        return mismatch;
    });
    EXPECT_EQ(verdict, "");
    EXPECT_FALSE(test::entryExists(bundle));
    EXPECT_EQ(test::readFile(folder / "sentinel"), "sentinel");
}

// The user's uninstall of a bundle only root may delete, whose helper is killed part
// way through the deletion: the result and the history keep what it had told went as
// what went at least. The two entries it deleted first are the resources, a link and a
// file whose other name outside the bundle keeps its bytes.
TEST_F(MacPrivilegedRemovalServiceTest, AHelperKilledMidDeletionToldWhatWentAtLeast) {
    const std::string data = user.home + "/Library/Application Support/Sorvel";
    const ScanConfiguration configuration = userUninstall(data);
    test::writeFile(folder / "linked", std::string(4'096, 'x'));
    ASSERT_EQ(::link((folder / "linked").c_str(), (bundle + "/Contents/Resources/linked").c_str()), 0);
    const auto prompt = helperKilledMidDeletion();
    const std::string verdict = asTestUser([&] {
        std::string mismatch;
        const auto metadata = std::make_shared<test::FakeMetadata>();
        const auto registration = std::make_shared<test::FakeRegistration>();
        ApplicationScanner scanner(configuration, metadata, registration, "en_US");
        const std::optional<RemovalResult> removed =
            uninstallKilled(configuration, scanner, registration, prompt, mismatch);
        if (!removed) {
            return std::string("the bundle is not a candidate");
        }
        const RemovalResult& result = *removed;
        if (result.items.size() != 1) {
            return mismatch + "not one item";
        }
        if (test::outcomesOf(result) !=
            std::vector<std::string>{"Victim.app | failed: Удаление остановилось, не завершившись. Следующее "
                                     "удаление завершит его"}) {
            mismatch += "the outcome: " + test::outcomesOf(result).front() + "; ";
        }
        if (result.items.front().partlyDeleted != PartialDeletion{2, 0, true}) {
            mismatch += "not told as at least two entries of no bytes; ";
        }
        HistoryStore history(URL::fileURL(data, true), std::nullopt);
        history.append(result);
        const std::vector<RemovalResult> stored = history.load();
        if (stored.size() != 1 || stored.front().items.size() != 1 ||
            stored.front().items.front().partlyDeleted != PartialDeletion{2, 0, true}) {
            mismatch += "the history does not keep the lower bound; ";
        }
        return mismatch;
    });
    EXPECT_EQ(verdict, "");
    EXPECT_FALSE(test::entryExists(bundle));
    EXPECT_EQ(test::readFile(folder / "linked"), std::string(4'096, 'x'));
    EXPECT_EQ(test::readFile(folder / "sentinel"), "sentinel");
}

} // namespace
} // namespace sorvel::mac_privileged_removal_service_test
