#pragma once

// The few path-based file operations of the uninstaller's policy and its stores:
// examine an entry without following it, list a folder, read a link, open a file
// that must be the regular file examined a moment ago, and read a descriptor to its
// end. None of them follows a final symbolic link. Failures are
// platform::SystemCallError with the call's name, errno and the path.

#include <optional>
#include <string>
#include <vector>

#include <platform/FileStatus.hpp>
#include <platform/UniqueFd.hpp>

namespace sorvel::LocalFiles {

// The entry's metadata, not following a final link.
platform::FileStatus status(const std::string& path);
// The same, with absence (ENOENT or ENOTDIR) as no value.
std::optional<platform::FileStatus> statusIfPresent(const std::string& path);

bool isAbsence(int code) noexcept;

// The names in a folder (without "." and ".."), hidden ones included, in byte order
// so that every walk visits them in the same order. The folder itself must not be a
// link.
std::vector<std::string> directoryEntries(const std::string& path);

// The text of a symbolic link.
std::string linkText(const std::string& path);

// Opens a file for reading without following a final link and without blocking on a
// special file. The caller checks the descriptor's metadata before reading.
UniqueFd openForReading(const std::string& path);

// Everything from the descriptor's position to its end.
std::string readAll(const UniqueFd& fd, const std::string& label);

} // namespace sorvel::LocalFiles
