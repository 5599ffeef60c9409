/*
 * Checks the texts and marks that the list of related files is drawn from. Categories become
 * titles, and candidates are reduced to the ordered set of categories that have files. Counts of
 * selectable and selected files become a check mark, and a candidate's eligibility together with
 * its exclusion becomes one reason. Symbols are passed around by name, so the tests also make sure
 * that those names resolve to a code point.
 */
#include <gtest/gtest.h>

#include <app/presentation/common/SymbolGlyphs.hpp>
#include <app/presentation/uninstaller/RelatedFilePresentation.hpp>

namespace sorvel {
namespace {

TEST(RelatedFilePresentation, CategoryTitles) {
    struct Case {
        FileCategory category;
        const char* title;
    };
    // The first entry names Case so that the element type of the list can be deduced; the bare
    // braces after it are converted to that type.
    for (const Case c : {Case{FileCategory::application, "Приложение"},
                         {FileCategory::cache, "Кэши"},
                         {FileCategory::preferences, "Настройки"},
                         {FileCategory::applicationSupport, "Данные приложения"},
                         {FileCategory::savedState, "Сохранённое состояние"},
                         {FileCategory::logs, "Журналы"},
                         {FileCategory::webKit, "Данные браузера"},
                         {FileCategory::httpStorage, "Хранилище HTTP"},
                         {FileCategory::container, "Контейнеры"},
                         {FileCategory::shared, "Общие файлы"},
                         {FileCategory::other, "Другие файлы"}}) {
        EXPECT_EQ(title(c.category), c.title);
    }
    // The labels are a verb followed by the category's title, so renaming a title changes them
    // too. Without a category the mark speaks of files in general.
    EXPECT_EQ(expandLabel(FileCategory::cache), "Раскрыть Кэши");
    EXPECT_EQ(selectionMarkLabel(FileCategory::logs), "Выбрать Журналы");
    EXPECT_EQ(selectionMarkLabel(std::nullopt), "Выбрать файлы");
}

TEST(RelatedFilePresentation, VisibleCategoriesInDeclarationOrder) {
    // Candidates differ in nothing but the category, so no other field can account for the result.
    const auto candidate = [](FileCategory category) {
        return FileCandidate{"/x",         URL::fileURL("/x"),
                             "x",          "org.example",
                             category,     1,
                             false,        CandidateEligibility::confirmed(),
                             std::nullopt, std::nullopt};
    };
    EXPECT_TRUE(visibleCategories({}).empty());
    // The cache category comes in twice and goes out once, and the application category comes in
    // third and goes out first. The order is thus fixed by the category and does not shift with
    // the order in which files are found.
    EXPECT_EQ(visibleCategories({candidate(FileCategory::other), candidate(FileCategory::cache),
                                 candidate(FileCategory::application), candidate(FileCategory::cache)}),
              (std::vector{FileCategory::application, FileCategory::cache, FileCategory::other}));
}

TEST(RelatedFilePresentation, SelectionMarkOfAGroupOrAFile) {
    using Tone = SelectionMarkState::Tone;
    struct Case {
        std::size_t selectable;
        std::size_t selected;
        SelectionMarkState expected;
    };
    // With nothing selectable, 0 of 0 has to be recognised before the two counts are compared,
    // because equal counts otherwise mean that everything is selected. A single file uses the same
    // rule as a group: 1 of 1 looks like 2 of 2, and the partial mark needs a count strictly
    // between zero and the total.
    for (const Case& c : {Case{0, 0, {"lock.fill", Tone::warning, false, "Ничего не выбрано"}},
                          {2, 0, {"square", Tone::accent, true, "Ничего не выбрано"}},
                          {2, 1, {"minus.square.fill", Tone::accent, true, "Часть выбрана"}},
                          {2, 2, {"checkmark.square.fill", Tone::accent, true, "Все выбраны"}},
                          {1, 1, {"checkmark.square.fill", Tone::accent, true, "Все выбраны"}}}) {
        EXPECT_EQ(selectionMarkState(c.selectable, c.selected), c.expected)
            << c.selectable << "/" << c.selected;
        // A mark whose symbol had no code point could not be drawn, so each expected name is
        // looked up as well.
        EXPECT_TRUE(symbolCodePoint(c.expected.symbol).has_value()) << c.expected.symbol;
    }
}

TEST(RelatedFilePresentation, ReasonPrefersTheExclusion) {
    struct Case {
        CandidateEligibility eligibility;
        bool excluded;
        std::optional<std::string> reason;
    };
    // The third case has two reasons at once, protected and excluded, and shows that the exclusion
    // wins. Once the exclusion is lifted, the reason carried by the eligibility appears unchanged.
    // A confirmed file that is not excluded has no reason at all, which is different from an empty
    // text.
    const Case cases[] = {
        {CandidateEligibility::confirmed(), false, std::nullopt},
        {CandidateEligibility::confirmed(), true, "Путь добавлен в исключения для всех проверок."},
        {CandidateEligibility::protected_("Защищённый пакет"), true,
         "Путь добавлен в исключения для всех проверок."},
        {CandidateEligibility::protected_("Защищённый пакет"), false, "Защищённый пакет"},
        {CandidateEligibility::unavailable("Путь недоступен или содержит ссылку"), false,
         "Путь недоступен или содержит ссылку"},
        {CandidateEligibility::ambiguous("Регистрация владельца не подтверждена"), false,
         "Регистрация владельца не подтверждена"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(candidateReason(c.eligibility, c.excluded), c.reason) << c.eligibility.reason << c.excluded;
    }
}

TEST(RelatedFilePresentation, EveryListGlyphIsInTheFont) {
    for (const char* name :
         {"app.fill", "shippingbox", "arrow.up", "arrow.down", "lock.fill", "square", "checkmark.square.fill",
          "minus.square.fill", "chevron.up", "chevron.down", "arrow.up.forward.square"}) {
        EXPECT_TRUE(symbolCodePoint(name).has_value()) << name;
    }
    // The loop proves just that an entry exists. These two pin exact values, so a table shifted by
    // mistake would be noticed.
    EXPECT_EQ(symbolCodePoint("app.fill"), U'\uE069');
    EXPECT_EQ(symbolCodePoint("arrow.up.forward.square"), U'\uE89E');
}

} // namespace
} // namespace sorvel
