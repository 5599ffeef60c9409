/*
 * Checks what a WorkspaceState holds right after it is made and what it holds once its stored
 * rules and maintenance history have been read. Each test makes the app, puts files in its data
 * folder and only then makes the state, so the data is in place before any read can start.
 * Assertions placed before fixture.settle() see the starting values, and those after it see the
 * outcome of the reads, whether loaded or failed.
 */
#include <gtest/gtest.h>
#include <state/workspace/WorkspaceStateFixture.hpp>

namespace sorvel {
namespace {

using test::folderURL;

const std::string historyEntry =
    R"({"id":"%ID%","date":%DATE%,"task":"dns","status":{"skipped":{"reason":"%WHY%"}}})";

// Fills the three placeholders by position, so each length passed to replace must equal its
// placeholder's: 4 for %ID%, 6 for %DATE%, 5 for %WHY%. The date is written with six decimals, so
// 10 becomes 10.000000, still a JSON number. The values go in unescaped and must hold no quote or
// backslash.
std::string entry(const std::string& id, double date, const std::string& why) {
    std::string text = historyEntry;
    text.replace(text.find("%ID%"), 4, id);
    text.replace(text.find("%DATE%"), 6, std::to_string(date));
    text.replace(text.find("%WHY%"), 5, why);
    return text;
}

// Keeps the order of the history. Since the reason of a skipped entry comes back as its status
// text, a short label per entry is enough to compare both content and order.
std::vector<std::string> reasonsOf(const std::vector<MaintenanceResult>& history) {
    std::vector<std::string> reasons;
    for (const MaintenanceResult& result : history) {
        reasons.push_back(result.status.text);
    }
    return reasons;
}

TEST(WorkspaceStateStart, StartsEmptyThenReadsTheRulesAndTheMaintenanceHistory) {
    test::WorkspaceFixture fixture;
    const ExclusionRule rule(UUID::random(), folderURL(fixture.at("Projects")), ExclusionScope::all, true);
    fixture.app.make();
    fixture.app.exclusions->save({rule});
    test::writeFile(fixture.app.dataFolder() + "/maintenance.json",
                    "[" + entry("6F9619FF-8B86-D011-B42D-00C04FC964FF", 10, "a") + "]");

    WorkspaceState& state = fixture.make();
    EXPECT_EQ(state.section(), WorkspaceSection::overview);
    EXPECT_EQ(state.cleanTab(), CleanTab::smart);
    EXPECT_EQ(state.systemTab(), SystemTab::status);
    EXPECT_EQ(state.applicationsTab(), ApplicationsTab::applications);
    EXPECT_EQ(state.activeCleanupMode(), CleanupScanMode::smart);
    // The mode's raw value is added to each message because a failure inside the loop would not
    // otherwise tell which mode broke.
    for (const CleanupScanMode mode : EnumCases<CleanupScanMode>::all) {
        EXPECT_FALSE(state.report(mode)) << rawValue(mode);
        EXPECT_FALSE(state.scanning(mode)) << rawValue(mode);
        EXPECT_FALSE(state.cleanupProgress(mode)) << rawValue(mode);
        EXPECT_TRUE(state.cleanupSelection(mode).empty()) << rawValue(mode);
    }
    EXPECT_FALSE(state.cleanupPlan());
    EXPECT_TRUE(state.cleanupPreparationSkippedItems().empty());
    EXPECT_FALSE(state.cleanupPreparing());
    EXPECT_FALSE(state.cleanupRemoving());
    EXPECT_FALSE(state.cleanupDrainPending());
    EXPECT_FALSE(state.diskReport());
    EXPECT_TRUE(state.projectRoots().empty());
    EXPECT_TRUE(state.installerRoots().empty());
    EXPECT_EQ(state.diskRoot(), folderURL(fixture.home()));
    EXPECT_TRUE(state.exclusions().empty());
    // Not ready, yet loading and without an error: this tells a read still to come from one that
    // failed, where loading is false too.
    EXPECT_FALSE(state.exclusionsReady());
    EXPECT_TRUE(state.exclusionsLoading()) << "no save is accepted before the first read";
    EXPECT_FALSE(state.exclusionsSaving());
    EXPECT_FALSE(state.exclusionsLoadError());
    EXPECT_FALSE(state.exclusionsSaveError());
    EXPECT_FALSE(state.message());
    EXPECT_TRUE(state.maintenanceHistory().empty());
    EXPECT_EQ(state.cleanupMeasuredBytes(), 0u);
    EXPECT_FALSE(state.cleanupHasUnknownSizes());

    fixture.settle();
    // The same getters are asked again through the reference taken before the reads, so the state
    // must have changed in place.
    EXPECT_EQ(state.exclusions(), std::vector<ExclusionRule>{rule});
    EXPECT_TRUE(state.exclusionsReady());
    EXPECT_FALSE(state.exclusionsLoading());
    EXPECT_EQ(fixture.app.state->exclusionRules(), std::vector<ExclusionRule>{rule}) << "handed to AppState";
    EXPECT_EQ(reasonsOf(state.maintenanceHistory()), std::vector<std::string>{"a"});
    EXPECT_FALSE(state.message());
}

// Each id once, newest first, equal dates in their stored order.
TEST(WorkspaceStateStart, TheStoredHistoryIsListedOnceNewestFirst) {
    test::WorkspaceFixture fixture;
    fixture.app.make();
    test::writeFile(fixture.app.dataFolder() + "/maintenance.json",
                    "[" + entry("00000000-0000-0000-0000-000000000001", 10, "old") + "," +
                        entry("00000000-0000-0000-0000-000000000002", 30, "first of two") + "," +
                        entry("00000000-0000-0000-0000-000000000001", 40, "repeated id") + "," +
                        entry("00000000-0000-0000-0000-000000000003", 30, "second of two") + "," +
                        entry("00000000-0000-0000-0000-000000000004", 50, "newest") + "]");
    WorkspaceState& state = fixture.make();
    fixture.settle();
    // Of the two entries with id 1, the one stored first (date 10) stays, although the repeat is
    // dated 40. Dropping repeats after sorting would have kept "repeated id" in second place
    // instead. The two entries dated 30 keep their stored order, which needs a stable sort.
    EXPECT_EQ(reasonsOf(state.maintenanceHistory()),
              (std::vector<std::string>{"newest", "first of two", "second of two", "old"}));
}

TEST(WorkspaceStateStart, FailedReadsAreToldAndTheStartGoesOn) {
    test::WorkspaceFixture fixture;
    fixture.app.make();
    // A status case the reader does not know, as a damaged file holds it.
    test::writeFile(fixture.app.dataFolder() + "/maintenance.json",
                    R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":1.5,"task":"dns",)"
                    R"("status":{"/ompleted":{"message":"x"}}}])");
    // Valid JSON, but its element is a number where a rule must be an object, so the read fails on
    // the content and not on the syntax.
    test::writeFile(fixture.app.dataFolder() + "/exclusions.json", "[1]");
    WorkspaceState& state = fixture.make();
    fixture.settle();
    EXPECT_FALSE(state.exclusionsReady());
    EXPECT_FALSE(state.exclusionsLoading());
    // An assertion that ends the test, because the next line dereferences the error and must not
    // do so when there is none.
    ASSERT_TRUE(state.exclusionsLoadError());
    EXPECT_EQ(*state.exclusionsLoadError(), "Не удалось прочитать исключения: Файл «" +
                                                fixture.app.dataFolder() +
                                                "/exclusions.json» повреждён: ожидался объект");
    // The two failures are kept apart: the rules' error stays in exclusionsLoadError, while the
    // history's is the one shown as the message.
    EXPECT_EQ(state.message(), "Не удалось прочитать историю обслуживания: Файл «" +
                                   fixture.app.dataFolder() +
                                   "/maintenance.json» повреждён: неизвестный или неоднозначный вид записи")
        << "the history is read after the rules, whatever they gave";
    EXPECT_TRUE(state.maintenanceHistory().empty());
}

} // namespace
} // namespace sorvel
