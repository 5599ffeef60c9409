#pragma once

// What the application gives its update controller: the main bundle's information,
// the shared settings store for dismissals, the desktop for the download page and
// the user's caches folder for the policy cache.

#include <core/policy/SorvelPlaces.hpp>
#include <system/update/AppUpdateController.hpp>

namespace sorvel {

AppUpdateController::Environment applicationUpdateEnvironment();
// The same with the policy cache in the cache folder of `places`.
AppUpdateController::Environment applicationUpdateEnvironment(const SorvelPlaces& places);

} // namespace sorvel
