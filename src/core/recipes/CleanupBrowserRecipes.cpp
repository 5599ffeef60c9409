/*
 * Recognises browser cache and profile folders by comparing path text with the layout table. A URL
 * is first made relative to each layout's configured base folder, then the remainder is matched
 * against the known leaf and profile names; ownerIdentifier and isDiscoveryScope differ only in
 * that last test. The functions that build base folders return arrays in the order of `layouts`,
 * and baseURL finds a layout's folder by its position in that table, so the two orders must stay
 * in step.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include <core/policy/PathSpelling.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <core/recipes/CleanupBrowserRecipes.hpp>

namespace sorvel::CleanupBrowserRecipes {

namespace {

// The path of `url` relative to the layout's base folder; absent when the URL is not
// a plain file URL or does not lie at or below the base. Empty for the base itself.
std::optional<std::string> relativePath(const URL& url, const URL& base) {
    if (!url.isFileURL()) {
        return std::nullopt;
    }
    const std::string path = url.path();
    // A path that lexicalURL would spell differently is refused, not normalised, so the text
    // comparisons below see one spelling only.
    if (path != PathSpelling::lexicalURL(url).path()) {
        return std::nullopt;
    }
    const std::string basePath = base.path();
    if (path == basePath) {
        return std::string();
    }
    // The closing slash keeps siblings out: with base "/x/Arc", the path "/x/Arcade" does not
    // match. The root already ends in one, and adding another would match nothing.
    const std::string prefix = basePath == "/" ? "/" : basePath + "/";
    if (!path.starts_with(prefix)) {
        return std::nullopt;
    }
    return path.substr(prefix.size());
}

// Split at "/" keeping empty parts.
std::vector<std::string> splitKeepingEmpty(const std::string& text) {
    // "a//b" gives "a", "" and "b", and an empty text gives one empty part. Stray slashes
    // therefore change the number of parts or leave an empty name, and ownerIdentifier finds no
    // match.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto slash = text.find('/', start);
        if (slash == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
}

// Tries the layouts in table order; the first answer wins.
template <class Answer>
auto firstAnswer(const URL& url, const CleanupConfiguration& configuration, Answer&& answer)
    -> decltype(answer(layouts[0], std::string())) {
    for (const auto& layout : layouts) {
        const auto relative = relativePath(url, baseURL(layout, configuration));
        if (!relative) {
            continue;
        }
        // An empty or false answer moves on to the next layout, which matters where bases nest.
        // "Arc/User Data/Default/GPUCache" has three parts relative to "Arc" and fails there, then
        // matches as "Default/GPUCache" under "Arc/User Data".
        if (auto result = answer(layout, *relative)) {
            return result;
        }
    }
    return {};
}

// One URL per layout, in table order.
template <class Make>
std::array<URL, browserLayoutCount> eachLayout(Make&& make) {
    // Expands the table into one braced list, which calls `make` in table order and needs no
    // default-constructed URL.
    return [&]<std::size_t... index>(std::index_sequence<index...>) {
        return std::array<URL, browserLayoutCount>{make(layouts[index])...};
    }
    (std::make_index_sequence<browserLayoutCount>{});
}

} // namespace

URL baseURL(const Layout& layout, const CleanupConfiguration& configuration) {
    // The index comes from the address, so `layout` must refer to an element of `layouts` itself;
    // a copy would give a meaningless index.
    return configuration.browserBaseURLs().at(static_cast<std::size_t>(&layout - layouts.data()));
}

std::array<URL, browserLayoutCount> libraryBaseURLs(const URL& libraryURL) {
    return eachLayout([&](const Layout& layout) {
        return libraryURL.appendingPathComponent("Application Support/" + std::string(layout.base), true);
    });
}

std::array<URL, browserLayoutCount> platformBaseURLs(const URL& homeURL, const URL& libraryURL,
                                                     const URL& configFolderURL) {
    return eachLayout([&](const Layout& layout) {
        switch (layout.anchor) {
        case PlatformAnchor::library:
            // Leaves the switch for the Library path below, the same one libraryBaseURLs gives.
            break;
        case PlatformAnchor::config:
            return configFolderURL.appendingPathComponent(layout.platformBase, true);
        case PlatformAnchor::home:
            return homeURL.appendingPathComponent(layout.platformBase, true);
        }
        return libraryURL.appendingPathComponent("Application Support/" + std::string(layout.base), true);
    });
}

const std::set<std::string>& ownerIdentifiers() {
    static const std::set<std::string> table = [] {
        std::set<std::string> owners;
        for (const auto& layout : layouts) {
            // The set merges the two Arc rows, so five layouts give four owners.
            owners.emplace(layout.owner);
        }
        return owners;
    }();
    return table;
}

const std::set<std::string>& baseLeaves() {
    static const std::set<std::string> table{"ShaderCache", "GrShaderCache", "GraphiteDawnCache",
                                             "component_crx_cache", "Crashpad/completed"};
    return table;
}

const std::set<std::string>& profileLeaves() {
    static const std::set<std::string> table{"Application Cache", "Code Cache",    "GPUCache",
                                             "DawnCache",         "GrShaderCache", "GraphiteDawnCache"};
    return table;
}

const std::set<std::string>& recreatableLeaves() {
    static const std::set<std::string> table{
        "Code Cache",        "GPUCache",    "DawnCache",           "GrShaderCache",
        "GraphiteDawnCache", "ShaderCache", "component_crx_cache", "cache2"};
    return table;
}

const std::set<std::string>& firefoxProfileLeaves() {
    static const std::set<std::string> table{"cache2"};
    return table;
}

bool profile(std::string_view name, bool firefox) {
    // The name must be a single real path component, whatever the browser style.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return false;
    }
    if (firefox) {
        // Firefox profile names follow no fixed pattern here, so any name without a leading dot
        // passes, even that of an ordinary folder beside the profiles. In ownerIdentifier the leaf
        // name does the narrowing.
        return !name.starts_with('.');
    }
    if (name == "Default" || name == "Guest Profile" || name == "System Profile") {
        return true;
    }
    constexpr std::string_view numbered = "Profile ";
    if (!name.starts_with(numbered)) {
        return false;
    }
    const std::string_view number = name.substr(numbered.size());
    // "Profile 12" passes, while "Profile " and "Profile 1a" do not. The empty case needs its own
    // test because all_of is true for an empty range.
    return !number.empty() && std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> ownerIdentifier(const URL& url, const CleanupConfiguration& configuration) {
    return firstAnswer(url, configuration,
                       [](const Layout& layout, const std::string& relative) -> std::optional<std::string> {
                           // Compared as a whole before splitting, because "Crashpad/completed"
                           // has two parts and would otherwise be read as a profile and a leaf.
                           if (!layout.firefox && baseLeaves().contains(relative)) {
                               return std::string(layout.owner);
                           }
                           const auto parts = splitKeepingEmpty(relative);
                           // Exactly a profile and a leaf: "Default/GPUCache" can match, but
                           // neither "Default" nor anything inside the cache folder does.
                           if (parts.size() != 2 || !profile(parts[0], layout.firefox)) {
                               return std::nullopt;
                           }
                           const auto& leaves = layout.firefox ? firefoxProfileLeaves() : profileLeaves();
                           if (leaves.contains(parts[1])) {
                               return std::string(layout.owner);
                           }
                           return std::nullopt;
                       });
}

bool isDiscoveryScope(const URL& url, const CleanupConfiguration& configuration) {
    return firstAnswer(url, configuration, [](const Layout& layout, const std::string& relative) -> bool {
        if (relative.empty()) {
            return true;
        }
        // Only one level below the base qualifies, so "Default" passes and "Default/GPUCache" does
        // not.
        return relative.find('/') == std::string::npos && profile(relative, layout.firefox);
    });
}

} // namespace sorvel::CleanupBrowserRecipes
