#pragma once

// What an application bundle is at one moment: the identity of its folder and of its
// Contents/Info.plist and the bytes of that file, read through descriptors from "/"
// without following any link, and only when the list names the expected bundle
// identifier. Two equal proofs taken before and after a check show that the owner
// was not swapped while it ran.
//
// Errors are platform::FileReadError:
//   corruptFile   not a file URL of a ".app" folder, an identifier without ".", an
//                 Info.plist that is not a regular file of the bundle's owner with one
//                 link and at most 2,000,000 bytes, that changed while read, or that
//                 names another identifier;
//   noPermission  a path that cannot be walked without links, a bundle folder owned
//                 by neither root nor the user, or writable by group or others;
//   unknown       a failed read (the errno as underlying code);
//   tooLarge      more than 2,000,000 bytes read;
// and PropertyListError when the content is no property list.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <core/model/URL.hpp>

namespace sorvel::CleanupOwnerProof {

struct Identity {
    std::uint64_t device = 0;
    std::uint64_t mountID = 0;
    std::uint64_t inode = 0;
    std::uint32_t uid = 0;
    std::uint16_t mode = 0;
    std::int64_t size = 0;
    std::int64_t mtime = 0;
    std::int64_t mnanoseconds = 0;
    std::int64_t ctime = 0;
    std::int64_t cnanoseconds = 0;

    bool operator==(const Identity&) const = default;
};

struct Proof {
    Identity application;
    Identity metadata;
    std::string bytes;

    bool operator==(const Proof&) const = default;
};

inline constexpr std::int64_t maximumMetadataBytes = 2'000'000;

// `afterRead`, when given, runs once the list's bytes are read and before the list is
// examined again; a test seam for a list changed while it is read.
Proof read(const URL& applicationURL, const std::string& bundleIdentifier,
           const std::function<void()>& afterRead = {});

// The same, absent where read would throw: a probe treats every refusal alike.
std::optional<Proof> readIfProvable(const URL& applicationURL, const std::string& bundleIdentifier);

} // namespace sorvel::CleanupOwnerProof
