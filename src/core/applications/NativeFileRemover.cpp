#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <core/applications/NativeFileRemover.hpp>
#include <core/model/CoreError.hpp>
#include <core/policy/FilePolicy.hpp>
#include <core/policy/PathSpelling.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/DirectoryStream.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

struct Mount {
    std::uint64_t device;
    std::uint64_t mountID;
};

[[noreturn]] void changed(const std::string& path) {
    throw CoreError::unsafe(std::string(texts::fileChangedOrProtected) + path);
}

bool sameObject(const platform::FileStatus& a, const platform::FileStatus& b) {
    return a.device == b.device && a.inode == b.inode && (a.mode & S_IFMT) == (b.mode & S_IFMT);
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

class TreeRemoval {
public:
    explicit TreeRemoval(const NativeFileRemover::BeforeUnlink& beforeUnlink)
        : m_beforeUnlink(beforeUnlink) {}

    void remove(int parent, const std::string& name, const std::string& path, const Mount* top) {
        const platform::FileStatus examined = examine(parent, name, path);
        if (!S_ISDIR(examined.mode)) {
            removeLeaf(parent, name, path, examined);
            return;
        }
        const Mount own{examined.device, examined.mountID};
        if (top != nullptr && (own.device != top->device || own.mountID != top->mountID)) {
            throw platform::SystemCallError("unlinkat", EXDEV, path);
        }
        const UniqueFd folder = openEntry(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, path);
        if (!sameObject(platform::statusOf(folder), examined)) {
            changed(path);
        }
        for (const std::string& child : namesIn(folder.get(), path)) {
            remove(folder.get(), child, path + "/" + child, top != nullptr ? top : &own);
        }
        announce(path);
        unlink(parent, name, AT_REMOVEDIR, path);
        // A removed folder has no links left; the one we emptied must be it.
        if (platform::statusOf(folder).links != 0) {
            changed(path);
        }
    }

private:
    void removeLeaf(int parent, const std::string& name, const std::string& path,
                    const platform::FileStatus& examined) {
        const UniqueFd held = openEntry(parent, name, O_PATH | O_NOFOLLOW, path);
        const platform::FileStatus before = platform::statusOf(held);
        if (!sameObject(before, examined)) {
            changed(path);
        }
        announce(path);
        unlink(parent, name, 0, path);
        // Another object put in its place would have taken the unlink instead.
        if (before.links == 0 || platform::statusOf(held).links != before.links - 1) {
            changed(path);
        }
    }

    void announce(const std::string& path) const {
        if (m_beforeUnlink) {
            m_beforeUnlink(path);
        }
    }

    static void unlink(int parent, const std::string& name, int flags, const std::string& path) {
        try {
            platform::unlinkAt(parent, name, flags);
        } catch (const platform::SystemCallError& error) {
            throw platform::SystemCallError("unlinkat", error.code(), path);
        }
    }

    const NativeFileRemover::BeforeUnlink& m_beforeUnlink;
};

} // namespace

void NativeFileRemover::removeItem(const URL& url) {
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
    TreeRemoval(m_beforeUnlink).remove(parent.get(), components.back(), path, nullptr);
}

} // namespace sorvel
