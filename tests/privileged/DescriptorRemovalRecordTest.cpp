// The administrator approves removing the bundle as the validation walk saw it: what
// is changed in it afterwards (between "ready" and "commit") stops the deletion before
// anything is deleted, because the walk after the move compares every entry with its
// record first. The deletion's own check at each entry would stop it too, but only
// once it reaches the change, after the entries listed before it have gone; so the
// bundle lies on a small tmpfs and on a small ext4, and its Contents is kept from the
// front of the bundle's listing, whatever order the file system lists in.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <privileged/DescriptorRemoval.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <core/RemovalTestSupport.hpp>
#include <support/BundleFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/ListingOrder.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/RemovalFixtures.hpp>
#include <support/SmallFileSystem.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::descriptor_removal_record_test {
namespace {

using test::SmallFileSystem;

constexpr const char* identifier = "org.example.victim";

class DescriptorRemovalRecordTest : public test::LeakCheckedTest {};

TEST_F(DescriptorRemovalRecordTest, AChangeAfterTheValidationStopsTheDeletionBeforeAnythingIsDeleted) {
    struct Case {
        const char* name;
        // Given the bundle and a folder beside it on the same file system.
        std::function<void(const std::string& bundle, const std::string& outside)> change;
        bool needsRoot;
    };
    const std::vector<Case> cases{
        {"a folder of another owner moved in",
         [](const std::string& bundle, const std::string& outside) {
             test::makeFolder(outside + "/Intruder");
             test::writeFile(outside + "/Intruder/precious", "precious");
             ASSERT_EQ(::rename((outside + "/Intruder").c_str(), (bundle + "/Contents/Intruder").c_str()), 0);
         },
         false},
        {"a file replaced under its name",
         [](const std::string& bundle, const std::string& outside) {
             test::writeFile(outside + "/precious", "precious");
             ASSERT_EQ(
                 ::rename((outside + "/precious").c_str(), (bundle + "/Contents/Resources/a.txt").c_str()),
                 0);
         },
         false},
        {"a file given another owner",
         [](const std::string& bundle, const std::string&) {
             ASSERT_EQ(::lchown((bundle + "/Contents/Resources/a.txt").c_str(), 1, 1), 0);
         },
         true},
        {"a file linked from outside",
         [](const std::string& bundle, const std::string& outside) {
             ASSERT_EQ(::link((bundle + "/Contents/Resources/a.txt").c_str(), (outside + "/linked").c_str()),
                       0);
         },
         false},
    };
    for (const auto kind : {SmallFileSystem::Kind::tmpfs, SmallFileSystem::Kind::ext4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << (kind == SmallFileSystem::Kind::tmpfs ? "tmpfs" : "ext4") << ", " << c.name);
            if (c.needsRoot && !test::isRoot()) {
                continue;
            }
            const test::TemporaryFolder folder;
            test::makeFolder(folder / "disk");
            const SmallFileSystem disk(folder / "disk", kind);
            if (test::recordSkip(disk.refusal())) {
                continue;
            }
            const std::string root = folder / "disk/Applications";
            const std::string outside = folder / "disk/Outside";
            const std::string bundle = root + "/Victim.app";
            test::makeFolder(root);
            test::makeFolder(outside);
            test::makeBundle(bundle, identifier, "Victim");
            test::makeFolder(bundle + "/Contents/Resources");
            test::writeFile(bundle + "/Contents/Resources/a.txt", "a");
            test::keepFromListingEnd(bundle, "Contents", test::ListingEnd::first);

            DescriptorRemoval removal(test::removalRequest(bundle, identifier, 501), test::scopeInside(root),
                                      true);
            c.change(bundle, outside);
            const std::vector<std::string> before = test::treeBelow(bundle);
            EXPECT_EQ(test::failureOf([&] { removal.remove(); }),
                      "Содержимое пакета изменилось после проверки");
            EXPECT_EQ(test::treeBelow(bundle), before) << "nothing was deleted";
            EXPECT_EQ(test::listingOrder(root), std::vector<std::string>{"Victim.app"})
                << "no private folder is left";
            std::filesystem::remove_all(root);
            std::filesystem::remove_all(outside);
        }
    }
}

} // namespace
} // namespace sorvel::descriptor_removal_record_test
