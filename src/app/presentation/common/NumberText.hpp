#pragma once

// Decimal numbers as ru_RU writes them: a comma before the fraction and groups of
// three integer digits parted by a no-break space (U+00A0).

#include <cstdint>
#include <string>

namespace sorvel {

// `fraction` holds `fractionDigits` digits; with `dropTrailingZeros` the zeros at
// its end go, and the comma with them when nothing is left.
std::string decimalText(std::uint64_t integer, std::uint64_t fraction, int fractionDigits,
                        bool dropTrailingZeros);

// Groups the integer digits of a plain decimal text ("-1234.5" gives "-1 234,5").
std::string russianDecimal(std::string_view plain);

} // namespace sorvel
