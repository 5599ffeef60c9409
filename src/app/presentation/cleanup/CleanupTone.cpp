/*
 * Maps each tone to a fixed pair of values through one stateless switch, with no fallback pair.
 */
#include <utility>

#include <app/presentation/cleanup/CleanupTone.hpp>

namespace sorvel {

TonePair tonePair(CleanupTone tone) {
    switch (tone) {
    case CleanupTone::text:
        return {0x172C4A, 0xF3F7FC};
    case CleanupTone::secondary:
        return {0x4B607E, 0xBDCBDD};
    case CleanupTone::link:
        return {0x1951AF, 0xA8D2FF};
    case CleanupTone::accent:
        return {0x2463D4, 0x80CAFF};
    case CleanupTone::warning:
        return {0x885D12, 0xF0C47B};
    case CleanupTone::done:
        return {0x1C6B46, 0x9CD6B4};
    case CleanupTone::danger:
        return {0xA32F2A, 0xFFADA6};
    case CleanupTone::divider:
        return {0xCBD9ED, 0x3C4E61};
    // Both values are equal, so this tone does not change with the member picked.
    case CleanupTone::commandSecondary:
        return {0xC7D9F3, 0xC7D9F3};
    }
    // Undefined behaviour if reached: a new tone needs its own case.
    std::unreachable();
}

} // namespace sorvel
