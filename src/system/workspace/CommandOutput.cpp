/*
 * Strips white space by Unicode scalar, not by byte: the text is decoded, its first and last other
 * scalars are found, and the part between is encoded again.
 */
#include <algorithm>

#include <core/model/UnicodeScalars.hpp>
#include <system/workspace/CommandOutput.hpp>

namespace sorvel {

std::string trimmedOutput(std::string_view output) {
    const auto scalars = unicode::scalars(output);
    // Text that does not decode is returned unchanged, ends included.
    if (!scalars) {
        return std::string(output);
    }
    const auto first = std::find_if_not(scalars->begin(), scalars->end(), unicode::isWhitespace);
    const auto last = std::find_if_not(scalars->rbegin(), scalars->rend(), unicode::isWhitespace).base();
    // Holds for empty or all-blank text, where `first` must not be dereferenced.
    if (first >= last) {
        return {};
    }
    return unicode::encoded(std::u32string_view(&*first, static_cast<std::size_t>(last - first)));
}

} // namespace sorvel
