#pragma once

// The on-screen preview of which exclusion rule covers which path: a comparison of
// spellings only, never touching the file system. Components are lexically
// normalised, composed (NFC) and case-folded; "/private/tmp/x" and "/tmp/x" (and
// likewise "var") compare equal. Deciding what a rule really covers is the job of
// PathSafety, which compares identities.

#include <string>
#include <vector>

#include <core/model/URL.hpp>

namespace sorvel::ExclusionPathComparison {

// A path as the comparison sees it: "/" and the normalised components. Making it is
// the costly part, so a caller comparing one path with many makes it once.
using PreviewPath = std::vector<std::string>;
PreviewPath previewPath(const URL& url);

// Whether one path is a prefix of the other, or both are equal.
bool previewOverlaps(const URL& a, const URL& b);
bool previewOverlaps(const PreviewPath& a, const PreviewPath& b);

} // namespace sorvel::ExclusionPathComparison
