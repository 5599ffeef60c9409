#pragma once

// The product's own bundle identifiers, present and former. No removal may touch a
// file owned by one of them, and the removal helper refuses such a bundle.

#include <set>
#include <string>
#include <string_view>

namespace sorvel::SorvelProductIdentity {

inline constexpr std::string_view primaryBundleIdentifier = "org.sorvelapp.Sorvel";
inline constexpr std::string_view legacyBundleIdentifier = "org.zeltoapp.Zelto";
inline constexpr std::string_view legacyFallbackBundleIdentifier = "org.zelto.app";
// The program's own identifier when the running bundle reports none.
inline constexpr std::string_view fallbackBundleIdentifier = primaryBundleIdentifier;

inline const std::set<std::string>& protectedBundleIdentifiers() {
    static const std::set<std::string> identifiers{std::string(primaryBundleIdentifier),
                                                   std::string(legacyBundleIdentifier),
                                                   std::string(legacyFallbackBundleIdentifier)};
    return identifiers;
}

} // namespace sorvel::SorvelProductIdentity
