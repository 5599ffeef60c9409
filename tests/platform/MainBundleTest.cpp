/*
 * Checks how the path of a program leads to the application bundle around it. The first test gives
 * made-up paths to forExecutable and compares the folder found, the bundle flag and the paths
 * derived from it. The second asks locate about the running test program itself, which lies in no
 * bundle.
 */
#include <string>

#include <gtest/gtest.h>

#include <platform/MainBundle.hpp>

namespace sorvel::platform {
namespace {

TEST(MainBundle, FindsTheApplicationBundleOnlyInItsOwnLayout) {
    struct Case {
        std::string executable;
        std::string bundle;
        bool isApplication;
    };
    // A bundle here is a folder with a name before its ".app", in either letter case, then
    // Contents, then MacOS or Helpers, then the program. When one part differs, the result is the
    // program's own folder, so "/opt/.app/Contents/MacOS/Sorvel" gives "/opt/.app/Contents/MacOS"
    // and "/Sorvel" gives "/".
    const Case cases[] = {
        {"/Applications/Sorvel.app/Contents/MacOS/Sorvel", "/Applications/Sorvel.app", true},
        {"/Applications/Sorvel.app/Contents/Helpers/SorvelRemovalHelper", "/Applications/Sorvel.app", true},
        {"/opt/Sorvel.APP/Contents/MacOS/Sorvel", "/opt/Sorvel.APP", true},
        {"/opt/Сорвел.app/Contents/MacOS/Sorvel", "/opt/Сорвел.app", true},
        // Not the layout of a bundle: the folder holding the program.
        {"/opt/Sorvel.app/Sorvel", "/opt/Sorvel.app", false},
        {"/opt/Sorvel.app/Contents/Sorvel", "/opt/Sorvel.app/Contents", false},
        {"/opt/Sorvel.app/Contents/Resources/Sorvel", "/opt/Sorvel.app/Contents/Resources", false},
        {"/opt/Sorvel/Contents/MacOS/Sorvel", "/opt/Sorvel/Contents/MacOS", false},
        {"/opt/Sorvel.apps/Contents/MacOS/Sorvel", "/opt/Sorvel.apps/Contents/MacOS", false},
        {"/opt/.app/Contents/MacOS/Sorvel", "/opt/.app/Contents/MacOS", false},
        {"/Contents/MacOS/Sorvel", "/Contents/MacOS", false},
        {"/home/user/build/default/Sorvel", "/home/user/build/default", false},
        {"/Sorvel", "/", false},
    };
    for (const Case& c : cases) {
        const MainBundle bundle = MainBundle::forExecutable(c.executable);
        EXPECT_EQ(bundle.path(), c.bundle) << c.executable;
        EXPECT_EQ(bundle.isApplication(), c.isApplication) << c.executable;
        if (c.isApplication) {
            EXPECT_EQ(bundle.infoPlistPath(), c.bundle + "/Contents/Info.plist") << c.executable;
            EXPECT_EQ(bundle.contentsPath("Helpers/SorvelRemovalHelper"),
                      c.bundle + "/Contents/Helpers/SorvelRemovalHelper");
        } else {
            // Outside a bundle path() still names a folder, but nothing may be derived from it.
            EXPECT_EQ(bundle.infoPlistPath(), std::nullopt) << c.executable;
            EXPECT_EQ(bundle.contentsPath("Helpers/SorvelRemovalHelper"), std::nullopt);
        }
    }
}

TEST(MainBundle, TheTestProgramRunsOutsideAnyApplicationBundle) {
    const std::optional<MainBundle> bundle = MainBundle::locate();
    ASSERT_TRUE(bundle.has_value());
    EXPECT_FALSE(bundle->isApplication());
    // This ties the test to the build layout: the program has to be placed in a folder named
    // tests.
    EXPECT_TRUE(bundle->path().ends_with("/tests")) << bundle->path();
    EXPECT_EQ(bundle->infoPlistPath(), std::nullopt);
}

} // namespace
} // namespace sorvel::platform
