/*
 * Chooses the font family for figures by measuring the UI font's digits through a callback
 * supplied by the caller.
 */
#include <array>
#include <cmath>

#include <app/presentation/window/FigureFamily.hpp>

namespace sorvel {

bool hasEvenFigures(const DigitAdvances& advances) {
    // Advances are laid out in 1/64 px; closer than half of that is the same.
    constexpr double sameAdvance = 1.0 / 128;
    for (const FigureWeight weight : {FigureWeight::regular, FigureWeight::medium, FigureWeight::semibold}) {
        for (int size = smallestFigureSize; size <= largestFigureSize; ++size) {
            const std::array<double, 10> digits = advances(size, weight);
            for (const double digit : digits) {
                // Each digit is compared with the digit 0, and the first mismatch ends the search.
                // One layout step, 1/64 = 0.0156, exceeds the limit of 0.0078; rounding noise does
                // not.
                if (std::abs(digit - digits[0]) >= sameAdvance) {
                    return false;
                }
            }
        }
    }
    return true;
}

std::string figureFamily(std::string_view uiFamily, const DigitAdvances& advances) {
    return std::string(hasEvenFigures(advances) ? uiFamily : figureFallbackFamily);
}

} // namespace sorvel
