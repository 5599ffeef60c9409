/*
 * Bundles, links, pipes and plain files are laid out in a temporary folder with a system and a
 * user application root, then scanned, and the records, warnings and completeness of the inventory
 * are compared. The layout has to be finished before the scan, as an inventory is a snapshot. The
 * scanner also keeps its last finished inventory, which cancelled scans and single inspections
 * must leave alone. Dates come from the fixture's metadata source, whose answer and hook some
 * tests change. Most expectations are whole lists, so an unexpected record or warning fails them
 * too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/applications/ScannerFixture.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>

namespace sorvel::application_inventory_test {
namespace {

using test::failureOf;
using test::folderURL;
using test::makeBundle;
using test::makeFolder;
using test::namesOf;
using test::warningsOf;
using test::writeFile;

// Member order matters here: sys and user are initialised from fixture, so it must be declared
// before them.
class ApplicationInventoryTest : public test::LeakCheckedTest {
protected:
    // The path is relative to the temporary folder, not to a root: "Applications/X.app" lands in
    // the system root and "Home/Applications/X.app" in the user root.
    std::string app(const std::string& relative, const std::string& identifier, const std::string& name) {
        const std::string path = fixture.folder / relative;
        test::makeApp(path, identifier, name);
        return path;
    }

    test::ApplicationsFixture fixture;
    std::string sys = fixture.systemRoot();
    std::string user = fixture.userRoot();
};

// Eight entries of one root, of which four become records, three become warnings and one, the
// plain file, is passed over in silence.
TEST_F(ApplicationInventoryTest, EntryKindsOfOneRoot) {
    // The extension is matched without regard to case.
    app("Applications/Tool.APP", "org.example.upper", "Upper");
    app("Applications/.Tool.app", "org.example.hidden", "Hidden");
    writeFile(sys + "/Plain.app", "not a bundle");
    app("Applications/Outer.app", "org.example.outer", "Outer");
    // A bundle is not searched for further bundles, so Inner gives neither a record nor a warning.
    app("Applications/Outer.app/Contents/Inner.app", "org.example.inner", "Inner");
    makeBundle(sys + "/NoID.app", test::xmlPlist({{"CFBundleName", "NoID"}}));
    makeFolder(sys + "/Empty.app");
    // In this layout the real bundle sits in Wrapper and keeps Info.plist at its top, not in
    // Contents. The record takes its name from that inner list.
    makeFolder(sys + "/Wrapped.app");
    makeFolder(sys + "/Wrapped.app/Wrapper");
    makeFolder(sys + "/Wrapped.app/Wrapper/Game.app");
    writeFile(sys + "/Wrapped.app/Wrapper/Game.app/Info.plist",
              test::xmlPlist({{"CFBundleIdentifier", "org.example.wrapped"}, {"CFBundleName", "Wrapped"}}));
    // The link's target does not exist, yet the warning says only that links are not scanned.
    test::makeSymlink("/nowhere", sys + "/Link.app");

    const ApplicationInventory inventory = fixture.scanner()->scanApplications();
    EXPECT_EQ(namesOf(inventory), (std::vector<std::string>{"Hidden", "Outer", "Upper", "Wrapped"}));
    EXPECT_EQ(warningsOf(inventory.warnings),
              (std::vector<std::string>{sys + "/Empty.app | Не удалось проверить пакет приложения",
                                        sys + "/Link.app | Ссылка не сканировалась",
                                        sys + "/NoID.app | Не удалось проверить пакет приложения"}));
    // Any one of the three warnings makes the inventory incomplete, even though every readable
    // application was recorded.
    EXPECT_FALSE(inventory.isComplete);
    for (const ApplicationRecord& record : inventory.applications) {
        EXPECT_EQ(record.id, record.url.path());
        EXPECT_FALSE(record.isProtected) << record.id;
        // A scan leaves the size unset; unset is distinct from a size of zero.
        EXPECT_EQ(record.appSize, std::nullopt);
    }
}

TEST_F(ApplicationInventoryTest, BinaryInformationListIsRead) {
    // The binary list is made on the spot with plistutil, so without the tool there is nothing to
    // read.
    if (!test::hasPlistutil()) {
        GTEST_SKIP() << "plistutil is not installed";
    }
    makeBundle(sys + "/Binary.app",
               test::binaryPlist(fixture.folder, test::xmlPlist({{"CFBundleIdentifier", "org.example.bin"},
                                                                 {"CFBundleName", "Binary"}})));
    const ApplicationInventory inventory = fixture.scanner()->scanApplications();
    // Fatal, because the next line indexes the first record.
    ASSERT_EQ(namesOf(inventory), std::vector<std::string>{"Binary"});
    EXPECT_EQ(inventory.applications[0].bundleIdentifier, "org.example.bin");
    EXPECT_TRUE(inventory.isComplete);
}

TEST_F(ApplicationInventoryTest, RootsMissingOrLinked) {
    // The user root has to go before the link can take its path below; rmdir succeeds only on an
    // empty folder.
    ASSERT_EQ(::rmdir(user.c_str()), 0);
    const ApplicationInventory missing = fixture.scanner()->scanApplications();
    // A root that does not exist is normal and is no reason to call the inventory incomplete.
    EXPECT_TRUE(missing.isComplete);
    EXPECT_TRUE(missing.warnings.empty());

    makeFolder(fixture.folder / "Elsewhere");
    app("Elsewhere/Far.app", "org.example.far", "Far");
    test::makeSymlink(fixture.folder / "Elsewhere", user);
    // The linked folder holds a valid bundle, so the empty list shows that a root which is a link
    // is not followed.
    const ApplicationInventory linked = fixture.scanner()->scanApplications();
    EXPECT_TRUE(linked.applications.empty());
    EXPECT_EQ(warningsOf(linked.warnings),
              std::vector<std::string>{user + " | Символическая ссылка исключена: " + user});
    EXPECT_FALSE(linked.isComplete);

    // With no roots at all there is nothing to miss, so the result is empty and still complete.
    const ApplicationInventory none =
        ApplicationScanner(ScanConfiguration({}, folderURL(fixture.library()), {}, "a.b", 3, 10), nullptr,
                           nullptr, "en")
            .scanApplications();
    EXPECT_TRUE(none.applications.empty() && none.warnings.empty() && none.isComplete);
}

// Folders directly in a root have depth 1, so c has depth 3 and d has depth 4. A limit of 3 still
// reads c and finds X, while d is named in a warning and Y is not found.
TEST_F(ApplicationInventoryTest, DepthLimit) {
    app("Applications/a/b/c/X.app", "org.example.x", "X");
    app("Applications/a/b/c/d/Y.app", "org.example.y", "Y");

    const ApplicationInventory three = fixture.scanner(3)->scanApplications();
    EXPECT_EQ(namesOf(three), std::vector<std::string>{"X"});
    EXPECT_EQ(warningsOf(three.warnings),
              std::vector<std::string>{sys + "/a/b/c/d | Папка вне глубины сканирования"});
    EXPECT_FALSE(three.isComplete);

    const ApplicationInventory four = fixture.scanner(4)->scanApplications();
    EXPECT_EQ(namesOf(four), (std::vector<std::string>{"X", "Y"}));
    EXPECT_TRUE(four.isComplete);
}

// The count runs on from one root to the next and includes hidden and plain files, not only
// bundles.
TEST_F(ApplicationInventoryTest, EntryLimitCountsEveryEntryOverAllRoots) {
    app("Applications/A.app", "org.example.a", "A");
    writeFile(sys + "/.hidden");
    app("Home/Applications/B.app", "org.example.b", "B");
    writeFile(user + "/c");
    // Four entries: A.app, .hidden, B.app, c.
    const ApplicationInventory exact = fixture.scanner(3, 4)->scanApplications();
    // Reaching the limit exactly is not exceeding it.
    EXPECT_TRUE(exact.isComplete);
    EXPECT_EQ(namesOf(exact), (std::vector<std::string>{"A", "B"}));

    // With a limit of 3, A.app, .hidden and B.app use it up and c goes over. B was already counted
    // and stays in the list, and the warning names the root being read.
    const ApplicationInventory over = fixture.scanner(3, 3)->scanApplications();
    EXPECT_FALSE(over.isComplete);
    EXPECT_EQ(warningsOf(over.warnings), std::vector<std::string>{user + " | Достигнут предел сканирования"});
    EXPECT_EQ(namesOf(over), (std::vector<std::string>{"A", "B"}));

    // With a limit of 2, the system root uses up the whole count, so the first entry of the user
    // root already ends the scan and B is lost.
    const ApplicationInventory early = fixture.scanner(3, 2)->scanApplications();
    EXPECT_EQ(namesOf(early), std::vector<std::string>{"A"});
    EXPECT_EQ(warningsOf(early.warnings),
              std::vector<std::string>{user + " | Достигнут предел сканирования"});
}

// A special file costs its folder the bundles beside it, here Z, but the other root is still read
// and gives U.
TEST_F(ApplicationInventoryTest, FifoEndsItsFolderOnly) {
    ASSERT_EQ(::mkfifo((sys + "/A-pipe").c_str(), 0600), 0);
    app("Applications/Z.app", "org.example.z", "Z");
    app("Home/Applications/U.app", "org.example.u", "U");
    const ApplicationInventory inventory = fixture.scanner()->scanApplications();
    EXPECT_EQ(namesOf(inventory), std::vector<std::string>{"U"});
    EXPECT_EQ(warningsOf(inventory.warnings), std::vector<std::string>{sys + " | Специальный файл исключён"});
    EXPECT_FALSE(inventory.isComplete);
}

// Records are told apart by path, so a shared identifier and name do not merge them; the copy in
// the system root comes first.
TEST_F(ApplicationInventoryTest, TwoCopiesGiveTwoRecords) {
    app("Applications/Tool.app", "org.example.tool", "Tool");
    app("Home/Applications/Tool.app", "org.example.tool", "Tool");
    const ApplicationInventory inventory = fixture.scanner()->scanApplications();
    ASSERT_EQ(inventory.applications.size(), 2u);
    EXPECT_EQ(inventory.applications[0].id, sys + "/Tool.app");
    EXPECT_EQ(inventory.applications[1].id, user + "/Tool.app");
}

// Both links carry the same text, but only Safari.app is declared as an alias, so only it is
// passed over without a warning.
TEST_F(ApplicationInventoryTest, VerifiedSystemAliasIsSilent) {
    makeFolder(fixture.folder / "System");
    app("System/Safari.app", "com.apple.Safari", "Safari");
    test::makeSymlink("../System/Safari.app", sys + "/Safari.app");
    test::makeSymlink("../System/Safari.app", sys + "/Other.app");
    // An alias ties together the link's place, its exact text, the folder it leads to and the
    // identifier expected there. The text given here must stay equal to that of the link above.
    const ProtectedApplicationAlias alias{test::folderURL(sys + "/Safari.app"), "../System/Safari.app",
                                          folderURL(fixture.folder / "System/Safari.app"),
                                          "com.apple.Safari"};
    ScanConfiguration configuration = fixture.configuration();
    configuration.protectedURLs = {folderURL(fixture.folder / "System")};
    // The fixture's own scanner knows nothing of this alias, so one is built from a policy that
    // carries it.
    ApplicationScanner scanner(FilePolicy(configuration, {alias}), "en");
    const ApplicationInventory inventory = scanner.scanApplications();
    EXPECT_TRUE(inventory.applications.empty());
    EXPECT_EQ(warningsOf(inventory.warnings),
              std::vector<std::string>{sys + "/Other.app | Ссылка не сканировалась"});
}

TEST_F(ApplicationInventoryTest, NameThatIsNotUTF8) {
    // The byte 0xFF never occurs in UTF-8. The dot after it also ends the hex escape, which would
    // otherwise take in any hex digits that followed.
    app("Applications/Bad\xff.app", "org.example.bad", "Bad");
    app("Applications/Good.app", "org.example.good", "Good");
    const ApplicationInventory inventory = fixture.scanner()->scanApplications();
    EXPECT_EQ(namesOf(inventory), std::vector<std::string>{"Good"});
    EXPECT_EQ(warningsOf(inventory.warnings),
              std::vector<std::string>{sys + "/Bad\xff.app | Имя файла не является текстом UTF-8"});
    EXPECT_FALSE(inventory.isComplete);
}

TEST_F(ApplicationInventoryTest, UnreadableFolderHasARussianWarning) {
    // The temporary folder must be open to the other user, or the scan would fail on the way to
    // the roots and not at Locked.
    ASSERT_EQ(::chmod(fixture.folder.path().c_str(), 0755), 0);
    makeFolder(sys + "/Locked", 0700);
    app("Applications/Open.app", "org.example.open", "Open");
    const auto scanner = fixture.scanner();
    SORVEL_SKIP_IF_REFUSED(test::nobodyRefusal());
    // The result is passed out as text, with an empty string for success, and checked once the
    // work under the other user is over.
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        const ApplicationInventory inventory = scanner->scanApplications();
        const std::vector<std::string> expected{sys + "/Locked | Не удалось прочитать папку: " + sys +
                                                "/Locked (отказано в доступе)"};
        if (warningsOf(inventory.warnings) != expected) {
            return inventory.warnings.empty() ? "no warning" : inventory.warnings[0].message;
        }
        return namesOf(inventory) == std::vector<std::string>{"Open"} ? "" : "records differ";
    });
    EXPECT_EQ(verdict, "");
}

// The file names 1 to 5 run against the expected order of the names inside, so sorting by path
// would fail in every case.
TEST_F(ApplicationInventoryTest, SortedByNameInTheUsersLanguage) {
    struct SortCase {
        const char* locale;
        std::vector<std::string> expected;
    };
    app("Applications/1.app", "org.example.n1", "gamma");
    app("Applications/2.app", "org.example.n2", "Beta");
    app("Applications/3.app", "org.example.n3", "alpha");
    app("Applications/4.app", "org.example.n4", "Яблоко");
    app("Applications/5.app", "org.example.n5", "Zeta");
    // Russian puts Cyrillic before Latin, the others after it. C, POSIX and an empty locale do not
    // fall back to byte order, which would place Beta and Zeta before alpha.
    for (const SortCase& c : {
             SortCase{"en_US.UTF-8", {"alpha", "Beta", "gamma", "Zeta", "Яблоко"}},
             SortCase{"ru_RU.UTF-8", {"Яблоко", "alpha", "Beta", "gamma", "Zeta"}},
             SortCase{"C", {"alpha", "Beta", "gamma", "Zeta", "Яблоко"}},
             SortCase{"POSIX", {"alpha", "Beta", "gamma", "Zeta", "Яблоко"}},
             SortCase{"", {"alpha", "Beta", "gamma", "Zeta", "Яблоко"}},
         }) {
        EXPECT_EQ(namesOf(fixture.scanner(3, 100, c.locale)->scanApplications()), c.expected) << c.locale;
    }
}

// Tool and tool count as equal, so the order of discovery decides: both roots are read before any
// subfolder, which puts Sub last although it was created first.
TEST_F(ApplicationInventoryTest, EqualNamesKeepBreadthFirstOrder) {
    app("Applications/Sub/Tool.app", "org.example.deep", "Tool");
    app("Home/Applications/Tool.app", "org.example.user", "tool");
    app("Applications/Tool.app", "org.example.top", "Tool");
    const ApplicationInventory inventory = fixture.scanner()->scanApplications();
    ASSERT_EQ(inventory.applications.size(), 3u);
    EXPECT_EQ(inventory.applications[0].bundleIdentifier, "org.example.top");
    EXPECT_EQ(inventory.applications[1].bundleIdentifier, "org.example.user");
    EXPECT_EQ(inventory.applications[2].bundleIdentifier, "org.example.deep");
}

TEST_F(ApplicationInventoryTest, CancelledScanKeepsTheCache) {
    app("Applications/A.app", "org.example.a", "A");
    app("Applications/B.app", "org.example.b", "B");
    const auto scanner = fixture.scanner();
    EXPECT_EQ(scanner->cachedInventory(), std::nullopt);
    const ApplicationInventory first = scanner->scanApplications();
    // Fatal, as the cache is dereferenced after the cancelled scan.
    ASSERT_TRUE(scanner->cachedInventory());

    // Stopped while the first bundle's dates are read: that bundle and the rest drop.
    std::stop_source stop;
    // The hook holds stop by reference and fires when the scanner asks for a bundle's dates, which
    // places the cancellation in the middle of the scan.
    fixture.metadata->onAsk = [&](const URL&) {
        stop.request_stop();
    };
    const ApplicationInventory cancelled = scanner->scanApplications(stop.get_token());
    EXPECT_FALSE(cancelled.isComplete);
    EXPECT_TRUE(cancelled.applications.empty());
    EXPECT_TRUE(cancelled.warnings.empty());
    // The cancelled result was empty, so finding A and B here shows that it did not replace the
    // cache.
    EXPECT_EQ(namesOf(*scanner->cachedInventory()), namesOf(first));

    // A finished scan with warnings still replaces the cache.
    fixture.metadata->onAsk = nullptr;
    // The link gives a warning and so an incomplete inventory, which tells the new cache from the
    // complete first one.
    test::makeSymlink("/nowhere", fixture.systemRoot() + "/L");
    scanner->scanApplications();
    EXPECT_FALSE(scanner->cachedInventory()->isComplete);
}

TEST_F(ApplicationInventoryTest, InspectApplication) {
    app("Downloads/Loose.app", "org.example.loose", "Loose");
    app("Applications/Apple.app", "com.apple.Thing", "Apple");
    app("Applications/Mine.app", "org.example.mine", "Mine");
    makeFolder(sys + "/NotABundle");
    // Only the date of adding is set, so the date of last use must come back empty and not be made
    // up from it.
    fixture.metadata->answer.addedAt = Date(std::chrono::seconds(1'700'000'000));
    const auto scanner = fixture.scanner();

    const ApplicationRecord loose =
        scanner->inspectApplication(folderURL(fixture.folder / "Downloads/Loose.app"));
    // A bundle outside the roots can be inspected but comes back protected.
    EXPECT_TRUE(loose.isProtected);
    EXPECT_EQ(loose.addedAt, fixture.metadata->answer.addedAt);
    EXPECT_EQ(loose.lastUsedAt, std::nullopt);
    // This one lies in a root, so it is the com.apple identifier that protects it.
    EXPECT_TRUE(scanner->inspectApplication(folderURL(sys + "/Apple.app")).isProtected);
    // Sub does not exist, so the path has to be reduced as text; the file system would refuse to
    // pass through it. The identifier of the record is the reduced path.
    const ApplicationRecord mine = scanner->inspectApplication(folderURL(sys + "/./Sub/../Mine.app"));
    EXPECT_FALSE(mine.isProtected);
    EXPECT_EQ(mine.id, sys + "/Mine.app");
    // The root itself is not strictly inside a root.
    EXPECT_EQ(failureOf([&] { scanner->inspectApplication(folderURL(sys + "/NotABundle")); }),
              "Не удалось проверить пакет приложения");
    // Inspecting single bundles does not fill the cache; only a scan does.
    EXPECT_EQ(scanner->cachedInventory(), std::nullopt);

    // Without a metadata source, inspection still works and both dates stay empty.
    ApplicationScanner bare(fixture.configuration(), nullptr, nullptr, "en");
    const ApplicationRecord undated = bare.inspectApplication(folderURL(sys + "/Mine.app"));
    EXPECT_EQ(undated.addedAt, std::nullopt);
    EXPECT_EQ(undated.lastUsedAt, std::nullopt);

    std::stop_source stop;
    stop.request_stop();
    // Inspection throws when stopped, whereas a stopped scan returns an incomplete inventory, so
    // callers have to handle the two differently.
    EXPECT_THROW(scanner->inspectApplication(folderURL(sys + "/Mine.app"), stop.get_token()),
                 CancellationError);
}

} // namespace
} // namespace sorvel::application_inventory_test
