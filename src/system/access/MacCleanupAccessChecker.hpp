#pragma once

// The file-access check of the cleanup: it walks nothing itself, but asks the access
// preparer (the cleanup service) and turns its answer into the assessment and its
// text: the first three refused places, one line each, and a count of the rest.
// Cancellation (the caller's stop token) is looked at before and after the
// preparation, and one seen after it wins over any answer.

#include <memory>
#include <stop_token>
#include <string>

#include <core/model/CleanupModels.hpp>
#include <system/access/CleanupAccessChecking.hpp>

namespace sorvel {

class MacCleanupAccessChecker final : public CleanupAccessChecking {
public:
    // Without a preparer every check is blocked.
    explicit MacCleanupAccessChecker(std::shared_ptr<CleanupAccessPreparing> preparer)
        : m_preparer(std::move(preparer)) {}

    using CleanupAccessChecking::checkAccess;
    CleanupAccessAssessment checkAccess(std::stop_token stop) override;
    // The handler goes to the preparer unchanged; the checker reports nothing itself.
    CleanupAccessAssessment checkAccess(const CleanupScanProgressHandler& progress,
                                        std::stop_token stop) override;

    // The line of one refused place; only its code and path enter the text.
    static std::string describe(const CleanupAccessIssue& issue);

private:
    std::shared_ptr<CleanupAccessPreparing> m_preparer;
};

} // namespace sorvel
