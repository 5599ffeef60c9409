#pragma once

// What the application gives its update controller: the main bundle's information,
// the composition's settings store for dismissals, the desktop for the download page
// and the user's caches folder for the policy cache.

#include <memory>

#include <app/ui/SettingsFileGuard.hpp>
#include <core/policy/SorvelPlaces.hpp>
#include <system/update/AppUpdateController.hpp>

namespace sorvel {

// The policy cache in the cache folder of `places`, the dismissals in `settings`
// (the store the appearance setting shares, kept alive by the controller).
AppUpdateController::Environment applicationUpdateEnvironment(const SorvelPlaces& places,
                                                              std::shared_ptr<GuardedSettings> settings);

} // namespace sorvel
