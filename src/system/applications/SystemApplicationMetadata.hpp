#pragma once

// The dates the uninstaller shows for an application. `addedAt` is the bundle
// folder's creation time (statx, the bundle itself, no link followed), absent where
// the file system keeps none. `lastUsedAt` is always absent: access times lie under
// relatime and noatime, and this system keeps no record of launches.

#include <core/model/Models.hpp>

namespace sorvel {

class SystemApplicationMetadata final : public ApplicationMetadataProviding {
public:
    // Never fails: a bundle that cannot be examined has no dates.
    ApplicationDates dates(const URL& bundleURL) override;
};

} // namespace sorvel
