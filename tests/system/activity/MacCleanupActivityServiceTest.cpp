/*
 * Checks what the service answers when asked whether a cache folder is in use, either by the
 * application with a given identifier or by the build tool that fills it. Both fixtures work on a
 * folder in a fresh temporary directory, while scripted runners and a fixed application list
 * replace the real ones, except where a real process is started. Hooks fire while the service is
 * gathering its answer and change the disk or throw, so the tests also cover what happens between
 * its first look at the path and its last.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>
#include <support/ProgramFolder.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/ActivityFakes.hpp>
#include <system/TestProcesses.hpp>
#include <system/activity/MacCleanupActivityService.hpp>

namespace sorvel::mac_cleanup_activity_service_test {
namespace {

using State = CleanupProbeState;
using Producer = CleanupCacheProducer;
using test::listing;

const std::string identifier = "com.example.browser";

// The deleter does nothing, so the shared pointer never frees the runner. The runner lives on the
// test's stack or in the fixture and must outlive the service that borrows it.
std::shared_ptr<WorkspaceCommandRunning> borrowed(WorkspaceCommandRunning& runner) {
    return {&runner, [](WorkspaceCommandRunning*) {
            }};
}

class CacheActivityTest : public test::LeakCheckedTest {
protected:
    CacheActivityTest() {
        test::makeFolder(folder / "Cache");
        cache = URL::fileURL(folder / "Cache");
    }

    // Replaces both the application list and the hook on each call, so a hook from an earlier ask
    // does not leak into the next. The path comes from the `cache` member, which a test may
    // redirect first.
    State ask(std::vector<RunningApplication> running, const std::optional<std::string>& id,
              std::function<void()> duringRead = {}) {
        applications->applications = std::move(running);
        applications->duringRead = std::move(duringRead);
        MacCleanupActivityService service(borrowed(runner), nullptr, applications);
        return service.cacheActivity(cache, id);
    }

    test::TemporaryFolder folder;
    URL cache = URL::fileURL("/");
    test::ScriptedRunner runner{{}};
    // Shared with the service, yet kept here so that a test can still read `readCount` after the
    // service made by ask() is gone.
    std::shared_ptr<test::FixedApplications> applications = std::make_shared<test::FixedApplications>();
};

TEST_F(CacheActivityTest, AnswersFromTheRunningApplications) {
    // The first field tells whether the application has terminated: the same identifier is active
    // with false and inactive with true.
    EXPECT_EQ(ask({{false, identifier, std::nullopt}}, identifier), State::active());
    EXPECT_EQ(ask({{true, identifier, std::nullopt}}, identifier), State::inactive()) << "just terminated";
    EXPECT_EQ(
        ask({{false, std::nullopt, std::nullopt}, {false, "com.example.other", std::nullopt}}, identifier),
        State::inactive());
    // The asks above have read the list, so the counter must restart for zero to say anything
    // about the next call.
    applications->readCount = 0;
    EXPECT_EQ(ask({{false, identifier, std::nullopt}}, std::nullopt), State::inactive());
    EXPECT_EQ(applications->readCount, 0) << "without an identifier the list is not read";
    EXPECT_TRUE(runner.runs.empty());
}

TEST_F(CacheActivityTest, ThePathIsCheckedBeforeAndAfter) {
    test::makeSymlink(folder / "Cache", folder / "Link");
    cache = URL::fileURL(folder / "Link");
    EXPECT_EQ(ask({}, std::nullopt), State::unknown("Путь кэша не прошёл безопасную проверку"));
    cache = URL::fileURL(folder / "Missing");
    EXPECT_EQ(ask({}, identifier), State::unknown("Путь кэша не прошёл безопасную проверку"));

    cache = URL::fileURL(folder / "Cache");
    // The identifier is needed here: without one the list is not read, and the hook that deletes
    // the folder would never run.
    EXPECT_EQ(ask({}, identifier, [&] { std::filesystem::remove(folder / "Cache"); }),
              State::unknown("Путь кэша не прошёл безопасную проверку"))
        << "a folder deleted while the applications are read fails the second inspection first";
}

// A folder on the way turned into a link to itself while the answer is gathered: the
// cache is still there through the link, and only the second inspection sees that
// its path no longer holds.
void linkInPlaceOf(const std::string& folder) {
    // The rename comes first because the link takes over the freed name: "Parent" becomes
    // "Parent-real", then "Parent" points to it. The argument must not end in a slash, or the
    // suffix would name something inside the folder.
    std::filesystem::rename(folder, folder + "-real");
    test::makeSymlink(folder + "-real", folder);
}

TEST_F(CacheActivityTest, AFolderOnTheWayTurnedIntoALinkDuringTheCheckIsNoAnswer) {
    test::makeFolder(folder / "Parent");
    test::makeFolder(folder / "Parent/Cache");
    cache = URL::fileURL(folder / "Parent/Cache");
    // The same path passes undisturbed, so the unknown answer below comes from the swap alone.
    EXPECT_EQ(ask({}, identifier), State::inactive());
    EXPECT_EQ(ask({}, identifier, [&] { linkInPlaceOf(folder / "Parent"); }),
              State::unknown("Путь кэша не прошёл безопасную проверку"));
}

TEST_F(CacheActivityTest, AListThatCannotBeReadIsNoAnswer) {
    // A failed listing, or an application of the user that cannot be read, may hide
    // the owner: never "inactive".
    const auto fail = [] {
        throw Error("/proc недоступен");
    };
    EXPECT_EQ(ask({}, identifier, fail), State::unknown("Проверка использования кэша недоступна"));
    EXPECT_EQ(ask({}, std::nullopt, fail), State::inactive()) << "without an identifier nothing is read";

    applications->duringRead = fail;
    MacCleanupActivityService service(borrowed(runner), nullptr, applications);
    // ownerActivity meets the same failing list but words its answer differently from
    // cacheActivity.
    EXPECT_EQ(service.ownerActivity(identifier, std::nullopt),
              State::unknown("Инвентаризация процессов недоступна"));
}

class ProducerActivityTest : public test::LeakCheckedTest {
protected:
    ProducerActivityTest() { test::makeFolder(folder / "Cache"); }

    test::TemporaryFolder folder;
};

TEST_F(ProducerActivityTest, ARegularFileIsNoCacheFolderAndListsNothing) {
    test::writeFile(folder / "file");
    test::ScriptedRunner runner({});
    MacCleanupActivityService service(borrowed(runner));
    EXPECT_EQ(service.producerActivity(URL::fileURL(folder / "file"), Producer::npm),
              State::unknown("Каталог кэша не подтверждён"));
    EXPECT_EQ(service.producerActivity(URL::fileURL(folder / "missing"), Producer::npm),
              State::unknown("Проверка процессов сборки недоступна"));
    // Both paths were turned down before any process listing was started.
    EXPECT_TRUE(runner.runs.empty());
}

TEST_F(ProducerActivityTest, AFailingListingTwiceIsIncomplete) {
    test::ScriptedRunner runner({listing("", 1), listing("", 1)});
    MacCleanupActivityService service(borrowed(runner));
    EXPECT_EQ(service.producerActivity(URL::fileURL(folder / "Cache"), Producer::npm),
              State::unknown("Инвентаризация процессов неполная"));
    // A failed listing is tried once more, and the second failure ends the attempts.
    EXPECT_EQ(runner.runs.size(), 2u);
}

TEST_F(ProducerActivityTest, ARunningGradleDaemonIsActiveUnlessTheFolderChanges) {
    const test::ProgramFolder programs;
    SORVEL_SKIP_IF_REFUSED(programs.refusal());
    const std::string java = programs / "java";
    test::installProgram(java);
    // A live process carrying the daemon's class name among its arguments. It has to stay alive
    // through both services below.
    test::TestProcess daemon(java,
                             {"java", "-Xmx2g", "org.gradle.launcher.daemon.bootstrap.GradleDaemon", "8.5"});

    WorkspaceCommandRunner real;
    MacCleanupActivityService service(borrowed(real));
    EXPECT_EQ(service.producerActivity(URL::fileURL(folder / "Cache"), Producer::gradle), State::active());

    // Swaps the cache folder for a regular file just before passing the command on, so the change
    // falls after the service's first check of the folder. The daemon is still running, yet the
    // changed folder decides the answer.
    struct ReplacingRunner final : WorkspaceCommandRunning {
        test::FilteringRunner inner;
        std::string cache;
        explicit ReplacingRunner(pid_t pid, std::string path) : inner({pid}), cache(std::move(path)) {}
        WorkspaceCommandResult run(const URL& executable, const std::vector<std::string>& arguments,
                                   double timeout, std::int64_t limit, std::stop_token stop) override {
            // The folder has to go before a file can take its path. A repeated run works too,
            // since remove_all also deletes the file left by the previous one.
            std::filesystem::remove_all(cache);
            test::writeFile(cache);
            return inner.run(executable, arguments, timeout, limit, std::move(stop));
        }
    } replacing(daemon.pid(), folder / "Cache");
    MacCleanupActivityService replaced(borrowed(replacing));
    EXPECT_EQ(replaced.producerActivity(URL::fileURL(folder / "Cache"), Producer::gradle),
              State::unknown("Каталог кэша изменился во время проверки"));
}

TEST_F(ProducerActivityTest, AFolderOnTheWayTurnedIntoALinkDuringTheCensusIsNoAnswer) {
    test::makeFolder(folder / "Parent");
    test::makeFolder(folder / "Parent/Cache");
    const URL cache = URL::fileURL(folder / "Parent/Cache");
    test::ScriptedRunner runner({listing("1 launchd\n"), listing("1 launchd\n")});
    MacCleanupActivityService service(borrowed(runner));
    EXPECT_EQ(service.producerActivity(cache, Producer::npm), State::inactive());
    // Set only after the first call has answered inactive, so the swap happens during the second
    // census. The folder can still be reached through the link, but its path no longer holds.
    runner.beforeAnswer = [&] {
        linkInPlaceOf(folder / "Parent");
    };
    EXPECT_EQ(service.producerActivity(cache, Producer::npm),
              State::unknown("Проверка процессов сборки недоступна"));
}

TEST_F(ProducerActivityTest, ManualActivityIsNotProvedYet) {
    test::ScriptedRunner runner({});
    MacCleanupActivityService service(borrowed(runner));
    // Only the kind is compared, so the wording of the reason may change freely.
    EXPECT_EQ(service.manualActivity(URL::fileURL(folder / "Cache"), ExclusionScope::all).kind,
              State::Kind::unknown);
}

} // namespace
} // namespace sorvel::mac_cleanup_activity_service_test
