/*
 * Checks what a related-files scan reports for one installed application and what it leaves in the
 * ownership store. The tests lay out a bundle and library entries in a temporary folder, inspect
 * the bundle into a record, and pass that record to scanRelatedFiles. The report that comes back
 * holds candidates with a judgement, plus warnings. Confirmed library entries are also saved as
 * observations, which the tests read back through a FilePolicy built on the same configuration.
 * Arrangement has to come before the scan, since the scanner keeps its application inventory from
 * one scan to the next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/applications/ScannerFixture.hpp>
#include <core/stores/OwnershipStore.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>

namespace sorvel::application_related_files_test {
namespace {

using test::eligibilityText;
using test::folderURL;
using test::makeFolder;
using test::warningsOf;
using test::writeFile;

constexpr const char* toolID = "org.example.tool";

// "name | eligibility" per candidate.
std::vector<std::string> judged(const RelatedFilesReport& report) {
    // Lines keep the order of the report, so comparing them with a literal list checks the order
    // of the candidates as well as their judgement.
    std::vector<std::string> lines;
    for (const FileCandidate& candidate : report.candidates) {
        lines.push_back(candidate.name + " | " + eligibilityText(candidate.eligibility));
    }
    return lines;
}

// Uses lstat, so a symbolic link is identified as itself and not as its target. The kind is the
// caller's claim and is not derived from the mode, so a scanner that reports another kind fails
// the comparison.
FileIdentity identityOf(const std::string& path, FileKind kind) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return FileIdentity{status.st_dev, status.st_ino, kind};
}

// Starts each test with Tool.app in the system root and three library entries named after its
// identifier. A plain scan thus gives four candidates: the bundle, caches, preferences and
// container, in that order.
class ApplicationRelatedFilesTest : public test::LeakCheckedTest {
protected:
    ApplicationRelatedFilesTest() {
        test::makeApp(bundlePath, toolID, "Tool");
        caches = fixture.libraryEntry("Caches", toolID, true);
        preferences = fixture.libraryEntry("Preferences", std::string(toolID) + ".plist", false);
        container = fixture.libraryEntry("Containers", toolID, true);
    }

    // Takes the test's own scanner instead of making one, because the inventory cache belongs to
    // the scanner and some tests depend on its state.
    ApplicationRecord record(ApplicationScanner& scanner) {
        return scanner.inspectApplication(folderURL(bundlePath));
    }

    // Must stay declared before bundlePath, whose initializer calls fixture.systemRoot(); members
    // are initialized in the order of their declaration.
    test::ApplicationsFixture fixture;
    std::string bundlePath = fixture.systemRoot() + "/Tool.app";
    std::string caches;
    std::string preferences;
    std::string container;
};

// "{f}" in the expected warnings stands for the case's own temporary folder.
TEST_F(ApplicationRelatedFilesTest, JudgementAndApplicationWideOverrides) {
    struct OverrideCase {
        const char* name;
        // Runs after the standard entries exist and before the scanner is made, so a case
        // describes just its difference from the orderly layout.
        std::function<void(test::ApplicationsFixture&)> arrange;
        std::vector<std::string> expectedCandidates;
        std::vector<std::string> expectedWarnings;
    };
    // Expected list for an override: the bundle itself stays confirmed, while the three library
    // entries take the same reason. The container loses its usual sandbox reason too, which shows
    // that the override replaces an entry's own judgement.
    const auto every = [](const std::string& reason) {
        return std::vector<std::string>{"Tool | confirmed", "org.example.tool | " + reason,
                                        "org.example.tool.plist | " + reason, "org.example.tool | " + reason};
    };
    const std::vector<OverrideCase> cases{
        {"in order",
         [](test::ApplicationsFixture&) {},
         {"Tool | confirmed", "org.example.tool | confirmed", "org.example.tool.plist | confirmed",
          "org.example.tool | ambiguous: Владелец sandbox-контейнера требует отдельного подтверждения"},
         {}},
        {"incomplete inventory",
         [](test::ApplicationsFixture& f) { test::makeSymlink("/nowhere", f.systemRoot() + "/Stray"); },
         every("ambiguous: Инвентаризация приложений неполная"),
         {"- | Связанные файлы недоступны для удаления: инвентаризация приложений неполная"}},
        {"registration unproven",
         [](test::ApplicationsFixture& f) {
             // A bare folder with a bundle's name and nothing in it: the registry names an owner
             // that cannot be verified as an application.
             test::makeFolders(f.folder / "Downloads/Other.app");
             f.registration->answers[toolID] = {folderURL(f.folder / "Downloads/Other.app")};
         },
         every("ambiguous: Регистрация владельца не подтверждена"),
         {"{f}/Downloads/Other.app | Регистрация владельца не подтверждена: Не удалось проверить пакет "
          "приложения"}},
        {"registered bundle of another identifier",
         [](test::ApplicationsFixture& f) {
             // This bundle is well formed but carries another identifier, and it must end in the
             // same judgement and warning as a folder that is no bundle at all.
             test::makeApp(f.folder / "Downloads/Other.app", "org.example.other", "Other");
             f.registration->answers[toolID] = {folderURL(f.folder / "Downloads/Other.app")};
         },
         every("ambiguous: Регистрация владельца не подтверждена"),
         {"{f}/Downloads/Other.app | Регистрация владельца не подтверждена: Не удалось проверить пакет "
          "приложения"}},
        {"incomplete inventory wins over unproven registration",
         [](test::ApplicationsFixture& f) {
             // Both faults are present at once. The entries can show a single reason, and the
             // inventory's is the one expected, yet the warnings still tell of both, the
             // registration first.
             test::makeSymlink("/nowhere", f.systemRoot() + "/Stray");
             f.registration->answers[toolID] = {folderURL(f.folder / "Missing.app")};
         },
         every("ambiguous: Инвентаризация приложений неполная"),
         {"{f}/Missing.app | Регистрация владельца не подтверждена: Файл недоступен: {f}/Missing.app",
          "- | Связанные файлы недоступны для удаления: инвентаризация приложений неполная"}},
        {"two installed copies",
         [](test::ApplicationsFixture& f) { test::makeApp(f.userRoot() + "/Tool.app", toolID, "Tool"); },
         every("protected: Файлы используются несколькими копиями приложения"),
         {}},
        {"a registered copy outside the roots",
         [](test::ApplicationsFixture& f) {
             // The registry names two paths, one of them the copy the inventory already has. The
             // other lies in no scanned root, so the registry is the one source that can reveal
             // the second copy.
             test::makeApp(f.folder / "Downloads/Tool.app", toolID, "Tool");
             f.registration->answers[toolID] = {folderURL(f.folder / "Downloads/Tool.app"),
                                                folderURL(f.systemRoot() + "/Tool.app")};
         },
         every("protected: Файлы используются несколькими копиями приложения"),
         {}},
        {"registered once, the same copy",
         [](test::ApplicationsFixture& f) {
             // The "/./" spells the installed path differently. Compared as plain text it would
             // count as a second copy and turn the entries protected, so the expected confirmed
             // result depends on the two paths being recognized as one.
             f.registration->answers[toolID] = {folderURL(f.systemRoot() + "/./Tool.app")};
         },
         {"Tool | confirmed", "org.example.tool | confirmed", "org.example.tool.plist | confirmed",
          "org.example.tool | ambiguous: Владелец sandbox-контейнера требует отдельного подтверждения"},
         {}},
    };
    for (const OverrideCase& c : cases) {
        // A fresh fixture for each case, since arrange adds bundles, links and registry answers
        // that would otherwise carry over into the next case. The fixture of the test class is not
        // scanned here.
        test::ApplicationsFixture local;
        test::makeApp(local.systemRoot() + "/Tool.app", toolID, "Tool");
        local.libraryEntry("Caches", toolID, true);
        local.libraryEntry("Preferences", std::string(toolID) + ".plist", false);
        local.libraryEntry("Containers", toolID, true);
        c.arrange(local);
        const auto scanner = local.scanner();
        const RelatedFilesReport report = scanner->scanRelatedFiles(
            scanner->inspectApplication(folderURL(local.systemRoot() + "/Tool.app")));
        EXPECT_EQ(judged(report), c.expectedCandidates) << c.name;
        std::vector<std::string> expectedWarnings;
        // Taken by value because the placeholder is replaced in place. The search repeats until
        // none is left: the Missing.app warning holds "{f}" twice, once as its path and once
        // inside its message. The 3 is the length of "{f}".
        for (std::string warning : c.expectedWarnings) {
            for (auto at = warning.find("{f}"); at != std::string::npos; at = warning.find("{f}")) {
                warning.replace(at, 3, local.folder.path());
            }
            expectedWarnings.push_back(warning);
        }
        EXPECT_EQ(warningsOf(report.warnings), expectedWarnings) << c.name;
        // Overridden entries are never recorded.
        const ObservedOwners saved = FilePolicy(local.configuration(), {}).observations();
        // at() throws when the owner is absent, so the owner must be saved even in the cases that
        // record no paths. The count of 2 is the cache and the preferences file; the ambiguous
        // container and the bundle are not among the paths.
        const std::size_t recorded = saved.at(toolID).paths.size();
        EXPECT_EQ(
            recorded,
            std::string(c.name) == "in order" || std::string(c.name).starts_with("registered once") ? 2u : 0u)
            << c.name;
    }
}

TEST_F(ApplicationRelatedFilesTest, CandidatesCarryEvidenceIdentityAndSizes) {
    // Preferences are matched with the ".plist" suffix, so this file must not add a sixth
    // candidate to the five expected below.
    writeFile(fixture.library() + "/Preferences/" + toolID, "no suffix: never looked at");
    makeFolder(fixture.library() + "/Logs");
    // The link's target does not exist, so whatever the report says of this entry has to come from
    // the link itself.
    test::makeSymlink("/nowhere", fixture.library() + "/Logs/" + toolID);
    const auto scanner = fixture.scanner();
    const ApplicationRecord application = record(*scanner);
    const RelatedFilesReport report = scanner->scanRelatedFiles(application);

    // Stops the test on a wrong count, because the checks below index up to 4. The order is
    // bundle, cache, preferences, log link, container.
    ASSERT_EQ(report.candidates.size(), 5u);
    EXPECT_TRUE(report.application.appSize.has_value());
    const FileCandidate& bundle = report.candidates[0];
    EXPECT_EQ(bundle.id, bundlePath);
    EXPECT_EQ(bundle.category, FileCategory::application);
    EXPECT_EQ(bundle.evidence, OwnershipEvidence::applicationBundle(toolID));
    EXPECT_EQ(bundle.identity, identityOf(bundlePath, FileKind::directory));
    // The bundle's size is told in two places, on its candidate and on the report's application
    // record, and the two must agree.
    EXPECT_EQ(bundle.size, report.application.appSize);

    const FileCandidate& cache = report.candidates[1];
    EXPECT_EQ(cache.id, caches);
    EXPECT_EQ(cache.size, 5u);
    EXPECT_FALSE(cache.containsPersonalData);
    // The evidence keeps the searched folder and the matched name apart, here Caches and the
    // identifier, in place of one joined path.
    EXPECT_EQ(cache.evidence,
              OwnershipEvidence::exactBundleIDPath(toolID, folderURL(fixture.library() + "/Caches"), toolID));
    EXPECT_EQ(cache.identity, identityOf(caches, FileKind::directory));

    const FileCandidate& preference = report.candidates[2];
    EXPECT_EQ(preference.category, FileCategory::preferences);
    EXPECT_TRUE(preference.containsPersonalData);
    EXPECT_EQ(preference.name, "org.example.tool.plist");
    EXPECT_EQ(preference.size, 3u);

    const FileCandidate& link = report.candidates[3];
    EXPECT_EQ(link.category, FileCategory::logs);
    EXPECT_EQ(eligibilityText(link.eligibility), "unavailable: Путь недоступен или содержит ссылку");
    // An unavailable entry still carries an identity when it could be examined. Compare
    // EntryThatCannotBeExamined, where the examination itself is refused and the identity is
    // absent.
    EXPECT_EQ(link.identity->kind, FileKind::symbolicLink);
    EXPECT_EQ(link.size, std::nullopt);
    EXPECT_EQ(warningsOf(report.warnings),
              std::vector<std::string>{link.id + " | Размер недоступен или сканирование ограничено"});
    EXPECT_EQ(report.candidates[4].category, FileCategory::container);
}

TEST_F(ApplicationRelatedFilesTest, ProtectedOwnerAndProtectedBundle) {
    // Here the bundle is protected as well, with a reason of its own; in the override cases above
    // it stays confirmed whatever happens to its files.
    test::makeApp(fixture.systemRoot() + "/Apple.app", "com.apple.Thing", "Apple");
    fixture.libraryEntry("Caches", "com.apple.Thing", true);
    const auto scanner = fixture.scanner();
    const RelatedFilesReport report = scanner->scanRelatedFiles(
        scanner->inspectApplication(folderURL(fixture.systemRoot() + "/Apple.app")));
    EXPECT_EQ(judged(report),
              (std::vector<std::string>{"Apple | protected: Защищённый пакет",
                                        "com.apple.Thing | protected: Защищённый или общий объект"}));
}

// A folder mounted at the entry's name (a bind mount keeps the device number) is
// never offered: a removal would empty the mounted tree and then fail to unlink it.
TEST_F(ApplicationRelatedFilesTest, AnEntryThatIsAMountPointIsUnavailable) {
    const std::string support = fixture.libraryEntry("Application Support", toolID, true);
    makeFolder(fixture.folder / "Elsewhere");
    writeFile(fixture.folder / "Elsewhere/kept", "kept");
    SORVEL_SKIP_IF_REFUSED(test::bindMount(fixture.folder / "Elsewhere", support));
    const auto scanner = fixture.scanner();
    const RelatedFilesReport report = scanner->scanRelatedFiles(record(*scanner));
    // Unmounted as soon as the report is in hand: the expectations need the report alone, and the
    // temporary folder should not be cleaned up with a mount still inside it.
    test::unmount(support);
    EXPECT_EQ(
        judged(report),
        (std::vector<std::string>{
            "Tool | confirmed", "org.example.tool | confirmed", "org.example.tool.plist | confirmed",
            "org.example.tool | unavailable: Точка подключения исключена из удаления",
            "org.example.tool | ambiguous: Владелец sandbox-контейнера требует отдельного подтверждения"}));
}

TEST_F(ApplicationRelatedFilesTest, EntryThatCannotBeExamined) {
    ASSERT_EQ(::chmod(fixture.folder.path().c_str(), 0755), 0);
    // Without search permission on Caches, another user cannot examine anything inside it,
    // whatever the mode of the entry itself. The temporary folder is opened just above so that the
    // refusal comes from here and not from higher up.
    ASSERT_EQ(::chmod((fixture.library() + "/Caches").c_str(), 0700), 0);
    const auto scanner = fixture.scanner();
    // Taken before the switch of user, so that the scan below is the one step performed with the
    // lesser rights.
    const ApplicationRecord application = record(*scanner);
    SORVEL_SKIP_IF_REFUSED(test::nobodyRefusal());
    // The callback tells its result as text: an empty string is success, anything else names the
    // check that failed and is shown by the expectation after it.
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        const RelatedFilesReport report = scanner->scanRelatedFiles(application);
        const std::string message = "Нет доступа к пути: " + caches;
        // The size test comes first and short-circuits, so candidates[1] is not touched in a list
        // that is too short. Size, evidence and identity must all be empty, as nothing could be
        // learned of the entry.
        if (report.candidates.size() < 2 ||
            eligibilityText(report.candidates[1].eligibility) != "unavailable: " + message ||
            report.candidates[1].size || report.candidates[1].evidence || report.candidates[1].identity) {
            return "candidate differs";
        }
        const std::vector<std::string> warnings = warningsOf(report.warnings);
        // Looks for single lines instead of comparing the whole list, so further warnings met
        // under the other user do not fail the test.
        const auto has = [&](const std::string& line) {
            return std::ranges::find(warnings, line) != warnings.end();
        };
        if (!has(caches + " | " + message)) {
            return "no access warning";
        }
        if (!has(caches + " | Размер недоступен или сканирование ограничено")) {
            return "no size warning";
        }
        return "";
    });
    EXPECT_EQ(verdict, "");
}

TEST_F(ApplicationRelatedFilesTest, ConfirmedFilesAreRecorded) {
    const FilePolicy policy(fixture.configuration(), {});
    const std::string gone = fixture.library() + "/Logs/" + toolID;
    ObservedOwners before;
    // A stale observation of the same owner: old name, old location, one path that no longer
    // exists and one that exists with another identity. The scan has to treat these two paths
    // differently.
    before.insert_or_assign(toolID, ObservedOwner{toolID,
                                                  "Old name",
                                                  folderURL(fixture.folder / "Old/Tool.app"),
                                                  {{gone, FileIdentity{1, 2, FileKind::directory}},
                                                   {caches, FileIdentity{9, 9, FileKind::directory}}}});
    before.insert_or_assign("org.example.other",
                            ObservedOwner{"org.example.other", "Other", folderURL("/x/Other.app"), {}});
    policy.saveObservations(before);
    const std::string former = fixture.library() + "/Application Support/Zelto";
    makeFolder(former);
    ObservedOwners legacy;
    legacy.insert_or_assign("org.example.former",
                            ObservedOwner{"org.example.former", "Former", folderURL("/y/F.app"), {}});
    // Written directly and not through the policy, because this file lies in the former folder,
    // which the policy is expected to read in addition to its own.
    writeFile(former + "/ownership.json", ownershipDocument(legacy).dump());

    const auto scanner = fixture.scanner();
    const RelatedFilesReport report = scanner->scanRelatedFiles(record(*scanner));
    // The streamed message is evaluated only when the expectation fails, so indexing [0] does not
    // touch an empty list on success.
    EXPECT_TRUE(report.warnings.empty()) << warningsOf(report.warnings)[0];

    const ObservedOwners after = policy.observations();
    const ObservedOwner& tool = after.at(toolID);
    EXPECT_EQ(tool.name, "Tool");
    EXPECT_EQ(tool.applicationURL.path(), bundlePath);
    // Two stored paths and two confirmed ones make three, since caches is in both sets: gone is
    // kept, caches is overwritten, preferences is added.
    EXPECT_EQ(tool.paths.size(), 3u);
    EXPECT_EQ(tool.paths.at(gone), (FileIdentity{1, 2, FileKind::directory})); // kept though gone
    EXPECT_EQ(tool.paths.at(caches), identityOf(caches, FileKind::directory)); // replaced
    EXPECT_EQ(tool.paths.at(preferences), identityOf(preferences, FileKind::file));
    // The container is left out because its judgement is ambiguous. The bundle is confirmed, but
    // it is remembered as applicationURL and not among the paths.
    EXPECT_FALSE(tool.paths.contains(container));
    EXPECT_FALSE(tool.paths.contains(bundlePath));
    EXPECT_TRUE(after.contains("org.example.other"));
    // The former file's entry now lives in the current file too.
    ASSERT_EQ(::unlink((former + "/ownership.json").c_str()), 0);
    EXPECT_TRUE(policy.observations().contains("org.example.former"));
}

TEST_F(ApplicationRelatedFilesTest, UnreadableOwnershipFileIsLeftAlone) {
    struct DamageCase {
        const char* name;
        std::function<void(const std::string&)> damage;
    };
    const std::string file = fixture.ownershipPath();
    // Nothing has been saved yet at this point, so the store's parent folder is made here; cutting
    // at the last slash gives its path.
    test::makeFolders(file.substr(0, file.rfind('/')));
    for (const DamageCase& c : {
             DamageCase{"garbage",
                        [](const std::string& path) {
                            writeFile(path, "{not json");
                        }},
             DamageCase{"truncated",
                        [](const std::string& path) {
                            writeFile(path, R"({"a.b":{"bundle)");
                        }},
             DamageCase{"empty",
                        [](const std::string& path) {
                            // An empty file counts as damaged, not as a store without
                            // observations. A file that does not exist is different: the orderly
                            // case above starts without one and gets no warning.
                            writeFile(path, "");
                        }},
         }) {
        c.damage(file);
        // Read back after the damage and compared again after the scan: the scan must not
        // overwrite a store it could not read, or the observations still in it would be lost.
        const std::string bytes = test::readFile(file);
        const auto scanner = fixture.scanner();
        const RelatedFilesReport report = scanner->scanRelatedFiles(record(*scanner));
        ASSERT_EQ(report.warnings.size(), 1u) << c.name;
        EXPECT_EQ(report.warnings[0].path->path(), file) << c.name;
        EXPECT_TRUE(report.warnings[0].message.starts_with("Сохранённые подтверждения недоступны: "))
            << c.name;
        // A store that cannot be read costs a warning but does not lower the judgement, which
        // rests on the current scan.
        EXPECT_EQ(judged(report)[1], "org.example.tool | confirmed") << c.name;
        EXPECT_EQ(test::readFile(file), bytes) << c.name;
        // Clears the path for the next case and, after the last one, for the folder made at the
        // same path below.
        ASSERT_EQ(::unlink(file.c_str()), 0);
    }

    // A folder in place of the file gives the same kind of warning. The lstat at the end shows
    // that the scan has not replaced it with a file.
    makeFolder(file);
    const auto scanner = fixture.scanner();
    const RelatedFilesReport report = scanner->scanRelatedFiles(record(*scanner));
    ASSERT_EQ(report.warnings.size(), 1u);
    EXPECT_TRUE(report.warnings[0].message.starts_with("Сохранённые подтверждения недоступны: "));
    struct stat status {};
    ASSERT_EQ(::lstat(file.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
}

TEST_F(ApplicationRelatedFilesTest, FailedSaveIsAWarning) {
    // Readable by another user, not writable: the read works, the save fails.
    const auto scanner = fixture.scanner();
    const ApplicationRecord application = record(*scanner);
    // Run for its side effect: it creates the store with the present user's rights, so that the
    // second scan finds a file to read and fails at saving.
    scanner->scanRelatedFiles(application);
    const std::string before = test::readFile(fixture.ownershipPath());
    ASSERT_EQ(::chmod(fixture.folder.path().c_str(), 0755), 0);
    // The scan made the folders of its store with the run's umask.
    const std::string data = fixture.ownershipPath().substr(0, fixture.ownershipPath().rfind('/'));
    // Two cuts at the last slash reach the folder above the store's own. Both folders need search
    // permission for the other user, or the read would fail first and give a different warning.
    ASSERT_EQ(::chmod(data.substr(0, data.rfind('/')).c_str(), 0755), 0);
    ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(fixture.ownershipPath().c_str(), 0644), 0);
    SORVEL_SKIP_IF_REFUSED(test::nobodyRefusal());
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        const RelatedFilesReport report = scanner->scanRelatedFiles(application);
        const std::vector<std::string> warnings = warningsOf(report.warnings);
        // A failed save must not cost the report its candidates: all four are still expected.
        if (report.candidates.size() != 4) {
            return "candidates lost";
        }
        const std::string prefix = fixture.ownershipPath() + " | Не удалось сохранить подтверждения: ";
        // Empty for exactly one warning with the right beginning; otherwise the text tells whether
        // there was no warning or what the last one said.
        return warnings.size() == 1 && warnings[0].starts_with(prefix) ? ""
               : warnings.empty()                                      ? "no warning"
                                                                       : warnings.back();
    });
    EXPECT_EQ(verdict, "");
    // The failed save must leave the previous contents whole, neither truncated nor partly
    // written.
    EXPECT_EQ(test::readFile(fixture.ownershipPath()), before);
}

TEST_F(ApplicationRelatedFilesTest, UnreadableBundleOrCancellationSavesNothing) {
    const auto scanner = fixture.scanner();
    ApplicationRecord application = record(*scanner);
    ApplicationRecord moved = application;
    // A record whose bundle is not on disk: the report has no candidates and no size, and its one
    // warning names the record's own path.
    moved.url = folderURL(fixture.systemRoot() + "/Gone.app");
    const RelatedFilesReport gone = scanner->scanRelatedFiles(moved);
    EXPECT_TRUE(gone.candidates.empty());
    EXPECT_EQ(gone.application.appSize, std::nullopt);
    ASSERT_EQ(gone.warnings.size(), 1u);
    EXPECT_EQ(gone.warnings[0].path, moved.url);

    ApplicationRecord other = application;
    // The bundle exists but its identifier on disk no longer agrees with the record, so the scan
    // cannot simply take the record's word for whose files to look for.
    other.bundleIdentifier = "org.example.different";
    EXPECT_EQ(warningsOf(scanner->scanRelatedFiles(other).warnings),
              std::vector<std::string>{bundlePath + " | Не удалось проверить пакет приложения"});
    EXPECT_FALSE(test::entryExists(fixture.ownershipPath()));

    // Stopped while the registry answers: the bundle stays, nothing is saved.
    std::stop_source stop;
    // Requesting the stop from inside the registry's question fixes the moment of cancellation:
    // the bundle is already judged and the library entries are not yet in the report.
    fixture.registration->onAsk = [&](const std::string&) {
        stop.request_stop();
    };
    const RelatedFilesReport cancelled = scanner->scanRelatedFiles(application, stop.get_token());
    EXPECT_EQ(judged(cancelled), std::vector<std::string>{"Tool | confirmed"});
    // Cancellation comes back as a warning on a partial report, not as an exception, so the caller
    // keeps what was found before the stop.
    EXPECT_EQ(warningsOf(cancelled.warnings), std::vector<std::string>{bundlePath + " | Операция отменена"});
    EXPECT_FALSE(test::entryExists(fixture.ownershipPath()));
}

TEST_F(ApplicationRelatedFilesTest, UsesTheCachedInventoryOrScansOnce) {
    const auto scanner = fixture.scanner();
    const ApplicationRecord application = record(*scanner);
    // Inspecting a single application does not fill the cache; the first scan of related files
    // does.
    EXPECT_FALSE(scanner->cachedInventory());
    scanner->scanRelatedFiles(application);
    ASSERT_TRUE(scanner->cachedInventory());
    EXPECT_EQ(scanner->cachedInventory()->applications.size(), 1u);

    // A copy installed after the cached scan is not seen until the next inventory.
    test::makeApp(fixture.userRoot() + "/Tool.app", toolID, "Tool");
    EXPECT_EQ(judged(scanner->scanRelatedFiles(application))[1], "org.example.tool | confirmed");
    // A full application scan replaces the cached inventory. The same record then gets a different
    // judgement, from confirmed to protected, because there are now two copies.
    scanner->scanApplications();
    EXPECT_EQ(judged(scanner->scanRelatedFiles(application))[1],
              "org.example.tool | protected: Файлы используются несколькими копиями приложения");
}

} // namespace
} // namespace sorvel::application_related_files_test
