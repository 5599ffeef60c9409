#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#include <core/model/URL.hpp>
#include <core/stores/StoreFiles.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>
#include <system/update/FileUpdatePolicyCache.hpp>

namespace sorvel {

namespace {

// Every missing folder on the way, with the default mode.
void createFolders(const std::string& folder) {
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
        const int code = errno;
        if (code == ENOENT) {
            return std::nullopt;
        }
        throw platform::SystemCallError("open", code, m_path);
    }
    if (!S_ISREG(platform::statusOf(fd).mode)) {
        throw platform::SystemCallError("open", EINVAL, m_path);
    }
    const std::string bytes = platform::readUpTo(fd.get(), UpdatePolicy::maximumBytes);
    if (bytes.size() > UpdatePolicy::maximumBytes) {
        throw UpdatePolicyError::payloadTooLarge();
    }
    return UpdatePolicyDocument::decodeCached(bytes);
}

void FileUpdatePolicyCache::save(const CachedUpdatePolicy& entry) {
    const std::lock_guard lock(m_mutex);
    const std::string bytes = StoreFiles::encode(toJson(entry));
    if (bytes.size() > UpdatePolicy::maximumBytes) {
        throw UpdatePolicyError::payloadTooLarge();
    }
    const auto slash = m_path.rfind('/');
    const std::string folder = slash == 0 ? std::string("/") : m_path.substr(0, slash);
    createFolders(folder);
    StoreFiles::writeAtomically(URL::fileURL(folder, true), m_path.substr(slash + 1), bytes);
}

} // namespace sorvel
