/*
 * Describes where applications keep their files, in one of two layouts, and tells which entries
 * there belong to the desktop as a whole. The two factories fill a RelatedFolders value, and the
 * two queries take that value with a folder and match the folder against its base folders by
 * lexical path. Each list of shared names applies to its own base folder only, so one name may
 * stand in several lists. The Library layout has no shared names, so both queries answer it with
 * nothing.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include <core/policy/PathSpelling.hpp>
#include <core/policy/RelatedFolders.hpp>
#include <core/policy/SorvelPlaces.hpp>

namespace sorvel {

namespace {

using namespace std::string_view_literals;

// What the desktop and its services keep there for every program, and the places
// the cleanup's own rules look after.
constexpr std::array sharedData{"applications"sv,
                                "Trash"sv,
                                "icons"sv,
                                "mime"sv,
                                "fonts"sv,
                                "themes"sv,
                                "sounds"sv,
                                "backgrounds"sv,
                                "desktop-directories"sv,
                                "dbus-1"sv,
                                "systemd"sv,
                                "flatpak"sv,
                                "keyrings"sv,
                                "gvfs-metadata"sv,
                                "xdg-desktop-portal"sv,
                                "recently-used.xbel"sv,
                                "user-places.xbel"sv,
                                "gstreamer-1.0"sv,
                                "gegl-0.4"sv,
                                "pnpm"sv};
// Entries are compared whole and with case: "pip" covers the entry "pip" but not "Pip" or
// "pip-tools".
constexpr std::array sharedCache{"thumbnails"sv,
                                 "fontconfig"sv,
                                 "mesa_shader_cache"sv,
                                 "gstreamer-1.0"sv,
                                 "pip"sv,
                                 "deno"sv,
                                 "huggingface"sv,
                                 "torch"sv,
                                 "mozilla"sv,
                                 "google-chrome"sv,
                                 "swift-package-manager"sv,
                                 "gegl-0.4"sv,
                                 "motd.legal-displayed"sv};
// The sound theme library's cache, one file per machine and platform, written for
// every program that plays an event sound: in the cache folder, and by the versions
// that took the config folder for it, there.
constexpr std::array sharedFilePrefixes{"event-sound-cache.tdb."sv};
constexpr std::array sharedConfig{
    "autostart"sv, "systemd"sv, "environment.d"sv, "menus"sv, "mimeapps.list"sv, "user-dirs.dirs"sv,
    "user-dirs.locale"sv, "monitors.xml"sv, "fontconfig"sv, "dconf"sv, "gtk-2.0"sv, "gtk-3.0"sv, "gtk-4.0"sv,
    "dbus-1"sv, "pulse"sv, "pipewire"sv, "wireplumber"sv, "xdg-desktop-portal"sv, "goa-1.0"sv,
    // Qt's settings for every Qt program, Sorvel's own file dialogs among them.
    "QtProject.conf"sv, "Trolltech.conf"sv, "google-chrome"sv, "BraveSoftware"sv};

// The base folder, unless it is the home or holds it: then the one below the home.
URL belowHome(const URL& home, const std::string& configured, std::string_view fallback) {
    // Made lexical before the comparison, so that a spelling such as "/home/user/x/.." is
    // recognised as the home.
    const URL folder = PathSpelling::lexicalURL(URL::fileURL(configured, true));
    const std::string path = folder.path();
    const std::string homePath = PathSpelling::lexicalURL(home).path();
    // The added slash makes the prefix end at a folder boundary: "/home" holds "/home/user", but
    // "/home/us" does not. The root already ends in a slash, and "//" would match no home.
    // "/home/user/.config" is longer than the home, fails both tests and is kept.
    if (homePath == path || homePath.starts_with(path == "/" ? path : path + "/")) {
        return standardizedFileURL(home.appendingPathComponent(fallback, true));
    }
    return standardizedFileURL(URL::fileURL(path, true));
}

} // namespace

RelatedFolders RelatedFolders::underLibrary(const URL& library) {
    const auto below = [&](std::string_view name) {
        return standardizedFileURL(library.appendingPathComponent(name, true));
    };
    return {.applicationSupport = below("Application Support"),
            .caches = below("Caches"),
            .preferences = below("Preferences"),
            .layout = Layout::library,
            .ownFolders = libraryPlaces(library).all()};
}

// Sorvel's own places follow the base folders as configured, without the replacement made for the
// three application folders. With the data folder set to the home itself, applicationSupport
// becomes ~/.local/share, while Sorvel's data folder is ~/Sorvel.
RelatedFolders RelatedFolders::forBaseFolders(const URL& home, const platform::BaseFolders& folders) {
    return {.applicationSupport = belowHome(home, folders.data, ".local/share"),
            .caches = belowHome(home, folders.cache, ".cache"),
            .preferences = belowHome(home, folders.config, ".config"),
            .layout = Layout::baseFolders,
            .ownFolders = sorvelPlaces(home, folders).all()};
}

// The views refer to string literals, so they stay valid however long the caller keeps them. A
// folder that is none of the three bases gives an empty list, as the Library layout does.
std::vector<std::string_view> sharedEntryNames(const RelatedFolders& folders, const URL& folder) {
    if (folders.layout != RelatedFolders::Layout::baseFolders) {
        return {};
    }
    std::vector<std::string_view> names;
    const std::string path = PathSpelling::lexicalURL(folder).path();
    // One folder may stand for more than one of them.
    const auto add = [&](const URL& base, const auto& shared) {
        // With data and config set to one folder, both lists are added and "systemd" appears
        // twice; callers must not count on distinct names.
        if (PathSpelling::lexicalURL(base).path() == path) {
            names.insert(names.end(), shared.begin(), shared.end());
        }
    };
    add(folders.applicationSupport, sharedData);
    add(folders.caches, sharedCache);
    add(folders.preferences, sharedConfig);
    return names;
}

bool isSharedEntryName(const RelatedFolders& folders, const URL& folder, std::string_view name) {
    const std::vector<std::string_view> names = sharedEntryNames(folders, folder);
    if (std::ranges::find(names, name) != names.end()) {
        return true;
    }
    // An empty list above does not tell the Library layout from an unrelated folder, so the layout
    // is tested again before the prefixes are tried.
    if (folders.layout != RelatedFolders::Layout::baseFolders) {
        return false;
    }
    const std::string path = PathSpelling::lexicalURL(folder).path();
    // The data folder is left out on purpose of the prefix rule: such a name counts there only if
    // the same folder also serves as cache or config.
    const bool baseFolder =
        std::ranges::any_of(std::array{folders.caches, folders.preferences},
                            [&](const URL& base) { return PathSpelling::lexicalURL(base).path() == path; });
    // The prefix ends in a dot, so "event-sound-cache.tdb.host.x86_64" matches and a bare
    // "event-sound-cache.tdb" does not.
    return baseFolder && std::ranges::any_of(sharedFilePrefixes, [&](std::string_view prefix) {
               return name.starts_with(prefix);
           });
}

} // namespace sorvel
