/*
 * Checks which file candidates FilePolicy::verify accepts, which message it refuses the others
 * with, and when a link counts as a verified protected alias. The tests work on real folders,
 * files and bundles below a temporary folder that the policy is set up for. The candidate helper
 * describes an entry as it is on disk at that moment, so the entry has to be created first. A test
 * then alters the candidate, its evidence or the disk and compares the text of the thrown error.
 * The alias tests build a new policy for each question instead.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/policy/FilePolicy.hpp>
#include <support/BundleFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::file_policy_verify_test {
namespace {

using test::failureOf;
using test::fileURL;
using test::folderURL;
using test::TemporaryFolder;

// The owner written into each candidate by the helper below. A test that wants another owner
// changes the evidence, the bundle or a copy of the candidate.
constexpr const char* owner = "org.example.Tool";

class FilePolicyVerifyTest : public test::LeakCheckedTest {
protected:
    // Runs after the members are initialised, so the policy is constructed before these folders
    // exist. Library/Logs is not created, though one test names it in its evidence.
    FilePolicyVerifyTest() {
        test::makeFolder(folder / "Applications");
        test::makeFolder(folder / "Library");
        for (const char* name : {"Caches", "Preferences", "Containers"}) {
            test::makeFolder(folder / "Library/" + name);
        }
    }

    // A candidate for an existing entry, with the identity it has now.
    FileCandidate candidate(const std::string& path, FileCategory category,
                            std::optional<OwnershipEvidence> evidence) const {
        // The identity is read here and stored in the candidate, so replacing the entry afterwards
        // leaves a candidate that describes the old object. The id is the path exactly as given.
        const URL url = URL::fileURL(path, false);
        return FileCandidate{path, url,   url.lastPathComponent(),           owner,    category,
                             1,    false, CandidateEligibility::confirmed(), evidence, policy.identity(url)};
    }
    // Names the path Library/root/name without looking at the candidate. That independence lets a
    // test pair a candidate with evidence for a different path.
    OwnershipEvidence exact(const std::string& root, const std::string& name) const {
        return OwnershipEvidence::exactBundleIDPath(owner, folderURL(folder / "Library/" + root), name);
    }
    // Returns the message of the error verify throws, so a test can tell the reasons for a refusal
    // apart and not only that there was one.
    std::string failure(const FileCandidate& c) const {
        return failureOf([&] { policy.verify(c); });
    }

    // Must stay declared before the policy, whose initialiser uses it; members are initialised in
    // the order of their declaration.
    TemporaryFolder folder;
    FilePolicy policy = test::policyIn(folder);
};

// The three candidates sit in the right folder with evidence naming their own path. Two are
// accepted; the container is refused all the same, because its category needs more than a matching
// path.
TEST_F(FilePolicyVerifyTest, PathEvidenceOfEachKind) {
    test::makeFolder(folder / "Library/Caches/org.example.Tool");
    test::writeFile(folder / "Library/Preferences/org.example.Tool.plist");
    test::makeFolder(folder / "Library/Containers/org.example.Tool");

    EXPECT_NO_THROW(policy.verify(
        candidate(folder / "Library/Caches/org.example.Tool", FileCategory::cache, exact("Caches", owner))));
    // The observed name carries the whole file name with its .plist ending, and the root is spelt
    // with a trailing slash, unlike the roots that exact() builds.
    EXPECT_NO_THROW(policy.verify(
        candidate(folder / "Library/Preferences/org.example.Tool.plist", FileCategory::preferences,
                  OwnershipEvidence::previouslyObserved(owner, folderURL(folder / "Library/Preferences/"),
                                                        "org.example.Tool.plist"))));
    EXPECT_EQ(failure(candidate(folder / "Library/Containers/org.example.Tool", FileCategory::container,
                                exact("Containers", owner))),
              "Sandbox-контейнер требует отдельного подтверждения владельца");
}

// Each refusal is for evidence that is present but does not fit, and all of them share one
// message. The entries are real, so a missing file cannot be the reason.
TEST_F(FilePolicyVerifyTest, PathEvidenceThatDoesNotMatchIsRefused) {
    test::makeFolder(folder / "Library/Caches/org.example.Tool");
    test::writeFile(folder / "Library/Preferences/org.example.Tool");
    test::makeFolder(folder / "Other");
    test::makeFolder(folder / "Other/org.example.Tool");
    const std::string cache = folder / "Library/Caches/org.example.Tool";
    struct Case {
        const char* what;
        FileCandidate candidate;
    };
    // Building the rows reads the identities, so the entries have to be made above. In the logs
    // row with Caches evidence the path agrees and only the category differs; in the row with Logs
    // evidence the category agrees, but Library/Logs/org.example.Tool is not the candidate's path.
    const std::vector<Case> cases{
        {"another owner's evidence",
         candidate(cache, FileCategory::cache,
                   OwnershipEvidence::exactBundleIDPath("org.example.Other",
                                                        folderURL(folder / "Library/Caches"), owner))},
        {"category of another root", candidate(cache, FileCategory::logs, exact("Caches", owner))},
        {"name with a suffix the root does not use",
         candidate(cache, FileCategory::cache, exact("Caches", std::string(owner) + ".plist"))},
        {"root that is not a related folder",
         candidate(folder / "Other/org.example.Tool", FileCategory::cache,
                   OwnershipEvidence::exactBundleIDPath(owner, folderURL(folder / "Other"), owner))},
        {"evidence naming another path", candidate(cache, FileCategory::logs, exact("Logs", owner))},
        {"preferences without .plist", candidate(folder / "Library/Preferences/org.example.Tool",
                                                 FileCategory::preferences, exact("Preferences", owner))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(c.candidate), "Нет точного подтверждения владельца") << c.what;
    }
    // Absent evidence has its own message, distinct from evidence that does not match.
    EXPECT_EQ(failure(candidate(cache, FileCategory::cache, std::nullopt)), "Нет подтверждения владельца");
}

TEST_F(FilePolicyVerifyTest, ChangedOrProtectedCandidatesAreRefused) {
    const std::string cache = folder / "Library/Caches/org.example.Tool";
    test::makeFolder(cache);
    const std::string expected = "Файл изменился или защищён: " + cache;
    // A candidate of this form passes in PathEvidenceOfEachKind, so each refusal below comes from
    // the single field changed in the copy.
    const FileCandidate good = candidate(cache, FileCategory::cache, exact("Caches", owner));

    FileCandidate wrongID = good;
    // The slash still names the same folder, but the id no longer equals the path as text. The
    // expected message ends in the path without the slash, so it does not repeat the id as given.
    wrongID.id = cache + "/";
    FileCandidate notConfirmed = good;
    notConfirmed.eligibility = CandidateEligibility::ambiguous("?");
    FileCandidate badOwner = good;
    // The evidence still names the original owner, yet the message expected is not the one for
    // mismatched evidence. The identifier itself must therefore be judged before it is compared
    // with the evidence.
    badOwner.ownerBundleIdentifier = "Tool";
    FileCandidate appleOwner = good;
    appleOwner.ownerBundleIdentifier = "com.apple.Tool";
    FileCandidate noIdentity = good;
    noIdentity.identity.reset();
    FileCandidate otherKind = good;
    // Device and inode stay right; a different kind alone is enough for a refusal.
    otherKind.identity->kind = FileKind::file;
    for (const FileCandidate& c : {wrongID, notConfirmed, badOwner, appleOwner, noIdentity, otherKind}) {
        EXPECT_EQ(failure(c), expected) << c.id << " " << c.ownerBundleIdentifier;
    }

    // The same path now names another folder; the old one stays, so its inode
    // cannot be reused.
    ASSERT_EQ(::rename(cache.c_str(), (cache + ".old").c_str()), 0);
    test::makeFolder(cache);
    EXPECT_EQ(failure(good), expected);
    // With nothing left at the path the candidate is reported as unavailable, not as changed.
    ASSERT_EQ(::rmdir(cache.c_str()), 0);
    EXPECT_EQ(failure(good), "Файл недоступен: " + cache);
}

TEST_F(FilePolicyVerifyTest, CandidateBelowALinkIsRefused) {
    test::makeFolder(folder / "Library/Caches/real");
    test::makeFolder(folder / "Library/Caches/real/org.example.Tool");
    const FileCandidate c = candidate(folder / "Library/Caches/real/org.example.Tool", FileCategory::cache,
                                      exact("Caches", owner));
    // The evidence names Library/Caches/org.example.Tool, which is exactly where this link is put.
    // The path evidence therefore fits, and the link is what has to cause the refusal.
    test::makeSymlink("real/org.example.Tool", folder / "Library/Caches/org.example.Tool");
    FileCandidate viaLink = c;
    viaLink.id = folder / "Library/Caches/org.example.Tool";
    viaLink.url = fileURL(viaLink.id);
    // Read again for the link's URL, so that the candidate does not carry the identity taken for
    // the path through the real folder.
    viaLink.identity = policy.identity(viaLink.url);
    EXPECT_EQ(failure(viaLink), "Символическая ссылка исключена: " + viaLink.id);
}

TEST_F(FilePolicyVerifyTest, BundleEvidence) {
    const std::string bundle = folder / "Applications/Tool.app";
    test::makeBundle(bundle, owner, "Tool");
    // The defaults describe the candidate that is accepted. Each later call departs from it in the
    // path, the category or the owner named by the evidence.
    const auto bundleCandidate = [&](const std::string& path,
                                     FileCategory category = FileCategory::application,
                                     const std::string& evidenceOwner = owner) {
        return candidate(path, category, OwnershipEvidence::applicationBundle(evidenceOwner));
    };
    EXPECT_NO_THROW(policy.verify(bundleCandidate(bundle)));

    EXPECT_EQ(failure(bundleCandidate(bundle, FileCategory::other)), "Непроверенный пакет приложения");
    EXPECT_EQ(failure(bundleCandidate(bundle, FileCategory::application, "org.example.Other")),
              "Непроверенный пакет приложения");

    // Candidate and evidence both say org.example.Tool, while the bundle says org.example.Other.
    // The two agreeing with each other is not enough: the identifier inside the bundle counts too.
    test::makeBundle(folder / "Applications/Other.app", "org.example.Other", "Other");
    FileCandidate other = bundleCandidate(folder / "Applications/Other.app");
    EXPECT_EQ(failure(other), "Непроверенный пакет приложения");

    // Outside every application root.
    test::makeBundle(folder / "Elsewhere.app", owner, "Tool");
    EXPECT_EQ(failure(bundleCandidate(folder / "Elsewhere.app")), "Непроверенный пакет приложения");

    // Inside another bundle, or inside any folder whose name ends in ".app".
    test::makeBundle(bundle + "/Contents/Helper.app", owner, "Helper");
    EXPECT_EQ(failure(bundleCandidate(bundle + "/Contents/Helper.app")),
              "Вложенный пакет приложения исключён");
    // The capital letters show that the ending is matched without regard to case. Suite.APP is a
    // plain folder, so the name alone makes what lies inside it nested.
    test::makeFolder(folder / "Applications/Suite.APP");
    test::makeBundle(folder / "Applications/Suite.APP/Tool.app", owner, "Tool");
    EXPECT_EQ(failure(bundleCandidate(folder / "Applications/Suite.APP/Tool.app")),
              "Вложенный пакет приложения исключён");

    // A folder with no bundle contents fails as an invalid application, which is checked by the
    // kind of the error and not by its text.
    test::makeFolder(bundle + "/Contents/NotABundle");
    EXPECT_EQ(test::coreErrorKind([&] { policy.verify(bundleCandidate(bundle + "/Contents/NotABundle")); }),
              CoreError::Kind::invalidApplication);
}

TEST_F(FilePolicyVerifyTest, TheApplicationRootItselfIsNoBundleCandidate) {
    const std::string root = folder / "Root.app";
    test::makeBundle(root, owner, "Root");
    // The application root here is the bundle itself, so a candidate equal to the root can be told
    // from one below it. The fixture's policy would not pose that question.
    const FilePolicy rootPolicy(ScanConfiguration({folderURL(root)}, folderURL(folder / "Library"), {},
                                                  test::ownTestIdentifier, 3, 100),
                                {});
    const FileCandidate c =
        candidate(root, FileCategory::application, OwnershipEvidence::applicationBundle(owner));
    EXPECT_EQ(failureOf([&] { rootPolicy.verify(c); }), "Непроверенный пакет приложения");
}

// A trusted system link, rebuilt inside the test folder.
class ProtectedAliasTest : public test::LeakCheckedTest {
protected:
    ProtectedAliasTest() {
        test::makeFolder(folder / "Applications");
        test::makeFolder(folder / "System");
        test::makeFolder(folder / "System/Applications");
        test::makeBundle(folder / "System/Applications/Viewer.app", "com.apple.Viewer", "Viewer");
        // The relative target is resolved from Applications, where the link sits, and so leads to
        // System/Applications/Viewer.app in the same test folder.
        test::makeSymlink("../System/Applications/Viewer.app", folder / "Applications/Viewer.app");
    }
    // Describes the link exactly as the constructor made it: its place, its text, where it leads
    // and the identifier of the bundle there. The tests spoil one of these at a time.
    ProtectedApplicationAlias alias(std::string identifier = "com.apple.Viewer") const {
        return {folderURL(folder / "Applications/Viewer.app"), "../System/Applications/Viewer.app",
                folderURL(folder / "System/Applications/Viewer.app"), std::move(identifier)};
    }
    bool verified(const std::vector<ProtectedApplicationAlias>& aliases) const {
        return test::policyIn(folder, {}, 3, 100, aliases)
            .isVerifiedProtectedAlias(fileURL(folder / "Applications/Viewer.app"));
    }

    TemporaryFolder folder;
};

TEST_F(ProtectedAliasTest, AnIntactLinkIsVerified) {
    EXPECT_TRUE(verified({alias()}));
    EXPECT_FALSE(verified({}));
    // The standard aliases do not describe a link inside the test folder.
    EXPECT_FALSE(verified(ProtectedApplicationAlias::standard()));
    EXPECT_FALSE(verified({alias("org.example.Viewer")}));
    EXPECT_FALSE(verified({alias("com.apple.Other")}));

    ProtectedApplicationAlias otherText = alias();
    // This text would resolve to the same bundle, so the refusal shows that the link's text is
    // compared as written.
    otherText.destination = "../System/Applications/./Viewer.app";
    EXPECT_FALSE(verified({otherText}));
    ProtectedApplicationAlias otherTarget = alias();
    otherTarget.resolvedTarget = folderURL(folder / "Elsewhere/Viewer.app");
    EXPECT_FALSE(verified({otherTarget}));
}

TEST_F(ProtectedAliasTest, AChangedLinkIsNotVerified) {
    ASSERT_EQ(::unlink((folder / "Applications/Viewer.app").c_str()), 0);
    test::makeFolder(folder / "Applications/Viewer.app");
    EXPECT_FALSE(verified({alias()}));

    ASSERT_EQ(::rmdir((folder / "Applications/Viewer.app").c_str()), 0);
    test::makeSymlink("../System/Applications/Viewer.app", folder / "Applications/Viewer.app");
    // The link is back with its original text and target; only the identifier inside the target
    // differs. Verification therefore has to look at the bundle behind the link.
    test::writeFile(folder / "System/Applications/Viewer.app/Contents/Info.plist",
                    test::xmlPlist({{"CFBundleIdentifier", "com.apple.Impostor"}}));
    EXPECT_FALSE(verified({alias()}));
}

} // namespace
} // namespace sorvel::file_policy_verify_test
