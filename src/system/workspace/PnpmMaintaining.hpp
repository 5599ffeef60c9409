#pragma once

// The seam through which the maintenance run prunes the user's pnpm store, so that
// the run can be tested without a pnpm and the store maintenance stays in one
// place. A run never throws: every refusal and failure is a status with its text.

#include <optional>
#include <stop_token>
#include <string>

#include <system/workspace/WorkspaceModels.hpp>

namespace sorvel {

class PnpmMaintaining {
public:
    virtual ~PnpmMaintaining() = default;

    virtual MaintenanceStatus run(std::stop_token stop) = 0;
    // Why no run can happen on this system (no pnpm to run); none when one may. Only
    // looks at files, so that a screen can ask it before offering the task.
    virtual std::optional<std::string> unavailableReason() const { return std::nullopt; }
};

} // namespace sorvel
