/*
 * Drives the last activity check of a scan, which takes a fresh activity snapshot and judges the
 * recommended items again. A test books items into a ScanBooks, scripts the answers of a
 * ScriptedActivityChecker, and lets ScanSnapshots hand that checker to
 * Testing::finalActivityCheck. The check changes the books in place: an item keeps its position
 * and descriptive fields, its verdict may change, and an item that the check protects loses its
 * snapshot and context, so no plan can be made from it. Further tests cover the progress feed, a
 * snapshot that can't be taken, and stops before or during a probe.
 */
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <core/CleanupServiceTesting.hpp>
#include <core/RecipeTestSupport.hpp>
#include <core/evaluation/EvaluationFixtures.hpp>
#include <core/service/CleanupService.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_service_final_check_test {
namespace {

using Testing = CleanupServiceTesting;
using Books = Testing::ScanBooks;
using Kind = CleanupRecipeContext::Kind;
using Policy = CleanupRecipeContext::HandlePolicy;
using Reason = CleanupDecisionReason;
using Eligibility = CleanupEligibility;
using Phase = CleanupScanProgress::Phase;
using test::Question;
using test::ScriptedActivityChecker;

const std::string unresolvedSelection =
    "Системная проверка открытых файлов имеет ограничение. Требуется ваш выбор для пересоздаваемого кэша.";
const std::string limitedSelection =
    "Не удалось полностью проверить использование файлов. Требуется ваш выбор. ";
const std::string doubt = "Полная инвентаризация открытых файлов недоступна";
const std::string unresolved = "Дескриптор не удалось сопоставить с файлом";

// Hands out scan snapshots from `next`, counting them, as an activity service that
// collects a fresh one on every request would.
class ScanSnapshots final : public ScriptedActivityChecker, public CleanupScanActivitySnapshotting {
public:
    using Provider = std::function<std::shared_ptr<CleanupActivityChecking>()>;

    explicit ScanSnapshots(Provider next) : m_next(std::move(next)) {}
    // The given snapshots in order, the last one again once they run out.
    explicit ScanSnapshots(std::vector<std::shared_ptr<CleanupActivityChecking>> snapshots)
        : m_next([snapshots = std::move(snapshots), at = std::size_t{0}]() mutable {
              // Hands out an element and moves on until the last index, then stays there: {a, b}
              // gives a, b, b, b. With one element 0 < 0 is false, so that element is returned for
              // each request. The vector must not be empty, since size() - 1 would wrap around.
              // The lambda is mutable because it advances its own copy of the index.
              return snapshots[at < snapshots.size() - 1 ? at++ : at];
          }) {}

    std::shared_ptr<CleanupActivityChecking> scanActivitySnapshot() override {
        {
            const std::lock_guard lock(m_mutex);
            // Counted before the provider runs, so a request that ends in an exception counts too.
            // The lock covers the counter alone and is released before m_next is called.
            ++m_handedOut;
        }
        return m_next();
    }
    int handedOut() const {
        const std::lock_guard lock(m_mutex);
        return m_handedOut;
    }

private:
    mutable std::mutex m_mutex;
    Provider m_next;
    // guarded by m_mutex
    int m_handedOut = 0;
};

// "<eligibility>[: <reason>] | <decision reason or none>".
std::string verdict(const CleanupCandidate& item) {
    std::string text = test::eligibilityName(item.eligibility.kind);
    if (!item.eligibility.reason.empty()) {
        text += ": " + item.eligibility.reason;
    }
    return text + " | " + (item.decisionReason ? std::string(rawValue(*item.decisionReason)) : "none");
}

// Every field of an item but its verdict, as one text.
std::string fieldsBesideVerdict(const CleanupCandidate& item) {
    // A dash stands for an absent value, so a field that got lost or appeared during the check
    // shows up as a difference between the two texts.
    const auto text = [](const std::optional<std::string>& value) {
        return value.value_or("-");
    };
    return item.id + " | " + item.url.absoluteString() + " | " + item.name + " | " +
           std::string(rawValue(item.category)) + " | " + text(item.ownerBundleIdentifier) + " | " +
           text(item.ownerName) + " | " + (item.size ? std::to_string(*item.size) : "-") + " | " +
           (item.sizeIsPartial ? "partial" : "exact") + " | " +
           (item.modifiedAt ? std::to_string(item.modifiedAt->time_since_epoch().count()) : "-") + " | " +
           item.recreationNote + " | " + (item.containsPersonalData ? "personal" : "plain");
}

// Builds a snapshot with empty contents and a default date; the size is the one detail taken from
// the item. The tests look at whether an ID is still booked, not at what the snapshot holds.
CleanupDescriptor::Snapshot snapshotOf(std::uint64_t size) {
    return CleanupDescriptor::Snapshot{
        CleanupDescriptor::ContentPolicy::metadataOnly, {}, {}, {}, size, Date{}};
}

class CleanupServiceFinalCheck : public ::testing::Test {
protected:
    std::string home() const { return folder / "home"; }
    // A folder of the Library caches, made when first named.
    URL cache(const std::string& name) const {
        const std::string path = home() + "/Library/Caches/" + name;
        // Does nothing when the folder exists, so a test may name the same cache again to get an
        // equal URL. Parents are not created, which is why SetUp has to make Library/Caches first.
        std::filesystem::create_directory(path);
        return URL::fileURL(path, true);
    }
    void SetUp() override {
        for (const char* path : {"home", "home/Library", "home/Library/Caches"}) {
            test::makeFolder(folder / path);
        }
    }

    // A service whose configuration's home is the test's, Deno data where given.
    std::unique_ptr<test::ServiceRig> rig(std::optional<std::string> denoDirectory = std::nullopt) const {
        return std::make_unique<test::ServiceRig>(test::configurationAt(home(), std::move(denoDirectory)));
    }

    ApplicationRecord application(const std::string& name, const std::string& bundleIdentifier) const {
        return ApplicationRecord{name,
                                 URL::fileURL(home() + "/Applications/" + name + ".app", true),
                                 bundleIdentifier,
                                 name,
                                 {},
                                 {},
                                 {},
                                 {},
                                 false};
    }
    // The size is fixed at 4096, so the totals in the progress test are multiples of it. The
    // defaults give a recommended item with no decision reason and no owner, the kind of item the
    // final check probes.
    static CleanupCandidate item(const URL& url, Eligibility eligibility = Eligibility::recommended(),
                                 std::optional<Reason> reason = std::nullopt,
                                 std::optional<std::string> owner = std::nullopt) {
        return CleanupCandidate(url, CleanupCategory::caches, std::move(owner), std::nullopt, 4096, false,
                                std::nullopt, "Пересоздаётся при запуске", false, std::move(eligibility),
                                reason);
    }
    static CleanupRecipeContext context(const URL& root, Kind kind, Policy policy) {
        return test::recipeContext(kind, root, {}, std::nullopt, policy);
    }
    // Books the item with a snapshot and, when given, a context, as the scan does.
    static void book(Books& books, CleanupCandidate candidate,
                     std::optional<CleanupRecipeContext> recipe = std::nullopt) {
        // The maps are filled while candidate still holds its ID; the push_back at the end moves
        // it away, so the order matters. emplace keeps an entry that is already there, so an ID
        // booked twice would keep its first snapshot and context.
        books.snapshots.emplace(candidate.id, snapshotOf(candidate.size.value_or(0)));
        if (recipe) {
            books.contexts.emplace(candidate.id, std::move(*recipe));
        }
        books.items.push_back(std::move(candidate));
    }

    std::shared_ptr<CleanupProgressReporter> reporter(test::ServiceRig& service) {
        // The feed begins in checkingFiles, so a snapshot that shows checkingActivity proves that
        // the check changed the phase. It runs on the rig's clock. The handler holds a pointer to
        // the fixture, which therefore has to outlive the feed.
        return std::make_shared<CleanupProgressReporter>(
            Phase::checkingFiles,
            [this](const CleanupScanProgress& progress) {
                // The stop tests run the check on a thread of its own, so this list may be written
                // there and read on the test's thread. progress() takes the same lock and returns
                // a copy.
                const std::lock_guard lock(m_progressMutex);
                m_progress.push_back(progress);
            },
            service.clock.clock());
    }
    std::vector<CleanupScanProgress> progress() const {
        const std::lock_guard lock(m_progressMutex);
        return m_progress;
    }

    test::TemporaryFolder folder;

private:
    mutable std::mutex m_progressMutex;
    std::vector<CleanupScanProgress> m_progress;
};

// Runs one recommended item per row through the check and compares its verdict, its other fields
// and what is left in the books. A row has its own rig and folder, so a scripted answer or a Deno
// setting can't leak into the next.
TEST_F(CleanupServiceFinalCheck, EachAnswerOfTheFreshSnapshotGivesItsVerdict) {
    const std::string unreadableRules = "Не удалось прочитать список исключений";
    struct Row {
        std::string name;
        std::optional<Policy> policy; // absent: the item has no recipe context
        std::optional<Reason> reason; // the scan's decision reason
        std::function<void(ScriptedActivityChecker&, test::ServiceRig&)> script;
        std::string expected;
        // False goes with each protected outcome in the table: an item protected by the check must
        // not keep the snapshot and context it was booked with.
        bool kept; // snapshot and context still booked
        Kind kind = Kind::userCache;
        bool cacheDatabase = false;
        // "item": the item is the Deno folder; "relative": DENO_DIR cannot be confirmed.
        std::optional<std::string> deno = std::nullopt;
    };
    const auto idle = [](ScriptedActivityChecker&, test::ServiceRig&) {
    };
    const auto unresolvedHandles = [](ScriptedActivityChecker& fresh, test::ServiceRig&) {
        fresh.observe(CleanupHandleObservation::unresolvedVnode(unresolved));
    };
    const auto incompleteHandles = [&](ScriptedActivityChecker& fresh, test::ServiceRig&) {
        fresh.observe(CleanupHandleObservation::unavailable(doubt));
    };
    // The policy decides what doubt costs. An unresolved vnode protects under strict, asks for a
    // selection under manualSelectionForUnverified and stays recommended under
    // recreatableWithUnresolvedVnode. Incomplete handles weigh more: even the recreatable policy
    // then needs a selection, and an item without a context is protected as under strict. If the
    // scan had already recorded handlesUnknown, an unresolved vnode changes nothing under the two
    // lenient policies, while strict still protects.
    const std::vector<Row> rows{
        {"verified", Policy::strict, std::nullopt, idle, "recommended | none", true},
        {"verified without a context", std::nullopt, std::nullopt, idle, "recommended | none", true},
        {"verified keeps the reason", Policy::recreatableWithUnresolvedVnode, Reason::freshRecreatable, idle,
         "recommended | freshRecreatable", true},
        {"unresolved under a strict recipe", Policy::strict, std::nullopt, unresolvedHandles,
         "protected: " + unresolved + " | unresolvedVnode", false},
        {"unresolved under a strict recipe, handles already unknown", Policy::strict, Reason::handlesUnknown,
         unresolvedHandles, "protected: " + unresolved + " | unresolvedVnode", false},
        {"unresolved, manual selection", Policy::manualSelectionForUnverified, std::nullopt,
         unresolvedHandles, "requiresSelection: " + unresolvedSelection + " | unresolvedVnode", true},
        {"unresolved, manual selection, other reason", Policy::manualSelectionForUnverified,
         Reason::freshRecreatable, unresolvedHandles,
         "requiresSelection: " + unresolvedSelection + " | unresolvedVnode", true},
        {"unresolved, manual selection, handles already unknown", Policy::manualSelectionForUnverified,
         Reason::handlesUnknown, unresolvedHandles, "recommended | handlesUnknown", true},
        {"unresolved, recreatable", Policy::recreatableWithUnresolvedVnode, std::nullopt, unresolvedHandles,
         "recommended | unverifiedRecreatable", true},
        {"unresolved, recreatable, other reason", Policy::recreatableWithUnresolvedVnode,
         Reason::freshRecreatable, unresolvedHandles, "recommended | unverifiedRecreatable", true},
        {"unresolved, recreatable, handles already unknown", Policy::recreatableWithUnresolvedVnode,
         Reason::handlesUnknown, unresolvedHandles, "recommended | handlesUnknown", true},
        {"limited, manual selection", Policy::manualSelectionForUnverified, std::nullopt, incompleteHandles,
         "requiresSelection: " + limitedSelection + doubt + " | handlesUnknown", true},
        {"limited, recreatable, other reason", Policy::recreatableWithUnresolvedVnode,
         Reason::freshRecreatable, incompleteHandles,
         "requiresSelection: " + limitedSelection + doubt + " | handlesUnknown", true},
        {"incomplete handles under a strict recipe", Policy::strict, std::nullopt, incompleteHandles,
         "protected: " + doubt + " | handlesUnknown", false},
        {"incomplete handles without a context", std::nullopt, std::nullopt, incompleteHandles,
         "protected: " + doubt + " | handlesUnknown", false},
        {"open files", Policy::recreatableWithUnresolvedVnode, std::nullopt,
         [](ScriptedActivityChecker& fresh, test::ServiceRig&) {
             // Certain use outweighs the policy: open files protect even an item whose recipe
             // tolerates an unresolved vnode.
             fresh.observe(CleanupHandleObservation::active());
         },
         "protected: Есть открытые файлы | openHandles", false},
        {"cache in use now", Policy::manualSelectionForUnverified, Reason::freshRecreatable,
         [](ScriptedActivityChecker& fresh, test::ServiceRig&) {
             // The scan's decision reason, freshRecreatable, is replaced by ownerActive, and the
             // lenient policy does not soften a cache reported as in use.
             fresh.answer(Question::cache, CleanupProbeState::active());
         },
         "protected: Кэш используется | ownerActive", false},
        {"unreadable rules", Policy::recreatableWithUnresolvedVnode, std::nullopt,
         [&](ScriptedActivityChecker&, test::ServiceRig& service) { service.rules.fail(unreadableRules); },
         "protected: " + unreadableRules + " | unsafeFilesystem", false},
        {"Deno data", Policy::recreatableWithUnresolvedVnode, std::nullopt, idle,
         "protected: Каталог Deno содержит постоянные данные и защищён | sensitiveData", false,
         Kind::userCache, false, "item"},
        {"unconfirmed Deno folder, generic cache", Policy::strict, std::nullopt, idle,
         "protected: Эффективный каталог Deno не подтверждён; общий кэш защищён | sensitiveData", false,
         Kind::userCache, true, "relative"},
        {"unconfirmed Deno folder, not a database cache", Policy::strict, std::nullopt, idle,
         "recommended | none", true, Kind::userCache, false, "relative"},
        {"unconfirmed Deno folder without a context", std::nullopt, std::nullopt, idle, "recommended | none",
         true, Kind::userCache, true, "relative"},
        {"unconfirmed Deno folder, a tool's cache", Policy::strict, std::nullopt, idle, "recommended | none",
         true, Kind::toolCache, true, "relative"},
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const Row& row = rows[index];
        SCOPED_TRACE(row.name);
        const URL url = cache("item" + std::to_string(index));
        std::optional<std::string> deno;
        if (row.deno == "item") {
            deno = url.path();
        } else if (row.deno) {
            // A relative path can't be confirmed as the effective folder. By the table this
            // protects an item when three things meet: a context, the kind userCache and
            // allowsCacheDatabase. The last three rows each take one of them away and stay
            // recommended.
            deno = "relative/deno";
        }
        const auto service = rig(deno);
        Books books;
        std::optional<CleanupRecipeContext> recipe;
        if (row.policy) {
            recipe = context(url, row.kind, *row.policy);
            recipe->allowsCacheDatabase = row.cacheDatabase;
        }
        book(books, item(url, Eligibility::recommended(), row.reason), recipe);
        const CleanupCandidate before = books.items.front();
        const auto fresh = std::make_shared<ScriptedActivityChecker>();
        row.script(*fresh, *service);
        ScanSnapshots snapshots({fresh});

        Testing::finalActivityCheck(service->service, books, snapshots, {}, reporter(*service));

        ASSERT_EQ(books.items.size(), 1U);
        EXPECT_EQ(verdict(books.items.front()), row.expected);
        EXPECT_EQ(fieldsBesideVerdict(books.items.front()), fieldsBesideVerdict(before));
        EXPECT_EQ(books.snapshots.contains(before.id), row.kept);
        // A row without a policy had no context to begin with, so contains must be false there
        // even when the item is kept.
        EXPECT_EQ(books.contexts.contains(before.id), row.kept && row.policy.has_value());
        EXPECT_EQ(snapshots.handedOut(), 1);
        // The rules are read before the first question.
        EXPECT_EQ(fresh->calls().empty(), row.expected.find(unreadableRules) != std::string::npos);
        EXPECT_TRUE(service->activity->calls().empty()) << "the live checker was asked";
    }
}

TEST_F(CleanupServiceFinalCheck, OnlyRecommendedItemsAreProbedAndEveryItemKeepsItsPlace) {
    const auto service = rig();
    const ApplicationRecord owner = application("Viewer", "com.example.viewer");
    Books books;
    // The context's root differs from the item's folder here. The set of asked paths at the end
    // contains the idle folder and not idle-root, so the question is put about the item's own
    // path.
    book(books, item(cache("idle")), context(cache("idle-root"), Kind::userCache, Policy::strict));
    book(books, item(cache("chosen"), Eligibility::requiresSelection("Свежие данные"), Reason::tooRecent),
         context(cache("chosen-root"), Kind::userCache, Policy::strict));
    book(books, item(cache("kept"), Eligibility::protected_("Кэш используется"), Reason::ownerActive));
    book(books, item(cache("gone"), Eligibility::unavailable("Нет доступа"), Reason::accessDenied));
    // Sets fields that item() leaves empty or false: the owner's name, a partial size, a
    // modification date and personal data. A check that rebuilt the item instead of changing its
    // verdict could lose one of them, and the comparison below would show it.
    CleanupCandidate owned(cache("owned"), CleanupCategory::developer, "com.example.viewer", "Просмотр", 777,
                           true, Date(std::chrono::seconds(1234)), "Пересоздаётся", true,
                           Eligibility::recommended(), Reason::freshRecreatable);
    book(books, owned, context(cache("owned"), Kind::generic, Policy::strict));
    book(books, item(cache("doubt")),
         context(cache("doubt"), Kind::userCache, Policy::manualSelectionForUnverified));
    const std::vector<CleanupCandidate> before = books.items;

    const auto fresh = std::make_shared<ScriptedActivityChecker>();
    fresh->answer(Question::owner, CleanupProbeState::active());
    // Tied to one path, so the doubt hits the last item alone. The owner answer above names no
    // path and applies to whichever owner is asked about.
    fresh->observe(cache("doubt").path(), CleanupHandleObservation::unavailable(doubt));
    ScanSnapshots snapshots({fresh});
    Testing::finalActivityCheck(service->service, books, snapshots, {owner}, reporter(*service));

    ASSERT_EQ(books.items.size(), before.size());
    for (std::size_t position = 0; position < before.size(); ++position) {
        SCOPED_TRACE(before[position].name);
        EXPECT_EQ(fieldsBesideVerdict(books.items[position]), fieldsBesideVerdict(before[position]));
    }
    EXPECT_EQ(verdict(books.items[0]), "recommended | none");
    for (std::size_t position = 1; position <= 3; ++position) {
        EXPECT_EQ(verdict(books.items[position]), verdict(before[position]));
    }
    EXPECT_EQ(verdict(books.items[4]), "protected: Владелец используется | ownerActive");
    EXPECT_EQ(verdict(books.items[5]),
              "requiresSelection: " + limitedSelection + doubt + " | handlesUnknown");

    // Only the failed item loses its books.
    std::set<std::string> snapshotIDs;
    for (const auto& [id, snapshot] : books.snapshots) {
        snapshotIDs.insert(id);
    }
    std::set<std::string> contextIDs;
    for (const auto& [id, context] : books.contexts) {
        contextIDs.insert(id);
    }
    // before[4] is the owned item, which the check protected, and it is missing from both sets.
    // Items 2 and 3 were booked without a context, so they appear among the snapshots alone.
    // Having been protected or unavailable before the check does not cost an item its snapshot.
    EXPECT_EQ(snapshotIDs,
              (std::set<std::string>{before[0].id, before[1].id, before[2].id, before[3].id, before[5].id}));
    EXPECT_EQ(contextIDs, (std::set<std::string>{before[0].id, before[1].id, before[5].id}));

    std::set<std::string> asked;
    for (const ScriptedActivityChecker::Call& call : fresh->calls()) {
        // An owner question carries a bundle identifier, which is compared as it is. Other paths
        // go through a URL so that they take the same form as the paths of cache().
        asked.insert(call.question == Question::owner ? call.path : URL::fileURL(call.path, true).path());
    }
    EXPECT_EQ(asked,
              (std::set<std::string>{cache("idle").path(), "com.example.viewer", cache("doubt").path()}));
}

TEST_F(CleanupServiceFinalCheck, AnOwnerThatStartedBetweenTheSnapshotsTakesTheItemOutOfEveryPlan) {
    const auto service = rig();
    const ApplicationRecord owner = application("Editor", "com.example.editor");
    const URL url = cache("com.example.editor");
    Books books;
    book(books, item(url, Eligibility::recommended(), std::nullopt, "com.example.editor"),
         context(url, Kind::generic, Policy::strict));
    const auto first = std::make_shared<ScriptedActivityChecker>();
    const auto second = std::make_shared<ScriptedActivityChecker>();
    second->answer(Question::owner, CleanupProbeState::active());
    ScanSnapshots snapshots({first, second});

    // The scan's own judgement, against the snapshot taken when it began.
    const auto scanChecker = snapshots.scanActivitySnapshot();
    EXPECT_EQ(Testing::probes(service->service, books.items.front(), ExclusionScope::clean, {owner},
                              books.contexts.at(books.items.front().id), nullptr, scanChecker.get(),
                              CleanupService::HandlePermission::scan, std::nullopt)
                  .kind,
              CleanupService::ProbeObservation::Kind::verified);

    Testing::finalActivityCheck(service->service, books, snapshots, {owner}, reporter(*service));

    EXPECT_EQ(snapshots.handedOut(), 2);
    // One owner question to each snapshot: the check asks the new one and does not go back to the
    // scan's.
    EXPECT_EQ(second->count(Question::owner), 1U);
    EXPECT_EQ(first->count(Question::owner), 1U);
    EXPECT_EQ(verdict(books.items.front()), "protected: Владелец используется | ownerActive");
    EXPECT_TRUE(books.snapshots.empty());
    EXPECT_TRUE(books.contexts.empty());

    const CleanupScanReport report = Testing::store(service->service,
                                                    CleanupScanReport{UUID::random(),
                                                                      Date{},
                                                                      CleanupScanMode::files,
                                                                      ExclusionScope::clean,
                                                                      {},
                                                                      books.items,
                                                                      {},
                                                                      {},
                                                                      {}},
                                                    books.snapshots, {owner}, books.contexts);
    const auto references = Testing::storedReferences(service->service, report.id);
    ASSERT_TRUE(references.has_value());
    EXPECT_TRUE(references->first.empty());
    // The report still lists the item, but naming its ID is not enough: its snapshot and context
    // were gone when the report was stored, so prepare throws instead of building a plan.
    EXPECT_EQ(test::errorText([&] { service->service.prepare(report, {books.items.front().id}); }),
              "Выбранные файлы недоступны или не подтверждены");
}

TEST_F(CleanupServiceFinalCheck, ProgressShowsTheFinalCheckAndTheJudgedItemsFinalForm) {
    const auto service = rig();
    Books books;
    book(books, item(cache("stays")), context(cache("stays"), Kind::userCache, Policy::strict));
    book(books, item(cache("busy")), context(cache("busy"), Kind::userCache, Policy::strict));
    const auto fresh = std::make_shared<ScriptedActivityChecker>();
    fresh->answer(Question::cache, cache("busy").path(), CleanupProbeState::active());
    ScanSnapshots snapshots({fresh});
    const auto feed = reporter(*service);
    for (const CleanupCandidate& candidate : books.items) {
        feed->replace(candidate, {});
    }
    const std::size_t earlier = progress().size();

    Testing::finalActivityCheck(service->service, books, snapshots, {}, feed);
    // Asks the feed for one more snapshot, which shows the state the check left behind: the last
    // item probed as the current place, and the reduced totals.
    feed->update(std::nullopt, std::nullopt, std::nullopt, false, true, {});

    const std::vector<CleanupScanProgress> all = progress();
    const std::vector<CleanupScanProgress> shown(all.begin() + static_cast<std::ptrdiff_t>(earlier),
                                                 all.end());
    ASSERT_EQ(shown.size(), 2U);
    EXPECT_EQ(shown[0].phase, Phase::checkingActivity);
    EXPECT_EQ(shown[0].foundItemCount, 2);
    // 2 × 4096 = 8192 when the check begins. With busy taken out, one item and 4096 bytes remain
    // in the last snapshot.
    EXPECT_EQ(shown[0].foundBytes, 8192U);
    // The check moved on to each item it probed and took the refused one out of the totals.
    EXPECT_EQ(shown[1].phase, Phase::checkingActivity);
    ASSERT_TRUE(shown[1].currentURL.has_value());
    EXPECT_EQ(shown[1].currentURL->absoluteString(), books.items[1].url.absoluteString());
    EXPECT_EQ(shown[1].category, CleanupCategory::caches);
    EXPECT_EQ(shown[1].foundItemCount, 1);
    EXPECT_EQ(shown[1].foundBytes, 4096U);
}

TEST_F(CleanupServiceFinalCheck, AFreshSnapshotThatCannotBeTakenLeavesNoItemRecommended) {
    const auto service = rig();
    Books books;
    book(books, item(cache("one")),
         context(cache("one"), Kind::userCache, Policy::recreatableWithUnresolvedVnode));
    book(books, item(cache("two"), Eligibility::requiresSelection("Свежие данные"), Reason::tooRecent),
         context(cache("two"), Kind::userCache, Policy::strict));
    // The provider throws instead of returning a checker. The error's text becomes the reason for
    // the recommended item, although its policy tolerates unresolved handles, while the item that
    // awaits a selection keeps its verdict and its books.
    ScanSnapshots snapshots([]() -> std::shared_ptr<CleanupActivityChecking> {
        throw CoreError::unsafe("Список процессов недоступен");
    });

    Testing::finalActivityCheck(service->service, books, snapshots, {}, reporter(*service));

    EXPECT_EQ(verdict(books.items[0]), "protected: Список процессов недоступен | unsafeFilesystem");
    EXPECT_EQ(verdict(books.items[1]), "requiresSelection: Свежие данные | tooRecent");
    EXPECT_FALSE(books.snapshots.contains(books.items[0].id));
    EXPECT_FALSE(books.contexts.contains(books.items[0].id));
    EXPECT_TRUE(books.snapshots.contains(books.items[1].id));
    // A snapshot that throws does not make the check fall back to the live checker. The next test
    // shows when it does: the provider returns null.
    EXPECT_TRUE(service->activity->calls().empty());
}

TEST_F(CleanupServiceFinalCheck, WithoutASnapshotObjectTheServiceIsAskedLive) {
    const auto service = rig();
    service->activity->answer(Question::cache, CleanupProbeState::active());
    Books books;
    book(books, item(cache("one")), context(cache("one"), Kind::userCache, Policy::strict));
    ScanSnapshots snapshots([] { return std::shared_ptr<CleanupActivityChecking>(); });

    Testing::finalActivityCheck(service->service, books, snapshots, {}, reporter(*service));

    EXPECT_EQ(verdict(books.items[0]), "protected: Кэш используется | ownerActive");
    EXPECT_EQ(service->activity->count(Question::cache), 1U);
}

// Three recommended items: the first without a context (the manual question), the
// second a user cache (the cache question, held by the tests), the third never reached.
class CleanupServiceFinalCheckStop : public CleanupServiceFinalCheck {
protected:
    // The base version comes first because cache() needs Library/Caches on disk. The first item's
    // manual question is answered with active, so its protected verdict later marks that the check
    // got past it.
    void SetUp() override {
        CleanupServiceFinalCheck::SetUp();
        book(books, item(cache("first")));
        book(books, item(cache("second")), context(cache("second"), Kind::userCache, Policy::strict));
        book(books, item(cache("third")), context(cache("third"), Kind::userCache, Policy::strict));
        fresh->answer(Question::manual, CleanupProbeState::active());
    }

    std::vector<std::string> askedPaths() const {
        std::vector<std::string> paths;
        for (const ScriptedActivityChecker::Call& call : fresh->calls()) {
            paths.push_back(std::string(test::questionName(call.question)) + " " +
                            URL::fileURL(call.path, true).lastPathComponent());
        }
        return paths;
    }

    // Runs the check on its own thread and calls `meanwhile` while the second item's
    // cache question waits.
    void runHoldingTheSecond(const std::function<void()>& meanwhile, std::stop_token stop = {}) {
        fresh->hold(Question::cache);
        // The lambda takes no stop token, so the stop request made by the jthread's destructor
        // does not reach the check; the token that counts is the caller's. The hold above is set
        // before the thread starts, as the question could otherwise be answered too early.
        std::jthread check(
            [&] { Testing::finalActivityCheck(service->service, books, snapshots, {}, feed, stop); });
        // Blocks until the second item's question is waiting, so meanwhile runs at a known point
        // of the check. After the release the jthread joins at the end of the scope, and the
        // caller can read the books without a lock.
        fresh->waitUntilHeld();
        meanwhile();
        fresh->release();
    }

    // Members are initialised in the order of their declaration: feed needs service, and snapshots
    // needs fresh. This happens before SetUp, so the rig is built when the home is not on disk
    // yet.
    std::unique_ptr<test::ServiceRig> service = rig();
    std::shared_ptr<CleanupProgressReporter> feed = reporter(*service);
    std::shared_ptr<ScriptedActivityChecker> fresh = std::make_shared<ScriptedActivityChecker>();
    ScanSnapshots snapshots{std::vector<std::shared_ptr<CleanupActivityChecking>>{fresh}};
    Books books;
};

TEST_F(CleanupServiceFinalCheckStop, AStopBeforeTheFirstItemLeavesEveryVerdict) {
    std::stop_source source;
    source.request_stop();

    Testing::finalActivityCheck(service->service, books, snapshots, {}, feed, source.get_token());

    // The stop is noticed before the first question, so even the first item, whose answer would
    // protect it, keeps its verdict.
    EXPECT_TRUE(fresh->calls().empty());
    for (const CleanupCandidate& candidate : books.items) {
        EXPECT_EQ(verdict(candidate), "recommended | none");
    }
    EXPECT_EQ(books.snapshots.size(), 3U);
    EXPECT_EQ(books.contexts.size(), 2U);
}

TEST_F(CleanupServiceFinalCheckStop, AStopDuringAProbeEndsTheCheckWithoutDemotingTheItem) {
    std::stop_source source;
    // A checker stopped early answers with doubt; the doubt must not count against the item.
    fresh->answer(Question::cache, CleanupProbeState::unknown("Проверка использования кэша прервана"));

    // The stop comes while the question is open, and the doubtful answer arrives after it. The
    // answer is then not used: the second item stays recommended and keeps its books, though
    // strict would have protected it.
    runHoldingTheSecond([&] { source.request_stop(); }, source.get_token());

    EXPECT_EQ(verdict(books.items[0]), "protected: Файл используется | ownerActive");
    EXPECT_EQ(verdict(books.items[1]), "recommended | none");
    EXPECT_EQ(verdict(books.items[2]), "recommended | none");
    EXPECT_TRUE(books.snapshots.contains(books.items[1].id));
    EXPECT_TRUE(books.contexts.contains(books.items[1].id));
    EXPECT_EQ(askedPaths(), (std::vector<std::string>{"manual first", "cache second"}));
}

TEST_F(CleanupServiceFinalCheckStop, AStoppedSessionEndsTheCheckBeforeTheNextItem) {
    const UUID session = UUID::random();
    Testing::openSession(service->service, session);
    // A definite answer, not a doubt. A session stop lets the probe that is under way count, so
    // this answer has to show up in the verdict, while in the test above the stop token discards
    // it.
    fresh->answer(Question::cache, CleanupProbeState::active());

    runHoldingTheSecond([&] { Testing::requestStop(service->service); });

    // The item being probed when the stop came is judged; the next one is not reached.
    EXPECT_EQ(verdict(books.items[0]), "protected: Файл используется | ownerActive");
    EXPECT_EQ(verdict(books.items[1]), "protected: Кэш используется | ownerActive");
    EXPECT_EQ(verdict(books.items[2]), "recommended | none");
    EXPECT_EQ(askedPaths(), (std::vector<std::string>{"manual first", "cache second"}));
}

TEST_F(CleanupServiceFinalCheckStop, ASessionStoppedBeforehandProbesNothing) {
    Testing::openSession(service->service, UUID::random());
    Testing::requestStop(service->service);

    // No stop token is passed, so the session's stop is what ends the check before the first
    // probe.
    Testing::finalActivityCheck(service->service, books, snapshots, {}, feed);

    EXPECT_TRUE(fresh->calls().empty());
    for (const CleanupCandidate& candidate : books.items) {
        EXPECT_EQ(verdict(candidate), "recommended | none");
    }
}

TEST_F(CleanupServiceFinalCheckStop, UnreadableRulesDuringASessionProtectTheItemAndEndTheCheck) {
    Testing::openSession(service->service, UUID::random());
    service->rules.fail("Не удалось прочитать список исключений");

    // With a session open, the failed read protects the first item and is also recorded as the
    // session's error. The check ends there, so the second and third items keep their verdicts.
    Testing::finalActivityCheck(service->service, books, snapshots, {}, feed);

    EXPECT_EQ(verdict(books.items[0]),
              "protected: Не удалось прочитать список исключений | unsafeFilesystem");
    EXPECT_EQ(verdict(books.items[1]), "recommended | none");
    EXPECT_EQ(verdict(books.items[2]), "recommended | none");
    EXPECT_EQ(Testing::sessionError(service->service), "Не удалось прочитать список исключений");
    // A single read: the failed one is not repeated, neither for the same item nor for the two
    // after it.
    EXPECT_EQ(service->rules.reads(), 1);
}

} // namespace
} // namespace sorvel::cleanup_service_final_check_test
