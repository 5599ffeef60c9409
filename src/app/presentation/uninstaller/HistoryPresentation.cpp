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
    std::unreachable();
}

std::string statusText(const RemovalItemResult& item) {
    if (!item.partlyDeleted || item.status.kind != RemovalStatus::Kind::failed) {
        return statusText(item.status);
    }
    const PartialDeletion& deleted = *item.partlyDeleted;
    return "Удалено частично: " +
           objectCount(static_cast<long long>(std::min<std::uint64_t>(
               deleted.entries, static_cast<std::uint64_t>(std::numeric_limits<long long>::max())))) +
           " · " + ByteSizePresentation::joined(ByteSizePresentation::parts(deleted.bytes)) + ". " +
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

DeletedTally deletedTally(const RemovalResult& result) {
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    DeletedTally tally;
    for (const RemovalItemResult& item : result.items) {
        if (item.status.kind == RemovalStatus::Kind::failed && item.partlyDeleted) {
            ++tally.partlyCount;
            const std::uint64_t bytes = item.partlyDeleted->bytes;
            tally.partlyBytes = bytes > largest - tally.partlyBytes ? largest : tally.partlyBytes + bytes;
            continue;
        }
        if (item.status.kind != RemovalStatus::Kind::deleted) {
            continue;
        }
        ++tally.count;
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
    if (tally.sizeMissing) {
        return "Размер недоступен";
    }
    if (tally.count == 0 && tally.partlyCount == 0) {
        return "Ничего не удалено";
    }
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t bytes =
        tally.partlyBytes > largest - tally.bytes ? largest : tally.bytes + tally.partlyBytes;
    return ByteSizePresentation::joined(ByteSizePresentation::parts(bytes));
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
