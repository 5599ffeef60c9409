#pragma once

// Character classes of single Unicode scalars, for the parsers that read text from
// outside programs. Texts are decoded here, through utf8proc, and nowhere else.

#include <optional>
#include <string>
#include <string_view>

namespace sorvel::unicode {

// The scalars of valid UTF-8; no value for ill-formed input.
std::optional<std::u32string> scalars(std::string_view bytes);
std::string encoded(std::u32string_view scalars);

// The White_Space property: blanks, tabs and every line or paragraph break.
bool isWhitespace(char32_t scalar);
// Space separators (Zs) and the tab: blanks on one line, never a line break.
bool isBlank(char32_t scalar);
// Control (Cc) and format (Cf) characters.
bool isControl(char32_t scalar);
// Letters of any script (Lu, Ll, Lt, Lm, Lo).
bool isLetter(char32_t scalar);
// Decimal digits of any script (Nd).
bool isDecimalDigit(char32_t scalar);
// Numeric characters of any script (Nd, Nl, No).
bool isNumeric(char32_t scalar);

} // namespace sorvel::unicode
