// The uninstaller's side of what a stopped root-helper deletion leaves in the
// application folders: listed among the leftovers under the row of an interrupted
// deletion, passed over by the application scan, and handed to the helper by the next
// removal; a look-alike of any other form is judged as any entry.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/applications/HelperRemains.hpp>
#include <core/applications/RemovalEngineFixture.hpp>
#include <core/applications/RemovalRecord.hpp>
#include <core/model/Date.hpp>
#include <core/model/UUID.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>
#include <support/BundleFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>

namespace sorvel::helper_remains_test {
namespace {

using test::entryExists;
using test::idsOf;
using test::makeFolder;
using test::outcomesOf;
using test::writeFile;

const std::string rowText = "Остаток прерванного удаления: приложение";

std::string remainsName() {
    return ".Zelto-removal-" + UUID::random().string();
}

// The private folder a stopped deletion left: root's, 0700, holding the bundle as "item".
void makeRemains(const std::string& path, bool withItem = true) {
    makeFolder(path, 0700);
    ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
    if (withItem) {
        test::makeBundle(path + "/item", "org.example.victim", "Victim");
        writeFile(path + "/item/Contents/data", "data");
    }
}

// The record the helper writes into its folder before the move, naming `bundleName`.
void writeRecord(const std::string& remains, const std::string& bundleName) {
    struct stat folder {};
    ASSERT_EQ(::lstat(remains.c_str(), &folder), 0);
    const UniqueFd fd = platform::openPath(remains, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    RemovalRecordFile::write(fd.get(), RemovalRecord{FileIdentity{0, folder.st_ino, FileKind::directory},
                                                     FileIdentity{0, 1, FileKind::directory},
                                                     501,
                                                     bundleName,
                                                     "org.example.victim",
                                                     {}});
}

// The bytes of the files below `folder`.
std::uint64_t filesSize(const std::string& folder) {
    std::uint64_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            total += entry.file_size();
        }
    }
    return total;
}

// "path | row name | eligibility" of every remains group, with its one candidate.
std::vector<std::string> remainsRows(const LeftoversReport& report) {
    std::vector<std::string> rows;
    for (const LeftoverGroup& group : report.groups) {
        if (group.candidates.size() != 1 || !HelperRemains::isCandidate(group.candidates.front())) {
            continue;
        }
        const FileCandidate& candidate = group.candidates.front();
        std::string row =
            group.id + " | " + group.name + " | " + test::eligibilityText(candidate.eligibility);
        if (candidate.id != group.id || candidate.name != group.name ||
            !candidate.ownerBundleIdentifier.empty() || !group.bundleIdentifier.empty() || candidate.size ||
            candidate.containsPersonalData || candidate.identity != removalIdentityAt(group.id).file) {
            row += " | unexpected fields";
        }
        rows.push_back(row);
    }
    return rows;
}

class HelperRemainsTest : public test::LeakCheckedTest {
protected:
    void SetUp() override {
        if (!test::isRoot()) {
            GTEST_SKIP() << "the helper's private folder is root's";
        }
    }

    LeftoversReport leftovers() const {
        const auto scanner = fixture.scanner();
        return scanner->scanLeftovers(scanner->scanApplications(), *fixture.registration);
    }

    test::RemovalFixture fixture;
};

TEST_F(HelperRemainsTest, ListedAmongTheLeftoversUnderTheRowOfAnInterruptedDeletion) {
    test::makeApp(fixture.systemRoot() + "/Other.app", "org.example.other", "Other");
    const std::string top = fixture.systemRoot() + "/" + remainsName();
    const std::string nested = fixture.systemRoot() + "/Tools/" + remainsName();
    const std::string emptied = fixture.userRoot() + "/" + remainsName();
    makeRemains(top);
    test::makeFolders(fixture.systemRoot() + "/Tools");
    makeRemains(nested);
    makeRemains(emptied, false);

    const LeftoversReport report = leftovers();
    std::vector<std::string> rows = remainsRows(report);
    std::ranges::sort(rows);
    std::vector<std::string> expected{top + " | " + rowText + " | confirmed",
                                      nested + " | " + rowText + " | confirmed",
                                      emptied + " | " + rowText + " | confirmed"};
    std::ranges::sort(expected);
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(report.groups.size(), 3u);
    EXPECT_TRUE(report.warnings.empty());
}

// Where the scan may look inside (as root), the helper's record of the folder names the
// bundle, and what is left of it has its size; anything not proven the helper's record
// of this very folder is told as the user sees it.
TEST_F(HelperRemainsTest, TheHelpersRecordNamesTheBundleWhereItCanBeRead) {
    const struct {
        const char* name;
        std::function<void(const std::string& remains)> make;
        std::string row;
        bool measured;
    } cases[] = {
        {"its record", [](const std::string& remains) { writeRecord(remains, "Victim.app"); },
         "Остаток прерванного удаления: Victim.app", true},
        {"a name that is not UTF-8", [](const std::string& remains) { writeRecord(remains, "Caf\xe9.app"); },
         "Остаток прерванного удаления: Caf\uFFFD.app", true},
        {"its record and no item yet",
         [](const std::string& remains) {
             std::filesystem::remove_all(remains + "/item");
             writeRecord(remains, "Victim.app");
         },
         "Остаток прерванного удаления: Victim.app", false},
        {"no record", [](const std::string&) {}, rowText, false},
        {"a record of another folder",
         [](const std::string& remains) {
             const std::string other = remains + "-other";
             makeRemains(other, false);
             writeRecord(other, "Other.app");
             std::filesystem::rename(other + "/record", remains + "/record");
             std::filesystem::remove(other);
         },
         rowText, false},
        {"a record not root's",
         [](const std::string& remains) {
             writeRecord(remains, "Victim.app");
             ASSERT_EQ(::lchown((remains + "/record").c_str(), test::nobodyID(), test::nobodyID()), 0);
         },
         rowText, false},
        {"a record others may read",
         [](const std::string& remains) {
             writeRecord(remains, "Victim.app");
             ASSERT_EQ(::chmod((remains + "/record").c_str(), 0644), 0);
         },
         rowText, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string remains = fixture.systemRoot() + "/" + remainsName();
        makeRemains(remains);
        c.make(remains);
        const LeftoversReport report = leftovers();
        ASSERT_EQ(report.groups.size(), 1u);
        const LeftoverGroup& group = report.groups.front();
        ASSERT_EQ(group.candidates.size(), 1u);
        EXPECT_EQ(group.name, c.row);
        EXPECT_EQ(group.candidates.front().name, c.row);
        EXPECT_TRUE(HelperRemains::isCandidate(group.candidates.front()));
        EXPECT_EQ(group.candidates.front().size,
                  c.measured ? std::optional<std::uint64_t>(filesSize(remains + "/item")) : std::nullopt);
        std::filesystem::remove_all(remains);
    }
}

// As the user, who cannot look inside root's folder: the application scan does not
// try (it stays complete, without a warning) and the leftovers still list it, as an
// application's remains of no name or size that the user could tell.
TEST_F(HelperRemainsTest, TheUserCannotLookInsideAndNeedsNot) {
    ASSERT_EQ(::chmod(fixture.folder.path().c_str(), 0755), 0);
    test::makeApp(fixture.systemRoot() + "/Other.app", "org.example.other", "Other");
    const std::string remains = fixture.systemRoot() + "/" + remainsName();
    makeRemains(remains);
    writeRecord(remains, "Victim.app");
    const auto scanner = fixture.scanner();
    SORVEL_SKIP_IF_REFUSED(test::nobodyRefusal());
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        const ApplicationInventory inventory = scanner->scanApplications();
        if (!inventory.isComplete || !inventory.warnings.empty()) {
            return "the application scan: " +
                   (inventory.warnings.empty() ? std::string("incomplete") : inventory.warnings[0].message);
        }
        const LeftoversReport report = scanner->scanLeftovers(inventory, *fixture.registration);
        if (remainsRows(report) != std::vector<std::string>{remains + " | " + rowText + " | confirmed"}) {
            return "the remains are not listed as they are to root";
        }
        // The user's own removal is refused before it touches anything: the engine
        // takes that refusal to the helper.
        try {
            NativeFileRemover().removeItem(URL::fileURL(remains, true), removalIdentityAt(remains));
        } catch (const platform::SystemCallError& error) {
            return error.code() == EACCES ? "" : "refused with " + std::to_string(error.code());
        }
        return "the user's removal was not refused";
    });
    EXPECT_EQ(verdict, "");
    EXPECT_TRUE(entryExists(remains + "/item/Contents/Info.plist"));
}

// A removal of `bundle` whose helper was stopped with the rest of it in `remains`, as
// the history keeps it.
RemovalResult stoppedRemoval(const std::string& bundle, const std::string& remains, int minutes) {
    return RemovalResult{UUID::random(),
                         dateFromReferenceSeconds(60.0 * minutes),
                         {RemovalItemResult{URL::fileURL(bundle, true), std::nullopt,
                                            RemovalStatus::failed("Удаление остановилось, не завершившись. "
                                                                  "Следующее удаление завершит его"),
                                            std::nullopt, URL::fileURL(remains + "/item", true)}}};
}

// The user's scan cannot read the record, so the row takes the bundle's name from the
// newest removal that left its rest in that very folder; without one it stays untold.
// Where the record can be read (root), the record's name stays whatever the history says.
TEST_F(HelperRemainsTest, TheUsersRowIsNamedByTheRemovalThatLeftTheRemains) {
    ASSERT_EQ(::chmod(fixture.folder.path().c_str(), 0755), 0);
    const std::string remains = fixture.systemRoot() + "/" + remainsName();
    makeRemains(remains);
    writeRecord(remains, "Recorded.app");
    const std::string victim = fixture.systemRoot() + "/Victim.app";
    const struct {
        const char* name;
        std::vector<RemovalResult> history;
        std::string row;
    } cases[] = {
        {"no history", {}, rowText},
        {"its removal", {stoppedRemoval(victim, remains, 1)}, "Остаток прерванного удаления: Victim.app"},
        {"the newest of two, listed first",
         {stoppedRemoval(victim, remains, 2), stoppedRemoval(fixture.systemRoot() + "/Old.app", remains, 1)},
         "Остаток прерванного удаления: Victim.app"},
        {"the newest of two, listed last",
         {stoppedRemoval(fixture.systemRoot() + "/Old.app", remains, 1), stoppedRemoval(victim, remains, 2)},
         "Остаток прерванного удаления: Victim.app"},
        {"a removal that left another folder",
         {stoppedRemoval(victim, fixture.systemRoot() + "/" + remainsName(), 1)},
         rowText},
        {"a folder of the same name elsewhere",
         {stoppedRemoval(victim,
                         fixture.userRoot() + "/" + std::filesystem::path(remains).filename().string(), 1)},
         rowText},
        {"a recovery deeper inside it", {stoppedRemoval(victim, remains + "/item", 1)}, rowText},
    };
    const auto scanner = fixture.scanner();
    SORVEL_SKIP_IF_REFUSED(test::nobodyRefusal());
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        const LeftoversReport scanned =
            scanner->scanLeftovers(scanner->scanApplications(), *fixture.registration);
        std::string mismatches;
        for (const auto& c : cases) {
            LeftoversReport report = scanned;
            HelperRemains::HistoryNames names;
            for (const RemovalResult& result : c.history) {
                names.add(result);
            }
            names.name(report);
            const std::vector<std::string> expected{remains + " | " + c.row + " | confirmed"};
            if (remainsRows(report) != expected || report.groups.size() != 1) {
                const std::vector<std::string> rows = remainsRows(report);
                mismatches += std::string(c.name) + ": " + (rows.empty() ? "no row" : rows.front()) + "; ";
            }
        }
        return mismatches;
    });
    EXPECT_EQ(verdict, "");

    LeftoversReport asRoot = leftovers();
    HelperRemains::HistoryNames names;
    names.add(stoppedRemoval(victim, remains, 1));
    names.name(asRoot);
    ASSERT_EQ(asRoot.groups.size(), 1u);
    EXPECT_EQ(asRoot.groups.front().name, "Остаток прерванного удаления: Recorded.app");
    EXPECT_EQ(asRoot.groups.front().candidates.at(0).name, "Остаток прерванного удаления: Recorded.app");
    EXPECT_EQ(asRoot.groups.front().candidates.at(0).size, filesSize(remains + "/item"));
}

// Each differs from the helper's remains in one respect: no remains row, and the
// application scan walks it as any folder (a bundle inside it is listed).
TEST_F(HelperRemainsTest, LookAlikesAreJudgedAsAnyEntry) {
    const struct {
        const char* name;
        std::function<std::string(const std::string& folder)> make;
    } cases[] = {
        {"a folder of the user",
         [](const std::string& folder) {
             const std::string path = folder + "/" + remainsName();
             makeRemains(path);
             EXPECT_EQ(test::giveToOwner(path, test::nobodyID(), test::nobodyID()), "");
             return path;
         }},
        {"other permission bits",
         [](const std::string& folder) {
             const std::string path = folder + "/" + remainsName();
             makeRemains(path);
             EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
             return path;
         }},
        {"a name in lower case",
         [](const std::string& folder) {
             // The whole UUID, its first digit made a letter: a random UUID's digits
             // may all be decimal, in its last group one time in 280, and read the
             // same in either case.
             std::string name = remainsName();
             const std::size_t uuid = name.size() - 36;
             name[uuid] = 'A';
             for (std::size_t index = uuid; index < name.size(); ++index) {
                 name[index] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[index])));
             }
             makeRemains(folder + "/" + name);
             return folder + "/" + name;
         }},
        {"a name with more after the UUID",
         [](const std::string& folder) {
             const std::string path = folder + "/" + remainsName() + "x";
             makeRemains(path);
             return path;
         }},
        {"a file system mounted on it",
         [](const std::string& folder) {
             const std::string path = folder + "/" + remainsName();
             makeFolder(path, 0700);
             if (test::recordSkip(test::mountTmpfs(path))) {
                 return std::string();
             }
             EXPECT_EQ(::chmod(path.c_str(), 0700), 0);
             test::makeBundle(path + "/item", "org.example.victim", "Victim");
             return path;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make(fixture.systemRoot());
        if (path.empty()) {
            continue;
        }
        test::makeBundle(path + "/Inner.app", "org.example.inner", "Inner");
        const auto scanner = fixture.scanner();
        const ApplicationInventory inventory = scanner->scanApplications();
        EXPECT_EQ(test::namesOf(inventory), std::vector<std::string>{"Inner"}) << "walked as any folder";
        EXPECT_EQ(remainsRows(scanner->scanLeftovers(inventory, *fixture.registration)),
                  std::vector<std::string>{});
        if (c.name == std::string("a file system mounted on it")) {
            test::unmount(path);
        }
        std::filesystem::remove_all(path);
    }
    // Inside a bundle no deletion of the helper's can have left anything.
    const std::string host = fixture.systemRoot() + "/Host.app";
    test::makeBundle(host, "org.example.host", "Host");
    makeRemains(host + "/" + remainsName());
    EXPECT_EQ(remainsRows(leftovers()), std::vector<std::string>{});
}

// The next uninstall takes the remains to the helper as the user's refusal makes it
// do, with the request naming exactly the folder scanned; a folder that changed since
// the scan is refused before the helper is asked.
TEST_F(HelperRemainsTest, TheNextRemovalHandsThemToTheHelperUnchanged) {
    const std::string remains = fixture.systemRoot() + "/" + remainsName();
    const std::string elsewhere = fixture.folder / "elsewhere";
    const FilePolicy policy(fixture.configuration(), {});
    const struct {
        const char* name;
        std::function<void()> change;
        std::string expected;
    } cases[] = {
        {"unchanged", [] {}, "deleted"},
        {"opened to others", [&] { ASSERT_EQ(::chmod(remains.c_str(), 0755), 0); },
         "skipped: Файл изменился или защищён: " + remains},
        {"given to the user",
         [&] { ASSERT_EQ(test::giveToOwner(remains, test::nobodyID(), test::nobodyID()), ""); },
         "skipped: Файл изменился или защищён: " + remains},
        {"replaced by another",
         [&] {
             std::filesystem::rename(remains, elsewhere);
             makeRemains(remains, false);
         },
         "skipped: Файл изменился или защищён: " + remains},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(remains);
        std::filesystem::remove_all(elsewhere);
        makeRemains(remains);
        fixture.privileged->requests.clear();
        fixture.privileged->commits = 0;
        fixture.activity->asked.clear();
        fixture.remover->script = [&](const URL& url) -> bool {
            if (url.path() == remains) {
                throw platform::SystemCallError("unlinkat", EACCES, remains);
            }
            return false;
        };
        const std::vector<FileCandidate> candidates = leftovers().groups.at(0).candidates;
        const auto engine = fixture.engine();
        const RemovalPlan plan = engine->prepare(candidates, idsOf(candidates));
        EXPECT_TRUE(plan.affectedBundleIdentifiers.empty());
        c.change();
        const RemovalResult result = engine->remove(plan.id);
        const std::string name = std::filesystem::path(remains).filename().string();
        EXPECT_EQ(outcomesOf(result), std::vector<std::string>{name + " | " + c.expected});
        EXPECT_TRUE(fixture.activity->asked.empty()) << "nothing can run from inside root's folder";
        const bool handed = c.expected == "deleted";
        ASSERT_EQ(fixture.privileged->requests.size(), handed ? 1u : 0u);
        EXPECT_EQ(fixture.privileged->commits, handed ? 1 : 0);
        if (handed) {
            const PrivilegedRemovalRequest& request = fixture.privileged->requests.front();
            EXPECT_EQ(serializePrivilegedRemovalRequest(request),
                      serializePrivilegedRemovalRequest(PrivilegedRemovalRequest{
                          candidates.front(), policy.ancestors(candidates.front().url), 501}));
        }
    }
}

// The bundle a row tells lies beside its folder, under a name a folder can hold: a
// history the user may write names nothing else.
TEST_F(HelperRemainsTest, TheBundleARowTellsLiesBesideItsFolder) {
    const std::string remains = fixture.systemRoot() + "/" + remainsName();
    makeRemains(remains);
    const LeftoversReport report = leftovers();
    ASSERT_EQ(report.groups.size(), 1u);
    const FileCandidate scanned = report.groups.front().candidates.at(0);
    const struct {
        std::string told;
        std::optional<std::string> bundle;
    } cases[] = {
        {"Victim.app", fixture.systemRoot() + "/Victim.app"},
        {"Кафе.app", fixture.systemRoot() + "/Кафе.app"},
        {"приложение", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"Tools/Victim.app", std::nullopt},
        {std::string("Victim.app\0x", 12), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        FileCandidate candidate = scanned;
        candidate.name = HelperRemains::rowName(c.told);
        const std::optional<URL> bundle = HelperRemains::namedBundle(candidate);
        EXPECT_EQ(bundle ? std::optional(bundle->path()) : std::nullopt, c.bundle);
    }
    FileCandidate other = scanned;
    other.name = HelperRemains::rowName("Victim.app");
    other.category = FileCategory::cache;
    EXPECT_EQ(HelperRemains::namedBundle(other), std::nullopt) << "no remains";
}

// What the removal of the remains records, and so what the history says went: the
// bundle the row names, beside the folder, under the record's name (root's scan, which
// measured what was left) or the history's (the user's, which measured nothing); only a
// row that names none keeps the folder's own path. The helper's failure is told of that
// bundle too.
TEST_F(HelperRemainsTest, TheirRemovalIsRecordedAsTheBundleTheRowNames) {
    const std::string remains = fixture.systemRoot() + "/" + remainsName();
    const std::string victim = fixture.systemRoot() + "/Victim.app";
    const std::string stopped = "Удаление остановилось, не завершившись. Следующее удаление завершит его";
    const struct {
        const char* name;
        bool recorded;
        std::vector<RemovalResult> history;
        std::optional<PrivilegedRemovalError> helperFailure;
        std::string reported;
        bool measured;
        std::string outcome;
    } cases[] = {
        {"by its record", true, {}, std::nullopt, fixture.systemRoot() + "/Recorded.app", true, "deleted"},
        {"by its record whatever the history says",
         true,
         {stoppedRemoval(victim, remains, 1)},
         std::nullopt,
         fixture.systemRoot() + "/Recorded.app",
         true,
         "deleted"},
        {"by the history",
         false,
         {stoppedRemoval(victim, remains, 1)},
         std::nullopt,
         victim,
         false,
         "deleted"},
        {"by the history, the helper stopped again",
         false,
         {stoppedRemoval(victim, remains, 1)},
         PrivilegedRemovalError::failed(stopped),
         victim,
         false,
         "failed: " + stopped},
        {"by nothing", false, {}, std::nullopt, remains, false, "deleted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(remains);
        makeRemains(remains);
        if (c.recorded) {
            writeRecord(remains, "Recorded.app");
        }
        fixture.privileged->commitError = c.helperFailure;
        fixture.remover->script = [&](const URL& url) -> bool {
            if (url.path() == remains) {
                throw platform::SystemCallError("unlinkat", EACCES, remains);
            }
            return false;
        };
        LeftoversReport report = leftovers();
        HelperRemains::HistoryNames names;
        for (const RemovalResult& result : c.history) {
            names.add(result);
        }
        names.name(report);
        ASSERT_EQ(report.groups.size(), 1u);
        const std::vector<FileCandidate>& candidates = report.groups.front().candidates;
        const auto engine = fixture.engine();
        const RemovalResult result = engine->remove(engine->prepare(candidates, idsOf(candidates)).id);
        ASSERT_EQ(result.items.size(), 1u);
        const RemovalItemResult& item = result.items.front();
        EXPECT_EQ(item.originalURL.path(), c.reported);
        EXPECT_EQ(outcomesOf(result),
                  std::vector<std::string>{std::filesystem::path(c.reported).filename().string() + " | " +
                                           c.outcome});
        EXPECT_EQ(item.size, c.measured && !c.helperFailure
                                 ? std::optional<std::uint64_t>(filesSize(remains + "/item"))
                                 : std::nullopt);
        EXPECT_EQ(item.recoveryURL, std::nullopt);
    }
}

} // namespace
} // namespace sorvel::helper_remains_test
