#pragma once

#include <string_view>

namespace sorvel {

// What follows a figure that is a percentage: a no-break space and "%", so that a
// line never ends between the number and its unit ("12,3 %").
inline constexpr std::string_view percentSuffix = "\u00A0%";

} // namespace sorvel
