/*
 * Drives pnpm store maintenance against a throwaway home, with command answers taken from a script
 * instead of a real pnpm. A private root holds the home, a stub executable, a store and a
 * temporary folder; make() joins them with a scripted runner, a recording matcher and an activity
 * fake into a fresh PnpmMaintenance. A test scripts the answers, calls run(), then compares the
 * status, the recorded command lines and what is left in the temporary folder. make() replaces the
 * runner and the matcher, so a hook has to be set after make() and before run().
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <support/AccountFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/ActivityFakes.hpp>
#include <system/workspace/PnpmMaintenance.hpp>
#include <system/workspace/WorkspaceFakes.hpp>

namespace sorvel::pnpm_maintenance_test {
namespace {

using test::ScriptedRunner;
using Step = ScriptedRunner::Step;

// Both ways of having no candidate, no list given and an empty list given, must end in this same
// text.
const std::string noTrusted =
    "Установленный доверенный pnpm не найден. Установка и загрузка инструментов не выполнялись.";

// Answers the probes from two public fields, so a test can change the state between runs without
// building a new object. The using lines keep the base overloads visible, which the overrides
// below would otherwise hide.
class FixedActivity final : public CleanupActivityChecking {
public:
    using CleanupActivityChecking::openHandles;
    using CleanupActivityChecking::ownerActivity;
    using CleanupActivityChecking::producerActivity;
    CleanupProbeState producerActivity(const URL&, CleanupCacheProducer) override { return producer; }
    CleanupProbeState ownerActivity(const std::string&, const std::optional<URL>&) override {
        // A full prune completes in these tests although this answer is unknown, so the run must
        // not hang on an owner probe.
        return CleanupProbeState::unknown("x");
    }
    CleanupProbeState openHandles(const URL&) override { return handles; }

    // Both fields start as inactive, the state in which a prune may go ahead; a test changes one
    // at a time to see its own refusal.
    CleanupProbeState producer = CleanupProbeState::inactive();
    CleanupProbeState handles = CleanupProbeState::inactive();
};

// Whether every folder from `path` up to "/" is one that the trust rule accepts above
// a home: no link, neither group- nor world-writable, owned by root or this user.
bool meetsTheAncestorRule(std::string path) {
    // Climbs by one parent per round: /run/user/1000, /run/user, /run, then "/". A relative path
    // shrinks to an empty string, for which lstat fails, so it gives false instead of looping on.
    for (;;) {
        struct stat status {};
        // lstat does not follow links, so a link to a good folder fails the S_ISDIR test. The
        // write bits are looked at without regard to the sticky bit, so mode 1777 is refused like
        // 0777.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
            (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
            (status.st_uid != 0 && status.st_uid != ::getuid())) {
            return false;
        }
        // Tested after the mode and owner, so "/" itself has to meet the rule too.
        if (path == "/") {
            return true;
        }
        path = std::filesystem::path(path).parent_path().string();
    }
}

// A home below a private root of the test's own, in the first place whose folders
// all meet the ancestor rule: beside the test program, else the user's runtime
// folder, else (for root) /run. The system temporary folder is 1777 and fails the
// rule by design, so a trusted pnpm can never live there, nor in a build tree below
// it.
class PrivateRoot {
public:
    // Takes the first base that meets the rule and also lets mkdtemp succeed. If none does, path
    // stays empty, and the fixture turns that into a skip instead of a failure.
    PrivateRoot() {
        std::vector<std::string> bases{
            std::filesystem::path(std::filesystem::read_symlink("/proc/self/exe")).parent_path().string()};
        // An empty or relative value is passed over, since the climb through the parents needs an
        // absolute path.
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
            bases.emplace_back(runtime);
        }
        if (::getuid() == 0) {
            bases.emplace_back("/run");
        }
        for (const std::string& base : bases) {
            // Noted before the check, so the reason for a skip also names the places that were
            // refused.
            tried += (tried.empty() ? "" : ", ") + base;
            if (!meetsTheAncestorRule(base)) {
                continue;
            }
            // mkdtemp replaces the six X in place and makes the folder with mode 0700, hence a
            // writable copy of the text. A base that cannot be written to makes it fail, and the
            // next one is tried.
            std::string pattern = base + "/pnpm-fixture-XXXXXX";
            if (::mkdtemp(pattern.data()) != nullptr) {
                path = pattern;
                return;
            }
        }
    }
    // An empty path means no folder was made, so there is nothing to remove. Links inside the tree
    // are removed themselves, not what they point to.
    ~PrivateRoot() {
        if (!path.empty()) {
            std::filesystem::remove_all(path);
        }
    }
    std::string path;
    // The places looked at, for the reason of a skip.
    std::string tried;
};

// The answer of a command that ran to its end, whatever its status. A time-out is scripted as a
// WorkspaceCommandError instead.
WorkspaceCommandResult exited(std::int32_t status, std::string output = {}) {
    return {status, std::move(output)};
}

class PnpmMaintenanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp returns at once and keeps the test body from running, so the tests can
        // rely on the whole layout being there.
        if (root.path.empty()) {
            GTEST_SKIP() << "no private folder could be made where every ancestor meets the trust rule; "
                            "tried: "
                         << root.tried;
        }
        home = root.path + "/home";
        test::makeFolder(home);
        // Handed to make() as the place for a run's temporary files. The fixture puts nothing else
        // here, so an empty folder after a run means that the run cleaned up.
        test::makeFolder(root.path + "/tmp", 0700);
        // Parents are listed before their children, because each step adds one level. The last
        // one, v3, is the store path that the scripted commands report.
        for (const char* folder : {"/.local", "/.local/share", "/.local/share/pnpm",
                                   "/.local/share/pnpm/store", "/.local/share/pnpm/store/v3"}) {
            test::makeFolder(home + folder);
        }
        executable = home + "/.local/share/pnpm/pnpm";
        // A stub is enough: the trust checks look at the file and its folders, while the output of
        // the commands comes from the script.
        test::writeFile(executable, "#!/bin/sh\nexit 0\n");
        ::chmod(executable.c_str(), 0755);
        store = home + "/.local/share/pnpm/store/v3";
        // Has neither runner nor matcher, so it serves just for the path checks: candidates, trust
        // and ancestors. Tests that call run() get their instance from make().
        maintenance = std::make_unique<PnpmMaintenance>(nullptr, nullptr, URL::fileURL(home, true));
        // Asks the code under test as well, since meetsTheAncestorRule is a separate copy of the
        // rule and the two could disagree.
        if (!maintenance->safeAncestors(URL::fileURL(home, true), true)) {
            GTEST_SKIP() << "the private root's ancestors are group- or world-writable";
        }
    }

    // Replaces runner and matcher, so these fields belong to the latest instance. The activity
    // fake is shared by the instances of one test, and a change to its fields reaches later runs.
    PnpmMaintenance make(std::deque<Step> steps, std::set<std::string> excluded = {}) {
        runner = std::make_shared<ScriptedRunner>(std::move(steps));
        matcher = std::make_shared<test::RecordingMatcher>(std::move(excluded));
        // The one explicit candidate is the planted stub, so a pnpm installed on the host plays no
        // part in the result.
        return PnpmMaintenance(runner, matcher, URL::fileURL(home, true),
                               std::vector<URL>{URL::fileURL(executable)}, activity, root.path + "/tmp");
    }

    // The answers of a run that reaches the prune.
    std::deque<Step> answers(std::string version = "9.12.3\n", std::int32_t pruneStatus = 0) {
        // Five answers in the order of the commands: the version, the store path, the path again
        // with the store folder pinned, the path once more before the prune, and the prune itself.
        // The three paths must agree, or the run stops early.
        return {exited(0, version), exited(0, store + "\n"), exited(0, store + "\n"), exited(0, store + "\n"),
                exited(pruneStatus)};
    }

    // Means something only after a run, as the folder is empty beforehand too.
    bool contextGone() const { return std::filesystem::is_empty(root.path + "/tmp"); }

    // Declared first and so destroyed last: the tree goes away after the objects that were given
    // paths in it.
    PrivateRoot root;
    std::string home;
    std::string executable;
    std::string store;
    std::unique_ptr<PnpmMaintenance> maintenance;
    std::shared_ptr<ScriptedRunner> runner;
    std::shared_ptr<test::RecordingMatcher> matcher;
    std::shared_ptr<FixedActivity> activity = std::make_shared<FixedActivity>();
};

TEST(PnpmMaintenance, WithoutATrustedPnpmNothingStarts) {
    test::TemporaryFolder home;
    auto runner = std::make_shared<ScriptedRunner>(std::deque<Step>{});
    PnpmMaintenance maintenance(runner, std::make_shared<test::RecordingMatcher>(),
                                URL::fileURL(home.path(), true));
    EXPECT_EQ(maintenance.run({}), MaintenanceStatus::skipped(noTrusted));
    // The first instance is given no candidate list, this one an explicitly empty list; neither
    // may get as far as a command.
    PnpmMaintenance none(runner, std::make_shared<test::RecordingMatcher>(), URL::fileURL(home.path(), true),
                         std::vector<URL>{});
    EXPECT_EQ(none.run({}), MaintenanceStatus::skipped(noTrusted));
    // The screen knows it before any run: the task cannot run here.
    EXPECT_EQ(none.unavailableReason(), "Недоступно в этой системе: не найден установленный pnpm.");
    EXPECT_TRUE(runner->runs.empty());
}

// Only a trusted candidate makes the task available; an untrusted one is as none.
TEST_F(PnpmMaintenanceTest, TheTaskIsAvailableOnlyWithATrustedPnpm) {
    const test::SharedTestGroup groups;
    EXPECT_EQ(make({}).unavailableReason(), std::nullopt);
    ::chmod(executable.c_str(), 0775);
    // The mode is now 0775, yet the file stays trusted while its group is the owner's own. The
    // write bit alone does not decide.
    EXPECT_EQ(make({}).unavailableReason(), std::nullopt) << "writable by its owner's own group";
    SORVEL_SKIP_IF_REFUSED(test::giveSharedGroup(executable));
    // Only the group has changed since the last check, the mode is still 0775, so the lost trust
    // comes from the group.
    EXPECT_EQ(make({}).unavailableReason(), "Недоступно в этой системе: не найден установленный pnpm.");
    EXPECT_TRUE(runner->runs.empty()) << "nothing started to find out";
}

TEST_F(PnpmMaintenanceTest, CandidatesComeFromTheKnownFoldersAndAbsolutePathEntries) {
    const char* saved = std::getenv("PATH");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string before = saved != nullptr ? saved : "";
    ::setenv("PATH", "bin::/usr/local/bin:/zz/bin:/usr/local/bin", 1);
    // The instance was built in SetUp, before PATH changed, so /zz/bin can appear only if PATH is
    // read during this call. PATH is put back before the first assertion, so a failure cannot
    // leave the changed value behind.
    const auto candidates = maintenance->executableCandidates();
    ::setenv("PATH", before.c_str(), 1);
    std::vector<std::string> paths;
    for (const auto& candidate : candidates) {
        paths.push_back(candidate.path());
    }
    // Sorted by folder text, duplicates and relative or empty entries dropped. The home sits wherever
    // the build tree does, so its place in the order is computed rather than written down.
    std::vector<std::string> expected{"/opt/homebrew/bin/pnpm", "/usr/local/bin/pnpm",
                                      home + "/.local/share/pnpm/pnpm", "/zz/bin/pnpm"};
    std::ranges::sort(expected);
    EXPECT_EQ(paths, expected);
}

TEST_F(PnpmMaintenanceTest, TrustsOnlyAnExecutableOfAKnownChannelInSafeFolders) {
    EXPECT_EQ(maintenance->trustedExecutable(URL::fileURL(executable)), URL::fileURL(executable));
    // A link into the trusted folder gives the resolved file.
    test::makeSymlink(executable, root.path + "/link");
    EXPECT_EQ(maintenance->trustedExecutable(URL::fileURL(root.path + "/link")), URL::fileURL(executable));

    // Makes an executable with mode 0755 below the trusted folder, so that each case differs from
    // a trusted file in one trait, such as its path, group, folder mode or owner.
    const auto placed = [&](const std::string& relative) {
        const std::string path = home + "/.local/share/pnpm/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        test::writeFile(path, "#!/bin/sh\n");
        ::chmod(path.c_str(), 0755);
        return path;
    };
    EXPECT_FALSE(maintenance->trustedExecutable(URL::fileURL(placed("corepack/pnpm"))));
    // env reads an argument with "=" before the command as a variable assignment. A path such as
    // a=b/pnpm would therefore not be started as a program.
    EXPECT_FALSE(maintenance->trustedExecutable(URL::fileURL(placed("a=b/pnpm"))));
    const test::SharedTestGroup groups;
    const std::string groupWritable = placed("gw/pnpm");
    ::chmod(groupWritable.c_str(), 0775);
    EXPECT_EQ(maintenance->trustedExecutable(URL::fileURL(groupWritable)), URL::fileURL(groupWritable))
        << "writable by its owner's own group";
    ASSERT_EQ(test::giveSharedGroup(groupWritable), "");
    EXPECT_FALSE(maintenance->trustedExecutable(URL::fileURL(groupWritable)));
    // The file keeps mode 0755 here and just its folder changes. Write access to a folder is
    // enough to replace a file in it, so the folder's mode counts as well.
    const std::string openFolder = placed("open/pnpm");
    ::chmod((home + "/.local/share/pnpm/open").c_str(), 0777);
    EXPECT_FALSE(maintenance->trustedExecutable(URL::fileURL(openFolder)));
    ::chmod((home + "/.local/share/pnpm/open").c_str(), 01777);
    // The sticky bit does not rescue a folder that everyone can write to.
    EXPECT_FALSE(maintenance->trustedExecutable(URL::fileURL(openFolder)));
    // Writable by everyone but not by its group: no trusted group can vouch for it.
    ::chmod((home + "/.local/share/pnpm/open").c_str(), 0757);
    EXPECT_FALSE(maintenance->trustedExecutable(URL::fileURL(openFolder)));
    ::chmod((home + "/.local/share/pnpm/open").c_str(), 0755);
    // With the folder back at 0755 the same file is trusted again, which shows that the folder's
    // mode alone caused the refusals.
    EXPECT_EQ(maintenance->trustedExecutable(URL::fileURL(openFolder)), URL::fileURL(openFolder));
    // Mode and owner are in order here; the file is refused for lying outside the known pnpm
    // folders.
    const std::string outside = root.path + "/pnpm";
    test::writeFile(outside, "#!/bin/sh\n");
    ::chmod(outside.c_str(), 0755);
    EXPECT_FALSE(maintenance->trustedExecutable(URL::fileURL(outside)));
    EXPECT_FALSE(maintenance->trustedExecutable(URL::fileURL("/usr/bin/env")));
    // Giving a file to another user needs root. This part comes last because the changed owner of
    // the store folder is not put back.
    if (test::isRoot()) {
        const std::string foreign = placed("foreign/pnpm");
        ASSERT_EQ(::chown(foreign.c_str(), test::nobodyID(), test::nobodyID()), 0);
        EXPECT_FALSE(maintenance->trustedExecutable(URL::fileURL(foreign)));
        // A folder below the home folder owned by another user fails the store rule.
        ASSERT_EQ(::chown((home + "/.local/share/pnpm/store").c_str(), test::nobodyID(), test::nobodyID()),
                  0);
        EXPECT_FALSE(maintenance->safeAncestors(URL::fileURL(store, true), true));
    }
}

TEST_F(PnpmMaintenanceTest, APruneAfterEveryCheckWithTheIsolatedCommandLine) {
    auto pnpm = make(answers());
    std::vector<std::string> contextEntries;
    // The hook runs at each command, but a filled list makes it return, so the listing shows the
    // state at the first command.
    runner->beforeAnswer = [&] {
        if (!contextEntries.empty()) {
            return;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path + "/tmp")) {
            struct stat status {};
            ::lstat(entry.path().c_str(), &status);
            // The mask drops the file type bits, and to_string prints the rest in decimal: "cwd
            // 448" stands for a folder with mode 0700.
            contextEntries.push_back(entry.path().filename().string() + " " +
                                     std::to_string(status.st_mode & 07777));
        }
    };
    EXPECT_EQ(pnpm.run({}), MaintenanceStatus::completed("pnpm store prune завершён. Неиспользуемые пакеты "
                                                         "обработаны; освобождённый объём не измерялся."));
    std::sort(contextEntries.begin(), contextEntries.end());
    // Before the first command: the root and its four folders (0700), the two files (0600).
    ASSERT_EQ(contextEntries.size(), 7u);
    // 448 is 7 * 64, octal 0700; 384 in the next check is 6 * 64, octal 0600.
    EXPECT_EQ(std::count_if(contextEntries.begin(), contextEntries.end(),
                            [](const std::string& entry) { return entry.ends_with(" 448"); }),
              5);
    EXPECT_EQ(std::count_if(contextEntries.begin(), contextEntries.end(),
                            [](const std::string& entry) { return entry.ends_with(" 384"); }),
              2);
    EXPECT_TRUE(contextGone());
    ASSERT_EQ(runner->runs.size(), 5u);
    const auto& first = runner->runs[0];
    EXPECT_EQ(first.executable, "/usr/bin/env");
    EXPECT_EQ(first.outputLimit, 65'536);
    EXPECT_EQ(first.timeout, 5);
    // Three arguments for env itself (0 to 2), 17 variable assignments (3 to 19), then the
    // executable, --ignore-workspace and --version make 23.
    ASSERT_EQ(first.arguments.size(), 23u);
    // -i starts from an empty environment, so pnpm sees just the variables listed here. -C moves
    // into the run's own folder, away from any project files in the caller's current folder.
    EXPECT_EQ(first.arguments[0], "-i");
    EXPECT_EQ(first.arguments[1], "-C");
    EXPECT_TRUE(first.arguments[2].ends_with("/cwd"));
    EXPECT_EQ(first.arguments[3], "HOME=" + home);
    // The folder of the trusted executable leads and fixed folders follow, whatever PATH the test
    // program was started with.
    EXPECT_EQ(first.arguments[4],
              "PATH=" + home + "/.local/share/pnpm:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
    EXPECT_EQ(first.arguments[5], "COREPACK_ENABLE_NETWORK=0");
    EXPECT_EQ(first.arguments[19], "pnpm_config_update_notifier=false");
    EXPECT_EQ(first.arguments[20], executable);
    EXPECT_EQ(first.arguments[21], "--ignore-workspace");
    EXPECT_EQ(first.arguments[22], "--version");
    // Skips the 22 arguments that come before the pnpm command proper, up to and including
    // --ignore-workspace.
    const std::vector<std::string> pinned(runner->runs[2].arguments.begin() + 22,
                                          runner->runs[2].arguments.end());
    ASSERT_EQ(pinned.size(), 5u);
    EXPECT_EQ(pinned[0], "--store-dir");
    // The parent of the reported store, not the store itself: pnpm adds the version folder on its
    // own, so pinning .../store must report .../store/v3 again.
    EXPECT_EQ(pinned[1], home + "/.local/share/pnpm/store");
    const std::vector<std::string> prune(runner->runs[4].arguments.begin() + 22,
                                         runner->runs[4].arguments.end());
    ASSERT_EQ(prune.size(), 5u);
    EXPECT_EQ(prune[0], "--store-dir");
    EXPECT_EQ(prune[1], home + "/.local/share/pnpm/store");
    // The cache is pointed into the run's temporary folder, so it goes away together with the
    // rest.
    EXPECT_TRUE(prune[2].starts_with("--config.cache-dir=") && prune[2].ends_with("/cache"));
    EXPECT_EQ(prune[3], "store");
    EXPECT_EQ(prune[4], "prune");
    EXPECT_EQ(runner->runs[4].timeout, 60);
    // A full run asks the matcher twice, both times for the clean scope.
    EXPECT_EQ(matcher->scopes, (std::vector<ExclusionScope>{ExclusionScope::clean, ExclusionScope::clean}));
}

TEST_F(PnpmMaintenanceTest, EveryRefusalIsSkippedWithItsReasonAndLeavesNoContext) {
    const std::string skipVersion = "Установленный pnpm не подтвердил версию; обслуживание пропущено.";
    const std::string ambiguous = "pnpm не вернул однозначный абсолютный путь хранилища.";
    const MaintenanceStatus pruned = MaintenanceStatus::completed(
        "pnpm store prune завершён. Неиспользуемые пакеты обработаны; освобождённый объём не измерялся.");
    // A refused case scripts just the answers that the run should use up before it stops, so the
    // length of steps also tells how far it gets.
    struct Case {
        std::string name;
        std::deque<Step> steps;
        MaintenanceStatus expected;
    };
    // A version needs three numbers; a pre-release or build suffix is accepted. 9.1.0+build.5
    // passes, as its case is refused only later, for the trailing separator of the path. Refusals
    // before the prune are skipped, while a prune that was started and went wrong is failed.
    const std::vector<Case> cases{
        {"10.0.0-rc.1", answers("10.0.0-rc.1"), pruned},
        {"9.12", {exited(0, "9.12\n")}, MaintenanceStatus::skipped(skipVersion)},
        {"v9.12.3", {exited(0, "v9.12.3")}, MaintenanceStatus::skipped(skipVersion)},
        {"a warning line", {exited(0, "WARN x\n9.12.3")}, MaintenanceStatus::skipped(skipVersion)},
        {"version exit 1", {exited(1, "9.12.3")}, MaintenanceStatus::skipped(skipVersion)},
        {"trailing separator",
         {exited(0, "9.1.0+build.5"), exited(0, store + "/")},
         MaintenanceStatus::skipped(ambiguous)},
        {"dot component",
         {exited(0, "9.1.0"), exited(0, home + "/./x")},
         MaintenanceStatus::skipped(ambiguous)},
        {"two lines",
         {exited(0, "9.1.0"), exited(0, store + "\n" + store)},
         MaintenanceStatus::skipped(ambiguous)},
        {"outside the home",
         {exited(0, "9.1.0"), exited(0, "/opt/pnpm-store/.pnpm-store/v3")},
         MaintenanceStatus::skipped("Путь хранилища pnpm не прошёл проверку безопасности.")},
        {"not a store name",
         {exited(0, "9.1.0"), exited(0, home + "/.local")},
         MaintenanceStatus::skipped("Путь хранилища pnpm не прошёл проверку безопасности.")},
        {"pinned differs",
         {exited(0, "9.1.0"), exited(0, store), exited(0, home + "/.local/share/pnpm/store")},
         MaintenanceStatus::skipped("pnpm не подтвердил закреплённый путь хранилища.")},
        {"configuration changed",
         {exited(0, "9.1.0"), exited(0, store), exited(0, store), exited(1, store)},
         MaintenanceStatus::skipped(ambiguous)},
        {"prune exit 1", answers("9.12.3", 1),
         MaintenanceStatus::failed("pnpm store prune завершился с кодом 1.")},
        {"prune time-out",
         {exited(0, "9.1.0"), exited(0, store), exited(0, store), exited(0, store),
          WorkspaceCommandError::timedOut()},
         MaintenanceStatus::failed(
             "Не удалось безопасно выполнить обслуживание pnpm: Команда не завершилась вовремя.")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto pnpm = make(testCase.steps);
        const auto status = pnpm.run({});
        EXPECT_EQ(status, testCase.expected);
        // The cases share one temporary folder, so something left behind by one would also fail
        // those after it.
        EXPECT_TRUE(contextGone());
    }
}

TEST_F(PnpmMaintenanceTest, ExclusionsActivityAndAStopBeforeThePrune) {
    {
        auto pnpm = make(answers(), {store});
        EXPECT_EQ(pnpm.run({}),
                  MaintenanceStatus::skipped("Хранилище pnpm пересекается с исключением очистки."));
    }
    activity->producer = CleanupProbeState::active();
    EXPECT_EQ(make(answers()).run({}),
              MaintenanceStatus::skipped(
                  "pnpm сейчас используется. Завершите его работу и повторите обслуживание."));
    activity->producer = CleanupProbeState::unknown("x");
    EXPECT_EQ(make(answers()).run({}),
              MaintenanceStatus::skipped("Не удалось достоверно проверить активные процессы pnpm."));
    // Reset first, so that the next refusals come from the open files and not from the running
    // process.
    activity->producer = CleanupProbeState::inactive();
    activity->handles = CleanupProbeState::unknown("x");
    EXPECT_EQ(make(answers()).run({}),
              MaintenanceStatus::skipped("Не удалось достоверно проверить открытые файлы хранилища pnpm."));
    activity->handles = CleanupProbeState::active();
    EXPECT_EQ(
        make(answers()).run({}),
        MaintenanceStatus::skipped("В хранилище pnpm открыты файлы. Завершите использующие их процессы и "
                                   "повторите обслуживание."));
    activity->handles = CleanupProbeState::inactive();
    // The store touched between the two checks.
    auto touched = make(answers());
    runner->beforeAnswer = [&] {
        // The current command is already recorded when the hook runs, so a count of 3 means the
        // third command, the pinned path query.
        if (runner->runs.size() == 3) {
            // UTIME_OMIT leaves the access time alone; the modification time becomes 12345 seconds
            // after the epoch. The contents stay the same, so the changed time stamp has to be
            // enough to stop the run.
            timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
            ::utimensat(AT_FDCWD, store.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
    };
    EXPECT_EQ(touched.run({}),
              MaintenanceStatus::skipped("pnpm или хранилище изменились во время проверки."));
    // A stop seen right before the prune.
    std::stop_source source;
    auto stopped = make(answers());
    runner->beforeAnswer = [&] {
        // The stop arrives during the fourth command, the last one before the prune.
        if (runner->runs.size() == 4) {
            source.request_stop();
        }
    };
    EXPECT_EQ(stopped.run(source.get_token()), MaintenanceStatus::skipped("Операция остановлена."));
    // The prune would have been the fifth command, so a count of four proves that it never
    // started.
    EXPECT_EQ(runner->runs.size(), 4u);
    EXPECT_TRUE(contextGone());
}

} // namespace
} // namespace sorvel::pnpm_maintenance_test
