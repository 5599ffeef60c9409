/*
 * Checks the rules behind a window that edits exclusion rules on a working copy: when editing is
 * allowed, how chosen paths become rules, how one is removed, and how a save ends. addChosen and
 * removeRule change the given list in place, while finishSave compares the stored list with the
 * working one and decides whether the window closes or shows an error. Two helpers build rules
 * from plain paths and turn lists back into paths, so that expectations stay readable despite
 * random ids. The last test compares scope titles and labels.
 */
#include <gtest/gtest.h>

#include <app/presentation/cleanup/ExclusionsPresentation.hpp>

namespace sorvel {
namespace {

using namespace ExclusionsPresentation;

// The defaults, scope clean and disabled, differ from what addChosen gives a new rule, so a test
// can tell untouched rules from added ones. Each call draws a new id, even for the same path.
ExclusionRule rule(const std::string& path, ExclusionScope scope = ExclusionScope::clean, bool enabled = false) {
    return ExclusionRule(UUID::random(), URL::fileURL(path), scope, enabled);
}

std::vector<std::string> paths(const std::vector<ExclusionRule>& rules) {
    std::vector<std::string> result;
    for (const ExclusionRule& each : rules) {
        result.push_back(each.url().path());
    }
    return result;
}

TEST(ExclusionsPresentation, EditingWaitsForRulesReadInFull) {
    struct Case {
        bool didSeed, ready, loading, saving, canEdit;
    };
    // The first row meets all four conditions, and each later row breaks exactly one of them, so
    // every condition is shown to block editing alone.
    const Case cases[] = {
        {true, true, false, false, true},  {false, true, false, false, false}, {true, false, false, false, false},
        {true, true, true, false, false},  {true, true, false, true, false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(canEdit(test.didSeed, test.ready, test.loading, test.saving), test.canEdit)
            << test.didSeed << test.ready << test.loading << test.saving;
    }
    // Of these three pairs only false, true seeds the list. With true first the answer is no even
    // though the second argument has not changed, so a list already seeded is not filled again.
    EXPECT_TRUE(seeds(false, true));
    EXPECT_FALSE(seeds(false, false));
    EXPECT_FALSE(seeds(true, true));
    // Before the rules are read the empty list says nothing.
    EXPECT_FALSE(showsEmptyText(false, 0));
    EXPECT_TRUE(showsEmptyText(true, 0));
    EXPECT_FALSE(showsEmptyText(true, 1));
}

TEST(ExclusionsPresentation, ChosenPathsJoinOnceInTheOrderChosen) {
    int ids = 0;
    // Hands out ids and counts the calls, which lets the test see how many ids addChosen asked
    // for.
    const auto counted = [&] {
        ++ids;
        return UUID::random();
    };
    struct Case {
        const char* name;
        std::vector<std::string> existing;
        std::vector<URL> chosen;
        std::vector<std::string> after;
        std::size_t added;
    };
    // Paths are compared after standardizing, so a trailing slash or "x/.." makes no new rule, and
    // only equal paths match: a file inside an excluded folder still gets its own. When one choice
    // holds c, ./c and d, the second must be checked against the rule just added for the first,
    // giving 2 rules.
    const Case cases[] = {
        {"several new, in the order chosen",
         {},
         {URL::fileURL("/home/me/b.txt"), URL::fileURL("/home/me/a", true)},
         {"/home/me/b.txt", "/home/me/a"},
         2},
        {"an existing rule's path", {"/home/me/a"}, {URL::fileURL("/home/me/a")}, {"/home/me/a"}, 0},
        {"a folder with its trailing slash against the stored rule",
         {"/home/me/a"},
         {URL::fileURL("/home/me/a/", true)},
         {"/home/me/a"},
         0},
        {"a spelling that standardizes to a rule's path",
         {"/home/me/a"},
         {URL::fileURL("/home/me/x/../a/./")},
         {"/home/me/a"},
         0},
        {"the same path twice in one choice",
         {},
         {URL::fileURL("/home/me/c"), URL::fileURL("/home/me/./c"), URL::fileURL("/home/me/d")},
         {"/home/me/c", "/home/me/d"},
         2},
        {"nothing chosen", {"/home/me/a"}, {}, {"/home/me/a"}, 0},
        {"a path inside a rule's folder is another path",
         {"/home/me/a"},
         {URL::fileURL("/home/me/a/b")},
         {"/home/me/a", "/home/me/a/b"},
         1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<ExclusionRule> rules;
        for (const std::string& path : test.existing) {
            rules.push_back(rule(path));
        }
        // A copy is needed because addChosen edits rules in place.
        const std::vector<ExclusionRule> before = rules;
        ids = 0;
        EXPECT_EQ(addChosen(rules, test.chosen, counted), test.added);
        // An id is drawn only for a path that is really added, not for a duplicate that is
        // skipped.
        EXPECT_EQ(static_cast<std::size_t>(ids), test.added);
        EXPECT_EQ(paths(rules), test.after);
        // The rules that were there stay as they were.
        ASSERT_GE(rules.size(), before.size());
        // Reads as many elements of rules as before holds, which is why the size check above is an
        // ASSERT: a shorter list would be read past its end.
        EXPECT_TRUE(std::equal(before.begin(), before.end(), rules.begin()));
        // Starts at the first appended rule. New rules cover all scopes and are switched on,
        // unlike the ones the helper made.
        for (std::size_t i = before.size(); i < rules.size(); ++i) {
            EXPECT_EQ(rules[i].scope, ExclusionScope::all);
            EXPECT_TRUE(rules[i].isEnabled);
        }
    }
}

TEST(ExclusionsPresentation, RemovingARuleDropsOnlyThatID) {
    std::vector<ExclusionRule> rules{rule("/home/me/a"), rule("/home/me/b"), rule("/home/me/c")};
    // Taken before the removal, because afterwards rules[1] is the rule for "/home/me/c".
    const UUID second = rules[1].id();
    removeRule(rules, second);
    EXPECT_EQ(paths(rules), (std::vector<std::string>{"/home/me/a", "/home/me/c"}));
    // An id that is no longer present leaves the list alone; removal by position would now drop
    // "/home/me/c".
    removeRule(rules, second);
    EXPECT_EQ(rules.size(), 2U);
}

TEST(ExclusionsPresentation, ASaveEndsClosedOrWithItsOwnFailure) {
    const std::vector<ExclusionRule> stored{rule("/home/me/a")};
    // Copying keeps the id of the first rule, so the two lists differ only by the rule appended
    // next.
    std::vector<ExclusionRule> changed = stored;
    changed.push_back(rule("/home/me/b"));
    // The optionals are named variables because the table and finishSave take pointers to them, so
    // they have to outlive both.
    const std::optional<std::string> none;
    const std::optional<std::string> storeFailure = "Не удалось сохранить исключения: диск заполнен";
    const std::optional<std::string> readFailure = "Не удалось загрузить исключения: файл повреждён";
    const char* fallback = "Не удалось сохранить исключения. Ваши изменения остаются в этом окне.";
    struct Case {
        const char* name;
        bool requested;
        bool saving;
        const std::vector<ExclusionRule>* working;
        const std::optional<std::string>* saveError;
        const std::optional<std::string>* loadError;
        bool ended;
        bool dismiss;
        std::optional<std::string> shown;
    };
    // The rows show which fact decides first. Without a request, or while saving goes on, nothing
    // ends. After that, equal lists close the window even if an error is set. With unequal lists
    // the store's error is shown; a load error leaves saveError empty so that the same failure is
    // not reported twice, and the fallback text appears only when neither error exists.
    const Case cases[] = {
        {"not asked here", false, false, &changed, &storeFailure, &none, false, false, std::nullopt},
        {"still saving", true, true, &changed, &none, &none, false, false, std::nullopt},
        {"saved as edited", true, false, &stored, &none, &none, true, true, std::nullopt},
        {"a failed save of an unchanged copy still closes", true, false, &stored, &storeFailure, &none, true,
         true, std::nullopt},
        {"the store refused", true, false, &changed, &storeFailure, &none, true, false, storeFailure},
        {"read back failed: the load error shows instead", true, false, &changed, &none, &readFailure, true, false,
         std::nullopt},
        {"neither text", true, false, &changed, &none, &none, true, false, fallback},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const SaveFinish finish =
            finishSave({test.requested, test.saving, stored, *test.working, test.saveError, test.loadError});
        EXPECT_EQ(finish.ended, test.ended);
        EXPECT_EQ(finish.dismiss, test.dismiss);
        EXPECT_EQ(finish.saveError, test.shown);
    }
    // The order of the rules counts: the list is compared element by element.
    const std::vector<ExclusionRule> reversed(changed.rbegin(), changed.rend());
    // Both lists hold the same two rules, a then b against b then a, and still count as unsaved
    // changes.
    EXPECT_FALSE(finishSave({true, false, changed, reversed, &none, &none}).dismiss);
    // An edited scope or switch is a change.
    std::vector<ExclusionRule> switched = stored;
    // Id and path stay the same here, so the comparison has to look at the switch as well.
    switched[0].isEnabled = !switched[0].isEnabled;
    EXPECT_FALSE(finishSave({true, false, stored, switched, &none, &none}).dismiss);
}

TEST(ExclusionsPresentation, ScopeTitlesAndCardLabels) {
    std::vector<std::string_view> titles;
    // Titles are collected in the order of the enumeration, so adding or reordering a scope means
    // updating the expected list below.
    for (const ExclusionScope scope : EnumCases<ExclusionScope>::all) {
        titles.push_back(title(scope));
    }
    EXPECT_EQ(titles, (std::vector<std::string_view>{"Все разделы", "Очистка", "Проекты", "Установщики", "Диск"}));
    // The label uses just the last path component, for a folder as for a file, with no slash at
    // the end.
    EXPECT_EQ(enableLabel(URL::fileURL("/home/me/Проекты/сборка", true)), "Исключить сборка");
    EXPECT_EQ(removeLabel(URL::fileURL("/home/me/notes.txt")), "Удалить исключение notes.txt");
    EXPECT_EQ(texts::empty, "Исключения не добавлены");
    EXPECT_EQ(texts::subtitle, "Исключённые файлы и папки защищены от удаления в выбранных разделах.");
    EXPECT_EQ(texts::note, "Защитные проверки действуют независимо от исключений. Изменение области не "
                           "отключает защиту личных, системных и используемых файлов.");
}

} // namespace
} // namespace sorvel
