#pragma once

// The one file that keeps the last good update policy and when it was fetched.
//
// Reading never blocks and never follows a link: the file is opened non-blocking
// and without following a final link, must be a regular file, and at most one byte
// more than the limit is read, so a FIFO, a device or a huge file at the cache path
// is an error at once. Writing creates the missing folders and replaces the file
// atomically (0600).
//
// load() and save() run one at a time. Errors: StoreError for the file calls and
// for what is found in the file's place (its code the call's errno, EINVAL for no
// regular file), each naming the file, UpdatePolicyError::payloadTooLarge, and
// DecodingError naming the file for one that is no cache entry.

#include <mutex>
#include <string>

#include <core/update/UpdatePolicy.hpp>

namespace sorvel {

class FileUpdatePolicyCache final : public UpdatePolicyCaching {
public:
    // `path`: the absolute path of the cache file.
    explicit FileUpdatePolicyCache(std::string path) : m_path(std::move(path)) {}

    const std::string& path() const noexcept { return m_path; }

    std::optional<CachedUpdatePolicy> load() override;
    void save(const CachedUpdatePolicy& entry) override;

private:
    const std::string m_path;
    std::mutex m_mutex;
};

} // namespace sorvel
