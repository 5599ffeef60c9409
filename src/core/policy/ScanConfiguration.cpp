/*
 * Gathers the fixed places and limits of a scan into one value and brings its paths to a common
 * lexical form. For the current user, the home comes from the account database, the base folders
 * from the environment and the protected folder from the running executable;
 * scanConfigurationForUser joins them. The constructor normalises roots, limits and storage for
 * every caller, so later code can compare paths without cleaning them first. Links are not
 * resolved in any of this.
 */
#include <algorithm>
#include <climits>
#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

#include <core/policy/PathSpelling.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <core/policy/SorvelPlaces.hpp>
#include <core/policy/UserScanConfiguration.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

std::vector<URL> standardized(std::vector<URL> urls) {
    std::ranges::transform(urls, urls.begin(), standardizedFileURL);
    return urls;
}

} // namespace

std::optional<URL> programFolderOf(const std::optional<std::string>& executable) {
    // PATH_MAX counts the closing null, so a path of PATH_MAX - 1 bytes is the longest accepted.
    // "/opt/tool/bin/tool" gives "/opt/tool/bin".
    if (!executable || !executable->starts_with('/') || executable->size() >= PATH_MAX) {
        return std::nullopt;
    }
    return URL::fileURL(*executable, false).deletingLastPathComponent();
}

const std::optional<URL>& ownProgramFolder() {
    // A function-local static is initialised once even if several threads call together, and a
    // failed read is kept as well: it is not tried again.
    static const std::optional<URL> folder = [] {
        std::optional<std::string> executable;
        try {
            executable = platform::readLink("/proc/self/exe", PATH_MAX);
        } catch (const platform::SystemCallError&) {
            // Unreadable: nothing is protected by this rule.
        }
        return programFolderOf(executable);
    }();
    return folder;
}

URL standardizedFileURL(const URL& url) {
    if (!url.isFileURL()) {
        return url;
    }
    // Read from the URL as given, because the lexical form is not relied on to keep it.
    // "/home/user/Apps/../Games/" becomes the folder "/home/user/Games".
    const bool isDirectory = url.hasDirectoryPath();
    const URL lexical = PathSpelling::lexicalURL(url);
    return isDirectory ? URL::fileURL(lexical.path(), true) : lexical;
}

URL currentHomeFolder() {
    // The entry's strings lie in this buffer, so it must outlive their use. An entry too large for
    // it makes the call fail, and $HOME is used instead.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    // A return of 0 with a null result means that the account has no entry, so both are tested. A
    // relative home is refused here and for $HOME alike; with neither usable, the root stands in.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        return URL::fileURL(result->pw_dir, true);
    }
    const char* home = std::getenv("HOME");
    return URL::fileURL(home != nullptr && home[0] == '/' ? home : "/", true);
}

StoragePaths::StoragePaths(const URL& libraryURL)
    : StoragePaths(libraryURL.appendingPathComponent("Application Support/Sorvel", true),
                   libraryURL.appendingPathComponent("Application Support/Zelto", true)) {
}

StoragePaths::StoragePaths(URL directory, URL legacyDirectory)
    : m_directory(std::move(directory)), m_legacyDirectory(std::move(legacyDirectory)) {
}

// The fallbacks for storage and relatedFolders read the member libraryURL, already standardised,
// not the parameter. This holds only while libraryURL is declared before both, since members are
// initialised in order of declaration. A given relatedFolders is taken as it stands, so its maker
// must normalise it.
ScanConfiguration::ScanConfiguration(std::vector<URL> applicationRoots_, URL libraryURL_,
                                     std::vector<URL> protectedURLs_, std::string ownBundleIdentifier_,
                                     int maxApplicationDepth_, int maxEnumerationCount_,
                                     std::optional<StoragePaths> storage_,
                                     std::optional<RelatedFolders> relatedFolders_)
    : applicationRoots(standardized(std::move(applicationRoots_))),
      libraryURL(standardizedFileURL(libraryURL_)), protectedURLs(standardized(std::move(protectedURLs_))),
      ownBundleIdentifier(std::move(ownBundleIdentifier_)),
      maxApplicationDepth(std::max(maxApplicationDepth_, 0)),
      maxEnumerationCount(std::max(maxEnumerationCount_, 1)),
      storage(storage_ ? StoragePaths(standardizedFileURL(storage_->directory()),
                                      standardizedFileURL(storage_->legacyDirectory()))
                       : StoragePaths(libraryURL)),
      relatedFolders(relatedFolders_ ? std::move(*relatedFolders_)
                                     : RelatedFolders::underLibrary(libraryURL)) {
}

ScanConfiguration ScanConfiguration::currentUser() {
    const URL home = currentHomeFolder();
    return scanConfigurationForUser(home, platform::baseFolders(home.path(), platform::processEnvironment()));
}

// Storage and related folders come from the same home and base folders, so the stores' folders are
// among relatedFolders.ownFolders. Passing different ones would break that. The installed programs
// reader stays unset for the caller to supply.
ScanConfiguration scanConfigurationForUser(const URL& home, const platform::BaseFolders& folders) {
    return ScanConfiguration(
        {URL::fileURL("/Applications", true), home.appendingPathComponent("Applications", true)},
        home.appendingPathComponent("Library", true),
        ownProgramFolder() ? std::vector<URL>{*ownProgramFolder()} : std::vector<URL>{},
        std::string(defaultOwnBundleIdentifier), 3, 100'000, sorvelPlaces(home, folders).storage(),
        RelatedFolders::forBaseFolders(home, folders));
}

} // namespace sorvel
