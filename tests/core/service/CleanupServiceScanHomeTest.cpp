/*
 * Compares whole scans of a home folder with expected text rows, using scripted activity answers
 * in place of live probes. The first test builds a tree with every root family, adds several kinds
 * of trouble and expects the same table in both scan modes. The second lets an answer change
 * between the two snapshots of one scan and follows the effect from the report into prepare().
 * Both also check that the references stored for a report agree with the items it offers.
 */
#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/descriptor/CleanupDescriptor.hpp>
#include <core/model/CoreError.hpp>
#include <core/service/CleanupServiceScanSupport.hpp>
#include <support/AccountFixtures.hpp>
#include <support/Privileges.hpp>

namespace sorvel::cleanup_service_scan_home_test {
namespace {

using Testing = CleanupServiceTesting;
using Lines = std::vector<std::string>;

// The identifier is also the name of a cache folder and the key of the scripted owner answers, so
// all three must change together.
ApplicationRecord tool() {
    return test::application("com.example.tool", "Tool");
}

// The order of rows counts: items, states, warnings, then denied paths. An item row holds its path
// below the home, its category, its eligibility with the message and a reason code or a dash,
// followed by one last column. A folder can be held back while its children are offered:
// tmp/scratch is too recent, yet tmp/scratch/a and tmp/scratch/b are recommended. Adjacent string
// literals are joined, so a row ends at its comma and not at the line end; a lost comma would
// merge two rows.
const Lines golden{
    "item Library/Caches/Homebrew/downloads | caches | recommended | - | 3",
    "item Library/Caches/com.apple.Music | caches | protected(Личные данные медиатеки сохраняются без "
    "чтения) | "
    "sensitiveData | -",
    "item Library/Caches/com.example.notes | caches | protected(Папка содержит защищённые данные) | "
    "sensitiveData | -",
    "item Library/Caches/com.example.notes/a | caches | recommended | - | 3",
    "item Library/Caches/com.example.notes/b | caches | recommended | - | 3",
    "item Library/Caches/com.example.tool | caches | protected(Владелец используется) | ownerActive | 3",
    "item Library/Caches/go-build | caches | recommended | - | 3",
    "item Library/Caches/loose.bin | caches | recommended | - | 3",
    "item Library/Caches/pip/wheels | caches | recommended | - | 3",
    "item Library/Logs/CoreSimulator | logs | protected(Список открытых файлов недоступен) | handlesUnknown "
    "| -",
    "item Library/Logs/app.log | logs | recommended | - | 3",
    "item Library/Developer/Xcode/DerivedData/App-abcdef | developer | recommended | - | 3",
    "item Library/Developer/CoreSimulator/Caches/dyld | developer | recommended | - | 3",
    "item tmp/old.txt | temporary | recommended | - | 3",
    "item tmp/scratch | temporary | protected(Файлы слишком новые или возраст неизвестен) | tooRecent | -",
    "item tmp/scratch/a | temporary | recommended | - | 3",
    "item tmp/scratch/b | temporary | recommended | - | 3",
    "item .npm/_cacache | developer | recommended | - | 3",
    "item .codex/worktrees/a1/app/build | projectArtifacts | requiresSelection(Артефакты рабочего проекта: "
    "после "
    "удаления потребуется пересборка) | - | 3",
    "item Library/Application Support/Google/Chrome/Default/Code Cache | browsers | unavailable(Нет доступа "
    "к "
    "«~/Library/Application Support/Google/Chrome/Default». Разрешите приложению доступ к файлам.) | "
    "accessDenied | -",
    "item Library/Application Support/Firefox/Profiles/abc.default-release/cache2 | browsers | recommended | "
    "- | 3",
    "state caches | complete",
    "state logs | partial(Список открытых файлов недоступен)",
    "state temporary | complete",
    "state browsers | partial(Часть объектов проверена не полностью)",
    "state developer | partial(Группа sorvelshared общая с другими пользователями)",
    "state protectedAreas | complete",
    "state projectArtifacts | complete",
    "warning .gradle | Группа sorvelshared общая с другими пользователями",
    "warning - | Не удалось полностью проверить использование части файлов. Список открытых файлов "
    "недоступен",
    "denied Library/Application Support/Google/Chrome/Default",
};

// Every root family of the catalog scanned in both modes against scripted snapshots:
// the whole report as one table.
TEST(CleanupServiceScanHome, EveryRootFamilyInOneReport) {
    for (const CleanupScanMode mode : {CleanupScanMode::files, CleanupScanMode::smart}) {
        // Everything is rebuilt for each mode, so the recorded calls and the snapshot count belong
        // to a single scan.
        auto snapshot = std::make_shared<test::ScriptedActivityChecker>();
        // The service holds activity, which counts snapshots and records calls made on itself,
        // while snapshot gives the scripted answers. Keeping them apart lets the test see whether
        // a probe bypassed the snapshot.
        auto activity = std::make_shared<test::ScriptedSnapshottingChecker>(snapshot);
        test::ScanRig scan(activity);
        test::buildEveryRootFamily(scan.home);
        // Trouble of every kind: an owner at work, open files that cannot be listed, a
        // root shared with a group that holds another user and a place the system refuses.
        snapshot->answer(test::Question::owner, "com.example.tool", CleanupProbeState::active());
        // This one answer shows up three times in the table: in the handlesUnknown row, in the
        // partial state of the logs and in the general warning.
        snapshot->observe(scan.home / "Library/Logs/CoreSimulator",
                          CleanupHandleObservation::unavailable("Список открытых файлов недоступен"));
        // Nothing reads this object later, but as a local it lives until the end of the pass and
        // so outlasts the scan.
        const test::SharedTestGroup groups;
        // Mode 0775 gives the group write permission. With the shared group set next, the folder
        // appears as a warning and a partial developer state, not as an item.
        scan.home.folder(".gradle", 0775);
        SORVEL_SKIP_IF_REFUSED(test::giveSharedGroup(scan.home / ".gradle"));
        const URL refused =
            URL::fileURL(scan.home / "Library/Application Support/Google/Chrome/Default", true);
        // Throws for a path inside the Code Cache folder, but the error names the profile folder
        // above it. That is why the item row is about Code Cache while its message and the denied
        // row name Default.
        scan.rig.snapshotBoundary = [&](const URL& url) {
            if (url.path().ends_with("Code Cache/data")) {
                throw CleanupAccessError(refused, EACCES);
            }
        };
        const CleanupScanReport report = scan.scan(mode, {}, {tool()});
        EXPECT_EQ(report.mode, mode);
        EXPECT_EQ(report.scope, ExclusionScope::clean);
        std::vector<URL> roots;
        // The expected roots come from the catalog under the service's own configuration, so the
        // comparison covers their order and adapts when the catalog changes.
        for (const CleanupRecipeRoot& root : CleanupRecipeCatalog::roots(scan.rig.service.configuration())) {
            roots.push_back(root.url);
        }
        EXPECT_EQ(report.roots, roots);
        EXPECT_EQ(scan.lines(report), golden) << rawValue(mode);
        // One snapshot for the evaluations, one for the final check; the service's own
        // checker is asked only where a worktree's provenance is concerned.
        EXPECT_EQ(activity->scanSnapshots(), 2);
        for (const auto& call : activity->calls()) {
            EXPECT_EQ(call.question, test::Question::worktree) << call.path;
        }
        // Gathered from the report itself, so the check ties the stored references to what this
        // report lets a user select, whatever the table says.
        std::set<std::string> offered;
        for (const CleanupCandidate& item : report.items) {
            if (item.eligibility.canSelect()) {
                offered.insert(item.id);
            }
        }
        const auto references = Testing::storedReferences(scan.rig.service, report.id);
        // Asserted because both sets are read through the optional below.
        ASSERT_TRUE(references);
        EXPECT_EQ(references->first, offered);
        EXPECT_EQ(references->second, offered);
    }
}

// The owner starts after the scan's first snapshot: the final check takes the item
// out of every plan, and the rest of the report can still be planned.
TEST(CleanupServiceScanHome, AnOwnerThatStartedDuringTheScanKeepsItsCache) {
    auto before = std::make_shared<test::ScriptedActivityChecker>();
    auto after = std::make_shared<test::ScriptedActivityChecker>();
    // Only the second snapshot reports the owner as active. The first has no scripted answer for
    // it, so the change can be noticed only by the final check.
    after->answer(test::Question::owner, "com.example.tool", CleanupProbeState::active());
    auto activity = std::make_shared<test::SequencedScanSnapshots>(
        std::vector<std::shared_ptr<CleanupActivityChecking>>{before, after});
    test::ScanRig scan(activity);
    scan.oldFile("Library/Caches/com.example.tool/a");
    scan.age("Library/Caches/com.example.tool");
    scan.oldFile("tmp/scratch/a");
    scan.age("tmp/scratch");
    const CleanupScanReport report = scan.scan(CleanupScanMode::files, {}, {tool()});
    // The caches state stays complete although its item is protected: an active owner is a
    // definite answer, not a check that could not be finished.
    EXPECT_EQ(scan.lines(report),
              (Lines{"item Library/Caches/com.example.tool | caches | protected(Владелец используется) | "
                     "ownerActive | 3",
                     "item tmp/scratch | temporary | recommended | - | 3", "state caches | complete",
                     "state logs | complete", "state temporary | complete", "state browsers | complete",
                     "state developer | complete", "state protectedAreas | complete",
                     "state projectArtifacts | complete"}));
    const std::string cache = scan.home / "Library/Caches/com.example.tool";
    const std::string scratch = scan.home / "tmp/scratch";
    const auto references = Testing::storedReferences(scan.rig.service, report.id);
    ASSERT_TRUE(references);
    // The protected cache is absent, in agreement with the refusal from prepare() below.
    EXPECT_EQ(references->first, (std::set<std::string>{scratch}));
    // Written with try and catch because both the kind and the message are examined. FAIL() leaves
    // the test at once if no exception comes.
    try {
        scan.rig.service.prepare(report, {cache});
        FAIL() << "a plan was made for an item the final check refused";
    } catch (const CoreError& error) {
        EXPECT_EQ(error.kind(), CoreError::Kind::invalidSelection);
        EXPECT_STREQ(error.what(), "Выбранные файлы недоступны или не подтверждены");
    }
    // Uses the same report after the refused attempt, which shows that a rejected selection does
    // not use the report up.
    const CleanupRemovalPlan plan = scan.rig.service.prepare(report, {scratch});
    ASSERT_EQ(plan.items.size(), 1U);
    EXPECT_EQ(plan.items[0].id, scratch);
}

} // namespace
} // namespace sorvel::cleanup_service_scan_home_test
