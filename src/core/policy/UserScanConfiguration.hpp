#pragma once

// The uninstaller's places and limits for one user, given its home and the
// folders its stores keep their files in: what ScanConfiguration::currentUser()
// gives for the logged-in user, for a home the caller names.

#include <core/model/URL.hpp>
#include <core/policy/ScanConfiguration.hpp>

namespace sorvel {

ScanConfiguration scanConfigurationForUser(const URL& home, const StoragePaths& storage);

} // namespace sorvel
