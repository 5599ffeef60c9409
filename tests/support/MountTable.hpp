#pragma once

// The mounts of this process's namespace, as /proc/self/mountinfo lists them, with
// each mount point decoded: the kernel writes a space, a tab, a newline and a
// backslash of a path as "\040", "\011", "\012" and "\134", so a TMPDIR named
// "/tmp/with space" shows there as "/tmp/with\040space".

#include <string>
#include <string_view>
#include <vector>

namespace sorvel::test {

// A mount point field of the table with the kernel's octal escapes decoded.
std::string decodedMountPath(std::string_view field);

// The points of the mounts at `folder` or below it, decoded, in the table's order (a
// mount before the mounts made on top of it).
std::vector<std::string> mountsBelow(const std::string& folder);

// `folder` itself when something is mounted on it, else the entries below it that lie
// on another mount than the folder, found by walking the tree and comparing mount IDs
// (the devices where the kernel gives none): a look that does not read the table, so
// that it holds even when a name there is spelled in a way its reader does not know.
// The walk does not enter such an entry. For a folder made in its parent, as a test's
// folder is.
std::vector<std::string> mountedEntriesBelow(const std::string& folder);

} // namespace sorvel::test
