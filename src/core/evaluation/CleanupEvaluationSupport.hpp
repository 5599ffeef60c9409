#pragma once

// What the judgement of a fixed target and of a chosen folder's entry share: the two
// ways to refuse, and the wall clock that ages are measured against.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <core/model/CleanupDecisionError.hpp>
#include <core/model/CoreError.hpp>

namespace sorvel::evaluation {

[[noreturn]] inline void refuseDecision(CleanupDecisionReason reason, std::string_view message) {
    throw CleanupDecisionError(reason, std::string(message));
}

[[noreturn]] inline void refuseUnsafe(std::string_view message) {
    throw CoreError::unsafe(std::string(message));
}

// Whole seconds of the wall clock since 1970: ages are judged against modification
// times, which are wall-clock dates.
inline std::int64_t wallSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace sorvel::evaluation
