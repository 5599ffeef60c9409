#pragma once

#include <utility>

#include <core/model/CleanupModels.hpp>

namespace sorvel {

// The exclusion rules a scan of each mode obeys: the smart and files scans share
// the cleanup's rules.
inline ExclusionScope exclusionScopeOf(CleanupScanMode mode) {
    switch (mode) {
    case CleanupScanMode::smart:
    case CleanupScanMode::files:
        return ExclusionScope::clean;
    case CleanupScanMode::projects:
        return ExclusionScope::projects;
    case CleanupScanMode::installers:
        return ExclusionScope::installers;
    case CleanupScanMode::disk:
        return ExclusionScope::disk;
    }
    std::unreachable();
}

} // namespace sorvel
