/*
 * Turns a user's home, base folders and environment into the normalised, clamped value the cleanup
 * engine reads its places and limits from. currentUser() finds the home and its base folders and
 * hands them to cleanupConfigurationForUser(), which checks the temporary folder, picks the
 * folders by role and calls the constructor. The constructor's initialiser list does the
 * normalising and clamping, whichever way the folders were chosen. scanRoots() runs the other way:
 * it gives the finished value to the recipe catalog and keeps the URLs of the roots that come
 * back.
 */
#include <cmath>

#include <core/policy/PathSpelling.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <core/policy/SorvelPlaces.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <core/progress/UserCleanupConfiguration.hpp>
#include <core/recipes/CleanupBrowserRecipes.hpp>
#include <core/recipes/CleanupRecipeCatalog.hpp>
#include <platform/RealPath.hpp>

namespace sorvel {

namespace {

// The closing slash is part of the test: without it a sibling such as "/private/var/folders-old/T"
// would pass as well.
constexpr std::string_view userTemporaryPrefix = "/private/var/folders/";

// Zero and negative limits become 1, while 250'000 stays as it is.
std::int64_t atLeastOne(std::int64_t value) {
    return value > 1 ? value : 1;
}

// A cache age of 86,400 s (one day) becomes 2,592,000 s. The order of the operands matters:
// std::max(value, floor) would hand a NaN back.
CleanupConfiguration::Age atLeast(CleanupConfiguration::Age value, CleanupConfiguration::Age floor) {
    // NaN compares false and so yields the floor.
    return value > floor ? value : floor;
}

std::vector<URL> lexicalURLs(const std::vector<URL>& urls) {
    std::vector<URL> result;
    result.reserve(urls.size());
    for (const auto& url : urls) {
        result.push_back(PathSpelling::lexicalURL(url));
    }
    return result;
}

// Works on its own copy and rewrites the single folders in place through pointers. A URL field
// added to CleanupFolders must be added here too, or it reaches the readers as the caller spelled
// it.
CleanupFolders lexicalFolders(CleanupFolders folders) {
    for (URL* url : {&folders.caches, &folders.logs, &folders.pnpmHome, &folders.applicationData}) {
        *url = PathSpelling::lexicalURL(*url);
    }
    for (URL& url : folders.browserBases) {
        url = PathSpelling::lexicalURL(url);
    }
    folders.ownFolders = lexicalURLs(folders.ownFolders);
    return folders;
}

// Every child of the caches root is a cache to the catalog. A cache folder set to the
// home, or to a folder that holds it, would make every folder of the home (and more)
// a cache to be deleted once old enough; the rules' own default takes its place.
URL cachesRoot(const URL& homeURL, const platform::BaseFolders& baseFolders) {
    // Both sides are normalised before they are compared, since the test below is on text and two
    // spellings of one folder would not match.
    const URL configured = PathSpelling::lexicalURL(URL::fileURL(baseFolders.cache, true));
    const URL home = PathSpelling::lexicalURL(homeURL);
    const std::string folder = configured.path();
    const std::string homePath = home.path();
    // For the home "/home/u", the cache folders "/home/u", "/home" and "/" all give
    // "/home/u/.cache". The added slash keeps "/home/us" from counting as a parent of
    // "/home/user". The root is compared as it is, because "//" would be a prefix of no normal
    // path.
    if (homePath == folder || homePath.starts_with(folder == "/" ? folder : folder + "/")) {
        return home.appendingPathComponent(".cache", true);
    }
    return configured;
}

// The temporary folder the system hands to this user's programs.
std::string temporaryCandidate(const platform::EnvironmentLookup& environment) {
    // An empty TMPDIR counts as unset. The result is just a candidate: verifiedTemporaryURL()
    // decides whether it is used.
    const std::optional<std::string> value = environment("TMPDIR");
    return value && !value->empty() ? *value : std::string("/tmp");
}

} // namespace

// "/private/var/folders/ab/cd/T" passes; "/private/var/folders/ab/cd/T/work" and
// "/private/var/folders/ab/cd/C" do not, as their last component is not "T". The path must be
// resolved beforehand, because nothing here follows links or looks at the disk.
bool isUserTemporaryFolder(std::string_view resolvedPath) {
    return resolvedPath.starts_with(userTemporaryPrefix) &&
           URL::fileURL(resolvedPath, true).lastPathComponent() == "T";
}

CleanupFolders CleanupFolders::underLibrary(const URL& libraryURL) {
    return {.caches = libraryURL.appendingPathComponent("Caches", true),
            .logs = libraryURL.appendingPathComponent("Logs", true),
            .pnpmHome = libraryURL.appendingPathComponent("pnpm", true),
            .applicationData = libraryURL.appendingPathComponent("Application Support", true),
            .browserBases = CleanupBrowserRecipes::libraryBaseURLs(libraryURL),
            .ownFolders = libraryPlaces(libraryURL).all()};
}

CleanupFolders CleanupFolders::forBaseFolders(const URL& homeURL, const URL& libraryURL,
                                              const platform::BaseFolders& baseFolders) {
    // Serves two roles: with the data folder "/home/u/.local/share", applicationData is that
    // folder and pnpmHome is "/home/u/.local/share/pnpm".
    const URL data = URL::fileURL(baseFolders.data, true);
    return {.caches = cachesRoot(homeURL, baseFolders),
            // Programs here write their logs into their own state or cache folders,
            // beside state that is no log; there is no folder of logs alone.
            .logs = libraryURL.appendingPathComponent("Logs", true),
            // pnpm's own default home on this platform.
            .pnpmHome = data.appendingPathComponent("pnpm", true),
            .applicationData = data,
            .browserBases = CleanupBrowserRecipes::platformBaseURLs(homeURL, libraryURL,
                                                                    URL::fileURL(baseFolders.config, true)),
            .ownFolders = sorvelPlaces(homeURL, baseFolders).all()};
}

// The folders by role are derived here, before the other constructor has normalised anything, so
// the Library URL is normalised first for underLibrary().
CleanupConfiguration::CleanupConfiguration(const URL& homeURL, const URL& libraryURL, const URL& temporaryURL,
                                           const std::vector<URL>& applicationRoots,
                                           std::int64_t maxEnumerationCount, std::int64_t maxDepth,
                                           Age cacheMinimumAge, Age temporaryMinimumAge, Age logMinimumAge,
                                           std::optional<std::string> denoDirectory)
    : CleanupConfiguration(homeURL, libraryURL, temporaryURL, applicationRoots, maxEnumerationCount, maxDepth,
                           cacheMinimumAge, temporaryMinimumAge, logMinimumAge, std::move(denoDirectory),
                           CleanupFolders::underLibrary(PathSpelling::lexicalURL(libraryURL))) {
}

// Every other way of building this value ends here, so the limits and URLs are brought into range
// in one place and no setter can undo it. The Deno directory is the exception: it is stored as the
// text it came as.
CleanupConfiguration::CleanupConfiguration(const URL& homeURL, const URL& libraryURL, const URL& temporaryURL,
                                           const std::vector<URL>& applicationRoots,
                                           std::int64_t maxEnumerationCount, std::int64_t maxDepth,
                                           Age cacheMinimumAge, Age temporaryMinimumAge, Age logMinimumAge,
                                           std::optional<std::string> denoDirectory, CleanupFolders folders)
    : m_logMinimumAge(atLeast(logMinimumAge, logMinimumAgeFloor)), m_denoDirectory(std::move(denoDirectory)),
      m_homeURL(PathSpelling::lexicalURL(homeURL)), m_libraryURL(PathSpelling::lexicalURL(libraryURL)),
      m_temporaryURL(PathSpelling::lexicalURL(temporaryURL)), m_folders(lexicalFolders(std::move(folders))),
      m_applicationRoots(lexicalURLs(applicationRoots)),
      m_maxEnumerationCount(atLeastOne(maxEnumerationCount)), m_maxDepth(atLeastOne(maxDepth)),
      m_cacheMinimumAge(atLeast(cacheMinimumAge, cacheMinimumAgeFloor)),
      m_temporaryMinimumAge(atLeast(temporaryMinimumAge, temporaryMinimumAgeFloor)) {
}

URL CleanupConfiguration::verifiedTemporaryURL(std::string_view candidatePath) {
    // The resolved path is both tested and returned, so the folder that was checked is the one
    // that gets used. On macOS "/var/folders/ab/cd/T" resolves to "/private/var/folders/ab/cd/T"
    // and passes. A path that cannot be resolved, or resolves elsewhere, gives
    // unusableTemporaryPath.
    const auto resolved = platform::realPath(candidatePath);
    if (resolved && isUserTemporaryFolder(*resolved)) {
        return URL::fileURL(*resolved, true);
    }
    return URL::fileURL(unusableTemporaryPath, true);
}

std::vector<URL> CleanupConfiguration::scanRoots() const {
    std::vector<URL> urls;
    for (auto& root : CleanupRecipeCatalog::roots(*this)) {
        urls.push_back(std::move(root.url));
    }
    return urls;
}

CleanupConfiguration CleanupConfiguration::currentUser() {
    return currentUser(platform::processEnvironment());
}

CleanupConfiguration CleanupConfiguration::currentUser(const platform::EnvironmentLookup& environment) {
    // The home does not come through `environment`: a caller's own lookup changes the base
    // folders, TMPDIR and DENO_DIR, but not whose home is used.
    const URL home = currentHomeFolder();
    return cleanupConfigurationForUser(home, platform::baseFolders(home.path(), environment), environment);
}

CleanupConfiguration cleanupConfigurationForUser(const URL& home, const platform::BaseFolders& folders,
                                                 const platform::EnvironmentLookup& environment) {
    const URL library = home.appendingPathComponent("Library", true);
    // The folders are passed explicitly because the shorter constructor would place them below
    // Library. The ages are the floors themselves and both counts exceed 1, so clamping changes
    // none of them.
    return CleanupConfiguration(
        home, library, CleanupConfiguration::verifiedTemporaryURL(temporaryCandidate(environment)),
        {URL::fileURL("/Applications", true), home.appendingPathComponent("Applications", true)}, 250'000, 64,
        CleanupConfiguration::cacheMinimumAgeFloor, CleanupConfiguration::temporaryMinimumAgeFloor,
        CleanupConfiguration::logMinimumAgeFloor, environment("DENO_DIR"),
        CleanupFolders::forBaseFolders(home, library, folders));
}

} // namespace sorvel
