#pragma once

// The answer of the file-access check that precedes a scan of the fixed targets and
// a smart cleanup: either the scan may start, or it must not and `reason` tells the
// user why, in the lines the file-access preflight shows, and which places the
// system refused, so that the user can be shown them in the file manager.

#include <string>
#include <utility>
#include <vector>

#include <core/model/URL.hpp>

namespace sorvel {

struct CleanupAccessAssessment {
    enum class Kind { blocked, ready };

    static CleanupAccessAssessment blocked(std::string reason, std::vector<URL> refusedPaths = {}) {
        return {Kind::blocked, std::move(reason), std::move(refusedPaths)};
    }
    static CleanupAccessAssessment ready() { return {Kind::ready, {}, {}}; }

    bool operator==(const CleanupAccessAssessment&) const = default;

    Kind kind;
    // Empty for `ready`.
    std::string reason;
    // The refused places in the order the preparer found them, all of them; empty for
    // `ready` and for a refusal that names no place.
    std::vector<URL> refusedPaths;
};

} // namespace sorvel
