/*
 * Loads and saves one cached update policy as a JSON file, with m_mutex held for the whole of each
 * call. Both directions apply the same size limit, so save() does not write a file that load()
 * would refuse for its length.
 */
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#include <core/model/URL.hpp>
#include <core/policy/LocalFiles.hpp>
#include <core/stores/StoreError.hpp>
#include <core/stores/StoreFiles.hpp>
#include <core/stores/StoreTexts.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>
#include <system/update/FileUpdatePolicyCache.hpp>

namespace sorvel {

namespace {

// What the cache file must be: a regular file.
const StoreTexts::EntryRule cacheFileRule{.singleLink = false};

// Every missing folder on the way, with the default mode.
void createFolders(const std::string& folder) {
    // The search starts after the leading slash. For "/a/b" the first pass makes "/a"; the second
    // finds no further slash, so the prefix is the whole "/a/b" and the loop ends. EEXIST lets
    // folders already there pass.
    std::size_t position = 0;
    while (position != std::string::npos) {
        position = folder.find('/', position + 1);
        const std::string prefix = folder.substr(0, position);
        if (::mkdir(prefix.c_str(), S_IRWXU | S_IRWXG | S_IRWXO) != 0 && errno != EEXIST) {
            throw platform::SystemCallError("mkdir", errno, prefix);
        }
    }
}

} // namespace

std::optional<CachedUpdatePolicy> FileUpdatePolicyCache::load() {
    const std::lock_guard lock(m_mutex);
    UniqueFd fd(platform::retryOnInterrupt(
        [&] { return ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC); }));
    if (!fd) {
        // Kept at once, since the status call below may overwrite errno.
        const int code = errno;
        // No file yet is the normal state before the first save, so it is no error.
        if (code == ENOENT) {
            return std::nullopt;
        }
        // A link is what O_NOFOLLOW refuses: say so rather than the call's number.
        std::optional<platform::FileStatus> shown;
        try {
            shown = LocalFiles::statusIfPresent(m_path);
        } catch (const platform::SystemCallError&) {
            // The open's own cause says it.
        }
        if (shown && S_ISLNK(shown->mode)) {
            throw StoreError(*StoreTexts::entryRefusal(m_path, *shown, cacheFileRule), code);
        }
        throw StoreTexts::readFailure(m_path, code);
    }
    std::string bytes;
    try {
        const platform::FileStatus status = platform::statusOf(fd);
        if (auto refusal = StoreTexts::entryRefusal(m_path, status, cacheFileRule)) {
            throw StoreError(std::move(*refusal), EINVAL);
        }
        // One byte past the limit may come back, which is how the test below tells a file that is
        // too long from one exactly at the limit.
        bytes = platform::readUpTo(fd.get(), UpdatePolicy::maximumBytes);
    } catch (const platform::SystemCallError& error) {
        throw StoreTexts::readFailure(m_path, error);
    }
    if (bytes.size() > UpdatePolicy::maximumBytes) {
        throw UpdatePolicyError::payloadTooLarge();
    }
    return StoreTexts::decoding(m_path, [&] { return UpdatePolicyDocument::decodeCached(bytes); });
}

void FileUpdatePolicyCache::save(const CachedUpdatePolicy& entry) {
    const std::lock_guard lock(m_mutex);
    // Encoding and the size test come before any folder is made, so an entry that fails here
    // leaves the disk untouched.
    const std::string bytes = StoreFiles::encode(toJson(entry));
    if (bytes.size() > UpdatePolicy::maximumBytes) {
        throw UpdatePolicyError::payloadTooLarge();
    }
    const auto slash = m_path.rfind('/');
    // A file directly under the root has its slash at 0, where substr would give an empty folder.
    // Otherwise "/c/k.json" splits into "/c" and "k.json".
    const std::string folder = slash == 0 ? std::string("/") : m_path.substr(0, slash);
    try {
        createFolders(folder);
    } catch (const platform::SystemCallError& error) {
        throw StoreTexts::writeFailure(m_path, error);
    }
    StoreFiles::writeAtomically(URL::fileURL(folder, true), m_path.substr(slash + 1), bytes);
}

} // namespace sorvel
