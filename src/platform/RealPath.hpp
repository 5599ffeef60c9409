#pragma once

// The real path of an existing path: every link on the way resolved. Paths come from
// the user's environment, so the result is allocated by the C library (no fixed
// buffer to overrun) and held to the length the rest of the system accepts.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel::platform {

// The longest real path accepted, in bytes: a 1,024-byte path buffer less its NUL.
inline constexpr std::size_t maximumRealPathLength = 1023;

// Absent when the path does not resolve, holds a NUL byte, or resolves to a path
// longer than maximumRealPathLength.
std::optional<std::string> realPath(std::string_view path);

} // namespace sorvel::platform
