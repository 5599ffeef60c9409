#pragma once

// The answer of the file-access check that precedes a scan of the fixed targets and
// a smart cleanup: either the scan may start, or it must not and `reason` tells the
// user why, in the lines the file-access preflight shows.

#include <string>
#include <utility>

namespace sorvel {

struct CleanupAccessAssessment {
    enum class Kind { blocked, ready };

    static CleanupAccessAssessment blocked(std::string reason) { return {Kind::blocked, std::move(reason)}; }
    static CleanupAccessAssessment ready() { return {Kind::ready, {}}; }

    bool operator==(const CleanupAccessAssessment&) const = default;

    Kind kind;
    // Empty for `ready`.
    std::string reason;
};

} // namespace sorvel
