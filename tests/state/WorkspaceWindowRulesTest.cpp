/*
 * Checks the window's rules against hand-filled inputs: which message is displayed, whether the
 * removal result banner shows, and which direction a new sort order starts in. The message and
 * banner tests mostly start from one state, the smart cleanup's tab with its own run as the latest
 * result, then change a few fields and ask again. What decides most cases is whether the latest
 * result's ID equals the smart run's ID.
 */
#include <gtest/gtest.h>

#include <app/state/WorkspaceWindowRules.hpp>

namespace sorvel {
namespace {

// Two different IDs: smartID as the latest result means the smart run's own, otherID means a
// removal that came after it.
const UUID smartID = UUID::random();
const UUID otherID = UUID::random();

// On the smart cleanup's tab with its finished run, ended by "Ошибка сети".
WorkspaceWindowInputs smartTab() {
    WorkspaceWindowInputs inputs;
    inputs.section = WorkspaceSection::clean;
    inputs.cleanTab = CleanTab::smart;
    inputs.hasSmartResult = true;
    inputs.smartRemovalID = smartID;
    inputs.smartError = "Ошибка сети";
    inputs.latestResultID = smartID;
    return inputs;
}

TEST(WorkspaceWindowRules, TheSmartCleanupsOwnErrorIsLeftToItsTab) {
    struct Case {
        const char* name;
        std::optional<std::string> workspaceMessage;
        std::optional<std::string> appMessage;
        std::optional<std::string> historyError;
        std::optional<UUID> latestResultID;
        std::optional<std::string> expected;
    };
    // The third case joins the run's error and the history's with a line break, and that joined
    // text still counts as the run's own, so nothing is shown.
    const std::vector<Case> cases = {
        {"its own error alone: no banner", "Ошибка сети", std::nullopt, std::nullopt, smartID, std::nullopt},
        {"its own error: the uninstaller's message instead", "Ошибка сети", "Приложение открыто",
         std::nullopt, smartID, "Приложение открыто"},
        {"its error with the history's: no banner", "Ошибка сети\nИстория не записана", std::nullopt,
         "История не записана", smartID, std::nullopt},
        {"no removal result yet: still its own", "Ошибка сети", std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"any other text is shown", "Другое", "Приложение открыто", std::nullopt, smartID, "Другое"},
        {"a newer removal: its error is shown", "Ошибка сети", std::nullopt, std::nullopt, otherID,
         "Ошибка сети"},
    };
    for (const Case& c : cases) {
        WorkspaceWindowInputs inputs = smartTab();
        inputs.workspaceMessage = c.workspaceMessage;
        inputs.appMessage = c.appMessage;
        inputs.historyError = c.historyError;
        inputs.latestResultID = c.latestResultID;
        EXPECT_EQ(workspaceDisplayMessage(inputs), c.expected) << c.name;
    }
}

// On another tab the smart run's ID and error no longer hide a message. The order is the
// workspace's text, then the uninstaller's, then none.
TEST(WorkspaceWindowRules, ElsewhereTheWorkspaceMessageComesFirst) {
    WorkspaceWindowInputs inputs = smartTab();
    inputs.cleanTab = CleanTab::files;
    inputs.workspaceMessage = "Ошибка сети";
    inputs.appMessage = "Приложение открыто";
    EXPECT_EQ(workspaceDisplayMessage(inputs), "Ошибка сети");
    inputs.workspaceMessage.reset();
    EXPECT_EQ(workspaceDisplayMessage(inputs), "Приложение открыто");
    inputs.appMessage.reset();
    EXPECT_EQ(workspaceDisplayMessage(inputs), std::nullopt);

    WorkspaceWindowInputs overview;
    overview.workspaceMessage = "Ошибка сети";
    EXPECT_EQ(workspaceDisplayMessage(overview), "Ошибка сети");
}

// The banner is hidden when section, tab and ID all point at the smart run, so changing one of the
// three brings it back. Without a latest result there is nothing to show, even in the history.
TEST(WorkspaceWindowRules, TheResultBannerStepsAsideOnlyForTheSmartCleanupsOwnResult) {
    WorkspaceWindowInputs inputs = smartTab();
    EXPECT_FALSE(showsRemovalResultBanner(inputs));
    inputs.latestResultID = otherID;
    EXPECT_TRUE(showsRemovalResultBanner(inputs));
    inputs = smartTab();
    inputs.cleanTab = CleanTab::files;
    EXPECT_TRUE(showsRemovalResultBanner(inputs));
    inputs = smartTab();
    inputs.section = WorkspaceSection::history;
    EXPECT_TRUE(showsRemovalResultBanner(inputs));
    inputs.latestResultID.reset();
    EXPECT_FALSE(showsRemovalResultBanner(inputs));
}

// Names start ascending; the other three orders start descending.
TEST(WorkspaceWindowRules, ANewSortOrderStartsInItsOwnDirection) {
    EXPECT_TRUE(ascendingFor(SortOrder::name));
    EXPECT_FALSE(ascendingFor(SortOrder::size));
    EXPECT_FALSE(ascendingFor(SortOrder::lastUse));
    EXPECT_FALSE(ascendingFor(SortOrder::added));
}

} // namespace
} // namespace sorvel
