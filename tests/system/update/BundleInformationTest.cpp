/*
 * Checks that bundleInformation() reads Contents/Info.plist for an executable placed in
 * Contents/MacOS of a bundle, and gives nullopt for the other arrangements tried. Each test lays
 * out bundles in a temporary folder and passes an executable path; the second test never creates
 * the executable, so the path alone leads to the list.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <support/BundleFixtures.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/update/BundleInformation.hpp>

namespace sorvel::bundle_information_test {
namespace {

TEST(BundleInformation, ReadsTheInformationListOfAnApplicationBundleOnly) {
    const test::TemporaryFolder folder;
    const std::string bundle = folder / "Sorvel.app";
    test::makeBundle(bundle, test::xmlPlist({{"CFBundleVersion", "42"},
                                             {"SorvelUpdatePolicyURL", "https://example.com/policy.json"}}));
    const auto read =
        bundleInformation(platform::MainBundle::forExecutable(bundle + "/Contents/MacOS/Sorvel"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->string("CFBundleVersion"), "42");
    EXPECT_EQ(read->string("SorvelUpdatePolicyURL"), "https://example.com/policy.json");

    // The same bundle with a readable list, but the executable lies directly in its root, so the
    // location alone must rule it out.
    EXPECT_EQ(bundleInformation(platform::MainBundle::forExecutable(bundle + "/Sorvel")), std::nullopt);
    EXPECT_EQ(mainBundleInformation(), std::nullopt) << "the test program has no bundle";
}

TEST(BundleInformation, AListThatIsALinkAFifoOrDamagedConfiguresNothing) {
    const test::TemporaryFolder folder;
    // The link case points at this well-formed list, so being a link is the one reason left to
    // refuse it.
    test::writeFile(folder / "real.plist", test::xmlPlist({{"CFBundleVersion", "42"}}));
    struct Case {
        const char* name;
        void (*make)(const test::TemporaryFolder&, const std::string& list);
    };
    const Case cases[] = {
        {"link",
         [](const test::TemporaryFolder& f, const std::string& list) {
             test::makeSymlink(f / "real.plist", list);
         }},
        {"fifo",
         [](const test::TemporaryFolder&, const std::string& list) {
             // Nothing ever writes to this FIFO, so a reader that opened it in blocking mode would
             // hang here.
             ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
         }},
        {"damaged",
         [](const test::TemporaryFolder&, const std::string& list) {
             test::writeFile(list, "<plist><dict>");
         }},
        {"missing",
         [](const test::TemporaryFolder&, const std::string&) {
         }},
    };
    for (const Case& c : cases) {
        // A bundle of its own for each case, so that no list is left over from the case before.
        const std::string bundle = folder / (std::string(c.name) + ".app");
        test::makeFolder(bundle);
        test::makeFolder(bundle + "/Contents");
        c.make(folder, bundle + "/Contents/Info.plist");
        EXPECT_EQ(bundleInformation(platform::MainBundle::forExecutable(bundle + "/Contents/MacOS/Sorvel")),
                  std::nullopt)
            << c.name;
    }
}

} // namespace
} // namespace sorvel::bundle_information_test
