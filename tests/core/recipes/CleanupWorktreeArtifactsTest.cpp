/*
 * Checks which folders are accepted as build artifacts of a Flutter project in a worktree.
 * Projects are made with real git commands under .codex/worktrees of a temporary home, and
 * validate turns the outcome into text, where an empty string means accepted. The set-up records
 * the device and mount of that home once, and every later validation is measured against them.
 * Refusal tests change modes, owners, links or names step by step and put back what a later step
 * relies on, so the order of statements inside a test matters. The last two tests cover the
 * metadata lookup for paths that may be missing.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/GitFixture.hpp>
#include <core/RecipeTestSupport.hpp>
#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/recipes/CleanupRecipeContext.hpp>
#include <core/recipes/CleanupWorktreeArtifacts.hpp>
#include <support/AccountFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_worktree_artifacts_test {
namespace {

namespace Recipes = CleanupWorktreeArtifactRecipes;
using test::recipeOutcome;

// One text for each kind of refusal: wrong place or name, a folder chain that is shared or
// protected, the manifest, and the .git entry. The exact text tells which check refused, so a test
// cannot pass for the wrong reason.
const std::string unknownCopy = "unsupportedRecipe: Неизвестная рабочая копия проекта";
const std::string sharedCopy = "unsafeFilesystem: Рабочая копия общая или защищена";
const std::string noManifest = "unsupportedRecipe: Манифест Flutter не подтверждён";
const std::string noGitRoot = "unsupportedRecipe: Корень Git не подтверждён";

TEST(CleanupWorktreeArtifacts, Supports) {
    // None of these paths has to exist: the answer comes from the last component alone. It is
    // compared with letter case, and a build folder further up the path does not count.
    EXPECT_TRUE(CleanupWorktreeArtifacts::supports(URL::fileURL("/anywhere/at/all/build", true)));
    EXPECT_TRUE(CleanupWorktreeArtifacts::supports(URL::fileURL("/x/.dart_tool")));
    EXPECT_FALSE(CleanupWorktreeArtifacts::supports(URL::fileURL("/x/Build", true)));
    EXPECT_FALSE(CleanupWorktreeArtifacts::supports(URL::fileURL("/x/build/y", true)));
}

// A home folder in a test folder with projects under ~/.codex/worktrees.
class CleanupWorktreeArtifactsTest : public test::LeakCheckedTest {
protected:
    void SetUp() override {
        test::LeakCheckedTest::SetUp();
        ::umask(022);
        // With the umask and this mode fixed, the starting permissions do not depend on the
        // account that runs the tests. Git creates its folders under the same umask, so they start
        // out writable by the owner alone.
        ASSERT_EQ(::chmod(temporary.path().c_str(), 0700), 0);
        test::makeFolder(temporary / ".codex", 0700);
        test::makeFolder(worktrees, 0700);
        // Read once from the home. Later changes of mode or owner leave both values valid, so a
        // test can alter the tree without reading them again.
        const auto metadata = CleanupDescriptor::entryMetadata(URL::fileURL(temporary.path(), true));
        device = metadata.device;
        mountID = metadata.mountID;
    }

    // worktrees/<worktree>/<project> with pubspec.yaml and a build folder; .git made by `git init`.
    std::string initProject(const std::string& worktree, const std::string& project = "app") {
        test::makeFolder(worktrees + "/" + worktree, 0755);
        const std::string path = worktrees + "/" + worktree + "/" + project;
        // Git creates the project folder itself, so the manifest and the build folder can be
        // written only after this. EXPECT is used because ASSERT returns without a value and does
        // not compile in a function that returns a string.
        EXPECT_EQ(test::runGit(temporary.path(), {"init", "-q", path}), 0);
        test::writeFile(path + "/pubspec.yaml", "name: app\n");
        test::makeFolder(path + "/build", 0755);
        return path;
    }

    // The URL is always built as a folder, whether or not something exists at the path, so names
    // that were never created can be tried as well.
    std::string validate(const std::string& path) const {
        return recipeOutcome(
            [&] { Recipes::validate(URL::fileURL(path, true), configuration, device, mountID); });
    }

    // Must stay the first member: the worktrees path and the configuration below are initialised
    // from it.
    test::TemporaryFolder temporary;
    std::string worktrees = temporary / ".codex/worktrees";
    CleanupConfiguration configuration = test::configurationAt(temporary.path());
    std::uint64_t device = 0;
    std::uint64_t mountID = 0;
};

TEST_F(CleanupWorktreeArtifactsTest, AcceptsAProjectWithItsOwnRepository) {
    const std::string project = initProject("w1");
    EXPECT_EQ(validate(project + "/build"), "");
    // A stricter mode than that of build, 0700 against 0755; both are accepted.
    test::makeFolder(project + "/.dart_tool", 0700);
    EXPECT_EQ(validate(project + "/.dart_tool"), "");
}

TEST_F(CleanupWorktreeArtifactsTest, ProjectArtifactContextsAreValidatedOnTheirBoundary) {
    const std::string project = initProject("w1");
    const URL root = URL::fileURL(project + "/build", true);
    // The values go in by position. Device and mount have the same type, so swapping them would
    // compile and be noticed only by the checks below.
    CleanupRecipeContext context{CleanupRecipeContext::Kind::projectArtifact,
                                 root,
                                 {},
                                 false,
                                 CleanupDescriptor::entryMetadata(root),
                                 device,
                                 mountID,
                                 std::nullopt,
                                 CleanupRecipeContext::FreshPolicy::recommended,
                                 false,
                                 std::nullopt,
                                 std::nullopt,
                                 false,
                                 false,
                                 CleanupRecipeContext::HandlePolicy::strict};
    EXPECT_EQ(recipeOutcome([&] { context.validateRecipe(configuration); }), "");
    // Nothing changes on disk. The refusal that follows shows that the context hands its own
    // boundary on to the recipe's validation.
    context.boundaryMountID += 1;
    EXPECT_EQ(recipeOutcome([&] { context.validateRecipe(configuration); }), sharedCopy);
}

TEST_F(CleanupWorktreeArtifactsTest, AcceptsALinkedWorktreeWhoseGitIsAFile) {
    const std::string source = temporary / "source";
    ASSERT_EQ(test::runGit(temporary.path(), {"init", "-q", source}), 0);
    // The manifest is committed so that the checkout of the new worktree brings it along; the
    // worktree also needs a commit to check out.
    test::writeFile(source + "/pubspec.yaml", "name: app\n");
    ASSERT_EQ(test::runGit(temporary.path(), {"-C", source, "add", "pubspec.yaml"}), 0);
    ASSERT_EQ(test::runGit(temporary.path(), {"-C", source, "commit", "-q", "-m", "start"}), 0);
    test::makeFolder(worktrees + "/w2", 0755);
    const std::string project = worktrees + "/w2/app";
    // With --detach the checkout stands on the commit itself and no branch is created for it.
    ASSERT_EQ(test::runGit(temporary.path(), {"-C", source, "worktree", "add", "-q", "--detach", project}),
              0);
    struct stat status {};
    // Confirms the premise of the test. If .git were a folder here, the checks below would pass
    // without touching the case they are meant for.
    ASSERT_EQ(::lstat((project + "/.git").c_str(), &status), 0);
    ASSERT_TRUE(S_ISREG(status.st_mode)) << "git worktree add writes a .git file";
    // The build folder is not part of the commit, so the checkout does not create it.
    test::makeFolder(project + "/build", 0755);
    EXPECT_EQ(validate(project + "/build"), "");

    const test::SharedTestGroup groups;
    ::chmod((project + "/.git").c_str(), 0664);
    // The group's write permission is no reason by itself. The next check refuses it once the file
    // belongs to a group that others share.
    EXPECT_EQ(validate(project + "/build"), "") << "a .git file writable by the user's own group";
    SORVEL_SKIP_IF_REFUSED(test::giveSharedGroup(project + "/.git"));
    EXPECT_EQ(validate(project + "/build"), noGitRoot) << "a .git file writable by a shared group";
    ::chmod((project + "/.git").c_str(), 0644);
    // The mode is back to 0644, so the second link is the one thing left to refuse. A hard link
    // needs the same filesystem, which is why the second name is placed inside the temporary home.
    ASSERT_EQ(::link((project + "/.git").c_str(), (temporary / "git-again").c_str()), 0);
    EXPECT_EQ(validate(project + "/build"), noGitRoot) << "a .git file with two links";
}

TEST_F(CleanupWorktreeArtifactsTest, AcceptsABareRepositoryAsTheGitFolder) {
    test::makeFolder(worktrees + "/w3", 0755);
    const std::string project = worktrees + "/w3/app";
    test::makeFolder(project, 0755);
    // A bare repository puts HEAD, objects and refs directly into the named folder, which is how
    // the inside of an ordinary .git folder looks.
    ASSERT_EQ(test::runGit(temporary.path(), {"init", "-q", "--bare", project + "/.git"}), 0);
    test::writeFile(project + "/pubspec.yaml", "name: app\n");
    test::makeFolder(project + "/build", 0755);
    EXPECT_EQ(validate(project + "/build"), "");
}

TEST_F(CleanupWorktreeArtifactsTest, RefusesFoldersOutOfPosition) {
    const std::string project = initProject("w1");
    // The right name at the wrong depth: this one is a level too high, and build/build below is a
    // level too low. The Build folder has the right depth but the wrong letter case.
    test::makeFolder(worktrees + "/w1/build", 0755);
    test::makeFolder(project + "/Build", 0755);
    test::makeFolder(project + "/build/build", 0755);
    EXPECT_EQ(validate(worktrees + "/w1/build"), unknownCopy) << "two levels below the worktree root";
    EXPECT_EQ(validate(project + "/Build"), unknownCopy);
    EXPECT_EQ(validate(project + "/build/build"), unknownCopy);
    // This folder was never made, and the refusal is still the one for an unknown copy, not one
    // about a missing entry.
    EXPECT_EQ(validate(project + "/src"), unknownCopy);
    // Cancelling x/.. would give the path of the accepted build folder. The path is judged as it
    // is spelled, so it is refused.
    EXPECT_EQ(validate(worktrees + "/w1/x/../app/build"), unknownCopy) << "a spelling with ..";
}

TEST_F(CleanupWorktreeArtifactsTest, RequiresAPrivateChain) {
    const std::string project = initProject("w1");
    ::chmod(temporary.path().c_str(), 0755);
    EXPECT_EQ(validate(project + "/build"), "") << "a home folder others may read";
    const test::SharedTestGroup groups;
    ::chmod(temporary.path().c_str(), 0775);
    EXPECT_EQ(validate(project + "/build"), "") << "a home folder writable by the user's own group";
    ::chmod((worktrees + "/w1").c_str(), 0775);
    SORVEL_SKIP_IF_REFUSED(test::giveSharedGroup(worktrees + "/w1"));
    // A shared group has a reason text of its own under the same kind of error, so sharedCopy
    // would not match here.
    EXPECT_EQ(validate(project + "/build"), std::string("unsafeFilesystem: ") + test::sharedGroupReason)
        << "a worktree folder writable by a shared group";
    ::chmod(temporary.path().c_str(), 0757);
    // The worktree folder is still writable by the shared group at this point, yet the answer is
    // the one for the home: the home's refusal is reported before that of a folder below it.
    EXPECT_EQ(validate(project + "/build"), sharedCopy) << "a home folder anyone may write";
    ::chmod(temporary.path().c_str(), 0700);
    ::chmod((worktrees + "/w1").c_str(), 0757);
    // The home is private again, so from here on the mode of the worktree folder alone decides.
    EXPECT_EQ(validate(project + "/build"), sharedCopy) << "a worktree folder anyone may write";
    ::chmod((worktrees + "/w1").c_str(), 0500);
    EXPECT_EQ(validate(project + "/build"), sharedCopy) << "a worktree folder its owner may not write";
    ::chmod((worktrees + "/w1").c_str(), 0755);
    // The modes are back to accepted values and the disk stays as it is; these two calls change
    // one boundary number each, so device and mount are both shown to count.
    EXPECT_EQ(recipeOutcome([&] {
                  Recipes::validate(URL::fileURL(project + "/build", true), configuration, device,
                                    mountID + 1);
              }),
              sharedCopy)
        << "another mount";
    EXPECT_EQ(recipeOutcome([&] {
                  Recipes::validate(URL::fileURL(project + "/build", true), configuration, device + 1,
                                    mountID);
              }),
              sharedCopy)
        << "another device";
    // Comes last because the owner is not put back; any later check on this project would be
    // refused for this reason.
    SORVEL_SKIP_IF_REFUSED(test::giveToOwner(project, test::nobodyID(), test::nobodyID()));
    EXPECT_EQ(validate(project + "/build"), sharedCopy) << "a project of another owner";
}

TEST_F(CleanupWorktreeArtifactsTest, RefusesALinkedWorktreeFolder) {
    const std::string project = initProject("real");
    // The project behind the link is complete and private, so the refusal comes from the link in
    // the middle of the path.
    ASSERT_EQ(::symlink((worktrees + "/real").c_str(), (worktrees + "/linked").c_str()), 0);
    EXPECT_EQ(validate(worktrees + "/linked/app/build"), sharedCopy);
}

TEST_F(CleanupWorktreeArtifactsTest, RefusesAnImmutableProject) {
    const std::string project = initProject("w1");
    SORVEL_SKIP_IF_REFUSED(test::setImmutable(project, true));
    const std::string verdict = validate(project + "/build");
    // The flag comes off before the verdict is compared: entries of an immutable folder cannot be
    // removed, and the temporary folder has to be cleaned up whatever the result.
    test::setImmutable(project, false);
    EXPECT_EQ(verdict, sharedCopy);
}

TEST_F(CleanupWorktreeArtifactsTest, RequiresTheManifestAndTheRepository) {
    const std::string project = initProject("w1");
    ::unlink((project + "/pubspec.yaml").c_str());
    EXPECT_EQ(validate(project + "/build"), noManifest);
    // The name is present again, but as a folder, so the mere existence of an entry called
    // pubspec.yaml is not enough.
    test::makeFolder(project + "/pubspec.yaml", 0755);
    EXPECT_EQ(validate(project + "/build"), noManifest) << "a folder named like the manifest";

    // A second project with a good manifest, so that the checks from here on can fail on .git
    // alone.
    const std::string other = initProject("w2");
    ASSERT_EQ(test::runGit(temporary.path(), {"init", "-q", temporary / "unused"}), 0);
    ASSERT_EQ(::rename((other + "/.git").c_str(), (other + "/.git-moved").c_str()), 0);
    EXPECT_EQ(validate(other + "/build"), noGitRoot) << "no .git";
    // The link leads to the intact repository that was just moved aside, so it is refused for
    // being a link and not for what it points to.
    ASSERT_EQ(::symlink((other + "/.git-moved").c_str(), (other + "/.git").c_str()), 0);
    EXPECT_EQ(validate(other + "/build"), noGitRoot) << "a .git link";
    ::unlink((other + "/.git").c_str());
    // The link had to be removed first, because rename cannot put a folder in the place of a link.
    ASSERT_EQ(::rename((other + "/.git-moved").c_str(), (other + "/.git").c_str()), 0);
    const test::SharedTestGroup groups;
    ::chmod((other + "/.git").c_str(), 0775);
    EXPECT_EQ(validate(other + "/build"), "") << "a .git folder writable by the user's own group";
    SORVEL_SKIP_IF_REFUSED(test::giveSharedGroup(other + "/.git"));
    EXPECT_EQ(validate(other + "/build"), noGitRoot) << "a .git folder writable by a shared group";
    ::chmod((other + "/.git").c_str(), 0500);
    EXPECT_EQ(validate(other + "/build"), noGitRoot) << "a .git folder its owner may not write";
    ::chmod((other + "/.git").c_str(), 0755);
    // The folder still belongs to the shared group, but at 0755 that group cannot write.
    // Acceptance here shows that the permission matters and not the group alone.
    EXPECT_EQ(validate(other + "/build"), "");
}

TEST_F(CleanupWorktreeArtifactsTest, OptionalMetadata) {
    test::writeFile(temporary / "file");
    test::makeSymlink(temporary / "file", temporary / "link");
    // Missing is an ordinary answer, whether the last component or a folder above it is absent.
    EXPECT_EQ(Recipes::optionalMetadata(URL::fileURL(temporary / "missing/deeper/x")), std::nullopt);
    EXPECT_EQ(Recipes::optionalMetadata(URL::fileURL(temporary / "missing")), std::nullopt);
    const auto link = Recipes::optionalMetadata(URL::fileURL(temporary / "link"));
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(link->isSymbolicLink()) << "a final link is not followed";
    // A plain file or a link in the middle of the path is an error and not a missing entry, so a
    // caller never takes a blocked path for an absent one.
    EXPECT_EQ(recipeOutcome([&] { Recipes::optionalMetadata(URL::fileURL(temporary / "file/x")); }),
              test::linkOrUnavailable);
    EXPECT_EQ(recipeOutcome([&] { Recipes::optionalMetadata(URL::fileURL(temporary / "link/x")); }),
              test::linkOrUnavailable);
}

TEST_F(CleanupWorktreeArtifactsTest, OptionalMetadataReportsARefusedFolder) {
    // The other user must be able to pass through the home. At 0700 the refusal would already
    // happen there and would not name the inner folder.
    ASSERT_EQ(::chmod(temporary.path().c_str(), 0755), 0);
    test::makeFolder(temporary / "closed", 0700);
    test::writeFile(temporary / "closed/x");
    const std::string path = temporary / "closed/x";
    SORVEL_SKIP_IF_REFUSED(test::nobodyRefusal());
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        const std::string got = recipeOutcome([&] { Recipes::optionalMetadata(URL::fileURL(path)); });
        // 13 is EACCES. The message names the folder that refused, not the file that was asked
        // for.
        const std::string expected = "access 13 " + temporary / "closed";
        // The comparison is made inside and comes back as text, empty on a match, so a mismatch
        // shows the message that was received.
        return got == expected ? std::string() : "got " + got;
    });
    EXPECT_EQ(verdict, "");
}

} // namespace
} // namespace sorvel::cleanup_worktree_artifacts_test
