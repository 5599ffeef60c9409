#pragma once

// The bundle identifier written in a bundle's own property list, read through
// descriptors only: from an open descriptor of the bundle folder, never following a
// link, "Contents/Info.plist" or, for the wrapped layout, the top-level
// "Info.plist" of the one ".app" inside "Wrapper"; a regular file on the bundle's
// own device of at most 2,000,000 bytes by status and by bytes read; opened without
// blocking, so a FIFO planted as "Info.plist" is refused rather than waited on.
//
// Errors are PrivilegedRemovalError, except that a list that is not a property
// list passes on the reader's PropertyListError.

#include <cstdint>
#include <optional>
#include <string>

namespace sorvel::BundleIdentifierReader {

inline constexpr std::size_t maximumPropertyListBytes = 2'000'000;

// `bundle` is a descriptor of the bundle folder; `device` the bundle's device.
std::string bundleIdentifier(int bundle, std::uint64_t device);
// The same for what a stopped deletion left of a bundle, which loses its information
// file last: none when that file, or a folder on the way to it, is gone. Anything
// else in its place is read, and refused, as above.
std::optional<std::string> bundleIdentifierIfPresent(int bundle, std::uint64_t device);
// The identifier of the property list `name` inside the folder `folder`.
std::string readBundleID(int folder, const std::string& name, std::uint64_t device);
// The identifier's form: the file policy's rule.
bool validBundleID(const std::string& identifier);

} // namespace sorvel::BundleIdentifierReader
