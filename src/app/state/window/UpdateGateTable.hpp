#pragma once

// What the window shows for the update state, decided afresh from a few flags:
// the blocking update screen or the workspace, the strip above the workspace, and
// which sheet is up; whether an operation that must finish is running; which menu
// commands are enabled.

#include <app/state/workspace/SmartCleanupState.hpp>
#include <core/update/UpdatePolicy.hpp>

namespace sorvel {

enum class UpdateGateContent { workspace, blocking };
enum class UpdateGateStrip { none, required, checking };
enum class UpdateGateSheet { none, update, result };

struct UpdateGateShape {
    UpdateGateContent content = UpdateGateContent::workspace;
    UpdateGateStrip strip = UpdateGateStrip::none;
    UpdateGateSheet sheet = UpdateGateSheet::none;

    bool operator==(const UpdateGateShape&) const = default;
};

struct UpdateGateInputs {
    UpdateRequirement requirement = UpdateRequirement::none;
    bool busy = false;
    bool initialCheckPending = false;
    bool showsRecommendation = false;
    bool presentsManualResult = false;
    bool hasPolicy = false;
};

UpdateGateShape updateGateShape(const UpdateGateInputs& inputs) noexcept;

// The operations a required update lets finish.
struct UpdateGateOperations {
    bool removing = false;        // an uninstall deletes files
    bool cleanupRemoving = false; // a cleanup plan is being deleted
    bool maintenanceRunning = false;
    SmartCleanupState smartCleanup = SmartCleanupState::ready;
    bool startupSwitching = false; // a startup item is being switched
};

// A smart cleanup that only checks access does not count.
bool updateGateBusy(const UpdateGateOperations& operations) noexcept;

// "Выбрать приложение…" waits for the first check; "Обновить" only for a required
// update; "Проверить обновления…" is always enabled.
bool canPickApplication(bool initialCheckPending, UpdateRequirement requirement) noexcept;
bool canRefreshSection(UpdateRequirement requirement) noexcept;

} // namespace sorvel
