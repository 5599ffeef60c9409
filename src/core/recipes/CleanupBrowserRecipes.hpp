#pragma once

// Where the browsers keep their data folders, which profile folders in them are
// genuine and which cache folders are disposable, and the two path tests built on
// that knowledge. Pure text work: nothing here touches the file system.

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <core/model/URL.hpp>

namespace sorvel {

class CleanupConfiguration;

namespace CleanupBrowserRecipes {

struct Layout {
    std::string_view base; // relative to "Application Support" in the Library folder
    std::string_view owner;
    std::string_view name;
    bool firefox;
};

// The order decides every search: "Arc" is tried before "Arc/User Data".
inline constexpr std::array<Layout, 5> layouts{{
    {"Google/Chrome", "com.google.Chrome", "Chrome", false},
    {"BraveSoftware/Brave-Browser", "com.brave.Browser", "Brave", false},
    {"Arc", "company.thebrowser.Browser", "Arc", false},
    {"Arc/User Data", "company.thebrowser.Browser", "Arc", false},
    {"Firefox/Profiles", "org.mozilla.firefox", "Firefox", true},
}};

// Library/Application Support/<base>.
URL baseURL(const Layout& layout, const CleanupConfiguration& configuration);

const std::set<std::string>& ownerIdentifiers();
// Cache folders directly in a Chromium-style base folder ("Crashpad/completed" is two parts).
const std::set<std::string>& baseLeaves();
// Cache folders directly in a Chromium-style profile folder.
const std::set<std::string>& profileLeaves();
// Leaves whose targets tolerate an open descriptor whose path cannot be resolved.
const std::set<std::string>& recreatableLeaves();
// Cache folders directly in a Firefox-style profile folder.
const std::set<std::string>& firefoxProfileLeaves();

// Whether a folder name is a profile folder of a layout of this style.
bool profile(std::string_view name, bool firefox);

// The owning browser's bundle identifier when the URL is a known browser cache folder.
std::optional<std::string> ownerIdentifier(const URL& url, const CleanupConfiguration& configuration);

// Whether the URL is a browser base folder or a profile folder directly in one.
bool isDiscoveryScope(const URL& url, const CleanupConfiguration& configuration);

} // namespace CleanupBrowserRecipes

} // namespace sorvel
