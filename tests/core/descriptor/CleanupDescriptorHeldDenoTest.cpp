// A deletion works the Deno directory out once and re-proves it by a look before each
// unlink. Each case changes what the look sees between two unlinks, so that the
// deletion must work the directory out again and find it resolving into the item:
// it fails when the look is left out or looks at less than it must.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/CleanupTreeFixtures.hpp>
#include <core/RemovalTestSupport.hpp>
#include <core/descriptor/CleanupDescriptor+Removal.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_descriptor_held_deno_test {
namespace {

namespace CD = CleanupDescriptor;
using CD::ContentPolicy;
using CD::RemovalBoundary;
using CD::Snapshot;
using Stage = CD::RemovalBoundary::Stage;
using test::TemporaryFolder;

TEST(HeldDenoDirectoryTest, ALookThatFindsAnotherObjectMakesTheDeletionWorkTheDirectoryOutAgain) {
    struct Case {
        const char* name;
        // The Deno directory, relative to the test folder.
        std::string deno;
        // Made before the deletion, relative to the test folder.
        std::vector<std::string> folders;
        // Given the test folder and the quarantined item, before "sub/f" is unlinked.
        std::function<void(const std::string&, const std::string&)> change;
    };
    const std::vector<Case> cases{
        {"an existing directory replaced by a link into the item",
         "deno",
         {"deno"},
         [](const std::string& folder, const std::string& item) {
             std::filesystem::rename(folder + "/deno", folder + "/deno-old");
             test::makeSymlink(item + "/sub", folder + "/deno");
         }},
        {"a directory not yet created, its first missing folder made a link into the item",
         "missing/sub/deno",
         {},
         [](const std::string& folder, const std::string& item) {
             test::makeSymlink(item, folder + "/missing");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryFolder folder;
        const std::string parent = folder / "parent";
        const std::string item = parent + "/item";
        test::makeFolder(parent, 0700);
        test::makeFolder(item, 0755);
        test::writeFile(item + "/a", "first");
        test::makeFolder(item + "/sub", 0755);
        test::writeFile(item + "/sub/f", "inner");
        for (const auto& made : c.folders) {
            test::makeFolder(folder / made, 0755);
        }
        const CleanupConfiguration configuration =
            test::treeConfiguration(folder / "home", 250'000, 64, folder / c.deno);
        const Snapshot expected =
            CD::snapshot(URL::fileURL(item), configuration, nullptr, ContentPolicy::metadataOnly, nullptr);
        std::string quarantine;
        const test::DescriptorLeakCheck leaks;
        const auto result = test::removalOutcome([&] {
            return CD::delete_(URL::fileURL(item), expected, configuration, nullptr,
                               [&](const RemovalBoundary& boundary) {
                                   if (quarantine.empty() && boundary.stage == Stage::beforeUnlink &&
                                       boundary.relative == "sub/f") {
                                       quarantine = parent + "/" + boundary.quarantineName;
                                       c.change(folder.path(), quarantine + "/item");
                                   }
                               });
        });
        leaks.expectNoLeak();
        ASSERT_FALSE(quarantine.empty());
        EXPECT_EQ(result.kind, "recovery") << result.description;
        EXPECT_EQ(result.message, "Каталог Deno содержит постоянные данные и защищён");
        EXPECT_EQ(test::treeBelow(quarantine + "/item"), (std::vector<std::string>{"sub", "sub/f"}));
    }
}

} // namespace
} // namespace sorvel::cleanup_descriptor_held_deno_test
