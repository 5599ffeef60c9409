#pragma once

// Fixed places and limits of the uninstaller, and the data folders below a Library
// folder. There is no settings file: currentUser() computes the values anew.

#include <optional>
#include <string>
#include <vector>

#include <core/model/SorvelProductIdentity.hpp>
#include <core/model/URL.hpp>

namespace sorvel {

struct ScanConfiguration {
    // Every URL is standardised (lexically, links unresolved), a negative depth
    // becomes 0 and a count below 1 becomes 1. Never fails.
    ScanConfiguration(std::vector<URL> applicationRoots, URL libraryURL, std::vector<URL> protectedURLs,
                      std::string ownBundleIdentifier, int maxApplicationDepth, int maxEnumerationCount);

    // "/Applications" then "~/Applications", "~/Library", the running program's
    // folder as the one protected URL (none when it cannot be read), depth 3 and
    // 100,000 entries.
    static ScanConfiguration currentUser();

    std::vector<URL> applicationRoots;
    URL libraryURL;
    std::vector<URL> protectedURLs;
    std::string ownBundleIdentifier;
    int maxApplicationDepth;
    int maxEnumerationCount;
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

struct StoragePaths {
    URL libraryURL;

    // The data folder: history.json, ownership.json and exclusions.json.
    URL directory() const { return libraryURL.appendingPathComponent("Application Support/Sorvel", true); }
    // The former product's data folder: read, never written.
    URL legacyDirectory() const {
        return libraryURL.appendingPathComponent("Application Support/Zelto", true);
    }
};

} // namespace sorvel
