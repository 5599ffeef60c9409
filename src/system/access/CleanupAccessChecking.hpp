#pragma once

// What the workspace asks before a scan: can the application reach every cleanup
// root and target at all. A check never throws; every way it cannot confirm access
// is a `blocked` assessment with its text. Stopping the calling job through `stop`
// is an answer too ("Проверка доступа отменена").
//
// A conformer that overrides one overload brings the other into scope with a
// using-declaration (`using CleanupAccessChecking::checkAccess;`).

#include <stop_token>
#include <utility>

#include <core/service/CleanupServiceProtocols.hpp>
#include <system/access/CleanupAccessAssessment.hpp>

namespace sorvel {

class CleanupAccessChecking {
public:
    virtual ~CleanupAccessChecking() = default;

    virtual CleanupAccessAssessment checkAccess(std::stop_token stop) = 0;
    // The handler may be called from any thread; it only copies and posts. The default
    // never calls it.
    virtual CleanupAccessAssessment checkAccess(const CleanupScanProgressHandler& /*progress*/,
                                                std::stop_token stop) {
        return checkAccess(std::move(stop));
    }

protected:
    CleanupAccessChecking() = default;
    CleanupAccessChecking(const CleanupAccessChecking&) = default;
    CleanupAccessChecking& operator=(const CleanupAccessChecking&) = default;
};

} // namespace sorvel
