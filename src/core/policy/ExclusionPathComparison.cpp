#include <algorithm>
#include <string>
#include <vector>

#include <core/policy/ExclusionPathComparison.hpp>
#include <core/policy/PathSpelling.hpp>
#include <core/model/UnicodeText.hpp>

namespace sorvel::ExclusionPathComparison {

namespace {

std::vector<std::string> components(const URL& url) {
    auto result = PathSpelling::lexicalComponents(url);
    for (auto& component : result) {
        component = unicode::composedCaseFolded(component);
    }
    if (result.size() > 2 && result[0] == "/" && result[1] == "private" &&
        PathSpelling::isAppleAliasName(result[2])) {
        result.erase(result.begin() + 1);
    }
    return result;
}

} // namespace

bool previewOverlaps(const URL& a, const URL& b) {
    const auto left = components(a);
    const auto right = components(b);
    const std::size_t common = std::min(left.size(), right.size());
    return std::equal(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(common), right.begin());
}

} // namespace sorvel::ExclusionPathComparison
