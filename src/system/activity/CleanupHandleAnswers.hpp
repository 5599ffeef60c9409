#pragma once

// The one reduction of a detailed open-file observation to a probe answer: held and
// idle stay, and both kinds of doubt become `unknown` with the same reason.

#include <utility>

#include <core/model/CleanupModels.hpp>

namespace sorvel {

inline CleanupProbeState probeState(const CleanupHandleObservation& observation) {
    switch (observation.kind) {
    case CleanupHandleObservation::Kind::active:
        return CleanupProbeState::active();
    case CleanupHandleObservation::Kind::inactive:
        return CleanupProbeState::inactive();
    case CleanupHandleObservation::Kind::unresolvedVnode:
    case CleanupHandleObservation::Kind::unavailable:
        return CleanupProbeState::unknown(observation.reason);
    }
    std::unreachable();
}

} // namespace sorvel
