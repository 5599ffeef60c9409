#pragma once

// The one place where texts are normalised: canonical composition (NFC) and case
// folding through utf8proc. File and user-facing names are never compared by
// ad-hoc lowering.

#include <string>
#include <string_view>

namespace sorvel::unicode {

bool isValidUTF8(std::string_view bytes);

// NFC of valid UTF-8. Ill-formed input is returned unchanged: a caller that needs
// valid text checks isValidUTF8 first.
std::string composed(std::string_view text);

// NFC, then full case folding (locale independent, as the POSIX locale is).
std::string composedCaseFolded(std::string_view text);

// Simple lower-casing, for the rules that are specified as lower-cased rather than
// case-folded. Ill-formed sequences become U+FFFD first, so that one bad byte never
// hides the rest of a name from a rule: "Cookies\xFF" lowers to "cookies\uFFFD".
std::string lowercased(std::string_view text);

// Valid UTF-8 as is; ill-formed sequences replaced by U+FFFD. For display only,
// never for a name that is used again in a system call.
std::string replacingInvalidUTF8(std::string_view bytes);

} // namespace sorvel::unicode
