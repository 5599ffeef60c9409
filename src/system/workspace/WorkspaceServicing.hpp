#pragma once

// The workspace service as the workspace view model holds it, so that a test can
// hand the view model another one. None of the first three fails: problems are
// warnings, nil values or results.

#include <optional>
#include <stop_token>
#include <string>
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
    // Why `task` cannot run on this system, the reason a run would record it skipped
    // with; none when its programs are there. Starts nothing and never fails, so a
    // screen may ask before a run.
    virtual std::optional<std::string> maintenanceUnavailableReason(MaintenanceTask task) const = 0;
};

} // namespace sorvel
