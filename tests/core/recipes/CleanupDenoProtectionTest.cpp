/*
 * Checks when a cleanup target is refused for the sake of the Deno directory. Each check runs
 * CleanupDenoProtection::validate and turns the result into text, which is empty when the target
 * passes. A target that lies in the directory, equals it or contains it gets the persistent
 * refusal; a configured directory that cannot be confirmed gets the unconfirmed one, and then only
 * for generic cache targets. The fixture works in a real temporary folder, because links and
 * missing folders affect the answer.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include <core/RecipeTestSupport.hpp>
#include <core/recipes/CleanupDenoProtection.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_deno_protection_test {
namespace {

using test::recipeOutcome;

const std::string persistent = "sensitiveData: Каталог Deno содержит постоянные данные и защищён";
// Tied to the genericCache flag: the tests repeat the same target with false and expect it to
// pass.
const std::string unconfirmed = "sensitiveData: Эффективный каталог Deno не подтверждён; общий кэш защищён";

// Gives each test its own temporary home with a Library/Caches folder, plus a folder outside
// Library for unrelated targets.
class CleanupDenoProtectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::makeFolder(temporary / "Library");
        test::makeFolder(caches);
        test::makeFolder(temporary / "elsewhere");
    }

    // Validates one target against a configuration whose home is the temporary folder. The deno
    // argument is the configured directory, and physical is the resolved target as a caller would
    // supply it.
    std::string check(const std::optional<std::string>& deno, const std::string& target, bool genericCache,
                      const std::optional<std::string>& physical = std::nullopt) const {
        const auto configuration = test::configurationAt(temporary.path(), deno);
        // Stays empty unless a test passes a path; validate then has to resolve the target itself.
        std::optional<URL> physicalURL;
        if (physical) {
            physicalURL = URL::fileURL(*physical);
        }
        return recipeOutcome([&] {
            CleanupDenoProtection::validate(URL::fileURL(target), physicalURL, configuration, genericCache);
        });
    }

    test::TemporaryFolder temporary;
    // Initialised from temporary, so it must stay declared after it.
    std::string caches = temporary / "Library/Caches";
};

TEST_F(CleanupDenoProtectionTest, DefaultsToTheDenoFolderOfTheLibraryCaches) {
    // A missing setting and an empty one both mean the default directory. The folder is removed at
    // the end of each round, so the second value also starts without it.
    for (const auto& deno : {std::optional<std::string>(), std::optional<std::string>("")}) {
        // Protection must not depend on the directory existing, so the same checks run before and
        // after it is made.
        for (const bool created : {false, true}) {
            if (created) {
                test::makeFolder(caches + "/deno");
            }
            EXPECT_EQ(check(deno, caches + "/deno/gen", true), persistent) << created;
            EXPECT_EQ(check(deno, caches + "/deno", false), persistent) << created;
            EXPECT_EQ(check(deno, caches, false), persistent) << "the caches contain the directory";
            EXPECT_EQ(check(deno, temporary.path(), false), persistent) << "the home contains the directory";
            EXPECT_EQ(check(deno, caches + "/denoX", true), "") << "a shared prefix is not containment";
            EXPECT_EQ(check(deno, caches + "/other/deno", true), "");
            // As written the path passes through "deno", but ".." cancels that step and leaves
            // "caches/other", outside the directory.
            EXPECT_EQ(check(deno, caches + "/deno/../other", true), "") << "the target is read lexically";
        }
        ::rmdir((caches + "/deno").c_str());
    }
}

// Here Deno keeps its directory in the XDG cache folder, which joins the broad
// locations beside the home's ".cache" folder when it lies elsewhere.
TEST_F(CleanupDenoProtectionTest, OnThisPlatformTheDefaultLiesInTheXDGCacheFolder) {
    const std::string xdgCache = temporary / "xdg-cache";
    test::makeFolder(xdgCache);
    test::makeFolder(temporary / ".cache");
    // Answers for this one variable only, so the settings of the machine running the test cannot
    // leak in.
    const platform::EnvironmentLookup environment =
        [&](const std::string& key) -> std::optional<std::string> {
        return key == "XDG_CACHE_HOME" ? std::optional(xdgCache) : std::nullopt;
    };
    // Hides the fixture's check on purpose, to use the Linux configuration and the lookup above.
    const auto check = [&](const std::optional<std::string>& deno, const std::string& target,
                           bool genericCache) {
        const auto configuration = test::linuxConfigurationAt(temporary.path(), deno, environment);
        return recipeOutcome([&] {
            CleanupDenoProtection::validate(URL::fileURL(target), std::nullopt, configuration, genericCache);
        });
    };
    EXPECT_EQ(check(std::nullopt, xdgCache + "/deno/gen", true), persistent);
    EXPECT_EQ(check(std::nullopt, xdgCache + "/deno", false), persistent);
    EXPECT_EQ(check(std::nullopt, xdgCache, false), persistent) << "the caches contain the directory";
    EXPECT_EQ(check(std::nullopt, xdgCache + "/pip", true), "");
    EXPECT_EQ(check(std::nullopt, temporary / ".cache/deno", true), "") << "not the directory here";
    // Each of these is a shared cache folder, with or without a closing slash. Taken as the Deno
    // directory it would cover other programs' caches too, so it counts as unconfirmed.
    for (const std::string& deno :
         {xdgCache, xdgCache + "/", temporary / ".cache", temporary / "Library/Caches"}) {
        EXPECT_EQ(check(deno, xdgCache + "/pip", true), unconfirmed) << deno;
        EXPECT_EQ(check(deno, xdgCache + "/pip", false), "") << deno;
    }
}

TEST_F(CleanupDenoProtectionTest, MalformedOrBroadDirectoriesAreUnconfirmed) {
    const std::string home = temporary.path();
    // The rows go from malformed to too broad: relative paths, a doubled slash, a control
    // character, an invisible direction mark, a byte that is not valid UTF-8 and dot components,
    // then the root, the home and its shared folders. The escape \x01 ends before "n", which is no
    // hex digit, so the name reads "de", the control character, "no".
    const std::string cases[] = {
        "deno",
        "relative/deno",
        home + "//deno",
        home + "/de\x01no",
        home + "/de\u200eno",
        home + "/\xff",
        home + "/./deno",
        home + "/x/../deno",
        "/",
        home,
        home + "/",
        home + "/Library",
        home + "/Library/Caches/",
        home + "/.cache",
    };
    for (const auto& deno : cases) {
        EXPECT_EQ(check(deno, temporary / "elsewhere/cache", true), unconfirmed) << deno;
        // With "/" or the home as the directory this target would lie inside it, yet it passes. An
        // unconfirmed directory is therefore not used for the containment check.
        EXPECT_EQ(check(deno, temporary / "elsewhere/cache", false), "") << deno;
    }
}

TEST_F(CleanupDenoProtectionTest, DirectoriesThatCannotBeConfirmedOnDisk) {
    // The links and the file have to exist first, since these paths are well formed and fail only
    // when looked up on disk.
    test::makeSymlink(caches, temporary / "caches-link");
    test::writeFile(temporary / "plain-file");
    test::makeFolder(temporary / "real");
    test::makeSymlink(temporary / "real", temporary / "folder-link");
    const std::string cases[] = {
        temporary / "caches-link",      // resolves to the Library caches
        temporary / "plain-file",       // exists and is no directory
        temporary / "plain-file/deno",  // cannot be created below a file
        temporary / "folder-link/deno", // its nearest existing folder is a link
    };
    for (const auto& deno : cases) {
        EXPECT_EQ(check(deno, temporary / "elsewhere/cache", true), unconfirmed) << deno;
    }
}

// A broad location that is a link: only its resolved form names the directory.
TEST_F(CleanupDenoProtectionTest, ABroadLocationResolvingToTheDirectoryIsUnconfirmed) {
    test::makeFolder(temporary / "shared-cache");
    test::makeSymlink(temporary / "shared-cache", temporary / ".cache");
    // Neither spelling equals the home's ".cache" as text; they match only once that link is
    // resolved. The closing slash must not hide the match.
    for (const auto& deno : {temporary / "shared-cache", temporary / "shared-cache/"}) {
        EXPECT_EQ(check(deno, temporary / "elsewhere/cache", true), unconfirmed) << deno;
        EXPECT_EQ(check(deno, temporary / "elsewhere/cache", false), "") << deno;
    }
    // Beside it, a directory that no broad location resolves to stays confirmed.
    test::makeFolder(temporary / "shared-cache/deno");
    // The last check reaches this folder through the ".cache" link. Comparing the written paths
    // alone would miss that it lies in the Deno directory.
    test::makeFolder(temporary / "shared-cache/deno/gen");
    EXPECT_EQ(check(temporary / "shared-cache/deno", temporary / "elsewhere/cache", true), "");
    EXPECT_EQ(check(temporary / "shared-cache/deno", temporary / ".cache/deno/gen", true), persistent);
}

TEST_F(CleanupDenoProtectionTest, ADirectoryNotCreatedYetIsProtectedAtItsPhysicalPath) {
    test::makeFolder(temporary / "real");
    test::makeFolder(temporary / "real/sub");
    test::makeSymlink(temporary / "real", temporary / "alias");
    // The nearest existing folder is "alias/sub", a real folder reached through a link, so the
    // directory stays confirmed, unlike "folder-link/deno" above, where that folder is itself the
    // link. Resolving it and adding the missing rest gives "real/sub/deno/dir", and both forms are
    // protected.
    const std::string deno = temporary / "alias/sub/deno/dir";
    EXPECT_EQ(check(deno, temporary / "elsewhere/cache", true), "");
    EXPECT_EQ(check(deno, temporary / "alias/sub/deno/dir/gen", true), persistent) << "the logical path";
    EXPECT_EQ(check(deno, temporary / "real/sub/deno/dir/gen", true), persistent) << "the physical path";
    EXPECT_EQ(check(deno, temporary / "real/sub", false), persistent) << "a folder containing it";
    // Starts with the same letters as the physical directory but is a sibling, so containment has
    // to be decided by whole path components.
    EXPECT_EQ(check(deno, temporary / "real/sub/denoX", false), "");
}

TEST_F(CleanupDenoProtectionTest, ResolvedTargetsAreCompared) {
    test::makeFolder(temporary / "deno");
    test::makeFolder(temporary / "deno/gen");
    test::makeSymlink(temporary / "deno/gen", temporary / "elsewhere/into-deno");
    // The closing slash checks that the directory still matches targets written without one.
    const std::string deno = temporary / "deno/";
    EXPECT_EQ(check(deno, temporary / "elsewhere/into-deno", true), persistent)
        << "a link into the directory";
    // The written target is unrelated and passes by itself; the physical URL handed in places it
    // inside the directory, and that is enough to refuse it.
    EXPECT_EQ(check(deno, temporary / "elsewhere/cache", true, temporary / "deno/gen/x"), persistent)
        << "the caller's physical URL";
    // The target does not exist and no physical URL is given, so there is only the written path to
    // judge, and it lies outside.
    EXPECT_EQ(check(deno, temporary / "elsewhere/missing", true), "") << "an unresolved target";
    EXPECT_EQ(check(deno, "/", false), persistent) << "the root contains everything";
}

} // namespace
} // namespace sorvel::cleanup_deno_protection_test
