#pragma once

// The font of the figures that must not move as they change (sizes that count up,
// check counts, metrics). Qt Quick here has no switch for tabular figures, and a
// desktop's UI font may draw its digits at different widths (Cantarell's are 5.06 to
// 7.36 px at 12 px): the UI font is kept only when its ten digits share one advance
// at every size and weight the screens use, else DejaVu Sans draws them.

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace sorvel {

inline constexpr std::string_view figureFallbackFamily = "DejaVu Sans";
inline constexpr int smallestFigureSize = 11; // pixels
inline constexpr int largestFigureSize = 42;

enum class FigureWeight { regular, medium, semibold };

// The advances of the digits 0 to 9 of the UI font, in pixels.
using DigitAdvances = std::function<std::array<double, 10>(int pixelSize, FigureWeight weight)>;

bool hasEvenFigures(const DigitAdvances& advances);
std::string figureFamily(std::string_view uiFamily, const DigitAdvances& advances);

} // namespace sorvel
