#pragma once

// Where applications keep their files for one user. On macOS that is the Library:
// Application Support, Caches and Preferences, each entry named by the bundle
// identifier (with ".plist" in Preferences). On this platform programs keep the same
// things in the XDG data, cache and config folders, named by the identifier or by the
// application's name, with no suffix; the folders that every program of the desktop
// shares there (~/.config/autostart, ~/.local/share/applications, the Trash, the
// thumbnails) are nobody's.

#include <string_view>
#include <vector>

#include <core/model/URL.hpp>
#include <platform/BaseFolders.hpp>

namespace sorvel {

struct RelatedFolders {
    enum class Layout { library, baseFolders };

    URL applicationSupport;
    URL caches;
    URL preferences;
    Layout layout = Layout::library;
    // Sorvel's own places: never an application's, whatever its name.
    std::vector<URL> ownFolders;

    // The Library's three folders and Sorvel's places below it.
    static RelatedFolders underLibrary(const URL& library);
    // The XDG data, cache and config folders of this home and Sorvel's places there.
    // A base folder at the home or above it would make every folder of the home an
    // application's; the default below the home takes its place.
    static RelatedFolders forBaseFolders(const URL& home, const platform::BaseFolders& folders);

    bool operator==(const RelatedFolders&) const = default;
};

// The names of the entries the desktop's programs share in the XDG folder standing
// for `folder` (one of the three above): empty for the Library layout.
std::vector<std::string_view> sharedEntryNames(const RelatedFolders& folders, const URL& folder);
// One of those names, or a name of the families the desktop's libraries write there
// (the sound theme's "event-sound-cache.tdb.<machine>.<platform>" in the cache and
// config folders).
bool isSharedEntryName(const RelatedFolders& folders, const URL& folder, std::string_view name);

} // namespace sorvel
