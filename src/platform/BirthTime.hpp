#pragma once

// When a file-system object was created, read with statx STATX_BTIME without
// following a final link. File systems that keep no creation time (or a kernel
// that does not report it) leave the bit out of the answer's mask: no value then.
// Throws SystemCallError("statx", errno, path) when the call itself fails.

#include <chrono>
#include <optional>
#include <string>

namespace sorvel::platform {

std::optional<std::chrono::system_clock::time_point> birthTime(const std::string& path);

} // namespace sorvel::platform
