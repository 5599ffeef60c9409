#pragma once

// The workspace service as the workspace view model holds it, so that a test can
// hand the view model another one. None of the first three fails: problems are
// warnings, nil values or results.

#include <stop_token>
#include <vector>

#include <core/model/URL.hpp>
#include <system/workspace/WorkspaceModels.hpp>

namespace sorvel {

class WorkspaceServicing {
public:
    virtual ~WorkspaceServicing() = default;

    virtual DiskUsageReport disk(const URL& root, std::stop_token stop) = 0;
    virtual SystemStatusReport status() = 0;
    virtual std::vector<MaintenanceResult> runMaintenance(const std::vector<MaintenanceTask>& tasks,
                                                          std::stop_token stop) = 0;
    // Throws the read or decoding error.
    virtual std::vector<MaintenanceResult> loadMaintenanceHistory() = 0;
};

} // namespace sorvel
