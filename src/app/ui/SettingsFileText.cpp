#include <optional>

#include <app/ui/SettingsFileText.hpp>
#include <core/model/UnicodeText.hpp>

namespace sorvel {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isLineBreak(char c) {
    return c == '\n' || c == '\r';
}

struct Line {
    std::string_view text;
    // An "=" outside quotes: the line names a key.
    bool namesKey = false;
};

// The line that starts at or after `at`, as QSettings divides the text into lines;
// `at` moves past it. None at the end of the text.
std::optional<Line> nextLine(std::string_view text, std::size_t& at) {
    std::size_t start = at;
    while (start < text.size() && isBlank(text[start])) {
        ++start;
    }
    bool quoted = false;
    bool namesKey = false;
    std::size_t end = start;
    while (end < text.size()) {
        const char c = text[end];
        const bool first = end == start;
        ++end;
        if (c == '=') {
            namesKey = namesKey || !quoted;
        } else if (isLineBreak(c)) {
            if (first) {
                start = end; // an empty line
            } else if (!quoted) {
                --end;
                break;
            }
        } else if (c == '\\') {
            // The next character is plain; a line break of two characters counts
            // as one.
            if (end < text.size()) {
                const char next = text[end++];
                if (end < text.size() && isLineBreak(next) && isLineBreak(text[end]) && text[end] != next) {
                    ++end;
                }
            }
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';') {
            if (first) {
                // A comment line, then the blanks after it: the line starts anew.
                while (end < text.size() && !isLineBreak(text[end])) {
                    ++end;
                }
                while (end < text.size() && isBlank(text[end])) {
                    ++end;
                }
                start = end;
            } else if (!quoted) {
                // The rest of the line is a comment, which the next line skips.
                --end;
                break;
            }
        }
    }
    at = end;
    if (end == start) {
        return std::nullopt;
    }
    return Line{text.substr(start, end - start), namesKey};
}

} // namespace

bool isWholeSettingsText(std::string_view bytes) {
    if (bytes.starts_with(byteOrderMark)) {
        bytes.remove_prefix(byteOrderMark.size());
    }
    if (!unicode::isValidUTF8(bytes)) {
        return false;
    }
    std::size_t at = 0;
    while (const std::optional<Line> line = nextLine(bytes, at)) {
        const bool whole =
            line->text.front() == '[' ? line->text.find(']') != std::string_view::npos : line->namesKey;
        if (!whole) {
            return false;
        }
    }
    return true;
}

} // namespace sorvel
