#pragma once

// Which installed application, if any, a launch agent's or daemon's program belongs
// to. Two proofs count and nothing weaker: the program lies inside the
// application's bundle, or the program is a privileged helper in the helper folder
// and exactly one application carries a regular file of the same name in
// Contents/MacOS or Contents/Library/LaunchServices. Labels and bundle identifiers
// are never compared. Every doubt is no owner, never an error. Stateless; reads the
// file system only through path inspection and folder listings.

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <core/model/Models.hpp>
#include <core/model/URL.hpp>
#include <system/startup/SystemItem.hpp>

namespace sorvel::StartupOwnerResolver {

struct Match {
    ApplicationRecord application;
    // None when the program lies inside the bundle; bundledHelperName when found
    // through the helper folder.
    std::optional<SystemItemOwnerEvidence> evidence;
};

// The most entries of one folder compared with a helper's name.
inline constexpr std::size_t maximumSearchedEntries = 10'000;

std::optional<Match> resolve(const std::optional<std::string>& executable,
                             const std::vector<ApplicationRecord>& applications, const URL& helperRoot,
                             std::stop_token stop = {});

// A regular file proven to sit in an inspected folder that did not change while it
// was searched.
bool isSafeRegularFile(const URL& url, const std::stop_token& stop = {});

} // namespace sorvel::StartupOwnerResolver
