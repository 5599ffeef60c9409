/*
 * Derives the confirmation sheet's cards and permissions from the optional plan and the running
 * flag; it keeps no state, so a caller asks again when either changes.
 */
#include <app/presentation/system/MaintenanceConfirmationPresentation.hpp>
#include <app/presentation/system/MaintenancePresentation.hpp>

namespace sorvel::MaintenanceConfirmation {

// A missing plan and an empty one look alike here, and a task planned twice gets two cards.
std::vector<MaintenanceTaskCard> cards(const std::optional<std::vector<MaintenanceTask>>& plan) {
    std::vector<MaintenanceTaskCard> result;
    if (plan) {
        result.reserve(plan->size());
        for (const MaintenanceTask task : *plan) {
            result.push_back({task, title(task), description(task)});
        }
    }
    return result;
}

bool canRun(const std::optional<std::vector<MaintenanceTask>>& plan, bool maintenanceRunning) {
    return plan && !plan->empty() && !maintenanceRunning;
}

bool cancelDropsPlan(bool maintenanceRunning) {
    return !maintenanceRunning;
}

bool dismissible(bool maintenanceRunning) {
    return !maintenanceRunning;
}

} // namespace sorvel::MaintenanceConfirmation
