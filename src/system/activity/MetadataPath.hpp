#pragma once

// Proof that a path can be read without being redirected. The path is walked from
// "/" one component at a time, each opened relative to its parent's descriptor and
// refusing every symbolic link except a top-level "tmp", "var" or "etc" that is
// verified to be the system's root-owned link into "/private". After the walk the
// kernel is asked which path it opened, and every component is examined again to
// prove that nothing on the way was swapped.
//
// On this platform "/tmp", "/var" and "/etc" are folders, not links, so the alias
// step does not fire on the real "/"; the canonical path is read back through
// /proc/self/fd. Components are opened without reading anything (O_PATH), so a
// folder the user may not list or a FIFO can be examined without side effects.
//
// Errors are platform::FileReadError:
//   unsupportedScheme  the URL is not a file URL;
//   invalidFileName    more than 256 components, ENAMETOOLONG;
//   noPermission       a refused link, owner or identity check, EPERM, EACCES, ELOOP;
//   noSuchFile         ENOENT, ENOTDIR;
//   tooLarge           boundedData found more bytes than its limit;
//   unknown            any other errno.
// The errno of a failed call is the error's underlying code. Stateless; safe from
// any thread. Every descriptor is closed on every way out.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <core/policy/FileSystemRoot.hpp>
#include <core/model/URL.hpp>

namespace sorvel::MetadataPath {

struct Observation {
    // The last component (the root itself for "/") is a folder.
    bool isDirectory = false;
    // The file URL of the path the kernel reports for the opened last component.
    URL canonicalURL;
};

// The most components a path may have.
inline constexpr std::size_t maximumComponents = 256;

// `beforeAttachmentCheck`, when given, runs once after every component is open and
// before the canonical path is read and the components are examined again; an
// error it throws ends the inspection with that error.
Observation inspect(const URL& url, const std::function<void()>& beforeAttachmentCheck = {},
                    const FileSystemRoot& root = FileSystemRoot::system());

// The observation, or absent where inspect would throw: for the probes that only
// ask whether a path can be walked safely.
std::optional<Observation> observation(const URL& url);

// Inspects the URL, then returns its whole content when it has at most `limit`
// bytes; more is FileReadError::tooLarge. Reads at most limit + 1 bytes.
std::string boundedData(const URL& url, std::size_t limit,
                        const FileSystemRoot& root = FileSystemRoot::system());

} // namespace sorvel::MetadataPath
