#pragma once

// The lines of a text file as the readers of desktop entries and unit files take
// them: each ends at one of the given characters, and "\r\n" ends one line, not two;
// the last line needs no end.

#include <optional>
#include <string_view>

namespace sorvel {

class TextLines {
public:
    TextLines(std::string_view text, std::string_view ends) : m_text(text), m_ends(ends) {}

    std::optional<std::string_view> next() {
        if (m_text.empty()) {
            return std::nullopt;
        }
        const std::size_t end = m_text.find_first_of(m_ends);
        const std::string_view line = m_text.substr(0, end);
        if (end == std::string_view::npos) {
            m_text = {};
        } else {
            m_text.remove_prefix(end + (m_text.substr(end).starts_with("\r\n") ? 2 : 1));
        }
        return line;
    }

private:
    std::string_view m_text;
    std::string_view m_ends;
};

} // namespace sorvel
