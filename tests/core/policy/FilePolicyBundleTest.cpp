/*
 * Checks how FilePolicy::application turns a bundle folder into an ApplicationInfo, and which
 * folders it refuses. Each test lays out bundles in the fixture's temporary folder, reads them
 * through the shared policy, and compares the identifier, name and version or the failure.
 * Refusals differ: a generic invalidApplication, a wording that names the offending link, one for
 * special files, and the parser's PropertyListError for broken XML. One test also hooks the policy
 * between its examination of a file and the read, to alter the disk at that moment.
 */
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/model/PropertyList.hpp>
#include <core/policy/FilePolicy.hpp>
#include <support/BundleFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::file_policy_bundle_test {
namespace {

using test::failureOf;
using test::folderURL;
using test::TemporaryFolder;

class FilePolicyBundleTest : public test::LeakCheckedTest {
protected:
    ApplicationInfo read(const std::string& path) const { return policy.application(folderURL(path)); }
    // Reads the bundle twice, once for the error kind and once for its text, so it suits bundles
    // that stay the same between reads. A read that throws something else, or nothing, does not
    // count as this refusal.
    bool refusedAsInvalid(const std::string& path) const {
        return test::coreErrorKind([&] { read(path); }) == CoreError::Kind::invalidApplication &&
               failureOf([&] { read(path); }) == "Не удалось проверить пакет приложения";
    }

    // Declared before policy because members are built in declaration order and policyIn takes
    // this folder.
    TemporaryFolder folder;
    FilePolicy policy = test::policyIn(folder);
};

TEST_F(FilePolicyBundleTest, PlainBundleInXMLAndBinaryForm) {
    // Both name keys are present, so the expected "Инструмент" shows that the display name wins
    // over CFBundleName.
    const std::string xml = test::xmlPlist({{"CFBundleIdentifier", "org.example.Tool"},
                                            {"CFBundleDisplayName", "Инструмент"},
                                            {"CFBundleName", "Tool"},
                                            {"CFBundleShortVersionString", "2.1"}});
    test::makeBundle(folder / "Tool.app", xml);
    const ApplicationInfo info = read(folder / "Tool.app");
    EXPECT_EQ(info.bundleIdentifier, "org.example.Tool");
    EXPECT_EQ(info.name, "Инструмент");
    EXPECT_EQ(info.version, "2.1");

    // The skip ends the test here, but the XML expectations above have already run and still
    // count.
    if (!test::hasPlistutil()) {
        GTEST_SKIP() << "plistutil is not installed";
    }
    test::makeBundle(folder / "Binary.app", test::binaryPlist(folder, xml));
    const ApplicationInfo binary = read(folder / "Binary.app");
    EXPECT_EQ(binary.bundleIdentifier, "org.example.Tool");
    EXPECT_EQ(binary.name, "Инструмент");
    EXPECT_EQ(binary.version, "2.1");
}

TEST_F(FilePolicyBundleTest, NameFallsBackToBundleNameThenFolder) {
    test::makeBundle(folder / "Named.app", test::xmlPlist({{"CFBundleIdentifier", "org.example.a"},
                                                           {"CFBundleName", "Plain Name"}}));
    // No name key at all: the folder name without its extension is used, so "My Tool.app" gives
    // "My Tool".
    test::makeBundle(folder / "My Tool.app", test::xmlPlist({{"CFBundleIdentifier", "org.example.b"}}));
    EXPECT_EQ(read(folder / "Named.app").name, "Plain Name");
    // A list without a version gives an empty optional, not an empty string.
    EXPECT_EQ(read(folder / "Named.app").version, std::nullopt);
    EXPECT_EQ(read(folder / "My Tool.app").name, "My Tool");
}

TEST_F(FilePolicyBundleTest, ExtensionInCapitalsIsAccepted) {
    test::makeBundle(folder / "Tool.APP", "org.example.Tool", "Tool");
    EXPECT_EQ(read(folder / "Tool.APP").bundleIdentifier, "org.example.Tool");
    // Case is ignored but the extension must match whole: ".apps" is refused although the bundle
    // inside is complete.
    test::makeBundle(folder / "NoBundle.apps", "org.example.Tool", "Tool");
    EXPECT_TRUE(refusedAsInvalid(folder / "NoBundle.apps"));
    // The right extension on a regular file is not enough; a bundle has to be a folder.
    test::writeFile(folder / "File.app");
    EXPECT_TRUE(refusedAsInvalid(folder / "File.app"));
}

TEST_F(FilePolicyBundleTest, MissingOrInvalidIdentifierIsRefused) {
    // In order: no identifier, an identifier without a dot, an empty part between dots, a letter
    // outside ASCII, an integer where a string is needed, and an array at the root instead of a
    // dictionary.
    const std::vector<std::string> plists{
        test::xmlPlist({{"CFBundleName", "Tool"}}),
        test::xmlPlist({{"CFBundleIdentifier", "Tool"}}),
        test::xmlPlist({{"CFBundleIdentifier", "org..example"}}),
        test::xmlPlist({{"CFBundleIdentifier", "org.example.Tööl"}}),
        "<?xml version=\"1.0\"?><plist "
        "version=\"1.0\"><dict><key>CFBundleIdentifier</key><integer>1</integer>"
        "</dict></plist>",
        "<?xml version=\"1.0\"?><plist "
        "version=\"1.0\"><array><string>org.example.Tool</string></array></plist>",
    };
    for (std::size_t index = 0; index < plists.size(); ++index) {
        // A separate folder per case, Bad0.app to Bad5.app, keeps one case's list from being read
        // in another.
        const std::string bundle = folder / ("Bad" + std::to_string(index) + ".app");
        test::makeBundle(bundle, plists[index]);
        EXPECT_TRUE(refusedAsInvalid(bundle)) << plists[index];
    }
    // The tags are never closed, so this fails in parsing. That error reaches the caller as
    // PropertyListError and is not turned into invalidApplication, unlike the well-formed lists
    // above.
    test::makeBundle(folder / "Malformed.app", "<plist><dict><key>CFBundleIdentifier</key>");
    EXPECT_THROW(read(folder / "Malformed.app"), PropertyListError);
}

TEST_F(FilePolicyBundleTest, InformationFileOfTheLimitIsReadAndOneByteMoreIsNot) {
    const std::string atLimit = test::xmlPlist({{"CFBundleIdentifier", "org.example.Tool"}}, 2'000'000);
    // Guards the boundary itself: if the helper padded to another size, the two reads below would
    // no longer test 2,000,000 bytes against 2,000,001.
    ASSERT_EQ(atLimit.size(), 2'000'000u);
    test::makeBundle(folder / "Limit.app", atLimit);
    EXPECT_EQ(read(folder / "Limit.app").bundleIdentifier, "org.example.Tool");

    test::makeBundle(folder / "Over.app",
                     test::xmlPlist({{"CFBundleIdentifier", "org.example.Tool"}}, 2'000'001));
    EXPECT_TRUE(refusedAsInvalid(folder / "Over.app"));
}

// The information file is examined, then opened and read from that one descriptor:
// a file put in its place between the two, or the file grown past the limit, is
// refused rather than read.
TEST_F(FilePolicyBundleTest, AnInformationFileChangedAfterItWasExaminedIsRefused) {
    const std::string bundle = folder / "Tool.app";
    const std::string information = bundle + "/Contents/Info.plist";
    // Each change runs inside the policy's hook. A failed ASSERT in a lambda returns from that
    // lambda alone, so the read goes on and the checks after it still run.
    const std::vector<std::pair<std::string, std::function<void()>>> cases{
        {"another list renamed over it",
         [&] {
             // The replacement is a valid list of acceptable size with an acceptable identifier,
             // so the refusal has to come from noticing that it is a different file.
             test::writeFile(folder / "other.plist",
                             test::xmlPlist({{"CFBundleIdentifier", "org.example.Other"}}));
             ASSERT_EQ(::rename((folder / "other.plist").c_str(), information.c_str()), 0);
         }},
        {"a named pipe put in its place",
         [&] {
             // mkfifo fails on a path that already exists, hence the unlink first. Nothing ever
             // writes to this pipe, so a plain blocking open for reading would hang the test.
             ASSERT_EQ(::unlink(information.c_str()), 0);
             ASSERT_EQ(::mkfifo(information.c_str(), 0600), 0);
         }},
        {"grown past the limit where it lies",
         [&] {
             // The list stays valid and keeps the expected identifier; it is just one byte longer
             // than the limit.
             test::writeFile(information,
                             test::xmlPlist({{"CFBundleIdentifier", "org.example.Tool"}}, 2'000'001));
         }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        // The previous case left a changed information file behind, so the bundle is rebuilt from
        // nothing.
        std::filesystem::remove_all(bundle);
        test::makeBundle(bundle, "org.example.Tool", "Tool");
        std::vector<std::string> examined;
        // The hook holds references to examined and to the loop's change, while policy outlives
        // the iteration. It is therefore cleared at the end of the loop body.
        policy.informationExamined = [&](const std::string& path) {
            examined.push_back(path);
            change();
        };
        std::string failure;
        CoreError::Kind kind{};
        // Caught by hand because refusedAsInvalid reads twice, which would run the change twice
        // and leave two entries in examined. If nothing is thrown, failure stays empty and the
        // text comparison fails.
        try {
            read(bundle);
        } catch (const CoreError& error) {
            failure = error.description();
            kind = error.kind();
        }
        EXPECT_EQ(failure, "Не удалось проверить пакет приложения");
        EXPECT_EQ(kind, CoreError::Kind::invalidApplication);
        // Exactly one entry: the policy examined the file once and did not start over after the
        // change.
        EXPECT_EQ(examined, std::vector<std::string>{information});
        policy.informationExamined = {};
    }
}

TEST_F(FilePolicyBundleTest, LinksAreRefused) {
    test::makeBundle(folder / "Real.app", "org.example.Tool", "Tool");

    // The link is the bundle itself; its target is a valid bundle that would otherwise be read.
    test::makeSymlink("Real.app", folder / "Link.app");
    EXPECT_EQ(failureOf([&] { read(folder / "Link.app"); }),
              "Символическая ссылка исключена: " + folder / "Link.app");

    // The link is a folder on the way: "linked" leads back to the temporary folder, so
    // linked/Real.app does exist. The message names the link, not the path asked for.
    test::makeSymlink(folder.path(), folder / "linked");
    EXPECT_EQ(failureOf([&] { read(folder / "linked/Real.app"); }),
              "Символическая ссылка исключена: " + folder / "linked");

    test::makeFolder(folder / "Plist.app");
    test::makeFolder(folder / "Plist.app/Contents");
    // The link is the information file, in a bundle whose folders are all real.
    test::makeSymlink(folder / "Real.app/Contents/Info.plist", folder / "Plist.app/Contents/Info.plist");
    EXPECT_EQ(failureOf([&] { read(folder / "Plist.app"); }),
              "Символическая ссылка исключена: " + folder / "Plist.app/Contents/Info.plist");
}

TEST_F(FilePolicyBundleTest, InformationFileMustBeARegularFile) {
    test::makeFolder(folder / "Folder.app");
    test::makeFolder(folder / "Folder.app/Contents");
    test::makeFolder(folder / "Folder.app/Contents/Info.plist");
    EXPECT_TRUE(refusedAsInvalid(folder / "Folder.app"));

    test::makeFolder(folder / "Fifo.app");
    test::makeFolder(folder / "Fifo.app/Contents");
    // A pipe already there at the examination gets the special file wording; one swapped in
    // afterwards, as in the test above, gets the generic refusal.
    ASSERT_EQ(::mkfifo((folder / "Fifo.app/Contents/Info.plist").c_str(), 0600), 0);
    EXPECT_EQ(failureOf([&] { read(folder / "Fifo.app"); }), "Специальный файл исключён");
}

TEST_F(FilePolicyBundleTest, WrappedBundles) {
    // Builds the wrapped layout: each inner bundle keeps Info.plist directly in its own folder,
    // without Contents, and the outer folder gets no list of its own.
    const auto makeWrapped = [&](const std::string& outer, const std::vector<std::string>& inners) {
        test::makeFolder(outer);
        test::makeFolder(outer + "/Wrapper");
        for (const std::string& inner : inners) {
            test::makeFolder(outer + "/Wrapper/" + inner);
            test::writeFile(outer + "/Wrapper/" + inner + "/Info.plist",
                            test::xmlPlist({{"CFBundleIdentifier", "org.example.Wrapped"}}));
        }
    };

    makeWrapped(folder / "Linked.app", {"Game.app"});
    // A stray file beside the inner bundle must not disturb the lookup.
    test::writeFile(folder / "Linked.app/Wrapper/readme.txt");
    // Here a link is accepted, unlike in LinksAreRefused: it points to an inner bundle within
    // Wrapper.
    test::makeSymlink("Wrapper/Game.app", folder / "Linked.app/WrappedBundle");
    EXPECT_EQ(read(folder / "Linked.app").bundleIdentifier, "org.example.Wrapped");
    // The wrapped list holds no name, and the fallback is the outer folder, "Linked", not the
    // inner "Game".
    EXPECT_EQ(read(folder / "Linked.app").name, "Linked");

    // Without a WrappedBundle link the single inner bundle is taken, again whatever the case of
    // its extension.
    makeWrapped(folder / "Unlinked.app", {"Game.APP"});
    EXPECT_EQ(read(folder / "Unlinked.app").bundleIdentifier, "org.example.Wrapped");

    // Two candidates and no link to choose between them: refused rather than picking one.
    makeWrapped(folder / "Two.app", {"A.app", "B.app"});
    EXPECT_TRUE(refusedAsInvalid(folder / "Two.app"));

    makeWrapped(folder / "None.app", {});
    EXPECT_TRUE(refusedAsInvalid(folder / "None.app"));

    makeWrapped(folder / "Other.app", {"Game.app"});
    // The link names a bundle that does not exist. The lone Game.app is not used in its place.
    test::makeSymlink("Wrapper/Else.app", folder / "Other.app/WrappedBundle");
    EXPECT_TRUE(refusedAsInvalid(folder / "Other.app"));

    makeWrapped(folder / "Plain.app", {"Game.app"});
    // WrappedBundle is a regular file instead of a link, which also rules out falling back to the
    // single inner bundle.
    test::writeFile(folder / "Plain.app/WrappedBundle");
    EXPECT_TRUE(refusedAsInvalid(folder / "Plain.app"));

    makeWrapped(folder / "FileInner.app", {});
    // The inner name fits, but it is a file and not a folder.
    test::writeFile(folder / "FileInner.app/Wrapper/Game.app");
    EXPECT_TRUE(refusedAsInvalid(folder / "FileInner.app"));

    test::makeFolder(folder / "WrapperFile.app");
    test::writeFile(folder / "WrapperFile.app/Wrapper");
    EXPECT_TRUE(refusedAsInvalid(folder / "WrapperFile.app"));

    // Neither information file: no application, and no Wrapper it never had is named.
    test::makeFolder(folder / "Empty.app");
    EXPECT_EQ(failureOf([&] { read(folder / "Empty.app"); }), "Не удалось проверить пакет приложения");
}

} // namespace
} // namespace sorvel::file_policy_bundle_test
