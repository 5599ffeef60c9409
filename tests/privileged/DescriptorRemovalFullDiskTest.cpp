// The root helper's deletion on a file system with no room for its private folder: an
// ext4 with no block left (a folder needs one) and a tmpfs with no inode left. The
// bundle is deleted where it lies, with the proofs of the deletion through the private
// folder; nothing is created on the way, and the next deletion gets its private folder
// again once the first has freed room.

#include <filesystem>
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
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/RemovalFixtures.hpp>
#include <support/SmallFileSystem.hpp>
#include <support/TemporaryFolder.hpp>

#include "StoppedDeletion.hpp"

namespace sorvel::descriptor_removal_full_disk_test {
namespace {

using Stage = RemovalCheckpoint::Stage;
using test::SmallFileSystem;

constexpr const char* identifier = "org.example.victim";

const char* kindName(SmallFileSystem::Kind kind) {
    return kind == SmallFileSystem::Kind::ext4 ? "ext4 without a free block" : "tmpfs without a free inode";
}

// The applications folder on a small file system, holding two bundles laid out before
// it is filled, since nothing can be made afterwards.
class FullApplications {
public:
    explicit FullApplications(SmallFileSystem::Kind kind) {
        test::makeFolder(m_mount, 0755);
        m_disk = std::make_unique<SmallFileSystem>(m_mount, kind);
        if (!m_disk->refusal().empty()) {
            return;
        }
        test::makeFolder(root, 0755);
        test::writeFile(spare, "spare");
        makeBundle(bundle);
        makeBundle(next);
    }

    static void makeBundle(const std::string& path) {
        test::makeBundle(path, identifier, "Victim");
        test::makeFolder(path + "/Contents/Resources");
        test::writeFile(path + "/Contents/Resources/a.txt", std::string(3000, 'a'));
        test::writeFile(path + "/Contents/Resources/b.txt", std::string(3000, 'b'));
    }

    const std::string& refusal() const { return m_disk->refusal(); }
    SmallFileSystem& disk() { return *m_disk; }

    std::vector<std::string> entriesBelow(const std::string& path) const { return test::treeBelow(path); }

private:
    test::TemporaryFolder m_folder;
    const std::string m_mount = m_folder / "disk";
    std::unique_ptr<SmallFileSystem> m_disk;

public:
    const std::string root = m_mount + "/Applications";
    const std::string bundle = root + "/Victim.app";
    const std::string next = root + "/Next.app";
    // Beside the applications folder: what a test swaps in.
    const std::string spare = m_mount + "/spare";
};

// Whether the deletion went through a private folder: its checkpoints name one.
struct Road {
    bool throughPrivateFolder = false;
    bool reachedAny = false;
    std::function<void(const RemovalCheckpoint&)> hook() {
        return [this](const RemovalCheckpoint& at) {
            reachedAny = true;
            throughPrivateFolder = throughPrivateFolder || !at.privateFolder.empty();
        };
    }
};

std::string removeWith(const std::string& bundle, const std::string& root,
                       const std::function<void(const RemovalCheckpoint&)>& hook) {
    DescriptorRemovalSeams seams;
    seams.checkpoint = hook;
    return test::failureOf([&] {
        DescriptorRemoval removal(test::removalRequest(bundle, identifier, 501), test::scopeInside(root),
                                  true, seams);
        removal.remove();
    });
}

class DescriptorRemovalFullDiskTest : public test::LeakCheckedTest {};

TEST_F(DescriptorRemovalFullDiskTest, DeletesTheBundleWhereItLiesAndThePrivateFolderComesBackWithRoom) {
    for (const auto kind : {SmallFileSystem::Kind::ext4, SmallFileSystem::Kind::tmpfs}) {
        SCOPED_TRACE(kindName(kind));
        FullApplications applications(kind);
        if (test::recordSkip(applications.refusal()) || test::recordSkip(applications.disk().fill())) {
            continue;
        }
        Road first;
        EXPECT_EQ(removeWith(applications.bundle, applications.root, first.hook()), "no error");
        EXPECT_FALSE(test::entryExists(applications.bundle));
        EXPECT_TRUE(first.reachedAny);
        EXPECT_FALSE(first.throughPrivateFolder);
        EXPECT_TRUE(test::privateFoldersIn(applications.root).empty()) << "nothing was created";
        EXPECT_EQ(
            applications.entriesBelow(applications.root),
            (std::vector<std::string>{"Next.app", "Next.app/Contents", "Next.app/Contents/Info.plist",
                                      "Next.app/Contents/Resources", "Next.app/Contents/Resources/a.txt",
                                      "Next.app/Contents/Resources/b.txt"}));

        Road second;
        EXPECT_EQ(removeWith(applications.next, applications.root, second.hook()), "no error");
        EXPECT_TRUE(second.throughPrivateFolder)
            << "the room the first bundle freed holds the private folder";
        EXPECT_EQ(applications.entriesBelow(applications.root), std::vector<std::string>{});
    }
}

// Room for the private folder but not for its record (a tmpfs with one inode left):
// the folder goes again and the bundle is deleted where it lies, so that no private
// folder is ever left without the record of what was proven.
TEST_F(DescriptorRemovalFullDiskTest, RoomForThePrivateFolderButNotItsRecordDeletesInPlace) {
    FullApplications applications(SmallFileSystem::Kind::tmpfs);
    if (test::recordSkip(applications.refusal()) || test::recordSkip(applications.disk().fill())) {
        return;
    }
    applications.disk().release();
    ASSERT_EQ(applications.disk().freeInodes(), 1u);
    Road road;
    EXPECT_EQ(removeWith(applications.bundle, applications.root, road.hook()), "no error");
    EXPECT_FALSE(test::entryExists(applications.bundle));
    EXPECT_TRUE(road.reachedAny);
    EXPECT_FALSE(road.throughPrivateFolder);
    EXPECT_TRUE(test::privateFoldersIn(applications.root).empty());
}

// In place, the proofs before each unlink stop the deletion as they do in the private
// folder, and a stop at any moment leaves the rest under the bundle's own name with
// its information file, so that the next uninstall lists it again and finishes it.
TEST_F(DescriptorRemovalFullDiskTest, WhatStaysOfABundleDeletedInPlaceKeepsItsNameAndInformationFile) {
    const std::string nameTaken = "Файл заменён или удалён другой программой перед удалением: ";
    for (const auto kind : {SmallFileSystem::Kind::ext4, SmallFileSystem::Kind::tmpfs}) {
        SCOPED_TRACE(kindName(kind));
        FullApplications applications(kind);
        if (test::recordSkip(applications.refusal()) || test::recordSkip(applications.disk().fill())) {
            continue;
        }
        const std::string& bundle = applications.bundle;
        const std::string resources = bundle + "/Contents/Resources";
        bool swapped = false;
        EXPECT_EQ(removeWith(bundle, applications.root,
                             [&](const RemovalCheckpoint& at) {
                                 if (!swapped && at.stage == Stage::beforeFinalCheck &&
                                     at.relative == "Contents/Resources/a.txt") {
                                     swapped = true;
                                     ASSERT_TRUE(test::exchange(resources + "/a.txt", applications.spare));
                                 }
                             }),
                  nameTaken + resources + "/a.txt");
        EXPECT_TRUE(swapped);
        EXPECT_TRUE(test::privateFoldersIn(applications.root).empty());
        EXPECT_EQ(test::readFile(resources + "/a.txt"), "spare") << "the object swapped in stays";
        EXPECT_EQ(test::readFile(applications.spare), std::string(3000, 'a')) << "the proven one stays too";
        EXPECT_TRUE(test::entryExists(bundle + "/Contents/Info.plist"));

        // Stopped as a kill stops it, right before the information file goes; what the
        // first deletion unlinked before its stop was given back to the filler.
        if (test::recordSkip(applications.disk().fill())) {
            continue;
        }
        EXPECT_EQ(test::stopDeletion(test::removalRequest(bundle, identifier, 501),
                                     test::scopeInside(applications.root),
                                     test::atCheckpoint(Stage::beforeUnlink, "Contents/Info.plist")),
                  "");
        EXPECT_EQ(applications.entriesBelow(bundle),
                  (std::vector<std::string>{"Contents", "Contents/Info.plist"}));
        EXPECT_TRUE(test::privateFoldersIn(applications.root).empty());
        EXPECT_EQ(removeWith(bundle, applications.root, {}), "no error");
        EXPECT_FALSE(test::entryExists(bundle));
    }
}

} // namespace
} // namespace sorvel::descriptor_removal_full_disk_test
