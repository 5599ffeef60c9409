// The one-click cleanup of a home open to others (0755, as useradd makes it), run by
// an ordinary user over the real activity service: a process of another user (root)
// whose working directory lies inside an idle cache does not keep it, and goes on
// unharmed in a deleted folder.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/service/CleanupServiceScanSupport.hpp>
#include <support/Privileges.hpp>
#include <system/ActivityFakes.hpp>
#include <system/HoldingChild.hpp>
#include <system/activity/RealSmartCleanup.hpp>

namespace sorvel::open_home_cleanup_test {
namespace {

using test::HoldingChild;

TEST(OpenHomeCleanup, AnotherUsersProcessWorkingInAnIdleCacheNeitherKeepsItNorIsHarmed) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "needs root to become another user";
    }
    // The checks after the body look at what it did: without it there is nothing to check.
    SORVEL_SKIP_IF_REFUSED(test::otherUsersFolderRefusal());
    test::CatalogHome home;
    const std::string visited = "Library/Caches/com.example.visited";
    test::oldFolder(home, visited + "/pages");
    test::dateEntry(home / visited, test::oldEntry);
    ASSERT_EQ(::chmod(home.home().c_str(), 0755), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.home())) {
        ASSERT_EQ(::lchown(entry.path().c_str(), test::nobodyID(), test::nobodyID()), 0) << entry.path();
    }
    ASSERT_EQ(::lchown(home.home().c_str(), test::nobodyID(), test::nobodyID()), 0);

    // Root's process, which lsof run by the user cannot read.
    const std::string pages = home / (visited + "/pages");
    HoldingChild visitor([&] { return ::chdir(pages.c_str()) == 0; });
    ASSERT_FALSE(visitor.refused());

    const std::string verdict = test::runAsNobody([&]() -> std::string {
        const CleanupStreamingResult result = test::realSmartCleanup(home.home());
        std::string failures;
        if (result.errorMessage) {
            failures += "the run ended: " + *result.errorMessage + "; ";
        }
        if (test::entryExists(home / visited)) {
            const auto item =
                std::ranges::find_if(result.report.items, [&](const CleanupCandidate& candidate) {
                    return candidate.url.path() == home / visited;
                });
            failures += visited + " was kept (" +
                        (item == result.report.items.end() ? "not offered" : item->eligibility.reason) +
                        "); ";
        }
        return failures;
    });
    EXPECT_EQ(verdict, "");
    // It still answers; the kernel names its working directory where the removal,
    // which moves an item aside first, left it last.
    EXPECT_NO_THROW(visitor.openOneMore());
    std::error_code error;
    const std::string cwd =
        std::filesystem::read_symlink("/proc/" + std::to_string(visitor.pid()) + "/cwd", error).string();
    EXPECT_TRUE(cwd.starts_with(home.home() + "/") && cwd.ends_with("/pages (deleted)")) << cwd;
    EXPECT_EQ(visitor.finish(), 0);
}

} // namespace
} // namespace sorvel::open_home_cleanup_test
