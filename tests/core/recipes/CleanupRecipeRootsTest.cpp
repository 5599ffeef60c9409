/*
 * Pins the list of cleanup roots that the catalog derives from a configuration: which folders, in
 * which order and under which category. Order is part of the contract, since roots are picked by
 * position. The configurations are built from home paths alone and nothing is made on disk. The
 * list is also compared with the configuration's scan roots and with the roots that the browser
 * and worktree recipes give themselves, so that these cannot drift apart unnoticed. The remaining
 * tests cover the media library names and the byte lengths of the user-facing texts.
 */
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <core/RecipeTestSupport.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <core/recipes/CleanupRecipeCatalog.hpp>
#include <core/recipes/CleanupRecipes+Browser.hpp>
#include <core/recipes/CleanupRecipes+Worktree.hpp>

namespace sorvel::cleanup_recipe_roots_test {
namespace {

namespace Catalog = CleanupRecipeCatalog;

// The home, Library and temporary folders need not exist: the list is the same.
TEST(CleanupRecipeRoots, AllTwentyOneInOrder) {
    const auto configuration = test::configurationAt("/nonexistent/home/u");
    std::vector<std::string> listed;
    for (const auto& root : Catalog::roots(configuration)) {
        // Path and category go into one string, so a single comparison of the vectors covers
        // folder, category, order and count together.
        listed.push_back(root.url.path() + " " + std::string(rawValue(root.category)));
    }
    const std::string library = "/nonexistent/home/u/Library/";
    const std::string support = library + "Application Support/";
    // Root n stands at index n - 1: the caches folder is root 1 at index 0, the worktree folder
    // root 16 at index 15, and the browsers take roots 17 to 21. Inserting an entry anywhere but
    // at the end shifts the numbers of those after it.
    const std::vector<std::string> expected{
        library + "Caches caches",
        library + "Logs logs",
        library + "Developer/Xcode/DerivedData developer",
        library + "Developer/Xcode/Products developer",
        library + "Developer/Xcode/DocumentationCache developer",
        library + "Developer/Xcode/DocumentationIndex developer",
        library + "Developer/Xcode/iOS Device Logs developer",
        library + "Developer/Xcode/watchOS Device Logs developer",
        library + "Developer/CoreSimulator/Caches developer",
        library + "Developer/CoreSimulator/Devices developer",
        library + "pnpm developer",
        "/nonexistent/home/u/tmp temporary",
        "/nonexistent/home/u/.npm developer",
        "/nonexistent/home/u/.gradle developer",
        "/nonexistent/home/u/.cache/swift-package-manager developer",
        "/nonexistent/home/u/.codex/worktrees projectArtifacts",
        support + "Google/Chrome browsers",
        support + "BraveSoftware/Brave-Browser browsers",
        support + "Arc browsers",
        support + "Arc/User Data browsers",
        support + "Firefox/Profiles browsers",
    };
    EXPECT_EQ(listed, expected);
}

// On this platform the roles follow the XDG base folders (here unset, so below the
// home); the order, the count and the categories stay.
TEST(CleanupRecipeRoots, TheSameTwentyOneWhereThisPlatformKeepsThem) {
    const auto configuration = test::linuxConfigurationAt("/nonexistent/home/u");
    std::vector<std::string> listed;
    for (const auto& root : Catalog::roots(configuration)) {
        listed.push_back(root.url.path() + " " + std::string(rawValue(root.category)));
    }
    const std::string home = "/nonexistent/home/u/";
    const std::string library = home + "Library/";
    // Five roles move away from Library: caches, pnpm, Chrome, Brave and Firefox. The others keep
    // the path they have in the list above. Root 15 now lies inside root 1, since
    // .cache/swift-package-manager is below .cache; with the Library layout the two are apart.
    const std::vector<std::string> expected{
        home + ".cache caches",
        library + "Logs logs",
        library + "Developer/Xcode/DerivedData developer",
        library + "Developer/Xcode/Products developer",
        library + "Developer/Xcode/DocumentationCache developer",
        library + "Developer/Xcode/DocumentationIndex developer",
        library + "Developer/Xcode/iOS Device Logs developer",
        library + "Developer/Xcode/watchOS Device Logs developer",
        library + "Developer/CoreSimulator/Caches developer",
        library + "Developer/CoreSimulator/Devices developer",
        home + ".local/share/pnpm developer",
        home + "tmp temporary",
        home + ".npm developer",
        home + ".gradle developer",
        home + ".cache/swift-package-manager developer",
        home + ".codex/worktrees projectArtifacts",
        home + ".config/google-chrome browsers",
        home + ".config/BraveSoftware/Brave-Browser browsers",
        library + "Application Support/Arc browsers",
        library + "Application Support/Arc/User Data browsers",
        home + ".mozilla/firefox browsers",
    };
    EXPECT_EQ(listed, expected);
    // The configuration's own list is counted as well, so a root added on one side alone is
    // noticed on this layout too.
    EXPECT_EQ(configuration.scanRoots().size(), 21U);
}

TEST(CleanupRecipeRoots, ScanRootsAreTheRootsURLs) {
    const auto configuration = test::configurationAt("/home/u");
    const auto roots = Catalog::roots(configuration);
    const auto scanRoots = configuration.scanRoots();
    ASSERT_EQ(scanRoots.size(), 21U);
    for (std::size_t index = 0; index < roots.size(); ++index) {
        // Compared position by position, so two lists with the same folders in a different order
        // fail at the first index that differs.
        EXPECT_EQ(scanRoots[index], roots[index].url) << index;
    }
}

TEST(CleanupRecipeRoots, BrowserRootsAreTheLastFive) {
    const auto configuration = test::configurationAt("/home/u");
    const auto roots = Catalog::roots(configuration);
    const auto browsers = CleanupBrowserRecipes::roots(configuration);
    ASSERT_EQ(browsers.size(), 5U);
    for (std::size_t index = 0; index < browsers.size(); ++index) {
        // The offset skips the sixteen roots before the browsers: browsers[0] is compared with
        // index 16 and browsers[4] with index 20, the last of 21.
        EXPECT_EQ(roots[16 + index].url, browsers[index].url);
        EXPECT_EQ(browsers[index].category, CleanupCategory::browsers);
    }
}

TEST(CleanupRecipeRoots, TheTemporaryFolderIsListedUnchanged) {
    const URL home = URL::fileURL("/home/u", true);
    const URL fallback = URL::fileURL(unusableTemporaryPath, true);
    // Built by hand instead of by a helper, so that the temporary folder is a path chosen here and
    // not one below the home.
    const CleanupConfiguration configuration(home, home.appendingPathComponent("Library", true), fallback, {},
                                             10, 10, {}, {}, {}, std::nullopt);
    // Index 11 is the twelfth root, the temporary one. The first check ties it to the
    // configuration's URL; the second compares the path with the constant, which would also catch
    // a configuration that altered the path itself.
    EXPECT_EQ(Catalog::roots(configuration)[11].url, configuration.temporaryURL());
    EXPECT_EQ(Catalog::roots(configuration)[11].url.path(), unusableTemporaryPath);
    EXPECT_EQ(Catalog::roots(configuration)[11].category, CleanupCategory::temporary);
}

TEST(CleanupRecipeRoots, NestedRootsAreSeveralComponents) {
    const auto roots = Catalog::roots(test::configurationAt("/home/u"));
    const auto components = roots[2].url.pathComponents();
    // Guards the end() - 3 below, which would step before the beginning of a shorter vector.
    ASSERT_GE(components.size(), 3U);
    // Taking the last three components keeps the check independent of how deep the home lies. A
    // root appended as one piece with slashes inside its name would not give these three entries.
    EXPECT_EQ((std::vector<std::string>(components.end() - 3, components.end())),
              (std::vector<std::string>{"Developer", "Xcode", "DerivedData"}));
    // Index 15 is root 16. The worktree recipe works out its root by itself, and the two must
    // agree.
    EXPECT_EQ(roots[15].url, CleanupWorktreeArtifactRecipes::worktreeRoot(test::configurationAt("/home/u")));
}

TEST(CleanupRecipeRoots, MediaLibraryNamesIgnoreLetterCaseOnly) {
    // Both sets hold nine names, so no two names fall together when letter case is removed.
    EXPECT_EQ(Catalog::mediaLibraryCacheNames().size(), 9U);
    EXPECT_EQ(Catalog::normalizedMediaLibraryCacheNames().size(), 9U);
    EXPECT_TRUE(Catalog::mediaLibraryCacheNames().contains("com.apple.iTunesCloud"));
    // The first set compares exactly; a name in lower case is found in the normalized set alone,
    // so a caller has to lower the name before asking there.
    EXPECT_FALSE(Catalog::mediaLibraryCacheNames().contains("com.apple.itunescloud"));
    EXPECT_TRUE(Catalog::normalizedMediaLibraryCacheNames().contains("com.apple.itunescloud"));
    EXPECT_TRUE(
        Catalog::normalizedMediaLibraryCacheNames().contains("com.apple.mediaplayer.remoteplayerservice"));
    // One extra character is enough to miss: whole names are compared, not beginnings.
    EXPECT_FALSE(Catalog::normalizedMediaLibraryCacheNames().contains("com.apple.itunescloud2"));
}

// The UTF-8 lengths the texts are known by: a changed letter shows up here first.
TEST(CleanupRecipeTexts, ByteCounts) {
    // size() counts bytes, and a Cyrillic letter takes two in UTF-8. «Кэш будет создан заново при
    // следующем использовании» has 45 letters and 6 spaces, so 2 * 45 + 6 = 96, the length given
    // for cacheRecreated. A Latin lookalike in place of one Cyrillic letter would lower the count
    // by one.
    const std::pair<std::string_view, std::size_t> texts[] = {
        {texts::cacheRecreated, 96},       {texts::mediaLibraryKept, 87},
        {texts::pnpmStoreKept, 97},        {texts::statefulCacheKept, 75},
        {texts::denoDataKept, 61},         {texts::plainCacheFolderRequired, 62},
        {texts::packageCheckoutsKept, 63}, {texts::packageDataUnconfirmed, 96},
        {texts::swiftPackageDataKept, 80}, {texts::manifestDataKept, 79},
        {texts::npmDataKept, 84},          {texts::gradleDependenciesKept, 61},
        {texts::gradleStateKept, 68},      {texts::homebrewStateKept, 50},
        {texts::pipDataKept, 62},          {texts::codexCacheLimited, 97},
    };
    for (const auto& [text, bytes] : texts) {
        EXPECT_EQ(text.size(), bytes) << text;
    }
}

} // namespace
} // namespace sorvel::cleanup_recipe_roots_test
