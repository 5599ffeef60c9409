#pragma once

// Whether an object carries an access list beyond its mode bits: named users or
// groups of a POSIX access ACL. Where one is set, the mode's group bits are the
// list's mask, so group write no longer tells what the owning group may do but
// that someone the list names may write.
//
// The list is looked up by the name in its folder without following a final link,
// or by the descriptor's own entry in /proc. A file system without access lists
// and an object without one answer no; any other failure answers yes, so that a
// list that could not be read is taken as one that lets others in.

#include <string>

namespace sorvel::platform {

bool extendedAccessListAt(int directoryFd, const std::string& name) noexcept;
bool extendedAccessListOf(int fd) noexcept;
// By a path whose every link is followed, the last one included.
bool extendedAccessListFollowing(const std::string& path) noexcept;

} // namespace sorvel::platform
