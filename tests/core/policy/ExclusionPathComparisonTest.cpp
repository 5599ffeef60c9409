/*
 * Runs a table of path pairs through previewOverlaps, which is expected to answer true when the
 * paths are equal or one contains the other, in either order. The test makes none of these
 * folders, so the answers rest on spelling.
 */
#include <gtest/gtest.h>

#include <core/policy/ExclusionPathComparison.hpp>
#include <support/DescriptorLeakCheck.hpp>

namespace sorvel::exclusion_path_comparison_test {
namespace {

class ExclusionPathComparisonTest : public test::LeakCheckedTest {};

TEST_F(ExclusionPathComparisonTest, PreviewComparesSpellingsOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool expected;
    };
    // /private is ignored before /tmp and /var but not before /etc. So "/private" does not contain
    // "/private/tmp/x", which counts as "/tmp/x".
    const Case cases[] = {
        {"/private/tmp/A", "/tmp/a/b", true},
        {"/private", "/private/tmp/x", false},
        {"/Users/u/Caches", "/Users/u/Caches", true},
        {"/Users/u/caches/x", "/users/U/CACHES", true},
        {"/Users/u/Caches", "/Users/u/Cache", false},
        {"/a/./b/../c", "/a/c/d", true},
        {"/private/var/x", "/var/x", true},
        {"/private/etc/x", "/etc/x", false},
        // Composed and decomposed "é" are one name.
        {"/Users/u/caf\xC3\xA9", "/Users/u/cafe\xCC\x81/x", true},
        {"/does/not/exist", "/does/not", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExclusionPathComparison::previewOverlaps(URL::fileURL(c.a), URL::fileURL(c.b)), c.expected)
            << c.a << " / " << c.b;
    }
}

} // namespace
} // namespace sorvel::exclusion_path_comparison_test
