#include <memory>

#include <app/ui/ApplicationSetup.hpp>
#include <app/ui/DesktopURLOpener.hpp>
#include <app/ui/SettingsUpdateDefaults.hpp>
#include <app/ui/UpdateEnvironment.hpp>
#include <core/policy/SorvelPlaces.hpp>
#include <system/update/BundleInformation.hpp>

namespace sorvel {

AppUpdateController::Environment applicationUpdateEnvironment() {
    return applicationUpdateEnvironment(currentSorvelPlaces());
}

AppUpdateController::Environment applicationUpdateEnvironment(const SorvelPlaces& places) {
    AppUpdateController::Environment environment;
    environment.bundleInformation = mainBundleInformation();
    environment.defaults = std::make_shared<SettingsUpdateDefaults>(sharedSettings());
    environment.openURL = openInDesktop;
    environment.cacheFolder = places.cacheFolder.path();
    return environment;
}

} // namespace sorvel
