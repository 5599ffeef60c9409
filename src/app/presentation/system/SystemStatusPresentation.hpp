#pragma once

#include <optional>
#include <string>

namespace sorvel::SystemStatusPresentation {

// A percentage already on the scale 0 to 100, with exactly one fraction digit in
// ru_RU ("12,3 %"); a missing, infinite or NaN value gives "Недоступно". The value
// is not clamped; ties of the last digit round to even.
std::string percent(std::optional<double> value);

} // namespace sorvel::SystemStatusPresentation
