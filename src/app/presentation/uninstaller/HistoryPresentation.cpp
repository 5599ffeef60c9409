/*
 * Turns removal results into the words, colours and totals of the history. partKnown() decides
 * what is known of a partly deleted item, and both the item's statusText() and deletedTally() rely
 * on it, so a row and the totals class an item alike. deletedSize() and partlyDeletedCount() each
 * walk the result through deletedTally(), and deletedSummary() joins their texts.
 */
#include <algorithm>
#include <limits>
#include <utility>

#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/presentation/common/ObjectCount.hpp>
#include <app/presentation/uninstaller/HistoryPresentation.hpp>
#include <app/presentation/uninstaller/UninstallerPresentation.hpp>

namespace sorvel {

std::string statusText(const RemovalStatus& status) {
    switch (status.kind) {
    case RemovalStatus::Kind::deleted:
        return "Удалено навсегда";
    case RemovalStatus::Kind::trashed:
        return "Перемещено в Корзину";
    case RemovalStatus::Kind::skipped:
        return "Пропущено: " + status.reason;
    case RemovalStatus::Kind::failed:
        return "Ошибка: " + status.reason;
    }
    // Each enumerator returns above; a new kind needs its own case, because reaching this point is
    // undefined behaviour.
    std::unreachable();
}

namespace {

// What is known of the part of a failed item that went.
enum class PartKnown { nothing, unknown, counted };

// Partial data counts only on a failed item; with any other status it is ignored and the item is
// treated by its status alone. Zero entries with `atLeast` set give `unknown`, zero without it
// `nothing`, and 5 entries `counted` either way.
PartKnown partKnown(const RemovalItemResult& item) {
    if (!item.partlyDeleted || item.status.kind != RemovalStatus::Kind::failed) {
        return PartKnown::nothing;
    }
    if (item.partlyDeleted->entries == 0) {
        // Nothing counted: an exact count of it is a plain failure, a lower bound of it
        // tells nothing of what went.
        return item.partlyDeleted->atLeast ? PartKnown::unknown : PartKnown::nothing;
    }
    return PartKnown::counted;
}

} // namespace

std::string statusText(const RemovalItemResult& item) {
    switch (partKnown(item)) {
    case PartKnown::nothing:
        return statusText(item.status);
    case PartKnown::unknown:
        return "Неизвестно, что удалено. " + item.status.reason;
    case PartKnown::counted:
        break;
    }
    // Dereferencing is valid here because partKnown() returns `counted` only when `partlyDeleted`
    // has a value.
    const PartialDeletion& deleted = *item.partlyDeleted;
    // The count is unsigned 64-bit while the wording functions are given a signed one, so it is
    // capped first; a larger value would otherwise turn negative in the cast.
    const auto entries = static_cast<long long>(std::min<std::uint64_t>(
        deleted.entries, static_cast<std::uint64_t>(std::numeric_limits<long long>::max())));
    // After "не менее" the count takes the genitive: "не менее 1 объекта".
    return "Удалено частично: " +
           (deleted.atLeast ? "не менее " + ofObjectCount(entries) : objectCount(entries)) + " · " +
           ByteSizePresentation::joined(ByteSizePresentation::parts(deleted.bytes)) + ". " +
           item.status.reason;
}

ColorPair statusColor(RemovalStatus::Kind kind) {
    switch (kind) {
    case RemovalStatus::Kind::deleted:
    case RemovalStatus::Kind::trashed:
        return colors::done;
    case RemovalStatus::Kind::skipped:
        return colors::warning;
    case RemovalStatus::Kind::failed:
        return colors::failed;
    }
    std::unreachable();
}

// Each item lands in at most one group: unknown part, counted part, or deleted whole. The
// `continue` statements keep a partly deleted item out of `count` and `bytes`.
DeletedTally deletedTally(const RemovalResult& result) {
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    DeletedTally tally;
    for (const RemovalItemResult& item : result.items) {
        const PartKnown part = partKnown(item);
        if (part == PartKnown::unknown) {
            tally.partlyUnknown = true;
            continue;
        }
        if (part == PartKnown::counted) {
            ++tally.partlyCount;
            const std::uint64_t bytes = item.partlyDeleted->bytes;
            // Compares with the room left before adding, so the sum stops at the maximum instead
            // of wrapping: with 5 bytes of room, adding 10 gives `largest`.
            tally.partlyBytes = bytes > largest - tally.partlyBytes ? largest : tally.partlyBytes + bytes;
            tally.partlyAtLeast = tally.partlyAtLeast || item.partlyDeleted->atLeast;
            continue;
        }
        // Skipped and trashed items stop here, as do failures of which nothing was deleted.
        if (item.status.kind != RemovalStatus::Kind::deleted) {
            continue;
        }
        ++tally.count;
        // An item without a size still counts as deleted; the flag records that `bytes` is then
        // incomplete.
        if (!item.size) {
            tally.sizeMissing = true;
        } else {
            tally.bytes = *item.size > largest - tally.bytes ? largest : tally.bytes + *item.size;
        }
    }
    return tally;
}

std::string deletedSize(const RemovalResult& result) {
    const DeletedTally tally = deletedTally(result);
    // Must come before the test for nothing deleted: a result whose only item went to an unknown
    // extent has both counts at zero and would otherwise be reported as "Ничего не удалено".
    if (tally.sizeMissing || tally.partlyUnknown) {
        return "Размер недоступен";
    }
    if (tally.count == 0 && tally.partlyCount == 0) {
        return "Ничего не удалено";
    }
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    // The two sums are each capped on their own, yet adding them could still wrap, so the same
    // check is repeated here.
    const std::uint64_t bytes =
        tally.partlyBytes > largest - tally.bytes ? largest : tally.bytes + tally.partlyBytes;
    return (tally.partlyAtLeast ? "Не менее " : "") +
           ByteSizePresentation::joined(ByteSizePresentation::parts(bytes));
}

std::string partlyDeletedCount(const RemovalResult& result) {
    const long long count = deletedTally(result).partlyCount;
    return count == 0 ? std::string() : ", частично: " + std::to_string(count);
}

std::string deletedSummary(const RemovalResult& result) {
    return "Удалено: " + std::to_string(permanentlyDeletedCount(result)) + partlyDeletedCount(result) +
           " · " + deletedSize(result);
}

std::optional<std::string> recoveryLine(const RemovalItemResult& item) {
    if (!item.recoveryURL) {
        return std::nullopt;
    }
    return "Сохранённый файл: " + item.recoveryURL->path();
}

} // namespace sorvel
