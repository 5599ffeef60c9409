/*
 * Turns UTF-8 into UTF-32 scalars and back, and sorts single scalars into classes. A caller
 * decodes a text once with scalars, asks the predicates about single elements, and can turn any
 * slice back into bytes with encoded. Apart from the whitespace list and the tab, the classes rest
 * on the general category that utf8proc reports. No state is kept between calls.
 */
#include <utf8proc.h>

#include <core/model/UnicodeScalars.hpp>

namespace sorvel::unicode {

namespace {

utf8proc_category_t categoryOf(char32_t scalar) {
    return utf8proc_category(static_cast<utf8proc_int32_t>(scalar));
}

} // namespace

std::optional<std::u32string> scalars(std::string_view bytes) {
    std::u32string result;
    // A scalar takes at least one byte, so the byte count is an upper bound and the loop never
    // reallocates.
    result.reserve(bytes.size());
    auto* cursor = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
    auto remaining = static_cast<utf8proc_ssize_t>(bytes.size());
    while (remaining > 0) {
        utf8proc_int32_t codepoint = 0;
        // The remaining length makes a sequence cut off at the end an error instead of a read past
        // it. For the bytes C3 A9, used is 2 and the single scalar U+00E9 is added.
        const auto used = utf8proc_iterate(cursor, remaining, &codepoint);
        if (used <= 0 || codepoint < 0) {
            return std::nullopt;
        }
        result.push_back(static_cast<char32_t>(codepoint));
        cursor += used;
        remaining -= used;
    }
    return result;
}

std::string encoded(std::u32string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char32_t scalar : text) {
        utf8proc_uint8_t bytes[4];
        const auto written = utf8proc_encode_char(static_cast<utf8proc_int32_t>(scalar), bytes);
        result.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(written));
    }
    return result;
}

bool isWhitespace(char32_t scalar) {
    // The White_Space list of the Unicode character database; it has been stable
    // for many versions and utf8proc does not carry the property.
    switch (scalar) {
    case U'\u0009':
    case U'\u000A':
    case U'\u000B':
    case U'\u000C':
    case U'\u000D':
    case U'\u0020':
    case U'\u0085':
    case U'\u00A0':
    case U'\u1680':
    case U'\u2028':
    case U'\u2029':
    case U'\u202F':
    case U'\u205F':
    case U'\u3000':
        return true;
    default:
        // U+200B, the zero width space, comes right after this range and is not whitespace.
        return scalar >= U'\u2000' && scalar <= U'\u200A';
    }
}

bool isBlank(char32_t scalar) {
    // The tab has category Cc, not Zs, so it must be named here; it is both blank and control.
    return scalar == U'\t' || categoryOf(scalar) == UTF8PROC_CATEGORY_ZS;
}

bool isControl(char32_t scalar) {
    const auto category = categoryOf(scalar);
    return category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_CF;
}

bool isLetter(char32_t scalar) {
    // Combining marks are not letters: a decomposed é is the letter e followed by a scalar that
    // fails this test.
    switch (categoryOf(scalar)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
        return true;
    default:
        return false;
    }
}

bool isDecimalDigit(char32_t scalar) {
    return categoryOf(scalar) == UTF8PROC_CATEGORY_ND;
}

bool isNumeric(char32_t scalar) {
    const auto category = categoryOf(scalar);
    return category == UTF8PROC_CATEGORY_ND || category == UTF8PROC_CATEGORY_NL ||
           category == UTF8PROC_CATEGORY_NO;
}

} // namespace sorvel::unicode
