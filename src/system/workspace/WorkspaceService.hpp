#pragma once

// The workspace service: disk usage under a folder, the maintenance tasks and
// their history. An actor: the walk's own steps run under the service's mutex,
// which is released around every exclusion check, command and pnpm run so that
// another call can come in meanwhile. The history's load, append and save run as
// one step under their own lock, so that two runs never lose each other's results.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <core/model/URL.hpp>
#include <core/stores/WorkspaceExclusionMatching.hpp>
#include <platform/FileStatus.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>
#include <system/workspace/NativeSystemCounters.hpp>
#include <system/workspace/PnpmMaintaining.hpp>
#include <system/workspace/SystemPower.hpp>
#include <system/workspace/SystemStatusSampler.hpp>
#include <system/workspace/WorkspaceModels.hpp>
#include <system/workspace/WorkspaceServicing.hpp>

namespace sorvel {

// Where the status report reads what the sampler does not; each left empty is the
// machine's own.
struct WorkspaceStatusSources {
    std::shared_ptr<SystemCounterReading> counters;
    std::shared_ptr<SystemPowerReading> power;
    // Seconds since boot, sleep included.
    std::function<double()> uptime;
    std::function<NativeSystemCounters::Memory()> memory;
    // The folder whose volume the report measures: the user's home folder.
    std::optional<URL> homeFolder;
};

// The programs of the maintenance tasks; the defaults are the system's own. Tests
// point them elsewhere.
struct MaintenancePrograms {
    std::string dscacheutil = "/usr/bin/dscacheutil";
    std::string killall = "/usr/bin/killall";
    std::string qlmanage = "/usr/bin/qlmanage";
    std::string mdutil = "/usr/bin/mdutil";
};

class WorkspaceService : public WorkspaceServicing {
public:
    // The node budget of one disk walk in the running application.
    static constexpr int defaultMaximumNodes = 20'000;
    // The history file's size limit in bytes.
    static constexpr std::size_t maximumHistoryBytes = 2'000'000;

    // A budget below 2 is stored as 1. Without `pnpm` the pnpm task runs the
    // production store maintenance. Touches no file.
    WorkspaceService(std::shared_ptr<WorkspaceExclusionMatching> exclusions,
                     std::shared_ptr<WorkspaceCommandRunning> runner, URL historyDirectory, int maximumNodes,
                     bool privileged, std::shared_ptr<PnpmMaintaining> pnpm = nullptr,
                     WorkspaceStatusSources sources = {}, MaintenancePrograms programs = {});

    // Whether this process runs as root: what the application passes as `privileged`.
    static bool runsAsRoot() noexcept;

    int maximumNodes() const noexcept { return m_maximumNodes; }
    bool privileged() const noexcept { return m_privileged; }
    const URL& historyDirectory() const noexcept { return m_historyDirectory; }

    // Measures every top-level entry of `root`, exclusions (scope disk) left out,
    // never following a link and never leaving the root's mount. Never throws: every
    // problem is a warning.
    DiskUsageReport disk(const URL& root, std::stop_token stop = {}) override;

    // CPU load, memory, the home volume, network rates, the power source and the
    // processes. Never throws: what cannot be read is nil with a warning. The power
    // source is read at most once per 30 s of uptime.
    SystemStatusReport status() override;

    // The one-line power description of the power lines; nil when they do not read.
    static std::optional<std::string> parsePower(std::string_view text);

    // Runs the selected tasks once each in the fixed order and appends the results
    // to maintenance.json. Never throws: one result per selected task, plus one
    // failed result at the end when the history could not be kept. A task whose
    // program is missing is skipped with maintenanceUnavailableReason before its
    // need for root is weighed.
    std::vector<MaintenanceResult> runMaintenance(const std::vector<MaintenanceTask>& tasks,
                                                  std::stop_token stop = {}) override;

    // The stored results in file order; none when the folder or the file does not
    // exist. Throws StoreError (its code the errno the failure is known by: EACCES
    // for what may not be read, EIO, EFBIG), its text naming the file and what was
    // found there, or DecodingError naming the file.
    std::vector<MaintenanceResult> loadMaintenanceHistory() override;

    // "Недоступно в этой системе: не найдена программа «<path>»." for the first of
    // the task's programs that is not an executable file; for the pnpm task, the
    // pnpm maintenance's own answer (no trusted pnpm to run).
    std::optional<std::string> maintenanceUnavailableReason(MaintenanceTask task) const override;

private:
    MaintenanceStatus perform(MaintenanceTask task, const std::stop_token& stop);
    std::vector<MaintenanceResult> loadHistoryLocked(const std::unique_lock<std::mutex>& lock) const;
    void saveHistoryLocked(const std::unique_lock<std::mutex>& lock,
                           const std::vector<MaintenanceResult>& results) const;

    const std::shared_ptr<WorkspaceExclusionMatching> m_exclusions;
    const std::shared_ptr<WorkspaceCommandRunning> m_runner;
    const URL m_historyDirectory;
    const int m_maximumNodes;
    const bool m_privileged;
    const std::shared_ptr<PnpmMaintaining> m_pnpm;
    const WorkspaceStatusSources m_sources;
    const MaintenancePrograms m_programs;
    const std::shared_ptr<SystemPowerReading> m_power;
    SystemStatusSampler m_sampler;

    // Held by the walk and by the power cache between their suspension points.
    std::mutex m_mutex;
    // guarded by m_mutex: uptime of the last power refresh, its text and warning.
    std::optional<double> m_cachedPowerAt;
    std::optional<std::string> m_cachedPower;
    std::optional<std::string> m_cachedPowerWarning;
    // Held across one load, append and save of the history.
    mutable std::mutex m_historyMutex;
};

} // namespace sorvel
