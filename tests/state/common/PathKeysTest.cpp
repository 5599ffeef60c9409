/*
 * Holds fast lookups by prepared keys against the plain comparisons they replace. A list of URLs
 * becomes PathKeys, a set is built from such keys, and a path is asked about by its index in the
 * list its keys came from, so list and keys must keep the same order. The expected answers mostly
 * come from the direct comparison itself, over pairs that differ in case, accents, dots or a
 * shared beginning.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <app/presentation/cleanup/CleanupPresentation.hpp>
#include <app/state/common/PathKeys.hpp>
#include <app/state/workspace/ExclusionRuleKeys.hpp>
#include <core/policy/ExclusionPathComparison.hpp>

namespace sorvel {
namespace {

// Neighbours differ in one respect: "/w/ab" begins with the text of "/w/a" without lying below it,
// and "/w/./a/../a/b/d" is below "/w/a/b" once cleaned. The literal with ß is split because "e" is
// a hex digit and would otherwise be read as part of the escape. The test below picks entries by
// index, so add new ones at the end.
const std::vector<std::string> paths = {
    "/",
    "/w",
    "/w/a",
    "/w/a/b",
    "/w/ab",
    "/w/a b/c",
    "/W/A/B/c",
    "/w/./a/../a/b/d",
    "/w/caf\xC3\xA9",    // é composed
    "/w/cafe\xCC\x81/x", // é decomposed
    "/w/STRASSE",
    "/w/stra\xC3\x9F"
    "e/y", // ß folds to ss
    "/private/tmp/x",
    "/tmp/x/y",
    "/private/var",
    "/var/z",
    "/other/w/a",
};

// The keys give previewOverlaps' answer for every pair, in both directions.
TEST(PathKeys, TheSetAnswersAsThePairwiseComparison) {
    std::vector<URL> urls;
    for (const std::string& path : paths) {
        urls.push_back(URL::fileURL(path));
    }
    const PathKeys asked(urls);
    for (std::size_t rule = 0; rule < urls.size(); ++rule) {
        // A set of a single path, so a wrong answer can be traced to one pair.
        const PathKeySet set{PathKeys(std::span(&urls[rule], 1))};
        for (std::size_t index = 0; index < urls.size(); ++index) {
            EXPECT_EQ(set.overlaps(asked, index),
                      ExclusionPathComparison::previewOverlaps(urls[index], urls[rule]))
                << paths[index] << " against " << paths[rule];
        }
    }
    // Many paths at once: the answer of any of them.
    const std::vector<URL> some = {urls[4], urls[9], urls[12]};
    const PathKeySet set{PathKeys(some)};
    for (std::size_t index = 0; index < urls.size(); ++index) {
        bool any = false;
        for (const URL& url : some) {
            any = any || ExclusionPathComparison::previewOverlaps(urls[index], url);
        }
        EXPECT_EQ(set.overlaps(asked, index), any) << paths[index];
    }
    // A set without paths overlaps nothing, not even "/", which is index 0.
    EXPECT_FALSE(PathKeySet().overlaps(asked, 0));
}

// A thousand paths below one folder share their prefixes: the set still answers
// each one, and a path beside them overlaps none.
TEST(PathKeys, ManyPathsSharingAFolder) {
    std::vector<URL> urls;
    for (int index = 0; index < 1000; ++index) {
        urls.push_back(URL::fileURL("/home/u/.cache/pkg" + std::to_string(index) + "/data"));
    }
    const PathKeySet set{PathKeys(urls)};
    const std::vector<URL> asked = {URL::fileURL("/home/u/.cache/pkg999/data/x"),
                                    URL::fileURL("/home/u/.cache/pkg1000/data"),
                                    URL::fileURL("/home/u/.cache"), URL::fileURL("/home/u/.cache/pkg5")};
    const PathKeys keys(asked);
    EXPECT_TRUE(set.overlaps(keys, 0));
    // The set holds pkg0 to pkg999. pkg100 is among them and is the beginning of the text pkg1000,
    // so this fails if names are compared by letters instead of whole components.
    EXPECT_FALSE(set.overlaps(keys, 1));
    // Overlap runs both ways: a folder above the set's paths counts as much as the path below one,
    // asked first.
    EXPECT_TRUE(set.overlaps(keys, 2));
    EXPECT_TRUE(set.overlaps(keys, 3));
}

// The rules' keys answer as excluded() does, per scope.
TEST(PathKeys, RuleKeysAnswerAsExcluded) {
    const std::vector<ExclusionRule> rules = {
        ExclusionRule(UUID::random(), URL::fileURL("/w/all"), ExclusionScope::all, true),
        ExclusionRule(UUID::random(), URL::fileURL("/w/clean"), ExclusionScope::clean, true),
        ExclusionRule(UUID::random(), URL::fileURL("/w/disk"), ExclusionScope::disk, true),
        ExclusionRule(UUID::random(), URL::fileURL("/w/off"), ExclusionScope::all, false),
    };
    const ExclusionRuleKeys keys(rules);
    std::vector<URL> urls;
    // Below a rule, equal to one, above them all, below one of a single scope, equal to the
    // disabled one, and outside.
    for (const char* path : {"/w/all/x", "/w/clean", "/w", "/w/disk/y", "/w/off", "/z"}) {
        urls.push_back(URL::fileURL(path));
    }
    const PathKeys asked(urls);
    for (const ExclusionScope scope : EnumCases<ExclusionScope>::all) {
        for (std::size_t index = 0; index < urls.size(); ++index) {
            // Each scope is asked for each path, with excluded() as the measure, so a new scope is
            // covered without a table to extend.
            EXPECT_EQ(keys.covers(asked, index, scope), excluded(urls[index], scope, rules))
                << urls[index].path() << " " << rawValue(scope);
        }
    }
}

} // namespace
} // namespace sorvel
