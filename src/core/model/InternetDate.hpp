#pragma once

// Internet date-times (RFC 3339) for the update policy and its cache, read
// strictly and written in one form.
//
// Read: "YYYY-MM-DDTHH:MM:SS" followed by "Z" or "+HH:MM" / "-HH:MM", every field of
// fixed width and in range (the day within its month, no leap second), an upper-case
// "T" and "Z", no fraction of a second and nothing before or after. Written: UTC,
// "Z", whole seconds, any fraction dropped toward the earlier second. A date holds
// the years 1677 to 2262 only; a text outside them is refused.

#include <optional>
#include <string>
#include <string_view>

#include <core/model/Date.hpp>

namespace sorvel::InternetDate {

std::optional<Date> parse(std::string_view text);

// Years outside 0000-9999 cannot be written in this form and are refused with
// std::out_of_range.
std::string format(Date date);

} // namespace sorvel::InternetDate
