#pragma once

// The three file-system routines every workspace operation uses: a folder opener
// that walks a path one component at a time through descriptors and proves each
// step, a directory lister with a hard size limit, and a volume capacity reader.
// Failures are PosixError values: one errno, whose Russian text is what a user
// reads in a warning or a maintenance result.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <core/model/URL.hpp>
#include <platform/UniqueFd.hpp>

namespace sorvel::workspaceFolders {

// The most entries a listing returns besides "." and "..".
inline constexpr std::size_t maximumEntries = 20'000;

// The folder at `url`, reached from "/" without following any link. "." and ".."
// are removed lexically first. With `create`, missing components are made with
// mode 0700. After all components are open, every step is proved: the child is the
// directory its parent names and its ".." is that parent; otherwise ESTALE. Errors:
// EACCES when "/" cannot be opened, the errno of a failing mkdirat or openat
// (ELOOP or ENOTDIR for a link), ESTALE for a step that does not hold.
UniqueFd openDirectory(const URL& url, bool create);
// The same, with `beforeProof` called once every component is open and before the
// steps are proved: the moment a test replaces a component.
UniqueFd openDirectory(const URL& url, bool create, const std::function<void()>& beforeProof);

// The entry names of the open folder, raw bytes as the kernel returns them, without
// "." and "..", sorted by the canonical composition of their text form (a name that
// is not UTF-8 has U+FFFD in its text form) and ties by bytes. The descriptor is
// neither closed nor moved. Errors: EIO when the folder cannot be read as a
// directory or a read fails midway (a failed read is never taken for the end),
// EFBIG at the 20,001st name.
std::vector<std::string> names(int directoryFd);

struct VolumeCapacity {
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> available;
};

// The capacity of the volume holding `url`: blocks and the blocks available to an
// unprivileged user, times the fragment size. Both nil when it cannot be read.
VolumeCapacity volume(const URL& url) noexcept;

} // namespace sorvel::workspaceFolders
