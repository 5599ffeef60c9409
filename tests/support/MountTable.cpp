#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>

#include <support/MountTable.hpp>

namespace sorvel::test {

namespace {

bool isOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

// Which mount an entry lies on; the device stands in where the kernel gives no mount ID.
struct MountIdentity {
    std::uint64_t mount = 0;
    std::uint64_t device = 0;
    bool operator==(const MountIdentity&) const = default;
};

std::optional<MountIdentity> mountIdentityOf(const char* path) {
    struct statx status {};
    if (::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &status) != 0) {
        return std::nullopt;
    }
    const std::uint64_t mount = (status.stx_mask & STATX_MNT_ID) != 0 ? status.stx_mnt_id : 0;
    return MountIdentity{mount, (std::uint64_t{status.stx_dev_major} << 32) | status.stx_dev_minor};
}

// nftw passes no context: one walk at a time per thread.
thread_local MountIdentity walkedMount;
thread_local std::vector<std::string>* mountedEntries = nullptr;

int noteMountedEntry(const char* path, const struct stat*, int type, FTW*) {
    const std::optional<MountIdentity> identity = mountIdentityOf(path);
    if (!identity || *identity == walkedMount) {
        return FTW_CONTINUE;
    }
    mountedEntries->emplace_back(path);
    return type == FTW_D ? FTW_SKIP_SUBTREE : FTW_CONTINUE;
}

} // namespace

std::string decodedMountPath(std::string_view field) {
    std::string path;
    path.reserve(field.size());
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] == '\\' && at + 3 < field.size() && isOctalDigit(field[at + 1]) &&
            isOctalDigit(field[at + 2]) && isOctalDigit(field[at + 3])) {
            path += static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 +
                                      (field[at + 3] - '0'));
            at += 3;
        } else {
            path += field[at];
        }
    }
    return path;
}

std::vector<std::string> mountsBelow(const std::string& folder) {
    std::ifstream table("/proc/self/mountinfo");
    std::vector<std::string> below;
    std::string line;
    while (std::getline(table, line)) {
        // "<id> <parent> <major:minor> <root> <mount point> …": no field holds a raw
        // space, the kernel escapes it.
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (!(fields >> id >> parent >> device >> root >> point)) {
            continue;
        }
        std::string path = decodedMountPath(point);
        if (path == folder || path.starts_with(folder + "/")) {
            below.push_back(std::move(path));
        }
    }
    return below;
}

std::vector<std::string> mountedEntriesBelow(const std::string& folder) {
    const std::optional<MountIdentity> own = mountIdentityOf(folder.c_str());
    if (!own) {
        return {};
    }
    // A folder made in its parent lies on the parent's mount unless something was
    // mounted on the folder itself.
    if (const std::size_t slash = folder.rfind('/'); slash != std::string::npos && folder != "/") {
        const std::string parent = slash == 0 ? std::string("/") : folder.substr(0, slash);
        if (const std::optional<MountIdentity> above = mountIdentityOf(parent.c_str());
            above && *above != *own) {
            return {folder};
        }
    }
    std::vector<std::string> found;
    walkedMount = *own;
    mountedEntries = &found;
    ::nftw(folder.c_str(), noteMountedEntry, 32, FTW_PHYS | FTW_ACTIONRETVAL);
    mountedEntries = nullptr;
    return found;
}

} // namespace sorvel::test
