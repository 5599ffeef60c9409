/*
 * Checks which message, tone and removal banner a window screen gets, and the direction a sort
 * order starts in. Apart from the sort test, the tests fill a WorkspaceWindowInputs value, ask one
 * of the rule functions, then change a field or two and ask again. The answers turn on two
 * matches: the smart cleanup's removal id against the id of the latest result, and the current
 * section and tab against the place that made the result or message. The table tests walk one
 * shared list of places, so a new section or tab is covered once it is added there.
 */
#include <gtest/gtest.h>

#include <app/state/window/WorkspaceWindowRules.hpp>

namespace sorvel {
namespace {

// The values are random because only equality counts: smartID marks the smart cleanup's own
// removal and otherID a removal made by anything else.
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
    // The same id as smartRemovalID, so the latest removal is the smart run's own. Tests break
    // this match to play a newer or an earlier run.
    inputs.latestResultID = smartID;
    return inputs;
}

// The message is withheld only when its text is the smart run's error and no other removal has
// come since. An expected nullopt means no banner at all, not an empty one.
TEST(WorkspaceWindowRules, TheSmartCleanupsOwnErrorIsLeftToItsTab) {
    struct Case {
        const char* name;
        std::optional<std::string> workspaceMessage;
        std::optional<std::string> appMessage;
        std::optional<std::string> historyError;
        std::optional<UUID> latestResultID;
        std::optional<std::string> expected;
    };
    // The history case joins the two texts with a line break: smartError "Ошибка сети", then
    // historyError "История не записана". That joined text still counts as the run's own error, so
    // the workspace message must equal it exactly to be withheld. In the last case the text is the
    // same as in the first, but latestResultID is otherID, so it is shown.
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
        // Fresh inputs for each case, so that no message or id is carried over from the case
        // before.
        WorkspaceWindowInputs inputs = smartTab();
        inputs.workspaceMessage = c.workspaceMessage;
        inputs.appMessage = c.appMessage;
        inputs.historyError = c.historyError;
        inputs.latestResultID = c.latestResultID;
        EXPECT_EQ(workspaceDisplayMessage(inputs), c.expected) << c.name;
    }
}

// The order of precedence is read off by removing one source at a time: the workspace's message,
// then the uninstaller's, then nothing.
TEST(WorkspaceWindowRules, ElsewhereTheWorkspaceMessageComesFirst) {
    WorkspaceWindowInputs inputs = smartTab();
    // Only the tab differs from smartTab(). The message still equals smartError, yet it is shown,
    // because the error is held back on the smart tab alone.
    inputs.cleanTab = CleanTab::files;
    inputs.workspaceMessage = "Ошибка сети";
    inputs.appMessage = "Приложение открыто";
    EXPECT_EQ(workspaceDisplayMessage(inputs), "Ошибка сети");
    inputs.workspaceMessage.reset();
    EXPECT_EQ(workspaceDisplayMessage(inputs), "Приложение открыто");
    inputs.appMessage.reset();
    EXPECT_EQ(workspaceDisplayMessage(inputs), std::nullopt);

    // Inputs with no smart result set up and the section left at its default: the message is shown
    // as it is.
    WorkspaceWindowInputs overview;
    overview.workspaceMessage = "Ошибка сети";
    EXPECT_EQ(workspaceDisplayMessage(overview), "Ошибка сети");
}

// The banner gives way when the latest result is the one the smart tab already shows, which is
// judged by the id and not by the mode alone.
TEST(WorkspaceWindowRules, TheResultBannerStepsAsideOnlyForTheSmartCleanupsOwnResult) {
    WorkspaceWindowInputs inputs = smartTab();
    inputs.latestResultMode = CleanupScanMode::smart;
    EXPECT_FALSE(showsRemovalResultBanner(inputs));
    // Now smartRemovalID is otherID while latestResultID is still smartID: the ids differ, so the
    // banner returns although mode and tab are unchanged.
    inputs.smartRemovalID = otherID;
    EXPECT_TRUE(showsRemovalResultBanner(inputs)) << "an earlier run's result, the new run shown";
    // Without a result id there is nothing to announce, even with the mode still set to smart.
    inputs.latestResultID.reset();
    EXPECT_FALSE(showsRemovalResultBanner(inputs));
}

using Place = std::pair<WorkspaceSection, CleanTab>;

// The ten places the table tests walk: four tabs of the clean section and six other sections.
// Outside the clean section the tab is only a filler, which samePlace ignores.
const std::vector<Place>& everyPlace() {
    // Static, so the returned reference stays valid after the call and the list is built once.
    static const std::vector<Place> places = {
        {WorkspaceSection::overview, CleanTab::smart},    {WorkspaceSection::applications, CleanTab::smart},
        {WorkspaceSection::clean, CleanTab::smart},       {WorkspaceSection::clean, CleanTab::files},
        {WorkspaceSection::clean, CleanTab::projects},    {WorkspaceSection::clean, CleanTab::installers},
        {WorkspaceSection::disk, CleanTab::files},        {WorkspaceSection::system, CleanTab::files},
        {WorkspaceSection::maintenance, CleanTab::files}, {WorkspaceSection::history, CleanTab::files},
    };
    return places;
}

// The applications section has no clean tab: any of them stands for it.
bool samePlace(const Place& place, const Place& home) {
    // Looking at one side's section is enough for the second test, since the first has already
    // made both equal. So {disk, smart} matches {disk, files}, while {clean, smart} does not match
    // {clean, files}.
    return place.first == home.first &&
           (place.first != WorkspaceSection::clean || place.second == home.second);
}

// A result is shown on the screen whose action made it, and nowhere else.
TEST(WorkspaceWindowRules, TheResultBannerStaysWithTheScreenThatMadeIt) {
    // A mode of nullopt stands for an uninstall, which has no cleanup scan behind it; home is the
    // one place where the banner is expected.
    struct Case {
        const char* name;
        std::optional<CleanupScanMode> mode;
        Place home;
    };
    const Case cases[] = {
        {"an uninstall", std::nullopt, {WorkspaceSection::applications, CleanTab::smart}},
        {"a files plan", CleanupScanMode::files, {WorkspaceSection::clean, CleanTab::files}},
        {"a projects plan", CleanupScanMode::projects, {WorkspaceSection::clean, CleanTab::projects}},
        {"an installers plan", CleanupScanMode::installers, {WorkspaceSection::clean, CleanTab::installers}},
        {"a disk plan", CleanupScanMode::disk, {WorkspaceSection::disk, CleanTab::files}},
        {"the smart cleanup's manual plan",
         CleanupScanMode::smart,
         {WorkspaceSection::clean, CleanTab::smart}},
    };
    // Six origins against ten places give sixty checks, and each compares the rule's answer with
    // samePlace, so a banner shown in a wrong place fails just as a missing one does.
    for (const Case& c : cases) {
        for (const auto& [section, tab] : everyPlace()) {
            // No smart removal id is set here, so the result of the smart mode is expected on the
            // smart tab, unlike in smartTab(), where the matching ids hide it.
            WorkspaceWindowInputs inputs;
            inputs.section = section;
            inputs.cleanTab = tab;
            inputs.latestResultID = otherID;
            inputs.latestResultMode = c.mode;
            EXPECT_EQ(showsRemovalResultBanner(inputs), samePlace({section, tab}, c.home))
                << c.name << " in " << rawValue(section) << "/" << rawValue(tab);
        }
    }
}

// An uninstall's result is shown on the tab whose plan it was, the applications' or
// the leftovers', and on no other; one of unknown origin on either.
TEST(WorkspaceWindowRules, AnUninstallsResultStaysWithItsTab) {
    // An empty tab means the origin of the result is not known; the last two rows expect it on
    // both tabs.
    const std::optional<ApplicationsTab> none;
    const struct {
        std::optional<ApplicationsTab> resultTab;
        ApplicationsTab shown;
        bool expected;
    } cases[] = {
        {ApplicationsTab::applications, ApplicationsTab::applications, true},
        {ApplicationsTab::applications, ApplicationsTab::leftovers, false},
        {ApplicationsTab::leftovers, ApplicationsTab::leftovers, true},
        {ApplicationsTab::leftovers, ApplicationsTab::applications, false},
        {none, ApplicationsTab::applications, true},
        {none, ApplicationsTab::leftovers, true},
    };
    for (const auto& c : cases) {
        WorkspaceWindowInputs inputs;
        inputs.section = WorkspaceSection::applications;
        inputs.applicationsTab = c.shown;
        // The mode is left unset, which is what makes this an uninstall's result.
        inputs.latestResultID = otherID;
        inputs.latestResultTab = c.resultTab;
        // The tabs are printed as numbers in a failure, with -1 for a result that has no tab.
        EXPECT_EQ(showsRemovalResultBanner(inputs), c.expected)
            << (c.resultTab ? static_cast<int>(*c.resultTab) : -1) << " on " << static_cast<int>(c.shown);
        // Only the section changes, so a matching or unknown applications tab must not be enough
        // to show the result outside the applications section.
        inputs.section = WorkspaceSection::clean;
        EXPECT_FALSE(showsRemovalResultBanner(inputs)) << "an uninstall's result on the clean screen";
    }
}

// A result whose screen has moved on to another folder is shown nowhere.
TEST(WorkspaceWindowRules, ASupersededResultIsShownNowhere) {
    for (const auto& [section, tab] : everyPlace()) {
        WorkspaceWindowInputs inputs;
        inputs.section = section;
        inputs.cleanTab = tab;
        inputs.latestResultID = otherID;
        inputs.latestResultMode = CleanupScanMode::projects;
        // The unsuperseded answer is checked first. It proves that the flag, and not some other
        // field, turns the banner off on the projects tab; in the other nine places the answer is
        // false both times.
        const bool home = samePlace({section, tab}, {WorkspaceSection::clean, CleanTab::projects});
        EXPECT_EQ(showsRemovalResultBanner(inputs), home) << rawValue(section) << "/" << rawValue(tab);
        inputs.latestResultSuperseded = true;
        EXPECT_FALSE(showsRemovalResultBanner(inputs)) << rawValue(section) << "/" << rawValue(tab);
    }
}

// A deletion's outcome ("Операция завершена: …") is told on the screen of its plan
// only, the uninstaller's message standing in elsewhere; any other message of the
// workspace is told everywhere.
TEST(WorkspaceWindowRules, ADeletionsOutcomeStaysWithTheScreenThatMadeIt) {
    // The universal character name takes exactly four hex digits, so the Cyrillic letters after
    // the no-break space are not drawn into it.
    const std::string outcome =
        "Операция завершена: освобождено 2\u00A0МБ. Точные результаты доступны в истории.";
    const struct {
        CleanupScanMode mode;
        Place home;
    } cases[] = {
        {CleanupScanMode::files, {WorkspaceSection::clean, CleanTab::files}},
        {CleanupScanMode::projects, {WorkspaceSection::clean, CleanTab::projects}},
        {CleanupScanMode::installers, {WorkspaceSection::clean, CleanTab::installers}},
        {CleanupScanMode::disk, {WorkspaceSection::disk, CleanTab::files}},
        {CleanupScanMode::smart, {WorkspaceSection::clean, CleanTab::smart}},
    };
    // Five plans in ten places, each taken through three stages on the same inputs: the outcome
    // alone, the outcome with an uninstaller's message behind it, and a message without a mode.
    for (const auto& c : cases) {
        for (const auto& [section, tab] : everyPlace()) {
            WorkspaceWindowInputs inputs;
            inputs.section = section;
            inputs.cleanTab = tab;
            inputs.workspaceMessage = outcome;
            inputs.workspaceMessageTone = MessageTone::done;
            inputs.workspaceMessageMode = c.mode;
            const bool home = samePlace({section, tab}, c.home);
            const std::string where = std::string(rawValue(c.mode)) + " in " +
                                      std::string(rawValue(section)) + "/" + std::string(rawValue(tab));
            // The outcome is wrapped in an optional because a plain string and nullopt have no
            // common type for the conditional.
            EXPECT_EQ(workspaceDisplayMessage(inputs), home ? std::optional(outcome) : std::nullopt) << where;
            // Away from home the tone falls back to warning although workspaceMessageTone is still
            // done: the tone goes with the message on show, not with the one held back.
            EXPECT_EQ(workspaceDisplayTone(inputs), home ? MessageTone::done : MessageTone::warning) << where;
            inputs.appMessage = "Приложение открыто";
            EXPECT_EQ(workspaceDisplayMessage(inputs), home ? outcome : "Приложение открыто") << where;
            // Clearing the mode unties the message from a screen. The uninstaller's message is
            // still set, so this also checks that an untied workspace message goes before it.
            inputs.workspaceMessageMode.reset();
            inputs.workspaceMessage = "Другая операция очистки ещё выполняется";
            EXPECT_EQ(workspaceDisplayMessage(inputs), "Другая операция очистки ещё выполняется") << where;
        }
    }
}

// A done tone counts only while the workspace's own message is the one displayed. The steps take
// away the tone, then the message, then its right to be shown on the smart tab.
TEST(WorkspaceWindowRules, OnlyTheWorkspacesOwnDoneOutcomeReadsAsDone) {
    WorkspaceWindowInputs inputs;
    inputs.workspaceMessage =
        "Операция завершена: освобождено 2\u00A0МБ. Точные результаты доступны в истории.";
    inputs.workspaceMessageTone = MessageTone::done;
    EXPECT_EQ(workspaceDisplayTone(inputs), MessageTone::done);
    inputs.workspaceMessageTone = MessageTone::warning;
    EXPECT_EQ(workspaceDisplayTone(inputs), MessageTone::warning);
    inputs.workspaceMessage.reset();
    // The tone is set back to done with no workspace message left, so the warning below can come
    // only from whose message is shown.
    inputs.workspaceMessageTone = MessageTone::done;
    inputs.appMessage = "Приложение открыто";
    EXPECT_EQ(workspaceDisplayTone(inputs), MessageTone::warning) << "the uninstaller's message";
    // The smart tab leaves its own error to the screen and shows the uninstaller's.
    inputs = smartTab();
    inputs.workspaceMessage = "Ошибка сети";
    inputs.workspaceMessageTone = MessageTone::done;
    inputs.appMessage = "Приложение открыто";
    EXPECT_EQ(workspaceDisplayTone(inputs), MessageTone::warning);
}

// True means ascending: names start that way, while size, last use and date added start
// descending.
TEST(WorkspaceWindowRules, ANewSortOrderStartsInItsOwnDirection) {
    EXPECT_TRUE(ascendingFor(SortOrder::name));
    EXPECT_FALSE(ascendingFor(SortOrder::size));
    EXPECT_FALSE(ascendingFor(SortOrder::lastUse));
    EXPECT_FALSE(ascendingFor(SortOrder::added));
}

} // namespace
} // namespace sorvel
