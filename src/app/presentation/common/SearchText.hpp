#pragma once

// How the system screens search: the query loses the white space and line breaks
// at both ends, a blank query matches everything, and a text matches when its
// composed, case-folded form contains the folded query. A list folds its texts once
// (foldedText) and compares per keystroke only the typed query.

#include <string>
#include <string_view>

namespace sorvel {

// Without the White_Space characters at both ends. Ill-formed UTF-8 loses only
// ASCII white space.
std::string_view trimmedWhitespace(std::string_view text);

// Empty once trimmed.
bool isBlank(std::string_view text);

std::string foldedText(std::string_view text);

class SearchQuery {
public:
    explicit SearchQuery(std::string_view query);

    // The trimmed query is empty: every text matches.
    bool matchesAll() const noexcept { return m_folded.empty(); }
    // The trimmed query as typed, for plain substring tests (a process id).
    const std::string& trimmed() const noexcept { return m_trimmed; }
    // `folded` is foldedText() of the searched text.
    bool matchesFolded(std::string_view folded) const noexcept;
    bool matches(std::string_view text) const;

private:
    std::string m_trimmed;
    std::string m_folded;
};

} // namespace sorvel
