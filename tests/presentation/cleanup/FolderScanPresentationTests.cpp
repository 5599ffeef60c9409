/*
 * Checks the decisions behind the screens that scan a chosen folder for project files or
 * installers. A tab leads to a screen and, for two of the tabs, to a description with scan mode
 * and texts. The rest works on a small state of two parts, a filter and an exact-files switch:
 * pressed turns one state into the next, folderFilterButtons words the buttons for it, and the
 * note, the empty line and the reasons block follow from the filter. Filtering changes what is
 * listed, not what is selected.
 */
#include <gtest/gtest.h>

#include <app/presentation/cleanup/FolderScanPresentation.hpp>

namespace sorvel {
namespace {

using Filter = CleanupListFilter;
using Action = FolderFilterAction;

TEST(FolderScanPresentation, EachCleanTabShowsItsOwnScreen) {
    EXPECT_EQ(cleanScreenRoute(CleanTab::smart), CleanScreenRoute::smart);
    EXPECT_EQ(cleanScreenRoute(CleanTab::files), CleanScreenRoute::files);
    EXPECT_EQ(cleanScreenRoute(CleanTab::projects), CleanScreenRoute::folderScan);
    EXPECT_EQ(cleanScreenRoute(CleanTab::installers), CleanScreenRoute::folderScan);
    // Tabs with a screen of their own have no folder-scan description, so the result is an empty
    // optional and must be tested before it is dereferenced for an arbitrary tab.
    EXPECT_FALSE(folderScanTab(CleanTab::smart));
    EXPECT_FALSE(folderScanTab(CleanTab::files));

    const FolderScanTab projects = *folderScanTab(CleanTab::projects);
    EXPECT_EQ(projects.mode, CleanupScanMode::projects);
    EXPECT_EQ(projects.title, "Файлы проектов");
    EXPECT_EQ(projects.rootTitle, "Папка проекта");
    EXPECT_EQ(projects.rootNote,
              "Исходники, настройки и личные файлы защищены. Файлы сборки и зависимости требуют "
              "вашего выбора и могут понадобиться для следующей сборки.");
    // The label is chosen by comparing the root title, so changing the title "Папка проекта" in
    // one place only would give this tab the installers' label.
    EXPECT_EQ(chooseFolderLabel(projects.rootTitle), "Выбрать папку проекта…");

    const FolderScanTab installers = *folderScanTab(CleanTab::installers);
    EXPECT_EQ(installers.mode, CleanupScanMode::installers);
    EXPECT_EQ(installers.title, "Установщики и образы");
    EXPECT_EQ(installers.rootTitle, "Папка установщиков");
    EXPECT_EQ(installers.rootNote, "Пакеты и образы не выбираются автоматически. Проверьте, что установка "
                                   "завершена и образ не используется.");
    EXPECT_EQ(chooseFolderLabel(installers.rootTitle), "Выбрать папку установщиков…");
    // Any other title is the installers' label.
    EXPECT_EQ(chooseFolderLabel("Папка"), "Выбрать папку установщиков…");
}

TEST(FolderScanPresentation, TheScanButtonIsPrimaryOnlyBeforeTheFirstReport) {
    // The flag says whether a report exists; it changes the wording and takes away the primary
    // style together.
    EXPECT_EQ(folderScanButton(false), (FolderScanButton{"Проверить", true}));
    EXPECT_EQ(folderScanButton(true), (FolderScanButton{"Проверить снова", false}));
}

TEST(FolderScanPresentation, FilterButtonsNameWhatPressingThemShows) {
    struct Case {
        FolderScanFilters filters;
        std::size_t skipped;
        std::array<const char*, 3> texts;
    };
    // A button names the view a press leads to, not the current one. In the third row the manual
    // filter is active, so its button offers "Все объекты"; in the fourth the skipped button does
    // the same and loses its count. The first button follows the switch alone, whatever the filter
    // is. Counts are written without digit grouping, as in 12345.
    const Case cases[] = {
        {{Filter::all, false}, 7, {"Точные файлы", "Требуют вашего выбора", "Пропущено: 7 · причины…"}},
        {{Filter::all, true}, 0, {"Категории", "Требуют вашего выбора", "Пропущено: 0 · причины…"}},
        {{Filter::manual, false}, 12345, {"Точные файлы", "Все объекты", "Пропущено: 12345 · причины…"}},
        {{Filter::skipped, true}, 3, {"Категории", "Требуют вашего выбора", "Все объекты"}},
    };
    for (const Case& test : cases) {
        const auto buttons = folderFilterButtons(test.filters, test.skipped);
        for (std::size_t index = 0; index < buttons.size(); ++index) {
            EXPECT_EQ(buttons[index].text, test.texts[index]) << index;
        }
        // Texts change with the state but the action at each position does not, so a press can be
        // handled by the button's action without reading its text.
        EXPECT_EQ(buttons[0].action, Action::exactFiles);
        EXPECT_EQ(buttons[1].action, Action::manual);
        EXPECT_EQ(buttons[2].action, Action::skipped);
    }
}

TEST(FolderScanPresentation, PressingAFilterTwiceReturnsToAllAndTheSwitchStaysApart) {
    struct Case {
        const char* name;
        FolderScanFilters from;
        Action action;
        FolderScanFilters to;
    };
    // The filter behaves like a radio choice that can be released: pressing the active one returns
    // to all, and pressing the other moves straight to it. Manual and skipped presses leave the
    // switch as it was, and exactFiles flips only the switch, so {manual, false} becomes {manual,
    // true}.
    const Case cases[] = {
        {"manual", {Filter::all, false}, Action::manual, {Filter::manual, false}},
        {"manual twice", {Filter::manual, false}, Action::manual, {Filter::all, false}},
        {"manual while skipped", {Filter::skipped, true}, Action::manual, {Filter::manual, true}},
        {"skipped", {Filter::all, true}, Action::skipped, {Filter::skipped, true}},
        {"skipped twice", {Filter::skipped, false}, Action::skipped, {Filter::all, false}},
        {"skipped while manual", {Filter::manual, false}, Action::skipped, {Filter::skipped, false}},
        {"exact files", {Filter::manual, false}, Action::exactFiles, {Filter::manual, true}},
        {"categories", {Filter::all, true}, Action::exactFiles, {Filter::all, false}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(pressed(test.from, test.action), test.to) << test.name;
    }
    // Sets the skipped filter directly instead of toggling it, and keeps the switch.
    EXPECT_EQ(allSkipReasons({Filter::manual, true}), (FolderScanFilters{Filter::skipped, true}));
}

TEST(FolderScanPresentation, AReportFirstShownOpensOnWhatWasFound) {
    struct Case {
        FolderScanFilters left;
        std::size_t items;
        FolderScanFilters opened;
    };
    // With at least one item the filter goes back to all, so a filter left over from earlier
    // cannot hide the new results. The switch survives: {manual, true} with 3 items opens as {all,
    // true}.
    const Case cases[] = {
        {{Filter::skipped, false}, 1, {Filter::all, false}},
        {{Filter::manual, true}, 3, {Filter::all, true}},
        {{Filter::all, true}, 2, {Filter::all, true}},
        // Nothing found: nothing to open on, the switches stay as they were.
        {{Filter::skipped, true}, 0, {Filter::skipped, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(openedFilters(c.left, c.items), c.opened) << rawValue(c.left.filter) << " " << c.items;
    }
}

TEST(FolderScanPresentation, AnyFilterButAllForcesExactFiles) {
    // True when the switch is on or the filter is not all. Since a filter press leaves the switch
    // alone, going from manual with the switch off back to all brings the categories back.
    EXPECT_FALSE(showsExactFiles({Filter::all, false}));
    EXPECT_TRUE(showsExactFiles({Filter::all, true}));
    EXPECT_TRUE(showsExactFiles({Filter::manual, false}));
    EXPECT_TRUE(showsExactFiles({Filter::skipped, false}));
}

TEST(FolderScanPresentation, NotesAndLinesFollowTheFilter) {
    // Two conditions must hold: the count is above zero, and the filter is not skipped. With that
    // filter the block would repeat what the list itself shows.
    EXPECT_TRUE(showsReasonsBlock(Filter::all, 1));
    EXPECT_TRUE(showsReasonsBlock(Filter::manual, 1));
    EXPECT_FALSE(showsReasonsBlock(Filter::all, 0)) << "every item selectable";
    EXPECT_FALSE(showsReasonsBlock(Filter::skipped, 4)) << "the full list shows instead";

    // The unfiltered view has nothing to explain. The other two notes say that filtering leaves
    // the selection and the deletion plan untouched.
    EXPECT_FALSE(filterNote(Filter::all));
    EXPECT_EQ(
        filterNote(Filter::manual),
        "Показаны объекты, требующие ручного выбора. Фильтр не меняет выбранные файлы и план удаления.");
    EXPECT_EQ(filterNote(Filter::skipped),
              "Показаны только пропуски. Фильтр не меняет выбранные файлы и план удаления.");

    // A line appears only when a filter is active and its count is 0; under the all filter even an
    // empty list gives no line here.
    EXPECT_FALSE(emptyFilterLine(Filter::all, 0));
    EXPECT_EQ(emptyFilterLine(Filter::manual, 0), "Объектов для ручного выбора не найдено");
    EXPECT_FALSE(emptyFilterLine(Filter::manual, 1));
    EXPECT_EQ(emptyFilterLine(Filter::skipped, 0), "Пропусков нет");
    EXPECT_FALSE(emptyFilterLine(Filter::skipped, 2));
}

} // namespace
} // namespace sorvel
