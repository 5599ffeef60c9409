#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/progress/CleanupConfiguration.hpp>
#include <core/policy/PathSpelling.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <platform/RealPath.hpp>
#include <platform/UniqueFd.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel {
namespace {

using Age = CleanupConfiguration::Age;
constexpr double day = 86'400.0;

CleanupConfiguration configuration(std::int64_t count, std::int64_t depth, double cacheAge,
                                   double temporaryAge, double logAge) {
    return CleanupConfiguration(URL::fileURL("/Users/u", true), URL::fileURL("/Users/u/Library", true),
                                URL::fileURL("/t", true), {}, count, depth, Age(cacheAge), Age(temporaryAge),
                                Age(logAge), std::nullopt);
}

TEST(CleanupConfiguration, ClampsLimitsAndAges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::int64_t count, depth;
        double cacheAge, temporaryAge, logAge;
        std::int64_t expectedCount, expectedDepth;
        double expectedCache, expectedTemporary, expectedLog;
    };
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
        EXPECT_EQ(value.cacheMinimumAge().count(), c.expectedCache) << c.cacheAge;
        EXPECT_EQ(value.temporaryMinimumAge().count(), c.expectedTemporary) << c.temporaryAge;
        EXPECT_EQ(value.logMinimumAge().count(), c.expectedLog) << c.logAge;
    }
}

TEST(CleanupConfiguration, NormalisesEveryURLLexically) {
    const CleanupConfiguration value(URL::fileURL("/Users/u/./x/.."), URL::fileURL("/Users/u/Library/", true),
                                     URL::fileURL("/a/../tmp/T/"),
                                     {URL::fileURL("/Users/u/Applications/./"),
                                      URL::fileURL("/Applications", true), URL::fileURL("/b/c/..")},
                                     5, 5, Age(0), Age(0), Age(0), std::string(""));
    EXPECT_EQ(value.homeURL(), URL::fileURL("/Users/u"));
    EXPECT_EQ(value.libraryURL(), URL::fileURL("/Users/u/Library"));
    EXPECT_EQ(value.temporaryURL(), URL::fileURL("/tmp/T"));
    EXPECT_EQ(value.applicationRoots(),
              (std::vector<URL>{URL::fileURL("/Users/u/Applications"), URL::fileURL("/Applications"),
                                URL::fileURL("/b")}));
    EXPECT_EQ(value.denoDirectory(), std::optional<std::string>(""));
}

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
    DeepFolder(const std::string& base, std::size_t totalLength) : m_path(base) {
        m_fds.emplace_back(::open(base.c_str(), O_DIRECTORY | O_CLOEXEC));
        while (m_path.size() < totalLength) {
            // Never leave a single byte to fill: a component needs its "/" and one more.
            const std::size_t remaining = totalLength - m_path.size();
            std::size_t length = std::min<std::size_t>(remaining - 1, 200);
            if (remaining - (length + 1) == 1) {
                --length;
            }
            const std::string name(length, 'd');
            if (::mkdirat(m_fds.back().get(), name.c_str(), 0755) != 0) {
                throw std::runtime_error("mkdirat");
            }
            m_names.push_back(name);
            m_fds.emplace_back(
                ::openat(m_fds.back().get(), name.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            m_path += "/" + name;
        }
    }
    ~DeepFolder() {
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
    EXPECT_EQ(platform::realPath(folder / "link/."), folder / "real");
    EXPECT_EQ(platform::realPath(folder / "missing"), std::nullopt);
    EXPECT_EQ(platform::realPath(""), std::nullopt);
    EXPECT_EQ(platform::realPath(std::string("/tmp\0/x", 7)), std::nullopt);

    struct Case {
        std::size_t length;
        bool accepted;
    };
    for (const auto& c : {Case{1023, true}, Case{1024, false}, Case{5000, false}}) {
        const DeepFolder deep(folder.path(), c.length);
        ASSERT_EQ(deep.path().size(), c.length);
        const auto resolved = platform::realPath(deep.path());
        EXPECT_EQ(resolved.has_value(), c.accepted) << c.length;
        if (resolved) {
            EXPECT_EQ(*resolved, deep.path());
        }
        if (c.length < 4096) {
            // A short spelling whose real path is long is held to the same limit.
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
        if (const char* earlier = std::getenv(key)) {
            m_earlier = earlier;
        }
        set(value);
    }
    ~EnvironmentValue() { set(m_earlier); }

private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(m_key, value->c_str(), 1);
        } else {
            ::unsetenv(m_key);
        }
    }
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
        const EnvironmentValue tmpdir("TMPDIR", c.tmpdir);
        const EnvironmentValue deno("DENO_DIR", c.deno);
        const auto value = CleanupConfiguration::currentUser();
        const URL home = PathSpelling::lexicalURL(currentHomeFolder());
        EXPECT_EQ(value.homeURL(), home);
        EXPECT_EQ(value.libraryURL(), home.appendingPathComponent("Library"));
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

} // namespace
} // namespace sorvel
