#pragma once

#include <cstdint>

#include <app/presentation/common/Theme.hpp>

namespace sorvel {

// A colour of the screens' tables: the 0xRRGGBB values of the light and the dark
// appearance, resolved through a Theme where it is drawn.
struct ColorPair {
    std::uint32_t light = 0;
    std::uint32_t dark = 0;

    constexpr Rgb resolved(const Theme& theme) const { return theme.color(light, dark); }

    bool operator==(const ColorPair&) const = default;
};

namespace colors {
inline constexpr ColorPair text{0x172C4A, 0xF3F7FC};
inline constexpr ColorPair muted{0x4B607E, 0xBDCBDD};
inline constexpr ColorPair accent{0x2463D4, 0x80CAFF};
inline constexpr ColorPair line{0xCBD9ED, 0x3C4E61};
inline constexpr ColorPair warning{0x885D12, 0xF0C47B};
inline constexpr ColorPair done{0x1C6B46, 0x9CD6B4};
inline constexpr ColorPair failed{0xA32F2A, 0xFFADA6};
} // namespace colors

} // namespace sorvel
