#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <core/service/CleanupServiceScanSupport.hpp>

namespace sorvel::cleanup_service_scan_linux_home_test {
namespace {

using Lines = std::vector<std::string>;

// Dates every entry below the home long ago, the home itself left as it is.
void ageEverything(const std::string& home) {
    static std::string top;
    top = home;
    ::nftw(
        home.c_str(),
        [](const char* path, const struct stat*, int, FTW*) {
            if (path != top) {
                test::dateEntry(path, test::oldEntry);
            }
            return 0;
        },
        16, FTW_PHYS | FTW_DEPTH);
}

// A home as a Debian desktop leaves it: the caches programs keep in the XDG cache
// folder (one of them young), pip's and pnpm's stores, the Deno directory, the Swift
// Package Manager folder, Sorvel's own cache folder, downloaded models, the Firefox
// profile folder with its profiles.ini and crash reports beside the profile, and a
// Chrome profile in the XDG configuration folder.
void buildLinuxHome(const test::CatalogHome& home) {
    for (const std::string file : {".cache/fontconfig/a.cache-8",
                                   ".cache/thumbnails/normal/0a1b.png",
                                   ".cache/pip/wheels/ab/x.whl",
                                   ".cache/pip/selfcheck.json",
                                   ".cache/mozilla/firefox/abc.default-release/cache2/entries/E1",
                                   ".cache/google-chrome/Default/Cache/Cache_Data/data_0",
                                   ".cache/deno/gen/file.js",
                                   ".cache/swift-package-manager/configuration/mirrors.json",
                                   ".cache/Sorvel/UpdatePolicies/k.json",
                                   ".cache/huggingface/hub/model.bin",
                                   ".cache/young-tool/index",
                                   ".local/share/pnpm/store/v3/files/00",
                                   ".local/share/Sorvel/history.json",
                                   ".mozilla/firefox/abc.default-release/cache2/entries/E2",
                                   ".mozilla/firefox/abc.default-release/prefs.js",
                                   ".mozilla/firefox/Crash Reports/events/e",
                                   ".mozilla/firefox/profiles.ini",
                                   ".mozilla/firefox/installs.ini",
                                   ".config/google-chrome/Default/GPUCache/data_0",
                                   ".config/google-chrome/Local State",
                                   ".npm/_cacache/index"}) {
        home.file(file, "abc");
    }
    ageEverything(home.home());
    test::dateEntry(home / ".cache/young-tool/index", 0);
    test::dateEntry(home / ".cache/young-tool", 0);
}

const std::string stateful = "protected(Кэш содержит состояние или личные данные) | unsupportedRecipe | -";

const Lines golden{
    "item .cache/deno | caches | " + stateful,
    "item .cache/fontconfig | caches | recommended | - | 3",
    "item .cache/google-chrome | caches | recommended | - | 3",
    "item .cache/huggingface | caches | " + stateful,
    "item .cache/mozilla | caches | recommended | - | 3",
    "item .cache/pip/selfcheck.json | caches | protected(Неизвестные данные pip сохраняются) | "
    "unsupportedRecipe | -",
    "item .cache/pip/wheels | caches | recommended | - | 3",
    "item .cache/thumbnails | caches | recommended | - | 3",
    "item .cache/young-tool | caches | recommended | freshRecreatable | 3",
    "item .local/share/pnpm/store | developer | protected(Хранилище pnpm очищается только командой владельца "
    "prune) "
    "| unsupportedRecipe | -",
    "item .npm/_cacache | developer | recommended | - | 3",
    "item .cache/swift-package-manager/configuration | developer | protected(Нет подтверждённого рецепта для "
    "этих "
    "данных пакетов) | unsupportedRecipe | -",
    "item .config/google-chrome/Default/GPUCache | browsers | recommended | - | 3",
    "item .mozilla/firefox/abc.default-release/cache2 | browsers | recommended | - | 3",
    "state caches | complete",
    "state logs | complete",
    "state temporary | complete",
    "state browsers | complete",
    "state developer | complete",
    "state protectedAreas | complete",
    "state projectArtifacts | complete",
};

// A files-mode scan of a home laid out as this platform lays it out finds its caches
// with the same rules and reasons as a macOS home: the whole report as one table.
// The Deno directory and Sorvel's own folders are never offered, and the Swift
// Package Manager folder inside the caches root is listed once, by its own root.
TEST(CleanupServiceScanLinuxHome, TheCachesOfALinuxHomeInOneReport) {
    test::ScanRig scan([](const std::string& home) { return test::linuxCatalogConfiguration(home); });
    buildLinuxHome(scan.home);
    const CleanupScanReport report = scan.scan(CleanupScanMode::files);
    EXPECT_EQ(scan.lines(report), golden);

    std::set<std::string> ids;
    for (const CleanupCandidate& item : report.items) {
        EXPECT_TRUE(ids.insert(item.id).second) << "listed twice: " << item.id;
        for (const std::string kept : {".cache/deno", ".cache/Sorvel", ".local/share/Sorvel"}) {
            if (CleanupRecipes::liesAtOrBelow(item.url, URL::fileURL(scan.home / kept, true))) {
                EXPECT_FALSE(item.eligibility.canSelect()) << item.id;
            }
        }
        EXPECT_FALSE(CleanupRecipes::liesAtOrBelow(item.url, URL::fileURL(scan.home / ".cache/Sorvel", true)))
            << "Sorvel's own cache folder is passed over: " << item.id;
    }
}

// A checker whose scan snapshot takes longer than the progress throttle, so that the
// walk's first root is shown the moment it begins.
class UnhurriedSnapshot final : public test::ScriptedActivityChecker, public CleanupScanActivitySnapshotting {
public:
    std::shared_ptr<CleanupActivityChecking> scanActivitySnapshot() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return nullptr;
    }
};

// The live card names the place being looked at; a root this machine lacks (no XDG
// cache folder yet, the Library folders, a browser never installed) is never named,
// while a root that is there still is.
TEST(CleanupServiceScanLinuxHome, TheProgressNamesOnlyPlacesThatAreThere) {
    for (const bool cachesPresent : {false, true}) {
        SCOPED_TRACE(cachesPresent ? "with a cache folder" : "without a cache folder");
        test::ScanRig scan([](const std::string& home) { return test::linuxCatalogConfiguration(home); },
                           std::make_shared<UnhurriedSnapshot>());
        scan.home.file(".npm/_cacache/index", "abc");
        if (cachesPresent) {
            scan.home.file(".cache/fontconfig/a.cache-8", "abc");
        }
        ageEverything(scan.home.home());
        scan.scan(CleanupScanMode::files);

        std::set<std::string> named;
        for (const CleanupScanProgress& progress : scan.progress.values()) {
            if (progress.currentURL) {
                named.insert(progress.currentURL->path());
            }
        }
        ASSERT_FALSE(named.empty());
        for (const std::string& path : named) {
            struct stat status {};
            EXPECT_EQ(::lstat(path.c_str(), &status), 0) << "names an absent place: " << path;
            EXPECT_EQ(path.find("/Library"), std::string::npos) << path;
        }
        EXPECT_EQ(named.contains(scan.home / ".cache"), cachesPresent);
    }
}

} // namespace
} // namespace sorvel::cleanup_service_scan_linux_home_test
