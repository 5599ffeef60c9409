#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/RecipeCatalogFixture.hpp>
#include <core/RecipeTestSupport.hpp>
#include <core/recipes/CleanupRecipeCatalog.hpp>
#include <support/DescriptorLeakCheck.hpp>

namespace sorvel::cleanup_recipe_linux_home_test {
namespace {

using Lines = std::vector<std::string>;

const std::string cacheNote = "Кэш будет создан заново при следующем использовании";
const std::string statefulNote = "Кэш содержит состояние или личные данные";

// A generic cache of the caches root, offered once old enough.
std::string cache(const std::string& path, const std::string& age = "3456000") {
    return path + " | caches | userCache - recommended manual owner= | - | - | measure/candidate | - | " +
           cacheNote + " | " + age;
}

// A cache the catalog keeps for holding state or downloaded models.
std::string kept(const std::string& path) {
    return path + " | caches | - | protected(" + statefulNote +
           ") | unsupportedRecipe | skip/inventoryOnly | - | " + statefulNote + " | 2592000";
}

std::string browserCache(const std::string& path, const std::string& owner, const std::string& name) {
    return path + " | browsers | browserCache - recommended recreatable owner=" + owner + " | - | - | " +
           "measure/candidate | " + name + " | " + cacheNote + " | 3456000";
}

// A home laid out as this platform lays it out, read by the catalog root by root.
class CleanupRecipeLinuxHomeTest : public test::LeakCheckedTest {
protected:
    CleanupRecipeRoot root(std::size_t number) const {
        return CleanupRecipeCatalog::roots(configuration)[number - 1];
    }
    Lines lines(std::size_t number) const { return home.lines(root(number), configuration); }

    test::CatalogHome home;
    CleanupConfiguration configuration = test::linuxCatalogConfiguration(home.home());
};

// The caches root lists every program's folder by the generic rule and the tools'
// rules, keeps Deno's directory and downloaded models, and passes over what is not
// its own: the Swift Package Manager root inside it, a folder that holds another
// root, and Sorvel's own cache folder.
TEST_F(CleanupRecipeLinuxHomeTest, TheCachesRootPassesOverOtherRootsAndSorvelsFolder) {
    for (const std::string folder :
         {".cache/fontconfig", ".cache/pip/wheels", ".cache/mozilla/firefox/abc.default-release/cache2",
          ".cache/google-chrome/Default/Cache", ".cache/deno/gen",
          ".cache/swift-package-manager/configuration", ".cache/Sorvel/UpdatePolicies",
          ".cache/huggingface/hub", ".cache/torch/hub", ".cache/Torch", ".cache/sorvel",
          ".cache/swift-package-manager-old"}) {
        home.folder(folder);
    }
    home.file(".cache/motd.legal-displayed");
    EXPECT_EQ(lines(1),
              (Lines{
                  kept(".cache/Torch"),
                  kept(".cache/deno"),
                  cache(".cache/fontconfig"),
                  cache(".cache/google-chrome"),
                  kept(".cache/huggingface"),
                  cache(".cache/motd.legal-displayed"),
                  cache(".cache/mozilla"),
                  ".cache/pip/wheels | caches | toolCache pip recommended recreatable owner= | - | - | "
                  "measure/candidate | pip | " +
                      cacheNote + " | 3456000",
                  // Another name, not Sorvel's folder; a name that only begins
                  // like another root's is not that root.
                  cache(".cache/sorvel"),
                  cache(".cache/swift-package-manager-old"),
                  kept(".cache/torch"),
              }));
}

// A caches root elsewhere (XDG_CACHE_HOME set) that holds the folders of other roots
// and of Sorvel: each is passed over whole.
TEST_F(CleanupRecipeLinuxHomeTest, AFolderHoldingAnotherRootIsPassedOver) {
    const std::string caches = home / "xdg";
    const std::map<std::string, std::string> variables{{"XDG_CACHE_HOME", caches},
                                                       {"XDG_DATA_HOME", caches + "/share"},
                                                       {"XDG_CONFIG_HOME", caches + "/config/."}};
    const auto elsewhere = test::linuxConfigurationAt(
        home.home(), std::nullopt, [&](const std::string& key) -> std::optional<std::string> {
            const auto found = variables.find(key);
            return found != variables.end() ? std::optional(found->second) : std::nullopt;
        });
    for (const std::string folder :
         {"xdg/share/pnpm/store", "xdg/share/Sorvel", "xdg/config/google-chrome/Default", "xdg/config-other",
          "xdg/Sorvel", "xdg/tool"}) {
        home.folder(folder);
    }
    // "share" holds pnpm's home and Sorvel's data folder, "config" the browsers' folders
    // and Sorvel's settings folder.
    EXPECT_EQ(home.lines(CleanupRecipeCatalog::roots(elsewhere)[0], elsewhere),
              (Lines{cache("xdg/config-other", "2592000"), cache("xdg/tool", "2592000")}));
}

// Firefox keeps profiles.ini and installs.ini beside its profiles here: a plain file
// holds no "cache2" and gives nothing, while an entry that is neither a folder nor a
// plain file still fails the whole root, as a profile that is no safe folder does.
TEST_F(CleanupRecipeLinuxHomeTest, FilesBesideTheFirefoxProfilesGiveNothing) {
    home.folder(".mozilla/firefox/abc.default-release/cache2");
    home.folder(".mozilla/firefox/Crash Reports/events");
    home.folder(".mozilla/firefox/Pending Pings");
    home.file(".mozilla/firefox/profiles.ini", "[Profile0]\nPath=abc.default-release\n");
    home.file(".mozilla/firefox/installs.ini");
    home.folder(".config/google-chrome/Default/GPUCache");
    home.folder(".config/google-chrome/ShaderCache");
    home.file(".config/google-chrome/Local State");
    home.file(".config/google-chrome/Default/Preferences");
    EXPECT_EQ(lines(21), (Lines{browserCache(".mozilla/firefox/abc.default-release/cache2",
                                             "org.mozilla.firefox", "Firefox")}));
    EXPECT_EQ(lines(17),
              (Lines{
                  browserCache(".config/google-chrome/ShaderCache", "com.google.Chrome", "Chrome"),
                  browserCache(".config/google-chrome/Default/GPUCache", "com.google.Chrome", "Chrome"),
              }));

    test::makeSymlink(home / ".mozilla/firefox/abc.default-release",
                      home / ".mozilla/firefox/linked.profile");
    EXPECT_EQ(test::recipeOutcome([&] { static_cast<void>(lines(21)); }), "Рецепт требует обычную папку");
}

} // namespace
} // namespace sorvel::cleanup_recipe_linux_home_test
