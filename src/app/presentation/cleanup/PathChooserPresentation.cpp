/*
 * Texts and path handling for the chooser's command row. enteredPath trims what was typed, gives
 * it an absolute base (home, root or the folder shown) and passes it to normalized. It works on
 * the text alone and never looks at the disk, so a returned path may not exist; missingFolderText
 * words that case for the caller.
 */
#include <vector>

#include <app/presentation/cleanup/PathChooserPresentation.hpp>

namespace sorvel::PathChooserPresentation {

std::string chosenCountText(std::size_t count) {
    return "Выбрано: " + std::to_string(count);
}

bool canAdd(std::size_t count) {
    return count > 0;
}

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // For "  /a b " first is 2 and the last non-blank is 5, giving length 4 and "/a b"; inner
    // blanks stay.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Lexical only: a link is not followed, so ".." after it leaves the link's own folder.
std::string normalized(std::string_view absolute) {
    // These views point into absolute, so its text has to outlive the loop.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= absolute.size()) {
        auto end = absolute.find('/', start);
        if (end == std::string_view::npos) {
            end = absolute.size();
        }
        const std::string_view part = absolute.substr(start, end - start);
        if (part == "..") {
            // At the root there is nothing to leave, so ".." is dropped: "/../a" becomes "/a".
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string path;
    for (const std::string_view part : parts) {
        path += '/';
        path += part;
    }
    return path.empty() ? std::string("/") : path;
}

} // namespace

std::optional<std::string> enteredPath(std::string_view typed, std::string_view home,
                                       std::string_view folder) {
    const std::string_view text = trimmed(typed);
    if (text.empty()) {
        return std::nullopt;
    }
    // Only a bare "~" or "~/" means home; "~name" falls through to the relative case. Any doubled
    // slash from the joining disappears in normalized.
    if (text == "~" || text.starts_with("~/")) {
        return normalized(std::string(home) + "/" + std::string(text.substr(1)));
    }
    if (text.starts_with('/')) {
        return normalized(text);
    }
    return normalized(std::string(folder) + "/" + std::string(text));
}

std::string missingFolderText(std::string_view path) {
    return "Папка не найдена: " + std::string(path);
}

} // namespace sorvel::PathChooserPresentation
