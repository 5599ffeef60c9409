/*
 * Checks how a cleanup configuration turns its inputs into limits and ages with a floor, lexically
 * normal URLs, and folder roles derived from the home, the Library folder and the XDG variables.
 * The value is built in two ways: by a constructor with explicit arguments, and by currentUser(),
 * which reads the process environment or a lookup passed in. Resolving links, and the length limit
 * on the result, is tested on real folders. Helper classes build paths too long for one call and
 * put changed environment variables back when their scope ends.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/policy/PathSpelling.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <platform/RealPath.hpp>
#include <platform/UniqueFd.hpp>
#include <support/LinkTargetRoom.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_configuration_test {
namespace {

using Age = CleanupConfiguration::Age;
// Seconds in a day; the ages are passed in and read back through count() in seconds.
constexpr double day = 86'400.0;

// Fixes the folders and leaves out application roots and a Deno folder, so a test that uses it
// varies nothing but the limits and ages.
CleanupConfiguration configuration(std::int64_t count, std::int64_t depth, double cacheAge,
                                   double temporaryAge, double logAge) {
    return CleanupConfiguration(URL::fileURL("/Users/u", true), URL::fileURL("/Users/u/Library", true),
                                URL::fileURL("/t", true), {}, count, depth, Age(cacheAge), Age(temporaryAge),
                                Age(logAge), std::nullopt);
}

// Each limit has a floor of 1, the cache age a floor of 30 days, and the temporary and log ages a
// floor of 7 days; larger values pass unchanged. NaN must end at the floor too, which a careless
// comparison would miss, because every ordered comparison with NaN is false.
TEST(CleanupConfiguration, ClampsLimitsAndAges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::int64_t count, depth;
        double cacheAge, temporaryAge, logAge;
        std::int64_t expectedCount, expectedDepth;
        double expectedCache, expectedTemporary, expectedLog;
    };
    // In the first row a cache age of 60 seconds rises to 30 days and a temporary age of 10
    // seconds to 7 days, while the log age of 10 days is above its floor and stays. The third row
    // sits exactly on every floor and must come back as it went in.
    const std::vector<Case> cases = {
        {0, 0, 60, 10, 10 * day, 1, 1, 30 * day, 7 * day, 10 * day},
        {-5, -1, nan, nan, nan, 1, 1, 30 * day, 7 * day, 7 * day},
        {1, 1, 30 * day, 7 * day, 7 * day, 1, 1, 30 * day, 7 * day, 7 * day},
        {250'000, 64, 31 * day, 8 * day, -day, 250'000, 64, 31 * day, 8 * day, 7 * day},
    };
    for (const auto& c : cases) {
        const auto value = configuration(c.count, c.depth, c.cacheAge, c.temporaryAge, c.logAge);
        EXPECT_EQ(value.maxEnumerationCount(), c.expectedCount) << c.count;
        EXPECT_EQ(value.maxDepth(), c.expectedDepth) << c.depth;
        // Exact equality of doubles is sound here because whole multiples of 86,400 of this size
        // are represented without rounding.
        EXPECT_EQ(value.cacheMinimumAge().count(), c.expectedCache) << c.cacheAge;
        EXPECT_EQ(value.temporaryMinimumAge().count(), c.expectedTemporary) << c.temporaryAge;
        EXPECT_EQ(value.logMinimumAge().count(), c.expectedLog) << c.logAge;
    }
}

// Normalising works on the spelling alone, so none of these folders has to exist:
// "/Users/u/./x/.." becomes "/Users/u" and "/a/../tmp/T/" becomes "/tmp/T".
TEST(CleanupConfiguration, NormalisesEveryURLLexically) {
    const CleanupConfiguration value(URL::fileURL("/Users/u/./x/.."), URL::fileURL("/Users/u/Library/", true),
                                     URL::fileURL("/a/../tmp/T/"),
                                     {URL::fileURL("/Users/u/Applications/./"),
                                      URL::fileURL("/Applications", true), URL::fileURL("/b/c/..")},
                                     5, 5, Age(0), Age(0), Age(0), std::string(""));
    EXPECT_EQ(value.homeURL(), URL::fileURL("/Users/u"));
    EXPECT_EQ(value.libraryURL(), URL::fileURL("/Users/u/Library"));
    EXPECT_EQ(value.temporaryURL(), URL::fileURL("/tmp/T"));
    // The roots keep the order in which they were given, since comparing vectors is sensitive to
    // order; "/b/c/.." ends as "/b".
    EXPECT_EQ(value.applicationRoots(),
              (std::vector<URL>{URL::fileURL("/Users/u/Applications"), URL::fileURL("/Applications"),
                                URL::fileURL("/b")}));
    EXPECT_EQ(value.denoDirectory(), std::optional<std::string>(""));
}

// The check takes a path that is already resolved and looks at its spelling: it must lie below
// "/private/var/folders" and its last component must be exactly "T". The prefix has to end at a
// component boundary, so "foldersX" fails, and the last name is compared with case, so "t" fails.
TEST(CleanupConfiguration, AcceptsOnlyThePerUserTemporaryFolder) {
    struct Case {
        const char* resolved;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"/private/var/folders/ab/cdef/T", true},
        {"/private/var/folders/ab/cdef/C", false},
        {"/private/tmp", false},
        {"/var/folders/ab/cdef/T", false}, // unresolved spelling
        {"/private/var/folders", false},
        {"/private/var/foldersX/ab/T", false},
        {"/private/var/folders/ab/cdef/TT", false},
        {"/private/var/folders/ab/cdef/t", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isUserTemporaryFolder(c.resolved), c.accepted) << c.resolved;
    }
}

// Being a real, existing folder is not enough. The first candidate exists and the second is a link
// to it, yet both are replaced, because what they resolve to is not a per-user temporary folder;
// the others are missing, shared or not absolute.
TEST(CleanupConfiguration, UnverifiedTemporaryFolderIsReplacedByTheUnusablePath) {
    const test::TemporaryFolder folder;
    test::makeFolder(folder / "T");
    test::makeSymlink(folder / "T", folder / "link");
    const URL unusable = URL::fileURL(unusableTemporaryPath);
    for (const std::string& candidate : {folder / "T", folder / "link", folder / "missing/T",
                                         std::string("/tmp"), std::string(""), std::string("relative/T")}) {
        EXPECT_EQ(PathSpelling::lexicalURL(CleanupConfiguration::verifiedTemporaryURL(candidate)), unusable)
            << candidate;
    }
}

// A chain of nested folders built one component at a time, so that its full path
// may exceed what a path-taking call accepts; removed the same way.
class DeepFolder {
public:
    // Each folder is made relative to the descriptor of its parent, so the kernel sees one short
    // name per call and the full length never meets a path limit. Unless the base already has
    // totalLength bytes, at least two bytes must be left to fill, one for "/" and one for a name.
    DeepFolder(const std::string& base, std::size_t totalLength) : m_path(base) {
        m_fds.emplace_back(::open(base.c_str(), O_DIRECTORY | O_CLOEXEC));
        while (m_path.size() < totalLength) {
            // Never leave a single byte to fill: a component needs its "/" and one more.
            const std::size_t remaining = totalLength - m_path.size();
            // A name of at most 200 bytes stays below the usual limit of 255 bytes for one
            // component.
            std::size_t length = std::min<std::size_t>(remaining - 1, 200);
            // With 202 bytes remaining, a name of 200 and its "/" would leave 1. Shortening the
            // name to 199 leaves 2, which the next round fills with "/" and a one-byte name, so
            // the path ends at exactly totalLength.
            if (remaining - (length + 1) == 1) {
                --length;
            }
            const std::string name(length, 'd');
            if (::mkdirat(m_fds.back().get(), name.c_str(), 0755) != 0) {
                throw std::runtime_error("mkdirat");
            }
            m_names.push_back(name);
            // The new folder becomes the parent for the next round. The list of descriptors stays
            // one longer than the list of names, and m_fds[i] is the parent of m_names[i].
            m_fds.emplace_back(
                ::openat(m_fds.back().get(), name.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            m_path += "/" + name;
        }
    }
    ~DeepFolder() {
        // Folders go from the deepest up, because AT_REMOVEDIR removes a folder only when it is
        // empty. Dropping the last descriptor first closes the folder about to be removed and
        // leaves its parent at the back, which is the one unlinkat needs. Counting down to 1 and
        // using i - 1 keeps the unsigned index from wrapping.
        for (std::size_t i = m_names.size(); i > 0; --i) {
            m_fds.pop_back();
            ::unlinkat(m_fds.back().get(), m_names[i - 1].c_str(), AT_REMOVEDIR);
        }
    }
    const std::string& path() const noexcept { return m_path; }

private:
    std::string m_path;
    std::vector<std::string> m_names;
    std::vector<UniqueFd> m_fds;
};

TEST(RealPath, ResolvesLinksAndRefusesOverlongResults) {
    const test::TemporaryFolder folder;
    test::makeFolder(folder / "real");
    test::makeSymlink(folder / "real", folder / "link");
    // The expected value is built from the temporary folder's own path, so this holds only if that
    // path is free of links itself.
    EXPECT_EQ(platform::realPath(folder / "link/."), folder / "real");
    EXPECT_EQ(platform::realPath(folder / "missing"), std::nullopt);
    EXPECT_EQ(platform::realPath(""), std::nullopt);
    // The explicit length of 7 keeps the zero byte inside the string. Passed on as a C string it
    // would end there and resolve "/tmp", a different path from the one asked for.
    EXPECT_EQ(platform::realPath(std::string("/tmp\0/x", 7)), std::nullopt);

    struct Case {
        std::size_t length;
        bool accepted;
    };
    // The longest accepted result has 1,023 bytes and 1,024 is the first refused. A length of
    // 5,000 also exceeds the 4,096 bytes Linux takes for a path in one call.
    for (const auto& c : {Case{1023, true}, Case{1024, false}, Case{5000, false}}) {
        const DeepFolder deep(folder.path(), c.length);
        ASSERT_EQ(deep.path().size(), c.length);
        const auto resolved = platform::realPath(deep.path());
        EXPECT_EQ(resolved.has_value(), c.accepted) << c.length;
        if (resolved) {
            // The chain holds no links, so an accepted path must resolve to itself.
            EXPECT_EQ(*resolved, deep.path());
        }
        // A short spelling whose real path is long is held to the same limit, where the
        // file system keeps a link that long (XFS keeps none of 1,024 bytes).
        if (c.length < 4096 && !test::recordSkip(test::linkTargetRefusal(folder.path(), c.length))) {
            // Lengths 1,023 and 1,024 can get here; 5,000 is held back by the test above. The link
            // is removed again at the end of the block because the next length uses the same name.
            test::makeSymlink(deep.path(), folder / "deep-link");
            EXPECT_EQ(platform::realPath(folder / "deep-link").has_value(), c.accepted) << c.length;
            ::unlink((folder / "deep-link").c_str());
        }
    }
}

// Sets an environment variable for one scope and restores the earlier value.
class EnvironmentValue {
public:
    EnvironmentValue(const char* key, std::optional<std::string> value) : m_key(key) {
        // The earlier value is copied before the first change, since a later setenv or unsetenv
        // may invalidate the pointer getenv returned.
        if (const char* earlier = std::getenv(key)) {
            m_earlier = earlier;
        }
        set(value);
    }
    ~EnvironmentValue() { set(m_earlier); }

private:
    // An absent value unsets the variable instead of setting it empty, so a variable that did not
    // exist before is gone again after the destructor.
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(m_key, value->c_str(), 1);
        } else {
            ::unsetenv(m_key);
        }
    }
    // Kept as a pointer and used again in the destructor, so the key must outlive this object; the
    // string literals passed here do.
    const char* m_key;
    std::optional<std::string> m_earlier;
};

TEST(CleanupConfiguration, CurrentUserReadsTheAccountAndTheEnvironment) {
    const test::TemporaryFolder folder;
    test::makeFolder(folder / "T");
    struct Case {
        std::optional<std::string> tmpdir;
        std::optional<std::string> deno;
    };
    for (const auto& c :
         {Case{"/tmp", std::nullopt}, Case{folder / "T", ""}, Case{std::nullopt, "/opt/deno"}}) {
        // Both objects live for one round of the loop, so the next case starts from the original
        // environment. They must exist before currentUser() reads it.
        const EnvironmentValue tmpdir("TMPDIR", c.tmpdir);
        const EnvironmentValue deno("DENO_DIR", c.deno);
        const auto value = CleanupConfiguration::currentUser();
        const URL home = PathSpelling::lexicalURL(currentHomeFolder());
        EXPECT_EQ(value.homeURL(), home);
        EXPECT_EQ(value.libraryURL(), home.appendingPathComponent("Library"));
        // Spelled out here instead of using the constant, so a change to the constant's text shows
        // up as a failure. An existing folder in TMPDIR and an unset TMPDIR end at the same path.
        EXPECT_EQ(value.temporaryURL(), URL::fileURL("/private/var/empty/sorvel-unavailable-temp"));
        EXPECT_EQ(value.applicationRoots(), (std::vector<URL>{URL::fileURL("/Applications"),
                                                              home.appendingPathComponent("Applications")}));
        EXPECT_EQ(value.denoDirectory(), c.deno);
        EXPECT_EQ(value.maxEnumerationCount(), 250'000);
        EXPECT_EQ(value.maxDepth(), 64);
        EXPECT_EQ(value.cacheMinimumAge().count(), 30 * day);
        EXPECT_EQ(value.temporaryMinimumAge().count(), 7 * day);
        EXPECT_EQ(value.logMinimumAge().count(), 7 * day);
    }
}

// An environment of exactly these variables.
platform::EnvironmentLookup environmentOf(std::map<std::string, std::string> values) {
    // The lookup owns its map and can be used after this function returns. A key that is not in
    // the map counts as unset; it does not fall back to the process environment.
    return [values = std::move(values)](const std::string& key) -> std::optional<std::string> {
        const auto found = values.find(key);
        return found != values.end() ? std::optional(found->second) : std::nullopt;
    };
}

// Reduces URLs to their paths, so that lists can be compared with plain strings in order.
std::vector<std::string> paths(const std::vector<URL>& urls) {
    std::vector<std::string> result;
    for (const URL& url : urls) {
        result.push_back(url.path());
    }
    return result;
}

// Every role of the production value, for the XDG variables unset, set to absolute
// folders and set to unusable values; the rest of the value is as on macOS.
TEST(CleanupConfiguration, CurrentUserPutsEveryRoleWhereThisPlatformKeepsIt) {
    const std::string home = PathSpelling::lexicalURL(currentHomeFolder()).path();
    // For a home of "/" the prefix is empty, so that adding "/.cache" gives "/.cache" and not
    // "//.cache".
    const std::string prefix = home == "/" ? std::string() : home;
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::string cache, data, config;
    };
    // "/srv/c/" and "/srv/./e" show that accepted values are normalised. "data" and "~/.config"
    // are both relative, as nothing expands the tilde, and fall back to the defaults below the
    // home. XDG_STATE_HOME is set once, and none of the expected folders lies below it.
    const std::vector<Case> cases = {
        {"unset", {}, prefix + "/.cache", prefix + "/.local/share", prefix + "/.config"},
        {"absolute",
         {{"XDG_CACHE_HOME", "/srv/c/"},
          {"XDG_DATA_HOME", "/srv/d"},
          {"XDG_CONFIG_HOME", "/srv/./e"},
          {"XDG_STATE_HOME", "/srv/s"}},
         "/srv/c",
         "/srv/d",
         "/srv/e"},
        {"unusable",
         {{"XDG_CACHE_HOME", ""}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "~/.config"}},
         prefix + "/.cache",
         prefix + "/.local/share",
         prefix + "/.config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto environment = c.environment;
        environment["DENO_DIR"] = "/opt/deno";
        environment["TMPDIR"] = "/tmp";
        const auto value = CleanupConfiguration::currentUser(environmentOf(environment));
        const std::string library = prefix + "/Library";
        EXPECT_EQ(value.homeURL().path(), home);
        EXPECT_EQ(value.libraryURL().path(), library);
        EXPECT_EQ(value.temporaryURL(), URL::fileURL(unusableTemporaryPath));
        EXPECT_EQ(value.denoDirectory(), std::optional<std::string>("/opt/deno"));
        EXPECT_EQ(value.cachesURL().path(), c.cache);
        // The logs stay below the Library folder even when the XDG variables point elsewhere; only
        // the roles built from the cache, data and config folders move with them.
        EXPECT_EQ(value.logsURL().path(), library + "/Logs");
        EXPECT_EQ(value.pnpmHomeURL().path(), c.data + "/pnpm");
        EXPECT_EQ(value.applicationDataURL().path(), c.data);
        // Chrome and Brave follow the config folder, the two Arc entries stay below the Library
        // folder, and Firefox hangs directly off the home, so no variable moves it.
        EXPECT_EQ(paths({value.browserBaseURLs().begin(), value.browserBaseURLs().end()}),
                  (std::vector<std::string>{
                      c.config + "/google-chrome", c.config + "/BraveSoftware/Brave-Browser",
                      library + "/Application Support/Arc", library + "/Application Support/Arc/User Data",
                      prefix + "/.mozilla/firefox"}));
        EXPECT_EQ(paths(value.ownFolders()),
                  (std::vector<std::string>{c.data + "/Sorvel", c.data + "/SorvelStartupControl",
                                            c.cache + "/Sorvel", c.config + "/Sorvel",
                                            library + "/Application Support/Zelto"}));
        EXPECT_EQ(value.applicationRoots(),
                  (std::vector<URL>{URL::fileURL("/Applications"), URL::fileURL(prefix + "/Applications")}));
        EXPECT_EQ(value.maxEnumerationCount(), 250'000);
        EXPECT_EQ(value.maxDepth(), 64);
        EXPECT_EQ(value.cacheMinimumAge().count(), 30 * day);
    }
}

// The constructor the tests use keeps every role below the Library folder.
TEST(CleanupConfiguration, TheLibraryShapedValueKeepsEveryRoleBelowTheLibrary) {
    // The limits and ages do not matter here; the zeros are raised to their floors.
    const auto value = configuration(1, 1, 0, 0, 0);
    const std::string library = "/Users/u/Library";
    EXPECT_EQ(value.cachesURL().path(), library + "/Caches");
    EXPECT_EQ(value.logsURL().path(), library + "/Logs");
    EXPECT_EQ(value.pnpmHomeURL().path(), library + "/pnpm");
    EXPECT_EQ(value.applicationDataURL().path(), library + "/Application Support");
    EXPECT_EQ(paths({value.browserBaseURLs().begin(), value.browserBaseURLs().end()}),
              (std::vector<std::string>{library + "/Application Support/Google/Chrome",
                                        library + "/Application Support/BraveSoftware/Brave-Browser",
                                        library + "/Application Support/Arc",
                                        library + "/Application Support/Arc/User Data",
                                        library + "/Application Support/Firefox/Profiles"}));
    EXPECT_EQ(paths(value.ownFolders()),
              (std::vector<std::string>{library + "/Application Support/Sorvel",
                                        library + "/Application Support/SorvelStartupControl",
                                        library + "/Caches/Sorvel", library + "/Preferences/Sorvel",
                                        library + "/Application Support/Zelto"}));
}

} // namespace
} // namespace sorvel::cleanup_configuration_test

namespace sorvel::cleanup_configuration_test {
namespace {

// A cache folder set to the home or above it would make every old folder of the home
// a cache the catalog offers; the caches root stays the home's ".cache" then, while
// Sorvel's own cache folder follows the variable like every program's.
TEST(CleanupConfiguration, ACacheFolderThatHoldsTheHomeIsNotTheCachesRoot) {
    const URL home = URL::fileURL("/home/u", true);
    const URL library = home.appendingPathComponent("Library", true);
    struct Case {
        const char* cache;
        const char* root;
    };
    // The decision needs whole components after normalising. "/home/u/x/.." is the home itself and
    // "/home" and "/" hold it, so all three fall back, while "/home/uu" merely begins with the
    // same letters and is kept.
    for (const Case& c : {Case{"/home/u", "/home/u/.cache"}, Case{"/home/u/", "/home/u/.cache"},
                          Case{"/home/u/x/..", "/home/u/.cache"}, Case{"/home", "/home/u/.cache"},
                          Case{"/", "/home/u/.cache"}, Case{"/home/u/.cache", "/home/u/.cache"},
                          Case{"/home/u/cache", "/home/u/cache"}, Case{"/home/uu", "/home/uu"},
                          Case{"/run/user/1000/cache", "/run/user/1000/cache"}}) {
        const platform::BaseFolders folders{c.cache, "/home/u/.local/share", "/home/u/.config",
                                            "/home/u/.local/state"};
        const CleanupFolders value = CleanupFolders::forBaseFolders(home, library, folders);
        EXPECT_EQ(PathSpelling::lexicalURL(value.caches).path(), c.root) << c.cache;
    }
}

} // namespace
} // namespace sorvel::cleanup_configuration_test
