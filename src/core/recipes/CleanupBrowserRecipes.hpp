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
#include <core/progress/CleanupConfiguration.hpp>

namespace sorvel {

namespace CleanupBrowserRecipes {

// Where this platform's build of a browser keeps the same data folder.
enum class PlatformAnchor {
    library, // no build here: the Library path stays, and is simply absent
    config,  // below the XDG configuration folder
    home,    // below the home folder
};

struct Layout {
    std::string_view base; // relative to "Application Support" in the Library folder
    std::string_view owner;
    std::string_view name;
    bool firefox;
    PlatformAnchor anchor;
    std::string_view platformBase; // relative to the anchor; unused for `library`
};

// The order decides every search: "Arc" is tried before "Arc/User Data". Firefox's
// profiles lie directly in ~/.mozilla/firefox here, as in "Firefox/Profiles"; the
// files and folders beside them (profiles.ini, "Crash Reports") hold no "cache2".
inline constexpr std::array<Layout, browserLayoutCount> layouts{{
    {"Google/Chrome", "com.google.Chrome", "Chrome", false, PlatformAnchor::config, "google-chrome"},
    {"BraveSoftware/Brave-Browser", "com.brave.Browser", "Brave", false, PlatformAnchor::config,
     "BraveSoftware/Brave-Browser"},
    {"Arc", "company.thebrowser.Browser", "Arc", false, PlatformAnchor::library, ""},
    {"Arc/User Data", "company.thebrowser.Browser", "Arc", false, PlatformAnchor::library, ""},
    {"Firefox/Profiles", "org.mozilla.firefox", "Firefox", true, PlatformAnchor::home, ".mozilla/firefox"},
}};

// The layout's base folder in this configuration.
URL baseURL(const Layout& layout, const CleanupConfiguration& configuration);

// The base folders below a Library folder, in table order: Application Support/<base>.
std::array<URL, browserLayoutCount> libraryBaseURLs(const URL& libraryURL);
// The base folders where this platform's builds keep them, in table order.
std::array<URL, browserLayoutCount> platformBaseURLs(const URL& homeURL, const URL& libraryURL,
                                                     const URL& configFolderURL);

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
