#pragma once

// What the running and the finished one-click cleanup show: the progress card, the
// category rows and the journal of a running session, and of a finished one the
// summary card with its outcome, the outcome lines, the items kept and the report's
// notes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <app/presentation/cleanup/CleanupTone.hpp>
#include <core/model/CleanupModels.hpp>
#include <core/progress/CleanupStreamingModels.hpp>

namespace sorvel {

// "N объектов · удалено навсегда"
std::string removedForeverLine(std::int64_t removedItemCount);
// What the session does now: finishing the current item while it stops, the final
// check, or the category it reaches ("проверка папок" without one).
std::string activityLine(const CleanupStreamingProgress& progress, bool stopping);

// One row per category the session reached, in declaration order.
struct SmartCategoryRow {
    CleanupCategory category;
    std::string_view symbol; // "checkmark.circle" once complete, else "folder"
    std::string_view title;
    std::string counts; // "Проверено: a · ручной выбор: b · пропущено: c"
    std::string removed;

    bool operator==(const SmartCategoryRow&) const = default;
};
std::vector<SmartCategoryRow> categoryRows(const CleanupStreamingProgress& progress);

// The positions in `events` (oldest first) of the journal's rows: the last five,
// newest first.
std::vector<std::size_t> journalRows(std::size_t eventCount);

// The outcome label of the summary card.
struct SmartCleanupOutcome {
    std::string_view title;
    std::string_view symbol;
    CleanupTone tone = CleanupTone::done;

    bool operator==(const SmartCleanupOutcome&) const = default;
};
SmartCleanupOutcome smartCleanupOutcome(const CleanupStreamingResult& result);
// "данных удалено · N объектов"
std::string removedDataLine(std::int64_t removedItemCount);

struct SmartCleanupMetric {
    std::int64_t value = 0;
    std::string_view title;

    bool operator==(const SmartCleanupMetric&) const = default;
};
std::array<SmartCleanupMetric, 3> summaryMetrics(const CleanupStreamingProgress& progress);

// The status line of one outcome row; `limited` when its open-file check was limited.
std::string resultStatusLine(const RemovalStatus& status, bool limited);
// "Не измерен" without a size.
std::string resultSize(std::optional<std::uint64_t> size);
// Whether the deletion of this item was checked only in part: item ids are paths.
bool limitedCheck(const CleanupStreamingResult& result, const RemovalItemResult& item);

// The items of the result's report that stayed: every one whose path is not that of
// a failed removal (the session's report no longer holds what it deleted). Rows of
// the report's items, in order.
std::vector<std::size_t> savedItems(const CleanupStreamingResult& result);
// Why a kept item stayed.
std::string savedReason(const CleanupCandidate& item);

// The notes after the kept items: the category title and reason of every category
// that is not complete, in declaration order, then each warning with its path.
std::vector<std::string> reportNotes(const CleanupScanReport& report);
// "Удалено с ограниченной проверкой использования: N. …"; none for 0.
std::optional<std::string> limitedReportNote(std::size_t count);

namespace smartResultTexts {
inline constexpr std::string_view removedHeading = "Уже удалено данных";
inline constexpr std::string_view removedFootnote =
    "Объём полностью завершённых удалений. Изменение свободного места на диске может отличаться.";
inline constexpr std::string_view categoriesHeading = "Проверка категорий";
inline constexpr std::string_view journalHeading = "Последние действия";
inline constexpr std::string_view journalEmpty = "Здесь появятся фактические результаты удаления.";
inline constexpr std::string_view manualTitle = "Требуют вашего выбора";
inline constexpr std::string_view manualSubtitle =
    "Эти объекты не удалялись автоматически. Перед удалением будет показан точный план.";
inline constexpr std::string_view manualNote =
    "Используемые, изменившиеся и недоступные объекты будут пропущены. Исключения сохраняют силу.";
inline constexpr std::string_view reportTitle = "Отчёт об очистке";
inline constexpr std::string_view savedHeading = "Сохранённые объекты и причины";
} // namespace smartResultTexts

} // namespace sorvel
