#pragma once

// The exclusion rules as the selection asks them, made with the rules (on the worker
// that read them): for every scope, the preview keys of the enabled rules that apply
// to it (scope `all` and the scope itself; for `all`, only those of scope `all`).
// covers() gives the answer of excluded(url, scope, rules) for an item of a keyed
// report, without normalising a path again.

#include <array>
#include <cstddef>
#include <span>

#include <app/state/common/PathKeys.hpp>
#include <core/stores/ExclusionRule.hpp>

namespace sorvel {

class ExclusionRuleKeys {
public:
    ExclusionRuleKeys() = default;
    explicit ExclusionRuleKeys(std::span<const ExclusionRule> rules);

    // Whether a rule covers path `index` of `paths` for `scope`.
    bool covers(const PathKeys& paths, std::size_t index, ExclusionScope scope) const {
        return m_scopes[static_cast<std::size_t>(scope)].overlaps(paths, index);
    }

private:
    std::array<PathKeySet, EnumCases<ExclusionScope>::all.size()> m_scopes;
};

} // namespace sorvel
