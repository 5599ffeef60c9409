#pragma once

// Whether a path names a program this process could start: a regular file, reached
// through any links, that the real user may execute. Asks the file system only.

#include <string>

namespace sorvel::platform {

bool isExecutableFile(const std::string& path) noexcept;

} // namespace sorvel::platform
