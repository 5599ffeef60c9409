/*
 * Assembles the service, filling in the production pnpm maintenance and power reader where the
 * caller gave none, and tells whether the process runs as root.
 */
#include <algorithm>

#include <unistd.h>

#include <core/policy/ScanConfiguration.hpp>
#include <system/workspace/PnpmMaintenance.hpp>
#include <system/workspace/WorkspaceService.hpp>

namespace sorvel {

// Members initialise in declaration order: m_runner and m_exclusions precede m_pnpm, whose
// fallback uses them because the parameters are already moved from. `sources` is copied, since
// m_power and m_sampler still read it.
WorkspaceService::WorkspaceService(std::shared_ptr<WorkspaceExclusionMatching> exclusions,
                                   std::shared_ptr<WorkspaceCommandRunning> runner, URL historyDirectory,
                                   int maximumNodes, bool privileged, std::shared_ptr<PnpmMaintaining> pnpm,
                                   WorkspaceStatusSources sources, MaintenancePrograms programs)
    : m_exclusions(std::move(exclusions)), m_runner(std::move(runner)),
      m_historyDirectory(std::move(historyDirectory)), m_maximumNodes(std::max(maximumNodes, 1)),
      m_privileged(privileged),
      m_pnpm(pnpm ? std::move(pnpm)
                  : std::make_shared<PnpmMaintenance>(m_runner, m_exclusions, currentHomeFolder())),
      m_sources(sources), m_programs(std::move(programs)),
      m_power(sources.power ? sources.power : std::make_shared<PowerSupplyFolder>()),
      m_sampler(sources.counters) {
}

bool WorkspaceService::runsAsRoot() noexcept {
    return ::getuid() == 0;
}

} // namespace sorvel
