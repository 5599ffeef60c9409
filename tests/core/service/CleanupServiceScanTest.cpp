/*
 * Runs the service's fixed-target scan over a throwaway home and compares the whole report,
 * written as text lines, with the lines expected. A test lays out files, dates them with oldFile
 * and age, scans (in files mode unless told otherwise), and usually drops the categories that
 * ended complete, so that a table shows only items and trouble. Dates matter throughout: an entry
 * just made is judged too recent in the temporary folder, and adding an entry renews its folder's
 * date, so a folder is aged after it is filled. Scripted checkers, measurement hooks and a
 * snapshot hook bring about refusals, partial sizes and cancellations at chosen moments.
 * CleanupServiceTesting then shows what the service has stored once the scan is over.
 */
#include <algorithm>
#include <cerrno>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <core/descriptor/CleanupDescriptor.hpp>
#include <core/service/CleanupServiceScanSupport.hpp>
#include <support/AccountFixtures.hpp>
#include <support/Privileges.hpp>

namespace sorvel::cleanup_service_scan_test {
namespace {

using Testing = CleanupServiceTesting;
using Lines = std::vector<std::string>;
using Phase = CleanupScanProgress::Phase;

constexpr std::string_view cancelled = "Проверка отменена";

// Spells the expected scope out by hand, so the tests do not depend on the service's own mapping.
// Smart and files share the clean scope, which is why the exclusion rules below are made with
// ExclusionScope::clean. The switch has no default, so a compiler that checks switches can point
// out a new mode; the last return is reached only by a value outside the listed modes.
ExclusionScope scopeNamed(CleanupScanMode mode) {
    switch (mode) {
    case CleanupScanMode::projects:
        return ExclusionScope::projects;
    case CleanupScanMode::installers:
        return ExclusionScope::installers;
    case CleanupScanMode::disk:
        return ExclusionScope::disk;
    case CleanupScanMode::smart:
    case CleanupScanMode::files:
        return ExclusionScope::clean;
    }
    return ExclusionScope::all;
}

// Looks the id up among the report ids the service holds at this moment, so it has to be called
// while the rig that made the report is still alive.
bool isFiled(const CleanupService& service, const UUID& id) {
    const auto ids = Testing::storedReportIDs(service);
    return std::ranges::find(ids, id) != ids.end();
}

// Takes the expected roots from the same catalog and configuration the service has, in catalog
// order. Comparing with this list shows that the report passes the roots on whole and in order,
// but it cannot notice a change in the catalog itself.
std::vector<URL> catalogRoots(const CleanupConfiguration& configuration) {
    std::vector<URL> urls;
    for (const CleanupRecipeRoot& root : CleanupRecipeCatalog::roots(configuration)) {
        urls.push_back(root.url);
    }
    return urls;
}

// These three modes need a folder picked by the user, and the plain scan call gives none. The
// result is still a regular report with an id, kept by the service, whose only content is the
// warning asking for a folder.
TEST(CleanupServiceScan, AFolderModeFilesItsOneWarningAndWalksNothing) {
    for (const CleanupScanMode mode :
         {CleanupScanMode::projects, CleanupScanMode::installers, CleanupScanMode::disk}) {
        test::ScanRig scan;
        // Something a files scan would look at, so that the empty roots and the absence of
        // questions below come from the mode and not from an empty home.
        scan.home.folder(".npm/_cacache");
        const CleanupScanReport report = scan.scan(mode);
        EXPECT_EQ(report.mode, mode);
        EXPECT_EQ(report.scope, scopeNamed(mode));
        EXPECT_TRUE(report.roots.empty());
        EXPECT_EQ(scan.lines(report), (Lines{"warning - | Выберите папку для ручного сканирования"}));
        EXPECT_TRUE(isFiled(scan.rig.service, report.id));
        EXPECT_TRUE(scan.rig.activity->calls().empty());
        // Not even the exclusion rules are read: the mode is turned down before any work on paths
        // begins.
        EXPECT_EQ(scan.rig.rules.reads(), 0);
        const auto progress = scan.progress.values();
        // Exactly a start and a finish. The size is asserted first because front() and back() need
        // a filled vector, and with two values they are two different entries.
        ASSERT_EQ(progress.size(), 2U) << rawValue(mode);
        EXPECT_EQ(progress.front().phase, Phase::discovering);
        EXPECT_EQ(progress.back().phase, Phase::finalizing);
        // No operation stays registered after the early end, just as after a full scan.
        EXPECT_FALSE(Testing::operationID(scan.rig.service));
    }
}

// A root is listed in the report even when its folder does not exist, and an absent folder is no
// failure: its category ends complete without a warning. The lines are compared unfiltered here,
// so all seven category states are checked, in declaration order.
TEST(CleanupServiceScan, AnEmptyHomeListsEveryRootAndCompletesEveryCategory) {
    for (const CleanupScanMode mode : {CleanupScanMode::files, CleanupScanMode::smart}) {
        test::ScanRig scan;
        const CleanupScanReport report = scan.scan(mode);
        EXPECT_EQ(report.mode, mode);
        EXPECT_EQ(report.scope, ExclusionScope::clean);
        EXPECT_EQ(report.roots, catalogRoots(scan.rig.service.configuration()));
        // The comparison above takes both sides from the catalog, so a root lost there would go
        // unnoticed; the fixed number catches it. Adding or removing a root for this configuration
        // means changing it here.
        EXPECT_EQ(report.roots.size(), 21U);
        EXPECT_EQ(scan.lines(report),
                  (Lines{"state caches | complete", "state logs | complete", "state temporary | complete",
                         "state browsers | complete", "state developer | complete",
                         "state protectedAreas | complete", "state projectArtifacts | complete"}));
        EXPECT_TRUE(isFiled(scan.rig.service, report.id));
        EXPECT_FALSE(Testing::operationID(scan.rig.service));
    }
}

using test::application;

using test::withoutComplete;

// Counts a question of any kind, but only about exactly this absolute path: a question about a
// folder does not count as one about an entry inside it.
bool asked(const test::ScriptedActivityChecker& checker, const std::string& path) {
    return std::ranges::any_of(
        checker.calls(), [&](const test::ScriptedActivityChecker::Call& call) { return call.path == path; });
}

// Verdict and reason already joined as a report line has them, with the size left off. A case
// appends its own, for example " | -" for a folder that was split or " | 5" for a file of five
// bytes that was measured.
const std::string young = "protected(Файлы слишком новые или возраст неизвестен) | tooRecent";
const std::string sensitiveFolder = "protected(Папка содержит защищённые данные) | sensitiveData";

// One row of the table below: the name is printed when the row fails, and expected holds the
// report lines left once complete categories are dropped.
struct SplitCase {
    const char* name;
    // Receives the whole rig and not just the home, because some rows set exclusion rules, and
    // those need absolute paths known only once the home exists.
    std::function<void(test::ScanRig&)> arrange;
    Lines expected;
};

// A target that cannot go whole gets its own line first and then, where splitting is allowed, one
// line for each entry that may be shown. The rows differ in why the target was refused, since that
// decides whether it is opened at all. A target that was split shows "-" as its size, while one
// that yielded no entries is measured and shows a number.
TEST(CleanupServiceScan, ATargetThatMayNotGoWholeIsJudgedEntryByEntry) {
    const std::vector<SplitCase> cases{
        {"a young folder: the old entries follow it in listing order, the sensitive one is passed over",
         [](test::ScanRig& scan) {
             // oldFile dates the file alone, so the folder made around it stays young. That is the
             // reason it is split while the entries themselves are old enough to go.
             scan.oldFile("tmp/scratch/a");
             scan.oldFile("tmp/scratch/b");
             scan.oldFile("tmp/scratch/c");
             // The name marks it as sensitive, and by name it falls between b and c. That c is
             // still listed shows that the entry is skipped and the loop goes on.
             scan.oldFile("tmp/scratch/b-token");
         },
         {"item tmp/scratch | temporary | " + young + " | -",
          "item tmp/scratch/a | temporary | recommended | - | 3",
          "item tmp/scratch/b | temporary | recommended | - | 3",
          "item tmp/scratch/c | temporary | recommended | - | 3"}},
        {"an empty young folder has no entries: it is measured and keeps its verdict",
         [](test::ScanRig& scan) { scan.home.folder("tmp/empty"); },
         {"item tmp/empty | temporary | " + young + " | 0"}},
        {"a folder holding only a sensitive entry is measured like an empty one",
         [](test::ScanRig& scan) { scan.oldFile("tmp/keys/a-password", "12345"); },
         {"item tmp/keys | temporary | " + young + " | 5"}},
        {"a name that is not text is passed over",
         [](test::ScanRig& scan) {
             scan.oldFile("tmp/scratch/a");
             // The bytes 0xFF and 0xFE never occur in UTF-8, so this name cannot be turned into
             // text for a report. The entry beside it is offered all the same.
             scan.oldFile("tmp/scratch/\xff\xfe");
         },
         {"item tmp/scratch | temporary | " + young + " | -",
          "item tmp/scratch/a | temporary | recommended | - | 3"}},
        {"a cache folder with a sensitive entry is split the same way",
         [](test::ScanRig& scan) {
             scan.oldFile("Library/Caches/com.example.tool/a");
             scan.oldFile("Library/Caches/com.example.tool/session.db");
             // Aged last, since creating the two files renewed the folder's date. With the folder
             // old, the sensitive entry is the reason left for refusing it.
             scan.age("Library/Caches/com.example.tool");
         },
         {"item Library/Caches/com.example.tool | caches | " + sensitiveFolder + " | -",
          "item Library/Caches/com.example.tool/a | caches | recommended | - | 3"}},
        {"a rule inside the folder: the rest is still offered",
         [](test::ScanRig& scan) {
             scan.oldFile("tmp/scratch/a");
             scan.oldFile("tmp/scratch/b");
             scan.age("tmp/scratch");
             // The rule names b alone, yet the folder is reported as excluded too, because
             // deleting it would take b along. Splitting then separates the two: a is recommended
             // and b carries the exclusion itself.
             scan.rig.rules.set({test::rule(scan.home / "tmp/scratch/b", ExclusionScope::clean)});
         },
         {"item tmp/scratch | temporary | protected(Путь добавлен в исключения) | excluded | -",
          "item tmp/scratch/a | temporary | recommended | - | 3",
          "item tmp/scratch/b | temporary | protected(Путь добавлен в исключения) | excluded | -"}},
        {"an excluded folder is not opened",
         [](test::ScanRig& scan) {
             scan.oldFile("tmp/scratch/a");
             scan.age("tmp/scratch");
             // Here the rule covers the folder itself, so everything inside is covered as well.
             // There is a single line and none for a, although a is old enough to go.
             scan.rig.rules.set({test::rule(scan.home / "tmp/scratch", ExclusionScope::clean)});
         },
         {"item tmp/scratch | temporary | protected(Путь добавлен в исключения) | excluded | -"}},
        {"a young file is no folder to split",
         [](test::ScanRig& scan) { scan.home.file("tmp/fresh.txt", "hello"); },
         {"item tmp/fresh.txt | temporary | " + young + " | 5"}},
        {"DerivedData with a hard link inside: the other entries are still offered",
         [](test::ScanRig& scan) {
             const std::string folder = "Library/Developer/Xcode/DerivedData/App-abc/";
             scan.oldFile(folder + "a");
             scan.oldFile(folder + "b");
             // b and c become two names of one inode, so both have a link count of 2 and both are
             // protected, while a keeps a count of 1 and is offered. c needs no dating because it
             // shares b's times. A failed ASSERT leaves only this lambda; the scan below would
             // still run.
             ASSERT_EQ(::link((scan.home / (folder + "b")).c_str(), (scan.home / (folder + "c")).c_str()), 0);
             // Has to follow the link call, which adds an entry and so renews the folder's date.
             scan.age(folder);
         },
         {"item Library/Developer/Xcode/DerivedData/App-abc | developer | protected(Жёсткие ссылки защищены) "
          "| "
          "unsafeFilesystem | -",
          "item Library/Developer/Xcode/DerivedData/App-abc/a | developer | recommended | - | 3",
          "item Library/Developer/Xcode/DerivedData/App-abc/b | developer | protected(Жёсткие ссылки "
          "защищены) | "
          "unsafeFilesystem | -",
          "item Library/Developer/Xcode/DerivedData/App-abc/c | developer | protected(Жёсткие ссылки "
          "защищены) | "
          "unsafeFilesystem | -"}},
        {"the same hard link in a cache that is no build product: not split",
         [](test::ScanRig& scan) {
             // The same three names and the same link as in the row before, only in another place.
             // The single expected line shows that a hard link leads to a split in DerivedData but
             // not in an ordinary cache folder.
             const std::string folder = "Library/Caches/com.example.tool/";
             scan.oldFile(folder + "a");
             scan.oldFile(folder + "b");
             ASSERT_EQ(::link((scan.home / (folder + "b")).c_str(), (scan.home / (folder + "c")).c_str()), 0);
             scan.age(folder);
         },
         {"item Library/Caches/com.example.tool | caches | protected(Жёсткие ссылки защищены) | "
          "unsafeFilesystem | "
          "-"}},
        {"a target the catalog decided itself is never opened",
         [](test::ScanRig& scan) {
             // Both entries are old and the folder is young, which elsewhere would lead to a
             // split. The catalog's verdict comes first: the reason is the media data, not the
             // age, and no entry gets a line.
             scan.oldFile("Library/Caches/com.apple.Music/a");
             scan.oldFile("Library/Caches/com.apple.Music/b-session");
         },
         {"item Library/Caches/com.apple.Music | caches | protected(Личные данные медиатеки сохраняются без "
          "чтения) | "
          "sensitiveData | -"}},
    };
    for (const SplitCase& c : cases) {
        // A fresh home, rule set and checker for each row, so that files, rules and recorded
        // questions of one row cannot reach the next.
        test::ScanRig scan;
        c.arrange(scan);
        const CleanupScanReport report = scan.scan();
        EXPECT_EQ(withoutComplete(scan.lines(report)), c.expected) << c.name;
        // A missing line only proves that a passed-over entry was not reported. This checks, in
        // every row, that the activity checker was never asked about such a name either.
        for (const test::ScriptedActivityChecker::Call& call : scan.rig.activity->calls()) {
            EXPECT_FALSE(call.path.find("token") != std::string::npos ||
                         call.path.find("password") != std::string::npos ||
                         call.path.find("session") != std::string::npos ||
                         call.path.find('\xff') != std::string::npos)
                << c.name << ": " << call.path;
        }
    }
}

// A home below a folder whose name marks protected data: no root on that path is
// listed, so no folder in it is judged or split into its entries.
TEST(CleanupServiceScan, ATargetOnAProtectedPathIsNeverSplit) {
    // The service takes the backup folder as its home, while the rig and its report lines still
    // start from the folder above. That is why the paths below carry the "backup/" prefix.
    test::ScanRig scan([](const std::string& home) { return test::catalogConfiguration(home + "/backup"); });
    scan.home.folder("backup", 0700);
    scan.oldFile("backup/tmp/scratch/a");
    scan.oldFile("backup/tmp/scratch/b");
    scan.oldFile("backup/Library/Caches/com.example.tool/a");
    scan.oldFile("backup/Library/Caches/com.example.tool/b");
    const CleanupScanReport report = scan.scan();
    const std::string refused = "Файл изменился или не прошёл безопасную проверку";
    // Only the two roots with folders on disk are refused, each with a category state and a
    // warning of its own. There are no item lines, although old entries lie in both places.
    EXPECT_EQ(withoutComplete(scan.lines(report)),
              (Lines{"state caches | partial(" + refused + ")", "state temporary | partial(" + refused + ")",
                     "warning backup/Library/Caches | " + refused, "warning backup/tmp | " + refused}));
    // The entries were not even asked about, so the refusal comes before any judging and not after
    // it.
    EXPECT_FALSE(asked(*scan.rig.activity, scan.home / "backup/tmp/scratch/a"));
    EXPECT_FALSE(asked(*scan.rig.activity, scan.home / "backup/Library/Caches/com.example.tool/a"));
}

// An entry that may not be deleted, deep inside a target, keeps the whole target.
TEST(CleanupServiceScan, AnUndeletableEntryInsideATargetKeepsIt) {
    for (const bool appendOnly : {false, true}) {
        SCOPED_TRACE(appendOnly ? "an append-only folder" : "an immutable file");
        test::ScanRig scan;
        scan.oldFile("Library/Caches/com.example.tool/a");
        scan.oldFile("Library/Caches/com.example.tool/deep/b");
        // Dates are set before the flags, because Linux refuses to set explicit times on an
        // immutable or append-only inode. The inner folder is dated as well, so that age cannot be
        // the reason for the verdict.
        scan.age("Library/Caches/com.example.tool/deep");
        scan.age("Library/Caches/com.example.tool");
        const std::string flagged = scan.home / "Library/Caches/com.example.tool/deep";
        // The append-only flag goes on the folder deep, the immutable flag on the file b inside
        // it. Setting either on Linux usually takes a privilege the test run may lack.
        SORVEL_SKIP_IF_REFUSED(appendOnly ? test::setAppendOnly(flagged, true)
                                          : test::setImmutable(flagged + "/b", true));
        const CleanupScanReport report = scan.scan();
        // One line only: the target is not split, so the old and unflagged entry a is not offered
        // separately.
        EXPECT_EQ(withoutComplete(scan.lines(report)),
                  Lines{"item Library/Caches/com.example.tool | caches | protected(Флаги файловой системы "
                        "запрещают удаление объекта) | unsafeFilesystem | -"});
    }
}

// Splitting goes down level by level and has to keep to the configured depth by itself. With a
// limit of 2 the target is level 0, b is level 1 and b/b is level 2; each gets its line. The next
// b would be level 3, so the target ends there with a warning and a partial category, and the
// lines already booked stay.
TEST(CleanupServiceScan, SplittingDeeperThanTheDepthLimitEndsOnlyThatCatalogTarget) {
    // Each level holds a sensitive entry that sorts first, so every evaluation stops
    // there before its walk could reach the depth limit itself.
    test::ScanRig scan(std::make_shared<test::ScriptedActivityChecker>(), {}, 2);
    scan.home.file(".npm/_cacache/a-session");
    scan.home.file(".npm/_cacache/b/a-session");
    scan.home.file(".npm/_cacache/b/b/a-session");
    scan.oldFile(".npm/_cacache/b/b/b/f");
    // A second target in the same category. Its recommended line proves that the limit ended the
    // first target and not the root.
    scan.oldFile(".npm/_prebuilds/p");
    scan.age(".npm/_prebuilds");
    const CleanupScanReport report = scan.scan();
    EXPECT_EQ(withoutComplete(scan.lines(report)),
              (Lines{"item .npm/_cacache | developer | " + sensitiveFolder + " | -",
                     "item .npm/_cacache/b | developer | " + sensitiveFolder + " | -",
                     "item .npm/_cacache/b/b | developer | " + sensitiveFolder + " | -",
                     "item .npm/_prebuilds | developer | recommended | - | 3",
                     "state developer | partial(Превышена максимальная глубина проверки)",
                     "warning .npm/_cacache | Превышена максимальная глубина проверки"}));
    // The folder past the limit is given up before any question about it, not judged and then
    // dropped.
    EXPECT_FALSE(asked(*scan.rig.activity, scan.home / ".npm/_cacache/b/b/b"));
}

// Unlike the test above, there is no sensitive entry to end the evaluation early, so the walk
// itself runs into the limit: z lies three levels below the target and the limit is 1. The outcome
// is an item with a verdict, not an aborted target. Its size reads "-+", no number but marked
// partial, since the two are written independently.
TEST(CleanupServiceScan, AnItemStoppedByTheWalkLimitIsWarnedAboutUnderItsTarget) {
    test::ScanRig scan(std::make_shared<test::ScriptedActivityChecker>(), {}, 1);
    scan.oldFile(".npm/_cacache/x/y/z");
    scan.age(".npm/_cacache");
    const CleanupScanReport report = scan.scan();
    EXPECT_EQ(withoutComplete(scan.lines(report)),
              (Lines{"item .npm/_cacache | developer | protected(Превышена максимальная глубина проверки) | "
                     "enumerationLimit | -+",
                     "state developer | partial(Часть объектов проверена не полностью)",
                     "warning .npm/_cacache | Превышена максимальная глубина проверки"}));
}

TEST(CleanupServiceScan, APartialEvaluationKeepsItsCategoryPartialWhateverFollows) {
    auto checker = std::make_shared<test::ScriptedActivityChecker>();
    // Only the first tool has an active owner, so the two targets take different ways to their
    // size.
    checker->answer(test::Question::owner, "com.a.tool", CleanupProbeState::active());
    // Reports a partial size for com.a.tool alone. The expected lines show 7+ for that protected
    // item, but 3 for com.b.tool, so the recommended item's size is the three bytes in its file
    // and not the 7 of this hook.
    test::ScanRig scan(checker, [](const URL& url, const CleanupConfiguration&) {
        return CleanupInventory::Measurement{7, url.path().ends_with("com.a.tool"), std::nullopt};
    });
    for (const std::string name : {"com.a.tool", "com.b.tool"}) {
        scan.oldFile("Library/Caches/" + name + "/a");
        scan.age("Library/Caches/" + name);
    }
    const CleanupScanReport report = scan.scan(
        CleanupScanMode::files, {}, {application("com.a.tool", "A"), application("com.b.tool", "B")});
    // The second target ends without trouble after the partial one, and the category must still
    // read partial: a later good result does not overwrite it.
    EXPECT_EQ(
        withoutComplete(scan.lines(report)),
        (Lines{
            "item Library/Caches/com.a.tool | caches | protected(Владелец используется) | ownerActive | 7+",
            "item Library/Caches/com.b.tool | caches | recommended | - | 3",
            "state caches | partial(Часть объектов проверена не полностью)"}));
}

TEST(CleanupServiceScan, AFolderWithoutEntriesWhoseMeasurementIsPartialMarksItsCategory) {
    // The hook gives the same answer for every place. An empty folder measured by the ordinary
    // walk has size 0, as in the table above, so the 9 and the "+" can only come from here.
    test::ScanRig scan(std::make_shared<test::ScriptedActivityChecker>(),
                       [](const URL&, const CleanupConfiguration&) {
                           return CleanupInventory::Measurement{9, true, std::nullopt};
                       });
    scan.home.folder("tmp/empty");
    const CleanupScanReport report = scan.scan();
    EXPECT_EQ(withoutComplete(scan.lines(report)),
              (Lines{"item tmp/empty | temporary | " + young + " | 9+",
                     "state temporary | partial(Часть объектов проверена не полностью)"}));
}

TEST(CleanupServiceScan, ARefusedPlaceIsListedOnceAndMarksItsItemAndCategory) {
    test::ScanRig scan;
    for (const std::string name : {"a", "b"}) {
        scan.oldFile("tmp/" + name + "/x");
        scan.age("tmp/" + name);
    }
    // Both snapshots are refused at one place, as when a shared folder is closed.
    const URL refused = URL::fileURL(scan.home / "tmp", true);
    // Throws from inside the evaluation of both targets but names the shared parent each time. The
    // two errors therefore report one place, neither of the files being read.
    scan.rig.snapshotBoundary = [&](const URL& url) {
        if (url.path().ends_with("/x")) {
            throw CleanupAccessError(refused, EACCES);
        }
    };
    const CleanupScanReport report = scan.scan();
    const Lines lines = withoutComplete(scan.lines(report));
    // Checked before the lines are indexed: two items, one state and one denied place. A place
    // booked once per error would make five.
    ASSERT_EQ(lines.size(), 4U) << ::testing::PrintToString(lines);
    // Only the start and the end of the line are compared, leaving the wording of the access error
    // between the brackets open.
    EXPECT_TRUE(lines[0].starts_with("item tmp/a | temporary | unavailable(")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(") | accessDenied | -")) << lines[0];
    EXPECT_EQ(lines[2], "state temporary | partial(Часть объектов проверена не полностью)");
    EXPECT_EQ(lines[3], "denied tmp");
    EXPECT_EQ(report.accessDeniedPaths, (std::vector<URL>{refused}));
}

// One root is made unacceptable while another holds an ordinary old target. The failure must show
// up as a partial category and a warning on the root, and must not stop the rest of the scan.
TEST(CleanupServiceScan, AFailingRootIsBookedAndTheOtherRootsAreStillScanned) {
    test::ScanRig scan;
    scan.oldFile("tmp/scratch/a");
    scan.age("tmp/scratch");
    // Old content that would be offered if the root were accepted; the three lines expected below
    // leave no room for it.
    scan.oldFile(".npm/_cacache/a");
    scan.age(".npm/_cacache");
    // Shared with a group that holds another user: the root is not the user's alone.
    const test::SharedTestGroup groups;
    // The folder already exists through the file above; this call opens it to its group, and only
    // afterwards is the group changed to a shared one.
    scan.home.folder(".npm", 0775);
    SORVEL_SKIP_IF_REFUSED(test::giveSharedGroup(scan.home / ".npm"));
    const CleanupScanReport report = scan.scan();
    const Lines lines = withoutComplete(scan.lines(report));
    ASSERT_EQ(lines.size(), 3U) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "item tmp/scratch | temporary | recommended | - | 3");
    EXPECT_TRUE(lines[1].starts_with("state developer | partial(")) << lines[1];
    const std::string reason = lines[1].substr(std::string("state developer | partial(").size());
    // The state and the warning must give the same reason, whatever its wording. The text after
    // "partial(" still ends with the closing bracket, so "X)" is cut to "X" before comparing.
    EXPECT_EQ(lines[2], "warning .npm | " + reason.substr(0, reason.size() - 1));
}

// The rig's default checker offers no scan snapshots, so the questions go to the checker itself,
// and they are found in its own record.
TEST(CleanupServiceScan, WithoutSnapshotsEveryItemIsJudgedByTheServiceItself) {
    test::ScanRig scan;
    scan.oldFile("tmp/scratch/a");
    scan.age("tmp/scratch");
    const CleanupScanReport report = scan.scan();
    EXPECT_EQ(withoutComplete(scan.lines(report)),
              (Lines{"item tmp/scratch | temporary | recommended | - | 3"}));
    EXPECT_TRUE(asked(*scan.rig.activity, scan.home / "tmp/scratch"));
    // The check is entered once; a slow scan (a busy machine, a sanitizer) may repeat
    // the phase in the throttled updates that follow within it.
    int entered = 0;
    std::optional<Phase> previous;
    for (const CleanupScanProgress& p : scan.progress.values()) {
        // Counts entries into the phase, not values: discovering, checking, checking, finalizing
        // gives 1. The empty optional at the start lets a very first value count as well.
        entered += p.phase == Phase::checkingActivity && previous != Phase::checkingActivity ? 1 : 0;
        previous = p.phase;
    }
    EXPECT_EQ(entered, 1);
}

TEST(CleanupServiceScan, WithSnapshotsTheServiceItselfIsNeverAskedAndTheItemsAreCheckedAgain) {
    auto scanSnapshot = std::make_shared<test::ScriptedActivityChecker>();
    auto finalSnapshot = std::make_shared<test::ScriptedActivityChecker>();
    // The first snapshot serves the evaluations and the second the final check. The sequence
    // repeats its last one when asked again, so it is the count of 2 below that rules out a third
    // request.
    auto activity = std::make_shared<test::SequencedScanSnapshots>(
        std::vector<std::shared_ptr<CleanupActivityChecking>>{scanSnapshot, finalSnapshot});
    test::ScanRig scan(activity);
    scan.oldFile("tmp/scratch/a");
    scan.age("tmp/scratch");
    const CleanupScanReport report = scan.scan();
    EXPECT_EQ(withoutComplete(scan.lines(report)),
              (Lines{"item tmp/scratch | temporary | recommended | - | 3"}));
    EXPECT_EQ(activity->handedOut(), 2U);
    // The checker that hands out the snapshots is a scripted checker too, and its empty record
    // shows that no question bypassed them.
    EXPECT_TRUE(activity->calls().empty());
    EXPECT_TRUE(asked(*scanSnapshot, scan.home / "tmp/scratch"));
    EXPECT_TRUE(asked(*finalSnapshot, scan.home / "tmp/scratch"));
    const auto references = Testing::storedReferences(scan.rig.service, report.id);
    ASSERT_TRUE(references);
    // Both stored sets hold the one recommended item, which came through the final check; after a
    // cancelled scan they are empty.
    EXPECT_EQ(references->first, (std::set<std::string>{scan.home / "tmp/scratch"}));
    EXPECT_EQ(references->second, (std::set<std::string>{scan.home / "tmp/scratch"}));
    // The caller sees the start, the activity phase before each snapshot and the finish.
    const auto values = scan.progress.values();
    // The four places looked at below are distinct only from four values on: with exactly four
    // they are indices 0, 1, 2 and 3. Throttled updates in the middle may add more.
    ASSERT_GE(values.size(), 4U);
    EXPECT_EQ(values[0].phase, Phase::discovering);
    EXPECT_EQ(values[1].phase, Phase::checkingActivity);
    EXPECT_EQ(values[values.size() - 2].phase, Phase::checkingActivity);
    EXPECT_EQ(values.back().phase, Phase::finalizing);
}

// Two causes run through five items: open files that cannot be listed, and an owner that cannot be
// determined. The warnings are gathered per reason, so there are two and not five. The build
// product is left to the user's choice and keeps its size of 3, while the other items are
// protected, and its category gets the general partial text in place of the reason.
TEST(CleanupServiceScan, UsageThatCouldNotBeCheckedIsSummarisedPerReason) {
    auto checker = std::make_shared<test::ScriptedActivityChecker>();
    checker->observe(CleanupHandleObservation::unavailable("Список открытых файлов недоступен"));
    checker->answer(test::Question::owner, CleanupProbeState::unknown("Владелец не найден"));
    test::ScanRig scan(checker);
    for (const std::string folder :
         {"Library/Logs/app", "tmp/scratch", "Library/Developer/Xcode/DerivedData/App-abc",
          "Library/Caches/com.example.tool"}) {
        scan.oldFile(folder + "/a");
        scan.age(folder);
    }
    // The second log folder is refused by its owner question, after one refused by
    // its open files: the category keeps the first reason.
    scan.oldFile("Library/Logs/com.example.tool/a");
    scan.age("Library/Logs/com.example.tool");
    const CleanupScanReport report =
        scan.scan(CleanupScanMode::files, {}, {application("com.example.tool", "Tool")});
    const std::string limited =
        "requiresSelection(Не удалось полностью проверить использование файлов. Требуется ваш выбор. Список "
        "открытых файлов недоступен) | handlesUnknown | 3";
    EXPECT_EQ(
        withoutComplete(scan.lines(report)),
        (Lines{
            "item Library/Caches/com.example.tool | caches | protected(Владелец не найден) | "
            "ownerActivityUnknown | -",
            "item Library/Logs/app | logs | protected(Список открытых файлов недоступен) | handlesUnknown | "
            "-",
            "item Library/Logs/com.example.tool | logs | protected(Владелец не найден) | "
            "ownerActivityUnknown "
            "| -",
            "item Library/Developer/Xcode/DerivedData/App-abc | developer | " + limited,
            "item tmp/scratch | temporary | protected(Список открытых файлов недоступен) | handlesUnknown | "
            "-",
            "state caches | partial(Владелец не найден)",
            "state logs | partial(Список открытых файлов недоступен)",
            "state temporary | partial(Список открытых файлов недоступен)",
            "state developer | partial(Часть объектов проверена не полностью)",
            "warning - | Не удалось полностью проверить использование части файлов. Список открытых файлов "
            "недоступен",
            "warning - | Не удалось полностью проверить использование части файлов. Владелец не найден"}));
}

TEST(CleanupServiceScan, OnlyTheUsageOfItemsLeftToTheUserSaysNothingMoreInItsWarning) {
    auto checker = std::make_shared<test::ScriptedActivityChecker>();
    checker->observe(CleanupHandleObservation::unavailable("Список открытых файлов недоступен"));
    test::ScanRig scan(checker);
    // The only item here is in the developer category, with the same unreadable list of open files
    // as above. The warning now stops after its general sentence, without the reason appended.
    scan.oldFile(".npm/_cacache/a");
    scan.age(".npm/_cacache");
    const CleanupScanReport report = scan.scan();
    const Lines lines = withoutComplete(scan.lines(report));
    // back() on an empty vector is undefined, so an empty report has to end the test here.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "warning - | Не удалось полностью проверить использование части файлов.");
}

TEST(CleanupServiceScan, ACancellationDuringAnEvaluationEndsTheScanAndFilesNoSnapshot) {
    auto checker = std::make_shared<test::ScriptedActivityChecker>();
    test::ScanRig scan(checker);
    for (const std::string folder : {"Library/Caches/com.example.tool", "tmp/scratch", ".npm/_cacache"}) {
        scan.oldFile(folder + "/a");
        scan.age(folder);
    }
    // Set before the worker starts, so that the first such question is sure to be held. The caches
    // target is the one judged first, which leaves the other two folders as proof that nothing
    // further is visited.
    checker->hold(test::Question::observation);
    std::stop_source stop;
    std::optional<CleanupScanReport> report;
    // The lambda takes no token, so the thread's own stop source plays no part: the scan watches
    // the token passed to it. The report is declared before the worker and so outlives it.
    std::jthread worker([&] { report = scan.scan(CleanupScanMode::files, stop.get_token()); });
    checker->waitUntilHeld();
    // The stop has to come before the release. The other way round, the evaluation could finish
    // and the scan move on before it noticed the request. Joining afterwards makes the report
    // readable from this thread.
    stop.request_stop();
    checker->release();
    worker.join();
    ASSERT_TRUE(report);
    // Compared unfiltered, so it also shows that categories never reached have no state line at
    // all, not even a complete one. The cancelled target and its root each leave a warning.
    EXPECT_EQ(scan.lines(*report), (Lines{"state caches | partial(Проверка отменена)",
                                          "state protectedAreas | partial(Проверка отменена)",
                                          "warning Library/Caches/com.example.tool | Операция отменена",
                                          "warning Library/Caches | Операция отменена"}));
    EXPECT_FALSE(asked(*checker, scan.home / "tmp/scratch"));
    const auto references = Testing::storedReferences(scan.rig.service, report->id);
    ASSERT_TRUE(references);
    EXPECT_TRUE(references->first.empty());
    EXPECT_TRUE(references->second.empty());
    EXPECT_FALSE(Testing::operationID(scan.rig.service));
}

// An item booked before the cancellation stays in the report, but its verdict becomes unavailable,
// since the scan it belongs to did not finish. The size of 3 measured earlier is kept.
TEST(CleanupServiceScan, ACancelledScanTakesBackEveryVerdictAndKeepsEveryOtherField) {
    auto checker = std::make_shared<test::ScriptedActivityChecker>();
    test::ScanRig scan(checker);
    scan.oldFile("tmp/a/x");
    scan.age("tmp/a");
    scan.oldFile("tmp/b/x");
    scan.age("tmp/b");
    std::stop_source stop;
    // Cancelled inside the second target's evaluation, once the first is booked.
    scan.rig.snapshotBoundary = [&](const URL& url) {
        // The hook runs within the scan, so the stop lands at an exact point without a second
        // thread or a held question. By then a has been booked and b has not.
        if (url.path().ends_with("tmp/b")) {
            stop.request_stop();
        }
    };
    const std::optional<CleanupScanReport> report = scan.scan(CleanupScanMode::files, stop.get_token());
    EXPECT_EQ(
        withoutComplete(scan.lines(*report)),
        (Lines{"item tmp/a | temporary | unavailable(Проверка отменена) | incompleteScan | 3",
               "state caches | partial(Проверка отменена)", "state logs | partial(Проверка отменена)",
               "state temporary | partial(Проверка отменена)", "state developer | partial(Проверка отменена)",
               "state protectedAreas | partial(Проверка отменена)", "warning tmp/b | Операция отменена",
               "warning tmp | Операция отменена"}));
    ASSERT_FALSE(report->items.empty());
    // Name, id and modification date do not appear in the text lines, so they are checked on the
    // item itself.
    EXPECT_EQ(report->items[0].name, "a");
    EXPECT_EQ(report->items[0].id, scan.home / "tmp/a");
    EXPECT_TRUE(report->items[0].modifiedAt);
}

} // namespace
} // namespace sorvel::cleanup_service_scan_test
