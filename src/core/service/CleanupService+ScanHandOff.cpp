#include <core/service/CleanupService.hpp>

namespace sorvel {

// Without a session a scan hands nothing over: these are the scan's side of a smart
// cleanup, and the session's side gives them their work.

bool CleanupService::streamingSeen(const URL& /*target*/) {
    return false;
}

void CleanupService::streamingHandOver(const CleanupCandidate& /*item*/, const ScanBooks& /*books*/,
                                       const std::vector<ApplicationRecord>& /*applications*/,
                                       std::stop_token /*stop*/) {
}

void CleanupService::streamingFlushAfterRoot(const ScanBooks& /*books*/,
                                             const std::vector<ApplicationRecord>& /*applications*/,
                                             std::stop_token /*stop*/) {
}

void CleanupService::streamingDropDeleted(ScanBooks& /*books*/) {
}

void CleanupService::streamingMarkStopped(std::map<CleanupCategory, CleanupCategoryState>& /*states*/) {
}

} // namespace sorvel
