#pragma once

// Which of many paths overlap (are, hold or lie inside) any of a set of paths, by
// the preview comparison of ExclusionPathComparison: the same answer as asking
// previewOverlaps of every pair, at the cost of normalising each path once and a
// few hash lookups per component. Deleted paths against every report, exclusion
// rules against every candidate.

#include <span>
#include <string>
#include <unordered_set>

#include <core/model/URL.hpp>

namespace sorvel {

class PathOverlapIndex {
public:
    explicit PathOverlapIndex(std::span<const URL> paths);

    bool empty() const noexcept { return m_paths.empty(); }
    // Whether previewOverlaps(url, p) holds for some p of the set.
    bool overlaps(const URL& url) const;

private:
    // Every path of the set, and every ancestor of one, as joined components.
    std::unordered_set<std::string> m_paths;
    std::unordered_set<std::string> m_ancestors;
};

} // namespace sorvel
