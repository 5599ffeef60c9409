/*
 * Derives the folders Sorvel keeps for itself from a user's base folders or from a Library folder.
 * Each path goes through folderIn, so all come out as normalised folder URLs that can be compared
 * by path. Nothing on disk is touched.
 */
#include <core/policy/SorvelPlaces.hpp>

namespace sorvel {

namespace {

URL folderIn(const URL& base, std::string_view relative) {
    return standardizedFileURL(base.appendingPathComponent(relative, true));
}

URL folderIn(const std::string& base, std::string_view name) {
    return folderIn(URL::fileURL(base, true), name);
}

} // namespace

// RelatedFolders takes its ownFolders from here, so a place added to the struct must be added to
// this list too, or it could be taken for an application's.
std::vector<URL> SorvelPlaces::all() const {
    return {dataFolder, startupReceiptsFolder, cacheFolder, settingsFolder, legacyDataFolder};
}

SorvelPlaces sorvelPlaces(const URL& home, const platform::BaseFolders& folders) {
    return {.dataFolder = folderIn(folders.data, "Sorvel"),
            .startupReceiptsFolder = folderIn(folders.data, "SorvelStartupControl"),
            .cacheFolder = folderIn(folders.cache, "Sorvel"),
            .settingsFolder = folderIn(folders.config, "Sorvel"),
            // Where the former product kept its data; there is no such install here,
            // and the folder is only ever read.
            .legacyDataFolder = folderIn(home, "Library/Application Support/Zelto")};
}

// The same home goes to both calls, so that base folders and legacy folder belong to one user.
SorvelPlaces currentSorvelPlaces() {
    const URL home = currentHomeFolder();
    return sorvelPlaces(home, platform::baseFolders(home.path(), platform::processEnvironment()));
}

SorvelPlaces libraryPlaces(const URL& library) {
    return {.dataFolder = folderIn(library, "Application Support/Sorvel"),
            .startupReceiptsFolder = folderIn(library, "Application Support/SorvelStartupControl"),
            .cacheFolder = folderIn(library, "Caches/Sorvel"),
            .settingsFolder = folderIn(library, "Preferences/Sorvel"),
            .legacyDataFolder = folderIn(library, "Application Support/Zelto")};
}

} // namespace sorvel
