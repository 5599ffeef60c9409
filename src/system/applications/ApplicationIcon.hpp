#pragma once

// The icon file of an application bundle, as bytes for the application to decode.
// The bundle and every file read are inspected first (no link anywhere on the
// path), and both reads are capped. A name in CFBundleIconFile that could lead out
// of Contents/Resources ("/", "." or "..") is never read. This system has no
// workspace icon for a path, so the bundle's own icon file is the only source.

#include <cstddef>
#include <optional>
#include <string>

#include <core/model/URL.hpp>

namespace sorvel::ApplicationIcon {

inline constexpr std::size_t maximumInformationBytes = 1'048'576;
inline constexpr std::size_t maximumIconBytes = 8'388'608;

// None on every failure.
std::optional<std::string> data(const URL& bundle);

} // namespace sorvel::ApplicationIcon
