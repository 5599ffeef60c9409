/*
 * Holds the one pending removal plan: publishPlan ends the preparation and shows its plan,
 * discardPlan withdraws it and has the engine cancel it. Both reset the preparation gate.
 */
#include <app/state/uninstaller/AppState.hpp>

namespace sorvel {

void AppState::setPlan(std::optional<RemovalPlan> plan) {
    const bool changed = plan.has_value() != m_plan.has_value() || (plan && plan->id != m_plan->id);
    m_plan = std::move(plan);
    if (changed) {
        emit planChanged();
    }
}

void AppState::discardPlan() {
    m_preparationGate.current.reset();
    setPreparing(false);
    // Read before setPlan drops the plan; m_preparedID serves when no plan is shown.
    const std::optional<UUID> cancelled = m_plan ? std::optional(m_plan->id) : m_preparedID;
    m_preparedID.reset();
    setPlan(std::nullopt);
    if (cancelled) {
        cancelInEngine(*cancelled);
    }
}

void AppState::publishPlan(RemovalPlan plan, std::vector<RunningApplicationRecord> running) {
    m_preparationGate.current.reset();
    setPreparing(false);
    m_running = std::move(running);
    emit runningChanged();
    m_preparedID = plan.id;
    setPlan(std::move(plan));
}

} // namespace sorvel
