#pragma once

// What the maintenance confirmation sheet lists and allows: one card per planned
// task in plan order, with the maintenance screen's own title and description;
// the run needs a plan with a task and nothing running; a cancel drops the plan
// only while no run goes on.

#include <optional>
#include <string_view>
#include <vector>

#include <system/workspace/WorkspaceModels.hpp>

namespace sorvel {

struct MaintenanceTaskCard {
    MaintenanceTask task;
    std::string_view title;
    std::string_view description;

    bool operator==(const MaintenanceTaskCard&) const = default;
};

namespace MaintenanceConfirmation {

// In the plan's order, never sorted; none for no plan.
std::vector<MaintenanceTaskCard> cards(const std::optional<std::vector<MaintenanceTask>>& plan);
// "Выполнить".
bool canRun(const std::optional<std::vector<MaintenanceTask>>& plan, bool maintenanceRunning);
// Whether "Отмена" or the standard cancel key drops the plan (and so closes the sheet).
bool cancelDropsPlan(bool maintenanceRunning);
// The standard cancel key reaches the sheet only while no run goes on.
bool dismissible(bool maintenanceRunning);

namespace texts {
inline constexpr std::string_view title = "Выполнить обслуживание?";
inline constexpr std::string_view subtitle = "Будут запущены только перечисленные системные задачи.";
inline constexpr std::string_view note = "Задачи, требующие недоступных прав, будут пропущены. Если задача "
                                         "недоступна или завершится с ошибкой, причина появится в истории.";
inline constexpr std::string_view cancel = "Отмена";
inline constexpr std::string_view run = "Выполнить";
} // namespace texts

} // namespace MaintenanceConfirmation

} // namespace sorvel
