/*
 * Exercises a FilePolicy in two roles: keeping a map of observed applications and their paths in
 * ownership.json, and searching application folders for bundles with a given identifier. Saved
 * observations go to the current folder, while reads merge them over a former folder's file, with
 * the current entry winning as a whole. The search walks its roots within limits on depth and
 * number of entries and returns the matching bundle paths. In both roles a link, a damaged file or
 * an unfinished walk raises an error, so callers do not mistake a partial answer for a full one.
 */
#include <chrono>
#include <filesystem>
#include <stop_token>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/policy/FilePolicy.hpp>
#include <core/stores/OwnershipStore.hpp>
#include <platform/SystemCall.hpp>
#include <support/BundleFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <support/ThreadTime.hpp>

namespace sorvel::ownership_store_test {
namespace {

using test::failureOf;
using test::fileURL;
using test::folderURL;
using test::TemporaryFolder;

// Counts one level only and includes hidden names, so a leftover temporary file starting with a
// dot would be noticed.
std::size_t entryCount(const std::string& path) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path)) {
        ++count;
    }
    return count;
}

// The application URL is derived from the name, so two owners with different names also differ in
// their URL.
ObservedOwner owner(const std::string& identifier, const std::string& name,
                    std::map<std::string, FileIdentity> paths = {}) {
    return ObservedOwner{identifier, name, URL::fileURL("/Applications/" + name + ".app", true),
                         std::move(paths)};
}

class OwnershipStoreTest : public test::LeakCheckedTest {
protected:
    // Makes Library alone, without Application Support, so the first save has to create the
    // missing parent as well as its own folder.
    OwnershipStoreTest() { test::makeFolder(folder / "Library"); }

    std::string current() const { return folder / "Library/Application Support/Sorvel"; }
    std::string legacy() const { return folder / "Library/Application Support/Zelto"; }
    // Makes its folders without looking for existing ones, so the tests call it once, before any
    // save or other setup creates Application Support.
    void writeLegacy(const ObservedOwners& owners) const {
        test::makeFolder(folder / "Library/Application Support");
        test::makeFolder(legacy());
        test::writeFile(legacy() + "/ownership.json", json::serialize(ownershipDocument(owners)));
    }

    TemporaryFolder folder;
    // Must stay below folder, because members are initialised in declaration order and this one
    // uses it. It also runs before the constructor body, so the policy is built while Library does
    // not exist yet.
    FilePolicy policy = test::policyIn(folder);
};

TEST_F(OwnershipStoreTest, NoFilesGiveAnEmptyMapAndCreateNothing) {
    EXPECT_TRUE(policy.observations().empty());
    // Checks the parent, not just the data folder: a read must not create any part of the path.
    EXPECT_FALSE(policy.exists(folderURL(folder / "Library/Application Support")));
}

TEST_F(OwnershipStoreTest, SaveCreatesAPrivateFolderAndFileAndReadsBack) {
    // The Cyrillic name tests text outside ASCII both as a plain string and inside a file URL, and
    // the two paths cover the directory and the file kind.
    const ObservedOwners owners{
        {"org.example.a", owner("org.example.a", "Альфа",
                                {{"/x/Caches/org.example.a", {1, 2, FileKind::directory}},
                                 {"/x/Logs/org.example.a", {1, 3, FileKind::file}}})}};
    policy.saveObservations(owners);
    EXPECT_EQ(test::permissionBits(current()), 0700u);
    EXPECT_EQ(test::permissionBits(current() + "/ownership.json"), 0600u);

    const ObservedOwners read = policy.observations();
    ASSERT_EQ(read.size(), 1u);
    const ObservedOwner& a = read.at("org.example.a");
    EXPECT_EQ(a.name, "Альфа");
    EXPECT_EQ(a.applicationURL, URL::fileURL("/Applications/Альфа.app", true));
    EXPECT_EQ(a.paths, owners.at("org.example.a").paths);

    // A second save replaces the whole file and leaves no temporary file behind.
    policy.saveObservations({});
    EXPECT_TRUE(policy.observations().empty());
    // The only name left is ownership.json. An empty map is therefore stored as a file with no
    // owners, not by deleting the file.
    EXPECT_EQ(entryCount(current()), 1u);
}

TEST_F(OwnershipStoreTest, CurrentEntryReplacesTheFormerOneWhole) {
    // Identifier a is in both files, b only in the former and c only in the current one, so the
    // merge has three entries.
    writeLegacy({{"org.example.a", owner("org.example.a", "Old", {{"/old", {1, 1, FileKind::file}}})},
                 {"org.example.b", owner("org.example.b", "Only legacy")}});
    const std::string legacyBytes = test::readFile(legacy() + "/ownership.json");
    policy.saveObservations(
        {{"org.example.a", owner("org.example.a", "New", {{"/new", {2, 2, FileKind::file}}})},
         {"org.example.c", owner("org.example.c", "Only current")}});
    EXPECT_EQ(test::readFile(legacy() + "/ownership.json"), legacyBytes);

    const ObservedOwners merged = policy.observations();
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged.at("org.example.a").name, "New");
    // Only /new remains. The paths of the two versions are not joined, so a path that the newer
    // entry dropped does not come back from the former file.
    EXPECT_EQ(merged.at("org.example.a").paths,
              (std::map<std::string, FileIdentity>{{"/new", {2, 2, FileKind::file}}}));
    EXPECT_EQ(merged.at("org.example.b").name, "Only legacy");
    EXPECT_EQ(merged.at("org.example.c").name, "Only current");
}

TEST_F(OwnershipStoreTest, FilesThatAreNotRegularFilesFailTheRead) {
    writeLegacy({});
    // The file has to go first, because a folder cannot be made under a name that is already
    // taken.
    ASSERT_EQ(::unlink((legacy() + "/ownership.json").c_str()), 0);
    test::makeFolder(legacy() + "/ownership.json");
    EXPECT_EQ(failureOf([&] { policy.observations(); }),
              "Хранилище не является файлом: " + legacy() + "/ownership.json");
    // Clears the first fault so that the errors below can come only from the link in the current
    // folder.
    ASSERT_EQ(::rmdir((legacy() + "/ownership.json").c_str()), 0);

    test::makeFolder(current());
    // The target holds a valid empty document, so the refusal is about the link and not about what
    // it leads to.
    test::writeFile(folder / "elsewhere.json", "{}");
    test::makeSymlink(folder / "elsewhere.json", current() + "/ownership.json");
    EXPECT_EQ(failureOf([&] { policy.observations(); }),
              "Символическая ссылка исключена: " + current() + "/ownership.json");
    EXPECT_EQ(failureOf([&] { policy.saveObservations({}); }),
              "Символическая ссылка исключена: " + current() + "/ownership.json");
    // The target's bytes are unchanged, so the refused save did not write through the link.
    EXPECT_EQ(test::readFile(folder / "elsewhere.json"), "{}");
}

TEST_F(OwnershipStoreTest, ALinkedDataFolderFailsReadAndSave) {
    test::makeFolder(folder / "Library/Application Support");
    test::makeFolder(folder / "target");
    test::makeSymlink(folder / "target", current());
    EXPECT_EQ(failureOf([&] { policy.observations(); }), "Символическая ссылка исключена: " + current());
    EXPECT_EQ(failureOf([&] { policy.saveObservations({}); }),
              "Символическая ссылка исключена: " + current());
    // Looks in the link's target, where a save that followed the link would have left its file.
    EXPECT_EQ(::access((folder / "target/ownership.json").c_str(), F_OK), -1);
}

TEST_F(OwnershipStoreTest, DamagedFilesFailTheRead) {
    writeLegacy({});
    // The damage gets subtler from case to case: no bytes, an array where an object belongs, an
    // owner with missing fields, and a complete owner whose path has an unknown kind. The last
    // shows that one bad value deep inside is enough to fail the whole read.
    for (const char* bytes :
         {"", "[]", "{\"org.example.a\":{\"name\":\"x\"}}",
          "{\"org.example.a\":{\"bundleIdentifier\":\"org.example.a\",\"name\":\"x\","
          "\"applicationURL\":\"file:///A.app/\",\"paths\":{\"/p\":{\"device\":1,\"inode\":"
          "1,\"kind\":\"socket\"}}}}"}) {
        test::writeFile(legacy() + "/ownership.json", bytes);
        EXPECT_THROW(policy.observations(), DecodingError) << bytes;
    }
}

// The bounded search for installed bundles.
class OwnerSearchTest : public test::LeakCheckedTest {
protected:
    OwnerSearchTest() { test::makeFolder(folder / "Applications"); }

    // Takes the policy as an argument so that a test can search with other limits or roots than
    // the fixture's. The default stop token has no source behind it, so it can never ask for a
    // stop.
    std::set<std::string> search(const FilePolicy& searching,
                                 const std::string& identifier = "org.example.Tool",
                                 std::stop_token stop = {}) const {
        return searching.ownerApplicationURLs(identifier, stop);
    }

    TemporaryFolder folder;
    FilePolicy policy = test::policyIn(folder);
};

// The file has no size bound: writing a large one back must not take quadratic time
// (appending each key with a search through the keys before it took over a minute
// here for 30,000 owners and 30,000 paths; the linear writing takes a few seconds of
// the thread's CPU time at most in a debug build, however busy the machine).
TEST(OwnershipDocument, ALargeDocumentIsWrittenInLinearTime) {
    constexpr int count = 30'000;
    ObservedOwners owners;
    // One owner with 30,000 paths stands beside 30,000 owners without paths, so slow key insertion
    // would show at either level of the document.
    ObservedOwner many{"org.example.many", "Many", URL::fileURL("/Applications/Many.app", true), {}};
    for (int index = 0; index < count; ++index) {
        owners.emplace("org.example." + std::to_string(index),
                       ObservedOwner{"org.example." + std::to_string(index),
                                     "Owner",
                                     URL::fileURL("/Applications/Owner.app", true),
                                     {}});
        // The inode repeats the index, so the last path, number 29999, can be checked against a
        // known value after writing.
        many.paths.emplace("/home/u/.config/many/" + std::to_string(index),
                           FileIdentity{1, static_cast<std::uint64_t>(index), FileKind::file});
    }
    owners.emplace(many.bundleIdentifier, many);
    const auto started = test::threadTime();
    const Json document = ownershipDocument(owners);
    EXPECT_LT(test::threadTime() - started, std::chrono::seconds(10));
    EXPECT_EQ(document.size(), owners.size());
    // Keys sort as text, where digits come before letters, so 0 leads and the owner called many
    // comes after the numbered ones.
    EXPECT_EQ(document.begin().key(), "org.example.0") << "the map's order";
    const Json& paths = document.at("org.example.many").at("paths");
    EXPECT_EQ(paths.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(paths.at("/home/u/.config/many/29999").at("inode"), 29'999);
}

TEST_F(OwnerSearchTest, FindsEveryInstalledCopyAndNeverEntersABundle) {
    test::makeBundle(folder / "Applications/Tool.app", "org.example.Tool", "Tool");
    test::makeFolder(folder / "Applications/Tools");
    // Sits one plain folder down and has an upper-case extension, so finding it needs both the
    // descent into Tools and a comparison that ignores case.
    test::makeBundle(folder / "Applications/Tools/Copy.APP", "org.example.Tool", "Copy");
    test::makeBundle(folder / "Applications/Other.app", "org.example.Other", "Other");
    // Has the identifier being searched for but lies inside another bundle. It would appear in the
    // first result if the walk went into Other.app.
    test::makeBundle(folder / "Applications/Other.app/Contents/Nested.app", "org.example.Tool", "Nested");
    test::writeFile(folder / "Applications/readme.txt");
    test::writeFile(folder / "Applications/.hidden");

    // The second root does not exist; a missing application folder is passed over and does not
    // make the search fail.
    const FilePolicy twoRoots(
        ScanConfiguration({folderURL(folder / "Applications"), folderURL(folder / "Missing")},
                          folderURL(folder / "Library"), {}, test::ownTestIdentifier, 3, 100),
        {});
    EXPECT_EQ(search(twoRoots), (std::set<std::string>{folder / "Applications/Tool.app",
                                                       folder / "Applications/Tools/Copy.APP"}));
    EXPECT_EQ(search(twoRoots, "org.example.Other"),
              (std::set<std::string>{folder / "Applications/Other.app"}));
    EXPECT_TRUE(search(twoRoots, "org.example.None").empty());
}

TEST_F(OwnerSearchTest, AFolderBelowTheDepthLimitMakesTheSearchIncomplete) {
    test::makeBundle(folder / "Applications/Tool.app", "org.example.Tool", "Tool");
    std::string deep = folder / "Applications";
    for (const char* level : {"1", "2", "3"}) {
        deep += std::string("/") + level;
        test::makeFolder(deep);
    }
    // Three nested folders are still within the limit as long as the deepest holds no further
    // folder.
    EXPECT_EQ(search(policy), (std::set<std::string>{folder / "Applications/Tool.app"}));
    test::makeFolder(deep + "/4");
    // The fourth level makes the search fail although Tool.app was already within reach: an
    // unvisited folder could hold another copy, so no partial result is returned. Raising the
    // limit to 4 in the next check makes the same tree complete.
    EXPECT_EQ(failureOf([&] { search(policy); }), "Инвентаризация приложений неполная");
    EXPECT_EQ(search(test::policyIn(folder, {}, 4)),
              (std::set<std::string>{folder / "Applications/Tool.app"}));
}

TEST_F(OwnerSearchTest, TooManyEntriesOrAStopMakeTheSearchIncomplete) {
    for (int index = 0; index < 5; ++index) {
        test::writeFile(folder / "Applications/file" + std::to_string(index));
    }
    // Plain files count towards the limit although they cannot match. Five entries pass with a
    // limit of exactly 5 and fail with 4, so the limit itself is still allowed.
    EXPECT_TRUE(search(test::policyIn(folder, {}, 3, 5)).empty());
    EXPECT_EQ(failureOf([&] { search(test::policyIn(folder, {}, 3, 4)); }),
              "Инвентаризация приложений неполная");

    std::stop_source stop;
    // Requested before the search starts, so the outcome does not depend on timing. A stopped
    // search gives the same error as an exceeded limit, not an empty set.
    stop.request_stop();
    EXPECT_EQ(failureOf([&] { search(policy, "org.example.Tool", stop.get_token()); }),
              "Инвентаризация приложений неполная");
}

TEST_F(OwnerSearchTest, LinksAmongTheApplications) {
    test::makeFolder(folder / "System");
    test::makeBundle(folder / "System/Viewer.app", "com.apple.Viewer", "Viewer");
    // The link text is relative and is resolved from the Applications folder, so it leads to the
    // bundle under System.
    test::makeSymlink("../System/Viewer.app", folder / "Applications/Viewer.app");
    // Describes one expected link by its place, its exact text, its destination and the identifier
    // of the bundle there. These values match the setup above.
    const ProtectedApplicationAlias alias{folderURL(folder / "Applications/Viewer.app"),
                                          "../System/Viewer.app", folderURL(folder / "System/Viewer.app"),
                                          "com.apple.Viewer"};
    // With the alias known the link is accepted, and the result is empty because Viewer has a
    // different identifier. The next check runs without the alias, and the same link then fails
    // the whole search.
    EXPECT_TRUE(search(test::policyIn(folder, {}, 3, 100, {alias})).empty());
    EXPECT_EQ(failureOf([&] { search(policy); }), "Инвентаризация содержит непроверенную ссылку");

    test::makeFolder(folder / "Real");
    // Here the search root itself is the link, which is refused with a message naming its path,
    // unlike a link found among the applications.
    test::makeSymlink(folder / "Real", folder / "Linked");
    const FilePolicy linkedRoot(ScanConfiguration({folderURL(folder / "Linked")},
                                                  folderURL(folder / "Library"), {}, test::ownTestIdentifier,
                                                  3, 100),
                                {});
    EXPECT_EQ(failureOf([&] { search(linkedRoot); }), "Символическая ссылка исключена: " + folder / "Linked");
}

TEST_F(OwnerSearchTest, AnUnreadableBundleFailsTheSearch) {
    test::makeBundle(folder / "Applications/Tool.app", "org.example.Tool", "Tool");
    // A folder named like a bundle but with nothing inside. Its identifier cannot be read, so it
    // might be a copy of the one searched for, and leaving it out silently would make the answer
    // wrong.
    test::makeFolder(folder / "Applications/Broken.app");
    EXPECT_EQ(failureOf([&] { search(policy); }), "Не удалось проверить пакет приложения");

    ASSERT_EQ(::rmdir((folder / "Applications/Broken.app").c_str()), 0);
    test::makeBundle(folder / "Applications/Closed.app", "org.example.Tool", "Closed");
    // Only the owner may read this Info.plist, so another user meets exactly one bundle that
    // cannot be opened.
    ASSERT_EQ(::chmod((folder / "Applications/Closed.app/Contents/Info.plist").c_str(), 0600), 0);
    // Opens the temporary folder to other users. Without this the unprivileged run could be turned
    // away at the top folder and report EACCES without ever reaching the closed bundle.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    // Confirms as the owner that both bundles are readable and match, so the failure below comes
    // from the change of user and not from the setup.
    EXPECT_EQ(search(policy).size(), 2u);
    SORVEL_SKIP_IF_REFUSED(test::nobodyRefusal());
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        try {
            search(policy);
        } catch (const platform::SystemCallError& error) {
            // An empty string stands for the expected permission error; any other outcome returns
            // a text that the final comparison will print.
            return error.code() == EACCES ? "" : error.what();
        } catch (const std::exception& error) {
            return std::string("unexpected: ") + error.what();
        }
        return "the search answered without reading every bundle";
    });
    EXPECT_EQ(verdict, "");
}

} // namespace
} // namespace sorvel::ownership_store_test
