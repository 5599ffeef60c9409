/*
 * Checks the Russian texts of the scan progress card and of the reasons shown beside groups of
 * found items. A report built by one helper goes through cleanupProgressFace, and the resulting
 * face is compared line by line, with an empty optional standing for a line the card leaves out.
 * Three inputs decide the face here: whether there is a report, its sequence number, and whether
 * the scan only checks access. The last test compares fixed titles and explanations, then the
 * one-line detail made from a measured size and an item count.
 */
#include <gtest/gtest.h>

#include <app/presentation/cleanup/CleanupProgressPresentation.hpp>

namespace sorvel {
namespace {

using Phase = CleanupScanProgress::Phase;

// Fills in every field the card can show, counts included, whatever the sequence. A line missing
// from a face is then due to the rule under test and not to a gap in the report.
CleanupScanProgress progressOf(Phase phase, std::int64_t sequence) {
    CleanupScanProgress progress;
    progress.phase = phase;
    progress.sequence = sequence;
    progress.category = CleanupCategory::browsers;
    progress.currentURL = URL::fileURL("/home/u/.cache/mozilla/firefox/x.default/cache2");
    progress.visitedItemCount = 1234;
    progress.foundItemCount = 3;
    progress.foundBytes = 2'500'000;
    return progress;
}

// An access-only scan keeps one title whatever the phase: finalizing gives "Перепроверяем
// результаты" in a full scan but the access title when accessOnly is true. A full scan reaches
// that same title only through preparingAccess.
TEST(CleanupProgressCard, TitlesOfEachPhaseAndForm) {
    struct Case {
        std::optional<Phase> phase;
        bool accessOnly;
        std::string_view title;
    };
    const Case cases[] = {
        {std::nullopt, false, "Подготавливаем проверку"},
        {std::nullopt, true, "Проверяем доступ к папкам"},
        {Phase::preparingAccess, false, "Проверяем доступ к папкам"},
        {Phase::discovering, false, "Ищем файлы для проверки"},
        {Phase::checkingFiles, false, "Проверяем файлы и размер"},
        {Phase::checkingActivity, false, "Проверяем использование файлов"},
        {Phase::finalizing, false, "Перепроверяем результаты"},
        {Phase::finalizing, true, "Проверяем доступ к папкам"},
        {Phase::checkingFiles, true, "Проверяем доступ к папкам"},
    };
    for (const Case& c : cases) {
        const auto progress = c.phase ? std::optional(progressOf(*c.phase, 4)) : std::nullopt;
        // In the failure message -1 stands for a case without a phase, since an empty optional has
        // no value to cast.
        EXPECT_EQ(cleanupProgressFace(progress, c.accessOnly).title, c.title)
            << (c.phase ? static_cast<int>(*c.phase) : -1) << " " << c.accessOnly;
    }
}

TEST(CleanupProgressCard, LinesByFormAndSequence) {
    const std::string path = "/home/u/.cache/mozilla/firefox/x.default/cache2";
    const std::string_view scanNote =
        "Проверка ничего не удаляет. После завершения вы сможете проверить список.";

    // Without a report just the title and the note remain; the other four lines are empty
    // optionals, not empty strings.
    const CleanupProgressFace before = cleanupProgressFace(std::nullopt, false);
    EXPECT_EQ(before, (CleanupProgressFace{"Подготавливаем проверку", std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt, scanNote}));

    // The placeholder a scan starts with has its phase but no counts.
    const CleanupProgressFace placeholder = cleanupProgressFace(progressOf(Phase::discovering, -1), false);
    // The helper has set 1234 checks and 3 found items here too, so it is the sequence of -1 alone
    // that hides both count lines. Category and path do not wait for a real report.
    EXPECT_EQ(placeholder, (CleanupProgressFace{"Ищем файлы для проверки", "Кэш браузеров", path,
                                                std::nullopt, std::nullopt, scanNote}));

    // The first real report shows them, also when they are 0.
    CleanupScanProgress first = progressOf(Phase::discovering, 0);
    first.visitedItemCount = 0;
    first.foundItemCount = 0;
    first.foundBytes = 0;
    EXPECT_EQ(cleanupProgressFace(first, false).checks, "Выполнено проверок: 0");
    EXPECT_EQ(cleanupProgressFace(first, false).found, "0 объектов · 0\u00A0Б");

    CleanupScanProgress later = progressOf(Phase::checkingFiles, 7);
    EXPECT_EQ(cleanupProgressFace(later, false).checks, "Выполнено проверок: 1234");
    // Units are decimal and the fraction takes a comma: 2'500'000 bytes / 1'000'000 = 2,5 МБ.
    EXPECT_EQ(cleanupProgressFace(later, false).found, "3 объекта · 2,5\u00A0МБ");
    // A partial size turns the figure into a lower bound with "Не менее"; the item count beside it
    // stays exact.
    later.foundSizeIsPartial = true;
    later.foundItemCount = 1;
    EXPECT_EQ(cleanupProgressFace(later, false).found, "1 объект · Не менее 2,5\u00A0МБ");

    // The access check walks places only: no category, nothing found, its own note.
    const CleanupProgressFace access = cleanupProgressFace(later, true);
    // The report still carries a category and one found item, so the two empty optionals come from
    // the access-only form, which drops them even when data is there. Path and check count stay.
    EXPECT_EQ(access, (CleanupProgressFace{"Проверяем доступ к папкам", std::nullopt, path,
                                           "Выполнено проверок: 1234", std::nullopt,
                                           "Проверка доступа ничего не удаляет."}));

    // Both fields are optional in a report, and a full scan without them must omit the lines, not
    // show blank ones.
    later.currentURL.reset();
    later.category.reset();
    const CleanupProgressFace placeless = cleanupProgressFace(later, false);
    EXPECT_EQ(placeless.path, std::nullopt);
    EXPECT_EQ(placeless.category, std::nullopt);
    EXPECT_EQ(currentPathLabel(path), "Текущий путь: " + path);
    EXPECT_EQ(progressTexts::foundHeading, "Найдено для очистки · Предварительно");
}

TEST(CleanupSelectionReasons, TitlesExplanationsAndDetails) {
    struct Case {
        CleanupSelectionReason reason;
        std::string_view title;
        std::string_view explanation;
    };
    const Case cases[] = {
        {CleanupSelectionReason::handlesUnknown, "Не удалось проверить использование",
         "Не удалось определить, используются ли файлы сейчас. Проверьте их перед выбором."},
        {CleanupSelectionReason::boundedHandles, "Система не раскрыла все пути",
         "Часть путей открытых файлов недоступна для проверки, поэтому использование этих объектов не "
         "подтверждено. Решите, нужно ли их удалять."},
        {CleanupSelectionReason::empty, "Не освобождают место",
         "Измеренный размер этих объектов — 0\u00A0Б. Их удаление не освободит место."},
        {CleanupSelectionReason::fresh, "Недавние пересоздаваемые файлы",
         "Эти файлы недавно созданы или изменены. Приложения могут пересоздать их после удаления; решите, "
         "нужны "
         "ли они сейчас."},
        {CleanupSelectionReason::other, "Нужно проверить назначение",
         "Автоматическая рекомендация недоступна. Проверьте назначение файлов и решите, нужно ли их "
         "удалять."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(title(c.reason), c.title);
        EXPECT_EQ(explanation(c.reason), c.explanation);
    }
    // The braces hold bytes, measured count, unmeasured count and the partial flag; the second
    // argument is the number of items. The flag is false here, yet the size reads "Не менее"
    // because one of the two items has no size and the true total may be larger.
    EXPECT_EQ(selectionReasonDetail({3'000'000, 1, 1, false}, 2),
              "2 объекта · не измерено: 1 · Не менее 3\u00A0МБ");
    // With nothing measured the text says so, because "0 Б" would claim a known size of zero.
    EXPECT_EQ(selectionReasonDetail({0, 0, 2, false}, 2), "2 объекта · не измерено: 2 · Не измерено");
    // Once every item is measured, both the unmeasured part and the "Не менее" wording disappear.
    EXPECT_EQ(selectionReasonDetail({1'000, 1, 0, false}, 1), "1 объект · 1\u00A0КБ");
}

} // namespace
} // namespace sorvel
