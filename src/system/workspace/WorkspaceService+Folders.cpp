/*
 * Opens folders without following links, lists their names in a fixed order and reads the capacity
 * of a volume. openDirectory() descends from "/" one component at a time and keeps each
 * descriptor, then checks every link of that chain again before it hands out the last one. names()
 * works on such an open descriptor, while volume() goes by path. Opening and listing report
 * failure by throwing, whereas volume() leaves the values it could not obtain empty.
 */
#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <core/model/UnicodeText.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/DirectoryStream.hpp>
#include <platform/FileStatus.hpp>
#include <platform/PosixError.hpp>
#include <platform/SystemCall.hpp>
#include <system/workspace/WorkspaceService+Folders.hpp>

namespace sorvel::workspaceFolders {

namespace {

// O_NOFOLLOW guards only the last component of a path, which is why openDirectory() opens one
// component per call.
constexpr int folderFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
constexpr mode_t privateFolderMode = S_IRWXU;

// The components of the path with "." and ".." resolved as text: ".." above the
// root stays at the root, as the kernel would have it.
std::vector<std::string> standardComponents(const std::string& path) {
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        // Without a further "/" find() returns npos, which min() cuts to the path's length;
        // `start` then passes the end and the loop stops.
        const std::size_t end = std::min(path.find('/', start), path.size());
        std::string component = path.substr(start, end - start);
        if (component == "..") {
            if (!components.empty()) {
                components.pop_back();
            }
        } else if (!component.empty() && component != ".") {
            components.push_back(std::move(component));
        }
        start = end + 1;
    }
    return components;
}

bool sameObject(const platform::FileStatus& one, const platform::FileStatus& other) {
    return one.device == other.device && one.inode == other.inode && one.mountID == other.mountID;
}

// The child C of parent P under name N is the directory P names N, and C/.. is P.
bool stepHolds(int parent, int child, const std::string& name) {
    try {
        // If the child was moved elsewhere, its ".." no longer leads to `parent`; if the name was
        // given to another folder, `named` differs from the child. Both must match for the step to
        // hold.
        const UniqueFd up = platform::openAt(child, "..", folderFlags);
        const platform::FileStatus parentStatus = platform::statusOf(parent);
        const platform::FileStatus childStatus = platform::statusOf(child);
        const platform::FileStatus named = platform::statusAt(parent, name);
        const platform::FileStatus upStatus = platform::statusOf(up);
        return sameObject(childStatus, named) && S_ISDIR(named.mode) && sameObject(upStatus, parentStatus);
    } catch (const platform::SystemCallError&) {
        // A call that fails proves nothing, so the step counts as broken.
        return false;
    }
}

bool isASCII(std::string_view name) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast.
    return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

struct Entry {
    std::string name;
    // The composed text form when it differs from the bytes; empty otherwise (a
    // name is never empty), so that the common ASCII name costs no copy.
    std::string key;

    std::string_view sortKey() const noexcept { return key.empty() ? std::string_view(name) : key; }
};

} // namespace

UniqueFd openDirectory(const URL& url, bool create) {
    return openDirectory(url, create, {});
}

UniqueFd openDirectory(const URL& url, bool create, const std::function<void()>& beforeProof) {
    const std::vector<std::string> components = standardComponents(url.path());
    UniqueFd root(platform::retryOnInterrupt([] { return ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!root) {
        throw platform::PosixError(EACCES);
    }
    // Every descriptor of the chain stays open until the chain is proved.
    std::vector<UniqueFd> chain;
    // The extra place is for "/": chain[i] is the parent in which components[i] was opened as
    // chain[i + 1].
    chain.reserve(components.size() + 1);
    chain.push_back(std::move(root));
    for (const std::string& component : components) {
        const int parent = chain.back().get();
        if (create) {
            // EEXIST is accepted even when the name belongs to a file or a link; the open below
            // then refuses it.
            if (::mkdirat(parent, component.c_str(), privateFolderMode) != 0 && errno != EEXIST) {
                throw platform::PosixError(errno);
            }
        }
        UniqueFd child(
            platform::retryOnInterrupt([&] { return ::openat(parent, component.c_str(), folderFlags); }));
        if (!child) {
            throw platform::PosixError(errno);
        }
        chain.push_back(std::move(child));
    }
    // Runs after the descent and before the proof, so a change it makes to the path is seen by the
    // checks below.
    if (beforeProof) {
        beforeProof();
    }
    // For /a/b this proves a within "/" and then b within a. A folder moved or replaced during the
    // descent ends in ESTALE.
    for (std::size_t index = 0; index < components.size(); ++index) {
        if (!stepHolds(chain[index].get(), chain[index + 1].get(), components[index])) {
            throw platform::PosixError(ESTALE);
        }
    }
    // The other descriptors close with `chain`. A path without components returns "/" itself.
    return std::move(chain.back());
}

std::vector<std::string> names(int directoryFd) {
    std::vector<Entry> entries;
    try {
        platform::DirectoryStream stream = platform::DirectoryStream::over(directoryFd);
        while (const auto name = stream.next()) {
            if (*name == "." || *name == "..") {
                continue;
            }
            // Exactly maximumEntries names are accepted; one more throws, so a caller never gets a
            // shortened list. "." and ".." do not count.
            if (entries.size() == maximumEntries) {
                throw platform::PosixError(EFBIG);
            }
            Entry entry{std::string(*name), {}};
            if (!isASCII(*name)) {
                // Invalid bytes are replaced first, so that composing works on valid text. The key
                // serves only for sorting.
                entry.key = unicode::composed(unicode::replacingInvalidUTF8(*name));
            }
            entries.push_back(std::move(entry));
        }
    } catch (const platform::SystemCallError&) {
        throw platform::PosixError(EIO);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& one, const Entry& other) {
        const int order = one.sortKey().compare(other.sortKey());
        // Two names can share a key, such as "é" stored as one character or as "e" with an accent;
        // their bytes then decide, which keeps the order independent of the directory's.
        return order != 0 ? order < 0 : one.name < other.name;
    });
    std::vector<std::string> sorted;
    sorted.reserve(entries.size());
    for (Entry& entry : entries) {
        // The original bytes are returned, not the key, because later calls must find the entry
        // under its exact name.
        sorted.push_back(std::move(entry.name));
    }
    return sorted;
}

VolumeCapacity volume(const URL& url) noexcept {
    struct statvfs buffer {};
    const std::string path = url.path();
    if (platform::retryOnInterrupt([&] { return ::statvfs(path.c_str(), &buffer); }) != 0) {
        return {};
    }
    VolumeCapacity capacity;
    std::uint64_t product = 0;
    // f_frsize is the unit of both block counts: 1000 blocks of 4096 bytes give 4096000. A product
    // beyond 64 bits leaves just that one value empty.
    if (!__builtin_mul_overflow(static_cast<std::uint64_t>(buffer.f_blocks),
                                static_cast<std::uint64_t>(buffer.f_frsize), &product)) {
        capacity.total = product;
    }
    // f_bavail counts the blocks open to ordinary users, without those reserved for root.
    if (!__builtin_mul_overflow(static_cast<std::uint64_t>(buffer.f_bavail),
                                static_cast<std::uint64_t>(buffer.f_frsize), &product)) {
        capacity.available = product;
    }
    return capacity;
}

} // namespace sorvel::workspaceFolders
