#include <array>

#include <core/policy/PathSpelling.hpp>
#include <core/policy/RelatedFolders.hpp>
#include <core/policy/SorvelPlaces.hpp>

namespace sorvel {

namespace {

// What the desktop and its services keep there for every program, and the places
// the cleanup's own rules look after.
constexpr std::array sharedData{
    std::string_view("applications"),
    std::string_view("Trash"),
    std::string_view("icons"),
    std::string_view("mime"),
    std::string_view("fonts"),
    std::string_view("themes"),
    std::string_view("sounds"),
    std::string_view("backgrounds"),
    std::string_view("desktop-directories"),
    std::string_view("dbus-1"),
    std::string_view("systemd"),
    std::string_view("flatpak"),
    std::string_view("keyrings"),
    std::string_view("gvfs-metadata"),
    std::string_view("xdg-desktop-portal"),
    std::string_view("recently-used.xbel"),
    std::string_view("user-places.xbel"),
    std::string_view("pnpm"),
};
constexpr std::array sharedCache{
    std::string_view("thumbnails"),
    std::string_view("fontconfig"),
    std::string_view("mesa_shader_cache"),
    std::string_view("pip"),
    std::string_view("deno"),
    std::string_view("huggingface"),
    std::string_view("torch"),
    std::string_view("mozilla"),
    std::string_view("google-chrome"),
    std::string_view("swift-package-manager"),
};
constexpr std::array sharedConfig{
    std::string_view("autostart"),
    std::string_view("systemd"),
    std::string_view("environment.d"),
    std::string_view("menus"),
    std::string_view("mimeapps.list"),
    std::string_view("user-dirs.dirs"),
    std::string_view("user-dirs.locale"),
    std::string_view("monitors.xml"),
    std::string_view("fontconfig"),
    std::string_view("dconf"),
    std::string_view("gtk-2.0"),
    std::string_view("gtk-3.0"),
    std::string_view("gtk-4.0"),
    std::string_view("dbus-1"),
    std::string_view("pulse"),
    std::string_view("pipewire"),
    std::string_view("wireplumber"),
    std::string_view("xdg-desktop-portal"),
    std::string_view("google-chrome"),
    std::string_view("BraveSoftware"),
};

// The base folder, unless it is the home or holds it: then the one below the home.
URL belowHome(const URL& home, const std::string& configured, std::string_view fallback) {
    const URL folder = PathSpelling::lexicalURL(URL::fileURL(configured, true));
    const std::string path = folder.path();
    const std::string homePath = PathSpelling::lexicalURL(home).path();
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

RelatedFolders RelatedFolders::forBaseFolders(const URL& home, const platform::BaseFolders& folders) {
    return {.applicationSupport = belowHome(home, folders.data, ".local/share"),
            .caches = belowHome(home, folders.cache, ".cache"),
            .preferences = belowHome(home, folders.config, ".config"),
            .layout = Layout::baseFolders,
            .ownFolders = sorvelPlaces(home, folders).all()};
}

std::vector<std::string_view> sharedEntryNames(const RelatedFolders& folders, const URL& folder) {
    if (folders.layout != RelatedFolders::Layout::baseFolders) {
        return {};
    }
    std::vector<std::string_view> names;
    const std::string path = PathSpelling::lexicalURL(folder).path();
    // One folder may stand for more than one of them.
    const auto add = [&](const URL& base, const auto& shared) {
        if (PathSpelling::lexicalURL(base).path() == path) {
            names.insert(names.end(), shared.begin(), shared.end());
        }
    };
    add(folders.applicationSupport, sharedData);
    add(folders.caches, sharedCache);
    add(folders.preferences, sharedConfig);
    return names;
}

} // namespace sorvel
