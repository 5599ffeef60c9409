#pragma once

// The look of the shared surfaces and buttons as plain values, so that the rules
// are tested here and the QML files only draw what they are given.
//
// This desktop has no translucent material behind a window: every surface takes
// the opaque gradient that the reduce-transparency setting would give.

#include <optional>

#include <app/presentation/common/Theme.hpp>

namespace sorvel {

struct PaintedColor {
    Rgb color;
    double opacity = 1;

    bool operator==(const PaintedColor&) const = default;
};

// The accessibility inputs of the style kit; both are off on this desktop until a
// setting reports them.
struct StyleEnvironment {
    bool increasedContrast = false;
    bool reduceMotion = false;
};

struct SurfaceLook {
    LinearGradient fill;
    PaintedColor edge;
    double edgeWidth = 1;
    std::optional<double> highlightOpacity; // the white line along the top; none for wells
    PaintedColor shadow;                    // opacity 0 where the kind casts none
    bool animated = true;
};

SurfaceLook surfaceLook(const Theme& theme, WorkspaceSurfaceKind kind, StyleEnvironment environment = {});

enum class WorkspaceButtonKind { normal, primary, destructive };

struct ButtonLook {
    double fontSize = 12;
    double minimumHeight = 32;
    double cornerRadius = 10;
    PaintedColor label;
    LinearGradient fill;
    double fillOpacity = 1;
    PaintedColor edge;
    double edgeWidth = 1;
    double highlightOpacity = 0.45;
    PaintedColor shadow;
    double opacity = 1; // 0.45 when disabled
};

ButtonLook buttonLook(const Theme& theme, WorkspaceButtonKind kind, bool onCommand, bool enabled,
                      bool pressed, StyleEnvironment environment = {});

// A pressed control: every channel lowered by 0.05 of its range.
Rgb pressedColor(Rgb color);

} // namespace sorvel
