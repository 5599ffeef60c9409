/*
 * Computes the colours, edges, shadows and sizes of surfaces and buttons from the theme, the kind
 * and the accessibility inputs. Each look is built by kind first and adjusted afterwards:
 * contrast, highlight and shadow for a surface, the pressed state for a button. Both share one
 * shadow colour, and a normal button takes its fill from the control surface unless it lies on a
 * command surface.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include <app/presentation/window/WorkspaceStyle.hpp>

namespace sorvel {
namespace {

constexpr std::uint32_t white = 0xFFFFFF;

PaintedColor shadowColor(const Theme& theme) {
    return {theme.color(0x1B3E71, 0x00040D), theme.dark ? 0.12 : 0.08};
}

// The delta is a fraction of the full range, and clamping keeps the channel from wrapping round:
// with -0.05, 100 becomes 87, 255 becomes 242 and 5 becomes 0.
std::uint8_t shifted(std::uint8_t channel, double delta) {
    const double value = std::clamp(channel / 255.0 + delta, 0.0, 1.0);
    return static_cast<std::uint8_t>(std::lround(value * 255));
}

Rgb shiftedColor(Rgb color, double delta) {
    return {shifted(color.red, delta), shifted(color.green, delta), shifted(color.blue, delta)};
}

// Works on its own copy; the positions of the stops and the direction stay as they were.
LinearGradient pressedGradient(LinearGradient gradient) {
    for (GradientStop& stop : gradient.stops) {
        stop.color = pressedColor(stop.color);
    }
    return gradient;
}

} // namespace

Rgb pressedColor(Rgb color) {
    return shiftedColor(color, -0.05);
}

SurfaceLook surfaceLook(const Theme& theme, WorkspaceSurfaceKind kind, StyleEnvironment environment) {
    using Kind = WorkspaceSurfaceKind;
    SurfaceLook look;
    look.fill = theme.surfaceGradient(kind);
    look.edgeWidth = environment.increasedContrast ? 2 : 1;
    const PaintedColor contrastEdge{theme.color(0x4B607E, 0xBDCBDD), 1};
    switch (kind) {
    case Kind::rail:
    case Kind::chrome:
        look.edge = {theme.color(0xFFFFFF, 0x7094B7), theme.dark ? 0.45 : 0.8};
        break;
    case Kind::card:
    case Kind::sheet:
        look.edge = {theme.color(0xCBD9ED, 0x425B73), 1};
        break;
    case Kind::well:
        look.edge = {theme.color(0xCBD9ED, 0x263D53), 1};
        break;
    case Kind::control:
        look.edge = {theme.color(0xB2C8E7, 0x557AA9), 1};
        break;
    case Kind::selected:
        look.edge = {theme.color(0x83B3F5, 0x4D8EE5), 1};
        break;
    case Kind::command:
        look.edge = {theme.color(0x5E86BF, 0x5E86BF), 1};
        break;
    }
    // Runs after the switch because it replaces the edge chosen there. A command surface keeps its
    // edge colour and gets just the wider line.
    if (environment.increasedContrast && kind != Kind::command) {
        look.edge = contrastEdge;
    }
    if (kind != Kind::well) {
        look.highlightOpacity = theme.dark ? 0.1 : 0.5;
    }
    look.shadow = shadowColor(theme);
    // The shadow keeps its colour and is switched off by opacity alone.
    if (kind != Kind::card && kind != Kind::control) {
        look.shadow.opacity = 0;
    }
    look.animated = !environment.reduceMotion;
    return look;
}

// `onCommand` affects the normal kind only. Increased contrast widens the edge here but, unlike in
// surfaceLook(), leaves its colour alone; reduceMotion is not read.
ButtonLook buttonLook(const Theme& theme, WorkspaceButtonKind kind, bool onCommand, bool enabled,
                      bool pressed, StyleEnvironment environment) {
    using Direction = LinearGradient::Direction;
    ButtonLook look;
    const bool normal = kind == WorkspaceButtonKind::normal;
    look.fontSize = normal ? 12 : 13;
    look.minimumHeight = normal ? 32 : 36;
    look.cornerRadius = normal ? 10 : 11;
    look.edgeWidth = environment.increasedContrast ? 2 : 1;
    look.shadow = shadowColor(theme);
    look.opacity = enabled ? 1 : 0.45;
    switch (kind) {
    case WorkspaceButtonKind::normal:
        if (onCommand) {
            look.label = {theme.color(0xF4F8FF, 0xF4F8FF), 1};
            look.fill = {Direction::topToBottom,
                         {{0, theme.color(0x5E86BF, 0x5E86BF)}, {1, theme.color(0x5E86BF, 0x5E86BF)}}};
            // The fill is let through at a quarter strength here; the other cases keep the default
            // of 1.
            look.fillOpacity = 0.25;
            look.edge = {theme.color(0x5E86BF, 0x5E86BF), 1};
        } else {
            look.label = {theme.color(0x172C4A, 0xF3F7FC), 1};
            look.fill = theme.surfaceGradient(WorkspaceSurfaceKind::control);
            look.edge = {theme.color(0xB2C8E7, 0x557AA9), 1};
        }
        break;
    case WorkspaceButtonKind::primary:
        look.label = {Rgb::fromValue(white), 1};
        look.fill = {Direction::topToBottom,
                     {{0, theme.color(0x4382E4, 0x367BD7)},
                      {0.64, theme.color(0x2463D4, 0x2C68CE)},
                      {1, theme.color(0x194EB6, 0x235BB6)}}};
        look.edge = {theme.color(0x2057B9, 0x4D8EEC), 1};
        break;
    case WorkspaceButtonKind::destructive: {
        // No platform gradient of a colour here: a lighter top and a darker bottom.
        const Rgb base = theme.color(0xB93833, 0xB93833);
        look.label = {Rgb::fromValue(white), 1};
        // The base lies midway between the stops: its red channel of 185 becomes 195 at the top
        // and 175 at the bottom.
        look.fill = {Direction::topToBottom, {{0, shiftedColor(base, 0.04)}, {1, shiftedColor(base, -0.04)}}};
        look.edge = {base, 1};
        break;
    }
    }
    // Must come after the switch, since it darkens the colours chosen there. The shadow and all
    // opacities stay, and a disabled button is darkened as well if it is passed as pressed.
    if (pressed) {
        look.fill = pressedGradient(std::move(look.fill));
        look.edge.color = pressedColor(look.edge.color);
        look.label.color = pressedColor(look.label.color);
    }
    return look;
}

} // namespace sorvel
