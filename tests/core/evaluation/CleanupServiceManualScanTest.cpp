/*
 * Runs manual scans over small homes built in temporary folders and compares the whole report,
 * rendered as lines of text, with the expected lines. Most tests build a tree, let a hook change
 * it at a chosen moment, scan one folder and compare. The hooks are a numbered read of the
 * exclusion rules, the activity probe, the snapshot boundary, the progress handler and the clock.
 * Because these moments are found by counting or by name, a change in how often the service reads
 * its rules or clock moves the change to another step. Two tests run a second thread or count
 * clock reads, so there the order of the steps matters as well.
 */
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/CleanupServiceTesting.hpp>
#include <core/CleanupTreeFixtures.hpp>
#include <core/evaluation/EvaluationFixtures.hpp>
#include <core/model/Json.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <platform/UniqueFd.hpp>
#include <support/AccountFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_service_manual_scan_test {
namespace {

using namespace std::chrono_literals;
using Testing = CleanupServiceTesting;
using Scope = ExclusionScope;

// Forty days, old enough for an artifact to be offered: the cases below offer node_modules at this
// age and refuse it as too recent when one file in it is 29 days old.
constexpr std::int64_t oldAge = 40 * test::daySeconds;
// 100 x 1024 x 1024 bytes, the smallest size the disk scope lists as a large file. The limit is
// inclusive: a file of exactly 104857600 bytes is offered, and one of 104857599 is not listed at
// all.
constexpr off_t largeFile = 104'857'600;

// The expected verdict texts are kept as the reader sees them, so a changed wording in the service
// fails these tests. This one and the next stop before the size, which each case adds, as in " |
// size 5".
const std::string selected = "requiresSelection: Удаление личного файла по явному выбору | -";
const std::string artifact = "requiresSelection: Потребуется повторная установка зависимостей | -";
// The verdict for a folder with an artifact's name whose manifest does not confirm it. It shares
// its sentence with the too recent verdict below; the code unsupportedRecipe or tooRecent is what
// tells the two apart.
const std::string unconfirmed =
    "protected: Исходники, свежие и неподтверждённые артефакты защищены | unsupportedRecipe | no size";
const std::string tooFresh =
    "protected: Исходники, свежие и неподтверждённые артефакты защищены | tooRecent | no size";
const std::string sources = "protected: Исходники защищены | sensitiveData | no size";
const std::string foreign = "protected: Чужие и общие данные защищены | unsafeFilesystem | no size";
const std::string protectedName = "protected: Защищённые данные | sensitiveData | no size";
const std::string viewOnly = "protected: Папка доступна только для просмотра | unsafeFilesystem | no size";
// Left without its size part, because an item already measured keeps its size when the scan is cut
// short, while others show "no size". Each test appends the ending it expects.
const std::string incomplete = "unavailable: Проверка папки неполная | incompleteScan";

// A home with a chosen folder "work" in it; everything the tests build there is
// dated 40 days back unless a test says otherwise.
struct ManualHome {
    // The configuration is built from the home's path before that folder exists; the body then
    // makes the home and "work" in it. The mode 0755 on the temporary folder lets a scan run as
    // another user pass through to the home.
    explicit ManualHome(std::shared_ptr<test::ScriptedActivityChecker> checker =
                            std::make_shared<test::ScriptedActivityChecker>())
        : rig(test::treeConfiguration(folder / "home"), std::move(checker)) {
        ::chmod(folder.path().c_str(), 0755);
        test::makeFolder(folder / "home");
        test::makeFolder(at("work"));
    }

    // An empty argument gives the home itself, with a slash at its end; tests use this to choose
    // the home or to change its owner or mode.
    std::string at(const std::string& relative) const { return folder / ("home/" + relative); }
    // Writes first and dates last, since writing sets the modification time to now. Adding a file
    // also refreshes the time of the folder that holds it, so tests which need an old folder call
    // age on it again after filling it.
    void file(const std::string& relative, const std::string& contents = "data", unsigned mode = 0644) const {
        test::writeFile(at(relative), contents);
        ::chmod(at(relative).c_str(), mode);
        age(relative);
    }
    // Gives the file its length without writing data, so files of 100 MiB and more cost almost no
    // disk space but still read as zeros. The truncation changes the modification time, hence the
    // dating afterwards. A failed assertion leaves this helper, not the test that called it.
    void sparse(const std::string& relative, off_t size) const {
        test::writeFile(at(relative), "");
        ASSERT_EQ(::truncate(at(relative).c_str(), size), 0);
        age(relative);
    }
    // Dates the folder while it is still empty. Each entry made in it later sets its modification
    // time to now, which is why the tests age inner folders again, from the inside outwards.
    void folderAt(const std::string& relative) const {
        test::makeFolder(at(relative));
        age(relative);
    }
    void age(const std::string& relative, std::int64_t secondsAgo = oldAge) const {
        test::dateEntry(at(relative), secondsAgo);
    }

    // Takes a path relative to the home and scans with the rig's service. Tests that need the real
    // exclusion store or a clock of their own build another service and call scanManual on it
    // directly.
    CleanupScanReport scan(const std::string& relative, Scope scope,
                           const CleanupScanProgressHandler& progress = {}, std::stop_token stop = {}) {
        return rig.service.scanManual(URL::fileURL(at(relative), true), scope, {}, progress, std::move(stop));
    }

    // The category state, then one line per item, then the refused places and the
    // warnings.
    std::vector<std::string> describe(const CleanupScanReport& report) const {
        // Cutting the temporary path down to "~" lets the expected lines be constants, although
        // each run has a folder with another name. It is applied to reasons and verdicts too,
        // since some of them quote a path.
        const std::string prefix = folder / "home/";
        std::vector<std::string> lines;
        for (const auto& [category, state] : report.categoryStates) {
            std::string line =
                std::string(rawValue(category)) + " " + test::shortened(stateText(state), prefix);
            lines.push_back(line);
        }
        // Items keep the report's order, so each comparison also checks sorting. Entries of a
        // folder come in byte order, capitals first ("Setup.DMG" before "everyone.pkg"), and
        // shallower levels come before deeper ones.
        for (const CleanupCandidate& item : report.items) {
            lines.push_back(test::shortened(item.id, prefix) + " = " + test::verdict(item, prefix));
        }
        // Refused places follow in the order in which the report holds them; they are not sorted
        // here.
        for (const URL& denied : report.accessDeniedPaths) {
            lines.push_back("denied " + test::shortened(denied.path(), prefix));
        }
        // A warning about the whole scan has no path and is written with "-" in its place, as in
        // the busy report.
        for (const ScanWarning& warning : report.warnings) {
            lines.push_back("warning " +
                            (warning.path ? test::shortened(warning.path->path(), prefix) : "-") + ": " +
                            warning.message);
        }
        return lines;
    }

    // A complete state has no reason to show; the other three kinds carry theirs after a colon.
    // The "?" after the switch gives a value for a kind outside the four cases, so such a state
    // fails a comparison visibly.
    static std::string stateText(const CleanupCategoryState& state) {
        switch (state.kind) {
        case CleanupCategoryState::Kind::complete:
            return "complete";
        case CleanupCategoryState::Kind::partial:
            return "partial: " + state.reason;
        case CleanupCategoryState::Kind::unavailable:
            return "unavailable: " + state.reason;
        case CleanupCategoryState::Kind::failed:
            return "failed: " + state.reason;
        }
        return "?";
    }

    // Must stay declared before rig: members are initialized in the order of their declaration,
    // and the rig's configuration is made from this folder's path. Destruction runs the other way,
    // so the service is gone before the folder object.
    test::TemporaryFolder folder;
    test::ServiceRig rig;
};

using Lines = std::vector<std::string>;

// Each case starts from the same confirmed project and changes one thing, so the difference in the
// expected lines comes from that change. The manifest is reported as a protected item of its own
// beside the artifact, except where it was removed.
TEST(CleanupServiceManualScan, ProjectsOffersOnlyConfirmedOldArtifacts) {
    const test::SharedTestGroup groups;
    struct Case {
        const char* name;
        std::function<void(ManualHome&)> arrange;
        Lines expected;
    };
    // work/app holds node_modules (one file of five bytes) beside package.json.
    const auto project = [](ManualHome& home) {
        // The order matters: node_modules is dated again after index.js is put in it, and work/app
        // after package.json. Without this, creating the entries would leave the folders with
        // today's date and the artifact could be judged too recent.
        home.folderAt("work/app");
        home.folderAt("work/app/node_modules");
        home.file("work/app/node_modules/index.js", "12345");
        home.age("work/app/node_modules");
        home.file("work/app/package.json", "{}");
        home.age("work/app");
    };
    const std::vector<Case> cases = {
        {"a confirmed artifact",
         [](ManualHome&) {},
         {"projectArtifacts complete", "~work/app/node_modules = " + artifact + " | size 5",
          "~work/app/package.json = " + sources}},
        {"one file changed 29 days ago",
         [](ManualHome& home) { home.age("work/app/node_modules/index.js", 29 * test::daySeconds); },
         {"projectArtifacts complete", "~work/app/node_modules = " + tooFresh,
          "~work/app/package.json = " + sources}},
        {"no manifest",
         [](ManualHome& home) { ASSERT_EQ(::unlink(home.at("work/app/package.json").c_str()), 0); },
         {"projectArtifacts complete", "~work/app/node_modules = " + unconfirmed}},
        {"the manifest is a link",
         [](ManualHome& home) {
             // The real file lies in "work", outside the scanned "work/app", so it adds no line of
             // its own. The link alone stands in the project: it is refused as an item and does
             // not confirm node_modules.
             home.file("work/real.json", "{}");
             ASSERT_EQ(::unlink(home.at("work/app/package.json").c_str()), 0);
             test::makeSymlink(home.at("work/real.json"), home.at("work/app/package.json"));
         },
         {"projectArtifacts complete", "~work/app/node_modules = " + unconfirmed,
          "~work/app/package.json = protected: Путь недоступен или содержит ссылку | unsafeFilesystem | no "
          "size"}},
        {"the manifest belongs to another user",
         [](ManualHome& home) {
             SORVEL_SKIP_IF_REFUSED(
                 test::giveToOwner(home.at("work/app/package.json"), test::nobodyID(), test::nobodyID()));
         },
         {"projectArtifacts complete", "~work/app/node_modules = " + unconfirmed,
          "~work/app/package.json = " + foreign}},
        {"the manifest has a second link",
         [](ManualHome& home) {
             // The second name is made outside the scanned folder. The manifest still gets the
             // ordinary sources verdict, but with a link count of two it no longer confirms the
             // artifact beside it.
             ASSERT_EQ(::link(home.at("work/app/package.json").c_str(), home.at("work/copy.json").c_str()),
                       0);
         },
         {"projectArtifacts complete", "~work/app/node_modules = " + unconfirmed,
          "~work/app/package.json = " + sources}},
        {"the manifest is writable by a shared group",
         [](ManualHome& home) {
             // The mode alone would not be refused: the next case shows that group write access is
             // accepted for the user's own group. Giving the file to a shared group is what
             // changes the verdict, and the case is left out where the system refuses that.
             ASSERT_EQ(::chmod(home.at("work/app/package.json").c_str(), 0664), 0);
             SORVEL_SKIP_IF_REFUSED(test::giveSharedGroup(home.at("work/app/package.json")));
         },
         {"projectArtifacts complete", "~work/app/node_modules = " + unconfirmed,
          "~work/app/package.json = protected: " + std::string(test::sharedGroupReason) +
              " | unsafeFilesystem | no size"}},
        {"the project is writable by the user's own group",
         [](ManualHome& home) {
             // Both folders become 0775 and both files 0664, all still in the user's own group.
             // The artifact stays offered, which shows that the group write bit by itself does not
             // break the confirmation.
             for (const char* path : {"work/app", "work/app/node_modules"}) {
                 ASSERT_EQ(::chmod(home.at(path).c_str(), 0775), 0);
             }
             for (const char* path : {"work/app/package.json", "work/app/node_modules/index.js"}) {
                 ASSERT_EQ(::chmod(home.at(path).c_str(), 0664), 0);
             }
             home.age("work/app/node_modules");
             home.age("work/app");
         },
         {"projectArtifacts complete", "~work/app/node_modules = " + artifact + " | size 5",
          "~work/app/package.json = " + sources}},
        {"a name that differs only in letter case",
         [](ManualHome& home) {
             // Matching an artifact's name respects letter case. NODE_MODULES is therefore judged
             // as plain sources, not as an unconfirmed artifact, even with a valid manifest beside
             // it.
             ASSERT_EQ(
                 ::rename(home.at("work/app/node_modules").c_str(), home.at("work/app/NODE_MODULES").c_str()),
                 0);
         },
         {"projectArtifacts complete", "~work/app/NODE_MODULES = " + sources,
          "~work/app/package.json = " + sources}},
        {"a plain file named like an artifact",
         [](ManualHome& home) {
             // The real folder is moved out of the scanned "work/app", and a file takes its name.
             // The manifest is still in order, so the refusal comes from the entry not being a
             // folder.
             ASSERT_EQ(::rename(home.at("work/app/node_modules").c_str(), home.at("work/moved").c_str()), 0);
             home.file("work/app/node_modules", "not a folder");
         },
         {"projectArtifacts complete", "~work/app/node_modules = " + unconfirmed,
          "~work/app/package.json = " + sources}},
    };
    for (const Case& c : cases) {
        ManualHome home;
        project(home);
        // A skip inside arrange leaves just that function, not the test. The count is taken before
        // arrange runs so that the loop can notice a skip and go on to the next case, instead of
        // comparing a home that was only half arranged.
        const test::SkipCount skips;
        c.arrange(home);
        if (skips.grew()) {
            continue;
        }
        EXPECT_EQ(home.describe(home.scan("work/app", Scope::projects)), c.expected) << c.name;
    }

    // Nested folders are never entered.
    ManualHome nested;
    project(nested);
    // Scanning the parent lists app itself as sources and nothing from inside it: the artifact
    // that the first case offers has no line here.
    EXPECT_EQ(nested.describe(nested.scan("work", Scope::projects)),
              (Lines{"projectArtifacts complete", "~work/app = " + sources}));
}

// Follows one offered artifact beyond its verdict: its fields in the report, what the service
// stores for it, and the progress told on the way. It uses the pair .dart_tool and pubspec.yaml,
// so a second artifact and manifest are covered besides node_modules.
TEST(CleanupServiceManualScan, AnOfferedArtifactIsFiledWithItsSnapshotAndContext) {
    ManualHome home;
    home.folderAt("work/app");
    home.folderAt("work/app/.dart_tool");
    home.file("work/app/.dart_tool/state", "1");
    home.age("work/app/.dart_tool");
    home.file("work/app/pubspec.yaml", "name: app");
    home.age("work/app");
    std::vector<CleanupScanProgress> progress;
    const CleanupScanReport report =
        home.scan("work/app", Scope::projects, [&](const CleanupScanProgress& p) { progress.push_back(p); });

    ASSERT_EQ(report.items.size(), 2u);
    // The first item is the artifact because "." sorts before "p" of pubspec.yaml, the other item.
    const CleanupCandidate& item = report.items[0];
    EXPECT_EQ(item.name, ".dart_tool");
    EXPECT_EQ(item.category, CleanupCategory::projectArtifacts);
    EXPECT_EQ(item.recreationNote, "Потребуется повторная установка зависимостей");
    EXPECT_FALSE(item.containsPersonalData);
    EXPECT_TRUE(item.modifiedAt.has_value());
    EXPECT_EQ(report.mode, CleanupScanMode::projects);
    EXPECT_EQ(report.scope, Scope::projects);
    EXPECT_EQ(report.roots, std::vector{URL::fileURL(home.at("work/app"), true)});
    EXPECT_TRUE(report.warnings.empty());

    // Both stored sets hold the offered item's id alone. The manifest is in the report too, but as
    // a protected item it must leave nothing stored that a later operation could refer to.
    const auto references = Testing::storedReferences(home.rig.service, report.id);
    ASSERT_TRUE(references.has_value()) << "the report is filed";
    EXPECT_EQ(references->first, std::set<std::string>{item.id}) << "a snapshot for the offered item only";
    EXPECT_EQ(references->second, std::set<std::string>{item.id});
    EXPECT_FALSE(Testing::operationID(home.rig.service).has_value()) << "the gate is open again";

    // Only the first and last calls are checked, since the number of calls between them is not
    // part of the contract tested here. The final one must count one found item, not two: the
    // protected manifest does not count.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front().phase, CleanupScanProgress::Phase::discovering);
    EXPECT_EQ(progress.front().currentURL, URL::fileURL(home.at("work/app"), true));
    EXPECT_EQ(progress.back().phase, CleanupScanProgress::Phase::finalizing);
    EXPECT_EQ(progress.back().foundItemCount, 1);
    EXPECT_FALSE(progress.back().foundSizeIsPartial);
}

// The two scopes are checked on separate homes. Entries of no interest to a scope leave no line,
// while protected names and refused installers are listed with the reason.
TEST(CleanupServiceManualScan, InstallersAndLargeFiles) {
    const test::SharedTestGroup groups;
    ManualHome home;
    // The capitals in the extension show that installer extensions match in any letter case.
    // Further down, the folder x.pkg and notes.txt are missing from the expected lines: a folder
    // with an installer's extension does not count as one.
    home.file("work/Setup.DMG", "image");
    home.file("work/tool.xip", "archive");
    home.folderAt("work/x.pkg");
    home.file("work/notes.txt", "text");
    home.folderAt("work/Music");
    home.file("work/shared.pkg", "pkg", 0664);
    SORVEL_SKIP_IF_REFUSED(test::giveSharedGroup(home.at("work/shared.pkg")));
    // Three .pkg files differ only in who else may write. Mode 0664 is offered with the user's own
    // group and refused with a shared group, and 0646, writable by everyone, is refused as
    // foreign.
    home.file("work/own.pkg", "pkg", 0664);
    home.file("work/everyone.pkg", "pkg", 0646);
    home.age("work");
    EXPECT_EQ(home.describe(home.scan("work", Scope::installers)),
              (Lines{"installers complete", "~work/Music = " + protectedName,
                     "~work/Setup.DMG = " + selected + " | size 5", "~work/everyone.pkg = " + foreign,
                     "~work/own.pkg = " + selected + " | size 3",
                     "~work/shared.pkg = protected: " + std::string(test::sharedGroupReason) +
                         " | unsafeFilesystem | no size",
                     "~work/tool.xip = " + selected + " | size 7"}));

    ManualHome disk;
    disk.sparse("work/exact.bin", largeFile);
    // One byte below the limit, so it must be missing from the report altogether instead of being
    // listed as refused.
    disk.sparse("work/short.bin", largeFile - 1);
    disk.folderAt("work/sub");
    disk.sparse("work/sub/deep.bin", largeFile);
    disk.age("work/sub");
    disk.folderAt("work/music");
    // Large enough to be offered, but it lies under a protected name, so it has no line: the scan
    // lists "music" as protected and does not enter it. By contrast "sub" is view only and is
    // entered, which is how deep.bin is found.
    disk.sparse("work/music/song.bin", largeFile);
    disk.age("work/music");
    disk.folderAt("work/build");
    disk.age("work");
    const CleanupScanReport report = disk.scan("work", Scope::disk);
    EXPECT_EQ(disk.describe(report),
              (Lines{"largeFiles complete", "~work/build = " + protectedName,
                     "~work/exact.bin = " + selected + " | size 104857600", "~work/music = " + protectedName,
                     "~work/sub = " + viewOnly, "~work/sub/deep.bin = " + selected + " | size 104857600"}));
    // Everything a disk scan lists counts as personal data and carries the note that it cannot be
    // recreated, protected folders included. No item may come as recommended, since the user must
    // pick personal files by hand.
    for (const CleanupCandidate& item : report.items) {
        EXPECT_TRUE(item.containsPersonalData) << item.id;
        EXPECT_EQ(item.recreationNote, "Файл не восстанавливается автоматически") << item.id;
        EXPECT_NE(item.eligibility.kind, CleanupEligibility::Kind::recommended) << item.id;
    }
}

TEST(CleanupServiceManualScan, DepthEndsTheScanBeyondTheLimit) {
    for (const bool tooDeep : {false, true}) {
        ManualHome home;
        std::string path = "work";
        // Builds work/d/d/... with 64 folders, the deepest at depth 64. Dropping the last two
        // characters of the path ("/d") puts the file beside that folder, at depth 64; keeping
        // them puts it inside, at depth 65.
        for (int level = 1; level <= 64; ++level) {
            path += "/d";
            test::makeFolder(home.at(path));
        }
        // At depth 64 inside the deepest folder, or at depth 65 below it.
        home.file(tooDeep ? path + "/f" : path.substr(0, path.size() - 2) + "/f");
        const CleanupScanReport report = home.scan("work", Scope::disk);
        EXPECT_EQ(home.describe(report).front(),
                  tooDeep ? "largeFiles unavailable: Превышена максимальная глубина проверки"
                          : "largeFiles complete");
        // The 64 items are the folders: the file "f" holds four bytes and is far too small for a
        // line. The deepest folder comes last, and in the deep case even it reads as incomplete,
        // since ending the scan withdraws the verdicts given before.
        EXPECT_EQ(report.items.size(), 64u);
        EXPECT_EQ(report.items.back().eligibility.reason,
                  tooDeep ? "Проверка папки неполная" : "Папка доступна только для просмотра");
    }
}

// A choice that cannot be scanned still gives a filed report with the chosen scope, no items and
// one unavailable category. The scopes "all" and "clean" do not belong to a manual scan and are
// reported under largeFiles.
TEST(CleanupServiceManualScan, BadChoicesFileAnUnavailableReport) {
    struct Case {
        const char* name;
        std::string folder;
        Scope scope;
        std::string expected;
    };
    const std::string ownFolder = "unavailable: Выберите собственную папку вне Library и Applications";
    const std::vector<Case> cases = {
        {"scope all", "work", Scope::all,
         "largeFiles unavailable: Выбранные файлы недоступны или не подтверждены"},
        {"scope clean", "work", Scope::clean,
         "largeFiles unavailable: Выбранные файлы недоступны или не подтверждены"},
        {"outside the home", "", Scope::disk, "largeFiles " + ownFolder},
        {"the Library folder", "Library/Caches", Scope::installers, "installers " + ownFolder},
        {"an application folder", "Apps/Tool", Scope::projects, "projectArtifacts " + ownFolder},
        {"a protected name in another case", "work/MUSIC/mix", Scope::disk,
         "largeFiles unavailable: Эта папка содержит защищённые данные"},
        {"excluded", "work", Scope::installers, "installers unavailable: Путь добавлен в исключения"},
        {"missing", "work/gone", Scope::disk, "largeFiles unavailable: Путь недоступен или содержит ссылку"},
    };
    for (const Case& c : cases) {
        ManualHome home;
        test::makeFolder(home.folder / "outside");
        home.folderAt("Library");
        home.folderAt("Library/Caches");
        home.folderAt("Apps");
        home.folderAt("Apps/Tool");
        home.folderAt("work/MUSIC");
        home.folderAt("work/MUSIC/mix");
        home.file("work/big.dmg");
        const URL apps = URL::fileURL(home.at("Apps"), true);
        const CleanupConfiguration base = test::treeConfiguration(home.folder / "home");
        // Copies the ordinary test configuration and adds "Apps" as an application folder. A rig
        // of its own is needed because the configuration is given to the service at construction,
        // so the one inside ManualHome cannot be used here.
        test::ServiceRig rig{CleanupConfiguration(base.homeURL(), base.libraryURL(), base.temporaryURL(),
                                                  {apps}, base.maxEnumerationCount(), base.maxDepth(),
                                                  base.cacheMinimumAge(), base.temporaryMinimumAge(),
                                                  base.logMinimumAge(), std::nullopt)};
        // The case is recognised by its name text. If that name is changed in the table, this
        // comparison must change with it, or the rule is not set and the case scans an ordinary
        // folder.
        if (std::string(c.name) == "excluded") {
            rig.rules.set({test::rule(home.at("work"), Scope::installers)});
        }
        int emissions = 0;
        // An empty entry stands for a folder beside the home. It exists and belongs to the same
        // user, so the refusal comes from its place and not from a missing path.
        const std::string chosen = c.folder.empty() ? home.folder / "outside" : home.at(c.folder);
        const CleanupScanReport report = rig.service.scanManual(
            URL::fileURL(chosen, true), c.scope, {}, [&](const CleanupScanProgress&) { ++emissions; }, {});
        EXPECT_EQ(home.describe(report), Lines{c.expected}) << c.name;
        EXPECT_EQ(report.scope, c.scope) << c.name;
        EXPECT_TRUE(report.warnings.empty()) << c.name;
        EXPECT_EQ(emissions, 2) << c.name << ": the first and the final progress";
        // A refused choice is filed like a finished scan, and the gate is open afterwards, so the
        // next operation is not told that another one is still running.
        EXPECT_EQ(Testing::storedReportIDs(rig.service), std::vector{report.id}) << c.name;
        EXPECT_FALSE(Testing::operationID(rig.service).has_value()) << c.name;
    }
}

TEST(CleanupServiceManualScan, TheHomeItselfMayBeChosenAndAnEmptyFolderIsComplete) {
    ManualHome home;
    home.folderAt("Library");
    // The home holds "work" and "Library". Library is listed for its protected name, while "work",
    // an ordinary folder, gets no line in the installers scope. The choice of the home itself is
    // accepted, unlike a folder outside it.
    const CleanupScanReport report = home.scan("", Scope::installers);
    EXPECT_EQ(home.describe(report), (Lines{"installers complete", "~Library = " + protectedName}));
    EXPECT_EQ(home.describe(home.scan("work", Scope::disk)), Lines{"largeFiles complete"});
}

TEST(CleanupServiceManualScan, AnotherMountInsideTheFolderIsRefusedAndNotWalked) {
    const std::string otherDevice =
        "protected: Переход на другое устройство защищён | unsafeFilesystem | no size";
    {
        ManualHome home;
        home.folderAt("work/volume");
        // The mount needs rights that a sandbox may refuse; the test is then skipped here, and the
        // bind mount block after it does not run either.
        SORVEL_SKIP_IF_REFUSED(test::mountTmpfs(home.at("work/volume")));
        // Written to the mounted volume after the mount and large enough to be offered. Its
        // missing line proves that the scan stopped at the mount point instead of walking through
        // it.
        home.sparse("work/volume/big.bin", largeFile);
        EXPECT_EQ(home.describe(home.scan("work", Scope::disk)),
                  (Lines{"largeFiles complete", "~work/volume = " + otherDevice}));
    }
    {
        // A bind mount keeps the device number: only the mount id tells it apart.
        ManualHome home;
        home.folderAt("elsewhere");
        // Lies outside "work", so the scan could reach it only through the bind mount. The
        // expected lines name the mount point alone.
        home.sparse("elsewhere/big.bin", largeFile);
        home.folderAt("work/volume");
        SORVEL_SKIP_IF_REFUSED(test::bindMount(home.at("elsewhere"), home.at("work/volume")));
        EXPECT_EQ(home.describe(home.scan("work", Scope::disk)),
                  (Lines{"largeFiles complete", "~work/volume = " + otherDevice}));
    }
}

TEST(CleanupServiceManualScan, ExclusionsRefuseFromEitherSide) {
    ManualHome home;
    home.folderAt("work/app");
    home.folderAt("work/app/node_modules");
    home.folderAt("work/app/node_modules/pkg");
    home.file("work/app/node_modules/pkg/index.js", "1");
    home.age("work/app/node_modules/pkg");
    home.age("work/app/node_modules");
    home.file("work/app/package.json", "{}");
    home.file("work/app/big.dmg");
    home.age("work/app");
    // A rule deep inside the artifact refuses the whole folder; one on a file refuses it.
    home.rig.rules.set({test::rule(home.at("work/app/node_modules/pkg/index.js"), Scope::projects),
                        test::rule(home.at("work/app/package.json"), Scope::all),
                        test::rule(home.at("work/app/big.dmg"), Scope::disk)});
    // Expected for the artifact and the manifest only. The rule on big.dmg is for the disk scope,
    // so in this projects scan the file gets the ordinary sources verdict.
    const std::string excluded = "protected: Путь добавлен в исключения | excluded | no size";
    EXPECT_EQ(home.describe(home.scan("work/app", Scope::projects)),
              (Lines{"projectArtifacts complete", "~work/app/big.dmg = " + sources,
                     "~work/app/node_modules = " + excluded, "~work/app/package.json = " + excluded}));
}

// The probe runs between the entry's two snapshots, and the checker uses that moment to touch the
// file. The second snapshot must notice the change and refuse the entry.
TEST(CleanupServiceManualScan, AChangeBetweenTheSnapshotsRefusesTheEntry) {
    auto checker = std::make_shared<test::MeddlingChecker>();
    ManualHome home(checker);
    home.file("work/a.dmg", "image");
    checker->meddle = [&] {
        // Sets the mode the file already has. Content, size and modification time stay as they
        // were; only the status change time moves, and that alone must be enough to refuse the
        // entry.
        ASSERT_EQ(::chmod(home.at("work/a.dmg").c_str(), 0644), 0);
    };
    const CleanupScanReport report = home.scan("work", Scope::installers);
    EXPECT_EQ(home.describe(report),
              (Lines{"installers complete",
                     "~work/a.dmg = protected: Файл изменился | unsafeFilesystem | no size"}));
    // With the only candidate refused, the report is still filed, but no snapshot may be kept for
    // it.
    EXPECT_EQ(Testing::storedReferences(home.rig.service, report.id)->first, std::set<std::string>{});
}

// The production service holds the data folder for the whole scan and reads the
// rules file in it at every check. A change made while the installer is probed (its
// rules file, the data folder or a folder above replaced, the file made a link) must
// be read by the next entry's first check with the result and text a fresh read
// gives. That entry, b.txt, is no installer: only the held read's rule can make it an
// item; the installer's own refusal comes from the probes' fresh reads.
TEST(CleanupServiceManualScan, TheHeldRulesFileIsReadAsItIsAtEachCheck) {
    struct Case {
        const char* name;
        std::function<void(ManualHome&, const std::vector<ExclusionRule>&)> change;
        Lines expected;
    };
    const auto library = [](const ManualHome& home) {
        return URL::fileURL(home.at("Library"), true);
    };
    const auto move = [](const ManualHome& home, const std::string& from, const std::string& to) {
        ASSERT_EQ(::rename(home.at(from).c_str(), home.at(to).c_str()), 0) << from;
    };
    // Makes a change that moves a folder aside and saves the rules through a new store, which
    // builds the path again. The returned function copies what it uses, because the folder name is
    // a parameter that no longer exists when the probe calls it.
    const auto replace = [&](const std::string& folder) {
        return [=](ManualHome& home, const std::vector<ExclusionRule>& rules) {
            move(home, folder, "Library/old");
            ExclusionStore(library(home)).save(rules);
        };
    };
    const std::string excluded = "protected: Путь добавлен в исключения | excluded | no size";
    // The store names its file, as the report names the home.
    const std::string linked =
        "Файл «~Library/Application Support/Sorvel/exclusions.json» является символической ссылкой";
    // Used where the new rules must be seen. The b.txt line is the telling one: with the old rules
    // a text file gets no line in an installers scan, so its presence shows that the new file was
    // read.
    const Lines excludedAfter{"installers complete", "~work/a.dmg = " + excluded,
                              "~work/b.txt = " + excluded};
    const std::vector<Case> cases = {
        {"the data folder replaced", replace("Library/Application Support/Sorvel"), excludedAfter},
        {"a folder above replaced", replace("Library/Application Support"), excludedAfter},
        {"the file replaced by a save",
         [&](ManualHome& home, const std::vector<ExclusionRule>& rules) {
             ExclusionStore(library(home)).save(rules);
         },
         excludedAfter},
        {"the data folder renamed away and back",
         [&](ManualHome& home, const std::vector<ExclusionRule>&) {
             // The folder returns with the same rules file in it, so nothing may be refused merely
             // because of the renames: a.dmg stays offered and b.txt stays without a line.
             move(home, "Library/Application Support/Sorvel", "Library/away");
             move(home, "Library/away", "Library/Application Support/Sorvel");
         },
         {"installers complete", "~work/a.dmg = " + selected + " | size 5"}},
        {"the file made a link",
         [&](ManualHome& home, const std::vector<ExclusionRule>&) {
             const std::string file = home.at("Library/Application Support/Sorvel/exclusions.json");
             // The file is moved and a link to it takes its place. The rules could still be read
             // through the link, yet both entries must be refused with the store's own text about
             // the link.
             ASSERT_EQ(::rename(file.c_str(), home.at("Library/moved.json").c_str()), 0);
             test::makeSymlink(home.at("Library/moved.json"), file);
         },
         {"installers complete", "~work/a.dmg = protected: " + linked + " | unsafeFilesystem | no size",
          "~work/b.txt = protected: " + linked + " | unsafeFilesystem | no size"}},
    };
    for (const Case& c : cases) {
        auto checker = std::make_shared<test::MeddlingChecker>();
        ManualHome home(checker);
        home.file("work/a.dmg", "image");
        home.file("work/b.txt", "text");
        const auto store = std::make_shared<ExclusionStore>(library(home));
        // The first rule names a path that no entry has. The rules file therefore exists and is
        // held from the start, while neither a.dmg nor b.txt is excluded until the probe changes
        // it.
        store->save({test::rule(home.at("elsewhere"), Scope::all)});
        const std::vector<ExclusionRule> both{test::rule(home.at("work/a.dmg"), Scope::all),
                                              test::rule(home.at("work/b.txt"), Scope::all)};
        checker->meddle = [&] {
            c.change(home, both);
        };
        // Built with the real exclusion store instead of the rig's scripted rules, since the
        // reading of the actual file is under test. It shares the home's checker, so the change
        // runs when a.dmg is probed.
        CleanupService service(test::treeConfiguration(home.folder / "home"), checker, store);
        const CleanupScanReport report =
            service.scanManual(URL::fileURL(home.at("work"), true), Scope::installers, {}, {});
        EXPECT_EQ(home.describe(report), c.expected) << c.name;
    }
}

// The held rules file changed in place while the installer is probed, when the reads
// of it stand on the kernel's watch: written again, written through a shared mapping
// (which the kernel does not tell; the bytes read at every check do), or given to
// another owner. The next checks read it as a fresh read does.
TEST(CleanupServiceManualScan, TheHeldRulesFileChangedInPlaceIsReadAsItIsAtEachCheck) {
    struct Case {
        const char* name;
        // Returns why the sandbox refused the change, or nothing.
        std::function<std::string(const std::string& file, const std::vector<ExclusionRule>& both)> change;
        Lines expected;
    };
    const std::string excluded = "protected: Путь добавлен в исключения | excluded | no size";
    const std::string unsafe = "protected: Файл «~Library/Application Support/Sorvel/exclusions.json» "
                               "принадлежит другому пользователю | unsafeFilesystem | no size";
    const std::vector<Case> cases = {
        {"written again in place",
         [](const std::string& file, const std::vector<ExclusionRule>& both) {
             // Truncating and writing through the existing name keeps the same file, unlike a save
             // that puts another file in its place. The serialized text must be written in one
             // call, or the case reports that the change was refused.
             const UniqueFd out(::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
             const std::string text = json::serialize(Json(both));
             return ::write(out.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size())
                        ? std::string()
                        : std::string("write refused");
         },
         {"installers complete", "~work/a.dmg = " + excluded, "~work/b.txt = " + excluded}},
        {"written through a shared mapping",
         [](const std::string& file, const std::vector<ExclusionRule>&) {
             const std::string text = test::readFile(file);
             const auto at = text.find("/work/x.txt");
             const UniqueFd out(::open(file.c_str(), O_RDWR | O_CLOEXEC));
             void* mapped = ::mmap(nullptr, text.size(), PROT_READ | PROT_WRITE, MAP_SHARED, out.get(), 0);
             if (at == std::string::npos || mapped == MAP_FAILED) {
                 return std::string("no mapping of the rules file");
             }
             // "/work/x.txt" and "/work/b.txt" are both 11 bytes, so the file keeps its length and
             // stays valid text. After this the one rule names b.txt, which is why b.txt is
             // refused while a.dmg stays offered.
             std::memcpy(static_cast<char*>(mapped) + at, "/work/b.txt", 11);
             ::munmap(mapped, text.size());
             return std::string();
         },
         {"installers complete", "~work/a.dmg = " + selected + " | size 5", "~work/b.txt = " + excluded}},
        {"given to another owner",
         [](const std::string& file, const std::vector<ExclusionRule>&) {
             // Changing the owner usually needs privileges. The returned text says why it was
             // refused; where it succeeds, both entries are refused because the rules file is no
             // longer the user's.
             return test::giveToOwner(file, 12345, 12345);
         },
         {"installers complete", "~work/a.dmg = " + unsafe, "~work/b.txt = " + unsafe}},
    };
    test::SkipCount skips;
    for (const Case& c : cases) {
        auto checker = std::make_shared<test::MeddlingChecker>();
        ManualHome home(checker);
        home.file("work/a.dmg", "image");
        home.file("work/b.txt", "text");
        const URL library = URL::fileURL(home.at("Library"), true);
        const auto store = std::make_shared<ExclusionStore>(library);
        // The rule names x.txt, which does not exist in "work", so nothing is excluded at first.
        // The mapping case also needs this exact path in the file to find the bytes it replaces.
        store->save({test::rule(home.at("work/x.txt"), Scope::all)});
        const std::vector<ExclusionRule> both{test::rule(home.at("work/a.dmg"), Scope::all),
                                              test::rule(home.at("work/b.txt"), Scope::all)};
        std::string refusal;
        checker->meddle = [&] {
            // The change runs deep inside the scan, where the test cannot be skipped. Its refusal
            // is kept in a variable and looked at after the scan has returned; a refused case is
            // recorded and the loop goes on.
            refusal = c.change(store->fileURL().path(), both);
        };
        CleanupService service(test::treeConfiguration(home.folder / "home"), checker, store);
        const CleanupScanReport report =
            service.scanManual(URL::fileURL(home.at("work"), true), Scope::installers, {}, {});
        if (test::recordSkip(refusal)) {
            continue;
        }
        EXPECT_EQ(home.describe(report), c.expected) << c.name;
    }
}

// The production service's rules read proves the folders the data folder's path
// shares with the walked folder (the home and those above it), and each entry's
// check takes those readings instead of reading the names again. A change to the home
// made while the installer is probed must still refuse both the installer's second
// snapshot and the next entry, b.txt, with the text a read of its own gives. The
// chosen folder is named like the data folder, so that a reading of that name in
// another folder would be taken by mistake.
TEST(CleanupServiceManualScan, TheFoldersSharedWithTheDataFolderAreProvenAtEachCheck) {
    struct Case {
        const char* name;
        std::function<std::string(ManualHome&)> change;
        Lines expected;
    };
    const auto move = [](const std::string& from, const std::string& to) {
        ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from;
    };
    // A home that holds the chosen folder's entries again.
    const auto rebuilt = [](const std::string& home) {
        // Makes the same names with the same contents, but as new files and folders. A check that
        // compared only names or contents would accept them; the cases that use this expect a
        // refusal.
        test::makeFolder(home);
        test::makeFolder(home + "/work");
        test::makeFolder(home + "/work/Sorvel");
        test::writeFile(home + "/work/Sorvel/a.dmg", "image");
        test::writeFile(home + "/work/Sorvel/b.txt", "text");
    };
    const std::string changedText =
        "protected: Файл изменился или не прошёл безопасную проверку | unsafeFilesystem | no size";
    const std::string movedText =
        "protected: Путь недоступен или содержит ссылку | unsafeFilesystem | no size";
    const Lines offered{"installers complete", "~work/Sorvel/a.dmg = " + selected + " | size 5"};
    // Renaming the home away and back leaves the same folder in place and must change nothing.
    // Another folder under the same name gives the "changed" text, and a missing one gives the
    // "unavailable" text, for both entries.
    const std::vector<Case> cases = {
        {"unchanged", [](ManualHome&) { return std::string(); }, offered},
        {"the home renamed away and back",
         [&](ManualHome& home) {
             move(home.folder / "home", home.folder / "away");
             move(home.folder / "away", home.folder / "home");
             return std::string();
         },
         offered},
        {"the home replaced by one holding the same entries",
         [&](ManualHome& home) {
             move(home.folder / "home", home.folder / "old");
             rebuilt(home.folder / "home");
             return std::string();
         },
         {"installers complete", "~work/Sorvel/a.dmg = " + changedText,
          "~work/Sorvel/b.txt = " + changedText}},
        {"the home moved away",
         [&](ManualHome& home) {
             move(home.folder / "home", home.folder / "moved");
             return std::string();
         },
         {"installers complete", "~work/Sorvel/a.dmg = " + movedText, "~work/Sorvel/b.txt = " + movedText}},
        // Last: a sandbox that refuses the mount skips the test here.
        {"the home mounted over by one holding the same entries",
         [&](ManualHome& home) {
             // The copy stands beside the home and is mounted over it, so the home's path then
             // leads to other files with the same names and contents.
             rebuilt(home.folder / "copy");
             return test::bindMount(home.folder / "copy", home.folder / "home");
         },
         {"installers complete", "~work/Sorvel/a.dmg = " + changedText,
          "~work/Sorvel/b.txt = " + changedText}},
    };
    for (const Case& c : cases) {
        auto checker = std::make_shared<test::MeddlingChecker>();
        ManualHome home(checker);
        home.folderAt("work/Sorvel");
        home.file("work/Sorvel/a.dmg", "image");
        home.file("work/Sorvel/b.txt", "text");
        const auto store = std::make_shared<ExclusionStore>(URL::fileURL(home.at("Library"), true));
        store->save({test::rule(home.at("elsewhere"), Scope::all)});
        std::string refusal;
        checker->meddle = [&] {
            refusal = c.change(home);
        };
        CleanupService service(test::treeConfiguration(home.folder / "home"), checker, store);
        const CleanupScanReport report =
            service.scanManual(URL::fileURL(home.at("work/Sorvel"), true), Scope::installers, {}, {});
        if (std::string(c.name).find("mounted") != std::string::npos) {
            // The mount is taken away before the skip and the comparison, either of which could
            // end the test with the home still covered. Nothing is unmounted when the mount was
            // refused, since nothing was mounted then.
            if (refusal.empty()) {
                test::unmount(home.folder / "home");
            }
            SORVEL_SKIP_IF_REFUSED(refusal);
        }
        EXPECT_EQ(home.describe(report), c.expected) << c.name;
    }
}

TEST(CleanupServiceManualScan, ARefusedListingEndsTheScanAndARefusedFileIsAnItem) {
    ManualHome home;
    home.folderAt("work/a");
    home.folderAt("work/b");
    home.sparse("work/big.bin", largeFile);
    for (const char* path : {"", "work", "work/a", "work/b", "work/big.bin"}) {
        SORVEL_SKIP_IF_REFUSED(test::giveToUnprivileged(home.at(path)));
    }
    // Mode 0300 leaves writing and passing through but not reading, so "b" can be judged as an
    // entry yet not listed. Mode 0200 makes big.bin a file that cannot be read, which costs that
    // file alone.
    ASSERT_EQ(::chmod(home.at("work/b").c_str(), 0300), 0);
    ASSERT_EQ(::chmod(home.at("work/big.bin").c_str(), 0200), 0);
    home.age("work");
    const std::string b = home.at("work/b");
    // The refused listing of "b" ends the scan and turns the other verdicts to incomplete, even
    // that of "a". The file comes first among the denied places because it is judged while "work"
    // is walked, before "b" is listed.
    const Lines expected = {
        "largeFiles unavailable: Нет доступа к «~work/b». Разрешите приложению доступ к файлам.",
        "~work/a = " + incomplete + " | no size",
        "~work/b = " + incomplete + " | no size",
        "~work/big.bin = " + incomplete + " | no size",
        "denied ~work/big.bin",
        "denied ~work/b",
    };
    // The scan runs as a user whom the modes really stop; root would read past them. The result
    // comes back as text, empty for a match, so the assertion is made in the test itself.
    const std::string verdict = test::runUnprivileged([&]() -> std::string {
        const Lines lines = home.describe(home.scan("work", Scope::disk));
        std::string got;
        for (const std::string& line : lines) {
            got += line + "\n";
        }
        return lines == expected ? "" : "got:\n" + got;
    });
    EXPECT_EQ(verdict, "");
}

// Every walked folder is proven once and held while its entries are judged; each
// entry's checks prove the held chain again. Here the chosen folder, or the folder
// above it, changes at the moment the only entry's classification waits for its rules.
TEST(CleanupServiceManualScan, AnEntryIsJudgedOnlyWhileItsHeldFolderStillProves) {
    struct Case {
        const char* name;
        std::function<void(ManualHome&)> change;
        std::string expected;
    };
    const auto move = [](const std::string& from, const std::string& to) {
        ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from;
    };
    const std::string changedText =
        "protected: Файл изменился или не прошёл безопасную проверку | unsafeFilesystem | no size";
    const std::string movedText =
        "protected: Путь недоступен или содержит ссылку | unsafeFilesystem | no size";
    // A rename there and back keeps the same folder and the offer. A different folder under the
    // old name is refused as changed, even though it holds an equal a.dmg, and a missing one as
    // unavailable.
    const std::vector<Case> cases = {
        {"renamed away and back",
         [&](ManualHome& home) {
             move(home.at("work"), home.at("away"));
             move(home.at("away"), home.at("work"));
         },
         selected + " | size 5"},
        {"the home renamed away and back",
         [&](ManualHome& home) {
             move(home.folder / "home", home.folder / "away");
             move(home.folder / "away", home.folder / "home");
         },
         selected + " | size 5"},
        {"replaced by another folder holding the same entry",
         [&](ManualHome& home) {
             move(home.at("work"), home.at("old"));
             home.folderAt("work");
             home.file("work/a.dmg", "image");
         },
         changedText},
        {"the home replaced",
         [&](ManualHome& home) {
             move(home.folder / "home", home.folder / "old");
             test::makeFolder(home.folder / "home");
             test::makeFolder(home.at("work"));
             home.file("work/a.dmg", "image");
         },
         changedText},
        {"moved", [&](ManualHome& home) { move(home.at("work"), home.at("moved")); }, movedText},
    };
    for (const Case& c : cases) {
        ManualHome home;
        home.file("work/a.dmg", "image");
        // The first read is the folder's, the second the entry's classification.
        home.rig.rules.onRead([&](int read) {
            // Changing at the second read puts the change after the folder was proven and before
            // the entry's classification is finished. At the first read the folder would not yet
            // have been walked.
            if (read == 2) {
                c.change(home);
            }
        });
        const CleanupScanReport report = home.scan("work", Scope::installers);
        EXPECT_EQ(home.describe(report), (Lines{"installers complete", "~work/a.dmg = " + c.expected}))
            << c.name;
    }
}

// A rule's folders outside the walked folder are kept while it is walked, and proven
// again by each entry's rule test. Here each rule names, through the folder "kept",
// a second link of one entry; the folder changes between the two entries' tests, so
// the second entry must be judged by the rule as it reads then.
TEST(CleanupServiceManualScan, ARuleIsReadAsItsFolderIsAtEachEntry) {
    struct Case {
        const char* name;
        // Which folder holds the links at first: "kept", or "spare" beside it.
        std::string linksIn;
        std::function<void(ManualHome&)> change;
        Lines expected;
    };
    const auto move = [](const std::string& from, const std::string& to) {
        ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from;
    };
    // Moves "kept" aside and puts "spare" in its place, so that the rules' path then leads to the
    // other folder.
    const auto swap = [&](ManualHome& home) {
        move(home.at("kept"), home.at("old"));
        move(home.at("spare"), home.at("kept"));
    };
    const std::string excluded = "protected: Путь добавлен в исключения | excluded | no size";
    // Files of four bytes get no line in a disk scan unless a rule refuses them, so the lines show
    // which entry met a working rule. In the first case kept/a does not exist when a is tested,
    // and after the swap kept/b is b: only b is listed.
    const std::vector<Case> cases = {
        {"replaced by a folder that holds the entries",
         "spare",
         swap,
         {"largeFiles complete", "~work/b = " + excluded}},
        {"the folder that holds the entries replaced",
         "kept",
         swap,
         {"largeFiles complete", "~work/a = " + excluded}},
        {"renamed away and back",
         "kept",
         [&](ManualHome& home) {
             move(home.at("kept"), home.at("away"));
             move(home.at("away"), home.at("kept"));
         },
         {"largeFiles complete", "~work/a = " + excluded, "~work/b = " + excluded}},
    };
    for (const Case& c : cases) {
        ManualHome home;
        home.file("work/a");
        home.file("work/b");
        home.folderAt("kept");
        home.folderAt("spare");
        for (const std::string name : {"a", "b"}) {
            // A hard link is a second name of the same file. The rule names a path outside "work",
            // so it can cover an entry only by finding that both names lead to one file, which
            // depends on what "kept" holds at that moment.
            ASSERT_EQ(::link(home.at("work/" + name).c_str(), home.at(c.linksIn + "/" + name).c_str()), 0);
        }
        home.rig.rules.set(
            {test::rule(home.at("kept/a"), Scope::disk), test::rule(home.at("kept/b"), Scope::disk)});
        // The first read is the folder's, the second entry a's, the third entry b's.
        home.rig.rules.onRead([&](int read) {
            if (read == 3) {
                c.change(home);
            }
        });
        EXPECT_EQ(home.describe(home.scan("work", Scope::disk)), c.expected) << c.name;
        // Three reads confirm the moment of the change: one for the folder and one for each entry.
        // With another number, the change at the third read would no longer fall between the two
        // tests.
        EXPECT_EQ(home.rig.rules.reads(), 3) << c.name;
    }
}

// A rule's kept folders go on from one walked folder to the next only where the next
// folder's chain holds the path down to them: here the rule names a folder inside
// "a/r", and "b/c", walked right after "a/r" at the same depth, holds a folder of the
// same name that no rule names. "a" changes its mode as "a/r" is walked, so that the
// rule's folders are read afresh there and kept again below "a/r".
TEST(CleanupServiceManualScan, ARuleBelowOneWalkedFolderIsNotReadBelowTheNext) {
    ManualHome home;
    for (const std::string folder :
         {"work/a", "work/a/r", "work/a/r/s", "work/b", "work/b/c", "work/b/c/s"}) {
        home.folderAt(folder);
    }
    // Sets a known mode first, so that the later 0700 is a real difference whatever mode the
    // folder was made with.
    ASSERT_EQ(::chmod(home.at("work/a").c_str(), 0755), 0);
    home.rig.rules.set({test::rule(home.at("work/a/r/s"), Scope::disk)});
    // Reads: the folder "work", its entries a and b, the folder a, its entry r, the
    // folder b, its entry c, then the folder a/r.
    home.rig.rules.onRead([&](int read) {
        if (read == 8) {
            // The eighth read belongs to a/r itself, so the change falls after "a" was walked and
            // before the entries of a/r are judged. The mode 0700 still lets the owner pass, so
            // nothing is refused for lack of access.
            ASSERT_EQ(::chmod(home.at("work/a").c_str(), 0700), 0);
        }
    });
    const std::string excluded = "protected: Путь добавлен в исключения | excluded | no size";
    // The order shows the walk by levels: both folders of the first level, then r and c, then the
    // two folders named "s". Only the "s" under a/r is excluded; its namesake under b/c must stay
    // view only.
    EXPECT_EQ(home.describe(home.scan("work", Scope::disk)),
              (Lines{"largeFiles complete", "~work/a = " + viewOnly, "~work/b = " + viewOnly,
                     "~work/a/r = " + viewOnly, "~work/b/c = " + viewOnly, "~work/a/r/s = " + excluded,
                     "~work/b/c/s = " + viewOnly}));
}

// A rule's kept folders that go on to the next walked folder are proven again at its
// reads: "kept" is replaced, between the two folders, by one whose rule path names the
// second folder's entry.
TEST(CleanupServiceManualScan, ARuleKeptFromOneWalkedFolderToTheNextIsReadAsItIsThen) {
    const auto move = [](const std::string& from, const std::string& to) {
        ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from;
    };
    ManualHome home;
    home.folderAt("work/f0");
    home.folderAt("work/f1");
    home.file("work/f0/e0");
    home.file("work/f1/e1");
    home.folderAt("kept");
    home.folderAt("kept/sub");
    home.folderAt("spare");
    home.folderAt("spare/sub");
    // The link makes spare/sub/e1 the same file as work/f1/e1. At first kept/sub holds no e1, so
    // the rule finds nothing; it comes to name the entry only when "spare" takes the place of
    // "kept".
    ASSERT_EQ(::link(home.at("work/f1/e1").c_str(), home.at("spare/sub/e1").c_str()), 0);
    home.rig.rules.set({test::rule(home.at("kept/sub/e1"), Scope::disk)});
    // Reads: the folder "work", its entries f0 and f1, the folder f0, its entry e0, then
    // the folder f1.
    home.rig.rules.onRead([&](int read) {
        if (read == 6) {
            move(home.at("kept"), home.at("old"));
            move(home.at("spare"), home.at("kept"));
        }
    });
    const std::string excluded = "protected: Путь добавлен в исключения | excluded | no size";
    // The file e0 has no line because it is small and no rule names it. A line for e1 proves that
    // the rule's path was read again for f1, and not taken from what was known while f0 was
    // walked.
    EXPECT_EQ(home.describe(home.scan("work", Scope::disk)),
              (Lines{"largeFiles complete", "~work/f0 = " + viewOnly, "~work/f1 = " + viewOnly,
                     "~work/f1/e1 = " + excluded}));
}

// Between two entries' checks, while the scan's proofs stand on its watch, a folder
// of a held path is closed to its owner: the walked folder's home, or the folder a
// rule's path passes through. The next entry must be refused as a proof that reads
// every name refuses it, with the same text, and its place recorded as refused.
TEST(CleanupServiceManualScan, AHeldPathClosedBetweenTwoEntriesRefusesTheNextAsAProofByReadingDoes) {
    struct Case {
        const char* name;
        // The folder closed, below the home; "" is the home itself.
        std::string closed;
        Lines expected;
    };
    // In both cases a and b are judged before the folder closes and, being small, get no line. The
    // texts differ in the path they name: the entry itself when the home is closed, but the rule's
    // path kept/c when the rule's folder is, and the denied place follows it.
    const std::vector<Case> cases = {
        {"the home",
         "",
         {"largeFiles complete",
          "~work/c = unavailable: Нет доступа к «~work/c». Разрешите приложению доступ к файлам. | "
          "accessDenied | no size",
          "denied ~work/c"}},
        {"a rule's folder",
         "kept",
         {"largeFiles complete",
          "~work/c = unavailable: Нет доступа к «~kept/c». Разрешите приложению доступ к файлам. | "
          "accessDenied | no size",
          "denied ~kept/c"}},
    };
    for (const Case& c : cases) {
        ManualHome home;
        for (const std::string name : {"a", "b", "c"}) {
            home.file("work/" + name);
        }
        home.folderAt("kept");
        home.file("kept/c");
        // Everything on both paths goes to the unprivileged user, who must own the folder to close
        // it from inside the scan and is then really stopped by mode 0.
        for (const char* path : {"", "work", "work/a", "work/b", "work/c", "kept", "kept/c"}) {
            SORVEL_SKIP_IF_REFUSED(test::giveToUnprivileged(home.at(path)));
        }
        home.age("work");
        home.age("kept");
        home.rig.rules.set({test::rule(home.at("kept/c"), Scope::disk)});
        // Reads: the folder's, then entry a's, b's and c's.
        home.rig.rules.onRead([&](int read) {
            if (read == 4) {
                ASSERT_EQ(::chmod(home.at(c.closed).c_str(), 0), 0);
            }
        });
        const std::string verdict = test::runUnprivileged([&]() -> std::string {
            const Lines lines = home.describe(home.scan("work", Scope::disk));
            std::string got;
            for (const std::string& line : lines) {
                got += line + "\n";
            }
            return lines == c.expected ? "" : "got:\n" + got;
        });
        // Opens the folder again before the verdict is checked, so that a failed comparison does
        // not leave a closed folder behind.
        ASSERT_EQ(::chmod(home.at(c.closed).c_str(), 0755), 0);
        EXPECT_EQ(verdict, "") << c.name;
    }
}

// Covers the walked folder with a mount after it was proven. The path then leads to an a.dmg with
// the same name and content from "other", and the entry must be refused as changed.
TEST(CleanupServiceManualScan, AnEntryOfAHeldFolderCoveredByAMountIsRefused) {
    ManualHome home;
    home.file("work/a.dmg", "image");
    home.folderAt("other");
    home.file("other/a.dmg", "image");
    std::string refusal;
    home.rig.rules.onRead([&](int read) {
        if (read == 2) {
            // The second read is the entry's classification, when "work" is already held. The
            // mount's refusal is only noted here, because a skip would leave this function and not
            // the test.
            refusal = test::bindMount(home.at("other"), home.at("work"));
        }
    });
    const CleanupScanReport report = home.scan("work", Scope::installers);
    if (refusal.empty()) {
        test::unmount(home.at("work"));
    }
    SORVEL_SKIP_IF_REFUSED(refusal);
    EXPECT_EQ(home.describe(report),
              (Lines{"installers complete",
                     "~work/a.dmg = protected: Файл изменился или не прошёл безопасную проверку | "
                     "unsafeFilesystem | no size"}));
}

// The location guard runs again before the classification and before each snapshot,
// after every wait: a Library that comes to be the entry itself (a second name of the
// file) is refused at each of these moments, and only there.
TEST(CleanupServiceManualScan, EveryLocationGuardOfAnEntryRefusesAtItsOwnMoment) {
    const std::string ownFolder =
        "protected: Выберите собственную папку вне Library и Applications | unsafeFilesystem | no size";
    // Reads of one offered entry: the folder's, the classification's, the first
    // snapshot's, the ladder's two, the second snapshot's.
    struct Case {
        const char* name;
        int linkAt;
        int unlinkAt;
    };
    // The link appears at the read just before one guard and is gone by the next read, so a guard
    // that failed to look would let the entry go on. Zero means that the link is not removed, as
    // the last case has no later guard.
    const Case cases[] = {
        {"before the classification", 2, 3},
        {"before the first snapshot", 3, 4},
        {"before the second snapshot", 6, 0},
    };
    for (const Case& c : cases) {
        ManualHome home;
        home.file("work/a.dmg", "image");
        const std::string library = home.at("Library");
        home.rig.rules.onRead([&](int read) {
            if (read == c.linkAt) {
                // Library becomes another name of the entry itself. The guard must therefore
                // compare which file a path leads to, since the entry's own path lies nowhere near
                // Library.
                ASSERT_EQ(::link(home.at("work/a.dmg").c_str(), library.c_str()), 0);
            }
            if (read == c.unlinkAt) {
                ASSERT_EQ(::unlink(library.c_str()), 0);
            }
        });
        EXPECT_EQ(home.describe(home.scan("work", Scope::installers)),
                  (Lines{"installers complete", "~work/a.dmg = " + ownFolder}))
            << c.name;
        // The count stops at the read where the link appeared: 2, 3 or 6. One more read would mean
        // that the entry was refused by a later guard than the one this case aims at.
        EXPECT_EQ(home.rig.rules.reads(), c.linkAt) << c.name << ": refused before the next wait";
    }
}

TEST(CleanupServiceManualScan, AWalkedFolderThatComesToBeLibraryEndsTheScan) {
    ManualHome home;
    home.folderAt("work/sub");
    home.sparse("work/sub/big.bin", largeFile);
    home.age("work/sub");
    home.folderAt("Library");
    std::string refusal;
    // The third read is the subfolder's own, just before it is walked.
    home.rig.rules.onRead([&](int read) {
        if (read == 3) {
            // Mounts the subfolder over Library, so both names lead to the same folder. It was
            // accepted as an entry at the second read and has to be refused now, before its own
            // entries are listed.
            refusal = test::bindMount(home.at("work/sub"), home.at("Library"));
        }
    });
    const CleanupScanReport report = home.scan("work", Scope::disk);
    if (refusal.empty()) {
        test::unmount(home.at("Library"));
    }
    SORVEL_SKIP_IF_REFUSED(refusal);
    // A refused walked folder ends the whole scan instead of costing one item: the category
    // becomes unavailable, "sub" changes to incomplete, and big.bin was never reached.
    EXPECT_EQ(home.describe(report),
              (Lines{"largeFiles unavailable: Выберите собственную папку вне Library и Applications",
                     "~work/sub = " + incomplete + " | no size"}));
}

// A name that is not UTF-8 cannot be reported as it is, so its entry is left out with a warning,
// shown with a replacement character, and the state becomes partial. The 200 MiB file in such a
// folder has no line, while its valid neighbour is still offered.
TEST(CleanupServiceManualScan, ANameThatIsNotTextLeavesTheScanPartial) {
    ManualHome home;
    home.folderAt("work/\xff-folder");
    home.sparse("work/\xff-folder/big.bin", 2 * largeFile);
    home.age("work/\xff-folder");
    home.sparse("work/big.bin", largeFile);
    home.age("work");
    EXPECT_EQ(home.describe(home.scan("work", Scope::disk)),
              (Lines{"largeFiles partial: Часть объектов проверена не полностью",
                     "~work/big.bin = " + selected + " | size 104857600",
                     "warning ~work/\uFFFD-folder: Имя файла не является текстом UTF-8"}));

    // The same rule for a file in the other scope: a bad name costs its own entry, and tool.pkg is
    // offered as usual.
    ManualHome installers;
    installers.file("work/setup\xfe.dmg", "image");
    installers.file("work/tool.pkg", "package");
    EXPECT_EQ(installers.describe(installers.scan("work", Scope::installers)),
              (Lines{"installers partial: Часть объектов проверена не полностью",
                     "~work/tool.pkg = " + selected + " | size 7",
                     "warning ~work/setup\uFFFD.dmg: Имя файла не является текстом UTF-8"}));
}

TEST(CleanupServiceManualScan, ASecondScanWhileOneWaitsInAProbeIsBusy) {
    ManualHome home;
    home.file("work/a.dmg", "image");
    // Holds the first scan inside its probe of a.dmg. Waiting until it is held makes sure that the
    // second scan starts while the first one still owns the gate, with no dependence on timing.
    home.rig.activity->hold(test::Question::manual);
    std::optional<CleanupScanReport> first;
    std::thread running([&] { first = home.scan("work", Scope::installers); });
    home.rig.activity->waitUntilHeld();

    int emissions = 0;
    const CleanupScanReport busy =
        home.scan("work", Scope::disk, [&](const CleanupScanProgress&) { ++emissions; });
    // The release must come before the join, or the join would wait forever. The fatal assertions
    // come after it, since leaving the test with the thread still joinable would end the program;
    // "first" is written by that thread and may be read once it has joined.
    home.rig.activity->release();
    running.join();

    // The busy report keeps the asked scope but has no items, tells no progress and is not filed.
    // Its state stands under "caches", whatever scope was asked for.
    EXPECT_EQ(busy.mode, CleanupScanMode::files);
    EXPECT_EQ(busy.scope, Scope::disk);
    EXPECT_TRUE(busy.items.empty());
    ASSERT_EQ(busy.warnings.size(), 1u);
    EXPECT_EQ(busy.warnings[0].message, "Другая операция очистки ещё выполняется");
    EXPECT_EQ(home.describe(busy), (Lines{"caches unavailable: Другая операция очистки ещё выполняется",
                                          "warning -: Другая операция очистки ещё выполняется"}));
    EXPECT_EQ(emissions, 0);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(Testing::storedReportIDs(home.rig.service), std::vector{first->id})
        << "the busy report is not filed";
    EXPECT_EQ(home.describe(*first),
              (Lines{"installers complete", "~work/a.dmg = " + selected + " | size 5"}));
}

TEST(CleanupServiceManualScan, CancellingFromTheProgressHandlerMarksEverythingIncomplete) {
    ManualHome home;
    // Mode 0646 makes this file a refused item, and "0" sorts before "a", so it already has a
    // verdict when the stop comes. That verdict must turn to incomplete as well.
    home.file("work/0.dmg", "shared", 0646);
    home.file("work/a.dmg", "image");
    // Time moves while a snapshot reads, so that the activity step is reported.
    home.rig.snapshotBoundary = [&](const URL&) {
        home.rig.clock.advance(1s);
    };
    std::stop_source stop;
    const std::string second = home.at("work/a.dmg");
    const CleanupScanReport report = home.scan(
        "work", Scope::installers,
        [&](const CleanupScanProgress& progress) {
            // The stop is asked for from inside the scan's own progress call, as soon as a.dmg is
            // reported. The file gets no line, and no snapshot is left in the filed report.
            if (progress.currentURL && progress.currentURL->path() == second) {
                stop.request_stop();
            }
        },
        stop.get_token());
    EXPECT_EQ(home.describe(report),
              (Lines{"installers partial: Проверка отменена", "~work/0.dmg = " + incomplete + " | no size"}));
    EXPECT_EQ(Testing::storedReferences(home.rig.service, report.id)->first, std::set<std::string>{});
}

TEST(CleanupServiceManualScan, TheDeadlineCountsUntilTheFinalCheckpoint) {
    ManualHome home;
    home.file("work/a.dmg", "image");
    // A clock that jumps past the deadline from its n-th read on.
    std::atomic<int> reads{0};
    // Starts at the largest number, so that the first scan counts its clock reads without a jump.
    // Its total then says where the second scan must jump.
    std::atomic<int> jumpAt{std::numeric_limits<int>::max()};
    const CleanupClock clock = [&] {
        const int read = ++reads;
        // The clock stands still at one hour until the chosen read, then stays 16 seconds later,
        // one second past the walk's limit of 15. Reads are counted from one, and the chosen read
        // is already late.
        return CleanupInstant(std::chrono::hours(1)) + (read >= jumpAt ? 16s : 0s);
    };
    test::ScriptedRules rules;
    const auto scan = [&] {
        // A new service for each scan, over the same home and rules, so that both scans read the
        // clock equally often. The second run relies on that equality.
        CleanupService service(test::treeConfiguration(home.folder / "home"),
                               std::make_shared<test::ScriptedActivityChecker>(), rules.loader(), {}, clock,
                               {}, {});
        return home.describe(
            service.scanManual(URL::fileURL(home.at("work"), true), Scope::installers, {}, {}));
    };
    // An ordinary scan that also measures: if it reads the clock N times, the next one jumps at
    // read N - 2, leaving the last two reads after the deadline too.
    EXPECT_EQ(scan(), (Lines{"installers complete", "~work/a.dmg = " + selected + " | size 5"}));
    // The last two reads are the final checkpoint's heartbeat and the final progress;
    // the one before them is the checkpoint's test of the deadline.
    jumpAt = reads.exchange(0) - 2;
    // The file had been judged in full, as its size shows, yet passing the deadline at the last
    // checkpoint still withdraws the offer.
    EXPECT_EQ(scan(), (Lines{"installers unavailable: Истекло время проверки файлов",
                             "~work/a.dmg = " + incomplete + " | size 5"}));
}

// Every clock read costs 3 ms, so that reading a 100 MiB file (1,600 reads of 64 KiB,
// the clock read twice between each two: the progress heartbeat and the snapshot's own
// bound) takes about 9.6 s of the scan's clock: each offered file is read twice, and
// two of them read for more than twice the walk's 15 seconds.
// The content boundary, called inside each snapshot before the file is read, stands
// for the walk's own time in the snapshot.
TEST(CleanupServiceManualScan, DigestsDoNotSpendTheWalksDeadline) {
    struct Case {
        std::chrono::seconds walkPerSnapshot;
        Lines expected;
    };
    const std::string aOffered = "~work/a.bin = " + selected + " | size 104857600";
    const std::vector<Case> cases = {
        {0s, {"largeFiles complete", aOffered, "~work/b.bin = " + selected + " | size 104857600"}},
        // Four snapshots of 2 s each and the rest of the walk: within the 15 seconds.
        {2s, {"largeFiles complete", aOffered, "~work/b.bin = " + selected + " | size 104857600"}},
        // Four of 4 s pass them, however long the digests took meanwhile.
        {4s,
         {"largeFiles unavailable: Истекло время проверки файлов",
          "~work/a.bin = " + incomplete + " | size 104857600"}},
    };
    // Two files with two snapshots each call the boundary four times. That adds 0, 8 or 16 seconds
    // to the walk, and only 16 is past the limit; the fourth call falls in b.bin, so just a.bin is
    // left in that case's lines.
    for (const Case& c : cases) {
        ManualHome home;
        home.sparse("work/a.bin", largeFile);
        home.sparse("work/b.bin", largeFile);
        home.age("work");
        home.rig.snapshotBoundary = [&](const URL&) {
            home.rig.clock.advance(c.walkPerSnapshot);
        };
        home.rig.clock.advancePerRead(3ms);
        // Reading the clock here costs 3 ms as well, so the measured time includes a little of the
        // measuring itself; the bounds below leave room for it.
        const CleanupInstant start = home.rig.clock.clock()();
        const CleanupScanReport report = home.scan("work", Scope::disk);
        const CleanupDuration spent = home.rig.clock.clock()() - start;
        EXPECT_EQ(home.describe(report), c.expected) << c.walkPerSnapshot.count() << " s";
        // Without added walk time, four digests of 3,200 clock reads at 3 ms take 38.4 seconds,
        // above the 35 asked for. What remains after taking them off is the walk's own share,
        // which must stay below 3 seconds.
        if (c.walkPerSnapshot == 0s) {
            EXPECT_GT(spent, 35s) << "the digests alone took longer than the walk's deadline";
            EXPECT_LT(spent - 4 * 3200 * 3ms, 3s) << "the walk itself took little";
        }
    }
}

// The same clock: 1.6 GiB would take 51,200 reads of the clock, far past a snapshot's
// own 15 seconds (5,000 reads).
TEST(CleanupServiceManualScan, AFileTooLargeToReadWithinItsSnapshotsBoundIsRefusedAlone) {
    ManualHome home;
    home.sparse("work/a.bin", largeFile);
    // Sorted between the other two, so that z.bin is judged after the refusal. An offer for z.bin
    // shows that the time spent on this file ended neither the scan nor the walk's own allowance.
    home.sparse("work/huge.bin", 16 * largeFile);
    home.sparse("work/z.bin", largeFile);
    home.age("work");
    home.rig.clock.advancePerRead(3ms);
    const CleanupScanReport report = home.scan("work", Scope::disk);
    // The state stays complete, since a file refused for its size counts as judged. The bound on
    // clock reads below adds up to 19,800, well under the 51,200 that reading the large file to
    // its end would take alone.
    EXPECT_EQ(home.describe(report),
              (Lines{"largeFiles complete", "~work/a.bin = " + selected + " | size 104857600",
                     "~work/huge.bin = protected: Превышен лимит чтения | unsafeFilesystem | no size",
                     "~work/z.bin = " + selected + " | size 104857600"}));
    // Four reads of 100 MiB, and the large file's read stopped at its bound.
    EXPECT_LT(home.rig.clock.reads.load(), 4 * 3200 + 5'000 + 2'000);
}

TEST(CleanupServiceManualScan, AStopDuringADigestEndsTheScanAsCancelled) {
    ManualHome home;
    home.sparse("work/a.bin", largeFile);
    home.sparse("work/b.bin", largeFile);
    home.age("work");
    // The clock asks for the stop at its 100th read after the second file's content
    // boundary: inside its first digest, which reads the clock at least once per 64 KiB.
    std::stop_source stop;
    const std::string second = home.at("work/b.bin");
    // Below zero means that the second file has not been reached, so clock reads are not counted
    // yet. The boundary sets it to zero, and from then on each read adds one.
    std::atomic<int> sinceBoundary{-1};
    std::atomic<int> afterStop{0};
    const CleanupClock clock = [&] {
        // Tested first, so reads after the stop go into their own counter and the stop is asked
        // for once. The time returned never moves, which rules out a deadline as the reason for
        // the scan's end.
        if (stop.stop_requested()) {
            ++afterStop;
        } else if (sinceBoundary >= 0 && ++sinceBoundary == 100) {
            stop.request_stop();
        }
        return CleanupInstant(std::chrono::hours(1));
    };
    test::ScriptedRules rules;
    CleanupService service(test::treeConfiguration(home.folder / "home"),
                           std::make_shared<test::ScriptedActivityChecker>(), rules.loader(),
                           [&](const URL& url) {
                               // The check for a negative value keeps a later snapshot of the same
                               // file from starting the count again, so the 100 reads are counted
                               // from the first one.
                               if (url.path() == second && sinceBoundary < 0) {
                                   sinceBoundary = 0;
                               }
                           },
                           clock, {}, {});
    const CleanupScanReport report =
        service.scanManual(URL::fileURL(home.at("work"), true), Scope::disk, {}, {}, stop.get_token());
    // a.bin was judged before the stop and keeps its size, but its offer is withdrawn. b.bin was
    // still being read, so it has no line at all.
    EXPECT_EQ(home.describe(report), (Lines{"largeFiles partial: Проверка отменена",
                                            "~work/a.bin = " + incomplete + " | size 104857600"}));
    EXPECT_LT(afterStop.load(), 20) << "the digest stopped at its next read, not after its 1,600";
}

} // namespace
} // namespace sorvel::cleanup_service_manual_scan_test
