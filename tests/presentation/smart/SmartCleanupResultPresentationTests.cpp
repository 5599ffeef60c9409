/*
 * Pins down the Russian texts, symbols, tones and row choices that a smart cleanup shows while it
 * runs and once it has ended. Small builders make a progress, a report and a result with harmless
 * defaults, so a test spells out just the values it is about. The progress tests feed a progress
 * straight to the line and row functions; the result tests wrap one in a whole result, whose
 * report, removal outcomes and set of limited paths are then read together. Row functions such as
 * the journal and the saved items answer with positions, not copies, so expectations are indexes
 * into the input.
 */
#include <gtest/gtest.h>

#include <app/presentation/common/SymbolGlyphs.hpp>
#include <app/presentation/smart/SmartCleanupResultPresentation.hpp>
#include <support/CleanupItemFixtures.hpp>

namespace sorvel {
namespace {

using test::makeItems;
using test::MB;
using test::needsChoice;

// The byte total is derived from the count at one MB per removed object, so 3 removed also means 3
// * MB freed. The count must not be negative, since the cast to unsigned would turn it into a huge
// size.
CleanupStreamingProgress
progressOf(std::int64_t removed, std::int64_t failed, std::int64_t skipped = 0,
           std::map<CleanupCategory, CleanupStreamingCategoryProgress> categories = {}) {
    return CleanupStreamingProgress(UUID::random(), 9, CleanupStreamingPhase::removing, {}, removed,
                                    static_cast<std::uint64_t>(removed) * MB, 0, skipped, failed,
                                    std::move(categories), {});
}

CleanupScanReport reportOf(std::vector<CleanupCandidate> items) {
    return {
        UUID::random(), {}, CleanupScanMode::smart, ExclusionScope::clean, {}, std::move(items), {}, {}, {}};
}

// With the defaults this is a run that ended by itself, without error, outcomes or report items.
// The result, report, removal and progress each draw their own random id, so no expectation may
// rest on those ids matching. The limited set holds plain path strings.
CleanupStreamingResult resultOf(CleanupStreamingProgress progress, bool stopped = false,
                                std::optional<std::string> error = std::nullopt,
                                std::vector<RemovalItemResult> outcomes = {},
                                CleanupScanReport report = reportOf({}), std::set<std::string> limited = {}) {
    return CleanupStreamingResult(UUID::random(), std::move(report),
                                  RemovalResult{UUID::random(), {}, std::move(outcomes)}, stopped,
                                  std::move(error), std::move(progress), std::move(limited));
}

RemovalItemResult outcome(std::string path, RemovalStatus status, std::optional<std::uint64_t> size = MB) {
    return {URL::fileURL(path), std::nullopt, std::move(status), size, std::nullopt};
}

TEST(SmartCleanupProgress, CardLinesAndCategoryRows) {
    EXPECT_EQ(removedForeverLine(0), "0 объектов · удалено навсегда");
    EXPECT_EQ(removedForeverLine(3), "3 объекта · удалено навсегда");

    // One progress is changed step by step, so the order of the edits matters: the category is
    // cleared before the phase moves on, and each line is checked against the state left by the
    // edits above it.
    CleanupStreamingProgress progress = progressOf(1, 0);
    progress.scan.category = CleanupCategory::developer;
    EXPECT_EQ(activityLine(progress, false), "Сейчас: Файлы разработки");
    // A requested stop outranks the category here and the finalizing phase further down; the line
    // is the same in both.
    EXPECT_EQ(activityLine(progress, true), "Завершаем текущий объект");
    progress.scan.category.reset();
    EXPECT_EQ(activityLine(progress, false), "Сейчас: проверка папок");
    progress.phase = CleanupStreamingPhase::finalizing;
    EXPECT_EQ(activityLine(progress, false), "Завершаем проверку");
    EXPECT_EQ(activityLine(progress, true), "Завершаем текущий объект");

    EXPECT_TRUE(categoryRows(progressOf(0, 0)).empty());
    // The map is filled with large files first, yet the caches row is expected first: a std::map
    // iterates by key, so the order of insertion cannot reach the rows.
    std::map<CleanupCategory, CleanupStreamingCategoryProgress> reached;
    // Of these numbers the row shows the first as checked (12), the fourth as manual choice (3)
    // and the fifth as skipped (4). The third is the size in bytes.
    reached[CleanupCategory::largeFiles] = {12, 0, 0, 3, 4, 0, false};
    reached[CleanupCategory::caches] = {120, 7, 2'500'000, 0, 1, 0, true};
    const auto rows = categoryRows(progressOf(7, 0, 0, reached));
    ASSERT_EQ(rows.size(), 2U);
    // The completed flag picks the check mark, an unfinished category gets the folder. Sizes are
    // decimal with a comma and a no-break space: 2,500,000 bytes become 2,5 МБ. The 7 removed
    // objects do not appear in the row.
    EXPECT_EQ(rows[0], (SmartCategoryRow{CleanupCategory::caches, "checkmark.circle", "Кэши",
                                         "Проверено: 120 · ручной выбор: 0 · пропущено: 1", "2,5\u00A0МБ"}));
    EXPECT_EQ(rows[1], (SmartCategoryRow{CleanupCategory::largeFiles, "folder", "Крупные файлы",
                                         "Проверено: 12 · ручной выбор: 3 · пропущено: 4", "0\u00A0Б"}));
    // A symbol is only a name until the glyph table knows it, so a renamed symbol without a table
    // entry fails here.
    for (const SmartCategoryRow& row : rows) {
        EXPECT_TRUE(symbolCodePoint(row.symbol)) << row.symbol;
    }
}

TEST(SmartCleanupProgress, JournalShowsTheLastFiveNewestFirst) {
    // Positions in the oldest-first journal: with 7 events, events 7, 6, 5, 4, 3.
    EXPECT_EQ(journalRows(7), (std::vector<std::size_t>{6, 5, 4, 3, 2}));
    EXPECT_EQ(journalRows(5), (std::vector<std::size_t>{4, 3, 2, 1, 0}));
    EXPECT_EQ(journalRows(2), (std::vector<std::size_t>{1, 0}));
    // An empty journal is the edge to keep in mind: the newest position is count - 1, which in
    // unsigned arithmetic would wrap around for 0.
    EXPECT_TRUE(journalRows(0).empty());
    EXPECT_EQ(journalRows(24).front(), 23U);
    EXPECT_EQ(smartResultTexts::journalEmpty, "Здесь появятся фактические результаты удаления.");
}

TEST(SmartCleanupResult, OutcomeOfTheSummaryCard) {
    struct Case {
        const char* name;
        CleanupStreamingResult result;
        SmartCleanupOutcome outcome;
    };
    const SmartCleanupOutcome error{"Результат до ошибки", "exclamationmark.triangle", CleanupTone::danger};
    const SmartCleanupOutcome partial{"Частичный результат", "stop.circle", CleanupTone::warning};
    const SmartCleanupOutcome failed{"Удаление не удалось", "exclamationmark.triangle", CleanupTone::danger};
    const SmartCleanupOutcome done{"Готово", "checkmark.circle", CleanupTone::done};
    // The rows fix a precedence: an error beats a stop, a stop beats failures, and failures decide
    // only when nothing was removed. So 0 removed with 2 failed is a failed removal, while 1
    // removed with 2 failed is still done, as is 0 with 0.
    const Case cases[] = {
        {"error while stopped", resultOf(progressOf(2, 0), true, "Сбой"), error},
        {"error, nothing removed", resultOf(progressOf(0, 3), false, "Сбой"), error},
        {"stopped", resultOf(progressOf(2, 1), true), partial},
        {"stopped, every attempt failed", resultOf(progressOf(0, 2), true), partial},
        {"every attempt failed", resultOf(progressOf(0, 2)), failed},
        {"some failed", resultOf(progressOf(1, 2)), done},
        {"nothing removed, nothing failed", resultOf(progressOf(0, 0)), done},
        {"removed", resultOf(progressOf(4, 0)), done},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(smartCleanupOutcome(c.result), c.outcome) << c.name;
        EXPECT_TRUE(symbolCodePoint(c.outcome.symbol)) << c.outcome.symbol;
    }
    // Russian plural forms follow the last digits: 0 takes объектов, and 21 takes the singular
    // объект because it ends in 1 and not in 11.
    EXPECT_EQ(removedDataLine(0), "данных удалено · 0 объектов");
    EXPECT_EQ(removedDataLine(21), "данных удалено · 21 объект");
}

TEST(SmartCleanupResult, MetricsCountOnlyCompleteCategories) {
    std::map<CleanupCategory, CleanupStreamingCategoryProgress> categories;
    categories[CleanupCategory::caches].isComplete = true;
    categories[CleanupCategory::logs].isComplete = false;
    categories[CleanupCategory::temporary].isComplete = true;
    // Two of the three categories are complete, which gives the first 2; the second 2 is the
    // failure count and 5 the skipped count. The 3 removed objects belong to no metric.
    const auto metrics = summaryMetrics(progressOf(3, 2, 5, categories));
    EXPECT_EQ(metrics, (std::array<SmartCleanupMetric, 3>{
                           {{2, "категории проверены"}, {2, "ошибки"}, {5, "объектов пропущено"}}}));
}

TEST(SmartCleanupResult, StatusLinesAndSizes) {
    struct Case {
        RemovalStatus status;
        bool limited;
        std::string line;
    };
    // The note on the limited check is appended after whatever the status gave, so it also follows
    // a failure and its reason.
    const Case cases[] = {
        {RemovalStatus::skipped("Файл изменился"), false, "Пропущен · Файл изменился"},
        {RemovalStatus::failed("Нет доступа"), false, "Ошибка · Нет доступа"},
        {RemovalStatus::deleted(), false, "Удалён"},
        {RemovalStatus::deleted(), true, "Удалён · проверка использования ограничена"},
        {RemovalStatus::trashed(), false, "Перемещён в Корзину"},
        {RemovalStatus::failed("Занят"), true, "Ошибка · Занят · проверка использования ограничена"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resultStatusLine(c.status, c.limited), c.line);
    }
    // A missing size and a size of 0 are different answers: not measured against zero bytes.
    EXPECT_EQ(resultSize(std::nullopt), "Не измерен");
    EXPECT_EQ(resultSize(0), "0\u00A0Б");
    EXPECT_EQ(resultSize(1'500'000), "1,5\u00A0МБ");

    // Both outcomes are deletions and differ only in path; the check looks the item's path up in
    // the limited set, which holds just the first.
    const CleanupStreamingResult result = resultOf(progressOf(1, 0), false, std::nullopt,
                                                   {outcome("/home/u/.cache/a", RemovalStatus::deleted()),
                                                    outcome("/home/u/.cache/b", RemovalStatus::deleted())},
                                                   reportOf({}), {"/home/u/.cache/a"});
    EXPECT_TRUE(limitedCheck(result, result.removalResult.items[0]));
    EXPECT_FALSE(limitedCheck(result, result.removalResult.items[1]));
    EXPECT_EQ(limitedReportNote(0), std::nullopt);
    EXPECT_EQ(limitedReportNote(1), "Удалено с ограниченной проверкой использования: 1. Система не позволила "
                                    "полностью подтвердить отсутствие использования.");
}

TEST(SmartCleanupResult, SavedItemsAreTheReportsItemsWithoutFailedRemovals) {
    // Positions count here: failed is 1 and folder is 5, and these two are missing from the
    // expected 0, 2, 3, 4. The folder is listed with a trailing slash but its outcome has none, so
    // the match must ignore that slash. A skipped item stays saved, and the deleted outcome
    // matches no report item and adds nothing.
    const auto items = makeItems({
        {"/home/u/.cache/kept", MB, false, needsChoice("Владелец не подтверждён")},
        {"/home/u/.cache/failed", MB},
        {"/home/u/.cache/skipped", MB},
        {"/home/u/.cache/recommended", MB},
        {"/home/u/.cache/protected", MB, false, CleanupEligibility::protected_("Личные данные")},
        {"/home/u/.cache/folder/", MB},
    });
    const CleanupStreamingResult result =
        resultOf(progressOf(1, 1), false, std::nullopt,
                 {outcome("/home/u/.cache/failed", RemovalStatus::failed("Нет доступа")),
                  outcome("/home/u/.cache/skipped", RemovalStatus::skipped("Изменился")),
                  outcome("/home/u/.cache/deleted", RemovalStatus::deleted()),
                  outcome("/home/u/.cache/folder", RemovalStatus::failed("Нет доступа"))},
                 reportOf(items));
    EXPECT_EQ(savedItems(result), (std::vector<std::size_t>{0, 2, 3, 4}));
    // The reason comes from the item's eligibility if it carries one, as items 0 and 4 do; item 3
    // has none and gets the general text.
    EXPECT_EQ(savedReason(items[0]), "Владелец не подтверждён");
    EXPECT_EQ(savedReason(items[3]), "Сохранён для отдельного выбора");
    EXPECT_EQ(savedReason(items[4]), "Личные данные");
    EXPECT_TRUE(savedItems(resultOf(progressOf(0, 0))).empty());
}

TEST(SmartCleanupResult, ReportNotesOfIncompleteCategoriesAndWarnings) {
    CleanupScanReport report = reportOf({});
    // The states are listed out of order on purpose of the check: the notes come out as logs,
    // browsers, installers, and the complete caches category yields none. Warnings follow after
    // the categories in their own order, with the path on a second line if there is one.
    report.categoryStates = {
        {CleanupCategory::installers, CleanupCategoryState::failed("Сбой чтения.")},
        {CleanupCategory::caches, CleanupCategoryState::complete()},
        {CleanupCategory::logs, CleanupCategoryState::partial("Проверка остановлена.")},
        {CleanupCategory::browsers, CleanupCategoryState::unavailable("Нет профиля.")},
    };
    report.warnings = {{std::nullopt, "Часть файлов не проверена."},
                       {URL::fileURL("/home/u/.cache/x"), "Нет доступа к папке."}};
    EXPECT_EQ(reportNotes(report), (std::vector<std::string>{
                                       "Журналы: Проверка остановлена.",
                                       "Кэш браузеров: Нет профиля.",
                                       "Установщики: Сбой чтения.",
                                       "Часть файлов не проверена.",
                                       "Нет доступа к папке.\n/home/u/.cache/x",
                                   }));
    EXPECT_TRUE(reportNotes(reportOf({})).empty());
}

} // namespace
} // namespace sorvel
