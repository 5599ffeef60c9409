// The root helper's deletion on a file system with no room for its private folder: an
// ext4 with no block left (a folder needs one) and a tmpfs with no inode left. The
// bundle is deleted where it lies, with the proofs of the deletion through the private
// folder; nothing is created on the way, and the next deletion gets its private folder
// again once the first has freed room. And a file system filled after the move, so that
// what the private folder holds has no room to go back.

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <privileged/DescriptorRemoval.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <core/RemovalTestSupport.hpp>
#include <platform/BootClock.hpp>
#include <platform/ExclusiveRename.hpp>
#include <platform/SystemCall.hpp>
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

// The applications folder on an ext4 of its own, its bundle laid out before the user
// fills it, with what the user who owns the folder works with beside it: another
// bundle to exchange in, and a file for the names the user crowds the folder with
// (hard links: each takes an entry of the folder and no inode).
class CrowdedApplications {
public:
    CrowdedApplications() {
        test::makeFolder(m_mount, 0755);
        m_disk = std::make_unique<SmallFileSystem>(m_mount, SmallFileSystem::Kind::ext4);
        if (!m_disk->refusal().empty()) {
            return;
        }
        test::makeFolder(root, 0755);
        test::makeVictimBundle(bundle);
        test::makeBundle(foreign, "org.example.foreign", "Foreign");
        test::writeFile(foreign + "/marker", "foreign");
        test::writeFile(anchor, "");
    }

    const std::string& refusal() const { return m_disk->refusal(); }

    // Takes every block, then every entry of the folder's blocks that a name of the
    // bundle's length would take: such a name can be neither made nor renamed into the
    // folder afterwards. Returns why that could not be done; empty when it was.
    std::string crowd() {
        // Blocks a deletion freed count once their release is committed.
        ::sync();
        if (const std::string& refused = m_disk->fill(); !refused.empty()) {
            return refused;
        }
        const std::size_t length = std::filesystem::path(bundle).filename().string().size();
        for (int made = 0; made < 4096; ++made) {
            std::string name = std::to_string(made);
            name.insert(0, length - name.size(), 'n');
            if (::linkat(AT_FDCWD, anchor.c_str(), AT_FDCWD, (root + "/" + name).c_str(), 0) != 0) {
                return errno == ENOSPC ? "" : "a name could not be linked into the folder";
            }
            m_names.push_back(name);
        }
        return "the folder took every name";
    }

    // One name of the crowd given back: room for the bundle's own name.
    void makeRoom() {
        ASSERT_FALSE(m_names.empty());
        ASSERT_EQ(::unlink((root + "/" + m_names.back()).c_str()), 0);
        m_names.pop_back();
    }

private:
    test::TemporaryFolder m_folder;
    const std::string m_mount = m_folder / "disk";
    std::unique_ptr<SmallFileSystem> m_disk;
    std::vector<std::string> m_names;

public:
    const std::string root = m_mount + "/Applications";
    const std::string bundle = root + "/Victim.app";
    const std::string foreign = m_mount + "/Foreign.app";
    const std::string anchor = m_mount + "/anchor";
};

// The helper's clock and pauses as the test drives them: time passes only in the
// pauses and where the test moves it on.
struct RestoreTries {
    platform::BootClock::time_point now{std::chrono::hours(1000)};
    // When each try of the restore began.
    std::vector<platform::BootClock::time_point> tries;
    std::vector<std::chrono::milliseconds> pauses;

    DescriptorRemovalSeams seams(const std::function<void(const RemovalCheckpoint&)>& checkpoint) {
        DescriptorRemovalSeams seams;
        seams.clock = [this] {
            return now;
        };
        seams.sleep = [this](std::chrono::milliseconds pause) {
            pauses.push_back(pause);
            now += pause;
        };
        seams.checkpoint = [this, checkpoint](const RemovalCheckpoint& at) {
            if (at.stage == Stage::beforeRestore) {
                tries.push_back(now);
            }
            checkpoint(at);
        };
        return seams;
    }
};

// The user who owns the applications folder exchanges another bundle in as the helper
// moves the approved one, then takes every block and every entry a name could use:
// the foreign bundle cannot go back out of root's private folder. Each refused rename
// is tried again, after a pause, until the helper's deadline (at least ten seconds
// when the restore comes later), and room made meanwhile puts the foreign bundle back.
// Nothing else is done with it: nothing is deleted on the way.
TEST_F(DescriptorRemovalFullDiskTest, ARestoreWithoutRoomIsTriedAgainUntilTheHelpersDeadline) {
    using namespace std::chrono_literals;
    const std::string replaced(DescriptorRemoval::bundleReplaced);
    const struct {
        const char* name;
        // How far into the helper's 90 seconds the move comes.
        std::chrono::seconds moveAt;
        // The try before which the user gives one name back; none: never.
        std::optional<std::size_t> roomBefore;
        // How long after the first refusal the tries go on without room.
        std::chrono::seconds lasting;
    } cases[] = {
        {"room made while the helper waits", 0s, 5, 0s},
        {"no room until the deadline", 0s, std::nullopt, 90s},
        {"refused past the deadline: ten seconds more", 120s, std::nullopt, 10s},
        {"room made in those ten seconds", 120s, 3, 0s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CrowdedApplications applications;
        if (test::recordSkip(applications.refusal())) {
            continue;
        }
        RestoreTries restore;
        const auto moved = restore.now + c.moveAt;
        const DescriptorRemovalSeams seams = restore.seams([&](const RemovalCheckpoint& at) {
            if (at.stage == Stage::beforeMove) {
                ASSERT_TRUE(test::exchange(applications.bundle, applications.foreign));
            } else if (at.stage == Stage::afterMove) {
                restore.now = moved;
            } else if (at.stage == Stage::beforeRestore && restore.tries.size() == 1) {
                ASSERT_EQ(applications.crowd(), "");
            } else if (at.stage == Stage::beforeRestore && restore.tries.size() == c.roomBefore) {
                applications.makeRoom();
            }
        });
        const std::string failure = test::failureOf([&] {
            DescriptorRemoval removal(test::removalRequest(applications.bundle, identifier, 501),
                                      test::scopeInside(applications.root), true, seams);
            removal.remove();
        });
        ASSERT_GE(restore.tries.size(), 2u) << failure;
        EXPECT_EQ(restore.tries.front(), moved);
        for (const std::chrono::milliseconds pause : restore.pauses) {
            EXPECT_EQ(pause, DescriptorRemoval::restoreRetryInterval);
        }
        EXPECT_EQ(restore.pauses.size(), restore.tries.size() - 1);
        const std::vector<std::string> left = test::privateFoldersIn(applications.root);
        if (c.roomBefore) {
            EXPECT_EQ(failure, replaced);
            EXPECT_EQ(restore.tries.size(), *c.roomBefore);
            EXPECT_TRUE(left.empty());
            EXPECT_EQ(test::readFile(applications.bundle + "/marker"), "foreign") << "back under its name";
        } else {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(failure,
                      std::string(DescriptorRemoval::keptForRecovery) + left.front() + "/item. " + replaced);
            EXPECT_EQ(test::readFile(left.front() + "/item/marker"), "foreign");
            EXPECT_GE(restore.tries.back() - moved, c.lasting);
            EXPECT_LT(restore.tries.back() - moved, c.lasting + DescriptorRemoval::restoreRetryInterval);
        }
        // The approved bundle, exchanged out before the move, was never touched.
        EXPECT_EQ(test::treeBelow(applications.foreign),
                  (std::vector<std::string>{"Contents", "Contents/Info.plist", "Contents/MacOS",
                                            "Contents/MacOS/victim", "Contents/Resources",
                                            "Contents/Resources/a.txt", "Contents/Resources/b.txt"}));
    }
}

// A file system with quotas refuses a name for want of room in its owner's quota
// (EDQUOT) as a full one does (ENOSPC): the restore waits for room alike. This kernel
// keeps no quota, so the rename gives the refusals; any other refusal ends the wait.
TEST_F(DescriptorRemovalFullDiskTest, ARestoreRefusedForWantOfRoomInAQuotaIsTriedAgain) {
    const std::string replaced(DescriptorRemoval::bundleReplaced);
    const struct {
        const char* name;
        int refusal;
        bool retried;
    } cases[] = {
        {"no room in the quota", EDQUOT, true},
        {"no room on the disk", ENOSPC, true},
        {"refused otherwise", EACCES, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder;
        const std::string root = folder / "Applications";
        const std::string bundle = root + "/Victim.app";
        const std::string foreign = folder / "Foreign.app";
        test::makeFolder(root, 0755);
        test::makeVictimBundle(bundle);
        test::makeBundle(foreign, "org.example.foreign", "Foreign");
        test::writeFile(foreign + "/marker", "foreign");
        RestoreTries restore;
        // The user exchanges another bundle in as the helper moves the approved one.
        DescriptorRemovalSeams seams = restore.seams([&](const RemovalCheckpoint& at) {
            if (at.stage == Stage::beforeMove) {
                ASSERT_TRUE(test::exchange(bundle, foreign));
            }
        });
        // Three refusals, then room.
        seams.restoreRename = [&](int fromFolder, const std::string& from, int toFolder,
                                  const std::string& to) {
            if (restore.tries.size() <= 3) {
                throw platform::SystemCallError("renameat2", c.refusal, from);
            }
            platform::renameExclusive(fromFolder, from, toFolder, to);
        };
        const std::string failure = test::failureOf([&] {
            DescriptorRemoval removal(test::removalRequest(bundle, identifier, 501), test::scopeInside(root),
                                      true, seams);
            removal.remove();
        });
        const std::vector<std::string> left = test::privateFoldersIn(root);
        if (c.retried) {
            EXPECT_EQ(failure, replaced);
            EXPECT_EQ(restore.tries.size(), 4u);
            EXPECT_EQ(restore.pauses,
                      std::vector<std::chrono::milliseconds>(3, DescriptorRemoval::restoreRetryInterval));
            EXPECT_TRUE(left.empty());
            EXPECT_EQ(test::readFile(bundle + "/marker"), "foreign") << "back under its name";
        } else {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(failure,
                      std::string(DescriptorRemoval::keptForRecovery) + left.front() + "/item. " + replaced);
            EXPECT_EQ(restore.tries.size(), 1u);
            EXPECT_TRUE(restore.pauses.empty());
            EXPECT_EQ(test::readFile(left.front() + "/item/marker"), "foreign");
        }
    }
}

// A finishing that keeps what its record does not hold puts "item" back out the same
// way: without room it waits for it as long as a bundle's restore does.
TEST_F(DescriptorRemovalFullDiskTest, AFinishingWaitsForRoomToPutBackWhatItKept) {
    CrowdedApplications applications;
    if (test::recordSkip(applications.refusal())) {
        return;
    }
    ASSERT_EQ(test::stopDeletion(test::removalRequest(applications.bundle, identifier, 501),
                                 test::scopeInside(applications.root), test::atCheckpoint(Stage::afterMove)),
              "");
    const std::vector<std::string> left = test::privateFoldersIn(applications.root);
    ASSERT_EQ(left.size(), 1u);
    // What entered "item" through a descriptor kept inside the bundle.
    test::writeFile(left.front() + "/item/Contents/late", "late");

    RestoreTries restore;
    const DescriptorRemovalSeams seams = restore.seams([&](const RemovalCheckpoint& at) {
        if (at.stage != Stage::beforeRestore) {
            return;
        }
        if (restore.tries.size() == 1) {
            ASSERT_EQ(applications.crowd(), "");
        } else if (restore.tries.size() == 4) {
            applications.makeRoom();
        }
    });
    EXPECT_EQ(test::failureOf([&] {
                  DescriptorRemoval removal(test::removalRequest(left.front(), "", 501),
                                            test::scopeInside(applications.root), true, seams);
                  removal.remove();
              }),
              std::string(DescriptorRemoval::uncheckedKept) + applications.bundle + "/Contents/late");
    EXPECT_EQ(restore.tries.size(), 4u);
    EXPECT_TRUE(test::privateFoldersIn(applications.root).empty());
    EXPECT_EQ(test::treeBelow(applications.bundle), (std::vector<std::string>{"Contents", "Contents/late"}));
}

} // namespace
} // namespace sorvel::descriptor_removal_full_disk_test
