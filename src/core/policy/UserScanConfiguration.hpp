#pragma once

// The uninstaller's places and limits for one user, given its home and its XDG
// base folders (where its stores keep their files and applications keep theirs):
// what ScanConfiguration::currentUser() gives for the logged-in user, for a home the
// caller names.

#include <core/model/URL.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <platform/BaseFolders.hpp>

namespace sorvel {

ScanConfiguration scanConfigurationForUser(const URL& home, const platform::BaseFolders& folders);

} // namespace sorvel
