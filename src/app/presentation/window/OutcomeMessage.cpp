/*
 * Builds the closing message of a deletion or a maintenance run, together with its tone. A
 * deletion is summed up from a tally of its deleted items; a maintenance run is first sorted into
 * lists by outcome, which are then written out as sentences. Both texts end with a pointer to the
 * history.
 */
#include <algorithm>
#include <set>
#include <vector>

#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/presentation/common/ObjectCount.hpp>
#include <app/presentation/system/MaintenancePresentation.hpp>
#include <app/presentation/uninstaller/HistoryPresentation.hpp>
#include <app/presentation/window/OutcomeMessage.hpp>

namespace sorvel {
namespace {

// Begins with the full stop that closes the sentence before it; the maintenance sentences already
// carry their own, so that ending begins with a space.
constexpr std::string_view cleanupEnding = ". Точные результаты доступны в истории.";
constexpr std::string_view maintenanceEnding = " Результаты доступны в истории.";

std::string titleList(const std::vector<std::string_view>& titles) {
    std::string text;
    for (const std::string_view title : titles) {
        if (!text.empty()) {
            text += ", ";
        }
        text += title;
    }
    return text;
}

} // namespace

OutcomeMessage cleanupOutcome(const RemovalResult& result) {
    const DeletedTally tally = deletedTally(result);
    const long long deleted = tally.count;
    // Whatever the tally does not count as deleted is kept: 5 items with 3 deleted leave 2, which
    // adds the "не удалено" part and makes the tone a warning.
    const long long kept = static_cast<long long>(result.items.size()) - deleted;
    std::string text = "Операция завершена: ";
    if (deleted == 0) {
        text += "ни один объект не удалён";
    } else {
        text += "освобождено ";
        if (tally.sizeMissing) {
            text += "не менее ";
        }
        text += sizeText(tally.bytes);
        if (kept > 0) {
            text += "; не удалено: " + objectCount(kept);
        }
    }
    text += cleanupEnding;
    // A result with no items has deleted == 0 and so is a warning too.
    return {std::move(text), deleted > 0 && kept == 0 ? MessageTone::done : MessageTone::warning};
}

OutcomeMessage maintenanceOutcome(std::span<const MaintenanceResult> results) {
    std::vector<std::string_view> completed;
    std::vector<std::string_view> skipped;
    std::vector<std::string_view> failed;
    // A task named twice: the run's own failure to keep the history, after the task.
    std::vector<std::string_view> afterwards;
    std::set<MaintenanceTask> seen;
    for (const MaintenanceResult& result : results) {
        // For a repeated task the status kind is ignored and its own text is shown, after the
        // lists. These entries are views into `results`, used up before the function returns.
        if (!seen.insert(result.task).second) {
            afterwards.push_back(result.status.text);
            continue;
        }
        switch (result.status.kind) {
        case MaintenanceStatus::Kind::completed:
            completed.push_back(title(result.task));
            break;
        case MaintenanceStatus::Kind::skipped:
            skipped.push_back(title(result.task));
            break;
        case MaintenanceStatus::Kind::failed:
            failed.push_back(title(result.task));
            break;
        }
    }
    std::string text = "Обслуживание завершено.";
    if (!completed.empty()) {
        text += " Выполнено: " + titleList(completed) + ".";
    }
    if (!skipped.empty()) {
        text += " Пропущено: " + titleList(skipped) + ".";
    }
    if (!failed.empty()) {
        text += " Ошибка: " + titleList(failed) + ".";
    }
    for (const std::string_view line : afterwards) {
        text += " ";
        text += line;
        // Adds the full stop only where the text lacks one, so the sentence does not end in two.
        if (!line.ends_with('.')) {
            text += ".";
        }
    }
    text += maintenanceEnding;
    // The test on `completed` matters for an empty run: nothing was skipped or failed, yet it is
    // not reported as done.
    const bool allDone = !completed.empty() && skipped.empty() && failed.empty() && afterwards.empty();
    return {std::move(text), allDone ? MessageTone::done : MessageTone::warning};
}

} // namespace sorvel
