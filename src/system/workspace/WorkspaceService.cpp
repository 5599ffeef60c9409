#include <algorithm>

#include <unistd.h>

#include <system/workspace/WorkspaceService.hpp>

namespace sorvel {

namespace {

// Stands in until the store maintenance is part of the program: the task is
// recorded as not started, with the reason, and nothing is touched.
class UnavailablePnpmMaintenance final : public PnpmMaintaining {
public:
    MaintenanceStatus run(std::stop_token /*stop*/) override {
        return MaintenanceStatus::skipped("Обслуживание хранилища pnpm в этой версии недоступно.");
    }
};

} // namespace

WorkspaceService::WorkspaceService(std::shared_ptr<WorkspaceExclusionMatching> exclusions,
                                   std::shared_ptr<WorkspaceCommandRunning> runner, URL historyDirectory,
                                   int maximumNodes, bool privileged, std::shared_ptr<PnpmMaintaining> pnpm,
                                   WorkspaceStatusSources sources)
    : m_exclusions(std::move(exclusions)), m_runner(std::move(runner)),
      m_historyDirectory(std::move(historyDirectory)), m_maximumNodes(std::max(maximumNodes, 1)),
      m_privileged(privileged),
      m_pnpm(pnpm ? std::move(pnpm) : std::make_shared<UnavailablePnpmMaintenance>()), m_sources(sources),
      m_power(sources.power ? sources.power : std::make_shared<PowerSupplyFolder>()),
      m_sampler(sources.counters) {
}

bool WorkspaceService::runsAsRoot() noexcept {
    return ::getuid() == 0;
}

} // namespace sorvel
