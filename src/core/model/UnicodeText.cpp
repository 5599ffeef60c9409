/*
 * Normalises, folds, lower-cases and repairs UTF-8 text. Composition and folding go through
 * mapped, which hands the whole text to utf8proc and returns the input when that fails.
 * Lower-casing instead decodes to scalars, changes them one by one and encodes them again,
 * repairing ill-formed input on the way. Pure ASCII takes a shortcut in the validity check and in
 * folding.
 */
#include <algorithm>
#include <cstdlib>
#include <memory>

#include <utf8proc.h>

#include <core/model/UnicodeScalars.hpp>
#include <core/model/UnicodeText.hpp>

namespace sorvel::unicode {

namespace {

// utf8proc_map allocates its result with malloc, so it must be released with free, not delete.
struct FreeDeleter {
    void operator()(utf8proc_uint8_t* pointer) const noexcept { std::free(pointer); }
};

std::string mapped(std::string_view text, int options) {
    utf8proc_uint8_t* output = nullptr;
    const auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                     static_cast<utf8proc_ssize_t>(text.size()), &output,
                                     static_cast<utf8proc_option_t>(options));
    // Takes ownership before the length is looked at, so both returns release the buffer; a null
    // pointer is fine.
    const std::unique_ptr<utf8proc_uint8_t, FreeDeleter> owner(output);
    if (length < 0) {
        return std::string(text);
    }
    return std::string(reinterpret_cast<const char*>(output), static_cast<std::size_t>(length));
}

} // namespace

bool isValidUTF8(std::string_view bytes) {
    // Plain ASCII, nearly every name and line asked about, needs no decoding.
    return std::ranges::all_of(bytes, [](char byte) { return static_cast<unsigned char>(byte) < 0x80; }) ||
           scalars(bytes).has_value();
}

std::string composed(std::string_view text) {
    return mapped(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
}

std::string composedCaseFolded(std::string_view text) {
    // Plain ASCII is already composed, and the only folding it knows is A-Z to a-z:
    // the answer utf8proc gives, at a fraction of the cost, for the paths that make
    // up nearly every comparison.
    if (std::ranges::all_of(text, [](char byte) { return static_cast<unsigned char>(byte) < 0x80; })) {
        std::string folded(text);
        for (char& byte : folded) {
            if (byte >= 'A' && byte <= 'Z') {
                byte = static_cast<char>(byte - 'A' + 'a');
            }
        }
        return folded;
    }
    // Composing first and again after folding keeps the result in NFC. Ill-formed text passes
    // through both calls unchanged, so it is not folded either.
    return mapped(composed(text), UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);
}

std::string lowercased(std::string_view text) {
    auto decoded = scalars(text);
    if (!decoded) {
        // Repair is tried only after decoding has failed, so valid text is decoded just once.
        decoded = scalars(replacingInvalidUTF8(text));
    }
    if (!decoded) {
        return std::string(text);
    }
    for (char32_t& scalar : *decoded) {
        // One scalar maps to exactly one scalar, so the number of scalars stays the same, though
        // the byte length may change.
        scalar = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(scalar)));
    }
    return encoded(*decoded);
}

std::string replacingInvalidUTF8(std::string_view bytes) {
    std::string result;
    result.reserve(bytes.size());
    auto* cursor = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
    auto remaining = static_cast<utf8proc_ssize_t>(bytes.size());
    while (remaining > 0) {
        utf8proc_int32_t codepoint = 0;
        const auto used = utf8proc_iterate(cursor, remaining, &codepoint);
        if (used <= 0 || codepoint < 0) {
            // Only one byte is skipped, so decoding resumes at the next possible start. In
            // "a\xE2\x82z" the two stray bytes give two replacement characters, and the z
            // survives.
            result += "\xEF\xBF\xBD";
            ++cursor;
            --remaining;
            continue;
        }
        result.append(reinterpret_cast<const char*>(cursor), static_cast<std::size_t>(used));
        cursor += used;
        remaining -= used;
    }
    return result;
}

} // namespace sorvel::unicode
