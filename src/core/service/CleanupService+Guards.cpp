/*
 * Checks and measurements that the service's operations share: a time-limited walk, the exclusion
 * rules and the place of a manually chosen item. The guards return quietly or throw, so a caller
 * goes on only after each has passed. The location guard has two forms, one that reads the folder
 * chains itself and one that takes them from a callback.
 */
#include <optional>
#include <utility>

#include <core/descriptor/CleanupInventory.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/model/CoreError.hpp>
#include <core/policy/PathSafety.hpp>
#include <core/progress/CleanupProgressHook.hpp>
#include <core/service/CleanupService.hpp>
#include <core/stores/ExclusionStore.hpp>

namespace sorvel {

CleanupTraversalBudget CleanupService::progressBudget(std::shared_ptr<CleanupProgressReporter> reporter,
                                                      std::optional<CleanupDuration> duration,
                                                      std::stop_token stop) const {
    // The qualifier selects the free function; unqualified, the name would find this member.
    return sorvel::progressBudget(std::move(reporter), m_configuration, duration, m_now, std::move(stop));
}

CleanupInventory::Measurement CleanupService::measure(const URL& url,
                                                      std::shared_ptr<CleanupProgressReporter> reporter,
                                                      std::stop_token stop) const {
    // An injected measurement replaces the walk entirely: no budget is made, and neither reporter
    // nor stop token reaches it.
    if (m_measurement) {
        return m_measurement(url, m_configuration);
    }
    CleanupTraversalBudget budget = progressBudget(std::move(reporter), measurementDuration, std::move(stop));
    return CleanupInventory::walk(url, m_configuration, false, nullptr, &budget).measurement;
}

void CleanupService::exclusionGuard(const URL& url, ExclusionScope scope, bool ancestorsOnly,
                                    const std::optional<std::vector<ExclusionRule>>& rules,
                                    const ExclusionLoader& loader) {
    // Rules that are present but empty still count as given; the loader is asked only when they
    // are absent.
    const bool excluded =
        rules ? ExclusionStore::matches(url, scope, *rules, ancestorsOnly)
              : ExclusionStore::matches(url, scope, loadExclusionRules(loader), ancestorsOnly);
    if (excluded) {
        throw CleanupDecisionError(CleanupDecisionReason::excluded, std::string(texts::pathExcluded));
    }
}

// The order is a contract with manualLocationGuard: the home folder is index 0, the places an item
// may not lie in follow.
std::vector<URL> CleanupService::manualLocationFolders() const {
    std::vector<URL> folders{m_configuration.homeURL(), m_configuration.libraryURL()};
    folders.insert(folders.end(), m_configuration.applicationRoots().begin(),
                   m_configuration.applicationRoots().end());
    return folders;
}

void CleanupService::manualLocationGuard(const URL& url) const {
    const std::vector<URL> folders = manualLocationFolders();
    const PathSafety::Chain item = PathSafety::chain(url, false);
    std::optional<PathSafety::Chain> read;
    manualLocationGuard(item, [&](std::size_t index) -> const PathSafety::Chain& {
        // Chains are read on demand, so an item outside the home folder is refused before the
        // others are read. Each call replaces the previous chain, and the returned reference holds
        // only until the next one.
        return read.emplace(PathSafety::chain(folders[index], true));
    });
}

void CleanupService::manualLocationGuard(
    const PathSafety::Chain& item, const std::function<const PathSafety::Chain&(std::size_t)>& folder) const {
    const auto refuse = [] {
        return CoreError::unsafe(std::string(texts::manualLocationRefused));
    };
    // Inside the home folder, and in none of the others.
    if (!PathSafety::contains(item, folder(0))) {
        throw refuse();
    }
    // Home and library make the 2: with three application roots the count is 5, and indexes 1 to 4
    // are tested.
    const std::size_t count = 2 + m_configuration.applicationRoots().size();
    for (std::size_t index = 1; index < count; ++index) {
        if (PathSafety::contains(item, folder(index))) {
            throw refuse();
        }
    }
}

} // namespace sorvel
