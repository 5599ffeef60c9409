/*
 * Builds the activity service from collaborators that may each be missing: a null one is replaced
 * here by its production default, so no collaborator pointer starts out null.
 */
#include <system/activity/MacCleanupActivityService.hpp>

namespace sorvel {

MacCleanupActivityService::MacCleanupActivityService(std::shared_ptr<WorkspaceCommandRunning> runner)
    : MacCleanupActivityService(std::move(runner), nullptr, nullptr) {
}

// Each conditional finishes its null test before the chosen branch moves from the argument, and no
// later initializer reads that argument again. `handles` is taken by value so its parts can be
// moved out one by one. The collaborator members are const, so a default can be put in only here,
// not in the constructor's body.
MacCleanupActivityService::MacCleanupActivityService(
    std::shared_ptr<WorkspaceCommandRunning> runner,
    std::shared_ptr<CleanupProcessArgumentsReading> argumentReader,
    std::shared_ptr<RunningApplicationsListing> applications, CleanupHandleCollaborators handles)
    : m_runner(runner ? std::move(runner) : std::make_shared<WorkspaceCommandRunner>()),
      m_argumentReader(argumentReader ? std::move(argumentReader)
                                      : std::make_shared<CleanupProcessArguments>()),
      m_applications(applications ? std::move(applications) : std::make_shared<SystemRunningApplications>()),
      m_emptyDescriptorVerifier(handles.emptyDescriptorVerifier
                                    ? std::move(handles.emptyDescriptorVerifier)
                                    : std::make_shared<CleanupEmptyDescriptorProof>()),
      m_unresolvedVnodeVerifier(handles.unresolvedVnodeVerifier
                                    ? std::move(handles.unresolvedVnodeVerifier)
                                    : std::make_shared<CleanupUnresolvedVnodeProof>()),
      m_visibility(handles.visibility ? std::move(handles.visibility)
                                      : std::make_shared<SystemHandleVisibility>()),
      m_handleInventoryNow(handles.now ? std::move(handles.now) : bootClock()) {
}

} // namespace sorvel
