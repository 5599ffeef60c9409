/*
 * Runs the metadata and registration services against real bundles in temporary folders. The
 * metadata part checks creation times, including on a tmpfs mount. The registration part checks
 * which locations are returned for an identifier, and that a root which could not be searched
 * completely is returned itself, so that an empty answer is never given for a search left
 * unfinished.
 */
#include <chrono>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/BirthTime.hpp>
#include <support/BundleFixtures.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/applications/SystemApplicationMetadata.hpp>
#include <system/applications/SystemApplicationRegistration.hpp>

namespace sorvel::system_application_services_test {
namespace {

using test::folderURL;
using test::makeFolder;
using test::TemporaryFolder;

// Accepts an age from five seconds below zero, for clocks that differ slightly, to just under five
// minutes. A failed ASSERT leaves only this helper; the calling test goes on.
void expectRecentBirth(const std::string& bundle) {
    const ApplicationDates dates = SystemApplicationMetadata().dates(folderURL(bundle));
    ASSERT_TRUE(dates.addedAt.has_value()) << "no creation time for " << bundle;
    const auto age = std::chrono::system_clock::now() - *dates.addedAt;
    EXPECT_GE(age, -std::chrono::seconds(5));
    EXPECT_LT(age, std::chrono::minutes(5));
    EXPECT_EQ(dates.lastUsedAt, std::nullopt);
}

TEST(SystemApplicationMetadataTest, CreationTimeOnDiskAndTmpfs) {
    TemporaryFolder folder;
    test::makeBundle(folder / "Tool.app", "org.example.tool", "Tool");
    expectRecentBirth(folder / "Tool.app");

    // The link itself is examined, never its target.
    test::makeSymlink(folder / "Tool.app", folder / "Link.app");
    EXPECT_TRUE(platform::birthTime(folder / "Link.app").has_value());

    // A missing bundle gives two empty dates instead of an error.
    const ApplicationDates missing = SystemApplicationMetadata().dates(folderURL(folder / "Missing.app"));
    EXPECT_EQ(missing.addedAt, std::nullopt);
    EXPECT_EQ(missing.lastUsedAt, std::nullopt);

    makeFolder(folder / "mount");
    // Skipping here loses only the tmpfs part; the checks above have already run.
    SORVEL_SKIP_IF_REFUSED(test::mountTmpfs(folder / "mount"));
    test::makeBundle(folder / "mount/Tool.app", "org.example.tool", "Tool");
    expectRecentBirth(folder / "mount/Tool.app");
}

class SystemApplicationRegistrationTest : public ::testing::Test {
protected:
    SystemApplicationRegistrationTest() {
        makeFolder(folder / "Applications");
        makeFolder(folder / "User");
    }
    // The order of the roots matters: the answers below list Applications before User.
    ScanConfiguration configuration() const {
        return ScanConfiguration({folderURL(folder / "Applications"), folderURL(folder / "User")},
                                 folderURL(folder / "Library"), {}, test::ownTestIdentifier, 3, 1000);
    }
    // Builds a new registration for every question, so each answer reflects the folders as they
    // are at that moment.
    std::vector<std::string> paths(const std::string& identifier) const {
        std::vector<std::string> result;
        for (const URL& url :
             SystemApplicationRegistration(configuration()).registeredApplicationURLs(identifier)) {
            result.push_back(url.path());
        }
        return result;
    }

    TemporaryFolder folder;
};

TEST_F(SystemApplicationRegistrationTest, FindsBundlesByIdentifier) {
    test::makeBundle(folder / "Applications/Tool.app", "org.example.tool", "Tool");
    makeFolder(folder / "User/Sub");
    test::makeBundle(folder / "User/Sub/Copy.app", "org.example.tool", "Tool");
    test::makeBundle(folder / "User/Other.app", "org.example.other", "Other");
    EXPECT_EQ(paths("org.example.tool"),
              (std::vector<std::string>{folder / "Applications/Tool.app", folder / "User/Sub/Copy.app"}));
    EXPECT_EQ(paths("org.example.none"), std::vector<std::string>{});
    // A missing root is searched to its end: nothing there.
    ASSERT_EQ(::rename((folder / "User").c_str(), (folder / "Away").c_str()), 0);
    // The missing root adds nothing, not even its own path, unlike a root that exists but cannot
    // be read through.
    EXPECT_EQ(paths("org.example.tool"), std::vector<std::string>{folder / "Applications/Tool.app"});
}

TEST_F(SystemApplicationRegistrationTest, UnfinishedSearchAnswersItsRoot) {
    test::makeBundle(folder / "User/Tool.app", "org.example.tool", "Tool");
    // An unreadable bundle in the first root: that root cannot prove absence.
    makeFolder(folder / "Applications/Broken.app");
    // The first root appears as itself because of the bundle without readable information; the
    // second root is still searched and gives its match.
    EXPECT_EQ(paths("org.example.tool"),
              (std::vector<std::string>{folder / "Applications", folder / "User/Tool.app"}));

    // Broken.app has to go first, or it would still explain the root in the next answer and the
    // closed folder would prove nothing.
    ASSERT_EQ(::rmdir((folder / "Applications/Broken.app").c_str()), 0);
    // Lets another user pass through the temporary folder; otherwise neither root could be
    // reached.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    // Open to its owner alone, so the search run as nobody cannot look inside.
    makeFolder(folder / "Applications/Closed", 0700);
    SystemApplicationRegistration registration(configuration());
    SORVEL_SKIP_IF_REFUSED(test::nobodyRefusal());
    // Differences come back as text and are judged outside, where an empty verdict means the
    // expected two locations in order.
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        const std::vector<URL> answer = registration.registeredApplicationURLs("org.example.tool");
        if (answer.size() != 2 || answer[0].path() != folder / "Applications" ||
            answer[1].path() != folder / "User/Tool.app") {
            return "unexpected answer of " + std::to_string(answer.size()) + " locations";
        }
        return "";
    });
    EXPECT_EQ(verdict, "");
}

} // namespace
} // namespace sorvel::system_application_services_test
