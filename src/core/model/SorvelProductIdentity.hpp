#pragma once

// The product's own bundle identifiers, present and former. No removal may touch a
// file owned by one of them.

#include <set>
#include <string>

namespace sorvel::SorvelProductIdentity {

inline const std::set<std::string>& protectedBundleIdentifiers() {
    static const std::set<std::string> identifiers{"org.sorvelapp.Sorvel", "org.zeltoapp.Zelto",
                                                   "org.zelto.app"};
    return identifiers;
}

} // namespace sorvel::SorvelProductIdentity
