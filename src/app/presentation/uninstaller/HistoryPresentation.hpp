#pragma once

// The history screen's words: what an item of a removal came to, its colour, the
// size of what a removal deleted for good, and the screen's fixed texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <app/presentation/common/ColorPair.hpp>
#include <core/model/Models.hpp>

namespace sorvel {

// "Удалено навсегда", "Перемещено в Корзину", "Пропущено: …" or "Ошибка: …".
std::string statusText(const RemovalStatus& status);
// An item's line: its statusText(), or for an item that failed part way
// "Удалено частично: 3101 объект · 3,2 МБ. " and the reason, which says where the
// rest is; "Удалено частично: не менее 598 объектов · 1,2 МБ. " when that is only
// what a stopped helper told, and "Неизвестно, что удалено. " when it told nothing.
// A failure with nothing deleted of it, exactly, is the status's line.
std::string statusText(const RemovalItemResult& item);
ColorPair statusColor(RemovalStatus::Kind kind);

// The items of a removal deleted for good: how many, their sizes' sum (held at the
// largest 64-bit count) and whether one of them has no size; the items deleted in
// part, with the bytes deleted of them and whether those are only a lower bound; and
// whether of a failed item it is unknown what went.
struct DeletedTally {
    long long count = 0;
    std::uint64_t bytes = 0;
    bool sizeMissing = false;
    long long partlyCount = 0;
    std::uint64_t partlyBytes = 0;
    bool partlyAtLeast = false;
    bool partlyUnknown = false;
};
DeletedTally deletedTally(const RemovalResult& result);

// The size of what a removal deleted: "Ничего не удалено" when no item was deleted,
// wholly or in part, "Размер недоступен" when an item deleted for good has no size or
// it is unknown what went of one, else the sum of those sizes and the bytes deleted of
// items in part (held at the largest 64-bit count) as number, space and unit, after
// "Не менее " when the bytes of an item in part are only a lower bound.
std::string deletedSize(const RemovalResult& result);

// ", частично: " and the number of items deleted in part; empty without any.
std::string partlyDeletedCount(const RemovalResult& result);

// The second line of an entry: "Удалено: " and the number of items deleted for
// good, partlyDeletedCount(), " · " and deletedSize().
std::string deletedSummary(const RemovalResult& result);

// "Сохранённый файл: " and the path, for an item that kept a copy.
std::optional<std::string> recoveryLine(const RemovalItemResult& item);

namespace HistoryPresentation::texts {
inline constexpr std::string_view title = "История";
inline constexpr std::string_view subtitle = "Фактические результаты удаления и обслуживания.";
inline constexpr std::string_view empty = "История пока пуста. Результаты действий появятся здесь.";
inline constexpr std::string_view maintenance = "Обслуживание";
inline constexpr std::string_view openTrash = "Открыть Корзину";
inline constexpr std::string_view openTrashFailed = "Не удалось открыть Корзину.";
} // namespace HistoryPresentation::texts

} // namespace sorvel
