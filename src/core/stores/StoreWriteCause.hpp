#pragma once

// Why a store's file could not be written, where the writer does not say (QSettings
// names no cause; a folder's creation that failed has lost its error number): what
// the file system shows now. No room when the nearest folder that exists lies on a
// file system with no block or no inode left for an ordinary user (one that counts
// no inodes runs out of blocks alone); else a refusal
// to write into that folder, as the kernel decides it for this process (EROFS on a
// read-only file system, EACCES, EPERM for an immutable folder); else a refusal to
// write the file itself, where it exists (EPERM when it is immutable).

#include <optional>
#include <string>

namespace sorvel {

// The error number of that cause (ENOSPC for no room); none when nothing shows.
std::optional<int> writeFailureCause(const std::string& path);

} // namespace sorvel
