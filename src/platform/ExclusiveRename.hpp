#pragma once

// A rename that never replaces: the entry `from` of one folder becomes `to` of
// another, and the call fails when `to` exists, whatever it is. This is what a
// quarantine move needs: an existing entry at the destination must stay as it is.
//
// Linux gives it as renameat2 with RENAME_NOREPLACE. A file system or kernel that
// does not support the flag fails with EINVAL or ENOSYS; the caller treats that as
// any other failed move and falls back to nothing weaker, since a plain rename would
// replace the destination.
//
// Throws SystemCallError("renameat2", errno, from).

#include <string>

namespace sorvel::platform {

void renameExclusive(int fromDirectoryFd, const std::string& from, int toDirectoryFd, const std::string& to);

} // namespace sorvel::platform
