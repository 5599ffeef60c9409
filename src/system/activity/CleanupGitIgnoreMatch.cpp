/*
 * Accepts a single output line of the form source, line number, pattern, tab, path, for example
 * ".gitignore:12:build/", a tab and "build". The checks peel the line from its end inwards, and
 * the first mismatch answers false.
 */
#include <algorithm>
#include <charconv>
#include <cstdint>

#include <system/activity/CleanupGitIgnoreMatch.hpp>

namespace sorvel::CleanupGitIgnoreMatch {

bool rootIgnoreMatches(std::string_view output, std::string_view artifact) {
    if (!output.ends_with('\n')) {
        return false;
    }
    const std::string_view line = output.substr(0, output.size() - 1);
    if (line.find_first_of("\n\r") != std::string_view::npos) {
        return false;
    }
    const auto tab = line.find('\t');
    // Exactly one tab is allowed, so the split between pattern and path is unambiguous.
    if (tab == std::string_view::npos || line.find('\t', tab + 1) != std::string_view::npos ||
        line.substr(tab + 1) != artifact) {
        return false;
    }
    std::string_view source = line.substr(0, tab);
    constexpr std::string_view rootIgnore = ".gitignore:";
    // A nested source such as "sub/.gitignore:" fails here because the prefix must start the line.
    if (!source.starts_with(rootIgnore)) {
        return false;
    }
    source.remove_prefix(rootIgnore.size());
    // Only the first colon ends the number; later ones belong to the pattern.
    const auto colon = source.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string_view number = source.substr(0, colon);
    if (number.empty() || !std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    std::uint64_t lineNumber = 0;
    const auto [last, error] = std::from_chars(number.data(), number.data() + number.size(), lineNumber);
    if (error != std::errc() || last != number.data() + number.size() || lineNumber < 1) {
        return false;
    }
    const std::string_view pattern = source.substr(colon + 1);
    return !pattern.empty() && !pattern.starts_with('!');
}

} // namespace sorvel::CleanupGitIgnoreMatch
