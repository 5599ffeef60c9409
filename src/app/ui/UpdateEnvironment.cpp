/*
 * Fills the update controller's environment from the main bundle's information, the shared
 * settings store, the desktop opener and the caches folder.
 */
#include <memory>
#include <utility>

#include <app/ui/DesktopURLOpener.hpp>
#include <app/ui/SettingsUpdateDefaults.hpp>
#include <app/ui/UpdateEnvironment.hpp>
#include <core/policy/SorvelPlaces.hpp>
#include <system/update/BundleInformation.hpp>

namespace sorvel {

AppUpdateController::Environment applicationUpdateEnvironment(const SorvelPlaces& places,
                                                              std::shared_ptr<GuardedSettings> settings) {
    AppUpdateController::Environment environment;
    environment.bundleInformation = mainBundleInformation();
    // The store and the refusal are read while settings still holds its pointer; the move below
    // gives that pointer away. Both settings and the store inside it must be non-null.
    QSettings& store = *settings->settings;
    const bool refused = settings->refusal.has_value();
    environment.defaults = std::make_shared<SettingsUpdateDefaults>(store, std::move(settings), refused);
    environment.openURL = openInDesktop;
    environment.cacheFolder = places.cacheFolder.path();
    return environment;
}

} // namespace sorvel
