/*
 * Checks where the app keeps its own files, first as plain path computation and then on disk. The
 * first test feeds made-up base folders to sorvelPlaces and compares the resulting paths. The
 * second builds a temporary home with LinuxHome, hands the computed places to the real stores and
 * services, lets each of them write, and only then looks at which files and folders exist. That
 * order matters, because the check for a missing Library folder says something only after the
 * writes.
 */
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/ScriptedActivityChecker.hpp>
#include <core/policy/FilePolicy.hpp>
#include <core/policy/SorvelPlaces.hpp>
#include <core/service/CleanupService.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <core/stores/HistoryStore.hpp>
#include <core/stores/OwnershipStore.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/ActivityFakes.hpp>
#include <system/startup/StartupControlReceiptStore.hpp>
#include <system/update/FileUpdatePolicyCache.hpp>
#include <system/update/UpdatePolicyFixtures.hpp>
#include <system/workspace/WorkspaceFakes.hpp>
#include <system/workspace/WorkspaceService.hpp>

namespace sorvel::sorvel_places_test {
namespace {

// A home as a desktop session leaves it: its XDG data folder exists (the receipts
// store makes only its own folder), none of the XDG variables is set.
struct LinuxHome {
    // Fixes the umask, so that the modes of what the stores create do not depend on the shell that
    // started the tests. Parents are made before their children.
    LinuxHome() {
        ::umask(022);
        test::makeFolder(home, 0700);
        test::makeFolder(home + "/.local", 0700);
        test::makeFolder(home + "/.local/share", 0700);
        test::makeFolder(home + "/.cache", 0700);
    }

    URL homeURL() const { return URL::fileURL(home, true); }
    // The constructor does not create this folder. It is still passed to the configurations that
    // ask for one, so a write below it would show up as a new Library folder.
    URL libraryURL() const { return homeURL().appendingPathComponent("Library", true); }
    // The empty second argument stands for a session without XDG variables, so the defaults below
    // the home apply, such as .cache and .local/share.
    platform::BaseFolders baseFolders() const { return platform::baseFolders(home, {}); }
    SorvelPlaces places() const { return sorvelPlaces(homeURL(), baseFolders()); }

    // Must stay above home, whose initialiser reads it: members are initialised in the order of
    // their declaration.
    test::TemporaryFolder folder;
    std::string home = folder / "home";
};

TEST(SorvelPlaces, EveryPlaceFollowsTheBaseFolders) {
    const URL home = URL::fileURL("/home/u", true);
    // The base folders are given as cache, data, configuration and state. The trailing "/" and
    // "/." test the joining: "/srv/data/." must give /srv/data/Sorvel, without a dot or a double
    // separator.
    const SorvelPlaces places =
        sorvelPlaces(home, {"/srv/cache/", "/srv/data/.", "/home/u/.config", "/home/u/.local/state"});
    std::vector<std::string> paths;
    for (const URL& place : places.all()) {
        EXPECT_TRUE(place.hasDirectoryPath()) << place.path();
        paths.push_back(place.path());
    }
    // The order is part of the check. No place comes from the state folder, and the last one, the
    // legacy folder, lies below Library whatever the base folders are.
    EXPECT_EQ(paths, (std::vector<std::string>{"/srv/data/Sorvel", "/srv/data/SorvelStartupControl",
                                               "/srv/cache/Sorvel", "/home/u/.config/Sorvel",
                                               "/home/u/Library/Application Support/Zelto"}));
    EXPECT_EQ(places.storage().directory(), places.dataFolder);
    EXPECT_EQ(places.storage().legacyDirectory(), places.legacyDataFolder);
}

// Sorvel writes every file of its own where this platform expects it, and nothing
// below ~/Library: after a full scan, a save of every store, a receipt and the update
// policy cache, the home holds no Library folder.
TEST(SorvelPlaces, NothingIsWrittenBelowTheLibraryFolder) {
    const LinuxHome layout;
    const SorvelPlaces places = layout.places();
    const std::string home = layout.home;
    // Gives the scans something to find. Without an item the check on the reports would fail, and
    // a scan that found nothing would prove little about where files are written.
    test::makeFolder(home + "/.cache/thumbnails", 0700);
    test::writeFile(home + "/.cache/thumbnails/a.png", "png");

    // The cleanup service shares this store, and the end of the test loads the saved rule through
    // it.
    const auto exclusions = std::make_shared<ExclusionStore>(places.storage());
    exclusions->save(
        {ExclusionRule(UUID::random(), URL::fileURL(home + "/Projects", true), ExclusionScope::all, true)});

    const CleanupConfiguration configuration(
        layout.homeURL(), layout.libraryURL(), layout.homeURL().appendingPathComponent("tmp", true), {},
        10'000, 16, CleanupConfiguration::cacheMinimumAgeFloor,
        CleanupConfiguration::temporaryMinimumAgeFloor, CleanupConfiguration::logMinimumAgeFloor,
        std::nullopt,
        CleanupFolders::forBaseFolders(layout.homeURL(), layout.libraryURL(), layout.baseFolders()));
    CleanupService service(configuration, std::make_shared<test::ScriptedActivityChecker>(), exclusions);
    for (const CleanupScanMode mode : {CleanupScanMode::files, CleanupScanMode::smart}) {
        const CleanupScanReport report = service.scan(mode, {}, {});
        EXPECT_FALSE(report.items.empty()) << rawValue(mode);
    }

    // A temporary store writes the entry and a second one reads it at the end, so the entry has to
    // come from the disk.
    HistoryStore(places.storage()).append({UUID::random(), std::chrono::system_clock::now(), {}});

    const FilePolicy policy(ScanConfiguration({}, layout.libraryURL(), {},
                                              std::string(defaultOwnBundleIdentifier), 3, 1000,
                                              places.storage()),
                            {});
    policy.saveObservations(
        {{"org.example.app", {"org.example.app", "App", URL::fileURL("/Applications/App.app", true), {}}}});

    WorkspaceService workspace(
        std::make_shared<test::RecordingMatcher>(),
        std::make_shared<test::ScriptedRunner>(std::deque<test::ScriptedRunner::Step>{}), places.dataFolder,
        20'000, false);
    // The runner has no scripted answers. The task is run for the history entry it leaves, which
    // the last check counts.
    workspace.runMaintenance({MaintenanceTask::dns});

    const auto uid = static_cast<std::uint32_t>(::getuid());
    // The receipts have a folder of their own beside the data folder. The same user ID goes into
    // the store, the receipt and its "gui/" text, for example gui/1000.
    const StartupControlReceiptStore receipts{
        StartupControlReceiptStore::inFolder(places.startupReceiptsFolder), uid};
    receipts.save({uid, "gui/" + std::to_string(uid), "org.example.a", home + "/agent.plist", 42, 7,
                   std::string(64, 'e')});

    // The test does not make the UpdatePolicies folder, so save() has to create what is missing on
    // the way to the file.
    FileUpdatePolicyCache(places.cacheFolder.path() + "/UpdatePolicies/key.json")
        .save({test::updatePolicy(), test::updateTestNow()});

    EXPECT_FALSE(test::entryExists(home + "/Library"));
    // The counterpart to the check above: a missing Library folder would prove nothing if the
    // stores had not written at all. The paths are relative to the home.
    for (const std::string file :
         {".local/share/Sorvel/exclusions.json", ".local/share/Sorvel/history.json",
          ".local/share/Sorvel/ownership.json", ".local/share/Sorvel/maintenance.json",
          ".local/share/SorvelStartupControl/receipts.json", ".cache/Sorvel/UpdatePolicies/key.json"}) {
        EXPECT_TRUE(test::entryExists(home + "/" + file)) << file;
    }
    // Each store reads back what it wrote from there.
    EXPECT_EQ(exclusions->load().size(), 1U);
    EXPECT_EQ(HistoryStore(places.storage()).load().size(), 1U);
    EXPECT_TRUE(policy.observations().contains("org.example.app"));
    EXPECT_EQ(workspace.loadMaintenanceHistory().size(), 1U);
}

} // namespace
} // namespace sorvel::sorvel_places_test
