#include <climits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <core/policy/ScanConfiguration.hpp>

namespace sorvel::scan_configuration_test {
namespace {

TEST(ScanConfigurationTest, ProtectsTheProgramFolderOrNothing) {
    EXPECT_EQ(programFolderOf(std::string("/opt/sorvel/bin/Sorvel"))->path(), "/opt/sorvel/bin");
    EXPECT_EQ(programFolderOf(std::string("/opt/sorvel/bin/Sorvel (deleted)"))->path(), "/opt/sorvel/bin");
    // Without a readable program path no URL stands in: a protected URL that names
    // nothing ("/proc/self/exe") would protect nothing while looking as if it did.
    EXPECT_FALSE(programFolderOf(std::nullopt));
    EXPECT_FALSE(programFolderOf(std::string("relative/Sorvel")));
    EXPECT_FALSE(programFolderOf(std::string(PATH_MAX, '/')));

    const ScanConfiguration configuration = ScanConfiguration::currentUser();
    ASSERT_TRUE(ownProgramFolder());
    ASSERT_EQ(configuration.protectedURLs.size(), 1u);
    EXPECT_EQ(configuration.protectedURLs.front().path(), ownProgramFolder()->path());
    EXPECT_FALSE(configuration.protectedURLs.front().path().starts_with("/proc/"));
}

} // namespace
} // namespace sorvel::scan_configuration_test
