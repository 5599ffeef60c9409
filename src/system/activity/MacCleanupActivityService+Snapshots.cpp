/*
 * Gathers what is running and which files are open into a snapshot object that can be questioned
 * later. Scan and operation snapshots share one full collection, while the manual one takes only
 * running applications and handles and is built together with this service. A failed application,
 * process or handle source does not end the collection: it is recorded as absent or as a handle
 * failure, so that it cannot be mistaken for a source that found nothing.
 */
#include <system/activity/CleanupManualActivitySnapshot.hpp>
#include <system/activity/CleanupOwnerProcesses.hpp>
#include <system/activity/CleanupProducerCensus.hpp>
#include <system/activity/CleanupScanActivitySnapshot.hpp>
#include <system/activity/MacCleanupActivityService.hpp>
#include <system/commands/ProcessListCommands.hpp>

namespace sorvel {

namespace {

// Absent means the listing threw, while an empty list means it worked and nothing was running.
// Terminated entries are dropped.
std::optional<std::vector<CleanupRunningApplication>> runningNow(RunningApplicationsListing& listing) {
    std::vector<RunningApplication> applications;
    try {
        applications = listing.runningApplications();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::vector<CleanupRunningApplication> running;
    // The loop variable is a mutable reference so that the fields can be moved out of the local
    // list, which is not used again.
    for (RunningApplication& application : applications) {
        if (!application.isTerminated) {
            running.push_back({std::move(application.bundleIdentifier), std::move(application.bundleURL),
                               std::move(application.unverified)});
        }
    }
    return running;
}

// The user's processes as the owner questions weigh them, or absent when the
// listing failed to run or was refused by the strict parser.
std::optional<CleanupOwnerProcesses::Listing> ownerProcessesNow(WorkspaceCommandRunning& runner,
                                                                const std::stop_token& stop) {
    try {
        // Read by the same parser as the listing in ownerActivity, though the command is a
        // different one.
        const ProcessListCommand command = ProcessListCommands::snapshot();
        const WorkspaceCommandResult result =
            runner.run(command.executable, command.arguments, ProcessListCommands::timeoutSeconds,
                       ProcessListCommands::outputLimit, stop);
        return CleanupOwnerProcesses::read(result);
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
    // Commands and unreadable processes are filled together or not at all, so a failed listing
    // never leaves one without the other.
    if (std::optional<CleanupOwnerProcesses::Listing> owners = ownerProcessesNow(*m_runner, stop)) {
        snapshot->ownerCommands = std::move(owners->commands);
        snapshot->unreadableProcesses = std::move(owners->unreadable);
    }
    collectHandles(*snapshot, stop);
    return snapshot;
}

std::shared_ptr<CleanupActivityChecking>
MacCleanupActivityService::manualActivitySnapshot(std::stop_token stop) {
    auto handles = std::make_shared<CleanupScanActivitySnapshot>();
    handles->runningApplications = runningNow(*m_applications);
    collectHandles(*handles, stop);
    return std::make_shared<CleanupManualActivitySnapshot>(*this, std::move(handles));
}

void MacCleanupActivityService::collectHandles(CleanupScanActivitySnapshot& snapshot,
                                               const std::stop_token& stop) {
    // Set before the try, so the snapshot has it even when the handle inventory fails.
    snapshot.now = m_handleInventoryNow;
    try {
        CleanupHandleEvidence evidence = handleEvidence(stop);
        snapshot.handlePaths = std::move(evidence.paths);
        snapshot.handleIdentities = std::move(evidence.identities);
        snapshot.uncertainHandleNames = std::move(evidence.uncertainNames);
        snapshot.unexaminedHandleMounts = std::move(evidence.unexaminedMounts);
        snapshot.unresolvedHandleSockets = evidence.unresolvedSockets;
    } catch (const CleanupPartialHandleInventory& partial) {
        // The inventory broke off, but what it found still counts. Its paths go to
        // positiveHandlePaths and handlePaths stays unset, which keeps a partial list from passing
        // as a complete one.
        snapshot.handleFailure = partial.failure;
        snapshot.positiveHandlePaths = partial.paths;
        snapshot.handleIdentities = partial.identities;
        snapshot.uncertainHandleNames = partial.uncertainNames;
        snapshot.unexaminedHandleMounts = partial.unexaminedMounts;
        snapshot.unresolvedHandleSockets = partial.unresolvedSockets;
        snapshot.unreadHandleProcesses = partial.unreadProcesses;
    } catch (const std::exception& error) {
        // No findings came with this error, so only its classified failure is stored.
        snapshot.handleFailure = CleanupHandleProbeFailure::classify(error);
    }
}

std::shared_ptr<CleanupActivityChecking> MacCleanupActivityService::scanActivitySnapshot() {
    // An empty token can never report a stop request, so this collection cannot be cancelled
    // through it.
    return collectActivitySnapshot({});
}

std::shared_ptr<CleanupActivityChecking>
MacCleanupActivityService::scanActivitySnapshot(std::stop_token stop) {
    return collectActivitySnapshot(std::move(stop));
}

std::shared_ptr<CleanupActivityChecking> MacCleanupActivityService::operationActivitySnapshot() {
    // Runs the same collection as a scan and builds a new snapshot object, so an earlier scan's
    // object is not reused.
    return collectActivitySnapshot({});
}

std::shared_ptr<CleanupActivityChecking>
MacCleanupActivityService::operationActivitySnapshot(std::stop_token stop) {
    return collectActivitySnapshot(std::move(stop));
}

} // namespace sorvel
