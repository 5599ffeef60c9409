/*
 * Narrows the rules to the enabled ones that cover a cleanup, then answers for a URL by looking
 * for a rule's object among the identities on the node's own path.
 */
#include <algorithm>
#include <optional>

#include <core/recipes/CleanupExclusionTest.hpp>
#include <core/policy/PathSafety.hpp>

namespace sorvel {

CleanupExclusionTest cleanupExclusionTest(std::vector<ExclusionRule> rules, const FileSystemRoot& root) {
    std::erase_if(rules, [](const ExclusionRule& rule) {
        return !rule.isEnabled || (rule.scope != ExclusionScope::all && rule.scope != ExclusionScope::clean);
    });
    return [rules = std::move(rules), root](const URL& url) {
        // Read once per node, and only when some rule needs it.
        std::optional<PathSafety::Chain> node;
        for (const auto& rule : rules) {
            if (!node) {
                node = PathSafety::chain(url, false, root);
            }
            const auto excluded = PathSafety::chain(rule.url(), true, root);
            // A rule whose chain is incomplete gives no final object to compare, so it excludes
            // nothing; the empty check also keeps back() valid below.
            if (!excluded.isComplete || excluded.identities.empty()) {
                continue;
            }
            if (std::ranges::find(node->identities, excluded.identities.back()) != node->identities.end()) {
                return true;
            }
        }
        return false;
    };
}

} // namespace sorvel
