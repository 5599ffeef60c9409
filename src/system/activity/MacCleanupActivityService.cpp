#include <system/activity/MacCleanupActivityService.hpp>

namespace sorvel {

MacCleanupActivityService::MacCleanupActivityService(std::shared_ptr<WorkspaceCommandRunning> runner)
    : MacCleanupActivityService(std::move(runner), nullptr, nullptr) {
}

MacCleanupActivityService::MacCleanupActivityService(
    std::shared_ptr<WorkspaceCommandRunning> runner,
    std::shared_ptr<CleanupProcessArgumentsReading> argumentReader,
    std::shared_ptr<RunningApplicationsListing> applications)
    : m_runner(runner ? std::move(runner) : std::make_shared<WorkspaceCommandRunner>()),
      m_argumentReader(argumentReader ? std::move(argumentReader)
                                      : std::make_shared<CleanupProcessArguments>()),
      m_applications(applications ? std::move(applications) : std::make_shared<SystemRunningApplications>()) {
}

CleanupProbeState MacCleanupActivityService::openHandles(const URL& /*url*/) {
    return CleanupProbeState::unknown(std::string(texts::openFileInventoryUnavailable));
}

} // namespace sorvel
