#pragma once

// Whether a disk image is attached to the system right now. Here an attached image
// is the backing file of a loop device, as `losetup --list --json` reports it with
// the columns NAME, BACK-FILE, BACK-INO and BACK-MAJ:MIN.
//
// An image is matched by identity, not by spelling: the kernel reports the backing
// file's path as it is now (after a rename, the new name; once its name is gone,
// the old path with " (deleted)"), and another spelling or a hard link of the item
// is the same file. So the item is `active` when
//   * the backing file's device and inode (reported to root) equal the item's, or
//   * without them, the backing path, examined without following a final link,
//     has the item's device and inode, or
//   * the backing path and the item's path are the same after lexical
//     normalisation.
// A backing path that is gone (" (deleted)"), not text, or cannot be examined
// while its identity is not reported leaves the list incomplete: the item might be
// that image. Images mounted through FUSE or another program than the loop driver
// are not seen.
//
// Never throws; every doubt is an unknown answer with a Russian reason. A stopped
// run answers like any failed run.

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/CleanupModels.hpp>
#include <core/model/URL.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

namespace sorvel {

namespace texts {
inline constexpr std::string_view mountedImagesCheckUnavailable =
    "Проверка смонтированных образов недоступна";
inline constexpr std::string_view mountedImagesListUnavailable = "Список смонтированных образов недоступен";
inline constexpr std::string_view mountedImagesListIncomplete = "Список образов неполный";
} // namespace texts

namespace CleanupMountedImages {

inline constexpr double timeoutSeconds = 3;
inline constexpr std::int64_t outputLimit = 1'048'576;

const URL& lister();
std::vector<std::string> listingArguments();

// The answer for `item` from one run of the lister.
CleanupProbeState state(const WorkspaceCommandResult& result, const URL& item);

// Runs the lister once through `runner` and answers for `item`.
CleanupProbeState check(WorkspaceCommandRunning& runner, const URL& item, std::stop_token stop = {});

} // namespace CleanupMountedImages

} // namespace sorvel
