/*
 * Keeps each scan report with the data gathered for it, so that a later preparation can look it up
 * by id. Storing first derives, item by item, how much doubt about open handles a removal may
 * tolerate; the streaming flush uses the same derivation for batches it never files. A separate
 * check refuses a selection in which a path repeats or lies inside another selected path.
 */
#include <set>
#include <utility>

#include <core/model/CoreError.hpp>
#include <core/service/CleanupService.hpp>

namespace sorvel {

std::map<std::string, CleanupService::HandlePermission>
CleanupService::handlePermissions(const CleanupScanReport& report,
                                  const std::map<std::string, CleanupDescriptor::Snapshot>& snapshots,
                                  const std::map<std::string, CleanupRecipeContext>& contexts) {
    // An item left out of this map has no permission: removeStored then hands its probes an empty
    // optional.
    std::map<std::string, HandlePermission> permissions;
    // Only the fixed targets' recipes may tolerate doubt; a chosen folder never does.
    if (report.scope != ExclusionScope::clean) {
        return permissions;
    }
    for (const CleanupCandidate& item : report.items) {
        if (!item.eligibility.canSelect() || !snapshots.contains(item.id)) {
            continue;
        }
        const auto context = contexts.find(item.id);
        // A missing context counts as strict, so tolerance needs an explicit policy.
        if (context == contexts.end() ||
            context->second.handlePolicy == CleanupRecipeContext::HandlePolicy::strict) {
            continue;
        }
        if (item.decisionReason == CleanupDecisionReason::unverifiedRecreatable ||
            item.decisionReason == CleanupDecisionReason::unresolvedVnode) {
            permissions.emplace(item.id, HandlePermission::unresolvedVnode);
        } else if (item.decisionReason == CleanupDecisionReason::handlesUnknown &&
                   item.eligibility.kind == CleanupEligibility::Kind::requiresSelection) {
            permissions.emplace(item.id, HandlePermission::manual);
        }
    }
    return permissions;
}

CleanupScanReport CleanupService::store(CleanupScanReport report,
                                        std::map<std::string, CleanupDescriptor::Snapshot> snapshots,
                                        std::vector<ApplicationRecord> applications,
                                        std::map<std::string, CleanupRecipeContext> contexts) {
    // Must come before the moves below, which take the contents of both maps.
    std::map<std::string, HandlePermission> permissions = handlePermissions(report, snapshots, contexts);
    const UUID id = report.id;
    StoredReport stored{report, std::move(snapshots), std::move(applications), std::move(contexts),
                        std::move(permissions)};
    const std::lock_guard lock(m_mutex);
    // Emptied as a whole, not evicted one by one: an old report cannot be prepared
    // against a store that kept only part of what came after it.
    if (m_reports.size() >= maximumStoredReports) {
        m_reports.clear();
    }
    // emplace would leave an existing entry in place, so a report stored again under its id
    // replaces the old one only after this erase.
    m_reports.erase(id);
    m_reports.emplace(id, std::move(stored));
    return report;
}

void CleanupService::validateSelectionPaths(const std::vector<std::string>& paths,
                                            const std::function<void()>& checkpoint) {
    // Exact text: two spellings of one name are two files here, so nothing is
    // normalised before comparing.
    std::set<std::string> seen;
    for (const std::string& path : paths) {
        checkpoint();
        if (!seen.insert(path).second) {
            throw CoreError::invalidSelection();
        }
    }
    // Runs once the set is complete, so the order of the selection does not matter. For "/a/b/c"
    // it looks up "/a/b", "/a" and "/", so choosing "/a" as well is refused.
    for (const std::string& path : paths) {
        checkpoint();
        std::string current = path;
        for (;;) {
            const std::size_t slash = current.rfind('/');
            // The size test ends the walk at "/", which would otherwise yield itself forever; a
            // relative path ends when no slash is left.
            if (slash == std::string::npos || current.size() < 2) {
                break;
            }
            checkpoint();
            current = slash == 0 ? std::string("/") : current.substr(0, slash);
            if (seen.contains(current)) {
                throw CoreError::invalidSelection();
            }
        }
    }
}

} // namespace sorvel
