/*
 * Checks the predicate that cleanupExclusionTest builds from a list of exclusion rules, using real
 * folders, files and links in a temporary folder. SetUp lays out one small tree, rule() turns a
 * relative path into a rule, and ask() builds the predicate, queries it once and folds the answer
 * or the error into one string. The tests then compare that string with "true", "false" or an
 * error text.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <core/recipes/CleanupExclusionTest.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/TemporaryFolder.hpp>

#include <core/CoreErrorText.hpp>

namespace sorvel::cleanup_exclusion_test_test {
namespace {

class CleanupExclusionTestTest : public test::LeakCheckedTest {
protected:
    void SetUp() override {
        test::LeakCheckedTest::SetUp();
        test::makeFolder(temporary / "cache");
        test::makeFolder(temporary / "cache/kept");
        test::makeFolder(temporary / "cache/kept/deep");
        test::makeFolder(temporary / "cache/other");
        test::writeFile(temporary / "cache/file");
        test::makeSymlink(temporary / "cache/kept", temporary / "link");
    }

    ExclusionRule rule(const std::string& relative, ExclusionScope scope = ExclusionScope::clean,
                       bool enabled = true) const {
        return ExclusionRule(UUID::random(), URL::fileURL(temporary / relative), scope, enabled);
    }

    // The predicate is built outside errorText, so only an error raised by the query itself
    // becomes the returned text. An empty failure means the query finished and its answer can be
    // used.
    std::string ask(const std::vector<ExclusionRule>& rules, const std::string& relative) const {
        const auto excluded = cleanupExclusionTest(rules);
        std::string answer;
        const std::string failure = test::errorText(
            [&] { answer = excluded(URL::fileURL(temporary / relative)) ? "true" : "false"; });
        return failure.empty() ? answer : failure;
    }

    test::TemporaryFolder temporary;
};

TEST_F(CleanupExclusionTestTest, TheExcludedPathAndEverythingBelowIt) {
    const std::vector rules{rule("cache/kept")};
    EXPECT_EQ(ask(rules, "cache/kept"), "true");
    EXPECT_EQ(ask(rules, "cache/kept/deep"), "true");
    EXPECT_EQ(ask(rules, "cache"), "false") << "an ancestor of the excluded path is not excluded";
    EXPECT_EQ(ask(rules, "cache/other"), "false");
    EXPECT_EQ(ask({}, "cache/kept"), "false");
}

TEST_F(CleanupExclusionTestTest, IdentityDecidesNotSpelling) {
    // The hard link gives one file a second name in another folder, so comparing path text could
    // not produce this match.
    ASSERT_EQ(::link((temporary / "cache/file").c_str(), (temporary / "cache/other/again").c_str()), 0);
    EXPECT_EQ(ask({rule("cache/file")}, "cache/other/again"), "true") << "a hard link of an excluded file";
    EXPECT_EQ(ask({rule("cache/./kept/../kept")}, "cache/kept/deep"), "true");
}

TEST_F(CleanupExclusionTestTest, OnlyEnabledCleanupRulesCount) {
    struct Case {
        ExclusionScope scope;
        bool enabled;
        const char* answer;
    };
    const Case cases[] = {
        {ExclusionScope::all, true, "true"},       {ExclusionScope::clean, true, "true"},
        {ExclusionScope::projects, true, "false"}, {ExclusionScope::installers, true, "false"},
        {ExclusionScope::disk, true, "false"},     {ExclusionScope::all, false, "false"},
        {ExclusionScope::clean, false, "false"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask({rule("cache/kept", c.scope, c.enabled)}, "cache/kept/deep"), c.answer)
            << static_cast<int>(c.scope) << " " << c.enabled;
    }
}

TEST_F(CleanupExclusionTestTest, MissingRulePathsNeverMatch) {
    // The first rule lacks only its last component, the second lacks its parent too; neither may
    // raise an error.
    EXPECT_EQ(ask({rule("cache/missing"), rule("cache/missing/deeper")}, "cache/kept"), "false");
    // A missing rule must not end the search either: the rule after it still matches.
    EXPECT_EQ(ask({rule("cache/missing"), rule("cache/kept")}, "cache/kept"), "true");
}

TEST_F(CleanupExclusionTestTest, FailedChainReadsReachTheCaller) {
    EXPECT_EQ(ask({rule("link")}, "cache/kept"), test::linkOrUnavailable) << "a rule through a link";
    EXPECT_EQ(ask({rule("cache/kept")}, "link/deep"), test::linkOrUnavailable) << "a node through a link";
    EXPECT_EQ(ask({rule("cache/missing")}, "cache/missing"), test::linkOrUnavailable) << "a missing node";
    // Rules are read in list order. Here kept matches before link is reached; in the reversed list
    // the read of link fails first, and the error hides the match that would follow.
    EXPECT_EQ(ask({rule("cache/kept"), rule("link")}, "cache/kept"), "true") << "the first answer wins";
    EXPECT_EQ(ask({rule("link"), rule("cache/kept")}, "cache/kept"), test::linkOrUnavailable);
}

} // namespace
} // namespace sorvel::cleanup_exclusion_test_test
