/*
 * Tests one folder level at a time whether a name leads to an Info.plist, so that a caller
 * descending the bundle can leave that path until last.
 */
#include <algorithm>

#include <core/applications/BundleRemovalOrder.hpp>
#include <core/policy/FilePolicy.hpp>

namespace sorvel {

bool leadsToBundleInformation(const std::string& relative, const std::string& name) {
    if (relative.empty()) {
        return name == "Contents" || name == "Wrapper";
    }
    if (relative == "Contents") {
        return name == "Info.plist";
    }
    if (relative == "Wrapper") {
        return lowercasedPathExtension(name) == "app";
    }
    // The search starts at 8, just past "Wrapper/", so only direct children pass: "Wrapper/A.app"
    // does, "Wrapper/A.app/Frameworks" does not.
    const bool innerBundle = relative.starts_with("Wrapper/") && relative.find('/', 8) == std::string::npos;
    return innerBundle && name == "Info.plist";
}

// Partitioning puts matching names first, hence the negated test: with `relative` "", {Contents,
// a} becomes {a, Contents}.
void orderInformationLast(std::vector<std::string>& names, const std::string& relative) {
    // The iterator form: clang 14 cannot instantiate libstdc++ 12's range form here.
    std::stable_partition(names.begin(), names.end(),
                          [&](const std::string& name) { return !leadsToBundleInformation(relative, name); });
}

} // namespace sorvel
