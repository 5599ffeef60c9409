#pragma once

// Stand-in for the open that reads no data and has no side effect (O_EVTONLY),
// used to pin the last component of a path that may be a file or a folder.
//
// Linux has no such flag. O_PATH | O_NOFOLLOW opens without read permission and
// without side effects (a FIFO does not block, a device is not opened), but unlike a
// no-follow open elsewhere it succeeds on a symbolic link and returns the link
// itself. So a link found there is refused here with ELOOP, the errno a refused
// link gives anywhere else on the way, and callers map it to the link text rather
// than to a special-file text.
//
// A plain read open is no substitute: it needs read permission and can block on a
// FIFO.
//
// Throws SystemCallError("openat", errno, name).

#include <string>

#include <platform/UniqueFd.hpp>

namespace sorvel::platform {

UniqueFd openEventOnly(int directoryFd, const std::string& name);

} // namespace sorvel::platform
