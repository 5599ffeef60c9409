/*
 * Walks paths one folder at a time below an open root, so that the object tested is the object
 * later used. A walk turns the URL into native names, opens each name relative to the descriptor
 * before it, and computes the names a second time at the end; a difference means the spelling
 * changed under the walk, and the result is refused. A proven walk also compares the folders it
 * opens with records taken earlier. The remaining tests judge metadata already read, or the text
 * of a link.
 */
#include <algorithm>
#include <cerrno>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/CoreTexts.hpp>
#include <core/policy/PathSpelling.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::CleanupDescriptor {

namespace {

// One byte more than the 1,024 accepted: a text that fills the buffer may have been cut, so a size
// of 1,025 is refused, while 1,024 is known to be whole.
constexpr std::size_t linkBufferSize = 1025;

[[noreturn]] void throwUnsafePath(std::string_view message) {
    throw CoreError::unsafe(std::string(message));
}

UniqueFd openRoot(const FileSystemRoot& root, const URL& url) {
    try {
        return root.open(folderFlags);
    } catch (const platform::SystemCallError& error) {
        throwErrno(error.code(), url);
    }
}

// Same object with the same owner, mode and flags; times, size and links may differ.
bool sameRecorded(const Metadata& current, const Metadata& recorded) {
    // The values left out change when entries are added or removed, which must not make a recorded
    // folder count as another one.
    return current.device == recorded.device && current.mountID == recorded.mountID &&
           current.inode == recorded.inode && current.uid == recorded.uid && current.gid == recorded.gid &&
           current.mode == recorded.mode && current.flags == recorded.flags;
}

// Knows two kinds only: whatever is not a directory, a link or a socket included, is given the
// file kind.
FileIdentity folderIdentity(const Metadata& metadata) {
    return FileIdentity{metadata.device, metadata.inode,
                        metadata.isDirectory() ? FileKind::directory : FileKind::file};
}

} // namespace

// With O_NOFOLLOW and O_DIRECTORY in folderFlags, a link or a file under this name fails here
// instead of being entered.
UniqueFd openFolder(int directoryFd, const std::string& name, const URL& url) {
    try {
        return platform::openAt(directoryFd, name, folderFlags);
    } catch (const platform::SystemCallError& error) {
        throwErrno(error.code(), url);
    }
}

std::vector<std::string> nativePath(const URL& url, int rootFd) {
    auto components = url.pathComponents();
    // The leading "/" is the root descriptor itself, not a name to open in it: "/a/b" leaves "a"
    // and "b", and "/" leaves an empty list.
    if (!components.empty() && components.front() == "/") {
        components.erase(components.begin());
    }
    // The kernel would resolve "." and ".." that every text test before the walk
    // took literally, and so reach a place the caller never checked.
    if (std::ranges::any_of(components, [](const std::string& c) { return c == "." || c == ".."; })) {
        throwUnsafePath(texts::ambiguousPath);
    }
    return PathSpelling::nativeComponents(components, rootFd);
}

std::optional<UniqueFd> openParent(const URL& url, bool allowMissing, const FileSystemRoot& root) {
    const UniqueFd rootFd = openRoot(root, url);
    UniqueFd walking;
    try {
        // The walk moves a copy, because rootFd must stay open for the second reading of the
        // names. For a top-level entry the loop does not run and this copy is the result.
        walking = platform::duplicate(rootFd.get());
    } catch (const platform::SystemCallError& error) {
        throwErrno(error.code(), url);
    }
    const URL parent = url.deletingLastPathComponent();
    const auto walk = nativePath(parent, rootFd.get());
    for (const auto& name : walk) {
        try {
            // The child is opened before the assignment replaces the descriptor, so its parent is
            // still open during the lookup.
            walking = platform::openAt(walking, name, folderFlags);
        } catch (const platform::SystemCallError& error) {
            // Only ENOENT counts as absent. A file or a link in the way gives another error and
            // fails even with allowMissing.
            if (error.code() == ENOENT && allowMissing) {
                return std::nullopt;
            }
            throwErrno(error.code(), parent);
        }
    }
    // An alias respelled differently by now means that the folder reached may no longer be the one
    // the URL names.
    if (nativePath(parent, rootFd.get()) != walk) {
        throwUnsafePath(texts::fileChanged);
    }
    return walking;
}

Metadata entryMetadata(const URL& url, const FileSystemRoot& root) {
    auto parent = openParent(url, false, root);
    if (!parent) {
        throwUnsafePath(texts::fileChanged);
    }
    const std::string name = url.lastPathComponent();
    // The root has no name inside a parent, so its metadata is read from the descriptor.
    if (name == "/") {
        return info(*parent);
    }
    // A name with a separator would let the lookup leave the held parent, so it is refused before
    // the system call.
    if (!platform::isSingleComponent(name)) {
        throwErrno(EINVAL, url);
    }
    try {
        return Metadata::from(platform::statusAt(*parent, name));
    } catch (const platform::SystemCallError& error) {
        throwErrno(error.code(), url);
    }
}

bool isRecordedFolder(const Metadata& current, const FileIdentity& identity,
                      const Metadata& record) noexcept {
    return folderIdentity(current) == identity && sameRecorded(current, record);
}

FolderChain verifiedChain(const URL& url, const AncestorIdentities& ancestors,
                          const AncestorMetadata& metadata, const FileSystemRoot& root) {
    FolderChain chain;
    try {
        chain.folders.push_back(root.open(folderFlags));
    } catch (const platform::SystemCallError&) {
        throwUnsafePath(texts::fileChanged);
    }
    // Must run right after a folder is pushed: it reads the last descriptor, not a path, and
    // appends the identity and record only after they match. This keeps the three vectors aligned,
    // with folders[i] described by identities[i] and records[i].
    const auto recorded = [&](const std::string& key, std::string_view message) {
        const auto identity = ancestors.find(key);
        const auto record = metadata.find(key);
        const Metadata current = info(chain.folders.back());
        if (identity == ancestors.end() || record == metadata.end() ||
            !isRecordedFolder(current, identity->second, record->second)) {
            throwUnsafePath(message);
        }
        chain.identities.push_back(identity->second);
        chain.records.push_back(record->second);
    };
    recorded("/", "Корень пути изменился");
    const URL parent = url.deletingLastPathComponent();
    chain.names = nativePath(parent, chain.folders.front().get());
    std::string key;
    for (const auto& name : chain.names) {
        chain.folders.push_back(openFolder(chain.folders.back().get(), name, parent));
        // Keys grow from native names. If "/var/x/f" is respelled below "/private", the keys
        // looked up are "/", "/private", "/private/var" and "/private/var/x"; the last component
        // "f" is not part of the chain.
        key += "/" + name;
        recorded(key, "Родительская папка изменилась");
    }
    // The names are read again through a newly opened root, not through the descriptor the chain
    // already holds.
    const UniqueFd secondRoot = openRoot(root, url);
    if (nativePath(parent, secondRoot.get()) != chain.names) {
        throwUnsafePath(texts::fileChanged);
    }
    return chain;
}

UniqueFd verifiedParent(const URL& url, const AncestorIdentities& ancestors, const AncestorMetadata& metadata,
                        const FileSystemRoot& root) {
    FolderChain chain = verifiedChain(url, ancestors, metadata, root);
    // The chain holds at least "/", so back() is valid. The folders above the parent are closed
    // when the chain goes out of scope.
    return std::move(chain.folders.back());
}

UniqueFd createDirectory(const URL& url, const FileSystemRoot& root) {
    const UniqueFd rootFd = openRoot(root, url);
    UniqueFd walking;
    try {
        walking = platform::duplicate(rootFd.get());
    } catch (const platform::SystemCallError& error) {
        throwErrno(error.code(), url);
    }
    const auto walk = nativePath(url, rootFd.get());
    for (const auto& name : walk) {
        try {
            platform::makeDirectoryAt(walking.get(), name, S_IRWXU);
        } catch (const platform::SystemCallError& error) {
            // An existing entry is not yet accepted: the openFolder that follows refuses it unless
            // it is a real folder. This also covers a folder that another process creates at the
            // same moment.
            if (error.code() != EEXIST) {
                throwErrno(error.code(), url);
            }
        }
        walking = openFolder(walking.get(), name, url);
    }
    const Metadata folder = info(walking);
    // Judged on the open descriptor after the walk. Only the final folder must belong to the user,
    // since those above it, such as "/", usually belong to the system.
    if (nativePath(url, rootFd.get()) != walk || folder.uid != ::getuid()) {
        throwUnsafePath(texts::fileChanged);
    }
    if (const std::optional<std::string> refusal = sharedWriteRefusal(folder, texts::fileChanged)) {
        throwUnsafePath(*refusal);
    }
    return walking;
}

std::string linkTarget(int directoryFd, const std::string& name) {
    std::string target;
    try {
        target = platform::readLinkAt(directoryFd, name, linkBufferSize);
    } catch (const platform::SystemCallError&) {
        throwUnsafePath("Ссылка изменилась или слишком длинная");
    }
    if (target.size() >= linkBufferSize) {
        throwUnsafePath("Ссылка изменилась или слишком длинная");
    }
    return target;
}

// Works on metadata alone and opens nothing, so the caller must pass what it read from the very
// folder it will list.
void validateEnumerationMetadata(const Metadata& metadata, const URL& /*logicalURL*/) {
    if (!metadata.isDirectory()) {
        throwUnsafePath("Рецепт требует обычную папку");
    }
    if ((metadata.flags & platform::fileflags::UF_DATAVAULT) != 0) {
        throwUnsafePath("Системное хранилище защищено");
    }
    constexpr std::string_view refused = "Общие, специальные и чужие файлы защищены";
    const bool anyWrite = (metadata.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    // A folder without a single write bit, such as mode 0555, is refused along with one owned by
    // another user.
    if (metadata.uid != ::getuid() || (metadata.isDirectory() && !anyWrite)) {
        throwUnsafePath(refused);
    }
    if (const std::optional<std::string> refusal = sharedWriteRefusal(metadata, refused)) {
        throwUnsafePath(*refusal);
    }
    if (!metadata.isRegularFile() && !metadata.isDirectory()) {
        throwUnsafePath(refused);
    }
    // Removing entries needs both write and search permission for the owner. Mode 0600 has a write
    // bit and so passes the earlier test, but 0600 & 0300 is 0200, not 0300, and is refused here.
    if (metadata.isDirectory() && (metadata.mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) {
        throwUnsafePath("Каталог недоступен для безопасного удаления");
    }
}

} // namespace sorvel::CleanupDescriptor
