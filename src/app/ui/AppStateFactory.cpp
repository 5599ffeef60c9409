#include <unistd.h>

#include <app/ui/AppStateFactory.hpp>
#include <app/ui/DesktopFileManagerOpener.hpp>
#include <core/applications/NativeFileRemover.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <system/applications/MacSystemService.hpp>
#include <system/privileged/MacPrivilegedRemovalService.hpp>

namespace sorvel {

std::unique_ptr<AppState> makeApplicationState(std::shared_ptr<RemovalHistoryStore> store,
                                               std::shared_ptr<ExclusionStore> exclusions,
                                               std::shared_ptr<StartupControlServicing> startupControl,
                                               QObject* parent) {
    MacSystemServiceCollaborators services = MacSystemServiceCollaborators::system();
    // The view model calls the service's openers on its own workers, as the opener needs.
    services.desktop = std::make_shared<DesktopFileManagerOpener>();
    auto system = std::make_shared<MacSystemService>(std::move(services));
    auto engine = std::make_shared<RemovalEngine>(
        ScanConfiguration::currentUser(), system, system, std::make_shared<NativeFileRemover>(),
        std::make_shared<MacPrivilegedRemovalService>(), static_cast<std::uint32_t>(::getuid()), exclusions);
    AppStateCollaborators collaborators;
    collaborators.system = std::move(system);
    collaborators.engine = std::move(engine);
    return std::make_unique<AppState>(std::move(store), std::move(exclusions), nullptr, nullptr,
                                      std::move(startupControl), std::move(collaborators), parent);
}

} // namespace sorvel
