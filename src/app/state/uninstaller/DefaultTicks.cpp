/*
 * Works out the files ticked by default, for one list or for each leftover group. The rules are
 * first reduced to URLs, from which one overlap index is built and then asked about each
 * candidate.
 */
#include <app/state/uninstaller/DefaultTicks.hpp>

namespace sorvel {

std::vector<URL> uninstallerRuleURLs(const std::vector<ExclusionRule>& rules) {
    std::vector<URL> urls;
    for (const ExclusionRule& rule : rules) {
        if (rule.isEnabled && rule.scope == ExclusionScope::all) {
            urls.push_back(rule.url());
        }
    }
    return urls;
}

std::set<std::string> defaultTicks(std::span<const FileCandidate> candidates, const PathOverlapIndex& rules,
                                   const std::unordered_set<std::string>& unticked) {
    std::set<std::string> ticked;
    for (const FileCandidate& candidate : candidates) {
        // All three conditions must hold; an earlier untick wins even for a confirmed file.
        if (candidate.eligibility.isConfirmed() && !rules.overlaps(candidate.url) &&
            !unticked.contains(candidate.id)) {
            ticked.insert(candidate.id);
        }
    }
    return ticked;
}

Selections defaultSelections(std::span<const LeftoverGroup> groups, const std::vector<ExclusionRule>& rules,
                             const std::unordered_set<std::string>& unticked) {
    const PathOverlapIndex index(uninstallerRuleURLs(rules));
    Selections selections;
    selections.reserve(groups.size());
    for (const LeftoverGroup& group : groups) {
        // A group without ticks still gets an entry, with an empty set. For a repeated id the last
        // group wins.
        selections.insert_or_assign(group.id, defaultTicks(group.candidates, index, unticked));
    }
    return selections;
}

} // namespace sorvel
