/*
 * Turns a list of paths into comparable snapshots of their file status, so that two calls can be
 * checked for equality. A path's position picks the type rule it must meet, and the first accepted
 * entry becomes the reference for the file system of the later ones. A refusal at any position
 * throws, which discards the entries gathered so far.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/FileReadError.hpp>
#include <platform/FileStatus.hpp>
#include <platform/OtherWriters.hpp>
#include <system/activity/MetadataPath.hpp>
#include <system/activity/WorktreeMetadata.hpp>

namespace sorvel {

namespace {

namespace fileflags = platform::fileflags;

// Flags that let an entry resist the user or hide it from the user's changes.
constexpr std::uint32_t protectiveFlags = fileflags::UF_IMMUTABLE | fileflags::UF_APPEND |
                                          fileflags::UF_DATAVAULT | fileflags::SF_IMMUTABLE |
                                          fileflags::SF_APPEND | fileflags::SF_RESTRICTED;

[[noreturn]] void refuse() {
    throw platform::FileReadError::noPermission();
}

// Both owner bits must be set: 0755 passes, while 0555 keeps only the search bit and is refused.
bool isOwnFolder(const platform::FileStatus& status) {
    return S_ISDIR(status.mode) && (status.mode & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR);
}

// With a second hard link, the content could change through a name outside the list.
bool isSingleFile(const platform::FileStatus& status) {
    return S_ISREG(status.mode) && status.links == 1;
}

bool typeAllowed(const platform::FileStatus& status, std::size_t position) {
    switch (position) {
    case 0:
        return isOwnFolder(status);
    case 1:
        return isSingleFile(status);
    default:
        return isSingleFile(status) || isOwnFolder(status);
    }
}

} // namespace

std::vector<WorktreeMetadata> safeWorktreeMetadata(const std::vector<URL>& urls) {
    if (urls.empty() || !urls.front().isFileURL()) {
        refuse();
    }
    if (MetadataPath::inspect(urls.front()).canonicalURL.path() != urls.front().path()) {
        refuse();
    }
    const uid_t user = ::getuid();
    std::vector<WorktreeMetadata> entries;
    for (std::size_t position = 0; position < urls.size(); ++position) {
        const URL& url = urls[position];
        // Called only for its exception; the canonical form is compared for the first path alone.
        MetadataPath::inspect(url);
        const platform::FileStatus status = platform::statusAt(AT_FDCWD, url.path());
        if (status.uid != user || platform::othersMayWrite(status) || (status.flags & protectiveFlags) != 0 ||
            !typeAllowed(status, position)) {
            refuse();
        }
        // A bind mount can keep the device number, so the mount id is compared too.
        if (!entries.empty() &&
            (status.device != entries.front().device || status.mountID != entries.front().mountID)) {
            refuse();
        }
        // Filled by position: the order must match the fields of WorktreeMetadata, as swapped
        // integers could still compile.
        entries.push_back({status.device, status.mountID, status.inode, status.mode, status.uid, status.links,
                           status.size, status.modifiedSeconds, status.modifiedNanoseconds,
                           status.changedSeconds, status.changedNanoseconds});
    }
    return entries;
}

} // namespace sorvel
