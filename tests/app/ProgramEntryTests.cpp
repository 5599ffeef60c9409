/*
 * Runs the built program as a separate process to check its exit without a display, then checks
 * the bundle around it on disk. Both tests start from SORVEL_PROGRAM_PATH, so the bundle has to be
 * built first.
 */
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <support/TemporaryFolder.hpp>

namespace sorvel {
namespace {

// The built program in its bundle, started without any way to show a window: it
// says so and ends with 1 instead of Qt's abort.
TEST(ProgramEntry, WithoutADisplayTheProgramSaysSoAndExitsWithOne) {
    const test::TemporaryFolder home;
    // Starts empty, so the child gets HOME and PATH only, even when the tests themselves run in a
    // graphical session.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path()));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(SORVEL_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForFinished(20'000)) << program.errorString().toStdString();
    // Checked before the code, since an exit code means nothing after a crash.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()).toStdString(),
              "Sorvel: нет графического сеанса (DISPLAY и WAYLAND_DISPLAY не заданы).\n");
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
}

TEST(ProgramEntry, TheProgramLiesInItsBundleBesideTheHelperAndItsInformationList) {
    const std::string program = SORVEL_PROGRAM_PATH;
    // "/a/Sorvel.app/Contents/MacOS/x" gives "/a/Sorvel.app/Contents"; the last "/MacOS/" counts,
    // whatever the folders above are called.
    const std::string contents = program.substr(0, program.rfind("/MacOS/"));
    ASSERT_TRUE(contents.ends_with("Sorvel.app/Contents")) << program;
    EXPECT_TRUE(test::entryExists(contents + "/Helpers/SorvelRemovalHelper"));
    const std::string information = test::readFile(contents + "/Info.plist");
    EXPECT_NE(information.find("<key>CFBundleIdentifier</key>\n  <string>org.sorvelapp.Sorvel</string>"),
              std::string::npos);
    EXPECT_NE(information.find("<key>CFBundleVersion</key>"), std::string::npos);
}

} // namespace
} // namespace sorvel
