/*
 * Builds one key set per scope from the enabled rules, storing a rule of scope `all` in every set,
 * so that covers() needs a single set per question.
 */
#include <app/state/workspace/ExclusionRuleKeys.hpp>

namespace sorvel {

ExclusionRuleKeys::ExclusionRuleKeys(std::span<const ExclusionRule> rules) {
    for (const ExclusionScope scope : EnumCases<ExclusionScope>::all) {
        PathKeys keys;
        for (const ExclusionRule& rule : rules) {
            if (rule.isEnabled && (rule.scope == ExclusionScope::all || rule.scope == scope)) {
                keys.append(rule.url());
            }
        }
        m_scopes[static_cast<std::size_t>(scope)] = PathKeySet(std::move(keys));
    }
}

} // namespace sorvel
