/*
 * Turns two text reports of the launch tool into values: the override list into a map from label
 * to disabled, and a service description into the path of its file. Both are decoded to Unicode
 * scalars and split into trimmed lines, then matched strictly against the expected shape. Any
 * deviation gives nullopt instead of a partial result, so callers never act on half a report.
 */
#include <vector>

#include <core/model/UnicodeScalars.hpp>
#include <system/startup/StartupLaunchctlParser.hpp>

namespace sorvel::StartupLaunchctlParser {

namespace {

// Blanks at both ends (spaces of every kind and tabs), never a line break.
std::u32string_view trimmed(std::u32string_view line) {
    while (!line.empty() && unicode::isBlank(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && unicode::isBlank(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

// The trimmed pieces between newline characters, empty ones kept.
std::vector<std::u32string> preparedLines(const std::u32string& text) {
    std::vector<std::u32string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(U'\n', start);
        const std::u32string_view piece = std::u32string_view(text).substr(
            start, end == std::u32string::npos ? std::u32string::npos : end - start);
        lines.emplace_back(trimmed(piece));
        // The last piece is stored before the loop ends, so "a\n" yields "a" and an empty line,
        // and even an empty text yields one line. Callers may therefore use front() without
        // checking.
        if (end == std::u32string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// True means disabled, not enabled. Both pairs of words are accepted, and any other word makes
// disabled() refuse the whole report.
std::optional<bool> overrideValue(std::u32string_view value) {
    if (value == U"disabled" || value == U"true") {
        return true;
    }
    if (value == U"enabled" || value == U"false") {
        return false;
    }
    return std::nullopt;
}

} // namespace

// Opening minus closing braces outside quotes: `"a{" = {` gives 1, because the first brace is
// quoted. A quote or escape still open at the end of the line gives nullopt, as the braces could
// not be counted reliably.
std::optional<int> braceDelta(std::u32string_view line) {
    bool inQuote = false;
    bool escaped = false;
    int delta = 0;
    for (const char32_t character : line) {
        // Must be tested first: in `"a\"{"` the escaped quote is consumed here, so the quoted text
        // goes on and the brace after it is not counted.
        if (escaped) {
            escaped = false;
        } else if (inQuote && character == U'\\') {
            escaped = true;
        } else if (character == U'"') {
            inQuote = !inQuote;
        } else if (inQuote) {
            continue;
        } else if (character == U'{') {
            ++delta;
        } else if (character == U'}') {
            --delta;
        }
    }
    if (inQuote || escaped) {
        return std::nullopt;
    }
    return delta;
}

std::optional<std::map<std::string, bool>> disabled(std::string_view report) {
    const std::optional<std::u32string> text = unicode::scalars(report);
    if (!text) {
        return std::nullopt;
    }
    std::vector<std::u32string> lines = preparedLines(*text);
    std::erase_if(lines, [](const std::u32string& line) { return line.empty(); });
    // Blank lines are already gone, so the header and the closing brace must be the outermost
    // lines. The two alone are a valid report and give an empty map.
    if (lines.size() < 2 || lines.front() != U"disabled services = {" || lines.back() != U"}") {
        return std::nullopt;
    }
    static constexpr std::u32string_view separator = U" => ";
    std::map<std::string, bool> overrides;
    for (std::size_t index = 1; index + 1 < lines.size(); ++index) {
        const std::u32string_view line = lines[index];
        const std::size_t split = line.find(separator);
        // A second separator would leave it open where the key ends, so the line is refused rather
        // than split at a guess.
        if (split == std::u32string_view::npos ||
            line.find(separator, split + separator.size()) != std::u32string_view::npos) {
            return std::nullopt;
        }
        const std::u32string_view key = line.substr(0, split);
        const std::u32string_view value = line.substr(split + separator.size());
        // Three characters are the least that hold a label: `"a"` passes, while `""` is refused
        // for its empty label.
        if (key.size() < 3 || key.front() != U'"' || key.back() != U'"') {
            return std::nullopt;
        }
        const std::u32string_view label = key.substr(1, key.size() - 2);
        if (label.find(U'"') != std::u32string_view::npos) {
            return std::nullopt;
        }
        const std::optional<bool> isDisabled = overrideValue(value);
        if (!isDisabled) {
            return std::nullopt;
        }
        // A label listed twice is refused even when both values agree.
        if (!overrides.emplace(unicode::encoded(label), *isDisabled).second) {
            return std::nullopt;
        }
    }
    return overrides;
}

std::optional<std::string> path(std::string_view report, std::string_view target) {
    const std::optional<std::u32string> text = unicode::scalars(report);
    const std::optional<std::u32string> targetScalars = unicode::scalars(target);
    if (!text || !targetScalars || text->empty()) {
        return std::nullopt;
    }
    const std::vector<std::u32string> lines = preparedLines(*text);
    // For the target gui/501/a the first line must read `gui/501/a = {`, so a report about another
    // service is not accepted.
    if (lines.front() != *targetScalars + U" = {" || lines.size() < 2) {
        return std::nullopt;
    }
    static constexpr std::u32string_view pathKey = U"path = ";
    // Starts at 1 for the brace opened by the header. In a report of header, `path = /a` and `}`,
    // the depth stays 1 on the second line and reaches 0 on the third.
    int depth = 1;
    bool closed = false;
    std::optional<std::u32string> found;
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const std::u32string_view line = lines[index];
        if (closed) {
            if (!line.empty()) {
                return std::nullopt;
            }
            continue;
        }
        // Tested before this line's own braces are counted, so only direct members of the service
        // match and a path inside a nested block is ignored. A second match, a relative path or an
        // embedded NUL refuses the report.
        if (depth == 1 && line.starts_with(pathKey)) {
            const std::u32string_view value = line.substr(pathKey.size());
            if (found || !value.starts_with(U'/') || value.find(U'\0') != std::u32string_view::npos) {
                return std::nullopt;
            }
            found = std::u32string(value);
        }
        const std::optional<int> delta = braceDelta(line);
        if (!delta) {
            return std::nullopt;
        }
        depth += *delta;
        if (depth < 0) {
            return std::nullopt;
        }
        // The last line leaves a block open, so the report was cut short, and a path already found
        // is not returned.
        if (depth > 0 && index + 1 == lines.size()) {
            return std::nullopt;
        }
        // The service's block must be closed by a brace on a line of its own; after it only blank
        // lines may follow.
        if (depth == 0) {
            if (line != U"}") {
                return std::nullopt;
            }
            closed = true;
        }
    }
    if (!found) {
        return std::nullopt;
    }
    return unicode::encoded(*found);
}

} // namespace sorvel::StartupLaunchctlParser
