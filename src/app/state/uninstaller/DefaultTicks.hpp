#pragma once

// Which files an entry's list ticks by default: the confirmed ones that no
// uninstaller rule covers and that the user has not unticked before. The rules
// that count are the enabled ones of scope `all`; the other scopes belong to the
// cleanup.

#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <app/state/common/PathOverlapIndex.hpp>
#include <core/model/Models.hpp>
#include <core/stores/ExclusionRule.hpp>

namespace sorvel {

// Per entry id, the ids of its ticked files.
using Selections = std::unordered_map<std::string, std::set<std::string>>;

std::vector<URL> uninstallerRuleURLs(const std::vector<ExclusionRule>& rules);

std::set<std::string> defaultTicks(std::span<const FileCandidate> candidates, const PathOverlapIndex& rules,
                                   const std::unordered_set<std::string>& unticked);

// The default ticks of every group, made where the groups are (a worker for a
// report of 100,000 groups).
Selections defaultSelections(std::span<const LeftoverGroup> groups, const std::vector<ExclusionRule>& rules,
                             const std::unordered_set<std::string>& unticked);

} // namespace sorvel
