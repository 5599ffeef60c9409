#include <core/model/UnicodeText.hpp>
#include <core/policy/InstalledProgramsReading.hpp>

namespace sorvel {

std::string desktopEntrySource(std::string_view fileID) {
    return std::string(fileID) + ".desktop";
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
