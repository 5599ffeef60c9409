#pragma once

// Fixed places and limits of the uninstaller, and the stores' data folders. There
// is no settings file: currentUser() computes the values anew.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <core/model/SorvelProductIdentity.hpp>
#include <core/model/URL.hpp>
#include <core/policy/InstalledProgramsReading.hpp>
#include <core/policy/RelatedFolders.hpp>

namespace sorvel {

// The data folder of the stores and the former product's. SorvelPlaces names the
// current user's; a Library folder gives the macOS-shaped pair that the stores'
// own tests use.
class StoragePaths {
public:
    // <Library>/Application Support/Sorvel and <Library>/Application Support/Zelto.
    explicit StoragePaths(const URL& libraryURL);
    StoragePaths(URL directory, URL legacyDirectory);

    // The data folder: history.json, ownership.json and exclusions.json.
    const URL& directory() const noexcept { return m_directory; }
    // The former product's data folder: read, never written.
    const URL& legacyDirectory() const noexcept { return m_legacyDirectory; }

private:
    URL m_directory;
    URL m_legacyDirectory;
};

struct ScanConfiguration {
    // Every URL is standardised (lexically, links unresolved), a negative depth
    // becomes 0 and a count below 1 becomes 1. The data folders are the
    // macOS-shaped pair below the Library folder unless `storage` names others, and
    // so are the folders of applications' files unless `relatedFolders` does.
    // Never fails.
    ScanConfiguration(std::vector<URL> applicationRoots, URL libraryURL, std::vector<URL> protectedURLs,
                      std::string ownBundleIdentifier, int maxApplicationDepth, int maxEnumerationCount,
                      std::optional<StoragePaths> storage = std::nullopt,
                      std::optional<RelatedFolders> relatedFolders = std::nullopt);

    // "/Applications" then "~/Applications", "~/Library", the running program's
    // folder as the one protected URL (none when it cannot be read), depth 3,
    // 100,000 entries, the data folders of currentSorvelPlaces() and applications'
    // files in the XDG base folders of the process environment.
    static ScanConfiguration currentUser();

    std::vector<URL> applicationRoots;
    URL libraryURL;
    std::vector<URL> protectedURLs;
    std::string ownBundleIdentifier;
    int maxApplicationDepth;
    int maxEnumerationCount;
    // Where the stores keep their files; the file policy protects both folders.
    StoragePaths storage;
    // Where applications keep their files.
    RelatedFolders relatedFolders;
    // The programs beside the bundles, which may claim an application's names in the
    // XDG folders: read once by each scan, each preparation and each removal (before its
    // first deletion). None unless the caller sets a reader (the program does), and then
    // no program claims anything.
    std::shared_ptr<const InstalledProgramsReading> installedPrograms;
};

inline constexpr std::string_view defaultOwnBundleIdentifier =
    SorvelProductIdentity::fallbackBundleIdentifier;

// A file URL with "." dropped and ".." applied, keeping whether it names a folder.
URL standardizedFileURL(const URL& url);

// The folder of an executable path, which stands in for the program's application
// bundle; absent for no path, a relative one or one of PATH_MAX bytes or more.
std::optional<URL> programFolderOf(const std::optional<std::string>& executable);
// The running program's folder, read once from /proc/self/exe.
const std::optional<URL>& ownProgramFolder();

// The current user's home folder as the account database reports it, else $HOME.
URL currentHomeFolder();

} // namespace sorvel
