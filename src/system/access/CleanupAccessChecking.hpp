#pragma once

// Whether the application can reach every cleanup root and target before a scan or a
// smart cleanup starts: `ready`, or `blocked` with the Russian text the file-access
// preflight shows so that the user can grant access and try again. A check never
// throws; every way it cannot confirm access is `blocked`.

#include <stop_token>
#include <string>

#include <core/service/CleanupServiceProtocols.hpp>

namespace sorvel {

struct CleanupAccessAssessment {
    enum class Kind { blocked, ready };

    static CleanupAccessAssessment blocked(std::string reason) { return {Kind::blocked, std::move(reason)}; }
    static CleanupAccessAssessment ready() { return {Kind::ready, {}}; }

    bool operator==(const CleanupAccessAssessment&) const = default;

    Kind kind;
    std::string reason; // empty when ready
};

class CleanupAccessChecking {
public:
    virtual ~CleanupAccessChecking() = default;

    virtual CleanupAccessAssessment checkAccess(std::stop_token stop) = 0;
    // A conformer that reports no progress keeps this default, which never calls the
    // handler.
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
