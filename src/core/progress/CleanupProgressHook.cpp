/*
 * Connects a traversal budget to a progress reporter, so that what the budget reports during a
 * walk becomes reporter updates.
 */
#include <string>

#include <core/progress/CleanupConfiguration.hpp>
#include <core/progress/CleanupProgressHook.hpp>

namespace sorvel {

CleanupTraversalBudget::Progress progressHook(std::shared_ptr<CleanupProgressReporter> reporter,
                                              std::stop_token stop) {
    // The hook shares ownership of the reporter, which therefore lives at least as long as the
    // budget holding the hook.
    return [reporter = std::move(reporter), stop = std::move(stop)](const std::optional<URL>& url,
                                                                    bool counted) {
        reporter->update(std::nullopt, url, std::nullopt, counted, false, stop);
    };
}

CleanupTraversalBudget progressBudget(std::shared_ptr<CleanupProgressReporter> reporter,
                                      const CleanupConfiguration& configuration,
                                      std::optional<CleanupDuration> duration, CleanupClock now,
                                      std::stop_token stop) {
    // The hook and the budget get copies of one stop token, so a single request reaches both.
    return CleanupTraversalBudget(configuration.maxEnumerationCount(), duration, std::move(now),
                                  std::string(texts::fileCheckTimedOut),
                                  progressHook(std::move(reporter), stop), stop);
}

} // namespace sorvel
