// An application's files on a home laid out as this platform lays it out: in the XDG
// cache, config and data folders, named by the bundle identifier or by the
// application's name, beside what the desktop's programs share there.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/applications/LinuxHomeFixture.hpp>
#include <core/stores/OwnershipStore.hpp>
#include <support/DescriptorLeakCheck.hpp>

namespace sorvel::application_base_folders_test {
namespace {

using test::eligibilityText;
using test::folderURL;
using test::judgedBelowHome;
using test::LinuxHome;

// This identifier keys the ownership record, the leftover group and the evidence, so the
// expectations below stand or fall with it.
const std::string notes2ID = "com.example.notes2";

// GoogleTest builds a new fixture for every test, so the ownership records that one test's scan
// saves cannot reach the next.
class ApplicationBaseFoldersTest : public test::LeakCheckedTest {
protected:
    ApplicationBaseFoldersTest() {
        // The tests expect this to place Applications/Notes2.app with its own cache, config and
        // data entries; related() and the removals below rely on that path.
        test::placeNotes2(home);
        // Look-alikes: another bundle's folder, and what the desktop's programs share.
        home.app("Applications/Notes2 Helper.app", "com.example.notes2-helper", "Notes2 Helper", "helper");
        // The folder's name begins with the whole identifier com.example.notes2, so matching by
        // prefix instead of by full name would list it and break the exact lists below.
        home.file(".config/com.example.notes2-helper/helper.ini");
        home.file(".config/autostart/notes2.desktop");
        home.file(".local/share/applications/notes2.desktop");
        home.file(".cache/thumbnails/normal/notes2.png");
        home.file(".local/share/recently-used.xbel/x");
    }

    // Besides returning the report, this scan writes the ownership record that the leftovers tests
    // depend on. It has to run while the bundle is still on disk, since the bundle is inspected
    // first.
    RelatedFilesReport related(ApplicationScanner& scanner) {
        return scanner.scanRelatedFiles(
            scanner.inspectApplication(folderURL(home.home() + "/Applications/Notes2.app")));
    }

    LinuxHome home;
};

// The list is compared whole, so a look-alike from the constructor that slipped in would fail the
// test just as a missing entry would.
TEST_F(ApplicationBaseFoldersTest, TheApplicationsFilesAreListedInTheirCategoriesAndRecorded) {
    const auto scanner = home.linuxScanner();
    const RelatedFilesReport report = related(*scanner);
    // Here the entry named by the identifier comes before the one named by the name in each
    // folder. The leftovers report below uses byte order instead, so the two expected lists are
    // not interchangeable.
    EXPECT_EQ(judgedBelowHome(report.candidates, home.home()),
              (std::vector<std::string>{
                  "application | Applications/Notes2.app | confirmed",
                  "cache | .cache/com.example.notes2 | confirmed",
                  "preferences | .config/com.example.notes2 | confirmed | personal",
                  "preferences | .config/Notes2 | confirmed | personal",
                  "applicationSupport | .local/share/com.example.notes2 | confirmed | personal",
                  "applicationSupport | .local/share/Notes2 | confirmed | personal",
              }));
    EXPECT_EQ(test::warningsOf(report.warnings), std::vector<std::string>{});

    // Recorded in Sorvel's data folder, with the program the bundle runs.
    const ObservedOwners observed = FilePolicy(home.linuxConfiguration(), {}).observations();
    // This one is fatal because at() below throws for a missing key.
    ASSERT_TRUE(observed.contains(notes2ID));
    const ObservedOwner& owner = observed.at(notes2ID);
    EXPECT_EQ(owner.executable, std::optional<std::string>("notes2"));
    std::vector<std::string> paths;
    for (const auto& [path, identity] : owner.paths) {
        // The extra one drops the slash after the home: with a home of "/h", "/h/.config/Notes2"
        // is cut at 3 and gives ".config/Notes2".
        paths.push_back(path.substr(home.home().size() + 1));
    }
    // Five paths against six candidates: the bundle itself is not recorded. The paths come in byte
    // order, where the capital N of Notes2 precedes the c of com.
    EXPECT_EQ(paths, (std::vector<std::string>{".cache/com.example.notes2", ".config/Notes2",
                                               ".config/com.example.notes2", ".local/share/Notes2",
                                               ".local/share/com.example.notes2"}));
    EXPECT_TRUE(test::entryExists(home.home() + "/.local/share/Sorvel/ownership.json"));
}

// Leftovers are found through the record made while the application was installed, so the order is
// scan, remove the bundle, then scan for leftovers.
TEST_F(ApplicationBaseFoldersTest, TheLeftoversOfTheRemovedApplicationAreTheRecordedEntries) {
    const auto scanner = home.linuxScanner();
    // Only the record this scan saves is wanted; without it the entries named Notes2 would have
    // nothing to tie them to the departed application.
    static_cast<void>(related(*scanner));
    std::filesystem::remove_all(home.home() + "/Applications/Notes2.app");
    // An entry named by the name that no record names stays out.
    home.file(".cache/Notes2/unrecorded.cache");

    // The inventory is taken anew after the removal, so that it no longer holds Notes2. The helper
    // is still installed, and its folder must not form a second group.
    const LeftoversReport report = scanner->scanLeftovers(scanner->scanApplications(), *home.registration);
    // Fatal, because front() on an empty list is undefined.
    ASSERT_EQ(report.groups.size(), 1u);
    const LeftoverGroup& group = report.groups.front();
    EXPECT_EQ(group.id, notes2ID);
    EXPECT_EQ(group.name, "Notes2");
    EXPECT_TRUE(group.isConfirmedAbsent);
    // Each folder's entries in byte order.
    EXPECT_EQ(judgedBelowHome(group.candidates, home.home()),
              (std::vector<std::string>{
                  "cache | .cache/com.example.notes2 | confirmed",
                  "preferences | .config/Notes2 | confirmed | personal",
                  "preferences | .config/com.example.notes2 | confirmed | personal",
                  "applicationSupport | .local/share/Notes2 | confirmed | personal",
                  "applicationSupport | .local/share/com.example.notes2 | confirmed | personal",
              }));
    // Entries named by the identifier carry the same evidence as those named by the name: the
    // record, with the parent folder and the entry's own name.
    for (const FileCandidate& candidate : group.candidates) {
        EXPECT_EQ(candidate.evidence,
                  OwnershipEvidence::previouslyObserved(notes2ID, candidate.url.deletingLastPathComponent(),
                                                        candidate.name));
    }

    // A newly installed application carrying the name takes its named entries back.
    home.app("Applications/Notes2 Next.app", "com.example.notes3", "Notes2", "notes3");
    // The inventory has to be read again to contain the new bundle. Its identifier differs and
    // only its name matches, so of the five entries the two named Notes2 leave the group and three
    // remain.
    const LeftoversReport after = scanner->scanLeftovers(scanner->scanApplications(), *home.registration);
    ASSERT_EQ(after.groups.size(), 1u);
    EXPECT_EQ(judgedBelowHome(after.groups.front().candidates, home.home()),
              (std::vector<std::string>{
                  "cache | .cache/com.example.notes2 | confirmed",
                  "preferences | .config/com.example.notes2 | confirmed | personal",
                  "applicationSupport | .local/share/com.example.notes2 | confirmed | personal",
              }));
}

// When two absent applications have a record of the same named folder, both groups show it, but as
// protected, because neither can claim it alone.
TEST_F(ApplicationBaseFoldersTest, ANamedEntryTwoDepartedApplicationsRecordedIsNeithers) {
    const auto scanner = home.linuxScanner();
    static_cast<void>(related(*scanner));
    // A second application of the same name, recorded with the same folder.
    FilePolicy policy(home.linuxConfiguration(), {});
    ObservedOwners owners = policy.observations();
    // The twin copies the whole record, paths included, and only its identifier changes. It was
    // never installed, so the record alone makes it a departed application.
    ObservedOwner twin = owners.at(notes2ID);
    twin.bundleIdentifier = "org.other.notes2";
    owners.insert_or_assign(twin.bundleIdentifier, twin);
    // The scanner was made before this save, so the scan below also depends on it reading the
    // stored records afresh.
    policy.saveObservations(owners);
    std::filesystem::remove_all(home.home() + "/Applications/Notes2.app");

    const LeftoversReport report = scanner->scanLeftovers(scanner->scanApplications(), *home.registration);
    std::vector<std::string> lines;
    for (const LeftoverGroup& group : report.groups) {
        for (const FileCandidate& candidate : group.candidates) {
            // The twin's copied record also names the folders called com.example.notes2; those are
            // left out, as this test is about the shared name only.
            if (candidate.name == "Notes2") {
                lines.push_back(group.id + " | " + judgedBelowHome({candidate}, home.home()).front());
            }
        }
    }
    const std::string shared = "protected: Защищённый или общий объект | personal";
    // Two groups with two named entries each give four lines. There is no cache line because the
    // application has no cache folder under its name.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "com.example.notes2 | preferences | .config/Notes2 | " + shared,
                         "com.example.notes2 | applicationSupport | .local/share/Notes2 | " + shared,
                         "org.other.notes2 | preferences | .config/Notes2 | " + shared,
                         "org.other.notes2 | applicationSupport | .local/share/Notes2 | " + shared,
                     }));
}

// An entry named by the application's name that is nobody's: what the desktop's
// programs share, Sorvel's own, another application's, or no single entry at all.
TEST(ApplicationBaseFoldersNamesTest, NamedEntriesThatAreNobodysStay) {
    // The application is always com.example.notes2; a case varies its name, one file below the
    // home and, where needed, a second application.
    struct NameCase {
        const char* name;
        std::string applicationName;
        std::string entry;
        std::function<void(const LinuxHome&)> arrange;
        // The named entry's judgement; empty when it is not listed.
        std::string expected;
    };
    // The personal mark is added case by case, since the cache entry does not carry it.
    const std::string shared = "protected: Защищённый или общий объект";
    const std::vector<NameCase> cases{
        {"an entry the desktop shares",
         "autostart",
         ".config/autostart/notes2.desktop",
         {},
         "preferences | .config/autostart | " + shared + " | personal"},
        {"the Trash",
         "Trash",
         ".local/share/Trash/files/notes.db",
         {},
         "applicationSupport | .local/share/Trash | " + shared + " | personal"},
        {"the thumbnails",
         "thumbnails",
         ".cache/thumbnails/normal/a.png",
         {},
         "cache | .cache/thumbnails | " + shared},
        {"Sorvel's settings",
         "Sorvel",
         ".config/Sorvel/Sorvel.ini",
         {},
         "preferences | .config/Sorvel | " + shared + " | personal"},
        {"another application's name", "Notes2", ".config/Notes2/Notes2.conf",
         [](const LinuxHome& h) { h.app("Applications/Other.app", "org.other.notes", "Notes2", "other"); },
         "preferences | .config/Notes2 | " + shared + " | personal"},
        {"another application's identifier", "org.other.notes", ".config/org.other.notes/a.ini",
         [](const LinuxHome& h) { h.app("Applications/Other.app", "org.other.notes", "Other", "other"); },
         "preferences | .config/org.other.notes | " + shared + " | personal"},
        {"a name of two components", "Notes/2", ".config/Notes/2/a.ini", {}, ""},
        {"a hidden name", ".notes2", ".config/.notes2/a.ini", {}, ""},
        {"an entry of its own",
         "Notes2",
         ".config/Notes2/Notes2.conf",
         {},
         "preferences | .config/Notes2 | confirmed | personal"},
    };
    // A new home for each case keeps its applications and records from influencing the next one.
    for (const NameCase& c : cases) {
        LinuxHome home;
        home.app("Applications/Notes2.app", notes2ID, c.applicationName);
        home.file(c.entry);
        // An empty std::function tests false, and calling it would throw std::bad_function_call.
        if (c.arrange) {
            c.arrange(home);
        }
        const auto scanner = home.linuxScanner();
        const RelatedFilesReport report = scanner->scanRelatedFiles(
            scanner->inspectApplication(folderURL(home.home() + "/Applications/Notes2.app")));
        std::vector<std::string> lines = judgedBelowHome(report.candidates, home.home());
        // Erasing from an empty list would be undefined. A failure here leaves the whole test, so
        // the later cases do not run.
        ASSERT_FALSE(lines.empty()) << c.name;
        lines.erase(lines.begin()); // the bundle
        // An empty expectation becomes an empty list, not a list holding one empty string, which
        // would never match.
        EXPECT_EQ(lines,
                  c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected})
            << c.name;
    }
}

} // namespace
} // namespace sorvel::application_base_folders_test
