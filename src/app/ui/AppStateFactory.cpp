/*
 * Wires the services, the removal engine and the stores into an AppState. One overload takes its
 * scan configuration from the current user and passes no scanner or inventory; the other derives
 * them all from a CompositionPlace. In both, a single MacSystemService is shared by the engine and
 * the view model, and the engine holds the same exclusion store as the view model. Shared pointers
 * are copied while later steps still need them and moved only at their last use, so the order of
 * the steps matters.
 */
#include <string>
#include <vector>

#include <unistd.h>

#include <app/ui/AppStateFactory.hpp>
#include <app/ui/DesktopFileManagerOpener.hpp>
#include <core/applications/NativeFileRemover.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <system/applications/BundleProcessSource.hpp>
#include <system/applications/InstalledProgramsReader.hpp>
#include <system/applications/MacSystemService.hpp>
#include <system/applications/SystemApplicationRegistration.hpp>
#include <system/privileged/MacPrivilegedRemovalService.hpp>
#include <system/startup/SystemInventoryService.hpp>

namespace sorvel {
namespace {

// The places of SystemInventoryConfiguration::currentUser(), with the user's launch
// agents below this home.
SystemInventoryConfiguration inventoryConfiguration(const URL& home) {
    // Only the first folder follows the home: for /Users/a it is /Users/a/Library/LaunchAgents,
    // while the others are fixed machine-wide paths. The list is written out here, so a change to
    // currentUser() does not reach it by itself.
    return SystemInventoryConfiguration({home.appendingPathComponent("Library/LaunchAgents", true),
                                         URL::fileURL("/Library/LaunchAgents", true)},
                                        {URL::fileURL("/Library/LaunchDaemons", true)}, 2000, true,
                                        URL::fileURL("/Library/PrivilegedHelperTools", true), true);
}

} // namespace

std::unique_ptr<AppState> makeApplicationState(std::shared_ptr<RemovalHistoryStore> store,
                                               std::shared_ptr<ExclusionStore> exclusions,
                                               std::shared_ptr<StartupControlServicing> startupControl,
                                               QObject* parent) {
    // Starts from the system's own collaborators and replaces just the desktop one; the rest stay
    // as system() made them.
    MacSystemServiceCollaborators services = MacSystemServiceCollaborators::system();
    // The view model calls the service's openers on its own workers, as the opener needs.
    services.desktop = std::make_shared<DesktopFileManagerOpener>();
    auto system = std::make_shared<MacSystemService>(std::move(services));
    // The one service object fills two of the engine's parameters. The exclusions are copied, not
    // moved, because the view model takes the same store below.
    auto engine = std::make_shared<RemovalEngine>(
        ScanConfiguration::currentUser(), system, system, std::make_shared<NativeFileRemover>(),
        std::make_shared<MacPrivilegedRemovalService>(), static_cast<std::uint32_t>(::getuid()), exclusions);
    AppStateCollaborators collaborators;
    // Moved only now that the engine has its copies; moving earlier would hand the engine a null
    // service.
    collaborators.system = std::move(system);
    collaborators.engine = std::move(engine);
    // The two nulls stand where the other overload passes its scanner and its inventory.
    return std::make_unique<AppState>(std::move(store), std::move(exclusions), nullptr, nullptr,
                                      std::move(startupControl), std::move(collaborators), parent);
}

std::unique_ptr<AppState> makeApplicationState(const CompositionPlace& place,
                                               std::shared_ptr<RemovalHistoryStore> store,
                                               std::shared_ptr<ExclusionStore> exclusions,
                                               std::shared_ptr<StartupControlServicing> startupControl,
                                               std::shared_ptr<FolderChoosing> folders, QObject* parent) {
    // A local copy of the place's configuration, completed below before anything is built from it.
    // Registration, process source, engine and scanner all receive this one object, so they work
    // on the same roots.
    ScanConfiguration configuration = place.scanConfiguration();
    // The programs beside the bundles, as the desktop and the session of this home find
    // them, the program files of the applications folders among them.
    std::vector<std::string> applicationFolders;
    for (const URL& root : configuration.applicationRoots) {
        applicationFolders.push_back(root.path());
    }
    // Must come before the configuration is handed on: a part built earlier could miss the
    // installed programs.
    configuration.installedPrograms =
        std::make_shared<InstalledProgramsReader>(InstalledProgramFolders::forEnvironment(
            place.home.path(), place.folders, applicationFolders, platform::processEnvironment()));
    MacSystemServiceCollaborators services = MacSystemServiceCollaborators::system();
    services.desktop = std::make_shared<DesktopFileManagerOpener>();
    // Even the services' read-only lookups go below the place's home.
    services.registration = std::make_shared<SystemApplicationRegistration>(configuration);
    services.processes = BundleProcessSource::shared({}, configuration);
    services.trashFolder = MacSystemService::trashFolder(place.folders.data.c_str(), place.home);
    auto system = std::make_shared<MacSystemService>(std::move(services));
    // Takes the user id from the place, not from the running process, so that it belongs to the
    // same user as the configuration's folders.
    auto engine = std::make_shared<RemovalEngine>(
        configuration, system, system, std::make_shared<NativeFileRemover>(),
        std::make_shared<MacPrivilegedRemovalService>(), place.uid, exclusions);
    // The scanner shares the service with the engine, which is why the service is not moved until
    // the collaborators are filled.
    auto scanner = std::make_shared<ApplicationScannerModules>(
        std::make_shared<ApplicationScanner>(configuration, system, system));
    // The startup control is copied here and moved into the view model at the end, so both use the
    // same object.
    auto inventory = std::make_shared<SystemInventoryModules>(
        std::make_shared<SystemInventoryService>(inventoryConfiguration(place.home), startupControl));
    AppStateCollaborators collaborators;
    collaborators.system = std::move(system);
    collaborators.engine = std::move(engine);
    // Null when the caller left out the argument, as its default is null.
    collaborators.folders = std::move(folders);
    return std::make_unique<AppState>(std::move(store), std::move(exclusions), std::move(scanner),
                                      std::move(inventory), std::move(startupControl),
                                      std::move(collaborators), parent);
}

} // namespace sorvel
