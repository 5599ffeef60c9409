/*
 * Reduces paths to folded components and compares them from the front, up to the shorter one's
 * length.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <core/model/UnicodeText.hpp>
#include <core/policy/ExclusionPathComparison.hpp>
#include <core/policy/PathSpelling.hpp>

namespace sorvel::ExclusionPathComparison {

PreviewPath previewPath(const URL& url) {
    auto result = PathSpelling::lexicalComponents(url);
    for (auto& component : result) {
        component = unicode::composedCaseFolded(component);
    }
    // Tested after folding, so "/Private" matches too; "/private" alone has only two components
    // and stays whole.
    if (result.size() > 2 && result[0] == "/" && result[1] == "private" &&
        PathSpelling::isAppleAliasName(result[2])) {
        result.erase(result.begin() + 1);
    }
    return result;
}

bool previewOverlaps(const URL& a, const URL& b) {
    return previewOverlaps(previewPath(a), previewPath(b));
}

bool previewOverlaps(const PreviewPath& left, const PreviewPath& right) {
    const std::size_t common = std::min(left.size(), right.size());
    // Whole components are compared: "/a/b" overlaps "/a/b/c" but not "/a/bc".
    return std::equal(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(common), right.begin());
}

} // namespace sorvel::ExclusionPathComparison
