/*
 * Builds the application's real services for one composition place. applicationFactories() returns
 * a set of callbacks that build nothing until the composition calls them, each with the place it
 * is to serve. State that several services must share, the settings store and the folder chooser,
 * is captured by the callbacks. The workspace callback goes through makeApplicationWorkspace(),
 * which wires the cleanup and workspace services to the exclusion store the AppState already
 * holds.
 */
#include <iostream>

#include <app/ui/AppStateFactory.hpp>
#include <app/ui/AppearanceController.hpp>
#include <app/ui/ApplicationSetup.hpp>
#include <app/ui/CompositionDefaults.hpp>
#include <app/ui/UpdateEnvironment.hpp>
#include <core/progress/UserCleanupConfiguration.hpp>
#include <core/service/CleanupService.hpp>
#include <core/stores/HistoryStore.hpp>
#include <system/activity/MacCleanupActivityService.hpp>
#include <system/activity/RunningApplications.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>
#include <system/startup/StartupControlReceiptStore.hpp>
#include <system/startup/StartupControlService.hpp>
#include <system/workspace/PnpmMaintenance.hpp>
#include <system/workspace/WorkspaceService.hpp>

namespace sorvel {

std::unique_ptr<WorkspaceState> makeApplicationWorkspace(
    const CompositionPlace& place, AppState& appState, std::shared_ptr<ApplicationActivity> activity,
    std::shared_ptr<FolderChoosing> folders, std::shared_ptr<CleanupActivityChecking> cleanupActivity,
    std::shared_ptr<CleanupAccessChecking> accessChecker, CleanupClock cleanupClock) {
    // The cleanup service, the workspace service and the pnpm maintenance all get this one store,
    // so they work from the same exclusions as the application state.
    const std::shared_ptr<ExclusionStore> exclusions = appState.exclusionStore();
    WorkspaceCollaborators collaborators;
    CleanupConfiguration configuration =
        cleanupConfigurationForUser(place.home, place.folders, platform::processEnvironment());
    // Has to come before the cleanup service is made: the application roots are read from the
    // configuration here, and it is moved away there. A checker passed in by the caller is kept,
    // and no system probe is built.
    if (!cleanupActivity) {
        // The running applications are looked for in the place's application folders.
        cleanupActivity = std::make_shared<MacCleanupActivityService>(
            std::make_shared<WorkspaceCommandRunner>(), nullptr,
            std::make_shared<SystemRunningApplications>(configuration.applicationRoots()));
    }
    collaborators.cleanup = std::make_shared<CleanupService>(
        std::move(configuration), std::move(cleanupActivity), exclusions, std::move(cleanupClock));
    // Shared by the workspace service and its pnpm maintenance; the activity service above has a
    // runner of its own.
    const auto runner = std::make_shared<WorkspaceCommandRunner>();
    WorkspaceStatusSources sources;
    sources.homeFolder = place.home;
    // The maintenance history lives beside the other stores' files.
    collaborators.workspace = std::make_shared<WorkspaceService>(
        exclusions, runner, place.places().dataFolder, WorkspaceService::defaultMaximumNodes,
        WorkspaceService::runsAsRoot(), std::make_shared<PnpmMaintenance>(runner, exclusions, place.home),
        std::move(sources));
    // The home is the disk mode's starting folder as well as the home of the status sources.
    collaborators.diskRoot = place.home;
    collaborators.activity = std::move(activity);
    collaborators.folders = std::move(folders);
    collaborators.accessChecker = std::move(accessChecker);
    return std::make_unique<WorkspaceState>(appState, std::move(collaborators));
}

namespace {

// The settings store of the composition's place, opened by whichever of the update
// controller and the appearance setting asks first, so that both share it. The
// factories hold it, and the composition holds its factories as long as the
// appearance controller that refers to it.
class PlaceSettings {
public:
    // The place counts on the first call only; later calls return the store already open, whatever
    // place they pass. The result refers to the member, so it stays valid as long as this object
    // does.
    const std::shared_ptr<GuardedSettings>& open(const CompositionPlace& place) {
        if (!m_settings) {
            m_settings = openApplicationSettings(place.places(), place.home);
        }
        return m_settings;
    }

private:
    std::shared_ptr<GuardedSettings> m_settings;
};

} // namespace

CompositionFactories applicationFactories(std::shared_ptr<FolderChoosing> folders) {
    // Held by shared pointer because three callbacks capture it: updates, appearance and
    // settingsNotice. Whichever runs first opens the file, and the order of the calls does not
    // matter.
    const auto settings = std::make_shared<PlaceSettings>();
    CompositionFactories factories;
    factories.historyStore = [](const CompositionPlace& place) {
        return std::make_shared<HistoryStore>(place.scanConfiguration());
    };
    factories.exclusionStore = [](const CompositionPlace& place) {
        return std::make_shared<ExclusionStore>(place.places().storage());
    };
    factories.startupControl = [](const CompositionPlace& place) {
        return std::make_shared<StartupControlService>(
            std::make_shared<WorkspaceCommandRunner>(), place.home, place.uid,
            StartupControlReceiptStore::inFolder(place.places().startupReceiptsFolder));
    };
    // Captures the same chooser as the workspace callback, so both view models ask through one
    // object.
    factories.appState = [folders](const CompositionPlace& place, std::shared_ptr<RemovalHistoryStore> store,
                                   std::shared_ptr<ExclusionStore> exclusions,
                                   std::shared_ptr<StartupControlServicing> startupControl) {
        return makeApplicationState(place, std::move(store), std::move(exclusions), std::move(startupControl),
                                    folders);
    };
    factories.updates = [settings](const CompositionPlace& place) {
        return std::shared_ptr<AppUpdateController>(AppUpdateController::configured(
            applicationUpdateEnvironment(place.places(), settings->open(place))));
    };
    // No activity checker, access checker or clock is passed, so the defaults of
    // makeApplicationWorkspace() apply.
    factories.workspace = [folders](const CompositionPlace& place, AppState& appState,
                                    std::shared_ptr<ApplicationActivity> activity) {
        return makeApplicationWorkspace(place, appState, std::move(activity), folders);
    };
    // The controller is given the settings by reference, not a share in them. They outlive this
    // call because the captured PlaceSettings keeps the store.
    factories.appearance = [settings](const CompositionPlace& place) -> std::unique_ptr<QObject> {
        const GuardedSettings& store = *settings->open(place);
        return std::make_unique<AppearanceController>(
            *store.settings, AppearanceController::applicationAppearance(), store.refusal);
    };
    // The notice goes to the error stream here, and the value for the window is worked out from
    // the same store.
    factories.settingsNotice = [settings](const CompositionPlace& place) {
        const GuardedSettings& store = *settings->open(place);
        if (store.notice) {
            // On the error stream too, as the appearance controller reports a refusal.
            std::cerr << "Sorvel: " << *store.notice << '\n';
        }
        return windowNotice(store);
    };
    return factories;
}

} // namespace sorvel
