#include <algorithm>
#include <atomic>
#include <filesystem>

#include <gtest/gtest.h>
#include <state/uninstaller/AppStateFixture.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <core/model/Json.hpp>

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using test::folderURL;

RemovalItemResult item(const std::string& path, RemovalStatus status) {
    return {URL::fileURL(path), std::nullopt, std::move(status), 10, std::nullopt};
}

class AppStateHistoryTest : public ::testing::Test {
protected:
    std::string historyFile() const { return fixture.dataFolder() + "/history.json"; }
    std::string idOf(const std::string& name) {
        return fixture.applications.systemRoot() + "/" + name + ".app";
    }

    // The error text the store itself gives for the garbage file.
    std::string storeError() {
        try {
            fixture.history->load();
        } catch (const std::exception& error) {
            return error.what();
        }
        ADD_FAILURE() << "the garbage file was read";
        return {};
    }

    test::AppStateFixture fixture;
};

TEST_F(AppStateHistoryTest, AGarbageFileFailsTheReadAndEverySaveAndIsKept) {
    test::writeFile(historyFile(), "{not json");
    AppState& state = fixture.make();
    const std::string reason = storeError();
    ASSERT_FALSE(reason.empty());
    state.loadHistory();
    fixture.settle();
    EXPECT_EQ(state.historyError(), "Не удалось прочитать историю: " + reason);
    EXPECT_FALSE(state.hasModuleContent() && state.module() == Module::history);

    const RemovalResult result{UUID::random(), Date(std::chrono::seconds(1000)), {}};
    bool done = false;
    state.recordRemovalResult(result, [&] { done = true; });
    EXPECT_EQ(state.latestResult()->id, result.id);
    ASSERT_EQ(state.history().size(), 1u); // shown at once, saved or not
    fixture.settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(state.historyError(), "Не удалось сохранить историю: " + reason);
    EXPECT_EQ(test::readFile(historyFile()), "{not json"); // never overwritten

    // A later read merges the unsaved result.
    state.clearHistoryError();
    test::writeFile(historyFile(), "[]");
    state.loadHistory();
    fixture.settle();
    ASSERT_EQ(state.history().size(), 1u);
    EXPECT_EQ(state.history()[0]->id, result.id);
    EXPECT_EQ(state.historyError(), "Не удалось сохранить историю: " + reason);
}

// A status case the reader does not know: the user reads which file is damaged and
// why, in Russian, never the decoder's English.
TEST_F(AppStateHistoryTest, AnUnknownStatusCaseIsToldWithTheFileInRussian) {
    test::writeFile(historyFile(), R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":1.5,"items":[)"
                                   R"({"originalURL":"file:///tmp/item","status":{"delted":{}}}]}])");
    AppState& state = fixture.make();
    state.loadHistory();
    fixture.settle();
    EXPECT_EQ(state.historyError(), "Не удалось прочитать историю: Файл «" + historyFile() +
                                        "» повреждён: неизвестный или неоднозначный вид записи");
}

TEST_F(AppStateHistoryTest, TheFirstFailedSaveStaysShownUntilEveryResultIsSaved) {
    test::writeFile(historyFile(), "{not json");
    AppState& state = fixture.make();
    const std::string reason = storeError();
    const RemovalResult first{UUID::random(), Date(std::chrono::seconds(1000)), {}};
    const RemovalResult second{UUID::random(), Date(std::chrono::seconds(2000)), {}};
    state.recordRemovalResult(first);
    fixture.settle();
    test::writeFile(historyFile(), "[]");
    state.recordRemovalResult(second);
    fixture.settle();
    EXPECT_EQ(state.historyError(), "Не удалось сохранить историю: " + reason);
    ASSERT_EQ(state.history().size(), 2u);
    EXPECT_EQ(state.history()[0]->id, second.id); // newest first
    EXPECT_EQ(state.history()[1]->id, first.id);
    // The file holds only what was saved; the unsaved one is not written again.
    EXPECT_EQ(fixture.history->load().size(), 1u);
    state.loadHistory();
    fixture.settle();
    EXPECT_EQ(state.history().size(), 2u);
}

TEST_F(AppStateHistoryTest, AReadOverlappingARecordingIsNotPublished) {
    const RemovalResult stored{UUID::random(), Date(std::chrono::seconds(500)), {}};
    fixture.make();
    fixture.history->append(stored);
    auto gated = std::make_shared<test::GatedHistory>(fixture.history);
    AppState& state = fixture.make(gated);
    gated->gate.hold("load");
    state.loadHistory();
    ASSERT_TRUE(gated->gate.waitForCalls("load", 1));
    const RemovalResult recorded{UUID::random(), Date(std::chrono::seconds(900)), {}};
    state.recordRemovalResult(recorded);
    gated->gate.open("load");
    fixture.settle();
    // The read saw only the stored result; it is dropped, the recorded one stays.
    ASSERT_EQ(state.history().size(), 1u);
    EXPECT_EQ(state.history()[0]->id, recorded.id);
    EXPECT_EQ(state.historyError(), std::nullopt);
    // The next read has both.
    state.loadHistory();
    fixture.settle();
    ASSERT_EQ(state.history().size(), 2u);
    EXPECT_EQ(state.history()[0]->id, recorded.id);
}

TEST_F(AppStateHistoryTest, DeletedPathsDropWhatTheyTouched) {
    fixture.addApplication("Tool", "org.example.tool");
    fixture.addApplication("Other", "org.example.other");
    fixture.addApplication("Nested", "org.example.nested");
    // An application inside a folder that is deleted as a whole.
    test::makeFolders(fixture.applications.systemRoot() + "/Suite");
    test::makeBundle(fixture.applications.systemRoot() + "/Suite/Part.app", "org.example.part", "Part");
    fixture.applications.libraryEntry("Caches", "org.gone.alpha", true);
    fixture.applications.libraryEntry("Logs", "org.gone.beta", true);
    AppState& state = fixture.make();
    state.refresh();
    fixture.settle();
    state.navigate(Module::leftovers);
    fixture.settle();
    ASSERT_EQ(state.leftovers().size(), 2u);
    state.navigate(Module::applications);
    fixture.settle();
    ASSERT_EQ(state.apps().size(), 4u);
    ASSERT_EQ(state.reports().size(), 4u);
    const std::string otherCache = fixture.applications.library() + "/Caches/org.example.other";

    struct Case {
        const char* name;
        std::vector<RemovalItemResult> items;
        std::vector<std::string> apps;
        bool otherMeasuredAgain;
        std::size_t leftovers;
        bool invalidated;
    };
    const Case cases[] = {
        {"trashed, skipped and failed items invalidate nothing",
         {item(otherCache, RemovalStatus::trashed()),
          item(idOf("Tool"), RemovalStatus::skipped("Приложение запущено")),
          item(idOf("Tool"), RemovalStatus::failed("Нет доступа"))},
         {"Nested", "Other", "Part", "Tool"},
         false,
         2,
         false},
        {"one cache file keeps the application but measures it again, with its ticks",
         {item(otherCache + "/data", RemovalStatus::deleted())},
         {"Nested", "Other", "Part", "Tool"},
         true,
         2,
         true},
        {"a folder holding a bundle drops the application",
         {item(fixture.applications.systemRoot() + "/Suite", RemovalStatus::deleted()),
          item(fixture.applications.library() + "/Logs/org.gone.beta", RemovalStatus::deleted())},
         {"Nested", "Other", "Tool"},
         false,
         1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto measured = state.reports().at(idOf("Other"));
        const RemovalResult result{UUID::random(), Date(std::chrono::seconds(100)), c.items};
        state.recordRemovalResult(result);
        EXPECT_EQ(state.latestResult()->id, result.id);
        EXPECT_EQ(state.history().front()->id, result.id);
        EXPECT_EQ(state.inventoryIsComplete(), !c.invalidated) << "told at once";
        // What it deleted is looked up on a worker.
        fixture.settle();
        auto names = test::namesOf(state.apps());
        std::ranges::sort(names);
        EXPECT_EQ(names, c.apps);
        ASSERT_TRUE(state.reports().contains(idOf("Other")));
        EXPECT_EQ(state.reports().at(idOf("Other")) != measured, c.otherMeasuredAgain);
        EXPECT_TRUE(state.selections().contains(idOf("Other")));
        EXPECT_EQ(state.leftovers().size(), c.leftovers);
        EXPECT_EQ(state.inventoryIsComplete(), !c.invalidated);
    }
    // The next load scans again.
    std::filesystem::remove_all(fixture.applications.systemRoot() + "/Suite");
    state.changeModule(false);
    fixture.settle();
    EXPECT_EQ(state.apps().size(), 3u);
    EXPECT_TRUE(state.inventoryIsComplete());
    EXPECT_TRUE(state.reports().contains(idOf("Other")));
}

// The finish of a helper's remains is recorded as the bundle the row names: its row
// leaves the list at once as any deleted leftover's does, and the other rows stay.
TEST_F(AppStateHistoryTest, TheFinishOfAHelpersRemainsDropsItsRow) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the helper's private folder is root's";
    }
    const std::string root = fixture.applications.systemRoot();
    const std::string bundle = root + "/Victim.app";
    const std::string remains = root + "/.Zelto-removal-" + UUID::random().string();
    test::makeFolder(remains, 0700);
    ASSERT_EQ(::chmod(remains.c_str(), 0700), 0);
    fixture.applications.libraryEntry("Caches", "org.gone.alpha", true);
    HistoryStore(folderURL(fixture.dataFolder()), std::nullopt)
        .append(
            RemovalResult{UUID::random(),
                          Date(50s),
                          {{folderURL(bundle), std::nullopt,
                            RemovalStatus::failed(
                                "Удаление остановилось, не завершившись. Следующее удаление завершит его"),
                            std::nullopt, folderURL(remains + "/item")}}});
    AppState& state = fixture.make();
    state.refresh();
    fixture.settle();
    state.navigate(Module::leftovers);
    fixture.settle();
    const auto names = [&] {
        std::vector<std::string> rows;
        for (const LeftoverGroup& group : state.leftovers()) {
            rows.push_back(group.name);
        }
        std::ranges::sort(rows);
        return rows;
    };
    ASSERT_EQ(names(),
              (std::vector<std::string>{"org.gone.alpha", "Остаток прерванного удаления: Victim.app"}));

    state.recordRemovalResult(
        RemovalResult{UUID::random(), Date(100s), {item(bundle, RemovalStatus::deleted())}});
    fixture.settle();
    EXPECT_EQ(names(), std::vector<std::string>{"org.gone.alpha"});
}

// The lookup's answer drops only the reports measured before the deletion: one
// measured while the answer was on its way is the disk's word and stays, with its
// ticks. A plan prepared meanwhile goes.
TEST_F(AppStateHistoryTest, ALateLookupAnswerKeepsWhatWasMeasuredAfterTheDeletion) {
    fixture.addApplication("Tool", "org.example.tool");
    fixture.addApplication("Other", "org.example.other");
    test::CallGate lookups;
    fixture.beforeDeletedPathLookup = [&] {
        lookups.pass("lookup", {});
    };
    AppState& state = fixture.make();
    state.refresh();
    fixture.settle();
    ASSERT_EQ(state.reports().size(), 2u);
    const std::string otherCache = fixture.applications.library() + "/Caches/org.example.other";

    lookups.hold("lookup");
    state.recordRemovalResult(
        RemovalResult{UUID::random(), Date(100s), {item(otherCache + "/data", RemovalStatus::deleted())}});
    ASSERT_TRUE(lookups.waitForCalls("lookup", 1));
    // The list is read and measured again after the deletion; the user prepares a plan.
    state.refresh();
    ASSERT_TRUE(test::eventually([&] { return !state.loading() && state.reports().size() == 2; }));
    const auto measured = state.reports().at(idOf("Other"));
    ASSERT_TRUE(std::ranges::any_of(
        measured->candidates, [&](const FileCandidate& file) { return file.url.path() == otherCache; }));
    state.select(idOf("Other"));
    state.prepare();
    ASSERT_TRUE(test::eventually([&] { return state.hasPlan(); }));

    lookups.open("lookup");
    fixture.settle();
    ASSERT_TRUE(state.reports().contains(idOf("Other")));
    EXPECT_EQ(state.reports().at(idOf("Other")), measured) << "measured after the deletion";
    EXPECT_TRUE(state.selections().contains(idOf("Other")));
    EXPECT_FALSE(state.hasPlan());
    EXPECT_EQ(fixture.engine->keptPlanCount(), 0u);

    // The plan of an uninstall that runs when the answer comes is that uninstall's: it stays.
    lookups.hold("lookup");
    state.recordRemovalResult(
        RemovalResult{UUID::random(), Date(200s), {item(otherCache + "/data", RemovalStatus::deleted())}});
    ASSERT_TRUE(lookups.waitForCalls("lookup", 2));
    state.publishPlan(fixture.engine->prepare(state.candidates(), state.selections().at(idOf("Other"))), {});
    state.setRemoving(true);
    lookups.open("lookup");
    fixture.settle();
    EXPECT_TRUE(state.hasPlan());
    state.setRemoving(false);
    state.discardPlan();
    fixture.settle();
    EXPECT_EQ(fixture.engine->keptPlanCount(), 0u);
}

// What a removal deleted is looked up on a worker. Its answer counts only while no
// newer removal was recorded (the newer lookup covers both) and only on the lists
// it looked at: lists a scan made after the deletion are the disk's word.
TEST_F(AppStateHistoryTest, ALookupAnswerThatIsNoLongerCurrentIsDropped) {
    fixture.applications.libraryEntry("Caches", "org.gone.alpha", true);
    fixture.applications.libraryEntry("Logs", "org.gone.beta", true);
    test::CallGate lookups;
    std::atomic<int> started = 0;
    fixture.beforeDeletedPathLookup = [&] {
        lookups.pass(started++ == 0 ? "first" : "later", {});
    };
    AppState& state = fixture.make();
    state.refresh();
    fixture.settle();
    state.navigate(Module::leftovers);
    fixture.settle();
    ASSERT_EQ(state.leftovers().size(), 2u);
    const std::string alpha = fixture.applications.library() + "/Caches/org.gone.alpha";
    const std::string beta = fixture.applications.library() + "/Logs/org.gone.beta";
    const auto deleting = [](const std::string& path) {
        return RemovalResult{UUID::random(), Date(100s), {item(path, RemovalStatus::deleted())}};
    };

    // The older removal's answer comes after the newer one was recorded.
    lookups.hold("first");
    lookups.hold("later");
    state.recordRemovalResult(deleting(alpha));
    ASSERT_TRUE(lookups.waitForCalls("first", 1));
    state.recordRemovalResult(deleting(beta));
    ASSERT_TRUE(lookups.waitForCalls("later", 1));
    lookups.releaseOnce("first");
    ASSERT_TRUE(test::eventually([&] { return state.jobs().unfinished() == 1; }));
    EXPECT_EQ(state.leftovers().size(), 2u) << "the older answer is not the newest";
    lookups.releaseOnce("later");
    fixture.settle();
    EXPECT_TRUE(state.leftovers().empty()) << "the newest answer covers both removals";

    // A scan after the deletion replaces the lists before the answer comes: the
    // folder is still there (something made it again), and stays listed.
    state.refresh();
    fixture.settle();
    ASSERT_EQ(state.leftovers().size(), 2u);
    state.recordRemovalResult(deleting(alpha));
    ASSERT_TRUE(lookups.waitForCalls("later", 2));
    state.refresh();
    ASSERT_TRUE(test::eventually([&] { return state.jobs().unfinished() == 1 && !state.loading(); }));
    ASSERT_EQ(state.leftovers().size(), 2u);
    lookups.open("later");
    fixture.settle();
    EXPECT_EQ(state.leftovers().size(), 2u) << "the answer was about lists no longer shown";
}

} // namespace
} // namespace sorvel
