#pragma once

// The seam through which the maintenance run prunes the user's pnpm store, so that
// the run can be tested without a pnpm and the store maintenance stays in one
// place. A run never throws: every refusal and failure is a status with its text.

#include <stop_token>

#include <system/workspace/WorkspaceModels.hpp>

namespace sorvel {

class PnpmMaintaining {
public:
    virtual ~PnpmMaintaining() = default;

    virtual MaintenanceStatus run(std::stop_token stop) = 0;
};

} // namespace sorvel
