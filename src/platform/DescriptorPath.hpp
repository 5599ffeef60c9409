#pragma once

// The path the kernel currently knows for an open descriptor, read from the link
// /proc/self/fd/N. It follows the object through renames, so it tells where an item
// lies after it was moved. The text is a hint, never a proof: an object that was
// unlinked reads "<last path> (deleted)", and a path may change the moment it is
// read. Callers confirm it through descriptors before they report it.
//
// The text is read into a buffer of PATH_MAX bytes; a text that fills the buffer may
// have been cut and is refused (ENAMETOOLONG).
//
// Throws SystemCallError("readlink", errno, the /proc path).

#include <string>

namespace sorvel::platform {

std::string descriptorPath(int fd);

} // namespace sorvel::platform
