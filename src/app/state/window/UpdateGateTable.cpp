/*
 * Decides from plain flags what the window shows for an update and which commands stay enabled.
 * The busy flag that the shape takes is the one computed here from the running operations; it
 * holds back the blocking screen until they end.
 */
#include <app/state/window/UpdateGateTable.hpp>

namespace sorvel {

UpdateGateShape updateGateShape(const UpdateGateInputs& inputs) noexcept {
    const bool required = inputs.requirement == UpdateRequirement::required;
    UpdateGateShape shape;
    // Required outranks a pending first check: when busy, the strip says required, not checking.
    if (required && !inputs.busy) {
        shape.content = UpdateGateContent::blocking;
    } else if (required) {
        shape.strip = UpdateGateStrip::required;
    } else if (inputs.initialCheckPending) {
        shape.strip = UpdateGateStrip::checking;
    }
    bool presented = false;
    if (!required) {
        // The recommendation opens the sheet by itself only when nothing runs; otherwise just a
        // requested manual result does.
        presented = inputs.busy || !inputs.showsRecommendation ? inputs.presentsManualResult : true;
    }
    if (presented) {
        // Without a policy, or with nothing to install, there is no update to describe, so the
        // sheet shows the result.
        shape.sheet = !inputs.hasPolicy || inputs.requirement == UpdateRequirement::none
                          ? UpdateGateSheet::result
                          : UpdateGateSheet::update;
    }
    return shape;
}

bool updateGateBusy(const UpdateGateOperations& operations) noexcept {
    return operations.removing || operations.cleanupRemoving || operations.maintenanceRunning ||
           operations.smartCleanup == SmartCleanupState::running ||
           operations.smartCleanup == SmartCleanupState::stopping || operations.startupSwitching;
}

bool canPickApplication(bool initialCheckPending, UpdateRequirement requirement) noexcept {
    return !initialCheckPending && requirement != UpdateRequirement::required;
}

bool canRefreshSection(UpdateRequirement requirement) noexcept {
    return requirement != UpdateRequirement::required;
}

} // namespace sorvel
