#pragma once

// The one colour rule of the user interface: every custom colour is a pair of
// 24-bit sRGB values, one for the light and one for the dark appearance, and a
// Theme picks the member that fits. Bits above bit 23 are ignored.

#include <cstdint>
#include <vector>

namespace sorvel {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    static constexpr Rgb fromValue(std::uint32_t value) {
        return {static_cast<std::uint8_t>((value >> 16) & 0xFF),
                static_cast<std::uint8_t>((value >> 8) & 0xFF), static_cast<std::uint8_t>(value & 0xFF)};
    }
    constexpr std::uint32_t value() const {
        return (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | blue;
    }

    bool operator==(const Rgb&) const = default;
};

enum class WorkspaceSurfaceKind { rail, chrome, card, well, control, selected, command, sheet };

struct GradientStop {
    double location = 0;
    Rgb color;

    bool operator==(const GradientStop&) const = default;
};

struct LinearGradient {
    enum class Direction { topLeadingToBottomTrailing, topToBottom };

    Direction direction = Direction::topLeadingToBottomTrailing;
    std::vector<GradientStop> stops;

    bool operator==(const LinearGradient&) const = default;
};

struct Theme {
    bool dark = false;

    constexpr Rgb color(std::uint32_t light, std::uint32_t darkValue) const {
        return Rgb::fromValue(dark ? darkValue : light);
    }

    // The fill of a surface of that kind, resolved for this appearance.
    LinearGradient surfaceGradient(WorkspaceSurfaceKind kind) const;

    bool operator==(const Theme&) const = default;
};

} // namespace sorvel
