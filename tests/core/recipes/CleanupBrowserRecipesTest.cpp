/*
 * Pins which folders below a home's Application Support the browser recipes recognise. Tables of
 * cases ask three questions: whether a folder name counts as a profile, which application
 * identifier owns a path, and whether a path is a place for discovery. The path tests build their
 * URLs with at and a configuration for the same home, so the two must agree. The last test guards
 * the contents of the shared sets and the order of the layouts.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <core/recipes/CleanupBrowserRecipes.hpp>
#include <core/recipes/CleanupRecipeContext.hpp>

#include <core/RecipeTestSupport.hpp>

namespace sorvel::cleanup_browser_recipes_test {
namespace {

namespace Browser = CleanupBrowserRecipes;

const std::string home = "/home/u";
// Built from home, so it must stay below it: constants in one file are initialised in order. The
// closing slash lets relative paths be appended directly.
const std::string support = home + "/Library/Application Support/";

// Joins the text as written, so a row can put "." or ".." into the path on purpose.
URL at(const std::string& relative) {
    return URL::fileURL(support + relative, true);
}

// The flag selects one of two rules. Without it, a name must be one of a few fixed ones or
// "Profile " followed by digits only; with it, any single visible path component will do.
TEST(CleanupBrowserRecipes, ProfileNames) {
    struct Case {
        std::string name;
        bool firefox;
        bool profile;
    };
    // "Profile 3" passes, while "Profile " lacks the number and "Profile 3a" has a letter after
    // it. The name with an embedded NUL is built with an explicit length of 3; a plain literal
    // would end at the NUL and test just "a".
    const Case cases[] = {
        {"Default", false, true},
        {"Guest Profile", false, true},
        {"System Profile", false, true},
        {"Profile 3", false, true},
        {"Profile 10", false, true},
        {"Profile", false, false},
        {"Profile ", false, false},
        {"Profile 3a", false, false},
        {"Profile -1", false, false},
        {"profile 3", false, false},
        {".Default", false, false},
        {"User Data", false, false},
        {"abc.default-release", true, true},
        {"Anything at all", true, true},
        {".hidden", true, false},
        {"", true, false},
        {".", true, false},
        {"..", true, false},
        {"a/b", true, false},
        {std::string("a\0b", 3), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Browser::profile(c.name, c.firefox), c.profile) << c.name << " firefox " << c.firefox;
    }
}

TEST(CleanupBrowserRecipes, OwnerIdentifier) {
    const auto configuration = test::configurationAt(home);
    struct Case {
        std::string relative;
        std::optional<std::string> owner;
    };
    // An owner is found only for an exact cache folder in an expected place: "Default/Code Cache"
    // has one, its child "js" and the parent "Google/Chrome" have none. Paths with "." or ".." get
    // none even where they would resolve to a match, as "Default/../Default/GPUCache" would.
    const Case cases[] = {
        {"Arc/User Data/Profile 2/GPUCache", "company.thebrowser.Browser"},
        {"Arc/ShaderCache", "company.thebrowser.Browser"},
        {"Arc/User Data/ShaderCache", "company.thebrowser.Browser"},
        {"Google/Chrome/Default/Code Cache", "com.google.Chrome"},
        {"Google/Chrome/Crashpad/completed", "com.google.Chrome"},
        {"Google/Chrome/Guest Profile/Application Cache", "com.google.Chrome"},
        {"BraveSoftware/Brave-Browser/Profile 1/DawnCache", "com.brave.Browser"},
        {"Firefox/Profiles/abc.default/cache2", "org.mozilla.firefox"},
        {"Firefox/Profiles/.hidden/cache2", std::nullopt},
        {"Firefox/Profiles/abc.default/GPUCache", std::nullopt},
        {"Firefox/Profiles/ShaderCache", std::nullopt},
        {"Google/Chrome/Default/Cache", std::nullopt},
        {"Google/Chrome/Default/Code Cache/js", std::nullopt},
        {"Google/Chrome/Default/../Default/GPUCache", std::nullopt},
        {"Google/Chrome/./Default/GPUCache", std::nullopt},
        {"Google/Chrome/Profile x/GPUCache", std::nullopt},
        {"Google/Chrome", std::nullopt},
        {"Google/ChromeX/ShaderCache", std::nullopt},
        {"Google/Chrome/Crashpad", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Browser::ownerIdentifier(at(c.relative), configuration), c.owner) << c.relative;
    }
    // As a file URL this same path has an owner in the table, so only the web address can account
    // for the empty result. The path contains a space, hence the encoding before parsing.
    EXPECT_EQ(Browser::ownerIdentifier(
                  URL::parse("https://example.com" + percentEncodedPath(support + "Arc/ShaderCache")).value(),
                  configuration),
              std::nullopt);
}

TEST(CleanupBrowserRecipes, DiscoveryScope) {
    const auto configuration = test::configurationAt(home);
    struct Case {
        std::string relative;
        bool scope;
    };
    // Browser base folders and valid profiles are scopes; the cache folders inside them are not,
    // and neither is the vendor folder "Google" above one. A hidden Firefox profile fails here for
    // the same reason as in ProfileNames.
    const Case cases[] = {
        {"Google/Chrome", true},
        {"BraveSoftware/Brave-Browser", true},
        {"Arc", true},
        {"Arc/User Data", true},
        {"Firefox/Profiles", true},
        {"Google/Chrome/Default", true},
        {"Arc/User Data/Profile 7", true},
        {"Firefox/Profiles/xyz.default", true},
        {"Google/Chrome/Default/Code Cache", false},
        {"Google/Chrome/Crashpad", false},
        {"Firefox/Profiles/.cache", false},
        {"Google", false},
        {"Google/Chrome/../Chrome", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Browser::isDiscoveryScope(at(c.relative), configuration), c.scope) << c.relative;
    }
    // Trailing separators do not change the answer.
    EXPECT_TRUE(Browser::isDiscoveryScope(URL::fileURL(support + "Google/Chrome/"), configuration));
}

TEST(CleanupBrowserRecipes, Tables) {
    EXPECT_EQ(Browser::ownerIdentifiers(),
              (std::set<std::string>{"com.google.Chrome", "com.brave.Browser", "company.thebrowser.Browser",
                                     "org.mozilla.firefox"}));
    // A wider set than the four identifiers above: it also holds Safari, which ownerIdentifiers
    // does not list.
    EXPECT_EQ(CleanupRecipes::browserOwners().size(), 7u);
    EXPECT_TRUE(CleanupRecipes::browserOwners().contains("com.apple.Safari"));
    EXPECT_TRUE(Browser::recreatableLeaves().contains("cache2"));
    // Ownership and being recreatable are separate: OwnerIdentifier expects an owner for an
    // "Application Cache" folder, yet that name is missing from this set.
    EXPECT_FALSE(Browser::recreatableLeaves().contains("Application Cache"));
    // Depends on the position in layouts; inserting an entry before Arc's breaks this check.
    EXPECT_EQ(Browser::baseURL(Browser::layouts[3], test::configurationAt(home)).path(),
              support + "Arc/User Data");
}

} // namespace
} // namespace sorvel::cleanup_browser_recipes_test
