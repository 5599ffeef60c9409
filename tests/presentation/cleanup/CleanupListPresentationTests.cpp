/*
 * Checks the words, symbols, tones and counts that the cleanup lists show for judged items.
 * Fixtures turn short item specifications into items with a matching availability for each;
 * filters, summaries and reason groups then pick row indexes out of them, and a size tree built
 * from the same items turns those rows into measured sizes. Row, section and footer faces are
 * compared field by field or as whole values, without drawing anything. Row numbers, items,
 * availability and tree must come from the same fixture, because an index is the only link between
 * them.
 */
#include <gtest/gtest.h>

#include <app/presentation/cleanup/CleanupListPresentation.hpp>
#include <app/presentation/common/SymbolGlyphs.hpp>
#include <core/stores/ExclusionRule.hpp>
#include <support/CleanupItemFixtures.hpp>
#include <support/CleanupJudgedItems.hpp>

namespace sorvel {
namespace {

using Reason = CleanupDecisionReason;
using test::allRows;
using test::ItemSpec;
using test::Judged;
using test::makeItem;
using test::makeItems;
using test::MB;
using test::needsChoice;

// One item of every kind a list meets, in this order.
std::vector<ItemSpec> everyKind() {
    // Tests refer to these items by position, 0 to 5. The last two repeat the eligibility of the
    // first two but lie in the excluded folder, so that exclusion alone makes them skipped.
    return {
        {"/home/u/rec", 1 * MB},
        {"/home/u/manual", 2 * MB, false, needsChoice()},
        {"/home/u/protected", 3 * MB, false, CleanupEligibility::protected_("Личные данные")},
        {"/home/u/unavailable", 4 * MB, false, CleanupEligibility::unavailable("Работает"),
         Reason::ownerActive},
        {"/home/u/excluded/rec", 5 * MB},
        {"/home/u/excluded/manual", 6 * MB, false, needsChoice()},
    };
}

// Three classes cover all the kinds: a protected item, an unavailable one and an excluded one all
// count as skipped, whatever the eligibility says of the excluded one. The filters are then
// checked against the same classes, so an item listed as manual is one that the view also calls
// manual.
TEST(CleanupListFilter, ListsEachClassUnderItsFilter) {
    const Judged judged(everyKind());
    const std::vector<CleanupItemClass> classes{CleanupItemClass::recommended, CleanupItemClass::manual,
                                                CleanupItemClass::skipped,     CleanupItemClass::skipped,
                                                CleanupItemClass::skipped,     CleanupItemClass::skipped};
    for (std::size_t row = 0; row < classes.size(); ++row) {
        EXPECT_EQ(judged.view().itemClass(row), classes[row]) << judged.items[row].id;
    }
    struct Case {
        CleanupListFilter filter;
        std::vector<std::size_t> listed;
    };
    const Case cases[] = {
        {CleanupListFilter::all, {0, 1, 2, 3, 4, 5}},
        {CleanupListFilter::manual, {1}},
        {CleanupListFilter::skipped, {2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listedRows(judged.view(), judged.rows(), c.filter), c.listed) << rawValue(c.filter);
    }
    // Order and the rows asked are kept: only the category's rows, as given.
    EXPECT_EQ(listedRows(judged.view(), std::vector<std::size_t>{5, 1, 0}, CleanupListFilter::skipped),
              (std::vector<std::size_t>{5}));

    // Before the rules are known nothing can be selected: everything is skipped.
    const Judged waiting(everyKind(), false);
    // The same six items judged without known rules: even the recommended one, row 0, is listed as
    // skipped, and none is left to choose.
    EXPECT_EQ(listedRows(waiting.view(), waiting.rows(), CleanupListFilter::skipped), waiting.rows());
    EXPECT_TRUE(listedRows(waiting.view(), waiting.rows(), CleanupListFilter::manual).empty());
    EXPECT_FALSE(anySelectable(waiting.view(), waiting.rows()));
    // One selectable row is enough: 3 is unavailable but 1 needs only a choice. Rows 2, 3 and 4
    // are protected, unavailable and excluded, so they give false, and so does an empty list.
    EXPECT_TRUE(anySelectable(judged.view(), std::vector<std::size_t>{3, 1}));
    EXPECT_FALSE(anySelectable(judged.view(), std::vector<std::size_t>{2, 3, 4}));
    EXPECT_FALSE(anySelectable(judged.view(), {}));
}

// Each button has its place: the first leads to what needs a choice, the second to the reasons for
// skipping. The button of the filter now in force turns into the way back to all objects, so two
// buttons reach each of the other two filters.
TEST(CleanupListFilter, ButtonsOfEachFilter) {
    using Filter = CleanupListFilter;
    struct Case {
        Filter current;
        std::array<CleanupFilterButton, 2> buttons;
    };
    const Case cases[] = {
        {Filter::all, {{{"Требуют вашего выбора", Filter::manual}, {"Причины пропусков", Filter::skipped}}}},
        {Filter::manual, {{{"Все объекты", Filter::all}, {"Причины пропусков", Filter::skipped}}}},
        {Filter::skipped, {{{"Требуют вашего выбора", Filter::manual}, {"Все объекты", Filter::all}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filterButtons(c.current), c.buttons) << rawValue(c.current);
    }
    // The counts 0, 1 and 3 cover the three Russian plural forms, объектов, объект and объекта.
    EXPECT_EQ(shownCountLine(0), "0 объектов показано · Выберите файлы");
    EXPECT_EQ(shownCountLine(1), "1 объект показано · Выберите файлы");
    EXPECT_EQ(shownCountLine(3), "3 объекта показано · Выберите файлы");
}

// A row's face is made from the item, its availability and whether it is selected. The items are
// chosen so that each text has a case where it is shown and one where it is absent.
TEST(CleanupListRows, RowFaces) {
    // A missing size is shown as not measured. The flag after the size makes it a lower bound:
    // rows 2 and 3 read "Не менее", while row 0 has the same 2 MB as row 2 and reads it plainly.
    const Judged judged({
        {"/home/u/rec", 2 * MB, false, CleanupEligibility::recommended(), std::nullopt,
         CleanupCategory::caches, "Приложение создаст заново"},
        {"/home/u/manual", std::nullopt, false, needsChoice("Владелец не подтверждён"), Reason::unknownOwner},
        {"/home/u/excluded/rec", 2 * MB, true},
        {"/home/u/personal", 1 * MB, true, CleanupEligibility::protected_(""), Reason::sensitiveData,
         CleanupCategory::caches, "", true},
        // A kept target whose note is its reason.
        {"/home/u/.cache/pip/unknown", std::nullopt, false,
         CleanupEligibility::protected_("Неизвестные данные pip сохраняются"), Reason::unsupportedRecipe,
         CleanupCategory::developer, "Неизвестные данные pip сохраняются"},
    });
    // Expected values for one item in one selection state; row names an item above and may repeat.
    // An absent reason or note means that the line is not drawn, which differs from an empty text.
    struct Case {
        std::size_t row;
        bool selected;
        CleanupBoxFace box;
        std::string_view boxValue;
        std::string status;
        CleanupTone statusTone;
        std::optional<std::string> reason;
        std::optional<std::string> note;
        bool personal;
        std::string size;
    };
    // Row 0 comes twice to show that selecting changes the box and its spoken value but not the
    // status. Rows 3 and 4 are both protected, yet one reads "Защищено" and the other "Пропущено":
    // eligibility alone does not settle the status word. The sizes hold a no-break space between
    // number and unit, so an ordinary space in an expected text would fail.
    const Case cases[] = {
        {0,
         true,
         {"checkmark.square.fill", CleanupTone::accent, true},
         "Выбрано",
         "Рекомендовано",
         CleanupTone::done,
         std::nullopt,
         "Приложение создаст заново",
         false,
         "2\u00A0МБ"},
        {0,
         false,
         {"square", CleanupTone::accent, true},
         "Не выбрано",
         "Рекомендовано",
         CleanupTone::done,
         std::nullopt,
         "Приложение создаст заново",
         false,
         "2\u00A0МБ"},
        {1,
         false,
         {"square", CleanupTone::accent, true},
         "Не выбрано",
         "Требует выбора",
         CleanupTone::warning,
         "Владелец не подтверждён",
         std::nullopt,
         false,
         "Размер не измерен"},
        // Recommended but excluded: locked, and its status no longer in the recommended tone.
        {2,
         false,
         {"lock.fill", CleanupTone::warning, false},
         "Не выбрано",
         "Пропущено",
         CleanupTone::warning,
         "Добавлено в исключения",
         std::nullopt,
         false,
         "Не менее 2\u00A0МБ"},
        // An empty reason text draws no line.
        {3,
         false,
         {"lock.fill", CleanupTone::warning, false},
         "Не выбрано",
         "Защищено",
         CleanupTone::warning,
         std::nullopt,
         std::nullopt,
         true,
         "Не менее 1\u00A0МБ"},
        // Said once: as the reason, and no note under it.
        {4,
         false,
         {"lock.fill", CleanupTone::warning, false},
         "Не выбрано",
         "Пропущено",
         CleanupTone::warning,
         "Неизвестные данные pip сохраняются",
         std::nullopt,
         false,
         "Размер не измерен"},
    };
    for (const Case& c : cases) {
        const CleanupCandidate& item = judged.items[c.row];
        // Availability is a list parallel to the items, so both must be read at the same row.
        const CleanupRowFace face = cleanupRowFace(item, judged.availability[c.row], c.selected);
        EXPECT_EQ(face.box, c.box) << item.id;
        // Each box symbol must also have a glyph, or the comparison of names would pass for a box
        // that cannot be drawn.
        EXPECT_TRUE(symbolCodePoint(face.box.symbol)) << face.box.symbol;
        // The labels carry the item's name, which lets a box or button be told from its neighbours
        // when it is read without the row around it.
        EXPECT_EQ(face.boxLabel, "Выбрать " + item.name);
        EXPECT_EQ(face.boxValue, c.boxValue) << item.id;
        EXPECT_EQ(face.status, c.status) << item.id;
        EXPECT_EQ(face.statusTone, c.statusTone) << item.id;
        EXPECT_EQ(face.reason, c.reason) << item.id;
        EXPECT_EQ(face.note, c.note) << item.id;
        EXPECT_EQ(face.personalData, c.personal) << item.id;
        EXPECT_EQ(face.size, c.size) << item.id;
        EXPECT_EQ(face.revealLabel, "Показать " + item.name + " в файловом менеджере");
    }
    EXPECT_EQ(cleanupTexts::revealTooltip, "Показать в файловом менеджере");
    EXPECT_EQ(cleanupTexts::personalData, "Личные данные");
}

// What an interrupted deletion left is named by what was being deleted; its note says
// nothing the name does not, so the row says it once.
TEST(CleanupListRows, TheRemainsOfAnInterruptedDeletionSayWhatTheyAreOnce) {
    // Two items share the same Russian words in different places. In the first they are the note,
    // in the second the file's own name, so matching the words alone, without looking at which
    // item's note repeats its name, would drop too much.
    test::Judged judged({
        {"/home/u/work/app/.sorvel-recovery-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", 2 * MB, false,
         CleanupEligibility::recommended(), std::nullopt, CleanupCategory::projectArtifacts,
         "Остаток прерванного удаления"},
        // A file of the user's named so is named by its own name, and keeps its note.
        {"/home/u/Downloads/Остаток прерванного удаления", 2 * MB, false,
         needsChoice("Удаление личного файла по явному выбору"), std::nullopt, CleanupCategory::installers,
         "Файл не восстанавливается автоматически"},
    });
    // The name is set by hand because the specification has no field for it; the labels below must
    // use it and not the last part of the path. It begins with the text of the note, and that
    // makes the note redundant.
    judged.items[0].name = "Остаток прерванного удаления: node_modules";
    const CleanupRowFace remains = cleanupRowFace(judged.items[0], judged.availability[0], true);
    EXPECT_EQ(remains.boxLabel, "Выбрать Остаток прерванного удаления: node_modules");
    EXPECT_EQ(remains.revealLabel,
              "Показать Остаток прерванного удаления: node_modules в файловом менеджере");
    EXPECT_EQ(remains.status, "Рекомендовано");
    // Only the note goes: the status and the size of the same row stay as for any recommended
    // item.
    EXPECT_EQ(remains.note, std::nullopt);
    EXPECT_EQ(remains.size, "2\u00A0МБ");
    const CleanupRowFace file = cleanupRowFace(judged.items[1], judged.availability[1], false);
    EXPECT_EQ(file.boxLabel, "Выбрать Остаток прерванного удаления");
    // This note says something the name does not, so it is kept.
    EXPECT_EQ(file.note, std::optional<std::string>("Файл не восстанавливается автоматически"));
}

// A files list has a divider under each row, a section under each but its last. With a count of 1
// the only row of a section is also its last and has none; with 3, positions 0 and 1 have one and
// position 2 does not.
TEST(CleanupListRows, DividersOfTheFilesListAndOfASection) {
    for (std::size_t count : {1U, 3U}) {
        for (std::size_t position = 0; position < count; ++position) {
            const bool last = position + 1 == count;
            EXPECT_TRUE(rowHasDivider(CleanupListForm::filesList, position, count));
            EXPECT_EQ(rowHasDivider(CleanupListForm::section, position, count), !last);
        }
    }
}

// The section's header is worked out from counts, without the items. The box compares selected
// with eligible rows, the rows show when the section is expanded or exact files are asked for, and
// the chevron follows whether rows show, not the expanded flag alone.
TEST(CleanupSection, TriStateBoxRowsAndHeaderLines) {
    struct Case {
        const char* name;
        std::size_t visible, eligible, selected;
        bool expanded, exactFiles;
        CleanupBoxFace box;
        bool showsRows;
        std::string_view chevron;
    };
    // With 3 visible, 2 eligible and 2 selected the box is fully checked: rows that cannot be
    // selected do not hold it at partial. Selecting 1 of 2 gives the minus. Where nothing is
    // eligible the box is locked, and this has to win over the comparison, as 0 selected of 0
    // eligible would otherwise look like a full selection.
    const Case cases[] = {
        {"empty section",
         0,
         0,
         0,
         true,
         false,
         {"lock.fill", CleanupTone::warning, false},
         true,
         "chevron.up"},
        {"nothing selectable",
         3,
         0,
         0,
         false,
         false,
         {"lock.fill", CleanupTone::warning, false},
         false,
         "chevron.down"},
        {"none selected", 3, 2, 0, false, true, {"square", CleanupTone::accent, true}, true, "chevron.up"},
        {"all selectable selected",
         3,
         2,
         2,
         true,
         true,
         {"checkmark.square.fill", CleanupTone::accent, true},
         true,
         "chevron.up"},
        {"some selected",
         3,
         2,
         1,
         false,
         false,
         {"minus.square.fill", CleanupTone::accent, true},
         false,
         "chevron.down"},
    };
    for (const Case& c : cases) {
        CleanupSectionInputs inputs;
        inputs.category = CleanupCategory::logs;
        inputs.visibleCount = c.visible;
        inputs.eligibleCount = c.eligible;
        inputs.selectedCount = c.selected;
        // The size is built to agree with the eligible count: that many measured items of 1 MB
        // each and none unmeasured.
        inputs.eligibleSize = {c.eligible * MB, static_cast<int>(c.eligible), 0, false};
        inputs.expanded = c.expanded;
        inputs.exactFiles = c.exactFiles;
        const CleanupSectionFace face = cleanupSectionFace(inputs);
        EXPECT_EQ(face.box, c.box) << c.name;
        EXPECT_EQ(face.showsRows, c.showsRows) << c.name;
        EXPECT_EQ(face.chevron, c.chevron) << c.name;
        EXPECT_EQ(face.boxLabel, "Выбрать Журналы");
        EXPECT_EQ(face.boxValue, std::to_string(c.selected) + " выбрано");
        // The label stays "Раскрыть" for open sections too; the chevron alone tells the two apart.
        EXPECT_EQ(face.expandLabel, "Раскрыть Журналы") << c.name;
        EXPECT_EQ(face.detailTone, CleanupTone::secondary);
    }

    // Inputs left at their defaults describe a section with no rows and no state, the base that
    // the following checks change one step at a time.
    CleanupSectionInputs empty;
    empty.category = CleanupCategory::developer;
    const CleanupSectionFace plain = cleanupSectionFace(empty);
    EXPECT_EQ(plain.title, "Файлы разработки");
    EXPECT_EQ(plain.detail, "0 показано · 0 доступны · 0 пропущено");
    EXPECT_EQ(plain.size, "Нет доступных объектов");
    // An unavailable state replaces the line of counts with its reason and turns it to the warning
    // tone.
    empty.state = CleanupCategoryState::unavailable("Папка недоступна.");
    const CleanupSectionFace unavailable = cleanupSectionFace(empty);
    EXPECT_EQ(unavailable.detail, "Папка недоступна.");
    EXPECT_EQ(unavailable.detailTone, CleanupTone::warning);
    EXPECT_EQ(unavailable.box, (CleanupBoxFace{"lock.fill", CleanupTone::warning, false}));
    // A complete state has no reason to give, so the counts come back.
    empty.state = CleanupCategoryState::complete();
    EXPECT_EQ(cleanupSectionFace(empty).detail, "0 показано · 0 доступны · 0 пропущено");

    // The skipped number is derived, not passed in: 5 visible less 2 eligible gives 3. The size
    // covers one measured item and one unmeasured, and the line names the latter so that 3 MB is
    // not taken for the whole.
    CleanupSectionInputs counted;
    counted.visibleCount = 5;
    counted.eligibleCount = 2;
    counted.eligibleSize = {3 * MB, 1, 1, false};
    const CleanupSectionFace face = cleanupSectionFace(counted);
    EXPECT_EQ(face.detail, "5 показано · 2 доступны · 3 пропущено");
    EXPECT_EQ(face.size, "Измерено 3\u00A0МБ · не измерено: 1");
    // The symbols that the row test does not look up are checked for a glyph here.
    for (const std::string_view symbol : {"chevron.up", "chevron.down", "minus.square.fill"}) {
        EXPECT_TRUE(symbolCodePoint(symbol)) << symbol;
    }
}

// The three cards show all that can be freed, the recommended part and the part that needs a
// choice. They are computed from the split rows and the size tree, with a flag for an incomplete
// report.
TEST(CleanupSummary, CardsOfTheFullSummary) {
    struct Case {
        const char* name;
        std::vector<ItemSpec> specs;
        bool incomplete;
        std::array<CleanupCardFace, 3> cards;
    };
    // In the last case the file of 2 MB lies in the folder of 10 MB, so the first card says 10 and
    // not 12, though it counts 3 objects. The manual card still gives the file its own 2 MB, so
    // the cards' sizes need not add up. The incomplete flag rewords the first card only where
    // nothing can be selected; here it is set too, and the size is shown.
    const Case cases[] = {
        {"all skipped",
         {{"/home/u/p", MB, false, CleanupEligibility::protected_("p")}},
         false,
         {{{"Можно освободить", "Нет доступных объектов",
            "0 объектов · Доступно для очистки; часть требует вашего выбора", CleanupTone::done},
           {"Рекомендовано", "0\u00A0Б", "0 объектов · Можно пересоздать", CleanupTone::done},
           {"Требуют вашего выбора", "0\u00A0Б", "0 объектов · Не выбраны автоматически", std::nullopt}}}},
        {"all skipped, report incomplete",
         {{"/home/u/p", MB, false, CleanupEligibility::protected_("p")}},
         true,
         {{{"Можно освободить", "Проверка не завершена",
            "0 объектов · Не удалось проверить часть файлов. Повторите проверку.", CleanupTone::done},
           {"Рекомендовано", "0\u00A0Б", "0 объектов · Можно пересоздать", CleanupTone::done},
           {"Требуют вашего выбора", "0\u00A0Б", "0 объектов · Не выбраны автоматически", std::nullopt}}}},
        {"a folder, a file in it and a choice",
         {{"/home/u/c", 10 * MB},
          {"/home/u/c/f", 2 * MB, false, needsChoice()},
          {"/home/u/d", std::nullopt, false, needsChoice()}},
         true,
         {{{"Можно освободить", "Не менее 10\u00A0МБ",
            "3 объекта · не измерено: 1 · Доступно для очистки; часть требует вашего выбора",
            CleanupTone::done},
           {"Рекомендовано", "10\u00A0МБ", "1 объект · Можно пересоздать", CleanupTone::done},
           {"Требуют вашего выбора", "Не менее 2\u00A0МБ",
            "2 объекта · не измерено: 1 · Не выбраны автоматически", std::nullopt}}}},
    };
    for (const Case& c : cases) {
        const Judged judged(c.specs);
        // The tree is built from all the judged items, not from the summary's rows, so the row
        // indexes in the summary are valid in it.
        const CleanupSizeTree tree(judged.items);
        EXPECT_EQ(summaryCards(summaryRows(judged.view(), judged.rows()), tree, c.incomplete), c.cards)
            << c.name;
    }
}

// The split puts each of the six rows in one class only, in report order, and the compact lines
// are made from two of these lists and the tree.
TEST(CleanupSummary, SplitCompactLinesAndSkippedLine) {
    const Judged judged(everyKind());
    const CleanupSizeTree tree(judged.items);
    const CleanupSummaryRows summary = summaryRows(judged.view(), judged.rows());
    EXPECT_EQ(summary.recommended, (std::vector<std::size_t>{0}));
    EXPECT_EQ(summary.manual, (std::vector<std::size_t>{1}));
    EXPECT_EQ(summary.skipped, (std::vector<std::size_t>{2, 3, 4, 5}));
    // Skipped items have no line here; rows 2 to 5 are larger than the two shown, and their sizes
    // must not leak into either line.
    EXPECT_EQ(
        compactSummaryLines(summary, tree),
        (std::array<CleanupSummaryLine, 2>{{{"Рекомендовано", "1 объект", "Измерено 1\u00A0МБ"},
                                            {"Требуют вашего выбора", "1 объект", "Измерено 2\u00A0МБ"}}}));
    EXPECT_EQ(skippedLine(summary.skipped.size()), "Пропущено: 4 · причины в списке");
    EXPECT_EQ(skippedLine(0), "Пропущено: 0 · причины в списке");

    // With no rows the compact line says that nothing is available, where the cards of the full
    // summary show "0 Б" for an empty class.
    const CleanupSummaryRows none = summaryRows(judged.view(), {});
    EXPECT_EQ(compactSummaryLines(none, tree)[0],
              (CleanupSummaryLine{"Рекомендовано", "0 объектов", "Нет доступных объектов"}));
}

// Skipped rows are grouped by reason and ordered by the number of items, and the limit is applied
// after that ordering.
TEST(CleanupSummary, SkipReasonLinesLargestFirstWithinTheLimit) {
    std::vector<ItemSpec> specs;
    // Adds a run of unavailable items with one reason. The path is made of the reason and a
    // running number, so ids do not repeat, and the first changed item becomes /home/u/changed0.
    const auto add = [&](int count, std::optional<Reason> reason) {
        for (int index = 0; index < count; ++index) {
            specs.push_back(
                {"/home/u/" + std::string(reason ? rawValue(*reason) : "none") + std::to_string(index), MB,
                 false, CleanupEligibility::unavailable("x"), reason});
        }
    };
    // The smallest group is added first so that insertion order cannot pass for the right one. The
    // groups hold 4, 3, 2, 2 and 1 items; the two of equal size are expected with accessDenied
    // before openHandles.
    add(1, Reason::changed);
    add(4, Reason::ownerActive);
    add(2, Reason::accessDenied);
    add(2, Reason::openHandles);
    // Items skipped without a reason form a group of their own, "other", which takes its place by
    // size like the rest.
    add(3, std::nullopt);
    // The twelve items above are rows 0 to 11, so this one is row 12. It can be selected and must
    // not appear in a group.
    specs.push_back({"/home/u/selectable", MB});
    const Judged judged(specs);
    const CleanupSizeTree tree(judged.items);

    const auto ids = [](const std::vector<CleanupReasonRows>& groups) {
        std::vector<std::string> result;
        for (const CleanupReasonRows& group : groups) {
            result.push_back(group.id);
        }
        return result;
    };
    const auto all = reasonGroupRows(judged.view(), judged.rows());
    EXPECT_EQ(ids(all),
              (std::vector<std::string>{"ownerActive", "other", "accessDenied", "openHandles", "changed"}));
    // A limit of 3 keeps the sizes 4, 3 and one of the 2s; the remaining groups are dropped, not
    // merged into "other".
    EXPECT_EQ(ids(reasonGroupRows(judged.view(), judged.rows(), 3)),
              (std::vector<std::string>{"ownerActive", "other", "accessDenied"}));
    EXPECT_EQ(all[1].title, "Другие причины");
    EXPECT_EQ(all[0].title, "Приложение работает");
    EXPECT_EQ(reasonGroupLine(all[0], tree), "4 объекта · Измерено 4\u00A0МБ");
    EXPECT_TRUE(reasonGroupRows(judged.view(), std::vector<std::size_t>{12}).empty());

    // The list form groups the same way.
    const auto listed = CleanupPresentation::reasonGroups(judged.items, [&](const CleanupCandidate& item) {
        // The row is found from the item's address, which works only while the grouping hands over
        // elements of judged.items themselves. A copy would give a meaningless index into the
        // availability.
        const auto row = static_cast<std::size_t>(&item - judged.items.data());
        return judged.availability[row];
    });
    ASSERT_EQ(listed.size(), all.size());
    // Groups of this form carry a count and the files instead of row indexes; the last group is
    // checked by its file to show that items went with the right reason.
    EXPECT_EQ(listed[0].count, 4);
    EXPECT_EQ(listed[4].files[0].id, "/home/u/changed0");
}

// Items that need the user's choice are grouped by why they were not selected automatically. Each
// row here adds one condition: rows 1 and 2 differ in size, row 3 is recommended, row 4 is
// excluded, and rows 5 and 6 have the same id.
TEST(CleanupSummary, SelectionReasonRowsAndCoverageCounts) {
    const Judged judged({
        {"/home/u/v", 5, false, needsChoice(), Reason::unresolvedVnode},
        {"/home/u/f", 5, false, needsChoice(), Reason::unverifiedRecreatable},
        {"/home/u/e", 0, false, needsChoice(), Reason::unverifiedRecreatable},
        {"/home/u/r", 5, false, CleanupEligibility::recommended(), Reason::unverifiedRecreatable},
        {"/home/u/excluded/v", 5, false, needsChoice(), Reason::unresolvedVnode},
        {"/home/u/o", 5, false, needsChoice(), std::nullopt},
        {"/home/u/o", 5, false, needsChoice(), Reason::unresolvedVnode},
    });
    std::vector<std::pair<CleanupSelectionReason, std::vector<std::size_t>>> seen;
    for (const CleanupSelectionReasonRows& group : selectionReasonGroupRows(judged.view(), judged.rows())) {
        seen.emplace_back(group.reason, group.rows);
    }
    // Rows 1 and 2 have the same reason, but row 2 has a size of 0 and goes to the empty group.
    // Rows 3 and 4 need no choice or cannot be chosen, so they are absent. Row 6 would belong with
    // row 0, but its id was already taken by row 5, and the first one wins. The groups have an
    // order of their own: row 2 comes before row 1.
    const std::vector<std::pair<CleanupSelectionReason, std::vector<std::size_t>>> expected{
        {CleanupSelectionReason::boundedHandles, {0}},
        {CleanupSelectionReason::empty, {2}},
        {CleanupSelectionReason::fresh, {1}},
        {CleanupSelectionReason::other, {5}},
    };
    EXPECT_EQ(seen, expected);

    // Only the items whose use was not fully revealed count; the repeated id too.
    const CleanupCoverageCounts counts = coverageCounts(judged.view(), judged.rows());
    EXPECT_EQ(counts.recommendedCount, 1);
    // Rows 0, 1, 2 and 6 make four. Row 6 counts although the grouping above left it out, and row
    // 5 does not, as it has no reason.
    EXPECT_EQ(counts.requiresSelectionCount, 4);
    EXPECT_EQ(counts.skippedCount, 1);
    // Row 5 alone adds nothing to the counts, and then there is no note to show.
    const CleanupCoverageCounts none = coverageCounts(judged.view(), std::vector<std::size_t>{5});
    EXPECT_EQ(none.note(), std::nullopt);
}

// The footer's face depends on the size and number of selected items and on three activity flags,
// given in the order preparing, removing, maintenance; flags left out of a case are off.
TEST(CleanupFooter, FacesOfIdlePreparingRemovingAndMaintenance) {
    struct Case {
        const char* name;
        CleanupFooterInputs inputs;
        CleanupFooterFace face;
    };
    const CleanupMeasuredSize none{0, 0, 0, false};
    const CleanupMeasuredSize some{3 * MB, 2, 0, false};
    const CleanupMeasuredSize unknown{3 * MB, 1, 1, false};
    // Of the face's three flags, the first is set while preparing or removing, the second only
    // while preparing, and the third only when something is selected and no activity runs.
    // Maintenance therefore clears the third flag without setting the first and without a progress
    // text. An unmeasured item does not block the selection: the third flag stays set and the size
    // gains "+ неизвестный размер".
    const Case cases[] = {
        {"empty selection", {none, 0}, {"0\u00A0Б", "0 объектов выбрано", false, false, false, ""}},
        {"idle", {some, 2}, {"3\u00A0МБ", "2 объекта выбрано", false, false, true, ""}},
        {"unmeasured part",
         {unknown, 2},
         {"3\u00A0МБ + неизвестный размер", "2 объекта выбрано", false, false, true, ""}},
        {"preparing",
         {some, 2, true},
         {"3\u00A0МБ", "2 объекта выбрано", true, true, false, "Подготовка списка…"}},
        {"removing",
         {some, 2, false, true},
         {"3\u00A0МБ", "2 объекта выбрано", true, false, false, "Проверка и удаление…"}},
        {"maintenance running",
         {some, 1, false, false, true},
         {"3\u00A0МБ", "1 объект выбран", false, false, false, ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cleanupFooterFace(c.inputs), c.face) << c.name;
    }
    EXPECT_EQ(cleanupTexts::footerWarning, "Выбранные файлы будут удалены безвозвратно.");
    EXPECT_EQ(cleanupTexts::preparing, "Подготовка списка…");
}

// A category is listed if the report has an item in it or a state for it, and the result follows
// the enumeration's order.
TEST(CleanupCategoryColumn, CategoriesTheReportTouched) {
    CleanupScanReport stopped{
        UUID::random(), {}, CleanupScanMode::files, ExclusionScope::clean, {}, {}, {}, {}, {}};
    // A stopped scan has no items, so the states alone must bring in all the categories.
    for (const CleanupCategory category : EnumCases<CleanupCategory>::all) {
        stopped.categoryStates.emplace(category, CleanupCategoryState::partial("Проверка остановлена."));
    }
    const auto ten = reportCategories(stopped);
    EXPECT_EQ(ten, std::vector<CleanupCategory>(EnumCases<CleanupCategory>::all.begin(),
                                                EnumCases<CleanupCategory>::all.end()));

    CleanupScanReport report = stopped;
    // Replaces the states copied from the stopped report; left in place, they would list each
    // category and hide what the items contribute.
    report.categoryStates = {{CleanupCategory::installers, CleanupCategoryState::unavailable("Нет папки.")}};
    // The log comes before the cache item, yet caches are expected first, so the order cannot come
    // from the items. Installers have no item and are there for their unavailable state.
    report.items = {makeItem({"/home/u/a", MB, false, CleanupEligibility::recommended(), std::nullopt,
                              CleanupCategory::logs}),
                    makeItem({"/home/u/b", MB})};
    EXPECT_EQ(reportCategories(report),
              (std::vector<CleanupCategory>{CleanupCategory::caches, CleanupCategory::logs,
                                            CleanupCategory::installers}));
    EXPECT_EQ(categorySymbol(CleanupCategory::protectedAreas), "lock");
    EXPECT_EQ(categorySymbol(CleanupCategory::caches), "folder");
    // A tone is a pair of colours: the two differ for a link and are equal for the secondary
    // command text.
    EXPECT_EQ(tonePair(CleanupTone::link), (TonePair{0x1951AF, 0xA8D2FF}));
    EXPECT_EQ(tonePair(CleanupTone::commandSecondary), (TonePair{0xC7D9F3, 0xC7D9F3}));
}

} // namespace
} // namespace sorvel
