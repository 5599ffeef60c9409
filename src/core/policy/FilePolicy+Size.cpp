/*
 * Adds up the lengths of the regular files below a path, using an explicit stack of folder
 * listings instead of recursion. Each entry is examined without following links and compared with
 * the top item's device and mount before it is entered or counted. The total is returned only
 * after the whole walk; whatever interrupts it gives no value, not a smaller number.
 */
#include <sys/stat.h>

#include <core/policy/FilePolicy.hpp>
#include <core/policy/LocalFiles.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

// A folder's listing is taken once, when it is pushed. `next` marks where to resume after a
// subfolder has been finished and popped.
struct Folder {
    std::string path;
    std::vector<std::string> names;
    std::size_t next = 0;
};

// The device alone is not enough: a bind mount of the same file system can share its device number
// and differ only in mount.
bool sameMount(const platform::FileStatus& a, const platform::FileStatus& b) {
    return a.device == b.device && a.mountID == b.mountID;
}

std::optional<std::uint64_t> fileSize(const platform::FileStatus& status) {
    // A negative length cast to unsigned would become huge: -1 would turn into UINT64_MAX.
    if (status.size < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.size);
}

} // namespace

std::optional<std::uint64_t> FilePolicy::size(const URL& url, std::stop_token stopToken) const {
    const std::string path = standardizedPath(url);
    platform::FileStatus top;
    try {
        top = LocalFiles::status(path);
    } catch (const platform::SystemCallError&) {
        return std::nullopt;
    }
    if (S_ISREG(top.mode)) {
        return fileSize(top);
    }
    if (!S_ISDIR(top.mode)) {
        // A link, or a special file whose identity cannot be read.
        return std::nullopt;
    }

    // Depth first, each folder's entries right after the folder itself, as the
    // platform's enumerator yields them.
    std::uint64_t total = 0;
    long long visited = 0;
    std::vector<Folder> stack;
    try {
        stack.push_back({path, LocalFiles::directoryEntries(path)});
        while (!stack.empty()) {
            // This reference is valid only until the next push, which may move the stack's
            // storage. The entry's path is therefore built as a separate string, and `next` is
            // advanced, before any subfolder is pushed.
            Folder& folder = stack.back();
            if (folder.next == folder.names.size()) {
                stack.pop_back();
                continue;
            }
            const std::string entry =
                (folder.path == "/" ? std::string() : folder.path) + "/" + folder.names[folder.next++];
            if (stopToken.stop_requested()) {
                return std::nullopt;
            }
            if (++visited > configuration.maxEnumerationCount) {
                return std::nullopt;
            }
            const platform::FileStatus status = LocalFiles::status(entry);
            if (!S_ISREG(status.mode) && !S_ISDIR(status.mode) && !S_ISLNK(status.mode)) {
                return std::nullopt;
            }
            // The measure never crosses into another volume or mount.
            if (!sameMount(status, top)) {
                return std::nullopt;
            }
            if (S_ISDIR(status.mode)) {
                stack.push_back({entry, LocalFiles::directoryEntries(entry)});
                continue;
            }
            // A link inside the folder adds no bytes but has already counted towards the entry
            // limit.
            if (!S_ISREG(status.mode)) {
                continue;
            }
            const std::optional<std::uint64_t> bytes = fileSize(status);
            if (!bytes) {
                return std::nullopt;
            }
            // Compares by subtraction because the sum itself could wrap. With total at UINT64_MAX
            // - 10, a file of 10 bytes still fits and one of 11 gives no value.
            if (*bytes > UINT64_MAX - total) {
                return std::nullopt;
            }
            // A file with several hard links below the folder is added once for each name.
            total += *bytes;
        }
    } catch (const platform::SystemCallError&) {
        // An entry that cannot be examined or listed leaves the measure incomplete.
        return std::nullopt;
    }
    return total;
}

} // namespace sorvel
