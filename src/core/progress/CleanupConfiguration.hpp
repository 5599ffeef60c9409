#pragma once

// The limits and places of the cleanup engine for one user: home, Library and
// temporary folders, the application folders, the folders the catalog looks in by
// role, the traversal limits and the minimum ages. An immutable value; the
// initialiser normalises every URL lexically and clamps every limit, so no reader
// needs to check them again.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/URL.hpp>
#include <platform/BaseFolders.hpp>

namespace sorvel {

inline constexpr std::size_t browserLayoutCount = 5;

// The folders the catalog needs, by role. On macOS each lies at a fixed path below
// the Library folder; on this platform programs keep them where the XDG base
// folders say, and a role without a counterpart here keeps its Library path.
struct CleanupFolders {
    // Root 1; holds the default Deno directory and is one of its broad locations.
    URL caches;
    // Root 2.
    URL logs;
    // Root 11: pnpm's home, which holds its store.
    URL pnpmHome;
    // Where programs keep their data (Application Support on macOS).
    URL applicationData;
    // The base folder of each browser layout, in the layouts' order.
    std::array<URL, browserLayoutCount> browserBases;
    // Sorvel's own places: the caches root passes over them.
    std::vector<URL> ownFolders;

    // The macOS-shaped folders below a Library folder, which the tests' fixture
    // homes use: Caches, Logs, pnpm, Application Support and its browser folders,
    // and libraryPlaces() as Sorvel's own.
    static CleanupFolders underLibrary(const URL& libraryURL);
    // Where this platform's programs keep them, for a user with this home and these
    // base folders; Sorvel's own are sorvelPlaces(). Roles without a counterpart
    // here (Logs, the Arc layouts) keep their Library path below `libraryURL`. A
    // cache folder that is the home or holds it is not taken as the caches root:
    // "<home>/.cache" is.
    static CleanupFolders forBaseFolders(const URL& homeURL, const URL& libraryURL,
                                         const platform::BaseFolders& baseFolders);
};

class CleanupConfiguration {
public:
    using Age = std::chrono::duration<double>;

    static constexpr Age cacheMinimumAgeFloor{2'592'000.0};   // 30 days
    static constexpr Age temporaryMinimumAgeFloor{604'800.0}; // 7 days
    static constexpr Age logMinimumAgeFloor{604'800.0};       // 7 days

    // Counts below 1 become 1; ages below their floor, or not a number, become the floor.
    // The folders by role are CleanupFolders::underLibrary(libraryURL).
    CleanupConfiguration(const URL& homeURL, const URL& libraryURL, const URL& temporaryURL,
                         const std::vector<URL>& applicationRoots, std::int64_t maxEnumerationCount,
                         std::int64_t maxDepth, Age cacheMinimumAge, Age temporaryMinimumAge,
                         Age logMinimumAge, std::optional<std::string> denoDirectory);
    CleanupConfiguration(const URL& homeURL, const URL& libraryURL, const URL& temporaryURL,
                         const std::vector<URL>& applicationRoots, std::int64_t maxEnumerationCount,
                         std::int64_t maxDepth, Age cacheMinimumAge, Age temporaryMinimumAge,
                         Age logMinimumAge, std::optional<std::string> denoDirectory, CleanupFolders folders);

    // The production value for the logged-in user, read afresh from the account, the
    // environment and the file system on every call. Never fails. The folders by
    // role are CleanupFolders::forBaseFolders() of the home and the base folders.
    static CleanupConfiguration currentUser();
    // The same with the environment (TMPDIR, DENO_DIR and the XDG variables) read
    // through `environment`, each once.
    static CleanupConfiguration currentUser(const platform::EnvironmentLookup& environment);

    // The temporary folder to clean for a candidate path: its real path when that is
    // the per-user temporary folder, else unusableTemporaryPath.
    static URL verifiedTemporaryURL(std::string_view candidatePath);

    Age logMinimumAge() const noexcept { return m_logMinimumAge; }
    // DENO_DIR as set; an empty text is kept and means the same as absent.
    const std::optional<std::string>& denoDirectory() const noexcept { return m_denoDirectory; }
    const URL& homeURL() const noexcept { return m_homeURL; }
    const URL& libraryURL() const noexcept { return m_libraryURL; }
    const URL& temporaryURL() const noexcept { return m_temporaryURL; }
    const URL& cachesURL() const noexcept { return m_folders.caches; }
    const URL& logsURL() const noexcept { return m_folders.logs; }
    const URL& pnpmHomeURL() const noexcept { return m_folders.pnpmHome; }
    const URL& applicationDataURL() const noexcept { return m_folders.applicationData; }
    const std::array<URL, browserLayoutCount>& browserBaseURLs() const noexcept {
        return m_folders.browserBases;
    }
    const std::vector<URL>& ownFolders() const noexcept { return m_folders.ownFolders; }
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
    CleanupFolders m_folders;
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
