/*
 * Drives the engine's prepare step and the two helpers behind a plan, checking which selections
 * become a plan and which are refused. Engine tests work on an application bundle and library
 * entries that really exist on disk: a scan yields candidates, a test then changes the disk, the
 * exclusions or the faked registration and activity answers, and prepare must judge the candidates
 * against that newer state. Refusals are compared by their exact text or its beginning, with "no
 * error" standing for success. The scan therefore has to come before the change it is meant to be
 * stale against.
 */
#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

#include <core/applications/RemovalEngineFixture.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <support/DescriptorLeakCheck.hpp>

namespace sorvel::removal_engine_prepare_test {
namespace {

using test::failureOf;
using test::folderURL;
using test::idsOf;

// Ties the fixture together: it is the bundle's identifier, the name of the Caches entry and the
// stem of the preferences file, which lets a scan of the bundle find both entries.
constexpr const char* toolID = "org.example.tool";

// Builds a candidate without touching the disk. The path doubles as the id, so tests can select
// and compare by path. Eligibility is already confirmed, so a refusal has to come from something
// else, and a null size means the size is unknown.
FileCandidate candidateAt(const std::string& path, std::optional<std::uint64_t> size = 1) {
    return FileCandidate{
        path,  URL::fileURL(path, true),          "x",          "org.example.x", FileCategory::cache, size,
        false, CandidateEligibility::confirmed(), std::nullopt, std::nullopt};
}

class RemovalEnginePrepareTest : public test::LeakCheckedTest {
protected:
    // Runs after the member initialisers, so the bundle path is ready when the application is
    // created there.
    RemovalEnginePrepareTest() {
        test::makeApp(bundle, toolID, "Tool");
        caches = fixture.libraryEntry("Caches", toolID, true);
        preferences = fixture.libraryEntry("Preferences", std::string(toolID) + ".plist", false);
    }

    // Selects every candidate it is given and returns the refusal text, or "no error" if prepare
    // succeeds. A new engine is built for each call, so nothing carries over from an earlier
    // prepare except what the fixture and the disk hold.
    std::string prepareFailure(const std::vector<FileCandidate>& candidates,
                               std::shared_ptr<WorkspaceExclusionMatching> exclusions = nullptr,
                               bool withServices = true) {
        return failureOf([&] {
            fixture.engine(std::move(exclusions), withServices)->prepare(candidates, idsOf(candidates));
        });
    }

    test::RemovalFixture fixture;
    // Initialised from the fixture, which must therefore stay declared above it.
    std::string bundle = fixture.systemRoot() + "/Tool.app";
    std::string caches;
    std::string preferences;
};

TEST_F(RemovalEnginePrepareTest, BadSelectionsFailBeforeAnyFileIsRead) {
    // None of these paths exists: a file read would fail with another text.
    const std::vector<FileCandidate> candidates{candidateAt("/nowhere/a"), candidateAt("/nowhere/b"),
                                                candidateAt("/nowhere/a")};
    std::set<std::string> oversized;
    // The bound is inclusive: 0 to 100'000 gives 100,001 distinct ids, one more than a round
    // hundred thousand.
    for (int index = 0; index <= 100'000; ++index) {
        oversized.insert("/nowhere/" + std::to_string(index));
    }
    struct SelectionCase {
        const char* name;
        std::set<std::string> selected;
    };
    // The last case selects one id, but the candidate list holds /nowhere/a twice, so the id does
    // not say which candidate is meant. In the third case one known id does not rescue the
    // selection: /nowhere/c alone makes it invalid.
    for (const SelectionCase& c : {SelectionCase{"empty", {}},
                                   {"100,001 ids", oversized},
                                   {"unknown id", {"/nowhere/b", "/nowhere/c"}},
                                   {"duplicate id", {"/nowhere/a"}}}) {
        const auto engine = fixture.engine();
        EXPECT_EQ(test::coreErrorKind([&] { engine->prepare(candidates, c.selected); }),
                  CoreError::Kind::invalidSelection)
            << c.name;
        EXPECT_EQ(failureOf([&] { engine->prepare(candidates, c.selected); }),
                  "Выбранные файлы недоступны или не подтверждены")
            << c.name;
    }
    // The refusals also come before the services are consulted: neither the running check nor the
    // registration lookup was asked anything.
    EXPECT_TRUE(fixture.activity->asked.empty());
    EXPECT_TRUE(fixture.registration->asked.empty());
}

TEST(RemovalPlanItemsTest, OrderAndNesting) {
    struct PlanCase {
        const char* name;
        std::vector<std::string> selection;
        std::vector<std::string> items;
    };
    // Nesting is judged by path components, not by text prefix. In the first case /a/b covers
    // /a/b/c, which is dropped, while /a/bc merely begins with the same characters and stays. In
    // the last, /a/x/../b/c becomes /a/b/c before the comparison and so falls under /a/b.
    for (const PlanCase& c : std::vector<PlanCase>{
             {"siblings and a nested one", {"/a/b/c", "/a/bc", "/a/b"}, {"/a/bc", "/a/b"}},
             {"equal depth keeps input order", {"/z/y", "/a/b", "/m/n"}, {"/z/y", "/a/b", "/m/n"}},
             {"a file inside a folder", {"/a/b/file", "/a/b"}, {"/a/b"}},
             {"dots are standardised", {"/a/b", "/a/x/../b/c"}, {"/a/b"}},
         }) {
        std::vector<FileCandidate> selection;
        for (const std::string& path : c.selection) {
            selection.push_back(candidateAt(path));
        }
        std::vector<std::string> items;
        for (const FileCandidate& item : removalPlanItems(selection)) {
            items.push_back(item.id);
        }
        EXPECT_EQ(items, c.items) << c.name;
    }
    // A total is given only when it is exact: 3 + 4 is 7, but 10 plus an unknown size is unknown
    // rather than 10. The largest value plus 1 would wrap to 0 in unsigned arithmetic, so that sum
    // is reported as unknown too.
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(totalSize({candidateAt("/a", 3), candidateAt("/b", 4)}), 7u);
    EXPECT_EQ(totalSize({candidateAt("/a", 10), candidateAt("/b", std::nullopt)}), std::nullopt);
    EXPECT_EQ(totalSize({candidateAt("/a", largest), candidateAt("/b", 1)}), std::nullopt);
}

TEST_F(RemovalEnginePrepareTest, PlanOfABundleAndItsFiles) {
    const std::vector<FileCandidate> candidates = fixture.relatedOf(bundle);
    ASSERT_EQ(candidates.size(), 3u);
    // A running owner does not stop preparation; removal checks it.
    fixture.activity->runningIdentifiers = {toolID};
    const auto engine = fixture.engine();
    const RemovalPlan plan = engine->prepare(candidates, idsOf(candidates));
    std::vector<std::string> items;
    for (const FileCandidate& item : plan.items) {
        items.push_back(item.id);
    }
    EXPECT_EQ(items, (std::vector<std::string>{bundle, caches, preferences}));
    EXPECT_EQ(plan.affectedBundleIdentifiers, std::vector<std::string>{toolID});
    EXPECT_TRUE(plan.containsPersonalData);
    EXPECT_EQ(plan.totalSize, totalSize(candidates));
    EXPECT_TRUE(fixture.activity->asked.empty());

    // The full candidate list is passed again with just the cache entry selected. The personal
    // data flag must follow the selection, not the list, and a second plan from the same engine
    // gets an id of its own.
    const std::vector<FileCandidate> cacheOnly{candidates[1]};
    const RemovalPlan second = engine->prepare(candidates, idsOf(cacheOnly));
    EXPECT_FALSE(second.containsPersonalData);
    EXPECT_NE(second.id, plan.id);

    // A preferences candidate counts as personal data by its category alone.
    FileCandidate unmarked = candidates[2];
    // Clearing the flag leaves the category as the one remaining reason for the plan to report
    // personal data.
    unmarked.containsPersonalData = false;
    EXPECT_TRUE(engine->prepare({unmarked}, {unmarked.id}).containsPersonalData);
}

TEST_F(RemovalEnginePrepareTest, ExclusionsOfScopeAllOnly) {
    const std::vector<FileCandidate> candidates = fixture.relatedOf(bundle);
    const auto store = std::make_shared<ExclusionStore>(folderURL(fixture.library()));
    store->save({ExclusionRule(UUID::random(), folderURL(caches), ExclusionScope::clean, true)});
    EXPECT_EQ(prepareFailure(candidates, store), "no error");
    store->save({ExclusionRule(UUID::random(), folderURL(caches), ExclusionScope::all, true)});
    EXPECT_EQ(prepareFailure(candidates, store), "Путь добавлен в исключения");
    // Passes no exclusions, so the rule saved above cannot be what refuses here; the missing
    // services are.
    EXPECT_EQ(prepareFailure(candidates, nullptr, false),
              "Не подключена проверка запущенных и зарегистрированных приложений");
}

// Related files may go while a single copy of their owner stays, but once there are several
// copies, all of them must be in the selection. The candidates in `first` are scanned once and
// reused, so each later answer reflects the applications present at prepare time.
TEST_F(RemovalEnginePrepareTest, RelatedFilesAndTheCopiesOfTheirOwner) {
    const std::vector<FileCandidate> first = fixture.relatedOf(bundle);
    const std::string copy = fixture.userRoot() + "/Tool.app";
    const std::string shared =
        "Связанные файлы используются оставшимся экземпляром приложения или инвентаризация неполная";

    // One copy, selected or not.
    EXPECT_EQ(prepareFailure(first), "no error");
    EXPECT_EQ(prepareFailure({first[1]}), "no error");

    // A second copy installed since the scan.
    test::makeApp(copy, toolID, "Tool");
    // The first candidate of an application's scan is its bundle.
    const FileCandidate copyBundle =
        fixture.scanner()
            ->scanRelatedFiles(fixture.scanner()->inspectApplication(folderURL(copy)))
            .candidates[0];
    EXPECT_EQ(prepareFailure({first[1]}), shared);
    EXPECT_EQ(prepareFailure({first[0], first[1]}), shared);
    // With both bundles selected no copy would remain to use the cache entry, so the same related
    // file is now accepted.
    EXPECT_EQ(prepareFailure({first[0], copyBundle, first[1]}), "no error");

    // A registered location that is not the owner's bundle.
    fixture.registration->answers[toolID] = {folderURL(fixture.folder / "Elsewhere.app")};
    // The registered location holds a real application with another identifier, so registration
    // and disk disagree about the owner. The selection that has just passed is refused.
    test::makeApp(fixture.folder / "Elsewhere.app", "org.example.other", "Other");
    EXPECT_EQ(prepareFailure({first[0], copyBundle, first[1]}), "Регистрация владельца не подтверждена");
    fixture.registration->answers.clear();

    // No copy left at all.
    ASSERT_EQ(::rename(copy.c_str(), (fixture.folder / "Away.app").c_str()), 0);
    ASSERT_EQ(::rename(bundle.c_str(), (fixture.folder / "Away2.app").c_str()), 0);
    // An absent owner does not free a file that was scanned as related to an installed one. The
    // next test covers absence, with candidates that come from a leftover scan.
    EXPECT_EQ(prepareFailure({first[1]}), shared);
}

TEST_F(RemovalEnginePrepareTest, LeftoversNeedAProvenAbsence) {
    fixture.relatedOf(bundle); // records the owner's files
    // Moving the bundle out of the application roots has to follow the scan that recorded its
    // files, and precede the leftover scan, which looks for files whose owner is gone.
    ASSERT_EQ(::rename(bundle.c_str(), (fixture.folder / "Trash.app").c_str()), 0);
    const auto scanner = fixture.scanner();
    const LeftoversReport leftovers =
        scanner->scanLeftovers(scanner->scanApplications(), *fixture.registration);
    ASSERT_EQ(leftovers.groups.size(), 1u);
    ASSERT_TRUE(leftovers.groups[0].isConfirmedAbsent);
    const std::vector<FileCandidate> candidates = leftovers.groups[0].candidates;
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(prepareFailure(candidates), "no error");

    // No copy is in the application roots, yet a registered location is enough to make the absence
    // unproven.
    fixture.registration->answers[toolID] = {folderURL(fixture.folder / "Trash.app")};
    EXPECT_EQ(prepareFailure(candidates), "Отсутствие владельца не подтверждено");
    fixture.registration->answers.clear();

    test::makeApp(fixture.userRoot() + "/Tool.app", toolID, "Tool");
    EXPECT_EQ(prepareFailure(candidates), "Владелец найден");
    // Back at its original path the owner still blocks removal, but with a different refusal from
    // the one for a copy in the user's folder.
    ASSERT_EQ(::rename((fixture.userRoot() + "/Tool.app").c_str(), bundle.c_str()), 0);
    EXPECT_EQ(prepareFailure(candidates), "Отсутствие владельца не подтверждено");
    // Takes the owner away again, so that the altered identity below is the one thing left to
    // refuse.
    ASSERT_EQ(::rename(bundle.c_str(), (fixture.folder / "Gone.app").c_str()), 0);

    // A leftover whose recorded identity differs (recreated since).
    FileCandidate recreated = candidates[0];
    recreated.identity->inode += 1;
    EXPECT_TRUE(prepareFailure({recreated}).starts_with("Файл изменился или защищён: "));
}

// The saved observation is a leftover's owner proof: a file put under its path since
// it was saved is another object, even when the leftover scan and the disk agree on
// it, and has no proof.
TEST_F(RemovalEnginePrepareTest, ALeftoverRecreatedSinceItsObservationHasNoOwnerProof) {
    fixture.relatedOf(bundle);
    ASSERT_EQ(::rename(bundle.c_str(), (fixture.folder / "Trash.app").c_str()), 0);
    test::writeFile(fixture.folder / "recreated", "recreated");
    // The new file is written while the old one still exists and is then renamed over it. Both are
    // alive at once, so they cannot share an inode number, which deleting and recreating the file
    // could allow.
    ASSERT_EQ(::rename((fixture.folder / "recreated").c_str(), preferences.c_str()), 0);
    const auto scanner = fixture.scanner();
    const LeftoversReport leftovers =
        scanner->scanLeftovers(scanner->scanApplications(), *fixture.registration);
    ASSERT_EQ(leftovers.groups.size(), 1u);
    const auto found =
        std::ranges::find_if(leftovers.groups[0].candidates,
                             [&](const FileCandidate& candidate) { return candidate.id == preferences; });
    ASSERT_NE(found, leftovers.groups[0].candidates.end());
    EXPECT_EQ(test::eligibilityText(found->eligibility),
              "ambiguous: Нет сохранённого подтверждения владельца этого файла")
        << "the scan tells it";
    // Offered anyway, as the engine's own check must refuse it.
    FileCandidate offered = *found;
    offered.eligibility = CandidateEligibility::confirmed();
    EXPECT_EQ(prepareFailure({offered}), "Отсутствие владельца не подтверждено");
}

TEST_F(RemovalEnginePrepareTest, CancelDropsAPlan) {
    const std::vector<FileCandidate> candidates = fixture.relatedOf(bundle);
    const auto engine = fixture.engine();
    const RemovalPlan plan = engine->prepare(candidates, idsOf(candidates));
    // Cancelling an id that matches no plan must be harmless. Cancelling the real one makes the
    // later remove return an empty result under the same id, with the bundle still in place.
    engine->cancel(UUID::random());
    engine->cancel(plan.id);
    const RemovalResult result = engine->remove(plan.id);
    EXPECT_EQ(result.id, plan.id);
    EXPECT_TRUE(result.items.empty());
    EXPECT_TRUE(test::entryExists(bundle));
}

} // namespace
} // namespace sorvel::removal_engine_prepare_test
