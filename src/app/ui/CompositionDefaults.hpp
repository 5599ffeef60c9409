#pragma once

// The application's own services for the composition, each built for the
// composition's place: its home, user id and base folders, never the account
// database's home behind the composition's back.

#include <app/state/window/Composition.hpp>
#include <core/progress/CleanupClock.hpp>
#include <core/service/CleanupServiceProtocols.hpp>
#include <system/access/CleanupAccessChecking.hpp>

namespace sorvel {

// `folders`: the one folder chooser of both view models (picking an application,
// the folder modes' roots); none: choosing does nothing.
CompositionFactories applicationFactories(std::shared_ptr<FolderChoosing> folders = nullptr);

// The window's view model for the user of `place`: the cleanup over that home's
// configuration, the workspace service with its maintenance history beside the
// stores' files, the disk mode's first folder the home. `cleanupActivity`, when
// given, answers the cleanup's activity questions instead of the system's probes;
// `accessChecker`, when given, answers the file-access check instead of the cleanup
// service (a test holds the check there to see its sheet); `cleanupClock`, when given,
// counts the cleanup's deadlines and throttles instead of the boot clock.
std::unique_ptr<WorkspaceState> makeApplicationWorkspace(
    const CompositionPlace& place, AppState& appState, std::shared_ptr<ApplicationActivity> activity,
    std::shared_ptr<FolderChoosing> folders = nullptr,
    std::shared_ptr<CleanupActivityChecking> cleanupActivity = nullptr,
    std::shared_ptr<CleanupAccessChecking> accessChecker = nullptr, CleanupClock cleanupClock = {});

} // namespace sorvel
