#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/model/UnicodeText.hpp>

namespace sorvel::unicode_text_test {
namespace {

// Plain ASCII takes a short way; it must fold exactly as the full mapping does. A
// trailing non-ASCII letter sends the same text the full way (it composes and folds to
// itself and never joins the ASCII before it), so the two ways can be compared.
TEST(UnicodeText, AsciiFoldsAsTheFullMappingDoes) {
    const std::string tail = "\xC3\xA9"; // é
    std::vector<std::string> texts;
    for (int byte = 1; byte < 0x80; ++byte) {
        texts.emplace_back(1, static_cast<char>(byte));
    }
    texts.push_back("");
    texts.push_back("Library/Caches/COM.Example.App-01_~.Build");
    for (const std::string& text : texts) {
        EXPECT_EQ(unicode::composedCaseFolded(text) + tail, unicode::composedCaseFolded(text + tail))
            << static_cast<int>(text.empty() ? 0 : text[0]);
    }
    EXPECT_EQ(unicode::composedCaseFolded("ABCxyz"), "abcxyz");
    // Beyond ASCII the full mapping still decides: composition and folding.
    EXPECT_EQ(unicode::composedCaseFolded("E\xCC\x81"), "\xC3\xA9");
    EXPECT_EQ(unicode::composedCaseFolded("STRA\xC3\x9F" "E"), "strasse");
}

} // namespace
} // namespace sorvel::unicode_text_test
