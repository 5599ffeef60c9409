// The places of applications' files on this platform's layout: the XDG folders that
// stand for the Library's, the entries nobody owns there, and the proof that an
// entry named by an application's name is its owner's.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/policy/FilePolicy.hpp>
#include <core/policy/InstalledProgramFakes.hpp>
#include <core/policy/SorvelPlaces.hpp>
#include <core/stores/OwnershipStore.hpp>
#include <support/BundleFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::file_policy_base_folders_test {
namespace {

using test::failureOf;
using test::folderURL;
using test::TemporaryFolder;

constexpr const char* notesOwner = "com.example.notes2";
// The text a refused proof gives when the entry's name does not settle its owner. It is compared
// whole, so a change of wording in the policy has to be made here too.
constexpr const char* noNameProof = "Нет точного подтверждения владельца";

// Stands in for the process environment. A key missing from the map reads as an unset variable,
// not as an empty one, and the map moves into the returned function, so the caller's copy need not
// live on.
platform::EnvironmentLookup lookupOf(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const std::string& key) -> std::optional<std::string> {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

ScanConfiguration notesConfiguration(const std::string& home,
                                     const platform::EnvironmentLookup& environment = {}) {
    const URL homeURL = folderURL(home);
    // One set of base folders feeds both Sorvel's own storage and the related roots, so a variable
    // that moves one moves the other with it.
    const platform::BaseFolders folders = platform::baseFolders(home, environment);
    return ScanConfiguration({folderURL(home + "/Applications")}, folderURL(home + "/Library"), {},
                             test::ownTestIdentifier, 3, 100'000, sorvelPlaces(homeURL, folders).storage(),
                             RelatedFolders::forBaseFolders(homeURL, folders));
}

// "folder below the home | category | personal | suffix | by name" per root.
std::vector<std::string> relatedRootLines(const FilePolicy& policy, const std::string& home) {
    std::vector<std::string> lines;
    for (const RelatedRoot& root : policy.relatedRoots()) {
        const std::string path = standardizedPath(root.folder);
        // The prefix is cut together with its slash: "/home/u/.cache" becomes ".cache",
        // "/var/cache/u" stays whole, and a neighbour such as "/home/u2" would not be mistaken for
        // a folder of the home.
        lines.push_back((path.starts_with(home + "/") ? path.substr(home.size() + 1) : path) + " | " +
                        std::string(rawValue(root.category)) + " | " +
                        (root.containsPersonalData ? "personal" : "-") + " | " +
                        (root.nameSuffix.empty() ? "-" : root.nameSuffix) + " | " +
                        (root.matchesApplicationName ? "by name" : "-"));
    }
    return lines;
}

TEST(FilePolicyBaseFoldersTest, TheXdgFoldersStandForCachesPreferencesAndApplicationSupport) {
    const std::string home = "/home/u";
    // These five roots stay below the Library in both layouts. They follow the roots a case names
    // itself, and the lists are compared in order.
    const std::vector<std::string> absent{
        "Library/Saved Application State | savedState | personal | .savedState | -",
        "Library/Logs | logs | - | - | -",
        "Library/WebKit | webKit | personal | - | -",
        "Library/HTTPStorages | httpStorage | personal | - | -",
        "Library/Containers | container | personal | - | -",
    };
    // Takes its list by value and appends the five common roots: the default case expects 3 + 5 =
    // 8 lines, the case with one shared folder 2 + 5 = 7.
    const auto with = [&](std::vector<std::string> first) {
        first.insert(first.end(), absent.begin(), absent.end());
        return first;
    };
    struct RootsCase {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<std::string> expected;
    };
    // A variable that names the home, the home with a trailing slash, or the root is passed over
    // for the default below the home. When cache and preferences name the same folder, the cache
    // root keeps it and no preferences line is expected, so a folder never appears under two
    // categories.
    for (const RootsCase& c : std::vector<RootsCase>{
             {"the defaults below the home",
              {},
              with({".cache | cache | - | - | by name", ".config | preferences | personal | - | by name",
                    ".local/share | applicationSupport | personal | - | by name"})},
             {"absolute folders elsewhere",
              {{"XDG_CACHE_HOME", "/var/cache/u"}, {"XDG_CONFIG_HOME", "/srv/u/settings"}},
              with({"/var/cache/u | cache | - | - | by name",
                    "/srv/u/settings | preferences | personal | - | by name",
                    ".local/share | applicationSupport | personal | - | by name"})},
             // Every folder of the home would be an application's, named by its name.
             {"a folder at the home or above it",
              {{"XDG_CONFIG_HOME", "/home/u"}, {"XDG_DATA_HOME", "/"}, {"XDG_CACHE_HOME", "/home/u/"}},
              with({".cache | cache | - | - | by name", ".config | preferences | personal | - | by name",
                    ".local/share | applicationSupport | personal | - | by name"})},
             {"one folder for two of them is the first one's",
              {{"XDG_CACHE_HOME", "/home/u/.var"}, {"XDG_CONFIG_HOME", "/home/u/.var"}},
              with({".var | cache | - | - | by name",
                    ".local/share | applicationSupport | personal | - | by name"})},
         }) {
        // Each case builds its own policy, so no environment carries over into the next. The
        // folders are not created; the roots come from the configuration alone.
        EXPECT_EQ(relatedRootLines(FilePolicy(notesConfiguration(home, lookupOf(c.environment)), {}), home),
                  c.expected)
            << c.name;
    }
    // The Library's layout keeps its suffixes and takes no names.
    EXPECT_EQ(relatedRootLines(
                  FilePolicy(ScanConfiguration({}, folderURL(home + "/Library"), {}, "", 3, 10), {}), home),
              with({"Library/Caches | cache | - | - | -",
                    "Library/Preferences | preferences | personal | .plist | -",
                    "Library/Application Support | applicationSupport | personal | - | -"}));
}

TEST(FilePolicyBaseFoldersTest, SharedEntriesAndSorvelsOwnPlacesAreProtected) {
    const std::string home = "/home/u";
    const FilePolicy policy(notesConfiguration(home), {});
    struct ProtectionCase {
        std::string path;
        bool isProtected;
    };
    // Protection covers what lies inside a protected folder, as autostart/notes2.desktop shows,
    // but goes by whole names: "autostart-notes" merely begins like a shared entry and stays open.
    for (const ProtectionCase& c : std::vector<ProtectionCase>{
             {home + "/.config/autostart", true},
             {home + "/.config/autostart/notes2.desktop", true},
             {home + "/.local/share/applications", true},
             {home + "/.local/share/Trash", true},
             {home + "/.cache/thumbnails", true},
             {home + "/.config/QtProject.conf", true},
             {home + "/.config/Sorvel", true},
             {home + "/.cache/Sorvel", true},
             {home + "/.local/share/SorvelStartupControl", true},
             {home + "/.config/Notes2", false},
             {home + "/.config/autostart-notes", false},
             // Names the desktop shares in one folder are an application's in another.
             {home + "/.cache/autostart", false},
         }) {
        // The same owner is given for every path, so the path alone decides the answer.
        EXPECT_EQ(policy.protected_(URL::fileURL(c.path, true), notesOwner), c.isProtected) << c.path;
    }
    // Only this platform's layout knows shared entries.
    const FilePolicy library(ScanConfiguration({}, folderURL(home + "/Library"), {}, "", 3, 10), {});
    // The name autostart is protected under .config above, and here, under the Library's
    // Preferences, it is not.
    EXPECT_FALSE(library.protected_(folderURL(home + "/Library/Preferences/autostart"), notesOwner));
}

// A temporary home with one installed bundle, Notes2.app, and one entry, .config/Notes2, that
// carries the bundle's display name and not its identifier. The tests change the bundles, the
// saved records or the list of programs around that entry and then ask whether verify still
// accepts it as the owner's.
class FilePolicyApplicationNameTest : public test::LeakCheckedTest {
protected:
    FilePolicyApplicationNameTest() {
        app("Notes2.app", notesOwner, "Notes2");
        test::makeFolder(home + "/.config");
        test::makeFolder(home + "/.config/Notes2");
    }

    // Puts a bundle in place of whatever stood under that file name. Removing the old one first
    // means a renamed application keeps nothing of its former contents; remove_all does nothing
    // when the path is missing.
    void app(const std::string& name, const std::string& identifier, const std::string& displayName) const {
        if (!test::entryExists(home + "/Applications")) {
            test::makeFolder(home + "/Applications");
        }
        std::filesystem::remove_all(home + "/Applications/" + name);
        test::makeBundle(home + "/Applications/" + name, identifier, displayName);
    }
    // The candidate for .config/Notes2, in which only the evidence differs between callers. Its
    // identity is taken from the disk at the time of the call, so the entry has to exist by then.
    FileCandidate named(const OwnershipEvidence& evidence) const {
        const URL url = test::fileURL(home + "/.config/Notes2");
        return FileCandidate{url.path(),
                             url,
                             "Notes2",
                             notesOwner,
                             FileCategory::preferences,
                             1,
                             true,
                             CandidateEligibility::confirmed(),
                             evidence,
                             policy.identity(url)};
    }
    // Evidence for an owner that is still installed. The entry name it carries is the display
    // name, so verify has to settle whom the name belongs to.
    OwnershipEvidence exact() const {
        return OwnershipEvidence::exactBundleIDPath(notesOwner, folderURL(home + "/.config"), "Notes2");
    }
    // Evidence for an owner that is no longer installed; it needs a record saved by observe to be
    // accepted.
    OwnershipEvidence observed() const {
        return OwnershipEvidence::previouslyObserved(notesOwner, folderURL(home + "/.config"), "Notes2");
    }
    // Saves what was once known of the owner, filed under its identifier. The record keeps the
    // bundle's place, although the tests have deleted the bundle by the time they call this.
    void observe(const std::string& name) const {
        policy.saveObservations(
            {{notesOwner,
              ObservedOwner{notesOwner, name, folderURL(home + "/Applications/Notes2.app"), {}}}});
    }

    // The order matters: home is read from folder, and policy is built from home. The policy
    // exists before the constructor installs any bundle, so the tests count on verify looking at
    // the applications when it is called.
    TemporaryFolder folder;
    std::string home = folder.path();
    FilePolicy policy{notesConfiguration(home), {}};
};

TEST_F(FilePolicyApplicationNameTest, AnEntryNamedByTheNameIsTheInstalledOwnersWhileNoOtherCarriesIt) {
    struct NameCase {
        const char* name;
        std::function<void()> arrange;
        std::string expected;
    };
    // The proof holds while each installed copy of the owner bears the entry's name and no other
    // application does. A second copy with the same identifier but the name "Notes2 Copy" is
    // enough to lose it, and so is a stranger called Notes2.
    for (const NameCase& c : std::vector<NameCase>{
             {"the owner carries it", {}, "no error"},
             {"the owner was renamed", [this] { app("Notes2.app", notesOwner, "Notes3"); }, noNameProof},
             {"a second copy carries another name",
              [this] { app("Notes2 Copy.app", notesOwner, "Notes2 Copy"); }, noNameProof},
             {"another application carries it", [this] { app("Other.app", "org.other.notes", "Notes2"); },
              noNameProof},
             {"no owner is installed",
              [this] { std::filesystem::remove_all(home + "/Applications/Notes2.app"); }, noNameProof},
         }) {
        // The cases share one home, so each starts by restoring the owner's bundle and removing
        // the two extra ones. Otherwise the name Notes3 from the second case would still stand in
        // the third.
        app("Notes2.app", notesOwner, "Notes2");
        std::filesystem::remove_all(home + "/Applications/Notes2 Copy.app");
        std::filesystem::remove_all(home + "/Applications/Other.app");
        // The first case has nothing to arrange, and calling an empty std::function throws.
        if (c.arrange) {
            c.arrange();
        }
        EXPECT_EQ(failureOf([&] { policy.verify(named(exact())); }), c.expected) << c.name;
    }
}

// The steps build on one another and cannot be reordered. The matching record is still there when
// Next.app appears, so the last refusal is due to the newly installed bearer of the name alone.
TEST_F(FilePolicyApplicationNameTest, ALeftoverNamedByTheNameNeedsTheOwnersRecordAndNoInstalledBearer) {
    std::filesystem::remove_all(home + "/Applications/Notes2.app");
    // The evidence claims an earlier sighting, but the claim is not enough without a saved record
    // to back it.
    EXPECT_EQ(failureOf([&] { policy.verify(named(observed())); }), noNameProof) << "no record";
    observe("Notes3");
    EXPECT_EQ(failureOf([&] { policy.verify(named(observed())); }), noNameProof)
        << "recorded under another name";
    observe("Notes2");
    EXPECT_EQ(failureOf([&] { policy.verify(named(observed())); }), "no error");
    // The identifier differs from the departed owner's, so this is a different application that
    // happens to carry the same display name.
    app("Next.app", "com.example.notes3", "Notes2");
    EXPECT_EQ(failureOf([&] { policy.verify(named(observed())); }), noNameProof)
        << "installed again under the name";
}

// The list of programs is read again at the proof; a program the owner's own bundle
// holds (its desktop entry, its folder on PATH) claims nothing against it.
TEST_F(FilePolicyApplicationNameTest, AnEntryAnotherProgramClaimsHasNoOwnerProof) {
    // A second entry, named by the identifier, stands beside Notes2 so that both kinds of proof
    // can be tried against the same list of programs.
    test::makeFolder(home + "/.config/com.example.notes2");
    auto programs = std::make_shared<test::FakePrograms>();
    ScanConfiguration configuration = notesConfiguration(home);
    // The configuration shares the fake with the test, so a list set later reaches a policy that
    // is already built.
    configuration.installedPrograms = programs;
    const FilePolicy withPrograms(configuration, {});
    // The counterpart of named for the entry called by the identifier: entry name and owner are
    // the same string here, and the identity comes from the policy under test.
    const auto byIdentifier = [&](const OwnershipEvidence& evidence) {
        const URL url = test::fileURL(home + "/.config/com.example.notes2");
        return FileCandidate{url.path(),
                             url,
                             notesOwner,
                             notesOwner,
                             FileCategory::preferences,
                             1,
                             true,
                             CandidateEligibility::confirmed(),
                             evidence,
                             withPrograms.identity(url)};
    };
    const std::string ownProgram = home + "/Applications/Notes2.app/Contents/MacOS/notes2";
    // The executable has the same file name as the owner's, so only the bundle around it tells the
    // two programs apart.
    const std::string otherProgram = home + "/Applications/Notes Beta.app/Contents/MacOS/notes2";
    // Installed in every case, under a display name of its own, so that it does not compete for
    // the name Notes2 by itself.
    app("Notes Beta.app", "com.example.notes.beta", "Notes Beta");
    // The refusal goes on with the claiming program's name and, in brackets, where it was found: a
    // path, a desktop file or Flatpak.
    const std::string claimed = "Может принадлежать другой программе: ";
    struct ProofCase {
        const char* name;
        InstalledPrograms programs;
        bool byName;
        bool departed;
        std::string expected;
    };
    // A list read in part refuses an entry known by its display name, yet leaves one known by the
    // identifier accepted. The identifier is still not beyond dispute: a desktop entry or a
    // Flatpak application that carries it and lies outside the owner's bundle refuses the proof.
    for (const ProofCase& c : std::vector<ProofCase>{
             {"a program on PATH of the name",
              {{test::programOnPath("/usr/bin/notes2")}, {}, true},
              true,
              false,
              claimed + "notes2 (/usr/bin/notes2)"},
             {"the owner's own desktop entry",
              {{test::desktopEntry("notes2", "Notes2", ownProgram)}, {}, true},
              true,
              false,
              "no error"},
             // Only the owner's bundles are the owner: another installed one is another program.
             {"a desktop entry that starts another installed bundle",
              {{test::desktopEntry("notes2-beta", "Notes2", otherProgram)}, {}, true},
              true,
              false,
              claimed + "Notes2 (notes2-beta.desktop)"},
             {"a list read in part", {{}, {}, false}, true, false, "Список установленных программ неполный"},
             {"a desktop entry of the identifier",
              {{test::desktopEntry(notesOwner, "Notes", "/usr/bin/notes")}, {}, true},
              false,
              false,
              claimed + "Notes (com.example.notes2.desktop)"},
             {"the identifier's entry of a list read in part", {{}, {}, false}, false, false, "no error"},
             {"the departed owner's own desktop entry",
              {{test::desktopEntry("notes2", "Notes2", ownProgram)}, {}, true},
              true,
              true,
              "no error"},
             {"a Flatpak application of the departed owner's identifier",
              {{test::flatpakApplication(notesOwner)}, {}, true},
              false,
              true,
              claimed + notesOwner + " (Flatpak)"},
         }) {
        // The departed cases come last in the table, so no case with an installed owner runs after
        // a record has been saved.
        if (c.departed) {
            std::filesystem::remove_all(home + "/Applications/Notes2.app");
            // The record is saved through the fixture's policy and read by withPrograms. Both are
            // configured for the same home and so for the same storage.
            observe("Notes2");
        } else {
            app("Notes2.app", notesOwner, "Notes2");
        }
        // One policy serves all the cases, so a list kept from an earlier proof would give the
        // wrong answer here.
        programs->set(c.programs);
        // Two choices give four kinds of evidence: the entry is named by display name or by
        // identifier, and the owner is installed or only remembered.
        const OwnershipEvidence evidence =
            c.byName ? (c.departed ? observed() : exact())
                     : (c.departed ? OwnershipEvidence::previouslyObserved(
                                         notesOwner, folderURL(home + "/.config"), notesOwner)
                                   : OwnershipEvidence::exactBundleIDPath(
                                         notesOwner, folderURL(home + "/.config"), notesOwner));
        // The candidate is made after the bundles and the list are arranged. For a display name
        // its identity comes from the fixture's policy, which withPrograms has to accept as its
        // own.
        const FileCandidate candidate = c.byName ? named(evidence) : byIdentifier(evidence);
        EXPECT_EQ(failureOf([&] { withPrograms.verify(candidate); }), c.expected) << c.name;
    }
}

TEST_F(FilePolicyApplicationNameTest, OnlyTheXdgFoldersTakeNames) {
    test::makeFolder(home + "/Library");
    test::makeFolder(home + "/Library/Preferences");
    test::makeFolder(home + "/Library/Preferences/Notes2");
    // The same applications folder as the fixture's, but without the related folders of the XDG
    // layout.
    const FilePolicy library(
        ScanConfiguration({folderURL(home + "/Applications")}, folderURL(home + "/Library"), {}, "", 3, 100),
        {});
    const URL url = test::fileURL(home + "/Library/Preferences/Notes2");
    // Notes2.app is installed and is the sole bearer of the name, which is enough for a proof
    // under .config. The layout makes the difference, so the refusal below shows that display
    // names do not count in the Library's Preferences.
    const FileCandidate candidate{
        url.path(),
        url,
        "Notes2",
        notesOwner,
        FileCategory::preferences,
        1,
        true,
        CandidateEligibility::confirmed(),
        OwnershipEvidence::exactBundleIDPath(notesOwner, folderURL(home + "/Library/Preferences"), "Notes2"),
        library.identity(url)};
    EXPECT_EQ(failureOf([&] { library.verify(candidate); }), noNameProof);
}

} // namespace
} // namespace sorvel::file_policy_base_folders_test
