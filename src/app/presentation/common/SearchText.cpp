/*
 * Trims and folds text for search. A query is trimmed and then folded once, on construction; each
 * match folds the searched text, unless the caller already did, and looks for the folded query
 * inside it.
 */
#include <app/presentation/common/SearchText.hpp>
#include <core/model/UnicodeScalars.hpp>
#include <core/model/UnicodeText.hpp>

namespace sorvel {

namespace {

bool isASCIIWhitespace(char byte) {
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

} // namespace

std::string_view trimmedWhitespace(std::string_view text) {
    const auto scalars = unicode::scalars(text);
    // Text that does not decode has no scalars to classify, so only single ASCII bytes are cut and
    // the bad bytes stay.
    if (!scalars) {
        while (!text.empty() && isASCIIWhitespace(text.front())) {
            text.remove_prefix(1);
        }
        while (!text.empty() && isASCIIWhitespace(text.back())) {
            text.remove_suffix(1);
        }
        return text;
    }
    std::size_t first = 0;
    while (first < scalars->size() && unicode::isWhitespace((*scalars)[first])) {
        ++first;
    }
    std::size_t last = scalars->size();
    while (last > first && unicode::isWhitespace((*scalars)[last - 1])) {
        --last;
    }
    // Byte offsets of the kept scalars: the lengths of the dropped ones.
    const std::size_t head = unicode::encoded(std::u32string_view(*scalars).substr(0, first)).size();
    // Scalars and bytes differ in length: a leading U+00A0 is one scalar but two bytes, so head is
    // 2. The result is a view into the caller's text and must not outlive it.
    const std::size_t tail = unicode::encoded(std::u32string_view(*scalars).substr(last)).size();
    return text.substr(head, text.size() - head - tail);
}

bool isBlank(std::string_view text) {
    return trimmedWhitespace(text).empty();
}

std::string foldedText(std::string_view text) {
    return unicode::composedCaseFolded(text);
}

// The folded form is made from m_trimmed, so that member must stay declared before m_folded.
SearchQuery::SearchQuery(std::string_view query)
    : m_trimmed(trimmedWhitespace(query)), m_folded(foldedText(m_trimmed)) {
}

bool SearchQuery::matchesFolded(std::string_view folded) const noexcept {
    return m_folded.empty() || folded.find(m_folded) != std::string_view::npos;
}

bool SearchQuery::matches(std::string_view text) const {
    // A blank query returns before the text is folded, which would be wasted work.
    return m_folded.empty() || matchesFolded(foldedText(text));
}

} // namespace sorvel
