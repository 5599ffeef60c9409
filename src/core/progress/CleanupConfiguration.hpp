#pragma once

// The limits and places of the cleanup engine for one user: home, Library and
// temporary folders, the application folders, the traversal limits and the minimum
// ages. An immutable value; the initialiser normalises every URL lexically and
// clamps every limit, so no reader needs to check them again.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/URL.hpp>

namespace sorvel {

class CleanupConfiguration {
public:
    using Age = std::chrono::duration<double>;

    static constexpr Age cacheMinimumAgeFloor{2'592'000.0};   // 30 days
    static constexpr Age temporaryMinimumAgeFloor{604'800.0}; // 7 days
    static constexpr Age logMinimumAgeFloor{604'800.0};       // 7 days

    // Counts below 1 become 1; ages below their floor, or not a number, become the floor.
    CleanupConfiguration(const URL& homeURL, const URL& libraryURL, const URL& temporaryURL,
                         const std::vector<URL>& applicationRoots, std::int64_t maxEnumerationCount,
                         std::int64_t maxDepth, Age cacheMinimumAge, Age temporaryMinimumAge,
                         Age logMinimumAge, std::optional<std::string> denoDirectory);

    // The production value for the logged-in user, read afresh from the account, the
    // environment and the file system on every call. Never fails.
    static CleanupConfiguration currentUser();

    // The temporary folder to clean for a candidate path: its real path when that is
    // the per-user temporary folder, else unusableTemporaryPath.
    static URL verifiedTemporaryURL(std::string_view candidatePath);

    Age logMinimumAge() const noexcept { return m_logMinimumAge; }
    // DENO_DIR as set; an empty text is kept and means the same as absent.
    const std::optional<std::string>& denoDirectory() const noexcept { return m_denoDirectory; }
    const URL& homeURL() const noexcept { return m_homeURL; }
    const URL& libraryURL() const noexcept { return m_libraryURL; }
    const URL& temporaryURL() const noexcept { return m_temporaryURL; }
    const std::vector<URL>& applicationRoots() const noexcept { return m_applicationRoots; }
    std::int64_t maxEnumerationCount() const noexcept { return m_maxEnumerationCount; }
    std::int64_t maxDepth() const noexcept { return m_maxDepth; }
    Age cacheMinimumAge() const noexcept { return m_cacheMinimumAge; }
    Age temporaryMinimumAge() const noexcept { return m_temporaryMinimumAge; }

    // The URLs of the recipe catalog's roots for this configuration, in the catalog's
    // order, duplicates kept.
    std::vector<URL> scanRoots() const;

private:
    Age m_logMinimumAge;
    std::optional<std::string> m_denoDirectory;
    URL m_homeURL;
    URL m_libraryURL;
    URL m_temporaryURL;
    std::vector<URL> m_applicationRoots;
    std::int64_t m_maxEnumerationCount;
    std::int64_t m_maxDepth;
    Age m_cacheMinimumAge;
    Age m_temporaryMinimumAge;
};

// Stands in for the temporary folder when the real one cannot be verified: inside the
// system's root-owned empty folder, naming nothing that exists.
inline constexpr std::string_view unusableTemporaryPath = "/private/var/empty/sorvel-unavailable-temp";

// Whether a resolved path is a per-user temporary folder: below
// "/private/var/folders/" and named "T". Purely textual; never holds on Linux.
bool isUserTemporaryFolder(std::string_view resolvedPath);

} // namespace sorvel
