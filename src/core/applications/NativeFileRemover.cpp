#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/applications/BundleRemovalOrder.hpp>
#include <core/applications/NativeFileRemover.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/CoreTexts.hpp>
#include <core/policy/FilePolicy.hpp>
#include <core/policy/LocalFiles.hpp>
#include <core/policy/PathSpelling.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/DirectoryStream.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

constexpr std::string_view tooDeep = "Пакет содержит слишком глубокие папки";

[[noreturn]] void refuse(std::string_view text, const std::string& path) {
    throw CoreError::unsafe(std::string(text) + path);
}

[[noreturn]] void changed(const std::string& path) {
    refuse(texts::fileChangedOrProtected, path);
}

// The unlink's own answer, given before any unlink: the caller escalates on it.
[[noreturn]] void unlinkRefused(int code, const std::string& path) {
    throw platform::SystemCallError("unlinkat", code, path);
}

struct Mount {
    std::uint64_t device;
    std::uint64_t mountID;

    static Mount of(const platform::FileStatus& status) { return {status.device, status.mountID}; }
    bool operator==(const Mount&) const = default;
};

bool sameObject(const platform::FileStatus& a, const platform::FileStatus& b) {
    return Mount::of(a) == Mount::of(b) && a.inode == b.inode && (a.mode & S_IFMT) == (b.mode & S_IFMT);
}

RemovalIdentity identityOf(const platform::FileStatus& status) {
    FileKind kind = FileKind::file;
    if (S_ISDIR(status.mode)) {
        kind = FileKind::directory;
    } else if (S_ISLNK(status.mode)) {
        kind = FileKind::symbolicLink;
    } else if (!S_ISREG(status.mode)) {
        throw CoreError::unsafe(std::string(texts::specialFileExcluded));
    }
    return RemovalIdentity{FileIdentity{status.device, status.inode, kind}, status.mountID};
}

// The status of `name` in the folder, with the path in the error.
platform::FileStatus examine(int folder, const std::string& name, const std::string& path) {
    try {
        return platform::statusAt(folder, name);
    } catch (const platform::SystemCallError& error) {
        throw platform::SystemCallError(error.call(), error.code(), path);
    }
}

UniqueFd openEntry(int folder, const std::string& name, int flags, const std::string& path) {
    try {
        return platform::openAt(folder, name, flags);
    } catch (const platform::SystemCallError& error) {
        throw platform::SystemCallError(error.call(), error.code(), path);
    }
}

// The folder `name`, which must be the object examined as `examined`.
UniqueFd openFolder(int parent, const std::string& name, const std::string& path,
                    const platform::FileStatus& examined) {
    UniqueFd folder = openEntry(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, path);
    if (!sameObject(platform::statusOf(folder), examined)) {
        changed(path);
    }
    return folder;
}

std::vector<std::string> namesIn(int folder, const std::string& path) {
    std::vector<std::string> names;
    try {
        platform::DirectoryStream stream = platform::DirectoryStream::over(folder);
        while (const auto name = stream.next()) {
            if (*name != "." && *name != "..") {
                names.emplace_back(*name);
            }
        }
    } catch (const platform::SystemCallError& error) {
        throw platform::SystemCallError(error.call(), error.code(), path);
    }
    return names;
}

std::string removalChildPath(const std::string& folder, const std::string& name) {
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

std::string childRelative(const std::string& relative, const std::string& name) {
    return relative.empty() ? name : relative + "/" + name;
}

// Whether the user may unlink entries of the held folder, the way the kernel decides
// it for an unlink: write and search permission, and no immutable or append-only flag.
void requireEntriesRemovable(int folder, const platform::FileStatus& status, const std::string& entryPath) {
    try {
        platform::requireAccess(folder, W_OK | X_OK);
    } catch (const platform::SystemCallError& error) {
        unlinkRefused(error.code(), entryPath);
    }
    if ((status.flags & platform::fileflags::immutableSet) != 0) {
        unlinkRefused(EPERM, entryPath);
    }
}

// The entry's own part of the unlink rule: in a sticky folder only the owner of the
// entry or of the folder may unlink it, and an immutable or append-only entry is
// never unlinked. `user` is the effective user.
void requireEntryRemovable(uid_t user, const platform::FileStatus& folder, const platform::FileStatus& entry,
                           const std::string& entryPath) {
    if ((folder.mode & S_ISVTX) != 0 && user != 0 && entry.uid != user && folder.uid != user) {
        unlinkRefused(EPERM, entryPath);
    }
    if ((entry.flags & platform::fileflags::immutableSet) != 0) {
        unlinkRefused(EPERM, entryPath);
    }
}

// A bundle loses its information file last: whatever a removal stopped part-way (a
// crash, a kill) leaves of a bundle still has the information file the scanner lists
// it by, so that the next uninstall finds it and finishes it.
class TreeRemoval {
public:
    explicit TreeRemoval(const NativeFileRemover::BeforeUnlink& beforeUnlink)
        : m_beforeUnlink(beforeUnlink) {}

    // Whether any unlink was made, of the item's entries or of one put in their place.
    bool unlinkedAny() const noexcept { return m_unlinkedAny; }
    // The item's entries proven unlinked so far, and the bytes of the files among them.
    const PartialDeletion& deleted() const noexcept { return m_deleted; }

    void run(int parent, const std::string& name, const std::string& path, const RemovalIdentity& expected) {
        const platform::FileStatus above = platform::statusOf(parent);
        const platform::FileStatus item = examine(parent, name, path);
        const Mount top = Mount::of(item);
        if (top != Mount::of(above)) {
            unlinkRefused(EXDEV, path);
        }
        if (identityOf(item) != expected) {
            changed(path);
        }
        requireEntriesRemovable(parent, above, path);
        requireEntryRemovable(m_user, above, item, path);
        if (!S_ISDIR(item.mode)) {
            removeLeaf(parent, name, path, item);
            return;
        }
        const UniqueFd folder = openFolder(parent, name, path, item);
        inspect(folder.get(), item, path, top, 0);
        m_bundle = lowercasedPathExtension(name) == "app";
        removeFolder(parent, name, path, "", folder, top, 0);
    }

private:
    // Proves, before anything is deleted, that every entry below the folder can go:
    // on the item's mount, within the depth bound, and removable with the user's rights.
    void inspect(int folder, const platform::FileStatus& status, const std::string& path, const Mount& top,
                 int depth) const {
        if (depth > NativeFileRemover::deepestLevel) {
            throw CoreError::unsafe(std::string(tooDeep));
        }
        bool folderChecked = false;
        for (const std::string& name : namesIn(folder, path)) {
            const std::string entryPath = removalChildPath(path, name);
            const platform::FileStatus entry = examine(folder, name, entryPath);
            if (Mount::of(entry) != top) {
                unlinkRefused(EXDEV, entryPath);
            }
            if (!folderChecked) {
                requireEntriesRemovable(folder, status, entryPath);
                folderChecked = true;
            }
            requireEntryRemovable(m_user, status, entry, entryPath);
            if (S_ISDIR(entry.mode)) {
                const UniqueFd child = openFolder(folder, name, entryPath, entry);
                inspect(child.get(), entry, entryPath, top, depth + 1);
            }
        }
    }

    void remove(int parent, const std::string& name, const std::string& path, const std::string& relative,
                const Mount& top, int depth) {
        const platform::FileStatus examined = examine(parent, name, path);
        if (Mount::of(examined) != top) {
            unlinkRefused(EXDEV, path);
        }
        if (!S_ISDIR(examined.mode)) {
            removeLeaf(parent, name, path, examined);
            return;
        }
        const UniqueFd folder = openFolder(parent, name, path, examined);
        removeFolder(parent, name, path, relative, folder, top, depth);
    }

    // `relative`: the folder's path inside the item, "" for the item itself.
    void removeFolder(int parent, const std::string& name, const std::string& path,
                      const std::string& relative, const UniqueFd& folder, const Mount& top, int depth) {
        // The tree may have grown since it was inspected.
        if (depth > NativeFileRemover::deepestLevel) {
            throw CoreError::unsafe(std::string(tooDeep));
        }
        std::vector<std::string> children = namesIn(folder.get(), path);
        if (m_bundle) {
            orderInformationLast(children, relative);
        }
        for (const std::string& child : children) {
            remove(folder.get(), child, removalChildPath(path, child), childRelative(relative, child), top,
                   depth + 1);
        }
        announce(path);
        // A folder renamed over, or removed, has no link left.
        if (platform::statusOf(folder).links == 0) {
            refuse(texts::nameTakenBeforeUnlink, path);
        }
        unlink(parent, name, AT_REMOVEDIR, path);
        // A removed folder has no links left; the one we emptied must be it.
        if (platform::statusOf(folder).links != 0) {
            refuse(texts::substitutedBeforeUnlink, path);
        }
        countDeletedEntry(m_deleted, 0);
    }

    void removeLeaf(int parent, const std::string& name, const std::string& path,
                    const platform::FileStatus& examined) {
        const UniqueFd held = openEntry(parent, name, O_PATH | O_NOFOLLOW, path);
        const platform::FileStatus proven = platform::statusOf(held);
        if (!sameObject(proven, examined) || proven.links == 0) {
            changed(path);
        }
        announce(path);
        // A file renamed over this name loses the link the unlink would have taken.
        const std::uint64_t links = platform::statusOf(held).links;
        if (links < proven.links) {
            refuse(texts::nameTakenBeforeUnlink, path);
        }
        unlink(parent, name, 0, path);
        // Another object put in its place would have taken the unlink instead.
        if (platform::statusOf(held).links != links - 1) {
            refuse(texts::substitutedBeforeUnlink, path);
        }
        // A file with another name left frees nothing yet, and its bytes stay.
        countDeletedEntry(m_deleted, freedBytes(proven.mode, proven.size, links - 1));
    }

    void announce(const std::string& path) const {
        if (m_beforeUnlink) {
            m_beforeUnlink(path);
        }
    }

    void unlink(int parent, const std::string& name, int flags, const std::string& path) {
        try {
            platform::unlinkAt(parent, name, flags);
        } catch (const platform::SystemCallError& error) {
            throw platform::SystemCallError("unlinkat", error.code(), path);
        }
        m_unlinkedAny = true;
    }

    const NativeFileRemover::BeforeUnlink& m_beforeUnlink;
    // Read once: the sticky-bit rule asks for it at every entry.
    const uid_t m_user = ::geteuid();
    bool m_unlinkedAny = false;
    PartialDeletion m_deleted;
    bool m_bundle = false;
};

} // namespace

RemovalIdentity removalIdentityAt(const std::string& path) {
    return identityOf(LocalFiles::status(path));
}

void NativeFileRemover::removeItem(const URL& url, const RemovalIdentity& expected) {
    const std::vector<std::string> components = PathSpelling::lexicalComponents(url);
    const std::string path = standardizedPath(url);
    // "/" first, then at least the item's own name.
    if (components.size() < 2 || components.front() != "/") {
        throw platform::SystemCallError("unlinkat", EINVAL, path);
    }
    UniqueFd parent = platform::openPath("/", O_PATH | O_DIRECTORY | O_NOFOLLOW);
    std::string parentPath;
    for (std::size_t index = 1; index + 1 < components.size(); ++index) {
        parentPath += "/" + components[index];
        parent = openEntry(parent.get(), components[index], O_PATH | O_DIRECTORY | O_NOFOLLOW, parentPath);
    }
    TreeRemoval removal(m_beforeUnlink);
    try {
        removal.run(parent.get(), components.back(), path, expected);
    } catch (const Error& error) {
        if (removal.unlinkedAny()) {
            throw PartialRemovalError(error.description(), removal.deleted());
        }
        throw;
    }
}

} // namespace sorvel
