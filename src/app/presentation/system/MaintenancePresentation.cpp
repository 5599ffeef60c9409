/*
 * Maps maintenance tasks and recorded outcomes to their texts and colours, and decides when a task
 * can be ticked and the selection continued. The mappings are switches without a default that end
 * in std::unreachable, so a value outside the listed cases is undefined behaviour, not a fallback
 * text. A new task therefore needs a case in both title and description, a new outcome kind one in
 * both statusText and statusColor.
 */
#include <utility>

#include <app/presentation/system/MaintenancePresentation.hpp>

namespace sorvel {

// The view points to a string literal, so a caller may keep it for as long as the program runs.
std::string_view title(MaintenanceTask task) {
    switch (task) {
    case MaintenanceTask::dns:
        return "Обновить DNS-кэш";
    case MaintenanceTask::quickLook:
        return "Обновить кэш миниатюр";
    case MaintenanceTask::spotlight:
        return "Перестроить поисковый индекс";
    case MaintenanceTask::pnpmStore:
        return "Очистить неиспользуемые пакеты pnpm";
    }
    std::unreachable();
}

std::string_view description(MaintenanceTask task) {
    switch (task) {
    case MaintenanceTask::dns:
        return "Обновление кэша сетевых адресов. При отсутствии необходимых прав задача будет пропущена.";
    case MaintenanceTask::quickLook:
        return "Пересоздание кэша миниатюр и предварительного просмотра файлов.";
    case MaintenanceTask::spotlight:
        return "Повторная индексация поиска. Может занять время и увеличить нагрузку.";
    case MaintenanceTask::pnpmStore:
        return "Установленный pnpm выполнит store prune для стандартного хранилища. Пользовательские пути из "
               "конфигурации не используются. Удаляются только неиспользуемые пакеты; размер освобождённого "
               "места заранее неизвестен. Может потребоваться повторная загрузка пакетов.";
    }
    std::unreachable();
}

// Only the pnpm task has a second wording; any other unavailable task falls through to its usual
// description.
std::string_view description(MaintenanceTask task, bool available) {
    if (task == MaintenanceTask::pnpmStore && !available) {
        return "Когда pnpm установлен, он выполнит store prune для стандартного хранилища. Пользовательские "
               "пути из конфигурации не используются. Удаляются только неиспользуемые пакеты; размер "
               "освобождённого места заранее неизвестен.";
    }
    return description(task);
}

// The prefix comes from the kind and the status's own text follows unchanged, so an empty text
// leaves the bare prefix.
std::string statusText(const MaintenanceStatus& status) {
    switch (status.kind) {
    case MaintenanceStatus::Kind::completed:
        return "Выполнено: " + status.text;
    case MaintenanceStatus::Kind::skipped:
        return "Пропущено: " + status.text;
    case MaintenanceStatus::Kind::failed:
        return "Ошибка: " + status.text;
    }
    std::unreachable();
}

ColorPair statusColor(MaintenanceStatus::Kind kind) {
    switch (kind) {
    case MaintenanceStatus::Kind::completed:
        return colors::done;
    case MaintenanceStatus::Kind::skipped:
        return colors::warning;
    case MaintenanceStatus::Kind::failed:
        return colors::failed;
    }
    std::unreachable();
}

namespace MaintenancePresentation {

// The mere presence of a reason blocks the box; its wording is not looked at.
bool canTick(bool maintenanceRunning, const std::optional<std::string>& unavailableReason) {
    return !maintenanceRunning && !unavailableReason;
}

bool canContinue(std::size_t selectedCount, bool maintenanceRunning) {
    return selectedCount > 0 && !maintenanceRunning;
}

std::string selectedCountText(std::size_t selectedCount) {
    return "Выбрано задач: " + std::to_string(selectedCount);
}

} // namespace MaintenancePresentation

} // namespace sorvel
