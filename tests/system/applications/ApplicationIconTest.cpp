/*
 * Builds application bundles on disk and checks which icon bytes are read from them and when there
 * are none. The first test runs a table against the reader itself: a row arranges Tool.app in a
 * fresh folder, the reader is asked once, and the answer must have the expected size or be absent.
 * Sizes serve as fingerprints, so a wrong file picked up shows as a wrong number. The second test
 * goes through the system service and depends on the order of its calls, because it looks for an
 * icon before and after the file exists.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <support/BundleFixtures.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/applications/ApplicationIcon.hpp>
#include <system/applications/MacSystemService.hpp>

namespace sorvel::application_icon_test {
namespace {

using test::folderURL;

// Both limits are inclusive: a file of exactly this size is still read, and one more byte gives no
// icon. The boundary rows hold only while these values equal the reader's own limits.
constexpr std::size_t infoLimit = 1'048'576;
constexpr std::size_t iconLimit = 8'388'608;

// The four-letter header is padded with 'i' up to the size, so iconBytes(7) is "icnsiii". A size
// below 4 would cut the header and fail the check for it.
std::string iconBytes(std::size_t size) {
    std::string bytes = "icns";
    bytes.resize(size, 'i');
    return bytes;
}

struct IconCase {
    const char* name;
    // Builds Tool.app under the folder.
    std::function<void(const std::string& bundle)> arrange;
    // None: no icon.
    std::optional<std::size_t> expectedSize;
};

// Makes the Resources folder but no icon file, which is left to the caller. A listSize is handed
// to the property list so that the limit rows can bring the information file to an exact size.
void bundleWithIcon(const std::string& bundle, const std::string& iconFile, std::size_t listSize = 0) {
    test::makeBundle(
        bundle, test::xmlPlist({{"CFBundleIdentifier", "org.example.tool"}, {"CFBundleIconFile", iconFile}},
                               listSize));
    test::makeFolder(bundle + "/Contents/Resources");
}

TEST(ApplicationIconTest, ReadsTheBundlesIconFileWithinItsLimits) {
    const std::vector<IconCase> cases = {
        {"a name without the extension gets it",
         [](const std::string& b) {
             bundleWithIcon(b, "Tool");
             test::writeFile(b + "/Contents/Resources/Tool.icns", iconBytes(100));
         },
         100},
        {"a name with the extension",
         [](const std::string& b) {
             // The 7-byte file is a decoy: a reader that appended the extension regardless would
             // return 7 bytes instead of 101.
             bundleWithIcon(b, "Tool.icns");
             test::writeFile(b + "/Contents/Resources/Tool.icns", iconBytes(101));
             test::writeFile(b + "/Contents/Resources/Tool.icns.icns", iconBytes(7));
         },
         101},
        {"the extension is compared case-sensitively",
         [](const std::string& b) {
             // "Tool.ICNS" does not count as having the extension, so ".icns" is appended and the
             // 102-byte file wins over the 7-byte one that bears the exact name.
             bundleWithIcon(b, "Tool.ICNS");
             test::writeFile(b + "/Contents/Resources/Tool.ICNS", iconBytes(7));
             test::writeFile(b + "/Contents/Resources/Tool.ICNS.icns", iconBytes(102));
         },
         102},
        {"an information file of exactly the limit",
         [](const std::string& b) {
             bundleWithIcon(b, "Tool", infoLimit);
             test::writeFile(b + "/Contents/Resources/Tool.icns", iconBytes(103));
         },
         103},
        {"an information file one byte over the limit",
         [](const std::string& b) {
             // The icon is present and well within its limit, so the missing answer can come only
             // from the oversized information file.
             bundleWithIcon(b, "Tool", infoLimit + 1);
             test::writeFile(b + "/Contents/Resources/Tool.icns", iconBytes(104));
         },
         std::nullopt},
        {"an icon file of exactly the limit",
         [](const std::string& b) {
             bundleWithIcon(b, "Tool");
             test::writeFile(b + "/Contents/Resources/Tool.icns", iconBytes(iconLimit));
         },
         iconLimit},
        {"an icon file one byte over the limit",
         [](const std::string& b) {
             bundleWithIcon(b, "Tool");
             test::writeFile(b + "/Contents/Resources/Tool.icns", iconBytes(iconLimit + 1));
         },
         std::nullopt},
        {"a name with a slash is never read",
         [](const std::string& b) {
             // The file lies exactly where joining the folder, "a/b" and ".icns" leads, so the
             // name has to be refused, not merely fail to be found.
             bundleWithIcon(b, "a/b");
             test::makeFolder(b + "/Contents/Resources/a");
             test::writeFile(b + "/Contents/Resources/a/b.icns", iconBytes(105));
         },
         std::nullopt},
        {"a single dot is never read",
         [](const std::string& b) {
             // "." with the extension appended gives "..icns", which exists here; only a refusal
             // of the name itself yields no icon.
             bundleWithIcon(b, ".");
             test::writeFile(b + "/Contents/Resources/..icns", iconBytes(106));
         },
         std::nullopt},
        {"a double dot is never read",
         [](const std::string& b) {
             bundleWithIcon(b, "..");
             test::writeFile(b + "/Contents/Resources/...icns", iconBytes(107));
         },
         std::nullopt},
        {"the icon file as a link",
         [](const std::string& b) {
             // The link leads to a readable 108-byte icon in the same folder, so following it
             // would produce a result and fail the row.
             bundleWithIcon(b, "Tool");
             test::writeFile(b + "/Contents/Resources/Real.icns", iconBytes(108));
             test::makeSymlink("Real.icns", b + "/Contents/Resources/Tool.icns");
         },
         std::nullopt},
        {"the information file as a link",
         [](const std::string& b) {
             bundleWithIcon(b, "Tool");
             test::writeFile(b + "/Contents/Resources/Tool.icns", iconBytes(109));
             // A failed ASSERT returns from this lambda alone; the loop below would still ask for
             // the icon and report that outcome too.
             ASSERT_EQ(::rename((b + "/Contents/Info.plist").c_str(), (b + "/Contents/Real.plist").c_str()),
                       0);
             test::makeSymlink("Real.plist", b + "/Contents/Info.plist");
         },
         std::nullopt},
        {"no icon named",
         [](const std::string& b) {
             // Tool.icns is in place although the information file names no icon, so a reader that
             // guessed a default name would be caught.
             test::makeBundle(b, "org.example.tool", "Tool");
             test::makeFolder(b + "/Contents/Resources");
             test::writeFile(b + "/Contents/Resources/Tool.icns", iconBytes(110));
         },
         std::nullopt},
        {"an information file that is no property list",
         [](const std::string& b) {
             test::makeBundle(b, "CFBundleIconFile = Tool");
             test::makeFolder(b + "/Contents/Resources");
             test::writeFile(b + "/Contents/Resources/Tool.icns", iconBytes(111));
         },
         std::nullopt},
        {"the icon is a folder",
         [](const std::string& b) {
             bundleWithIcon(b, "Tool");
             test::makeFolder(b + "/Contents/Resources/Tool.icns");
         },
         std::nullopt},
        {"no bundle", [](const std::string&) {}, std::nullopt},
    };
    for (const IconCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row keeps files of an earlier bundle from answering for a later
        // one.
        const test::TemporaryFolder folder;
        c.arrange(folder / "Tool.app");
        const std::optional<std::string> icon = ApplicationIcon::data(folderURL(folder / "Tool.app"));
        EXPECT_EQ(icon.has_value(), c.expectedSize.has_value());
        // The expectation above doesn't stop the row when it fails, so both values are tested
        // before either is dereferenced.
        if (icon && c.expectedSize) {
            EXPECT_EQ(icon->size(), *c.expectedSize);
            EXPECT_TRUE(icon->starts_with("icns"));
        }
    }
}

TEST(ApplicationIconTest, TheServiceReadsAfreshAndRefusesALinkedBundle) {
    const test::TemporaryFolder folder;
    bundleWithIcon(folder / "Tool.app", "Tool");
    test::writeFile(folder / "Tool.app/Contents/Resources/Tool.icns", iconBytes(50));
    // The link leads to the bundle that has just answered with 50 bytes, so being a link is the
    // one difference between the two calls.
    test::makeSymlink(folder / "Tool.app", folder / "Link.app");
    // Only iconData is called on this service, so the other collaborators stay null or empty.
    MacSystemService service({.metadata = nullptr,
                              .registration = nullptr,
                              .activity = nullptr,
                              .processes = {},
                              .desktop = std::make_shared<NoDesktopOpener>(),
                              .trashFolder = folderURL(folder / "Trash"),
                              .quitTiming = {}});
    EXPECT_EQ(service.iconData(folderURL(folder / "Tool.app")), iconBytes(50));
    EXPECT_EQ(service.iconData(folderURL(folder / "Link.app")), std::nullopt);
    // Nothing is kept: an icon that becomes readable is found on the next call.
    bundleWithIcon(folder / "Late.app", "Late");
    // This miss must come before the file is written: a service that remembered it would still
    // answer with no icon on the last call.
    EXPECT_EQ(service.iconData(folderURL(folder / "Late.app")), std::nullopt);
    test::writeFile(folder / "Late.app/Contents/Resources/Late.icns", iconBytes(60));
    EXPECT_EQ(service.iconData(folderURL(folder / "Late.app")), iconBytes(60));
}

} // namespace
} // namespace sorvel::application_icon_test
