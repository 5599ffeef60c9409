// What the cleanup's stopped deletions left in the uninstaller's folders (a killed
// cleanup of ~/.cache/<identifier>: the deletion's own hook stands for the kill) is
// listed where the uninstaller shows what lies there: with the application whose entry
// was being deleted, else among the leftovers; named by what was being deleted, its
// size counted, and kept for the cleanup that proves it its own. A look-alike is not
// listed at all, as no hidden entry is.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <core/CleanupTreeFixtures.hpp>
#include <core/RemovalTestSupport.hpp>
#include <core/applications/LinuxHomeFixture.hpp>
#include <core/descriptor/CleanupDescriptor+Removal.hpp>
#include <core/policy/SorvelPlaces.hpp>

namespace sorvel::application_deletion_remains_test {
namespace {

namespace CD = CleanupDescriptor;
using test::folderURL;
using test::makeFolders;

const std::string notesID = "com.example.notes2";
const std::string kept = "protected: Удаляется очисткой при проверке этой папки";

// A home laid out as this platform lays it out, with the fixture's application roots.
struct RemainsHome : test::LinuxHome {
    RemainsHome() { app("Applications/Notes2.app", notesID, "Notes2"); }

    // The entry below the home, a folder of two files, deleted by the cleanup's deletion
    // and stopped half-way, its 6,000-byte file left; returns the quarantine it left.
    std::string killedCleanup(const std::string& relative) const {
        const std::string item = home() + "/" + relative;
        makeFolders(item);
        test::writeFile(item + "/a", std::string(4000, 'a'));
        test::writeFile(item + "/b", std::string(6000, 'b'));
        const CleanupConfiguration configuration = test::treeConfiguration(home());
        const CD::Snapshot expected = CD::snapshot(URL::fileURL(item, true), configuration, nullptr,
                                                   CD::ContentPolicy::metadataOnly, nullptr);
        return test::stoppedDeletion(URL::fileURL(item, true), expected, configuration, nullptr,
                                     CD::RemovalBoundary::Stage::beforeUnlink, "b");
    }

    ApplicationScanner scanner() const {
        return ApplicationScanner(linuxConfiguration(), metadata, registration, "en_US");
    }
};

// "category | path below the home | shown name | eligibility | size"
std::string line(const FileCandidate& candidate, const std::string& home) {
    return std::string(rawValue(candidate.category)) + " | " + candidate.url.path().substr(home.size() + 1) +
           " | " + candidate.name + " | " + test::eligibilityText(candidate.eligibility) + " | " +
           (candidate.size ? std::to_string(*candidate.size) : "no size");
}

std::string relativeTo(const std::string& path, const std::string& home) {
    return path.substr(home.size() + 1);
}

TEST(ApplicationDeletionRemains, TheApplicationsRelatedFilesListWhatAKilledCleanupOfItsEntryLeft) {
    RemainsHome home;
    const std::string cache = home.killedCleanup(".cache/" + notesID);
    const std::string byName = home.killedCleanup(".local/share/Notes2");
    // Another program's, and one whose deletion recorded nothing: not this application's.
    static_cast<void>(home.killedCleanup(".cache/com.example.other"));
    const std::string untold = home.home() + "/.cache/.sorvel-recovery-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    test::makeFolder(untold, 0700);
    // A look-alike: readable by others.
    const std::string lookAlike = home.killedCleanup(".cache/" + notesID);
    ::chmod(lookAlike.c_str(), 0755);

    ApplicationScanner scanner = home.scanner();
    const RelatedFilesReport report = scanner.scanRelatedFiles(
        scanner.inspectApplication(folderURL(home.home() + "/Applications/Notes2.app")));
    std::vector<std::string> remains;
    for (const FileCandidate& candidate : report.candidates) {
        if (candidate.url.lastPathComponent().starts_with(CD::quarantinePrefix)) {
            remains.push_back(line(candidate, home.home()));
        }
    }
    EXPECT_EQ(remains, (std::vector<std::string>{
                           "cache | " + relativeTo(cache, home.home()) +
                               " | Остаток прерванного удаления: com.example.notes2 | " + kept + " | 6000",
                           "applicationSupport | " + relativeTo(byName, home.home()) +
                               " | Остаток прерванного удаления: Notes2 | " + kept + " | 6000",
                       }));
    EXPECT_EQ(test::warningsOf(report.warnings), std::vector<std::string>{});
}

TEST(ApplicationDeletionRemains, TheLeftoversListWhatNoInstalledApplicationsEntryNames) {
    RemainsHome home;
    static_cast<void>(home.killedCleanup(".cache/" + notesID));
    const std::string departed = home.killedCleanup(".cache/com.example.gone");
    const std::string untold = home.home() + "/.cache/.sorvel-recovery-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    test::makeFolder(untold, 0700);
    test::writeFile(untold + "/item", "rest");
    // In an application folder, where the cleanup never deletes: no remains of its own.
    const std::string inRoot = home.killedCleanup("Applications/Setup Files");
    const std::string lookAlike = home.killedCleanup(".cache/com.example.gone2");
    test::writeFile(lookAlike + "/notes.txt", "the user's own");

    ApplicationScanner scanner = home.scanner();
    const ApplicationInventory inventory = scanner.scanApplications();
    const LeftoversReport report = scanner.scanLeftovers(inventory, *home.registration);
    std::vector<std::string> groups;
    for (const LeftoverGroup& group : report.groups) {
        for (const FileCandidate& candidate : group.candidates) {
            if (candidate.url.lastPathComponent().starts_with(CD::quarantinePrefix)) {
                groups.push_back(group.id + " | " + group.name + " | " + line(candidate, home.home()));
            }
        }
    }
    EXPECT_EQ(
        groups,
        (std::vector<std::string>{
            "com.example.gone | com.example.gone | cache | " + relativeTo(departed, home.home()) +
                " | Остаток прерванного удаления: com.example.gone | " + kept + " | 6000",
            ".sorvel-recovery- | Остатки прерванного удаления | cache | " + relativeTo(untold, home.home()) +
                " | Остаток прерванного удаления: имя не сохранилось | " + kept + " | 4",
        }));
    EXPECT_TRUE(test::entryExists(inRoot + "/item"));
}

} // namespace
} // namespace sorvel::application_deletion_remains_test
