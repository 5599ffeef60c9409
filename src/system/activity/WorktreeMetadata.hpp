#pragma once

// What the provenance proof of a worktree artifact rests on, read so that a second
// reading shows any change: the metadata of a short list of paths (a folder first,
// then files or folders in it), each reached without following a link.
//
// A list is read only when every entry is the user's own and cannot be changed
// behind the user's back: the first path is canonical (no link, no "." or ".."),
// every entry belongs to the real user, is writable by neither group nor others,
// carries no immutable, append-only, restricted or data-vault flag, and lies on the
// first entry's file system (device and mount id). By position: the first entry is
// a folder its owner may write and search; the second a regular file with one link;
// the later ones such a file or such a folder.
//
// Throws the inspection's platform::FileReadError, SystemCallError for a failed
// statx, and FileReadError::noPermission for every refused rule; never returns a
// partial list.

#include <cstdint>
#include <vector>

#include <core/model/URL.hpp>

namespace sorvel {

struct WorktreeMetadata {
    std::uint64_t device = 0;
    std::uint64_t mountID = 0;
    std::uint64_t inode = 0;
    std::uint16_t mode = 0;
    std::uint32_t owner = 0;
    std::uint64_t links = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t modifiedNanos = 0;
    std::int64_t changed = 0;
    std::int64_t changedNanos = 0;

    bool operator==(const WorktreeMetadata&) const = default;
};

// One entry per URL, in order.
std::vector<WorktreeMetadata> safeWorktreeMetadata(const std::vector<URL>& urls);

} // namespace sorvel
