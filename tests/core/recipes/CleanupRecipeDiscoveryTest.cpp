/*
 * Runs browser and worktree artifact discovery over small homes on disk and compares the described
 * targets, the thrown errors and the remaining budget with exact expectations. The fixture owns
 * the home and the configuration made from it; its wrappers read the home's device and mount, hand
 * them to the recipes as the boundary and turn the targets into text lines. An empty optional
 * means that the recipe does not answer for that root, while an empty list means that it does and
 * found nothing. The last test goes through the catalog instead and reads the home as an
 * unprivileged user.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/CleanupTreeFixtures.hpp>
#include <core/RecipeCatalogFixture.hpp>
#include <core/progress/CleanupTraversalBudget.hpp>
#include <core/recipes/CleanupRecipeCatalog.hpp>
#include <core/recipes/CleanupRecipes+Browser.hpp>
#include <core/recipes/CleanupRecipes+Worktree.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>

namespace sorvel::cleanup_recipe_discovery_test {
namespace {

using Lines = std::vector<std::string>;

// Browser and worktree discovery over small homes: what ends a call, what is passed
// over, and what each examined folder costs.
class CleanupRecipeDiscoveryTest : public test::LeakCheckedTest {
protected:
    // Root numbers count from 1, so root(17) reads index 16. There is no bounds check: a caller
    // must pass 1 to 21.
    CleanupRecipeRoot root(std::size_t number) const {
        return CleanupRecipeCatalog::roots(configuration)[number - 1];
    }

    // Keeps two empty answers apart: nullopt when the recipe does not handle the root, an empty
    // list when it does but offers nothing. Errors pass through, so a test that expects one wraps
    // the call in test::outcome.
    std::optional<Lines> browser(std::size_t number, CleanupTraversalBudget* budget = nullptr) const {
        const auto boundary = home.metadata();
        const auto targets = CleanupBrowserRecipes::targets(root(number), configuration, boundary.device,
                                                            boundary.mountID, budget);
        return targets ? std::optional(test::describeAll(home.home(), *targets)) : std::nullopt;
    }

    std::optional<Lines> worktrees(const CleanupRecipeRoot& recipeRoot,
                                   CleanupTraversalBudget* budget = nullptr,
                                   const std::optional<CleanupConfiguration>& other = std::nullopt) const {
        // The boundary is read again on each call, so it describes the home as it is at that
        // moment.
        const auto boundary = home.metadata();
        // The other configuration replaces the fixture's own for one call. It has to describe the
        // same home, because the lines below are still written relative to home.home().
        const auto targets = CleanupWorktreeArtifactRecipes::targets(
            recipeRoot, other.value_or(configuration), boundary.device, boundary.mountID, budget);
        return targets ? std::optional(test::describeAll(home.home(), *targets)) : std::nullopt;
    }

    // The callback is moved into the budget and may run during discovery, so whatever it captures
    // by reference must outlive the budget.
    static CleanupTraversalBudget budget(std::int64_t limit, CleanupTraversalBudget::Progress progress = {}) {
        return CleanupTraversalBudget(limit, std::nullopt, bootClock(), "", std::move(progress), {});
    }

    // An empty .git folder beside the manifest is enough for discovery to take this as a project;
    // no real repository is needed here.
    void flutterProject(const std::string& relative) const {
        home.file(relative + "/pubspec.yaml", "name: app\n");
        home.folder(relative + "/.git");
    }

    // Why the home could not go to the unprivileged user (empty when it went).
    std::string giveToUnprivileged() const {
        // The iterator does not yield the folder it starts from, so the home is handed over
        // separately after its contents. The first refusal ends the walk and leaves the entries
        // already handed over as they are; the caller then skips the test.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.home())) {
            if (std::string refusal = test::giveToUnprivileged(entry.path()); !refusal.empty()) {
                return refusal;
            }
        }
        return test::giveToUnprivileged(home.home());
    }

    test::CatalogHome home;
    // Reads home, so it must stay declared after it: members are initialised in the order of their
    // declaration.
    CleanupConfiguration configuration = test::catalogConfiguration(home.home());
    // Relative to the home, so the same string serves to make folders and to spell the start of an
    // expected line.
    const std::string chrome = "Library/Application Support/Google/Chrome";
};

TEST_F(CleanupRecipeDiscoveryTest, OnlyTheirOwnRootsAnswer) {
    home.folder(".codex/worktrees");
    // Roots 17 to 21 are the browser roots and are left out; the sixteen before them must give
    // nullopt, not an empty list.
    for (std::size_t number = 1; number <= 16; ++number) {
        EXPECT_EQ(browser(number), std::nullopt) << number;
    }
    for (std::size_t number = 1; number <= 21; ++number) {
        if (number != 16) {
            EXPECT_EQ(worktrees(root(number)), std::nullopt) << number;
        }
    }
    // The worktree folder exists but holds nothing, so root 16 answers with an empty list. Nullopt
    // here would mean that nobody handles the root.
    EXPECT_EQ(worktrees(root(16)), Lines{});
}

TEST_F(CleanupRecipeDiscoveryTest, AProfileOfAnotherUserFailsTheWholeCall) {
    // ShaderCache still belongs to the user and is a target elsewhere in these tests. The expected
    // error therefore shows that one foreign profile discards the whole answer, not just its own
    // leaves.
    home.folder(chrome + "/ShaderCache");
    home.folder(chrome + "/Default/GPUCache");
    SORVEL_SKIP_IF_REFUSED(
        test::giveToOwner(home / (chrome + "/Default"), test::nobodyID(), test::nobodyID()));
    EXPECT_EQ(test::outcome([&] { static_cast<void>(browser(17)); }),
              "core: Общие, специальные и чужие файлы защищены");
}

TEST_F(CleanupRecipeDiscoveryTest, AProfileThatVanishedAfterTheListingIsSkipped) {
    home.folder(chrome + "/Default/GPUCache");
    home.folder(chrome + "/Profile 1/GPUCache");
    const std::string vanishing = home / (chrome + "/Default");
    // The listing announces each entry before it charges it: the profile goes right then.
    auto charged = budget(100, [&](const std::optional<URL>& url, bool) {
        // The callback can be called without a URL, so that is tested before the path is compared.
        if (url && url->path() == vanishing) {
            // Removing a folder that is already gone is no error, so a second notice for the same
            // path would do no harm.
            std::filesystem::remove_all(vanishing);
        }
    });
    const auto lines = browser(17, &charged);
    // Both assertions guard the lines after them: the optional is dereferenced next, and front()
    // needs a list that is not empty.
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1U);
    EXPECT_TRUE(lines->front().starts_with(chrome + "/Profile 1/GPUCache | browsers | browserCache"));
}

TEST_F(CleanupRecipeDiscoveryTest, EachBrowserLeafCostsOneObjectAlsoWhenMissing) {
    home.folder(chrome);
    // The Chrome folder is there but has no profile, so the charges come from looking for the base
    // leaves, none of which exists: 100 - 5 leaves 95.
    auto chromeBudget = budget(100);
    EXPECT_EQ(browser(17, &chromeBudget), Lines{});
    EXPECT_EQ(chromeBudget.remaining(), 100 - 5); // the five base leaves

    home.folder("Library/Application Support/Firefox/Profiles/p");
    auto firefoxBudget = budget(100);
    EXPECT_EQ(browser(21, &firefoxBudget), Lines{});
    EXPECT_EQ(firefoxBudget.remaining(), 100 - 2); // the profile as listed, then its cache2

    // Three objects cannot pay for the five base leaves, so the call throws instead of returning a
    // shortened list.
    auto spent = budget(3);
    EXPECT_EQ(test::outcome([&] { static_cast<void>(browser(17, &spent)); }),
              "decision enumerationLimit: Превышен лимит количества проверяемых объектов");
}

TEST_F(CleanupRecipeDiscoveryTest, WorktreeEntriesThatAreNotPrivateFoldersArePassedOver) {
    flutterProject(".codex/worktrees/mine/app");
    home.folder(".codex/worktrees/mine/app/build");
    // A complete project with a build folder, so the owner of the worktree folder is the one thing
    // that keeps it out. Unlike a foreign browser profile, it does not fail the call.
    flutterProject(".codex/worktrees/theirs/app");
    home.folder(".codex/worktrees/theirs/app/build");
    SORVEL_SKIP_IF_REFUSED(
        test::giveToOwner(home / ".codex/worktrees/theirs", test::nobodyID(), test::nobodyID()));
    // A plain file at each listed level: one beside the worktrees, one beside the project. Neither
    // may end the walk or give a line.
    home.file(".codex/worktrees/a-file");
    home.file(".codex/worktrees/mine/.DS_Store");
    const auto lines = worktrees(root(16));
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1U);
    EXPECT_TRUE(
        lines->front().starts_with(".codex/worktrees/mine/app/build | projectArtifacts | projectArtifact"));
}

TEST_F(CleanupRecipeDiscoveryTest, EachArtifactCostsOneObjectAtDepthTwo) {
    flutterProject(".codex/worktrees/w/app");
    home.file(".codex/worktrees/w/stray.lock");
    auto charged = budget(100);
    // The first listing charges w (1), the second charges app and stray.lock (2), and the project
    // charges .dart_tool and build (2) although neither exists. That leaves 95 of 100.
    EXPECT_EQ(worktrees(root(16), &charged), Lines{});
    // The two listed entries of each listing, and the two artifact names of the project.
    EXPECT_EQ(charged.remaining(), 100 - 1 - 2 - 2);

    auto shallow = budget(100);
    // The last argument allows one level, while the artifacts are charged at depth two. The 100
    // objects are not used up, so the depth alone ends the call; both limits give the same
    // decision and differ in the text.
    const auto oneLevel = test::catalogConfiguration(home.home(), std::nullopt, 10'000, 1);
    EXPECT_EQ(test::outcome([&] { static_cast<void>(worktrees(root(16), &shallow, oneLevel)); }),
              "decision enumerationLimit: Превышена максимальная глубина проверки");
}

// The system refuses access: the refused places are reported, unreadable folders are
// never offered, and the walk goes on.
TEST_F(CleanupRecipeDiscoveryTest, RefusedPlacesBecomeUnavailableTargets) {
    home.folder("Library/Caches/Homebrew/downloads");
    home.bareRepository("Library/Caches/org.swift.swiftpm/repositories/sealed");
    home.folder(chrome + "/Crashpad/completed");
    home.folder(chrome + "/ShaderCache");
    flutterProject(".codex/worktrees/w/app");
    home.folder(".codex/worktrees/w/app/build");
    // The handover walks the whole tree, so it comes before the modes below remove the read
    // permission that listing a folder needs.
    SORVEL_SKIP_IF_REFUSED(giveToUnprivileged());
    // Write and search but no read: entries can be looked up, the folder cannot be opened.
    ::chmod((home / "Library/Caches/Homebrew").c_str(), 0300);
    ::chmod((home / "Library/Caches/org.swift.swiftpm/repositories/sealed").c_str(), 0300);
    ::chmod((home / (chrome + "/Crashpad")).c_str(), 0300);
    ::chmod((home / ".codex/worktrees/w/app").c_str(), 0300);

    const auto refusal = [&](const std::string& relative) {
        // The / binds tighter than the +, so the absolute path is joined first and then set
        // between the quotation marks.
        return "Нет доступа к «" + home / relative + "». Разрешите приложению доступ к файлам.";
    };
    // The refused place is the folder the system would not open, named in the reason.
    const auto unavailable = [&](const std::string& item, const std::string& category,
                                 const std::string& refused, const std::string& ownerName,
                                 const std::string& note) {
        return item + " | " + category + " | - | unavailable(" + refusal(refused) + ") | accessDenied | " +
               "measure/candidate | " + ownerName + " | " + note + " | 2592000";
    };
    const std::string app = ".codex/worktrees/w/app";
    // Homebrew gives two lines, one for downloads inside it and one for the folder itself. Both
    // name Homebrew as the refused place, because that is the folder that would not open.
    const Lines caches{
        unavailable("Library/Caches/Homebrew/downloads", "caches", "Library/Caches/Homebrew", "Homebrew",
                    "\"\""),
        unavailable("Library/Caches/Homebrew", "caches", "Library/Caches/Homebrew", "-", "\"\""),
        // Only reported unavailable: without its listing nothing proves it holds no working copy.
        unavailable("Library/Caches/org.swift.swiftpm/repositories/sealed", "caches",
                    "Library/Caches/org.swift.swiftpm/repositories/sealed", "-", "\"\""),
    };
    // ShaderCache lies beside the closed Crashpad and is still offered as usual: a refusal in one
    // place does not spoil its neighbours.
    const Lines browsers{
        unavailable(chrome + "/Crashpad/completed", "browsers", chrome + "/Crashpad", "Chrome", "\"\""),
        chrome + "/ShaderCache | browsers | browserCache - recommended recreatable owner=com.google.Chrome | "
                 "- | - | "
                 "measure/candidate | Chrome | Кэш будет создан заново при следующем использовании | 3456000",
    };
    // The .dart_tool folder was never made, yet it is reported like build: with the project folder
    // closed, both names are given as unavailable. The refusal stands here twice, as the reason
    // and as the note.
    const Lines artifacts{
        unavailable(app + "/.dart_tool", "projectArtifacts", app, "-", refusal(app)),
        unavailable(app + "/build", "projectArtifacts", app, "-", refusal(app)),
    };
    // Root is not held back by permission bits, so the refusals show only when an ordinary user
    // reads the home. The body returns its mismatches as text and the assertion follows outside;
    // an empty text means that the three roots matched.
    const std::string verdict = test::runUnprivileged([&]() -> std::string {
        const auto boundary = home.metadata();
        std::string failures;
        const auto check = [&](std::size_t number, const Lines& expected) {
            // Goes through the catalog, so one check serves a caches root, a browser root and the
            // worktree root alike.
            const auto actual = test::describeAll(
                home.home(), CleanupRecipeCatalog::targets(root(number), configuration, {}, boundary.device,
                                                           boundary.mountID, nullptr));
            if (actual != expected) {
                failures += "root " + std::to_string(number) + ":";
                for (const auto& line : actual) {
                    failures += "\n  " + line;
                }
                failures += "\n";
            }
        };
        check(1, caches);
        check(17, browsers);
        check(16, artifacts);
        return failures;
    });
    EXPECT_EQ(verdict, "");
}

} // namespace
} // namespace sorvel::cleanup_recipe_discovery_test
