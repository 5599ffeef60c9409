#include <system/activity/CleanupProbeParsing.hpp>
#include <system/activity/CleanupProducerCensus.hpp>
#include <system/activity/CleanupScanActivitySnapshot.hpp>
#include <system/activity/MacCleanupActivityService.hpp>
#include <system/commands/ProcessListCommands.hpp>

namespace sorvel {

namespace {

std::optional<std::vector<CleanupRunningApplication>> runningNow(RunningApplicationsListing& listing) {
    std::vector<RunningApplication> applications;
    try {
        applications = listing.runningApplications();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::vector<CleanupRunningApplication> running;
    for (RunningApplication& application : applications) {
        if (!application.isTerminated) {
            running.push_back({std::move(application.bundleIdentifier), std::move(application.bundleURL)});
        }
    }
    return running;
}

// The executable path of every process, or absent when the listing failed to run
// or was refused by the strict parser.
std::optional<std::vector<std::string>> ownerCommandsNow(WorkspaceCommandRunning& runner,
                                                         const std::stop_token& stop) {
    try {
        const ProcessListCommand command = ProcessListCommands::snapshot();
        const WorkspaceCommandResult result =
            runner.run(command.executable, command.arguments, ProcessListCommands::timeoutSeconds,
                       ProcessListCommands::outputLimit, stop);
        std::vector<std::string> commands;
        for (auto& [pid, path] : CleanupProbeParsing::inventory(result, false)) {
            commands.push_back(std::move(path));
        }
        return commands;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::shared_ptr<CleanupActivityChecking>
MacCleanupActivityService::collectActivitySnapshot(std::stop_token stop) {
    auto snapshot = std::make_shared<CleanupScanActivitySnapshot>();
    snapshot->runningApplications = runningNow(*m_applications);
    snapshot->producerStates = CleanupProducerCensus::collect(*m_runner, *m_argumentReader, stop);
    snapshot->ownerCommands = ownerCommandsNow(*m_runner, stop);
    try {
        snapshot->handlePaths = handleInventory(stop);
    } catch (const CleanupPartialHandleInventory& partial) {
        snapshot->handleFailure = partial.failure;
        snapshot->positiveHandlePaths = partial.paths;
    } catch (const std::exception& error) {
        snapshot->handleFailure = CleanupHandleProbeFailure::classify(error);
    }
    return snapshot;
}

std::shared_ptr<CleanupActivityChecking> MacCleanupActivityService::scanActivitySnapshot() {
    return collectActivitySnapshot({});
}

std::shared_ptr<CleanupActivityChecking>
MacCleanupActivityService::scanActivitySnapshot(std::stop_token stop) {
    return collectActivitySnapshot(std::move(stop));
}

std::shared_ptr<CleanupActivityChecking> MacCleanupActivityService::operationActivitySnapshot() {
    return collectActivitySnapshot({});
}

std::shared_ptr<CleanupActivityChecking>
MacCleanupActivityService::operationActivitySnapshot(std::stop_token stop) {
    return collectActivitySnapshot(std::move(stop));
}

} // namespace sorvel
