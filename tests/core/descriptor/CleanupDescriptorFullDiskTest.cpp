// The deletion on a file system with no room for its quarantine folder: an ext4 with
// no block left (a folder needs one) and a tmpfs with no inode left. The item is
// removed where it lies, with every proof of the quarantine's removal; nothing is
// created on the way, and the next deletion gets its quarantine again once the first
// has freed room.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/CleanupTreeFixtures.hpp>
#include <core/RemovalTestSupport.hpp>
#include <core/descriptor/CleanupDescriptor+Removal.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>
#include <support/SmallFileSystem.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_descriptor_full_disk_test {
namespace {

namespace CD = CleanupDescriptor;
using CD::ContentPolicy;
using CD::RemovalBoundary;
using CD::Snapshot;
using Stage = CD::RemovalBoundary::Stage;
using test::SmallFileSystem;

const std::string fileChanged = "Файл изменился или не прошёл безопасную проверку";
const std::string movedDuringRemoval = "Файл перемещён во время удаления";
const std::string folderMoved = "Папка перемещена во время удаления";
const std::string stoppedPrefix = "Удаление остановлено; оставшиеся данные сохранены: ";
const std::string nameTaken = "Файл заменён или удалён другой программой перед удалением: ";
const std::string substituted = "Имя подменено перед удалением, удалён другой объект: ";

const char* kindName(SmallFileSystem::Kind kind) {
    return kind == SmallFileSystem::Kind::ext4 ? "ext4 without a free block" : "tmpfs without a free inode";
}

// One small file system at "disk" in a fresh folder: the items' parent "parent", and
// beside it a canary folder and the objects a test swaps in, all made before it is
// filled, since nothing can be made afterwards.
class FullDisk {
public:
    explicit FullDisk(SmallFileSystem::Kind kind) {
        test::makeFolder(m_mount, 0755);
        m_disk = std::make_unique<SmallFileSystem>(m_mount, kind);
        if (!m_disk->refusal().empty()) {
            return;
        }
        test::makeFolder(parent, 0700);
        test::makeFolder(canary, 0755);
        test::writeFile(canary + "/keep", "canary");
    }

    const std::string& refusal() const { return m_disk->refusal(); }
    SmallFileSystem& disk() { return *m_disk; }

    // "a", then "sub" holding "f".
    void makeShapedItem(const std::string& path) const {
        test::makeFolder(path, 0755);
        test::writeFile(path + "/a", std::string(3000, 'a'));
        test::makeFolder(path + "/sub", 0755);
        test::writeFile(path + "/sub/f", std::string(3000, 'f'));
    }

    Snapshot take(const std::string& path) const {
        return CD::snapshot(URL::fileURL(path), configuration, nullptr, ContentPolicy::metadataOnly, nullptr);
    }

    test::RemovalOutcome remove(const std::string& path, const Snapshot& expected,
                                const CD::RemovalBoundaryHook& boundary = {},
                                const CleanupRecipeContext* context = nullptr,
                                std::stop_token stop = {}) const {
        return test::removalOutcome([&] {
            return CD::delete_(URL::fileURL(path), expected, configuration, context, boundary, stop);
        });
    }

    void expectCanaryIntact() const {
        EXPECT_EQ(test::treeBelow(canary), std::vector<std::string>{"keep"});
        EXPECT_EQ(test::readFile(canary + "/keep"), "canary");
    }

private:
    test::TemporaryFolder m_folder;
    const std::string m_mount = m_folder / "disk";
    std::unique_ptr<SmallFileSystem> m_disk;

public:
    const std::string parent = m_mount + "/parent";
    const std::string item = parent + "/item";
    const std::string canary = m_mount + "/canary";
    const std::string outside = m_mount + "/outside";
    // Made on the disk before it is filled, to be mounted over a folder of the item.
    const std::string bound = m_mount + "/bound";
    const CleanupConfiguration configuration = test::treeConfiguration(m_folder / "home");
};

// The stages a deletion reached, and whether it went on in place.
struct Road {
    std::set<Stage> stages;
    bool inPlace = false;
    CD::RemovalBoundaryHook hook() {
        return [this](const RemovalBoundary& boundary) {
            stages.insert(boundary.stage);
            inPlace = inPlace || boundary.inPlace;
        };
    }
};

class FullDiskRemovalTest : public test::LeakCheckedTest {};

TEST_F(FullDiskRemovalTest, RemovesFolderAndFileItemsWhereTheyLieAndTheQuarantineComesBackWithRoom) {
    struct Shape {
        const char* name;
        std::function<void(const FullDisk&, const std::string&)> build;
    };
    const std::vector<Shape> shapes{
        {"a folder tree",
         [](const FullDisk& disk, const std::string& item) {
             disk.makeShapedItem(item);
         }},
        {"a file",
         [](const FullDisk&, const std::string& item) {
             test::writeFile(item, std::string(5000, 'x'));
         }},
        {"an empty folder",
         [](const FullDisk&, const std::string& item) {
             test::makeFolder(item, 0700);
         }},
    };
    for (const auto kind : {SmallFileSystem::Kind::ext4, SmallFileSystem::Kind::tmpfs}) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(::testing::Message() << kindName(kind) << ", " << shape.name);
            FullDisk disk(kind);
            if (test::recordSkip(disk.refusal())) {
                continue;
            }
            const std::string next = disk.parent + "/next";
            shape.build(disk, disk.item);
            disk.makeShapedItem(next);
            const Snapshot expected = disk.take(disk.item);
            const Snapshot nextExpected = disk.take(next);
            if (test::recordSkip(disk.disk().fill())) {
                continue;
            }

            Road first;
            const auto outcome = disk.remove(disk.item, expected, first.hook());
            EXPECT_EQ(outcome.kind, "returned") << outcome.description;
            EXPECT_FALSE(outcome.url);
            EXPECT_FALSE(test::entryExists(disk.item));
            EXPECT_TRUE(first.inPlace);
            EXPECT_FALSE(first.stages.contains(Stage::quarantineCreated));
            EXPECT_FALSE(first.stages.contains(Stage::afterMove));
            EXPECT_EQ(test::treeBelow(disk.parent),
                      (std::vector<std::string>{"next", "next/a", "next/sub", "next/sub/f"}))
                << "nothing was created beside the item";

            Road second;
            const auto nextOutcome = disk.remove(next, nextExpected, second.hook());
            EXPECT_EQ(nextOutcome.kind, "returned") << nextOutcome.description;
            EXPECT_FALSE(second.inPlace) << "the room the first item freed holds the quarantine";
            EXPECT_TRUE(second.stages.contains(Stage::afterMove));
            EXPECT_EQ(test::treeBelow(disk.parent), std::vector<std::string>{});
            disk.expectCanaryIntact();
        }
    }
}

// The quarantine's table of changes at each moment, on the road without it: the same
// proofs catch the same changes. Until the first unlink the item is untouched and the
// error is the plain one; afterwards the remains stay in the item's own place.
TEST_F(FullDiskRemovalTest, StopsAtEveryBoundaryInPlaceAndKeepsTheRemainsWhereTheyLie) {
    enum class Change { swapFolder, addFile, replaceFile, sameMode };
    struct Case {
        Stage stage;
        std::string at;
        Change change;
        std::string kind; // "returned", "core" or "recovery"
        std::string reason;
        bool aRemoved;
        bool fRemoved;
    };
    const std::vector<Case> cases{
        // The swap changes the item's own folder, which its first proof sees.
        {Stage::beforeRemoval, "", Change::swapFolder, "core", fileChanged, false, false},
        {Stage::beforeRemoval, "", Change::addFile, "recovery", fileChanged, true, false},
        {Stage::beforeRemoval, "", Change::replaceFile, "recovery", fileChanged, true, false},
        {Stage::beforeRemoval, "", Change::sameMode, "recovery", fileChanged, true, false},
        {Stage::beforeUnlink, "a", Change::swapFolder, "recovery", fileChanged, true, false},
        {Stage::beforeUnlink, "a", Change::addFile, "recovery", fileChanged, true, false},
        {Stage::beforeUnlink, "a", Change::sameMode, "recovery", fileChanged, true, false},
        {Stage::beforeUnlink, "sub/f", Change::swapFolder, "recovery", movedDuringRemoval, true, false},
        {Stage::beforeUnlink, "sub/f", Change::addFile, "recovery", fileChanged, true, true},
        {Stage::beforeUnlink, "sub/f", Change::replaceFile, "recovery", movedDuringRemoval, true, false},
        {Stage::beforeUnlink, "sub/f", Change::sameMode, "returned", "", true, true},
        {Stage::beforeUnlink, "sub", Change::swapFolder, "recovery", movedDuringRemoval, true, true},
        {Stage::beforeUnlink, "sub", Change::addFile, "recovery", fileChanged, true, true},
        // Between the proof of the folder's name and the read of its "..".
        {Stage::folderNamed, "sub", Change::swapFolder, "recovery", folderMoved, true, false},
    };
    for (const auto kind : {SmallFileSystem::Kind::ext4, SmallFileSystem::Kind::tmpfs}) {
        for (const auto& testCase : cases) {
            SCOPED_TRACE(::testing::Message()
                         << kindName(kind) << ", stage " << static_cast<int>(testCase.stage) << " at '"
                         << testCase.at << "' change " << static_cast<int>(testCase.change));
            FullDisk disk(kind);
            if (test::recordSkip(disk.refusal())) {
                continue;
            }
            disk.makeShapedItem(disk.item);
            const std::string link = disk.outside;
            test::makeSymlink(disk.canary, link);
            const Snapshot expected = disk.take(disk.item);
            if (test::recordSkip(disk.disk().fill())) {
                continue;
            }
            bool changedTree = false;
            bool inPlace = false;
            const auto hook = [&](const RemovalBoundary& boundary) {
                inPlace = inPlace || boundary.inPlace;
                if (changedTree || boundary.stage != testCase.stage || boundary.relative != testCase.at) {
                    return;
                }
                changedTree = true;
                const std::string& item = disk.item;
                switch (testCase.change) {
                case Change::swapFolder:
                    ASSERT_TRUE(test::exchange(item + "/sub", link));
                    break;
                case Change::addFile:
                    disk.disk().release();
                    test::writeFile(item + "/sub/added", "added");
                    break;
                case Change::replaceFile:
                    disk.disk().release();
                    test::writeFile(item + "/sub/f.new", std::string(3000, 'f'));
                    std::filesystem::rename(item + "/sub/f.new", item + "/sub/f");
                    break;
                case Change::sameMode:
                    ASSERT_EQ(::chmod((item + "/sub/f").c_str(), test::permissionBits(item + "/sub/f")), 0);
                    break;
                }
            };
            const auto outcome = disk.remove(disk.item, expected, hook);
            EXPECT_TRUE(changedTree);
            EXPECT_TRUE(inPlace);
            disk.expectCanaryIntact();
            EXPECT_TRUE(test::quarantinesIn(disk.parent).empty()) << "nothing was created";
            EXPECT_EQ(outcome.kind, testCase.kind) << outcome.description;
            EXPECT_EQ(outcome.message, testCase.reason);
            if (testCase.kind == "returned") {
                EXPECT_FALSE(test::entryExists(disk.item));
                continue;
            }
            if (testCase.kind == "recovery") {
                EXPECT_EQ(outcome.description, stoppedPrefix + testCase.reason);
                EXPECT_EQ(outcome.url ? outcome.url->path() : "", disk.item)
                    << "the remains lie in the item's own place";
            }
            EXPECT_EQ(test::entryExists(disk.item + "/a"), !testCase.aRemoved);
            // Where the folder was swapped, its file lies where the link was.
            const std::string folder = testCase.change == Change::swapFolder ? link : disk.item + "/sub";
            EXPECT_EQ(test::entryExists(folder + "/f"), !testCase.fRemoved);
        }
    }
}

// The unlink by name on the road without a quarantine, where another object can be put
// into the name in the last gap: a rename over the name takes the proven object's link
// (seen before the unlink, which is not made), an exchange puts another object under
// the name (seen after the unlink, which took it). Either way nothing more goes.
TEST_F(FullDiskRemovalTest, CatchesASubstitutionRightBeforeAnUnlinkInPlace) {
    struct Case {
        const char* name;
        std::string at; // relative to the item
        bool folder;    // what is swapped in
        bool exchange;  // an exchange instead of a rename over the name
        std::vector<std::string> remains;
    };
    const std::vector<Case> cases{
        {"a file renamed over a file", "sub/f", false, false, {"sub", "sub/f"}},
        {"a folder renamed over the emptied folder", "sub", true, false, {"sub"}},
        {"a file exchanged with a file", "sub/f", false, true, {"sub"}},
        {"a folder exchanged with the emptied folder", "sub", true, true, {}},
        {"a folder exchanged with the emptied item", "", true, true, {}},
    };
    for (const auto kind : {SmallFileSystem::Kind::ext4, SmallFileSystem::Kind::tmpfs}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << kindName(kind) << ", " << c.name);
            FullDisk disk(kind);
            if (test::recordSkip(disk.refusal())) {
                continue;
            }
            disk.makeShapedItem(disk.item);
            if (c.folder) {
                test::makeFolder(disk.outside, 0755);
            } else {
                test::writeFile(disk.outside, "outside");
            }
            const Snapshot expected = disk.take(disk.item);
            if (test::recordSkip(disk.disk().fill())) {
                continue;
            }
            const std::string target = c.at.empty() ? disk.item : disk.item + "/" + c.at;
            bool swapped = false;
            const auto outcome = disk.remove(disk.item, expected, [&](const RemovalBoundary& boundary) {
                if (swapped || boundary.stage != Stage::beforeUnlinkCall || boundary.relative != c.at) {
                    return;
                }
                swapped = true;
                if (c.exchange) {
                    ASSERT_TRUE(test::exchange(target, disk.outside));
                } else {
                    ASSERT_EQ(::rename(disk.outside.c_str(), target.c_str()), 0);
                }
            });
            EXPECT_TRUE(swapped);
            EXPECT_EQ(outcome.kind, "recovery") << outcome.description;
            if (c.exchange) {
                EXPECT_EQ(outcome.message, substituted + target);
                EXPECT_TRUE(test::entryExists(disk.outside)) << "the proven object now lies outside, kept";
                EXPECT_FALSE(test::entryExists(target)) << "the swapped-in object took the unlink";
            } else {
                EXPECT_EQ(outcome.message, nameTaken + target);
                EXPECT_TRUE(test::entryExists(target)) << "the newcomer keeps the name";
            }
            if (c.at.empty()) {
                // The item's name no longer leads to the item: no place is confirmed.
                EXPECT_FALSE(outcome.url);
            } else {
                EXPECT_EQ(outcome.url ? outcome.url->path() : "", disk.item);
                if (!test::entryExists(disk.item)) {
                    ADD_FAILURE() << "the item went, and what was put into its name with it";
                } else {
                    EXPECT_EQ(test::treeBelow(disk.item), c.remains) << "nothing more is unlinked";
                }
            }
            disk.expectCanaryIntact();
        }
    }
}

// The quarantine road's races that apply where there is no quarantine: a link put in
// place of one or exchanged into its name, bytes changed under a digest, a stop
// between two unlinks, a mount put over a folder of the item or over a folder above
// it. The same proofs stop the deletion in the item's own place; what the change
// brought in is never unlinked.
TEST_F(FullDiskRemovalTest, TheQuarantineRoadsRacesAreCaughtInPlace) {
    const std::string parentChanged = "Родительская папка изменилась";
    struct Race {
        const char* name;
        ContentPolicy policy;
        // Whether the item holds a link "0-link" to the canary, listed first.
        bool withLink;
        Stage stage;
        std::string at;
        // Given the disk and the stop source; returns a refusal of the sandbox, if any.
        std::function<std::string(FullDisk&, std::stop_source&)> change;
        std::string kind;
        // Empty: the unlink took another object than the one proven at `at`.
        std::string reason;
        // What is left below the item.
        std::vector<std::string> remains;
        // Whether the remains' place is confirmed: not through a path a mount changed.
        bool confirmed = true;
        // What else the race leaves, checked before anything is unmounted.
        std::function<void(const FullDisk&)> alsoLeft = {};
    };
    const std::vector<Race> races{
        {"a link replaced by one pointing elsewhere",
         ContentPolicy::metadataOnly,
         true,
         Stage::beforeRemoval,
         "",
         [](FullDisk& disk, std::stop_source&) {
             // The other link is made before the disk is filled, beside the canary.
             EXPECT_EQ(::rename(disk.outside.c_str(), (disk.item + "/0-link").c_str()), 0);
             return std::string();
         },
         "core",
         fileChanged,
         {"0-link", "a", "sub", "sub/f"},
         true,
         [](const FullDisk& disk) {
             EXPECT_EQ(std::filesystem::read_symlink(disk.item + "/0-link").string(), disk.bound + "/f")
                 << "the new link is neither unlinked nor followed";
         }},
        {"a link exchanged into the name right before its unlink",
         ContentPolicy::metadataOnly,
         true,
         Stage::beforeUnlinkCall,
         "0-link",
         [](FullDisk& disk, std::stop_source&) {
             EXPECT_TRUE(test::exchange(disk.item + "/0-link", disk.outside));
             return std::string();
         },
         "recovery",
         "",
         {"a", "sub", "sub/f"},
         true,
         [](const FullDisk& disk) {
             EXPECT_EQ(std::filesystem::read_symlink(disk.outside).string(), disk.canary + "/keep")
                 << "the proven link now lies outside, kept";
         }},
        {"bytes changed under a digest",
         ContentPolicy::hashContents,
         false,
         Stage::beforeRemoval,
         "",
         [](FullDisk& disk, std::stop_source&) {
             disk.disk().release();
             test::writeFile(disk.item + "/sub/f", std::string(3000, 'F'));
             return std::string();
         },
         "recovery",
         fileChanged,
         {"sub", "sub/f"},
         true,
         [](const FullDisk& disk) {
             EXPECT_EQ(test::readFile(disk.item + "/sub/f"), std::string(3000, 'F'));
         }},
        {"a stop between two unlinks",
         ContentPolicy::metadataOnly,
         false,
         Stage::beforeUnlink,
         "sub/f",
         [](FullDisk&, std::stop_source& stop) {
             stop.request_stop();
             return std::string();
         },
         "recovery",
         "Операция отменена",
         {"sub", "sub/f"}},
        {"a folder mounted over a folder of the item before the removal",
         ContentPolicy::metadataOnly,
         false,
         Stage::beforeRemoval,
         "",
         [](FullDisk& disk, std::stop_source&) { return test::bindMount(disk.bound, disk.item + "/sub"); },
         "recovery",
         fileChanged,
         {"sub", "sub/f", "sub/other"}},
        {"a folder mounted over a folder of the item before its last unlink",
         ContentPolicy::metadataOnly,
         false,
         Stage::beforeUnlink,
         "sub/f",
         [](FullDisk& disk, std::stop_source&) { return test::bindMount(disk.bound, disk.item + "/sub"); },
         "recovery",
         movedDuringRemoval,
         {"sub", "sub/f", "sub/other"}},
        {"the item's parent mounted over itself",
         ContentPolicy::metadataOnly,
         false,
         Stage::beforeUnlink,
         "sub/f",
         [](FullDisk& disk, std::stop_source&) { return test::bindMount(disk.parent, disk.parent); },
         "recovery",
         parentChanged,
         {"sub", "sub/f"},
         false},
    };
    for (const auto kind : {SmallFileSystem::Kind::ext4, SmallFileSystem::Kind::tmpfs}) {
        for (const Race& race : races) {
            SCOPED_TRACE(::testing::Message() << kindName(kind) << ", " << race.name);
            FullDisk disk(kind);
            if (test::recordSkip(disk.refusal())) {
                continue;
            }
            disk.makeShapedItem(disk.item);
            test::makeFolder(disk.bound, 0755);
            test::writeFile(disk.bound + "/f", "bound");
            test::writeFile(disk.bound + "/other", "bound");
            auto context = test::toolCacheContext(disk.item);
            context.allowsSymlinkEntries = true;
            if (race.withLink) {
                test::makeSymlink(disk.canary + "/keep", disk.item + "/0-link");
                test::makeSymlink(disk.bound + "/f", disk.outside);
            }
            const Snapshot expected =
                CD::snapshot(URL::fileURL(disk.item), disk.configuration, &context, race.policy, nullptr);
            if (test::recordSkip(disk.disk().fill())) {
                continue;
            }
            std::stop_source stop;
            bool changed = false;
            bool inPlace = false;
            std::string refusal;
            const auto outcome = disk.remove(
                disk.item, expected,
                [&](const RemovalBoundary& boundary) {
                    inPlace = inPlace || boundary.inPlace;
                    if (changed || boundary.stage != race.stage || boundary.relative != race.at) {
                        return;
                    }
                    changed = true;
                    refusal = race.change(disk, stop);
                },
                &context, stop.get_token());
            if (test::recordSkip(refusal)) {
                continue;
            }
            ASSERT_TRUE(changed);
            EXPECT_TRUE(inPlace);
            EXPECT_EQ(outcome.kind, race.kind) << outcome.description;
            EXPECT_EQ(outcome.message,
                      race.reason.empty() ? substituted + disk.item + "/" + race.at : race.reason);
            if (race.kind == "recovery") {
                EXPECT_EQ(outcome.url ? outcome.url->path() : "", race.confirmed ? disk.item : "")
                    << "the remains lie in the item's own place";
            }
            EXPECT_EQ(test::treeBelow(disk.item), race.remains);
            EXPECT_EQ(test::readFile(disk.bound + "/f"), "bound");
            EXPECT_EQ(test::readFile(disk.bound + "/other"), "bound");
            if (race.alsoLeft) {
                race.alsoLeft(disk);
            }
            test::unmount(disk.item + "/sub");
            test::unmount(disk.parent);
            EXPECT_TRUE(test::quarantinesIn(disk.parent).empty()) << "nothing was created";
            disk.expectCanaryIntact();
        }
    }
}

} // namespace
} // namespace sorvel::cleanup_descriptor_full_disk_test
