#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/CleanupServiceTesting.hpp>
#include <core/RecipeTestSupport.hpp>
#include <core/recipes/CleanupRecipeCatalog.hpp>
#include <core/service/CleanupService.hpp>
#include <support/AccountFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_service_targets_test {
namespace {

using Testing = CleanupServiceTesting;

// Refusals are compared whole, the kind before the colon and the message after it, so the right
// kind with another message fails too.
const std::string unsafeRoot = "unsafeFilesystem: Корень кэша общий или защищён";
const std::string excluded = "excluded: Путь добавлен в исключения";

// A home whose Library/Caches holds one application cache.
class CleanupServiceRecipeTargets : public ::testing::Test {
protected:
    // Mode 0755 lets a user other than the folder's owner pass through it, which the unprivileged
    // run further down needs to reach the home.
    void SetUp() override {
        ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
        test::makeFolder(folder / "home");
        test::makeFolder(folder / "home/Library");
        test::makeFolder(folder / "home/Library/Caches");
        test::makeFolder(folder / "home/Library/Caches/org.example.tool");
        test::writeFile(folder / "home/Library/Caches/org.example.tool/blob", "x");
    }

    // Takes the first root of the catalog, so these tests depend on the catalog's order; the first
    // test pins that this root is Library/Caches.
    CleanupRecipeRoot cachesRoot() const {
        return CleanupRecipeCatalog::roots(rig.service.configuration())[0];
    }

    // Empty when targets came back, else the refusal.
    std::string list(std::size_t* count = nullptr) {
        // `count` is written only after the listing returns, so after a refusal it still holds
        // what the caller put there.
        return test::recipeOutcome([&] {
            const auto targets = Testing::recipeTargets(rig.service, cachesRoot(), {});
            if (count) {
                *count = targets.size();
            }
        });
    }

    // The folder must be declared before the rig, whose initialiser uses its path. The rig is
    // built before SetUp makes the home.
    test::TemporaryFolder folder;
    test::ServiceRig rig{test::configurationAt(folder / "home")};
};

TEST_F(CleanupServiceRecipeTargets, TheRootIsTheCatalogsCachesFolder) {
    EXPECT_EQ(cachesRoot().url.path(), folder / "home/Library/Caches");
    std::size_t count = 0;
    EXPECT_EQ(list(&count), "");
    EXPECT_EQ(count, 1u);
    // Two roots were looked up and one listing made, yet one read is counted: looking up a root
    // reads no rules.
    EXPECT_EQ(rig.rules.reads(), 1);
}

TEST_F(CleanupServiceRecipeTargets, OnlyAFolderThatOnlyItsOwnerCanChangePasses) {
    struct Case {
        unsigned mode;
        std::string expected;
    };
    // Without its read bit the folder still passes; only root may list it then.
    const std::string unlisted =
        test::isRoot() ? "" : "access " + std::to_string(EACCES) + " " + folder / "home/Library/Caches";
    // Group write of the user's own group is the user's.
    const std::vector<Case> cases = {
        {0755, ""}, {0700, ""}, {0775, ""}, {0757, unsafeRoot}, {0555, unsafeRoot}, {0300, unlisted},
    };
    // 0757 fails on the write bit for others and 0555 on the owner's missing write bit. 0300 keeps
    // the owner's write and search bits, so it passes the check and can fail only when the folder
    // is opened for listing.
    for (const Case& c : cases) {
        ASSERT_EQ(::chmod((folder / "home/Library/Caches").c_str(), c.mode), 0);
        std::size_t count = 0;
        EXPECT_EQ(list(&count), c.expected) << std::oct << c.mode;
        if (c.expected.empty()) {
            EXPECT_EQ(count, 1u) << std::oct << c.mode;
        }
    }
    const test::SharedTestGroup groups;
    // The loop left the folder at 0300. Mode 0775 passed in the table, so only the change of group
    // can cause the refusal here.
    ASSERT_EQ(::chmod((folder / "home/Library/Caches").c_str(), 0775), 0);
    SORVEL_SKIP_IF_REFUSED(test::giveSharedGroup(folder / "home/Library/Caches"));
    EXPECT_EQ(list(), std::string("unsafeFilesystem: ") + test::sharedGroupReason);
}

TEST_F(CleanupServiceRecipeTargets, ALinkAFileOrAnotherOwnersFolderIsRefused) {
    // The good folder is kept as Real, so the link leads to a folder that would pass by itself,
    // and it can be put back for the owner case.
    ASSERT_EQ(::rename((folder / "home/Library/Caches").c_str(), (folder / "home/Library/Real").c_str()), 0);
    test::makeSymlink(folder / "home/Library/Real", folder / "home/Library/Caches");
    EXPECT_EQ(list(), unsafeRoot) << "a link to a good folder";

    ASSERT_EQ(::unlink((folder / "home/Library/Caches").c_str()), 0);
    test::writeFile(folder / "home/Library/Caches", "not a folder");
    EXPECT_EQ(list(), unsafeRoot);

    ASSERT_EQ(::unlink((folder / "home/Library/Caches").c_str()), 0);
    ASSERT_EQ(::rename((folder / "home/Library/Real").c_str(), (folder / "home/Library/Caches").c_str()), 0);
    const std::string refusal =
        test::giveToOwner(folder / "home/Library/Caches", test::nobodyID(), test::nobodyID());
    // Where ownership cannot be given away this one case is left out; the skip waits until the
    // checks after it have run.
    if (refusal.empty()) {
        EXPECT_EQ(list(), unsafeRoot);
    }
    EXPECT_EQ(rig.rules.reads(), 0) << "a refused root reads no rules";
    SORVEL_SKIP_IF_REFUSED(refusal);
}

// Rules of scope clean and all bear on this listing; the other scopes and a disabled rule do not.
// The last row shows only that the root itself passes, since no count is taken.
TEST_F(CleanupServiceRecipeTargets, ARuleAtOrAboveTheRootRefusesItAndOneInsideDoesNot) {
    struct Case {
        std::string path;
        ExclusionScope scope;
        bool enabled;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"home/Library/Caches", ExclusionScope::clean, true, excluded},
        {"home/Library", ExclusionScope::all, true, excluded},
        {"home", ExclusionScope::clean, true, excluded},
        {"home/Library/Caches", ExclusionScope::projects, true, ""},
        {"home/Library/Caches", ExclusionScope::installers, true, ""},
        {"home/Library/Caches", ExclusionScope::disk, true, ""},
        {"home/Library/Caches", ExclusionScope::clean, false, ""},
        {"home/Library/Caches/org.example.tool", ExclusionScope::clean, true, ""},
    };
    for (const Case& c : cases) {
        rig.rules.set({test::rule(folder / c.path, c.scope, c.enabled)});
        EXPECT_EQ(list(), c.expected) << c.path << " " << rawValue(c.scope);
    }
    // A store that cannot be read refuses the listing; it is not taken for a store without rules.
    rig.rules.fail("Файл исключений повреждён");
    EXPECT_EQ(list(), "other: Файл исключений повреждён");
}

TEST_F(CleanupServiceRecipeTargets, AMissingRootHasNoTargetsAndReadsNoRules) {
    // With the store set to fail, a listing that did read the rules would answer with this text
    // instead of an empty string.
    rig.rules.fail("не должен читаться");
    ASSERT_EQ(::rename((folder / "home/Library/Caches").c_str(), (folder / "home/Library/Moved").c_str()), 0);
    // A listing of this missing root cannot give 7, so a count that was never written would show.
    std::size_t count = 7;
    EXPECT_EQ(list(&count), "");
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(::rename((folder / "home/Library").c_str(), (folder / "home/Moved").c_str()), 0);
    count = 7;
    EXPECT_EQ(list(&count), "") << "a missing parent too";
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(rig.rules.reads(), 0);
}

TEST_F(CleanupServiceRecipeTargets, CancellationAndTheBudgetComeFirst) {
    // The stop is requested before the call, so the listing has to notice it without getting any
    // work done first.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(Testing::recipeTargets(rig.service, cachesRoot(), {}, nullptr, stop.get_token()),
                 CancellationError);

    // The budget runs on the rig's clock: it allows one second and the clock moves by two, so it
    // is spent before the listing starts and the test never waits.
    CleanupTraversalBudget spent(1000, std::chrono::seconds(1), rig.clock.clock(),
                                 "Истекло время проверки файлов", {}, {});
    rig.clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(test::recipeOutcome([&] { Testing::recipeTargets(rig.service, cachesRoot(), {}, &spent); }),
              "enumerationLimit: Истекло время проверки файлов");
    EXPECT_EQ(rig.rules.reads(), 0);
}

TEST_F(CleanupServiceRecipeTargets, ARefusedMetadataReadIsReportedNotSkipped) {
    // Library readable but not searchable: its listing opens, its entries cannot be
    // examined, and nothing else can see the root either.
    for (const char* path :
         {"home", "home/Library", "home/Library/Caches", "home/Library/Caches/org.example.tool",
          "home/Library/Caches/org.example.tool/blob"}) {
        SORVEL_SKIP_IF_REFUSED(test::giveToUnprivileged(folder / path));
    }
    // 0400 gives the new owner read without search. Root is not held to these bits, so the listing
    // runs as the unprivileged user.
    ASSERT_EQ(::chmod((folder / "home/Library").c_str(), 0400), 0);
    const std::string caches = folder / "home/Library/Caches";
    // The comparison is made inside the run and comes back as text: empty for a match, else what
    // was got.
    const std::string verdict = test::runUnprivileged([&]() -> std::string {
        const std::string result =
            test::recipeOutcome([&] { Testing::recipeTargets(rig.service, cachesRoot(), {}); });
        const std::string expected = "access " + std::to_string(EACCES) + " " + caches;
        return result == expected ? "" : "got \"" + result + "\"";
    });
    EXPECT_EQ(verdict, "");
}

TEST_F(CleanupServiceRecipeTargets, TheWorktreeGuardReadsTheRulesOncePerScope) {
    test::makeFolder(folder / "home/.codex");
    test::makeFolder(folder / "home/.codex/worktrees");
    test::makeFolder(folder / "home/.codex/worktrees/w1");
    test::makeFolder(folder / "home/.codex/worktrees/w1/app");
    const CleanupRecipeContext context =
        test::recipeContext(CleanupRecipeContext::Kind::projectArtifact,
                            URL::fileURL(folder / "home/.codex/worktrees/w1/app", true));
    // Without a list the guard reads the store itself; a list given to it, even an empty one, is
    // used in place of the store.
    const auto guard = [&](std::optional<std::vector<ExclusionRule>> rules) {
        return test::recipeOutcome([&] { Testing::worktreeExclusionGuard(rig.service, context, rules); });
    };

    EXPECT_EQ(guard(std::nullopt), "");
    EXPECT_EQ(rig.rules.reads(), 2) << "one read per scope";
    EXPECT_EQ(guard(std::vector<ExclusionRule>{}), "");
    EXPECT_EQ(rig.rules.reads(), 2) << "an empty list reads nothing";

    struct Case {
        std::string path;
        ExclusionScope scope;
        std::string expected;
    };
    // Unlike the recipe root, the guard is also refused by a rule below its folder, such as
    // app/build, which need not exist. The sibling w2 does not count.
    const std::vector<Case> cases = {
        {"home/.codex/worktrees/w1/app/build", ExclusionScope::projects, excluded},
        {"home/.codex/worktrees/w1/app/build", ExclusionScope::clean, excluded},
        {"home/.codex", ExclusionScope::clean, excluded},
        {"home/.codex", ExclusionScope::projects, excluded},
        {"home/.codex", ExclusionScope::all, excluded},
        {"home/.codex", ExclusionScope::disk, ""},
        {"home/.codex/worktrees/w2", ExclusionScope::clean, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(guard(std::vector{test::rule(folder / c.path, c.scope)}), c.expected)
            << c.path << " " << rawValue(c.scope);
    }

    // The second scope reads the store again: a rule added in between counts.
    rig.rules.set({});
    // The first read finds nothing and the second finds a rule for projects only. The refusal
    // therefore shows that clean is asked first and projects second: the other way round, the rule
    // would arrive when clean is asked and would not match.
    rig.rules.queue({});
    rig.rules.queue({test::rule(folder / "home/.codex", ExclusionScope::projects)});
    EXPECT_EQ(guard(std::nullopt), excluded);
}

} // namespace
} // namespace sorvel::cleanup_service_targets_test
