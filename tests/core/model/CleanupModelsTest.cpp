/*
 * Pins down the value types that cleanup code passes around: how a candidate derives its identity
 * from a URL, how decisions and probe states compare, which message an error carries, and how
 * paths and scan limits are normalised. Each test builds its values in memory and reads nothing
 * from disk. candidateAt supplies the candidates, so a difference between two of them comes from
 * their URLs alone. The enum sizes, end cases and messages are exact, so changing them in the
 * models means changing them here as well.
 */
#include <gtest/gtest.h>

#include <core/model/CleanupDecisionError.hpp>
#include <core/model/CleanupModels.hpp>
#include <core/policy/PathSpelling.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <core/model/SorvelProductIdentity.hpp>

namespace sorvel::cleanup_models_test {
namespace {

CleanupCandidate candidateAt(const URL& url) {
    return CleanupCandidate(url, CleanupCategory::caches, std::nullopt, std::nullopt, 10, false, std::nullopt,
                            "", false, CleanupEligibility::recommended(), std::nullopt);
}

TEST(CleanupCandidate, IdentityIsTheNormalisedPathAndNameTheGivenComponent) {
    // "./" is dropped and "app/.." cancels out, which leaves one "app". Both the id and the stored
    // URL take this form.
    const auto candidate = candidateAt(URL::fileURL("/Users/u/Library/Caches/./app/../app"));
    EXPECT_EQ(candidate.id, "/Users/u/Library/Caches/app");
    EXPECT_EQ(candidate.url.path(), "/Users/u/Library/Caches/app");
    EXPECT_EQ(candidate.name, "app");

    // The name is taken from the path as given, before normalising: "x/.." cancels to "/Users/u"
    // in the id, while the name stays "..".
    const auto dotted = candidateAt(URL::fileURL("/Users/u/x/.."));
    EXPECT_EQ(dotted.name, "..");
    EXPECT_EQ(dotted.id, "/Users/u");
    EXPECT_EQ(candidateAt(URL::fileURL("/Users/u/x/.")).name, ".");

    // Neither a trailing slash nor the spelling enters the id: both URLs reduce to "/a/b".
    EXPECT_EQ(candidateAt(URL::fileURL("/a/b/", true)).id, candidateAt(URL::fileURL("/a/./c/../b")).id);

    const CleanupPreparationSkip skip{candidate, CleanupDecisionReason::changed, "m"};
    EXPECT_EQ(skip.id(), candidate.id);
}

TEST(CleanupModels, OrderedCasesThatOtherCodeDependsOn) {
    // ASSERT stops the test on a changed count, before front() and back() are read. Only the two
    // ends of the order are pinned here.
    ASSERT_EQ(EnumCases<CleanupCategory>::all.size(), 10u);
    EXPECT_EQ(EnumCases<CleanupCategory>::all.front(), CleanupCategory::caches);
    EXPECT_EQ(EnumCases<CleanupCategory>::all.back(), CleanupCategory::largeFiles);
    ASSERT_EQ(EnumCases<CleanupDecisionReason>::all.size(), 17u);
    EXPECT_EQ(rawValue(EnumCases<CleanupDecisionReason>::all.front()), "unknownOwner");
    EXPECT_EQ(rawValue(EnumCases<CleanupDecisionReason>::all.back()), "enumerationLimit");
    // Goes through every reason, so two reasons sharing one raw string would fail: the string can
    // read back as only one of them.
    for (const auto reason : EnumCases<CleanupDecisionReason>::all) {
        EXPECT_EQ(fromRawValue<CleanupDecisionReason>(rawValue(reason)), reason);
    }
    EXPECT_EQ(EnumCases<CleanupCacheProducer>::all.size(), 9u);
}

TEST(CleanupModels, EligibilityAndProbeEquality) {
    EXPECT_FALSE(CleanupEligibility::protected_("any").canSelect());
    EXPECT_FALSE(CleanupEligibility::unavailable("any").canSelect());
    EXPECT_TRUE(CleanupEligibility::requiresSelection("").canSelect());
    EXPECT_TRUE(CleanupEligibility::recommended().canSelect());
    // The text is part of the equality, so two unknown states with different explanations are
    // different states.
    EXPECT_NE(CleanupProbeState::unknown("a"), CleanupProbeState::unknown("b"));
    EXPECT_EQ(CleanupProbeState::inactive(), CleanupProbeState::inactive());
}

TEST(CleanupModels, PreparationUnavailableDescribesItsFirstSkip) {
    const auto item = candidateAt(URL::fileURL("/x"));
    // With no skipped items there is no explanation to borrow, so the general message is expected.
    // Once skips exist, the first one's message is used and the second is ignored, which makes the
    // order of skippedItems matter.
    CleanupRemovalPlan plan{UUID::random(), {}, std::nullopt, ExclusionScope::clean, false, {}, {}};
    EXPECT_STREQ(CleanupPreparationUnavailable(plan).what(),
                 "Не осталось файлов, доступных для безопасного удаления");
    plan.skippedItems = {{item, CleanupDecisionReason::changed, "первый"},
                         {item, CleanupDecisionReason::excluded, "второй"}};
    EXPECT_STREQ(CleanupPreparationUnavailable(plan).what(), "первый");
}

TEST(CleanupDecisionError, DescriptionIsTheMessage) {
    const CleanupDecisionError error(CleanupDecisionReason::enumerationLimit, "Слишком много файлов");
    EXPECT_STREQ(error.what(), "Слишком много файлов");
    EXPECT_FALSE(error.metadataProtection());
}

TEST(PathSpelling, LexicalComponentsAndURLs) {
    struct Case {
        const char* path;
        std::vector<std::string> components;
        const char* normalised;
    };
    // ".." at the root stays at the root, so "/../../x" gives "/x". Components hold plain text,
    // while the URL holds percent-encoded UTF-8: "Ä" is the two bytes C3 84 and "%" becomes "%25".
    const Case cases[] = {
        {"/a/./b/../c/", {"/", "a", "c"}, "file:///a/c"},
        {"/..", {"/"}, "file:///"},
        {"/", {"/"}, "file:///"},
        {"/../../x", {"/", "x"}, "file:///x"},
        {"/a//b", {"/", "a", "b"}, "file:///a/b"},
        {"/a/b/..", {"/", "a"}, "file:///a"},
        {"/Ä b/%", {"/", "Ä b", "%"}, "file:///%C3%84%20b/%25"},
    };
    for (const auto& c : cases) {
        const URL url = URL::fileURL(c.path);
        EXPECT_EQ(PathSpelling::lexicalComponents(url), c.components) << c.path;
        EXPECT_EQ(PathSpelling::lexicalURL(url).absoluteString(), c.normalised) << c.path;
    }
    // Only file URLs are rewritten; another scheme comes back unchanged, its ".." included.
    const auto https = *URL::parse("https://example.org/a/../b");
    EXPECT_EQ(PathSpelling::lexicalURL(https), https);
}

TEST(ScanConfiguration, ClampsAndStandardises) {
    // Both roots standardise to "/Applications" and both are kept, as duplicates are not merged.
    // The depth -5 is raised to 0 and the count 0 to 1, their lowest values.
    const ScanConfiguration configuration(
        {URL::fileURL("/Applications/./Tools/.."), URL::fileURL("/Applications")},
        URL::fileURL("/Users/u/Library/"), {}, "own", -5, 0);
    EXPECT_EQ(configuration.applicationRoots.size(), 2u);
    EXPECT_EQ(configuration.applicationRoots[0].path(), "/Applications");
    EXPECT_EQ(configuration.maxApplicationDepth, 0);
    EXPECT_EQ(configuration.maxEnumerationCount, 1);
    EXPECT_EQ(ScanConfiguration({}, URL::fileURL("/L"), {}, "", 0, -1).maxEnumerationCount, 1);
    EXPECT_EQ(ScanConfiguration({}, URL::fileURL("/L"), {}, "", 0, 1).maxEnumerationCount, 1);

    const auto user = ScanConfiguration::currentUser();
    ASSERT_EQ(user.applicationRoots.size(), 2u);
    // The second root is checked by its last component only, so the test does not depend on the
    // folders above it.
    EXPECT_EQ(user.applicationRoots[0].path(), "/Applications");
    EXPECT_EQ(user.applicationRoots[1].lastPathComponent(), "Applications");
    EXPECT_EQ(user.ownBundleIdentifier, "org.sorvelapp.Sorvel");
    EXPECT_EQ(user.maxApplicationDepth, 3);
    EXPECT_EQ(user.maxEnumerationCount, 100000);

    const StoragePaths paths{URL::fileURL("/Users/u/Library", true)};
    EXPECT_EQ(paths.directory().path(), "/Users/u/Library/Application Support/Sorvel");
    EXPECT_EQ(paths.legacyDirectory().path(), "/Users/u/Library/Application Support/Zelto");
    EXPECT_TRUE(SorvelProductIdentity::protectedBundleIdentifiers().contains("org.zelto.app"));
}

} // namespace
} // namespace sorvel::cleanup_models_test
