#include <app/state/common/PathOverlapIndex.hpp>
#include <core/policy/ExclusionPathComparison.hpp>

namespace sorvel {
namespace {

// Components joined by a byte no component holds, so that joins compare as lists.
void append(std::string& joined, const std::string& component) {
    joined += component;
    joined += '\0';
}

} // namespace

PathOverlapIndex::PathOverlapIndex(std::span<const URL> paths) {
    for (const URL& url : paths) {
        std::string joined;
        for (const std::string& component : ExclusionPathComparison::previewPath(url)) {
            append(joined, component);
            m_ancestors.insert(joined);
        }
        m_paths.insert(joined);
    }
}

bool PathOverlapIndex::overlaps(const URL& url) const {
    if (m_paths.empty()) {
        return false;
    }
    std::string joined;
    for (const std::string& component : ExclusionPathComparison::previewPath(url)) {
        append(joined, component);
        // A path of the set at or above this one.
        if (m_paths.contains(joined)) {
            return true;
        }
    }
    // This path at or above one of the set.
    return m_ancestors.contains(joined);
}

} // namespace sorvel
