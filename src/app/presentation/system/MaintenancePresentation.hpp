#pragma once

// The words of the maintenance tasks, shared by the maintenance screen, its
// confirmation sheet and the history: each task's title and description, the
// text and colour of a recorded outcome, and what the screen's rows and command
// bar say. A task whose program this system lacks shows the workspace service's
// reason and cannot be ticked.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <app/presentation/common/ColorPair.hpp>
#include <system/workspace/WorkspaceModels.hpp>

namespace sorvel {

std::string_view title(MaintenanceTask task);
std::string_view description(MaintenanceTask task);
// The same for the screen's row of a task this system can or cannot run: the pnpm
// task does not speak of an installed pnpm where there is none.
std::string_view description(MaintenanceTask task, bool available);

// "Выполнено: ", "Пропущено: " or "Ошибка: " and the status's own text.
std::string statusText(const MaintenanceStatus& status);
ColorPair statusColor(MaintenanceStatus::Kind kind);

namespace MaintenancePresentation {

// A task's check box: off while tasks run and for a task that cannot run here.
bool canTick(bool maintenanceRunning, const std::optional<std::string>& unavailableReason);
// "Продолжить…": with at least one ticked task and nothing running.
bool canContinue(std::size_t selectedCount, bool maintenanceRunning);
// "Выбрано задач: " and the count.
std::string selectedCountText(std::size_t selectedCount);
// The screen lists the three newest results.
inline constexpr std::size_t recentResultCount = 3;

namespace texts {
inline constexpr std::string_view title = "Обслуживание компьютера";
inline constexpr std::string_view subtitle =
    "Системные задачи запускаются отдельно, только после вашего подтверждения.";
inline constexpr std::string_view note =
    "Обслуживание не удаляет документы и приложения. Не запускайте задачи без причины: результат и возможные "
    "ограничения будут сохранены в истории.";
inline constexpr std::string_view running = "Выполняем выбранные задачи…";
inline constexpr std::string_view recentResults = "Последние результаты";
inline constexpr std::string_view proceed = "Продолжить…";
} // namespace texts

} // namespace MaintenancePresentation

} // namespace sorvel
