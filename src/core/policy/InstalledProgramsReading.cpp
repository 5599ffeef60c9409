#include <core/model/UnicodeText.hpp>
#include <core/policy/InstalledProgramsReading.hpp>

namespace sorvel {

std::string desktopEntrySource(std::string_view fileID) {
    return std::string(fileID) + ".desktop";
}

std::vector<std::string_view> fileNameParts(std::string_view name) {
    constexpr std::string_view separators = "-_. \t";
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t index = 0; index <= name.size(); ++index) {
        if (index < name.size() && separators.find(name[index]) == std::string_view::npos) {
            continue;
        }
        if (index > start && !(start == 0 && index == name.size())) {
            parts.push_back(name.substr(start, index - start));
            // The run up to here; the first part is its own run, the whole name no part.
            if (start > 0 && index < name.size()) {
                parts.push_back(name.substr(0, index));
            }
        }
        start = index + 1;
    }
    return parts;
}

std::string programSource(std::string_view path, std::string_view home) {
    while (home.size() > 1 && home.ends_with('/')) {
        home.remove_suffix(1);
    }
    // The root as the home would make every path one below it.
    if (home.size() > 1 && path.starts_with(home) &&
        (path.size() == home.size() || path[home.size()] == '/')) {
        return "~" + unicode::replacingInvalidUTF8(path.substr(home.size()));
    }
    return unicode::replacingInvalidUTF8(path);
}

} // namespace sorvel
