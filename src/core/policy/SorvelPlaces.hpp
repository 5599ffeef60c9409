#pragma once

// Every place where Sorvel keeps files of its own for one user, named in one
// function so that every service is built with the same answer and the cleanup
// can pass these places over. On this platform they follow the XDG base folders:
//
//   data folder       <XDG data>/Sorvel               exclusions.json, history.json,
//                                                      ownership.json, maintenance.json
//   startup receipts  <XDG data>/SorvelStartupControl  receipts.json
//   cache folder      <XDG cache>/Sorvel              UpdatePolicies/<key>.json
//   settings folder   <XDG config>/Sorvel             Sorvel.ini, the settings
//   legacy folder     ~/Library/Application Support/Zelto, the former product's
//                     data folder: read, never written, absent on this platform
//
// Nothing is created here and nothing is migrated: no release wrote elsewhere.

#include <vector>

#include <core/model/URL.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <platform/BaseFolders.hpp>

namespace sorvel {

struct SorvelPlaces {
    URL dataFolder;
    URL startupReceiptsFolder;
    URL cacheFolder;
    URL settingsFolder;
    URL legacyDataFolder;

    // Every place above, in field order.
    std::vector<URL> all() const;
    // The data folder and the former product's, as the stores take them.
    StoragePaths storage() const { return StoragePaths(dataFolder, legacyDataFolder); }
};

// The places of a user with this home and these base folders; every URL a folder
// URL, lexically normalised.
SorvelPlaces sorvelPlaces(const URL& home, const platform::BaseFolders& folders);

// The logged-in user's: currentHomeFolder() and the process environment, read once.
SorvelPlaces currentSorvelPlaces();

// The places below a macOS-shaped Library folder, where the fixtures of the tests
// that predate this platform's layout keep them: Application Support/Sorvel,
// Application Support/SorvelStartupControl, Caches/Sorvel, Preferences/Sorvel and
// Application Support/Zelto.
SorvelPlaces libraryPlaces(const URL& library);

} // namespace sorvel
