/*
 * Checks the text handling behind search fields: trimming, the blank test and query matching. A
 * query is trimmed first; if nothing remains it matches everything, otherwise it is looked for
 * inside the text after both are brought to a common form.
 */
#include <string>

#include <gtest/gtest.h>

#include <app/presentation/common/SearchText.hpp>

namespace sorvel {
namespace {

TEST(SearchText, TrimsUnicodeWhiteSpaceAndLineBreaksAtBothEnds) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"", ""},
        {"  \t\n", ""},
        {"\u00A0\u3000Finder\u2028\r\n", "Finder"},
        {" a b ", "a b"},
        {"\u200Bzero width\u200B", "\u200Bzero width\u200B"}, // not white space
        {"  bad\xFF  ", "bad\xFF"},                           // ill-formed: ASCII white space only
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trimmedWhitespace(c.text), c.expected) << c.text;
    }
    EXPECT_TRUE(isBlank("\u00A0 \n"));
    EXPECT_FALSE(isBlank(" . "));
}

TEST(SearchText, MatchesCaseFoldedComposedText) {
    EXPECT_TRUE(SearchQuery(" \n").matchesAll());
    EXPECT_TRUE(SearchQuery("").matches("anything"));
    EXPECT_TRUE(SearchQuery("FINDER").matches("FinderSyncExtension"));
    // Case folding has to reach beyond ASCII. The ß case below needs full folding, where ß becomes
    // "ss"; lower-casing alone would miss it.
    EXPECT_TRUE(SearchQuery("ёлка").matches("ЁЛКА и ещё"));
    EXPECT_TRUE(SearchQuery("e\u0301").matches("caf\u00E9")); // decomposed query, composed text
    EXPECT_TRUE(SearchQuery("STRASSE").matches("straße"));
    EXPECT_FALSE(SearchQuery("a b").matches("ab"));
    EXPECT_EQ(SearchQuery("  41 ").trimmed(), "41");
}

} // namespace
} // namespace sorvel
