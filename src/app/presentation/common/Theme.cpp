/*
 * Gives each surface kind its gradient as colour pairs and lets the theme pick the light or dark
 * member of every pair. The result holds plain colours, so it must be asked for again when the
 * appearance changes.
 */
#include <utility>

#include <app/presentation/common/Theme.hpp>

namespace sorvel {
namespace {

struct Pair {
    std::uint32_t light;
    std::uint32_t dark;
};

// Stop locations run from 0 at the start of the direction to 1 at its end.
LinearGradient twoStops(const Theme& theme, LinearGradient::Direction direction, Pair from, Pair to) {
    return {direction, {{0, theme.color(from.light, from.dark)}, {1, theme.color(to.light, to.dark)}}};
}

} // namespace

LinearGradient Theme::surfaceGradient(WorkspaceSurfaceKind kind) const {
    using Direction = LinearGradient::Direction;
    constexpr auto diagonal = Direction::topLeadingToBottomTrailing;
    switch (kind) {
    case WorkspaceSurfaceKind::rail:
        return twoStops(*this, diagonal, {0xFFFFFF, 0x335F84}, {0xDDEAFF, 0x162D46});
    case WorkspaceSurfaceKind::chrome:
        return twoStops(*this, diagonal, {0xFFFFFF, 0x264667}, {0xE7F1FF, 0x172B43});
    case WorkspaceSurfaceKind::card:
        // The card needs a middle stop, so it is built by hand: in light, red falls from 255 to
        // 240 by 0.68 and then only to 234.
        return {diagonal,
                {{0, color(0xFFFFFF, 0x314457)},
                 {0.68, color(0xF0F5FC, 0x26374B)},
                 {1, color(0xEAF2FC, 0x233347)}}};
    case WorkspaceSurfaceKind::well:
        // Equal ends give a flat fill in the same gradient form as the other kinds.
        return twoStops(*this, diagonal, {0xE8F0FB, 0x0C1725}, {0xE8F0FB, 0x0C1725});
    case WorkspaceSurfaceKind::control:
        return twoStops(*this, Direction::topToBottom, {0xFFFFFF, 0x3C5775}, {0xECF4FF, 0x263B55});
    case WorkspaceSurfaceKind::selected:
        return twoStops(*this, diagonal, {0xE8F4FF, 0x2D639B}, {0xD3E7FF, 0x1C3C63});
    case WorkspaceSurfaceKind::command:
        return twoStops(*this, diagonal, {0x18427E, 0x244769}, {0x10264D, 0x152C47});
    case WorkspaceSurfaceKind::sheet:
        return twoStops(*this, diagonal, {0xF7FAFF, 0x1E2E49}, {0xF7FAFF, 0x1E2E49});
    }
    // A new kind needs its own case above, since reaching this point is undefined behaviour.
    std::unreachable();
}

} // namespace sorvel
