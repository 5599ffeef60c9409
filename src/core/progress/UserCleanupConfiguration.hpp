#pragma once

// The cleanup's production configuration for one user, given its home and base
// folders: what CleanupConfiguration::currentUser() gives for the logged-in user,
// for a home the caller names. `environment` gives TMPDIR and DENO_DIR only.

#include <core/model/URL.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <platform/BaseFolders.hpp>

namespace sorvel {

CleanupConfiguration cleanupConfigurationForUser(const URL& home, const platform::BaseFolders& folders,
                                                 const platform::EnvironmentLookup& environment);

} // namespace sorvel
