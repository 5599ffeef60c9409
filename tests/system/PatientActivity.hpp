#pragma once

// The real activity service for tests of what the machine's programs answer (ps, lsof,
// git) and of what the service makes of it, not of how soon. A run's own time-out and
// the inventory's bounds are seconds meant for an idle machine; on one whose every core
// is busy (a shared CI runner) they run out by chance. So each program gets a guard
// that only a hung one reaches, and the bounds the service counts on its clock are
// counted on a clock that stands still. How long the work takes is measured in bench/.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <core/progress/CleanupClock.hpp>
#include <support/ThreadTime.hpp>
#include <system/activity/MacCleanupActivityService.hpp>
#include <system/activity/RunningApplications.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

namespace sorvel::test {

class PatientCommandRunner : public WorkspaceCommandRunning {
public:
    WorkspaceCommandResult run(const URL& executable, const std::vector<std::string>& arguments,
                               double timeout, std::int64_t outputLimit, std::stop_token stop) override {
        return m_runner.run(executable, arguments, std::max(timeout, guardSeconds), outputLimit,
                            std::move(stop));
    }

    static constexpr double guardSeconds = 120;

private:
    WorkspaceCommandRunner m_runner;
};

// A deadline counted on it never comes; each program's run still ends within its guard.
inline CleanupClock stillClock() {
    return [] {
        return CleanupInstant(std::chrono::hours(1));
    };
}

// The work of this process and of the programs it ran (ThreadTime.hpp): waiting for a
// busy machine's programs spends none of it, and throttles counted on it still pass
// while the process works.
inline CleanupClock workClock() {
    return [] {
        return CleanupInstant(std::chrono::duration_cast<CleanupDuration>(processWorkTime()));
    };
}

inline std::shared_ptr<MacCleanupActivityService> patientActivityService(
    std::shared_ptr<RunningApplicationsListing> applications,
    std::shared_ptr<WorkspaceCommandRunning> runner = std::make_shared<PatientCommandRunner>()) {
    return std::make_shared<MacCleanupActivityService>(
        std::move(runner), nullptr, std::move(applications),
        CleanupHandleCollaborators{.emptyDescriptorVerifier = nullptr,
                                   .unresolvedVnodeVerifier = nullptr,
                                   .visibility = nullptr,
                                   .now = stillClock()});
}

} // namespace sorvel::test
