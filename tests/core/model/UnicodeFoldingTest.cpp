/*
 * Compares the program's case folding with a reference built here directly on utf8proc. Each
 * sample is checked twice, against a result written out by hand and against the reference, so an
 * error shared by both mappings would still show. Then the ASCII bytes are run one by one and as a
 * single string.
 */
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <core/model/UnicodeText.hpp>

namespace sorvel::unicode_folding_test {
namespace {

// The full mapping, made here straight through utf8proc as the folding is specified:
// composition, then composition with case folding; ill-formed text unchanged.
std::string fullMapping(const std::string& text) {
    // One utf8proc pass. The lengths are explicit on the way in and out, so a NUL inside the text
    // is kept as an ordinary character.
    const auto map = [](const std::string& input, int options) -> std::optional<std::string> {
        utf8proc_uint8_t* output = nullptr;
        const auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(input.data()),
                                         static_cast<utf8proc_ssize_t>(input.size()), &output,
                                         static_cast<utf8proc_option_t>(options));
        if (length < 0) {
            // A negative length is an error code. The output pointer began as null, and free
            // accepts null, so this holds whether or not a buffer was made.
            std::free(output);
            return std::nullopt;
        }
        // utf8proc_map allocates the buffer and leaves it to the caller, so the text is copied out
        // before it is freed.
        std::string result(reinterpret_cast<const char*>(output), static_cast<std::size_t>(length));
        std::free(output);
        return result;
    };
    const auto composed = map(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
    if (!composed) {
        return text;
    }
    // Should the second pass fail, the composed text stands unfolded.
    return map(*composed, UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD).value_or(*composed);
}

// Plain ASCII takes a short way; every text, ASCII or not, must fold as the full
// mapping does.
TEST(UnicodeFolding, EveryTextFoldsAsTheFullMappingDoes) {
    struct Case {
        const char* name;
        std::string text;
        std::string folded;
    };
    // Some literals are split, as before "E", because a hex escape takes in every hex digit that
    // follows it. The sample with a NUL passes its length of 6, without which it would end after
    // "A". In "CAFE\xCC\x81" the accent joins the E before it, so the result has four letters, not
    // five.
    const std::vector<Case> cases{
        {"empty", "", ""},
        {"ASCII path", "Library/Caches/COM.Example.App-01_~.Build",
         "library/caches/com.example.app-01_~.build"},
        {"controls and a NUL", std::string("A\0B\tC\x7F", 6), std::string("a\0b\tc\x7F", 6)},
        {"Cyrillic", "Кэш БРАУЗЕРА", "кэш браузера"},
        {"mixed", "Cache-Ünïcode", "cache-ünïcode"},
        {"decomposed letter composes", "CAFE\xCC\x81", "caf\xC3\xA9"},
        {"sharp s folds to two letters",
         "STRA\xC3\x9F"
         "E",
         "strasse"},
        {"Kelvin sign", "\xE2\x84\xAA", "k"},
        {"ASCII then a combining mark", "e\xCC\x81", "\xC3\xA9"},
        {"ill-formed byte keeps the text as it is", "ABC\xFF", "ABC\xFF"},
        {"truncated sequence", "Caches\xD0", "Caches\xD0"},
        {"overlong slash",
         "A\xC0\xAF"
         "B",
         "A\xC0\xAF"
         "B"},
        {"surrogate half", "X\xED\xA0\x80", "X\xED\xA0\x80"},
    };
    for (const Case& c : cases) {
        // The first check holds the result to the spelled-out text, the second to the reference;
        // the name tells which sample failed.
        EXPECT_EQ(unicode::composedCaseFolded(c.text), c.folded) << c.name;
        EXPECT_EQ(unicode::composedCaseFolded(c.text), fullMapping(c.text)) << c.name;
    }
    // Every ASCII byte, alone and beside each other.
    std::string all;
    // Starts at 0, so NUL is covered too, and the joined string ends up with 128 characters.
    for (int byte = 0; byte < 0x80; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(unicode::composedCaseFolded(one), fullMapping(one)) << byte;
        all += one;
    }
    EXPECT_EQ(unicode::composedCaseFolded(all), fullMapping(all));
}

} // namespace
} // namespace sorvel::unicode_folding_test
