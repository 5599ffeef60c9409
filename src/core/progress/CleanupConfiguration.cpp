#include <cmath>
#include <cstdlib>

#include <core/progress/CleanupConfiguration.hpp>
#include <core/recipes/CleanupRecipeCatalog.hpp>
#include <core/policy/PathSpelling.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <platform/RealPath.hpp>

namespace sorvel {

namespace {

constexpr std::string_view userTemporaryPrefix = "/private/var/folders/";

std::int64_t atLeastOne(std::int64_t value) {
    return value > 1 ? value : 1;
}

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

// The temporary folder the system hands to this user's programs.
std::string temporaryCandidate() {
    const char* value = std::getenv("TMPDIR");
    return value != nullptr && value[0] != '\0' ? std::string(value) : std::string("/tmp");
}

std::optional<std::string> environmentValue(const char* key) {
    const char* value = std::getenv(key);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

bool isUserTemporaryFolder(std::string_view resolvedPath) {
    return resolvedPath.starts_with(userTemporaryPrefix) &&
           URL::fileURL(resolvedPath, true).lastPathComponent() == "T";
}

CleanupConfiguration::CleanupConfiguration(const URL& homeURL, const URL& libraryURL, const URL& temporaryURL,
                                           const std::vector<URL>& applicationRoots,
                                           std::int64_t maxEnumerationCount, std::int64_t maxDepth,
                                           Age cacheMinimumAge, Age temporaryMinimumAge, Age logMinimumAge,
                                           std::optional<std::string> denoDirectory)
    : m_logMinimumAge(atLeast(logMinimumAge, logMinimumAgeFloor)), m_denoDirectory(std::move(denoDirectory)),
      m_homeURL(PathSpelling::lexicalURL(homeURL)), m_libraryURL(PathSpelling::lexicalURL(libraryURL)),
      m_temporaryURL(PathSpelling::lexicalURL(temporaryURL)),
      m_applicationRoots(lexicalURLs(applicationRoots)),
      m_maxEnumerationCount(atLeastOne(maxEnumerationCount)), m_maxDepth(atLeastOne(maxDepth)),
      m_cacheMinimumAge(atLeast(cacheMinimumAge, cacheMinimumAgeFloor)),
      m_temporaryMinimumAge(atLeast(temporaryMinimumAge, temporaryMinimumAgeFloor)) {
}

URL CleanupConfiguration::verifiedTemporaryURL(std::string_view candidatePath) {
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
    const URL home = currentHomeFolder();
    return CleanupConfiguration(
        home, home.appendingPathComponent("Library", true), verifiedTemporaryURL(temporaryCandidate()),
        {URL::fileURL("/Applications", true), home.appendingPathComponent("Applications", true)}, 250'000, 64,
        cacheMinimumAgeFloor, temporaryMinimumAgeFloor, logMinimumAgeFloor, environmentValue("DENO_DIR"));
}

} // namespace sorvel
