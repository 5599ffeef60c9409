/*
 * Prepares the progress and result of a cleanup run for display: status lines, category rows,
 * counters, the journal and the report's notes. Everything is computed from the progress, result
 * or report passed in, and nothing is kept between calls. Lists that point back to the source
 * data, such as journalRows and savedItems, return indexes and not copies, so they hold only for
 * the data they were made from.
 */
#include <string_view>
#include <unordered_set>
#include <utility>

#include <app/presentation/cleanup/CleanupPresentation.hpp>
#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/presentation/common/ObjectCount.hpp>
#include <app/presentation/smart/SmartCleanupResultPresentation.hpp>
#include <app/presentation/uninstaller/UninstallerPresentation.hpp>
#include <core/model/RussianCount.hpp>

namespace sorvel {

std::string removedForeverLine(std::int64_t removedItemCount) {
    return objectCount(removedItemCount) + " · удалено навсегда";
}

std::string activityLine(const CleanupStreamingProgress& progress, bool stopping) {
    // Stopping hides the phase and the category, because the run is then only finishing its
    // current object.
    if (stopping) {
        return "Завершаем текущий объект";
    }
    if (progress.phase == CleanupStreamingPhase::finalizing) {
        return "Завершаем проверку";
    }
    // Before a category is known, a general text about checking folders stands in for its title.
    return "Сейчас: " + std::string(progress.scan.category ? title(*progress.scan.category)
                                                           : std::string_view("проверка папок"));
}

std::vector<SmartCategoryRow> categoryRows(const CleanupStreamingProgress& progress) {
    std::vector<SmartCategoryRow> rows;
    // Walking the enum cases fixes the row order whatever order the map has, so rows do not jump
    // as categories appear. A category without progress gets no row.
    for (const CleanupCategory category : EnumCases<CleanupCategory>::all) {
        const auto found = progress.categoryProgress.find(category);
        if (found == progress.categoryProgress.end()) {
            continue;
        }
        const CleanupStreamingCategoryProgress& entry = found->second;
        rows.push_back({category, entry.isComplete ? "checkmark.circle" : "folder", title(category),
                        "Проверено: " + std::to_string(entry.checkedItemCount) +
                            " · ручной выбор: " + std::to_string(entry.requiresSelectionItemCount) +
                            " · пропущено: " + std::to_string(entry.skippedItemCount),
                        sizeText(entry.removedBytes)});
    }
    return rows;
}

std::vector<std::size_t> journalRows(std::size_t eventCount) {
    constexpr std::size_t shown = 5;
    std::vector<std::size_t> rows;
    // Newest first, five at most: 7 events give 6, 5, 4, 3, 2, and none give an empty list.
    // Counting position down to 1 and storing position - 1 keeps the unsigned index from wrapping
    // below 0.
    for (std::size_t position = eventCount; position > 0 && rows.size() < shown; --position) {
        rows.push_back(position - 1);
    }
    return rows;
}

SmartCleanupOutcome smartCleanupOutcome(const CleanupStreamingResult& result) {
    // The order is the priority: an error outranks a stop, and a stop outranks failed deletions.
    if (result.errorMessage) {
        return {"Результат до ошибки", "exclamationmark.triangle", CleanupTone::danger};
    }
    if (result.stopped) {
        return {"Частичный результат", "stop.circle", CleanupTone::warning};
    }
    // A run whose every deletion failed did not succeed, however it ended.
    if (result.progress.removedItemCount == 0 && result.progress.failedItemCount > 0) {
        return {"Удаление не удалось", "exclamationmark.triangle", CleanupTone::danger};
    }
    // Also reached when some deletions failed but at least one succeeded, or when nothing was
    // removed and nothing failed; the failures then show in summaryMetrics.
    return {"Готово", "checkmark.circle", CleanupTone::done};
}

std::string removedDataLine(std::int64_t removedItemCount) {
    return "данных удалено · " + objectCount(removedItemCount);
}

std::array<SmartCleanupMetric, 3> summaryMetrics(const CleanupStreamingProgress& progress) {
    std::int64_t complete = 0;
    // Counts finished categories only, so one still in progress adds nothing.
    for (const auto& [category, entry] : progress.categoryProgress) {
        complete += entry.isComplete ? 1 : 0;
    }
    // The label is just the word form that agrees with the value; the number itself travels apart
    // in the metric.
    const auto metric = [](std::int64_t value, const RussianCountForms& forms) {
        return SmartCleanupMetric{value, russianCountForm(value, forms)};
    };
    return {metric(complete, counted::categoriesChecked), metric(progress.failedItemCount, counted::errors),
            metric(progress.skippedItemCount, counted::objectsSkipped)};
}

// Only skipped and failed results carry a reason. The note on a limited check is added after any
// status, so the caller decides when it applies, for instance with limitedCheck.
std::string resultStatusLine(const RemovalStatus& status, bool limited) {
    std::string line;
    switch (status.kind) {
    case RemovalStatus::Kind::skipped:
        line = "Пропущен · " + status.reason;
        break;
    case RemovalStatus::Kind::failed:
        line = "Ошибка · " + status.reason;
        break;
    case RemovalStatus::Kind::deleted:
        line = "Удалён";
        break;
    case RemovalStatus::Kind::trashed:
        line = "Перемещён в Корзину";
        break;
    }
    if (limited) {
        line += " · проверка использования ограничена";
    }
    return line;
}

std::string resultSize(std::optional<std::uint64_t> size) {
    // A missing size is named as not measured, which keeps it apart from a measured size of 0.
    return size ? sizeText(size) : "Не измерен";
}

bool limitedCheck(const CleanupStreamingResult& result, const RemovalItemResult& item) {
    // The lookup compares path text, so the IDs in the set must be spelled the way path() spells
    // them.
    return result.unverifiedDeletedItemIDs.contains(item.originalURL.path());
}

namespace {

// URL::path() without its copy: a report as large as the screens allow is matched
// against its outcomes within one frame.
std::string_view pathView(const URL& url) {
    std::string_view path = url.rawPath();
    // Trailing slashes go, so "/a/b/" and "/a/b" compare equal; the size test keeps the root "/"
    // from becoming empty.
    while (path.size() > 1 && path.ends_with('/')) {
        path.remove_suffix(1);
    }
    return path;
}

} // namespace

std::vector<std::size_t> savedItems(const CleanupStreamingResult& result) {
    // The views point into the URLs of the result, which must stay unchanged while the set is in
    // use.
    std::unordered_set<std::string_view> failed;
    for (const RemovalItemResult& item : result.removalResult.items) {
        if (item.status.kind == RemovalStatus::Kind::failed) {
            failed.insert(pathView(item.originalURL));
        }
    }
    std::vector<std::size_t> rows;
    rows.reserve(result.report.items.size());
    for (std::size_t row = 0; row < result.report.items.size(); ++row) {
        // Only a failed removal takes an item out of the list; one that was skipped stays. With no
        // failures the test ends at once and no path is hashed. Rows keep the order of the report.
        if (failed.empty() || !failed.contains(pathView(result.report.items[row].url))) {
            rows.push_back(row);
        }
    }
    return rows;
}

std::string savedReason(const CleanupCandidate& item) {
    // A recommended item was fit for cleanup, so it gets a fixed text; the others show the reason
    // from their eligibility.
    if (item.eligibility.kind == CleanupEligibility::Kind::recommended) {
        return "Сохранён для отдельного выбора";
    }
    return item.eligibility.reason;
}

std::vector<std::string> reportNotes(const CleanupScanReport& report) {
    std::vector<std::string> notes;
    for (const CleanupCategory category : EnumCases<CleanupCategory>::all) {
        const auto found = report.categoryStates.find(category);
        // A category that is absent from the report gives no note, the same as a complete one.
        if (found != report.categoryStates.end() &&
            found->second.kind != CleanupCategoryState::Kind::complete) {
            notes.push_back(std::string(title(category)) + ": " + found->second.reason);
        }
    }
    // Warnings follow the category notes, in the order the report holds them.
    for (const ScanWarning& warning : report.warnings) {
        notes.push_back(warningLine(warning));
    }
    return notes;
}

std::optional<std::string> limitedReportNote(std::size_t count) {
    // No note at 0, so the caller can leave the line out altogether.
    if (count == 0) {
        return std::nullopt;
    }
    return "Удалено с ограниченной проверкой использования: " + std::to_string(count) +
           ". Система не позволила полностью подтвердить отсутствие использования.";
}

} // namespace sorvel
