#pragma once

// The path walks of the descriptor layer. Every path is reached through open
// descriptors from "/", one component at a time, never following a link (only the
// genuine system aliases "tmp" and "var" are respelled into "/private", see
// PathSpelling::nativeComponents), so that a path cannot be redirected between a
// test and the use of its result.
//
// A descriptor an operation returns belongs to the caller; every other descriptor
// is closed before the operation returns, on success and on failure. Failed system
// calls go through the errno mapping (CleanupDescriptor.hpp). The walks start from
// `root`, the system's "/" unless a test gives another folder.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>

#include <core/descriptor/CleanupDescriptor.hpp>
#include <core/model/Models.hpp>
#include <core/model/URL.hpp>
#include <core/policy/FileSystemRoot.hpp>
#include <platform/UniqueFd.hpp>

namespace sorvel::CleanupDescriptor {

// For "/" and every folder on a path.
inline constexpr int folderFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
// For an object that may be a file.
inline constexpr int leafFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Records of a walked chain, keyed by absolute native path text: "/", "/" + first
// name, then previous key + "/" + next name.
using AncestorIdentities = std::map<std::string, FileIdentity>;
using AncestorMetadata = std::map<std::string, Metadata>;

// Opens the folder `name` below a folder descriptor with the folder flags; a failure
// goes through the errno mapping with `url`.
UniqueFd openFolder(int directoryFd, const std::string& name, const URL& url);

// The URL's components below "/", respelled for the system alias links.
std::vector<std::string> nativePath(const URL& url, int rootFd);

// The folder holding the URL's last component. Absent only when `allowMissing` is
// true and a folder on the way does not exist; a component that exists and is not a
// folder fails. For a top-level entry, a descriptor of "/".
std::optional<UniqueFd> openParent(const URL& url, bool allowMissing,
                                   const FileSystemRoot& root = FileSystemRoot::system());

// The metadata of the object the URL names; a link gives its own metadata.
Metadata entryMetadata(const URL& url, const FileSystemRoot& root = FileSystemRoot::system());

// Every folder from "/" down to a URL's parent, proven to be the recorded ones and
// kept open: a held descriptor pins its folder, so proving it again later needs no
// walk from "/" (see the quarantine deletion).
struct FolderChain {
    // "/" first, the parent last.
    std::vector<UniqueFd> folders;
    // The native names below "/": names[i] is the name of folders[i + 1] in folders[i].
    std::vector<std::string> names;
    // What the records say of each folder, in the same order.
    std::vector<FileIdentity> identities;
    std::vector<Metadata> records;
};

// Whether an object read now is the recorded folder: the recorded identity, and the
// same device, mount, inode, owner, group, mode and flags as its record.
bool isRecordedFolder(const Metadata& current, const FileIdentity& identity, const Metadata& record) noexcept;

// verifiedParent, keeping every folder of the chain open.
FolderChain verifiedChain(const URL& url, const AncestorIdentities& ancestors,
                          const AncestorMetadata& metadata,
                          const FileSystemRoot& root = FileSystemRoot::system());

// The URL's parent folder, after proving that every folder from "/" down to it is the
// one recorded (same device, mount, inode, owner, group, mode and flags; times, size
// and links may differ). Fails with "Корень пути изменился" or "Родительская папка
// изменилась" when a record is missing or differs.
UniqueFd verifiedParent(const URL& url, const AncestorIdentities& ancestors, const AncestorMetadata& metadata,
                        const FileSystemRoot& root = FileSystemRoot::system());

// Creates the folder and any missing folders above it (mode 0700) and returns the
// folder's descriptor. Existing folders are used as they are; the final one must be
// the current user's and not writable by group or others. Folders created before a
// failure stay.
UniqueFd createDirectory(const URL& url, const FileSystemRoot& root = FileSystemRoot::system());

// The raw bytes of a link's text, at most 1,024 of them; a longer text, a failed
// read or a name that is not one component fails with "Ссылка изменилась или
// слишком длинная".
std::string linkTarget(int directoryFd, const std::string& name);
inline std::string linkTarget(const UniqueFd& directory, const std::string& name) {
    return linkTarget(directory.get(), name);
}

// The test of a folder about to be listed as a root; the first failing test decides.
void validateEnumerationMetadata(const Metadata& metadata, const URL& logicalURL);

} // namespace sorvel::CleanupDescriptor
