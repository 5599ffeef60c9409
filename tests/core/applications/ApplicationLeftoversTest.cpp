/*
 * Checks what the scan for leftovers reports about library entries whose application is gone: how
 * entries are grouped by identifier, when absence counts as proven, and how one entry is judged. A
 * test puts entries on disk, may save ownership records through the policy, takes an inventory and
 * hands it to scanLeftovers, then compares group ids, eligibility texts and warnings. The disk,
 * the saved records and the fake registration are shared by the steps of a test, so earlier steps
 * shape later scans. A record holds the entry's inode, so it has to be made once the entry exists
 * and before the scan that relies on it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/applications/ScannerFixture.hpp>
#include <core/stores/OwnershipStore.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>

namespace sorvel::application_leftovers_test {
namespace {

using test::eligibilityText;
using test::folderURL;
using test::makeFolder;
using test::warningsOf;
using test::writeFile;

// Keeps the order of the report, so a comparison with a list checks the sorting as well as the
// membership.
std::vector<std::string> groupIDs(const LeftoversReport& report) {
    std::vector<std::string> ids;
    for (const LeftoverGroup& group : report.groups) {
        ids.push_back(group.id);
    }
    return ids;
}

// Uses lstat, so a link is described itself and not its target. Whatever is no directory becomes
// FileKind::file, a symbolic link included, which is why the test of a recorded link builds its
// identity by hand. If lstat fails, the expectation is reported and an identity with zero device
// and inode is returned.
FileIdentity identityOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return FileIdentity{status.st_dev, status.st_ino,
                        S_ISDIR(status.st_mode) ? FileKind::directory : FileKind::file};
}

class ApplicationLeftoversTest : public test::LeakCheckedTest {
protected:
    // The members are built before this body runs, so the scanner exists before the bundle does.
    // The bundle still counts as installed, because the tests take their inventory afterwards.
    ApplicationLeftoversTest() {
        test::makeApp(fixture.systemRoot() + "/Editor.app", "demo.Editor", "Editor");
    }

    ApplicationInventory inventory() { return scanner->scanApplications(); }
    // Takes the inventory as an argument so that a test can change its completeness or its
    // warnings between the two steps.
    LeftoversReport scan(const ApplicationInventory& with) {
        return scanner->scanLeftovers(with, registration);
    }

    // Records the entries for the identifier as a related-files scan would have.
    void observe(const std::string& identifier, const std::vector<std::string>& paths,
                 const std::string& applicationPath) {
        // Starts from the records already saved, so a second call for another identifier keeps the
        // first one's record.
        ObservedOwners owners = policy.observations();
        ObservedOwner owner{identifier, "Gone app", folderURL(applicationPath), {}};
        for (const std::string& path : paths) {
            // The identity is read now: the entry must exist, and one replaced after this call no
            // longer matches its record.
            owner.paths.emplace(path, identityOf(path));
        }
        // Replaces the whole record of this identifier. Paths given in an earlier call for the
        // same identifier are lost, so pass them all at once.
        owners.insert_or_assign(identifier, owner);
        policy.saveObservations(owners);
    }

    // Must stay the first member, since the policy and the scanner are initialised from it in
    // order of declaration.
    test::ApplicationsFixture fixture;
    // Shares the fixture's configuration with the scanner, which is how records saved here reach
    // the scan.
    FilePolicy policy{fixture.configuration(), {}};
    std::unique_ptr<ApplicationScanner> scanner = fixture.scanner();
    test::FakeRegistration registration;
};

TEST_F(ApplicationLeftoversTest, GroupsByIdentifierInByteOrder) {
    // demo.Editor is installed by the constructor, so this entry must not show up in the first
    // report.
    fixture.libraryEntry("Preferences", "demo.Editor.plist", false);
    const std::string cache = fixture.libraryEntry("Caches", "demo.Gone", true);
    const std::string preference = fixture.libraryEntry("Preferences", "demo.Gone.plist", false);
    // The .plist suffix is taken off in Preferences but kept in Caches. The same file name
    // therefore belongs to demo.Gone in the one folder and to a group demo.Gone.plist in the
    // other.
    fixture.libraryEntry("Caches", "demo.Gone.plist", false);
    fixture.libraryEntry("Caches", "org.zeta", true);
    fixture.libraryEntry("Caches", "com.alpha", true);
    fixture.libraryEntry("Logs", "com.Beta", true);
    fixture.libraryEntry("Caches", ".hidden.id", true);
    fixture.libraryEntry("Application Support", "NoDots", true);
    fixture.libraryEntry("Application Support", "with space.id", true);
    fixture.libraryEntry("Preferences", "demo.Other", false); // lacks the suffix

    const LeftoversReport report = scan(inventory());
    // Bytes are compared, not letters: "com.Beta" comes before "com.alpha" because B is 0x42 and a
    // is 0x61. The leading dot, the name without a dot, the name with a space and the preference
    // without its suffix form no group.
    EXPECT_EQ(groupIDs(report), (std::vector<std::string>{"com.Beta", "com.alpha", "demo.Gone",
                                                          "demo.Gone.plist", "org.zeta"}));
    const LeftoverGroup& gone = report.groups[2];
    // Nothing was recorded for this identifier, so the group falls back to the identifier as its
    // name and its absence stays unproven.
    EXPECT_EQ(gone.name, "demo.Gone");
    EXPECT_FALSE(gone.isConfirmedAbsent);
    ASSERT_EQ(gone.candidates.size(), 2u);
    EXPECT_EQ(gone.candidates[0].id, cache);
    EXPECT_EQ(gone.candidates[0].category, FileCategory::cache);
    EXPECT_EQ(gone.candidates[0].size, 5u);
    EXPECT_EQ(gone.candidates[1].id, preference);
    EXPECT_EQ(gone.candidates[1].name, "demo.Gone.plist");
    EXPECT_TRUE(gone.candidates[1].containsPersonalData);
    // The evidence keeps the identifier apart from the name on disk, which still has its suffix.
    EXPECT_EQ(gone.candidates[1].evidence,
              OwnershipEvidence::previouslyObserved(
                  "demo.Gone", folderURL(fixture.library() + "/Preferences"), "demo.Gone.plist"));
    EXPECT_EQ(gone.candidates[1].identity, identityOf(preference));
    for (const FileCandidate& candidate : gone.candidates) {
        EXPECT_EQ(eligibilityText(candidate.eligibility),
                  "ambiguous: Нет сохранённого подтверждения владельца этого файла");
    }
    // The registry is asked once for each group, in the order of the report. This has to be
    // checked before the next scan asks again.
    EXPECT_EQ(registration.asked, groupIDs(report));
    EXPECT_TRUE(report.warnings.empty());

    // With nothing installed, the editor's preferences form a group too.
    const LeftoversReport noneInstalled =
        scanner->scanLeftovers(ApplicationInventory{{}, {{std::nullopt, "w"}}, true}, registration);
    // The five groups from before and demo.Editor, which lands at index 2 because E sorts before
    // G.
    EXPECT_EQ(noneInstalled.groups.size(), 6u);
    EXPECT_EQ(noneInstalled.groups[2].id, "demo.Editor");
    // The inventory's own warning is passed on; one without a location prints as "-".
    EXPECT_EQ(warningsOf(noneInstalled.warnings), std::vector<std::string>{"- | w"});

    // Library folders that were never created are no reason for a warning.
    test::ApplicationsFixture bare;
    const LeftoversReport empty =
        bare.scanner()->scanLeftovers(ApplicationInventory{{}, {}, true}, registration);
    EXPECT_TRUE(empty.groups.empty());
    EXPECT_TRUE(empty.warnings.empty());
}

// Absence needs three things together: a complete inventory, a registry that does not know the
// identifier, and nothing at the recorded path. The first case has them all and each later case
// takes one away.
TEST_F(ApplicationLeftoversTest, AbsenceProofs) {
    const std::string cache = fixture.libraryEntry("Caches", "demo.Gone", true);
    const std::string gonePath = fixture.systemRoot() + "/Gone.app";
    observe("demo.Gone", {cache}, gonePath);

    struct AbsenceCase {
        const char* name;
        std::function<void()> arrange;
        bool incompleteInventory;
        bool absent;
        std::string eligibility;
    };
    // The cases run in this order on one fixture and build on each other. The incomplete flag is
    // set on a fresh inventory and does not carry over, but a registration answer stays until it
    // is cleared.
    const std::vector<AbsenceCase> cases{
        {"proven", [] {}, false, true, "confirmed"},
        {"incomplete inventory", [] {}, true, false, "ambiguous: Отсутствие приложения не подтверждено"},
        {"still registered",
         [&] { registration.answers["demo.Gone"] = {folderURL(fixture.folder / "Somewhere.app")}; }, false,
         false, "ambiguous: Отсутствие приложения не подтверждено"},
        {"application back at its path",
         [&] {
             // Without this the registry's answer from the previous case would already deny
             // absence, and the occupied path would prove nothing.
             registration.answers.clear();
             // The bundle has another identifier, so the inventory does not list demo.Gone. What
             // denies the absence is that something stands at the recorded path.
             test::makeApp(fixture.folder / "Moved/Gone.app", "demo.Other", "Gone");
             // A failed assertion leaves just this lambda; the loop would go on with the case.
             ASSERT_EQ(::rename((fixture.folder / "Moved/Gone.app").c_str(), gonePath.c_str()), 0);
         },
         false, false, "ambiguous: Отсутствие приложения не подтверждено"},
    };
    for (const AbsenceCase& c : cases) {
        // Runs before the inventory is taken, so that the inventory sees the change.
        c.arrange();
        ApplicationInventory current = inventory();
        if (c.incompleteInventory) {
            current.isComplete = false;
        }
        const LeftoversReport report = scan(current);
        ASSERT_EQ(report.groups.size(), 1u) << c.name;
        // The name comes from the saved record, unlike a group without one, which is named by its
        // identifier.
        EXPECT_EQ(report.groups[0].name, "Gone app") << c.name;
        EXPECT_EQ(report.groups[0].isConfirmedAbsent, c.absent) << c.name;
        EXPECT_EQ(eligibilityText(report.groups[0].candidates[0].eligibility), c.eligibility) << c.name;
    }
}

// The owner's absence rests on its saved place being empty: a place that cannot be
// examined (here a link loop on the way to it) may hold the application, which then
// counts as present.
TEST_F(ApplicationLeftoversTest, AnApplicationThatCannotBeExaminedCountsAsPresent) {
    const std::string cache = fixture.libraryEntry("Caches", "demo.Gone", true);
    // The link points to itself, so looking up anything below it fails with ELOOP and not with the
    // "no such file" that would prove the place empty.
    test::makeSymlink("Loop", fixture.folder / "Loop");
    observe("demo.Gone", {cache}, fixture.folder / "Loop/Gone.app");
    const LeftoversReport report = scan(inventory());
    ASSERT_EQ(report.groups.size(), 1u);
    EXPECT_FALSE(report.groups[0].isConfirmedAbsent);
    EXPECT_EQ(eligibilityText(report.groups[0].candidates[0].eligibility),
              "ambiguous: Отсутствие приложения не подтверждено");
}

// One group with proven absence holds five entries, and each is judged by its own record: proof
// for the group does not confirm an entry that was not recorded or has changed.
TEST_F(ApplicationLeftoversTest, EntryJudgements) {
    const std::string cache = fixture.libraryEntry("Caches", "demo.Gone", true);
    const std::string container = fixture.libraryEntry("Containers", "demo.Gone", true);
    const std::string logs = fixture.libraryEntry("Logs", "demo.Gone", true);
    const std::string recreated = fixture.libraryEntry("WebKit", "demo.Gone", true);
    makeFolder(fixture.library() + "/HTTPStorages");
    test::makeSymlink("/nowhere", fixture.library() + "/HTTPStorages/demo.Gone");
    // Leaves out the container, the logs and the link, which are therefore the unrecorded entries
    // of the group.
    observe("demo.Gone", {cache, recreated}, fixture.systemRoot() + "/Gone.app");
    // The WebKit folder was recreated since it was recorded: a new inode.
    ASSERT_EQ(::rename(recreated.c_str(), (fixture.folder / "old-webkit").c_str()), 0);
    // The old folder was moved aside and not deleted, so its inode number stays in use and the new
    // folder cannot be given the same one.
    makeFolder(recreated);

    const std::string apple = fixture.libraryEntry("Caches", "com.apple.Gone", true);
    // Record, identity and empty path are all as they should be for a confirmed entry, yet this
    // identifier's entry must come out protected.
    observe("com.apple.Gone", {apple}, fixture.systemRoot() + "/AppleGone.app");

    const LeftoversReport report = scan(inventory());
    ASSERT_EQ(groupIDs(report), (std::vector<std::string>{"com.apple.Gone", "demo.Gone"}));
    EXPECT_EQ(eligibilityText(report.groups[0].candidates[0].eligibility),
              "protected: Защищённый или общий объект");
    const LeftoverGroup& gone = report.groups[1];
    EXPECT_TRUE(gone.isConfirmedAbsent);
    std::vector<std::string> lines;
    for (const FileCandidate& candidate : gone.candidates) {
        lines.push_back(std::string(rawValue(candidate.category)) + " | " +
                        eligibilityText(candidate.eligibility));
    }
    // Candidates follow an order of categories and not of folder names: WebKit comes before
    // HTTPStorages, and Containers last.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "cache | confirmed",
                         "logs | ambiguous: Нет сохранённого подтверждения владельца этого файла",
                         "webKit | ambiguous: Нет сохранённого подтверждения владельца этого файла",
                         "httpStorage | ambiguous: Нет сохранённого подтверждения владельца этого файла",
                         "container | ambiguous: Нет сохранённого подтверждения владельца этого файла",
                     }));
    // Index 3 is the link in HTTPStorages. Its kind shows that the link itself was examined, and
    // no size is measured for it.
    EXPECT_EQ(gone.candidates[3].identity->kind, FileKind::symbolicLink);
    EXPECT_EQ(gone.candidates[3].size, std::nullopt);
}

TEST_F(ApplicationLeftoversTest, LinkedEntryOfAProvenGroupIsUnavailableEvenIfRecorded) {
    makeFolder(fixture.library() + "/Caches");
    test::makeSymlink("/nowhere", fixture.library() + "/Caches/demo.Gone");
    // observe() would store the link as a plain file. Written by hand, the record matches the
    // entry fully, so the refusal comes from its being a link and not from a mismatch.
    ObservedOwners owners;
    struct stat status {};
    ASSERT_EQ(::lstat((fixture.library() + "/Caches/demo.Gone").c_str(), &status), 0);
    owners.insert_or_assign(
        "demo.Gone", ObservedOwner{"demo.Gone",
                                   "Gone",
                                   folderURL(fixture.folder / "Gone.app"),
                                   {{fixture.library() + "/Caches/demo.Gone",
                                     FileIdentity{status.st_dev, status.st_ino, FileKind::symbolicLink}}}});
    policy.saveObservations(owners);
    const LeftoversReport report = scan(inventory());
    ASSERT_EQ(report.groups.size(), 1u);
    EXPECT_EQ(eligibilityText(report.groups[0].candidates[0].eligibility),
              "unavailable: Путь недоступен или содержит ссылку");
}

TEST_F(ApplicationLeftoversTest, AMountedEntryOfAProvenGroupIsUnavailableEvenIfRecorded) {
    const std::string entry = fixture.libraryEntry("Application Support", "demo.Gone", true);
    makeFolder(fixture.folder / "Elsewhere");
    writeFile(fixture.folder / "Elsewhere/kept", "kept");
    // A bind mount needs rights the test run may lack; the test is skipped where it is refused.
    SORVEL_SKIP_IF_REFUSED(test::bindMount(fixture.folder / "Elsewhere", entry));
    // Recorded after mounting, so the record holds the identity of the mounted folder that the
    // scan will see. Recorded earlier, it would differ, and the entry could be refused for that
    // instead.
    observe("demo.Gone", {entry}, fixture.folder / "Gone.app");
    const LeftoversReport report = scan(inventory());
    // Comes before the assertions, because a failing ASSERT leaves the test at once and the mount
    // would stay behind.
    test::unmount(entry);
    ASSERT_EQ(report.groups.size(), 1u);
    ASSERT_EQ(report.groups[0].candidates.size(), 1u);
    EXPECT_EQ(eligibilityText(report.groups[0].candidates[0].eligibility),
              "unavailable: Точка подключения исключена из удаления");
}

TEST_F(ApplicationLeftoversTest, EntryLimitAndWarnings) {
    fixture.libraryEntry("Caches", "a.one", true);
    fixture.libraryEntry("Caches", ".hidden", true); // not counted
    fixture.libraryEntry("Logs", "a.two", true);
    fixture.libraryEntry("Logs", "a.three", true);
    const ApplicationInventory current = inventory();

    // Three visible entries meet a limit of three: reaching the limit exactly is no reason for a
    // warning.
    const LeftoversReport exact = ApplicationScanner(fixture.configuration(3, 3), nullptr, nullptr, "en")
                                      .scanLeftovers(current, registration);
    EXPECT_EQ(groupIDs(exact), (std::vector<std::string>{"a.one", "a.three", "a.two"}));
    EXPECT_TRUE(exact.warnings.empty());

    // With a limit of two, Caches uses one and Logs the other. Names are taken in order, so
    // a.three (h before w) is kept and a.two dropped, and the warning names the folder where the
    // scan stopped.
    const LeftoversReport over = ApplicationScanner(fixture.configuration(3, 2), nullptr, nullptr, "en")
                                     .scanLeftovers(current, registration);
    EXPECT_EQ(groupIDs(over), (std::vector<std::string>{"a.one", "a.three"}));
    EXPECT_EQ(warningsOf(over.warnings),
              std::vector<std::string>{fixture.library() + "/Logs | Достигнут предел сканирования остатков"});

    // A root that is a link, and an unreadable ownership file.
    ASSERT_EQ(::rename((fixture.library() + "/Logs").c_str(), (fixture.folder / "RealLogs").c_str()), 0);
    test::makeSymlink(fixture.folder / "RealLogs", fixture.library() + "/Logs");
    test::makeFolders(fixture.library() + "/Application Support/Sorvel");
    // An array cut short cannot be parsed. The scan has to warn and go on without records.
    writeFile(fixture.ownershipPath(), "[1,");
    ApplicationInventory withWarning = current;
    withWarning.warnings.push_back({std::nullopt, "from the inventory"});
    const LeftoversReport warned = scan(withWarning);
    const std::vector<std::string> warnings = warningsOf(warned.warnings);
    // The order is fixed: the inventory's warnings, then the ownership file, then the folders.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "- | from the inventory");
    EXPECT_TRUE(warnings[1].starts_with(fixture.ownershipPath() + " | ")) << warnings[1];
    EXPECT_EQ(warnings[2],
              fixture.library() + "/Logs | Символическая ссылка исключена: " + fixture.library() + "/Logs");
    // The entries behind the linked Logs folder are gone from the report, and the folder made for
    // the ownership file has no dot in its name and forms no group.
    EXPECT_EQ(groupIDs(warned), std::vector<std::string>{"a.one"});
}

TEST_F(ApplicationLeftoversTest, Cancellation) {
    fixture.libraryEntry("Caches", "a.one", true);
    fixture.libraryEntry("Caches", "b.two", true);
    const ApplicationInventory current = inventory();

    std::stop_source before;
    before.request_stop();
    // A stop requested beforehand gives an empty report with one warning, and the registry is not
    // asked.
    const LeftoversReport stopped = scanner->scanLeftovers(current, registration, before.get_token());
    EXPECT_TRUE(stopped.groups.empty());
    EXPECT_EQ(warningsOf(stopped.warnings), std::vector<std::string>{"- | Сканирование отменено"});

    // Stopped while the registry answers for the first group: it is dropped.
    std::stop_source during;
    registration.onAsk = [&](const std::string&) {
        during.request_stop();
    };
    // The stop arrives while a.one is being judged: the unfinished group is left out, b.two is
    // never asked about, and no cancellation warning is added at this stage.
    const LeftoversReport judging = scanner->scanLeftovers(current, registration, during.get_token());
    EXPECT_TRUE(judging.groups.empty());
    EXPECT_TRUE(judging.warnings.empty());
    EXPECT_EQ(registration.asked, std::vector<std::string>{"a.one"});
}

} // namespace
} // namespace sorvel::application_leftovers_test
