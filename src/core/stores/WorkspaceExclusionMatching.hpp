#pragma once

// What the workspace tools ask of the user's exclusions: the disk walk about every
// top-level entry (scope disk), the pnpm maintenance about the store folder (scope
// clean). The application's matcher is the ExclusionStore, which reads its rules
// afresh on every call and lets a failed read through, so that an unreadable rules
// file never reads as "nothing is excluded".

#include <core/model/CleanupModels.hpp>
#include <core/model/URL.hpp>

namespace sorvel {

class WorkspaceExclusionMatching {
public:
    virtual ~WorkspaceExclusionMatching() = default;

    // True when an enabled rule of scope `all` or `scope` covers the URL, in either
    // direction, by file identity. Throws the matcher's read and path errors.
    virtual bool matches(const URL& url, ExclusionScope scope) = 0;
};

} // namespace sorvel
