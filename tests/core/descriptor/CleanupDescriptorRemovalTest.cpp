/*
 * Exercises the deletion of an item through a private quarantine folder, driving it with a
 * boundary hook that changes the file system at chosen moments. A test builds an item, takes a
 * snapshot of it, and hands that snapshot to the deletion, which proves the item again, creates
 * the quarantine beside it, moves the item in, unlinks it entry by entry and finally removes the
 * quarantine. The ending arrives as an outcome: "core" when the deletion stopped with the item not
 * yet moved, "recovery" when it stopped later and kept what was left, "returned" when the item is
 * gone. The order matters throughout: the snapshot has to precede the change under test, and the
 * hook has to fire at one boundary only. A canary folder outside the item is compared again and
 * again to show that nothing beyond the item was touched.
 */
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/CleanupTreeFixtures.hpp>
#include <core/RemovalTestSupport.hpp>
#include <core/descriptor/CleanupDescriptor+Removal.hpp>
#include <core/model/UUID.hpp>
#include <support/AccountFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_descriptor_removal_test {
namespace {

namespace CD = CleanupDescriptor;
using CD::ContentPolicy;
using CD::RemovalBoundary;
using CD::Snapshot;
using Stage = CD::RemovalBoundary::Stage;
using test::TemporaryFolder;

// These texts are compared verbatim with the outcome's message, so rewording one in the deletion
// breaks the tests here. The distinction carries meaning: a mismatch found by the snapshot after
// the move reads differently from one found during the removal, and differently again when a name
// no longer leads to the object that was proven.
const std::string changed = "Файл изменился или не прошёл безопасную проверку";
const std::string changedDuringMove = "Файл изменился при перемещении";
const std::string movedDuringRemoval = "Файл перемещён во время удаления";
const std::string linkProtected = "Символическая ссылка защищена";
const std::string quarantineNotCreated = "Не удалось создать безопасный карантин";
const std::string stoppedPrefix = "Удаление остановлено; оставшиеся данные сохранены: ";

// A private parent folder holding the item "item", and beside it (outside the item) a
// canary folder that no deletion may ever touch.
class RemovalTest : public test::LeakCheckedTest {
protected:
    // The canary's listing is recorded last, after everything in it exists, because
    // expectCanaryIntact compares against it for the rest of the test. Tests that loop over cases
    // delete m_parent and make it again with the same 0700 mode, while the canary is built once
    // and shared by all their cases.
    void SetUp() override {
        test::makeFolder(m_parent, 0700);
        test::makeFolder(m_canary, 0755);
        test::writeFile(m_canary + "/keep", "canary");
        test::makeFolder(m_canary + "/nested", 0755);
        test::writeFile(m_canary + "/nested/keep", "canary");
        m_canaryTree = test::treeBelow(m_canary);
    }

    // The item used by most tests: a file before and one inside a folder.
    // Its modes are its own, whatever the run's umask: given to nobody, whose group
    // others share, a group-writable file would be shared.
    void makeShapedItem() const {
        // m_parent has to exist already, and no item may be left at m_item from an earlier case.
        // The expectations elsewhere depend on this shape: the deletion unlinks "a" first, then
        // "sub/f", then the emptied "sub", so a stop at "sub/f" finds "a" gone and a stop at "sub"
        // finds both files gone.
        test::makeFolder(m_item, 0755);
        test::writeFile(m_item + "/a", "first");
        test::makeFolder(m_item + "/sub", 0755);
        test::writeFile(m_item + "/sub/f", "inner");
        for (const std::string& file : {m_item + "/a", m_item + "/sub/f"}) {
            ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        }
    }

    // The result is the expected state that a later remove() is held to, so whatever a test
    // changes after this call counts as a change. A context that permits links has to be given
    // both here and to remove(), since the snapshot judges the links as well.
    Snapshot take(ContentPolicy policy = ContentPolicy::metadataOnly,
                  const CleanupRecipeContext* context = nullptr) const {
        return CD::snapshot(URL::fileURL(m_item), m_configuration, context, policy, nullptr);
    }

    // The call is wrapped in a lambda so that test::removalOutcome can run it and turn a return or
    // an exception into a value the test inspects. In the frequent form remove(take(), hook) the
    // snapshot is complete before the deletion starts, so the hook's changes always come after it.
    test::RemovalOutcome remove(const Snapshot& expected, const CD::RemovalBoundaryHook& boundary = {},
                                const CleanupRecipeContext* context = nullptr,
                                std::stop_token stop = {}) const {
        return test::removalOutcome([&] {
            return CD::delete_(URL::fileURL(m_item), expected, m_configuration, context, boundary, stop);
        });
    }

    // The shaped item afresh, with a link "0-link" listed first when asked, and the
    // context of a tool cache that accepts links inside its items.
    CleanupRecipeContext freshLinkableItem(bool withLink) const {
        // Removing the whole parent also discards quarantines that a previous case left behind,
        // which would otherwise show up in later listings. The link is named "0-link" because '0'
        // sorts before 'a': the deletion reaches it before any other entry, so a stop at the link
        // leaves "a", "sub" and "sub/f" in place. The returned context has to accompany both the
        // snapshot and the deletion.
        std::filesystem::remove_all(m_parent);
        test::makeFolder(m_parent, 0700);
        makeShapedItem();
        if (withLink) {
            test::makeSymlink(m_canary + "/keep", m_item + "/0-link");
        }
        auto context = test::toolCacheContext(m_item);
        context.allowsSymlinkEntries = true;
        return context;
    }

    // Where the item lies at a boundary: in its place before the move, in the
    // quarantine afterwards.
    std::string itemAt(const RemovalBoundary& boundary) const {
        // Hooks build their paths through this, so one change can be applied on either side of the
        // move. With a quarantine named Q, beforeMove gives parent/item, while afterMove and the
        // removal boundaries give parent/Q/item.
        const bool moved = boundary.stage != Stage::beforeQuarantine &&
                           boundary.stage != Stage::quarantineCreated && boundary.stage != Stage::beforeMove;
        return moved ? quarantineAt(boundary) + "/item" : m_item;
    }
    // The name is already known at beforeQuarantine, when the folder does not exist yet. A test
    // can therefore occupy it, or remember it, before the deletion tries to create it.
    std::string quarantineAt(const RemovalBoundary& boundary) const {
        return m_parent + "/" + boundary.quarantineName;
    }

    // The listing shows entries that were added or removed, and the two reads show bytes that were
    // altered, which a list of names would miss. One file lies directly in the canary and one a
    // level deeper, so a deletion that followed a link and descended would be noticed too.
    void expectCanaryIntact() const {
        EXPECT_EQ(test::treeBelow(m_canary), m_canaryTree);
        EXPECT_EQ(test::readFile(m_canary + "/keep"), "canary");
        EXPECT_EQ(test::readFile(m_canary + "/nested/keep"), "canary");
    }

    // The paths below are initialised from this folder, and members are initialised in the order
    // of declaration, so it has to stay above them. It is also destroyed after them.
    TemporaryFolder m_folder;
    const std::string m_parent = m_folder / "parent";
    const std::string m_item = m_parent + "/item";
    const std::string m_canary = m_folder / "canary";
    std::vector<std::string> m_canaryTree;
    CleanupConfiguration m_configuration = test::treeConfiguration(m_folder / "home");
};

// Runs undisturbed deletions, one shape after another in the same parent. No reset is needed
// between shapes, because each has to leave the parent empty, and that is checked before the next
// one is built.
TEST_F(RemovalTest, DeletesShapedTreesAndTheirQuarantine) {
    struct Shape {
        const char* name;
        std::function<void(const std::string&)> build;
        ContentPolicy policy;
    };
    // The shapes cover an item that is itself an empty folder, an item that is a plain file,
    // nesting several levels deep next to many siblings, and contents that are hashed. The policy
    // belongs to the shape because it decides whether the snapshot records hashes of the bytes or
    // metadata alone.
    const std::vector<Shape> shapes{
        {"empty folder", [](const std::string& item) { test::makeFolder(item, 0755); },
         ContentPolicy::metadataOnly},
        {"single file", [](const std::string& item) { test::writeFile(item, "alone"); },
         ContentPolicy::hashContents},
        {"deep and wide",
         [](const std::string& item) {
             test::makeFolder(item, 0700);
             test::makeFolder(item + "/a", 0755);
             test::makeFolder(item + "/a/b", 0755);
             test::makeFolder(item + "/a/b/c", 0755);
             test::writeFile(item + "/a/b/c/deep", "deep");
             test::makeFolder(item + "/empty", 0755);
             for (int index = 0; index < 40; ++index) {
                 // The sizes grow with the index: "wide-0" is empty, "wide-1" has 100 bytes and
                 // "wide-39" has 3900. An empty file therefore stands among filled ones, and no
                 // two of these files share a size.
                 test::writeFile(item + "/wide-" + std::to_string(index), std::string(index * 100, 'x'));
             }
         },
         ContentPolicy::metadataOnly},
        {"hashed contents over several chunks",
         [](const std::string& item) {
             test::makeFolder(item, 0755);
             test::writeFile(item + "/big", std::string(200'000, 'b'));
             // A file without bytes still needs a hash that matches on the second reading, so it
             // is tested next to one far larger than the rest.
             test::writeFile(item + "/empty", "");
             test::makeFolder(item + "/sub", 0755);
             test::writeFile(item + "/sub/small", "s");
         },
         ContentPolicy::hashContents},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        shape.build(m_item);
        // The deletion takes no policy argument of its own. The choice between hashing and
        // metadata reaches it through the snapshot, which is why the policy is given to take()
        // alone.
        const auto outcome = remove(take(shape.policy));
        EXPECT_EQ(outcome.kind, "returned") << outcome.description;
        // A returned outcome carries a URL only when the quarantine folder could not be removed
        // and stays behind, as a later test shows. An undisturbed deletion has nothing to name.
        EXPECT_FALSE(outcome.url);
        EXPECT_FALSE(test::entryExists(m_item));
        EXPECT_EQ(test::treeBelow(m_parent), std::vector<std::string>{}) << "no quarantine stays behind";
    }
    expectCanaryIntact();
}

TEST_F(RemovalTest, DeletesBelowASetGroupIDFolder) {
    // A folder made inside a set-group-ID folder inherits the bit on Linux; the
    // private quarantine must still come out exactly 0700.
    ASSERT_EQ(::chmod(m_parent.c_str(), 02700), 0);
    // The item is built and the snapshot taken after the parent's mode was set, so the
    // set-group-ID bit is part of the expected state and not a change made to the parent in
    // between.
    makeShapedItem();
    const auto outcome = remove(take());
    EXPECT_EQ(outcome.kind, "returned") << outcome.description;
    EXPECT_FALSE(test::entryExists(m_item));
    EXPECT_EQ(test::treeBelow(m_parent), std::vector<std::string>{}) << "no quarantine stays behind";
    expectCanaryIntact();
}

// One link leads to a folder and the other to a file, at different depths, and both targets lie in
// the canary. Following either one would empty the canary or take a file from it, so an intact
// canary together with a vanished item shows that the links themselves were unlinked.
TEST_F(RemovalTest, UnlinksPermittedLinksAndNeverTheirTargets) {
    makeShapedItem();
    test::makeSymlink(m_canary, m_item + "/to-canary");
    test::makeSymlink(m_canary + "/keep", m_item + "/sub/to-keep");
    auto context = test::toolCacheContext(m_item);
    context.allowsSymlinkEntries = true;
    const auto outcome = remove(take(ContentPolicy::metadataOnly, &context), {}, &context);
    EXPECT_EQ(outcome.kind, "returned") << outcome.description;
    EXPECT_FALSE(test::entryExists(m_item));
    expectCanaryIntact();
}

// Each change falls between the snapshot and the start of the deletion, so the first proof has to
// notice it. The outcome is "core" because the item never left its place, and there are no remains
// to point at.
TEST_F(RemovalTest, RefusesAChangedItemBeforeCreatingAnything) {
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string message;
    };
    // The mode case goes from 0644 to 0600. This gives nobody more access, yet it is refused: the
    // item has to match the snapshot, and merely being acceptable is not enough. An item that has
    // become a link is turned away for its kind, before any comparison, and so has another
    // message.
    const std::vector<Case> cases{
        {"file added", [&] { test::writeFile(m_item + "/sub/new", "new"); }, changed},
        {"mode changed", [&] { ::chmod((m_item + "/sub/f").c_str(), 0600); }, changed},
        {"item replaced by a link",
         [&] {
             std::filesystem::rename(m_item, m_folder / "moved-item");
             test::makeSymlink(m_folder / "moved-item", m_item);
         },
         "Общие, специальные и чужие файлы защищены"},
        {"parent replaced by another folder",
         [&] {
             // The same item ends up under the same path again, but inside a newly made folder.
             // The snapshot covers the parent as well, so an item that looks the same is refused
             // because of where it now lies.
             std::filesystem::rename(m_parent, m_folder / "old-parent");
             test::makeFolder(m_parent, 0700);
             std::filesystem::rename(m_folder / "old-parent/item", m_item);
         },
         // The fresh snapshot records the new folder, so the match fails first.
         changed},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The changes themselves leave "old-parent" and "moved-item" outside the parent, so
        // clearing the parent alone is not enough. Leftovers there would get in the way of the
        // renames if a case were added or the order changed.
        std::filesystem::remove_all(m_parent);
        std::filesystem::remove_all(m_folder / "old-parent");
        std::filesystem::remove_all(m_folder / "moved-item");
        test::makeFolder(m_parent, 0700);
        makeShapedItem();
        const Snapshot expected = take();
        testCase.change();
        // Listed after the change and before the deletion, so that the test's own change belongs
        // to the baseline and a difference can only come from the deletion.
        const auto before = test::treeBelow(m_parent);
        const auto outcome = remove(expected);
        EXPECT_EQ(outcome.kind, "core");
        EXPECT_EQ(outcome.message, testCase.message);
        EXPECT_EQ(test::treeBelow(m_parent), before) << "nothing is created or removed";
    }
}

// At every boundary the tree changes in one of four ways: a folder of the item is
// swapped for a link to the canary, a file is added, a file is replaced by a new
// inode, or a file is given the mode it already has (which moves only its change
// time). Before the move the change is caught by the snapshot after the move; after
// it, by the proofs of the removal.
TEST_F(RemovalTest, StopsAtEveryBoundaryAndKeepsTheRemainsInQuarantine) {
    // swapFolder and replaceFile put another object under a known name, addFile leaves the known
    // objects alone and adds one, and sameMode keeps object, mode and bytes and moves only the
    // change time. The expected reasons depend on which of these the check at hand can see.
    enum class Change { swapFolder, addFile, replaceFile, sameMode };
    struct Case {
        Stage stage;
        // For beforeUnlink: the entry about to be unlinked when the change is made.
        std::string at;
        Change change;
        // Empty when the deletion completes.
        std::string reason;
    };
    // Each row gives the stage, the entry, the change and the expected reason. Up to afterMove the
    // snapshot in the quarantine finds the change: a swapped folder is now a link, which no
    // context permits here, so it is refused as a link, while the other changes are plain
    // mismatches. The rows for "sub" leave out replaceFile and sameMode because "sub/f" is already
    // gone at that point and there is no file left to work on.
    const std::vector<Case> cases{
        {Stage::beforeQuarantine, "", Change::swapFolder, linkProtected},
        {Stage::beforeQuarantine, "", Change::addFile, changedDuringMove},
        {Stage::beforeQuarantine, "", Change::replaceFile, changedDuringMove},
        {Stage::beforeQuarantine, "", Change::sameMode, changedDuringMove},
        {Stage::beforeMove, "", Change::swapFolder, linkProtected},
        {Stage::beforeMove, "", Change::addFile, changedDuringMove},
        {Stage::beforeMove, "", Change::replaceFile, changedDuringMove},
        {Stage::beforeMove, "", Change::sameMode, changedDuringMove},
        {Stage::afterMove, "", Change::swapFolder, linkProtected},
        {Stage::afterMove, "", Change::addFile, changedDuringMove},
        {Stage::afterMove, "", Change::replaceFile, changedDuringMove},
        {Stage::afterMove, "", Change::sameMode, changedDuringMove},
        {Stage::beforeRemoval, "", Change::swapFolder, changed},
        {Stage::beforeRemoval, "", Change::addFile, changed},
        {Stage::beforeRemoval, "", Change::replaceFile, changed},
        {Stage::beforeRemoval, "", Change::sameMode, changed},
        // Before the first unlink: the rest of the tree is checked when it is reached.
        {Stage::beforeUnlink, "a", Change::swapFolder, changed},
        {Stage::beforeUnlink, "a", Change::addFile, changed},
        {Stage::beforeUnlink, "a", Change::replaceFile, changed},
        {Stage::beforeUnlink, "a", Change::sameMode, changed},
        // At the last moment before "sub/f" goes: its folder and the file itself are
        // proven again; the same mode leaves the file what it was, so it goes.
        {Stage::beforeUnlink, "sub/f", Change::swapFolder, movedDuringRemoval},
        {Stage::beforeUnlink, "sub/f", Change::addFile, changed},
        {Stage::beforeUnlink, "sub/f", Change::replaceFile, movedDuringRemoval},
        {Stage::beforeUnlink, "sub/f", Change::sameMode, ""},
        // Before the emptied folder goes.
        {Stage::beforeUnlink, "sub", Change::swapFolder, movedDuringRemoval},
        {Stage::beforeUnlink, "sub", Change::addFile, changed},
    };
    // The link lies outside the parent, so clearing the parent does not remove it. After a swap
    // this name holds the item's real folder, not a link, and has to be cleared recursively before
    // the link can be made again for the next row.
    const std::string link = m_folder / "swap-link";
    for (const auto& testCase : cases) {
        SCOPED_TRACE(::testing::Message() << "stage " << static_cast<int>(testCase.stage) << " at '"
                                          << testCase.at << "' change " << static_cast<int>(testCase.change));
        std::filesystem::remove_all(m_parent);
        std::filesystem::remove_all(link);
        test::makeFolder(m_parent, 0700);
        makeShapedItem();
        test::makeSymlink(m_canary, link);
        const Snapshot expected = take();

        bool changedTree = false;
        const auto hook = [&](const RemovalBoundary& boundary) {
            // The flag keeps the change to one occurrence, which matters above all for swapFolder:
            // a second exchange would put the folder back and hide the first. The relative path is
            // empty at stages that concern no single entry, and so equals the empty string in
            // those rows.
            if (changedTree || boundary.stage != testCase.stage || boundary.relative != testCase.at) {
                return;
            }
            changedTree = true;
            const std::string item = itemAt(boundary);
            switch (testCase.change) {
            case Change::swapFolder:
                ASSERT_TRUE(test::exchange(item + "/sub", link));
                break;
            case Change::addFile:
                test::writeFile(item + "/sub/added", "added");
                break;
            case Change::replaceFile:
                // The new file has the same bytes and is renamed over the old one, so the name,
                // the length and the contents agree with the snapshot. What differs is the object
                // behind the name, and the deletion has to notice this even though the snapshot
                // recorded no hashes.
                test::writeFile(item + "/sub/f.new", "inner");
                std::filesystem::rename(item + "/sub/f.new", item + "/sub/f");
                break;
            case Change::sameMode:
                ASSERT_EQ(::chmod((item + "/sub/f").c_str(), test::permissionBits(item + "/sub/f")), 0);
                break;
            }
        };
        const auto outcome = remove(expected, hook);
        // Without this a row whose boundary was never reached would be an undisturbed deletion,
        // and a row that expects completion would then pass without testing anything.
        EXPECT_TRUE(changedTree);
        expectCanaryIntact();
        EXPECT_FALSE(test::entryExists(m_item)) << "the item is never moved back";
        if (testCase.reason.empty()) {
            EXPECT_EQ(outcome.kind, "returned") << outcome.description;
            EXPECT_EQ(test::treeBelow(m_parent), std::vector<std::string>{});
            continue;
        }
        EXPECT_EQ(outcome.kind, "recovery") << outcome.description;
        EXPECT_EQ(outcome.message, testCase.reason);
        // The description is exactly the prefix and the reason, with nothing after them. A further
        // sentence is added only when the place of the remains could not be confirmed, which is
        // not so in these rows.
        EXPECT_EQ(outcome.description, stoppedPrefix + testCase.reason);
        const auto quarantines = test::quarantinesIn(m_parent);
        ASSERT_EQ(quarantines.size(), 1u);
        const std::string remains = m_parent + "/" + quarantines.front() + "/item";
        ASSERT_TRUE(outcome.url);
        EXPECT_EQ(outcome.url->path(), remains);
        EXPECT_TRUE(test::entryExists(remains + "/sub"));
        // Only what was proven was removed: "sub/f" went only where its own final proof
        // passed before the change could be seen.
        const bool fileRemoved =
            testCase.stage == Stage::beforeUnlink &&
            (testCase.at == "sub" || (testCase.at == "sub/f" && testCase.change == Change::addFile));
        // After a swap the path "sub/f" in the remains would lead through the link into the
        // canary, so the item's file has to be looked for under the link's old name. A swap at "a"
        // expects it there, since nothing was unlinked yet. A swap at "sub" expects it gone,
        // because "sub/f" was rightly removed before the change.
        if (testCase.change == Change::swapFolder) {
            // The item's folder now lies where the link was; it is the item's data, kept.
            EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(link)));
            EXPECT_TRUE(std::filesystem::is_symlink(remains + "/sub"));
            EXPECT_EQ(test::entryExists(link + "/f"), !fileRemoved);
        } else {
            EXPECT_EQ(test::entryExists(remains + "/sub/f"), !fileRemoved);
        }
    }
}

// A mount puts foreign contents under a name of the item without changing any entry on disk. The
// bound folder holds its own "f", the same name as the item's file, so a deletion that went by
// names alone would unlink the wrong one.
TEST_F(RemovalTest, NeverUnlinksBelowAFolderBoundIntoTheItem) {
    const std::string bound = m_folder / "bound";
    struct Case {
        const char* name;
        std::optional<Stage> stage; // absent: mounted before the deletion starts
        std::string at;
        std::string kind;
        std::string message;
    };
    // A mount that exists before the start is refused by the first proof, with the item still in
    // its place. One made later finds the item in the quarantine and ends in a recovery. In the
    // last case "sub" is already open and "sub/f" is about to go, so the folder's name no longer
    // leads to the folder that is held.
    const std::vector<Case> cases{
        {"before the deletion", std::nullopt, "", "core", "Общие, специальные и чужие файлы защищены"},
        {"before the removal", Stage::beforeRemoval, "", "recovery", changed},
        {"before the last unlink inside the folder", Stage::beforeUnlink, "sub/f", "recovery",
         movedDuringRemoval},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::filesystem::remove_all(m_parent);
        test::makeFolder(m_parent, 0700);
        makeShapedItem();
        std::filesystem::remove_all(bound);
        test::makeFolder(bound, 0755);
        test::writeFile(bound + "/f", "bound");
        test::writeFile(bound + "/other", "bound");
        const Snapshot expected = take();

        // The path serves three purposes: it says where to unmount later, it keeps the hook from
        // mounting twice, and in the first case, where it is set before the deletion, it turns the
        // hook off altogether.
        std::string mounted;
        std::string refusal;
        if (!testCase.stage) {
            mounted = m_item + "/sub";
            refusal = test::bindMount(bound, mounted);
        }
        const auto hook = [&](const RemovalBoundary& boundary) {
            if (!mounted.empty() || boundary.stage != testCase.stage || boundary.relative != testCase.at) {
                return;
            }
            mounted = itemAt(boundary) + "/sub";
            refusal = test::bindMount(bound, mounted);
        };
        const auto outcome = remove(expected, hook);
        // This has to come before the expectations: after a refusal no mount was in the way and
        // the deletion simply ran through. The skip ends the whole test, including the cases that
        // are still to come.
        if (!refusal.empty()) {
            GTEST_SKIP() << "the sandbox refused a bind mount: " << refusal;
        }
        EXPECT_EQ(outcome.kind, testCase.kind) << outcome.description;
        EXPECT_EQ(outcome.message, testCase.message);
        EXPECT_EQ(test::readFile(bound + "/f"), "bound");
        EXPECT_EQ(test::readFile(bound + "/other"), "bound");
        // The mount has to go before the next case clears the parent, since a recursive removal
        // would otherwise pass through it into the bound folder. The listing afterwards is read at
        // the bound folder's own path and shows that both of its files survived.
        test::unmount(mounted);
        EXPECT_EQ(test::treeBelow(bound), (std::vector<std::string>{"f", "other"}));
        expectCanaryIntact();
    }
}

// Group write of the user's own group is the user's, until an access list lets
// another user in: one set after the scan, or at the last moment before an unlink,
// keeps the item, whose mode does not change (the list's mask is the group's rw).
TEST_F(RemovalTest, AnAccessListSetAfterTheScanKeepsTheItem) {
    // The substituted account records make the result independent of the machine's real accounts.
    // They declare the running user's group to have no other members, which is what lets a
    // group-writable file pass as the user's own at first. The override object has to live until
    // the end of the test, because the snapshots and the deletions consult the accounts.
    platform::AccountRecords records;
    records.complete = true;
    records.users = {{.name = "root", .uid = ::getuid(), .gid = ::getgid(), .groups = {}}};
    records.groups = {{.name = "own", .gid = ::getgid(), .members = {}}};
    const platform::AccountDatabaseOverride database(std::make_shared<test::ListedAccounts>(records));
    const std::string listed =
        "Список управления доступом (ACL) может разрешать изменять объект другим пользователям";
    // The first round sets the list between the snapshot and the deletion, and the second at the
    // boundary before "a" is unlinked. The same change therefore meets the opening proof once and
    // the entry's final proof once, and the two endings differ accordingly.
    for (const bool atTheUnlink : {false, true}) {
        SCOPED_TRACE(atTheUnlink ? "at the unlink" : "after the scan");
        std::filesystem::remove_all(m_parent);
        test::makeFolder(m_parent, 0700);
        makeShapedItem();
        // Mode 0664 is needed for the comparison of modes to stay silent. The mask of the new list
        // takes the place of the group bits, and with read and write already there the visible
        // mode remains 0664, as the expectation below confirms.
        ASSERT_EQ(::chmod((m_item + "/a").c_str(), 0664), 0);
        const Snapshot expected = take();
        const std::string file = m_item + "/a";
        if (!atTheUnlink) {
            SORVEL_SKIP_IF_REFUSED(test::giveAccessListOfAUser(file, test::groupPeerID));
            ASSERT_EQ(test::permissionBits(file), 0664u) << "the mode is as it was";
        }
        std::string refusal;
        const auto outcome = remove(expected, [&](const RemovalBoundary& boundary) {
            // The string holds three states: empty means not tried yet, "set" means the list is in
            // place, and anything else is the reason it was refused. The check for empty also
            // keeps the hook from running a second time.
            if (atTheUnlink && boundary.stage == Stage::beforeUnlink && refusal.empty() &&
                boundary.relative == "a") {
                refusal = test::giveAccessListOfAUser(itemAt(boundary) + "/a", test::groupPeerID);
                refusal = refusal.empty() ? "set" : refusal;
            }
        });
        if (atTheUnlink && refusal != "set") {
            SORVEL_SKIP_IF_REFUSED(refusal);
        }
        // Found by the opening proof, the list is reported by its own message, and the file can
        // still be read at its original path. The second round instead expects the text for
        // altered rights, and finds the file in the quarantine.
        if (!atTheUnlink) {
            EXPECT_EQ(outcome.kind, "core");
            EXPECT_EQ(outcome.message, listed);
            EXPECT_EQ(test::readFile(file), "first") << "nothing moved";
            continue;
        }
        // The entry's final proof sees the change: what is left stays in the quarantine.
        EXPECT_EQ(outcome.kind, "recovery");
        EXPECT_EQ(outcome.message, "Права или владелец файла изменились");
        const std::vector<std::string> quarantines = test::quarantinesIn(m_parent);
        ASSERT_EQ(quarantines.size(), 1u);
        EXPECT_EQ(test::readFile(m_parent + "/" + quarantines.front() + "/item/a"), "first");
    }
    expectCanaryIntact();
}

// Shows two ways for a parent without write permission to end the deletion. If the bit goes after
// the item was proven, creating the quarantine fails; if it is missing from the start, the proof
// of the parent fails. In both the item stays complete and no quarantine is left.
TEST_F(RemovalTest, LeavesTheItemWhenTheQuarantineCannotBeCreated) {
    // Root ignores permission bits: the parent belongs to nobody, who runs the deletion.
    ASSERT_EQ(::chmod(m_folder.path().c_str(), 0755), 0);
    makeShapedItem();
    // The parent and each entry of the item are handed over, since the deletion protects files
    // that belong to someone else. An item of mixed ownership would be refused for that reason,
    // before the missing write bit mattered.
    for (const auto& path : {m_parent, m_item, m_item + "/a", m_item + "/sub", m_item + "/sub/f"}) {
        SORVEL_SKIP_IF_REFUSED(test::giveToUnprivileged(path));
    }
    // The body reports through its returned string and not through expectations: an empty string
    // means that both halves passed, and otherwise the text tells which half failed and with what
    // outcome.
    const std::string verdict = test::runUnprivileged([&]() -> std::string {
        const auto tree = test::treeBelow(m_item);
        // The parent loses its write bit once the item has been proven.
        const auto lateOutcome = remove(take(), [&](const RemovalBoundary& boundary) {
            if (boundary.stage == Stage::beforeQuarantine) {
                ::chmod(m_parent.c_str(), 0500);
            }
        });
        if (lateOutcome.kind != "core" || lateOutcome.message != quarantineNotCreated) {
            return "late: " + lateOutcome.kind + " " + lateOutcome.description;
        }
        if (test::treeBelow(m_item) != tree || !test::quarantinesIn(m_parent).empty()) {
            return "late: the item or the parent changed";
        }
        // A parent that is not writable when the deletion starts fails the proof.
        ::chmod(m_parent.c_str(), 0700);
        // The parent has to be writable again first, because the hook of the first half left it at
        // 0500. The snapshot is taken at 0700 and the bit is removed before the call, so the
        // deletion meets a parent that is already unusable when it begins.
        const Snapshot expected = take();
        ::chmod(m_parent.c_str(), 0500);
        const auto earlyOutcome = remove(expected);
        if (earlyOutcome.kind != "core" ||
            earlyOutcome.message != "Родительская папка общая, недоступна или изменилась") {
            return "early: " + earlyOutcome.kind + " " + earlyOutcome.description;
        }
        if (test::treeBelow(m_item) != tree || !test::quarantinesIn(m_parent).empty()) {
            return "early: the item or the parent changed";
        }
        return {};
    });
    EXPECT_EQ(verdict, "");
}

TEST_F(RemovalTest, RefusesAQuarantineThatIsNotPrivateToTheUser) {
    // Each change is made right after the quarantine folder was created and before it
    // is opened; the item must stay in its place. Without the proof of the folder the
    // first change is only caught later under another text, and the other two let the
    // deletion go on into a folder that is not the user's private one.
    const std::string elsewhere = m_folder / "elsewhere";
    struct Case {
        const char* name;
        std::function<std::string(const std::string& quarantine)> change;
    };
    // Each change returns an empty string when it was applied, or the reason it was refused. The
    // mounted folder is itself 0700 and belongs to the user, so looking at mode and owner would
    // not tell it from the quarantine; only its identity does.
    const std::vector<Case> cases{
        {"readable by others",
         [](const std::string& quarantine) {
             EXPECT_EQ(::chmod(quarantine.c_str(), 0755), 0);
             return std::string();
         }},
        {"given to another user",
         [](const std::string& quarantine) {
             return test::giveToOwner(quarantine, test::nobodyID(), test::nobodyID());
         }},
        {"another private folder of the user mounted over it",
         [&](const std::string& quarantine) {
             return test::bindMount(elsewhere, quarantine);
         }},
    };
    // The reason is kept outside the loop so that a refused case does not hide the others. They
    // are still run and checked, and the test is reported as skipped only at the end. If more than
    // one case is refused, the last reason is shown.
    std::string refusal;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::filesystem::remove_all(m_parent);
        std::filesystem::remove_all(elsewhere);
        test::makeFolder(m_parent, 0700);
        test::makeFolder(elsewhere, 0700);
        makeShapedItem();
        const auto tree = test::treeBelow(m_item);
        std::string quarantine;
        std::string refused;
        const auto outcome = remove(take(), [&](const RemovalBoundary& boundary) {
            if (boundary.stage == Stage::quarantineCreated) {
                quarantine = quarantineAt(boundary);
                refused = testCase.change(quarantine);
            }
        });
        if (!refused.empty()) {
            refusal = refused;
            continue;
        }
        // Called for each case that was not refused, although only one of them mounts anything. It
        // has to happen before the parent is cleared for the next case, so that the recursive
        // removal does not enter the folder mounted there.
        test::unmount(quarantine);
        EXPECT_FALSE(quarantine.empty());
        EXPECT_EQ(outcome.kind, "core") << outcome.description;
        EXPECT_EQ(outcome.message, "Небезопасный карантин");
        EXPECT_EQ(test::treeBelow(m_item), tree) << "the item stays in its place";
        // An empty folder here shows that the item was not moved through the mount into the other
        // folder, which an unchanged item alone would suggest but not prove.
        EXPECT_EQ(test::treeBelow(elsewhere), std::vector<std::string>{});
        expectCanaryIntact();
    }
    SORVEL_SKIP_IF_REFUSED(refusal);
}

TEST_F(RemovalTest, NeverReusesANameAlreadyPresent) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> occupy;
    };
    // The first occupant is the hardest to tell apart: an empty folder with mode 0700, just like
    // the one the deletion would make. It still has to be refused, because a folder the deletion
    // did not create itself may be in use by someone else.
    const std::vector<Case> cases{
        {"an empty private folder",
         [](const std::string& path) {
             test::makeFolder(path, 0700);
         }},
        {"a folder with data",
         [](const std::string& path) {
             test::makeFolder(path, 0700);
             test::writeFile(path + "/item", "someone else's");
         }},
        {"a link to the canary",
         [&](const std::string& path) {
             test::makeSymlink(m_canary, path);
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::filesystem::remove_all(m_parent);
        test::makeFolder(m_parent, 0700);
        makeShapedItem();
        const auto tree = test::treeBelow(m_item);
        std::string occupied;
        const auto outcome = remove(take(), [&](const RemovalBoundary& boundary) {
            if (boundary.stage == Stage::beforeQuarantine) {
                occupied = quarantineAt(boundary);
                testCase.occupy(occupied);
            }
        });
        EXPECT_EQ(outcome.kind, "core");
        EXPECT_EQ(outcome.message, quarantineNotCreated);
        EXPECT_EQ(test::treeBelow(m_item), tree) << "the item stays in its place";
        EXPECT_TRUE(test::entryExists(occupied));
        // Only the second case has a file at this path. An empty folder has none, and with the
        // link the path leads into the canary, which holds no entry called "item", so the read is
        // skipped in both.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(occupied + "/item"))) {
            EXPECT_EQ(test::readFile(occupied + "/item"), "someone else's");
        }
        expectCanaryIntact();
    }
}

// Provokes a stop by adding a file in the quarantine, then deletes a new item at the same path.
// The second deletion has to make a quarantine of its own and leave the first, which may hold the
// only copy of someone's data, exactly as it was.
TEST_F(RemovalTest, AStoppedQuarantineIsNeverReused) {
    makeShapedItem();
    const auto stopped = remove(take(), [&](const RemovalBoundary& boundary) {
        if (boundary.stage == Stage::beforeRemoval) {
            test::writeFile(itemAt(boundary) + "/late", "late");
        }
    });
    ASSERT_EQ(stopped.kind, "recovery") << stopped.description;
    const auto first = test::quarantinesIn(m_parent);
    ASSERT_EQ(first.size(), 1u);
    const auto remains = test::treeBelow(m_parent + "/" + first.front());

    // The item can be built again under the same path because the stopped deletion had already
    // moved the first one away and does not move it back.
    makeShapedItem();
    std::string second;
    // The hook only records the name. It overwrites the value at every boundary, so the last one
    // seen remains, and that is enough because it is compared with the first quarantine after the
    // deletion has ended.
    const auto outcome =
        remove(take(), [&](const RemovalBoundary& boundary) { second = boundary.quarantineName; });
    EXPECT_EQ(outcome.kind, "returned") << outcome.description;
    EXPECT_NE(second, first.front());
    EXPECT_EQ(test::quarantinesIn(m_parent), first);
    EXPECT_EQ(test::treeBelow(m_parent + "/" + first.front()), remains);

    // The name is the prefix and an upper-case UUID.
    const std::string uuid = second.substr(CD::quarantinePrefix.size());
    ASSERT_TRUE(second.starts_with(CD::quarantinePrefix));
    ASSERT_TRUE(UUID::parse(uuid));
    // Parsing the name's tail and writing it out again has to give the same characters. A UUID in
    // another spelling, such as lower case, would parse but fail this comparison.
    EXPECT_EQ(UUID::parse(uuid)->string(), uuid);
}

// The destination name is taken at the last boundary before the move. The outcome is "core"
// although the quarantine exists by then, because what counts is that the item has not left its
// place. The planted link is still there afterwards, neither replaced nor tidied away.
TEST_F(RemovalTest, AnEntryAlreadyInTheQuarantineIsNeverReplaced) {
    makeShapedItem();
    const auto tree = test::treeBelow(m_item);
    std::string quarantine;
    const auto outcome = remove(take(), [&](const RemovalBoundary& boundary) {
        if (boundary.stage == Stage::beforeMove) {
            quarantine = quarantineAt(boundary);
            test::makeSymlink(m_canary, quarantine + "/item");
        }
    });
    EXPECT_EQ(outcome.kind, "core");
    EXPECT_EQ(outcome.message, "Не удалось переместить файл в карантин");
    EXPECT_EQ(test::treeBelow(m_item), tree);
    EXPECT_TRUE(std::filesystem::is_symlink(quarantine + "/item"));
    expectCanaryIntact();
}

// The extra file keeps the quarantine folder from being removed, since a folder has to be empty
// for that. The item is gone by then, so this counts as a success that names the folder left
// behind, and the foreign file in it is not deleted to force the matter.
TEST_F(RemovalTest, ReturnsTheQuarantineWhenOnlyItsRemovalFails) {
    makeShapedItem();
    std::string quarantine;
    const auto outcome = remove(take(), [&](const RemovalBoundary& boundary) {
        if (boundary.stage == Stage::beforeQuarantineRemoval) {
            quarantine = quarantineAt(boundary);
            test::writeFile(quarantine + "/late", "late");
        }
    });
    EXPECT_EQ(outcome.kind, "returned") << outcome.description;
    ASSERT_TRUE(outcome.url);
    EXPECT_EQ(outcome.url->path(), quarantine);
    EXPECT_EQ(test::treeBelow(quarantine), std::vector<std::string>{"late"});
}

// The counterpart of the previous test: here it is the proof of the quarantine that fails, not its
// removal. A folder whose mode went from 0700 to 0755 is no longer the private one, so the
// deletion reports a recovery even though the item itself is gone.
TEST_F(RemovalTest, AFailureAfterTheItemIsGoneNamesTheQuarantine) {
    makeShapedItem();
    std::string quarantine;
    const auto outcome = remove(take(), [&](const RemovalBoundary& boundary) {
        if (boundary.stage == Stage::beforeQuarantineRemoval) {
            quarantine = quarantineAt(boundary);
            ASSERT_EQ(::chmod(quarantine.c_str(), 0755), 0);
        }
    });
    EXPECT_EQ(outcome.kind, "recovery") << outcome.description;
    EXPECT_EQ(outcome.message, "Права карантина изменились");
    ASSERT_TRUE(outcome.url) << "the item is gone, so the quarantine folder is named";
    EXPECT_EQ(outcome.url->path(), quarantine);
}

// The stop is requested at the boundary before "a", and "a" survives. The request is therefore
// noticed between that boundary and the unlink itself, not only when the next entry is reached.
// Since the move is already done, cancelling ends in a recovery that keeps the three entries.
TEST_F(RemovalTest, CancellationStopsAtTheNextEntry) {
    makeShapedItem();
    std::stop_source source;
    const auto outcome = remove(
        take(),
        [&](const RemovalBoundary& boundary) {
            if (boundary.stage == Stage::beforeUnlink && boundary.relative == "a") {
                source.request_stop();
            }
        },
        nullptr, source.get_token());
    EXPECT_EQ(outcome.kind, "recovery");
    EXPECT_EQ(outcome.message, "Операция отменена");
    const auto quarantines = test::quarantinesIn(m_parent);
    ASSERT_EQ(quarantines.size(), 1u);
    EXPECT_EQ(test::treeBelow(m_parent + "/" + quarantines.front() + "/item"),
              (std::vector<std::string>{"a", "sub", "sub/f"}));
}

TEST_F(RemovalTest, KeepsAHashedFileWhoseBytesChanged) {
    makeShapedItem();
    const auto outcome = remove(take(ContentPolicy::hashContents), [&](const RemovalBoundary& boundary) {
        if (boundary.stage == Stage::beforeRemoval) {
            // The new text has the same five bytes in length as "inner", so the size gives nothing
            // away. The changed bytes have to remain readable at the place the error names.
            test::writeFile(itemAt(boundary) + "/sub/f", "INNER");
        }
    });
    EXPECT_EQ(outcome.kind, "recovery");
    EXPECT_EQ(outcome.message, changed);
    ASSERT_TRUE(outcome.url);
    EXPECT_EQ(test::readFile(outcome.url->path() + "/sub/f"), "INNER");
}

TEST_F(RemovalTest, RefusesAnItemWhoseQuarantinedPathWouldBeTooLong) {
    // The item's path fits the limit; with the quarantine folder and "item" added it
    // would not. It must stay where it is, and nothing may be created beside it.
    std::string deep = m_parent;
    // Each round adds a slash and at most 200 characters, which keeps every component below the
    // usual limit of 255. From a parent of 60 characters the lengths run 261, 462, 663, 864, and
    // the last round adds 1 + 136 to reach 1001. The item then has 1003 characters, within 1023,
    // while a slash, the prefix, a UUID of 36 characters and "/item" push the quarantined path
    // beyond it.
    while (deep.size() < 980) {
        deep += "/" + std::string(std::min<std::size_t>(200, 1000 - deep.size()), 'd');
        test::makeFolder(deep, 0700);
    }
    const std::string item = deep + "/x";
    ASSERT_LE(item.size(), 1023u);
    ASSERT_GT((deep + "/" + std::string(CD::quarantinePrefix) + UUID::random().string() + "/item").size(),
              1023u);
    test::writeFile(item, "kept");
    const Snapshot expected =
        CD::snapshot(URL::fileURL(item), m_configuration, nullptr, ContentPolicy::metadataOnly, nullptr);
    bool reached = false;
    // take() and remove() work on m_item only, so this item at another path needs the calls
    // spelled out.
    const auto outcome = test::removalOutcome([&] {
        return CD::delete_(URL::fileURL(item), expected, m_configuration, nullptr,
                           [&](const RemovalBoundary&) { reached = true; });
    });
    EXPECT_EQ(outcome.kind, "core") << outcome.description;
    EXPECT_EQ(outcome.message, "Путь в карантине был бы слишком длинным");
    // The flag would be set at the very first boundary, which comes before the quarantine is
    // created. That it stays false shows the length is worked out ahead of the first change to the
    // disk.
    EXPECT_FALSE(reached) << "refused before the quarantine is made";
    EXPECT_EQ(test::readFile(item), "kept");
    EXPECT_EQ(test::treeBelow(deep), std::vector<std::string>{"x"});
}

// A link replaced after the move by one pointing elsewhere: the new link is not the
// one proven, so it is neither unlinked nor followed, and nothing after it goes.
TEST_F(RemovalTest, ALinkReplacedByOnePointingElsewhereIsNeverUnlinked) {
    const std::string outside = m_folder / "outside";
    auto context = freshLinkableItem(true);
    std::string quarantine;
    const auto outcome = remove(
        take(ContentPolicy::metadataOnly, &context),
        [&](const RemovalBoundary& boundary) {
            if (boundary.stage == Stage::beforeRemoval && quarantine.empty()) {
                quarantine = quarantineAt(boundary);
                test::makeSymlink(m_canary + "/nested/keep", outside);
                // The rename acts on the link itself and replaces the old one in a single step, so
                // the name is never absent. The new link also points to a file in the canary, so
                // following it would be noticed there.
                ASSERT_EQ(::rename(outside.c_str(), (quarantine + "/item/0-link").c_str()), 0);
            }
        },
        &context);
    ASSERT_FALSE(quarantine.empty());
    EXPECT_EQ(outcome.kind, "recovery") << outcome.description;
    EXPECT_EQ(outcome.message, changed);
    // The link is the first entry to be reached, so a stop at it has to leave the rest of the item
    // complete.
    for (const char* remaining : {"a", "sub", "sub/f"}) {
        EXPECT_TRUE(test::entryExists(quarantine + "/item/" + remaining)) << remaining;
    }
    EXPECT_EQ(std::filesystem::read_symlink(quarantine + "/item/0-link").string(), m_canary + "/nested/keep");
    expectCanaryIntact();
}

// Between an entry's last proof and its unlink another object is renamed into its
// name: the unlink removes that object, which cannot be prevented on Linux, but the
// deletion must see it through the held descriptor and stop at once instead of
// reporting success or unlinking anything more.
TEST_F(RemovalTest, StopsWhenTheUnlinkRemovedAnObjectSwappedIntoTheName) {
    const std::string outside = m_folder / "outside";
    struct Case {
        const char* name;
        std::string at;
        std::function<void(const std::string&)> swap; // given the quarantined item
        std::vector<std::string> remains;             // below the quarantined item
    };
    // The expected remains follow from the order of unlinking. At "sub/f" the file "a" is already
    // gone, so "sub" alone is left; at "sub" nothing is left below the item; at "0-link" nothing
    // else has been touched. An entry missing beyond these would mean that the deletion went on
    // after the substitution.
    const std::vector<Case> cases{
        {"a file",
         "sub/f",
         [&](const std::string& item) {
             test::writeFile(outside, "outside");
             ASSERT_TRUE(test::exchange(item + "/sub/f", outside));
         },
         {"sub"}},
        {"a folder",
         "sub",
         [&](const std::string& item) {
             test::makeFolder(outside, 0755);
             ASSERT_TRUE(test::exchange(item + "/sub", outside));
         },
         {}},
        // Named to come first, before anything else of the item is removed.
        {"a link",
         "0-link",
         [&](const std::string& item) {
             test::makeSymlink(m_canary + "/keep", outside);
             ASSERT_TRUE(test::exchange(item + "/0-link", outside));
         },
         {"a", "sub", "sub/f"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(outside);
        auto context = freshLinkableItem(c.at == "0-link");
        std::string quarantine;
        const auto outcome = remove(
            take(ContentPolicy::metadataOnly, &context),
            [&](const RemovalBoundary& boundary) {
                // This boundary lies after beforeUnlink and directly before the call, so the
                // entry's name has already been proven when the swap happens. Swapping at
                // beforeUnlink would be caught by that proof and would end with another message.
                if (boundary.stage == Stage::beforeUnlinkCall && boundary.relative == c.at &&
                    quarantine.empty()) {
                    quarantine = quarantineAt(boundary);
                    c.swap(quarantine + "/item");
                }
            },
            &context);
        ASSERT_FALSE(quarantine.empty());
        EXPECT_EQ(outcome.kind, "recovery") << outcome.description;
        EXPECT_EQ(outcome.message,
                  "Имя подменено перед удалением, удалён другой объект: " + quarantine + "/item/" + c.at);
        // The named place is the quarantined item, not the entry that was swapped: the remains as
        // a whole are what the user has to find, while the entry appears in the message.
        ASSERT_TRUE(outcome.url);
        EXPECT_EQ(outcome.url->path(), quarantine + "/item");
        EXPECT_FALSE(test::entryExists(quarantine + "/item/" + c.at)) << "the swapped-in object went";
        EXPECT_TRUE(test::entryExists(outside)) << "the proven object now lies outside, kept";
        auto left = test::treeBelow(quarantine + "/item");
        EXPECT_EQ(left, c.remains) << "nothing is unlinked after the substitution";
        expectCanaryIntact();
    }
}

// A rename over the entry's name in the same gap takes the proven object's last link
// itself, so after the unlink it would read "no link" as proven: the deletion must see
// the drop right before the call, unlink nothing and leave the newcomer in its place.
TEST_F(RemovalTest, StopsBeforeTheUnlinkWhenARenameOverTookTheName) {
    const std::string outside = m_folder / "outside";
    struct Case {
        const char* name;
        std::string at; // relative to the item; "-" for the quarantine folder itself
        std::function<void()> make;
        std::vector<std::string> remains; // below the quarantined item
    };
    // In contrast to an exchange, a rename over the name destroys the object that was there. For
    // the two folder cases this works only because the target is empty by then, as a folder cannot
    // be renamed over one that still has entries. The newcomer survives, so the entry itself is
    // listed among the remains.
    const std::vector<Case> cases{
        {"a file", "sub/f", [&] { test::writeFile(outside, "outside"); }, {"sub", "sub/f"}},
        {"an emptied folder", "sub", [&] { test::makeFolder(outside, 0755); }, {"sub"}},
        {"a link",
         "0-link",
         [&] { test::makeSymlink(m_canary + "/keep", outside); },
         {"0-link", "a", "sub", "sub/f"}},
        {"the emptied quarantine", "-", [&] { test::makeFolder(outside, 0700); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(outside);
        auto context = freshLinkableItem(c.at == "0-link");
        std::string quarantine;
        std::string target;
        const auto outcome = remove(
            take(ContentPolicy::metadataOnly, &context),
            [&](const RemovalBoundary& boundary) {
                if (boundary.stage != Stage::beforeUnlinkCall || !quarantine.empty()) {
                    return;
                }
                // An empty relative path occurs at this stage twice: for the item's own folder,
                // and afterwards for the quarantine. The item still exists the first time and is
                // gone the second, so its absence tells them apart.
                const bool atQuarantine =
                    boundary.relative.empty() && !test::entryExists(quarantineAt(boundary) + "/item");
                if (c.at == "-" ? atQuarantine : boundary.relative == c.at) {
                    quarantine = quarantineAt(boundary);
                    target = c.at == "-" ? quarantine : quarantine + "/item/" + c.at;
                    c.make();
                    ASSERT_EQ(::rename(outside.c_str(), target.c_str()), 0);
                }
            },
            &context);
        ASSERT_FALSE(quarantine.empty());
        EXPECT_EQ(outcome.kind, "recovery") << outcome.description;
        EXPECT_EQ(outcome.message, "Файл заменён или удалён другой программой перед удалением: " + target);
        EXPECT_TRUE(test::entryExists(target)) << "the newcomer keeps the name";
        for (const std::string& remaining : c.remains) {
            // The remains include the entry whose name was taken over. For "sub/f" both the folder
            // and the new file inside it have to be there, which shows that the call was never
            // made.
            EXPECT_TRUE(test::entryExists(quarantine + "/item/" + remaining)) << "nothing more is unlinked";
        }
        expectCanaryIntact();
    }
}

TEST_F(RemovalTest, StopsWhenTheQuarantineWasSwappedBeforeItsRemoval) {
    makeShapedItem();
    const std::string outside = m_folder / "outside";
    test::makeFolder(outside, 0700);
    std::string quarantine;
    const auto outcome = remove(take(), [&](const RemovalBoundary& boundary) {
        // The same distinction as above is needed here: with an empty relative path, only the
        // absence of the item shows that the quarantine itself is next. The folder swapped in is
        // empty, so the removal succeeds on it and the substitution has to be discovered
        // afterwards.
        if (boundary.stage == Stage::beforeUnlinkCall && boundary.relative.empty() && quarantine.empty() &&
            !test::entryExists(m_parent + "/" + boundary.quarantineName + "/item")) {
            quarantine = quarantineAt(boundary);
            ASSERT_TRUE(test::exchange(quarantine, outside));
        }
    });
    ASSERT_FALSE(quarantine.empty());
    EXPECT_EQ(outcome.kind, "recovery") << outcome.description;
    EXPECT_EQ(outcome.message, "Имя подменено перед удалением, удалён другой объект: " + quarantine);
    EXPECT_TRUE(test::entryExists(outside)) << "the emptied quarantine now lies there";
}

// The item is renamed away and a link with its name put in its place, so the move brings the link
// into the quarantine. The real item lies outside, and reporting that place as the remains would
// mislead the user, who is pointed to the quarantine instead. The files behind the link stay
// untouched.
TEST_F(RemovalTest, ARecoveryNamesTheQuarantineWhenALinkWasMovedInsteadOfTheItem) {
    makeShapedItem();
    const std::string away = m_folder / "away";
    std::string quarantine;
    const auto outcome = remove(take(), [&](const RemovalBoundary& boundary) {
        if (boundary.stage == Stage::beforeMove) {
            quarantine = quarantineAt(boundary);
            std::filesystem::rename(m_item, away);
            test::makeSymlink(away, m_item);
        }
    });
    EXPECT_EQ(outcome.kind, "recovery") << outcome.description;
    ASSERT_TRUE(outcome.url);
    EXPECT_EQ(outcome.url->path(), quarantine) << "never the item's place outside the quarantine";
    EXPECT_TRUE(std::filesystem::is_symlink(quarantine + "/item"));
    EXPECT_EQ(test::readFile(away + "/sub/f"), "inner");
}

// Between two unlinks a folder of the chain changes: an ancestor above the item, the
// quarantine, or a folder of the item that is held open. Only the same folder, still
// attached under its name, lets the deletion go on.
TEST_F(RemovalTest, ProvesEveryHeldFolderStillAttachedBetweenUnlinks) {
    // This test builds a tree of its own with one more folder above the parent, because it has to
    // rename and mount over an ancestor. The fixture's paths offer no such level, so the snapshot
    // and the deletion are called directly.
    const std::string mid = m_folder / "mid";
    const std::string away = m_folder / "away";
    const std::string parent = mid + "/parent";
    const std::string item = parent + "/item";
    const std::string parentChanged = "Родительская папка изменилась";
    struct Case {
        const char* name;
        std::string at;
        // Given the quarantine's path; returns a refusal of the sandbox, if any.
        std::function<std::string(const std::string&)> change;
        std::string reason; // empty: the deletion completes
        // Where the remains lie when it stops, and what is left of them.
        std::function<std::string(const std::string&)> remainsAt;
        std::vector<std::string> remains;
        // A path through the mount leads to the same objects on another mount: the
        // remains are not confirmed anywhere.
        bool confirmed = true;
    };
    // Replaces the leading part of the path and keeps the rest: with mid as /t/mid and a
    // quarantine /t/mid/parent/Q the result is /t/away/parent/Q/item. The error has to name this
    // new place, although the deletion started under the old one.
    const auto inMoved = [&](const std::string& quarantine) {
        return away + quarantine.substr(mid.size()) + "/item";
    };
    const auto inPlace = [](const std::string& quarantine) {
        return quarantine + "/item";
    };
    // At "sub/f" the file "a" has already gone, so a stop there leaves "sub" and "sub/f". At "sub"
    // the folder is empty, which is what allows the test to remove it with rmdir. The first case
    // is the only one that completes, since the same folder is back under its name before the next
    // check.
    const std::vector<Case> cases{
        {"an ancestor renamed away and back",
         "sub/f",
         [&](const std::string&) {
             std::filesystem::rename(mid, away);
             std::filesystem::rename(away, mid);
             return std::string();
         },
         "",
         inPlace,
         {}},
        {"an ancestor renamed away, another folder put in its place",
         "sub/f",
         [&](const std::string&) {
             std::filesystem::rename(mid, away);
             test::makeFolder(mid, 0755);
             return std::string();
         },
         parentChanged,
         inMoved,
         {"sub", "sub/f"}},
        {"the same ancestor mounted over itself",
         "sub/f",
         [&](const std::string&) { return test::bindMount(mid, mid); },
         parentChanged,
         inPlace,
         {"sub", "sub/f"},
         false},
        {"the quarantine moved out of its parent",
         "sub/f",
         [&](const std::string& quarantine) {
             // The quarantine keeps its contents and its mode but no longer hangs below its
             // parent. The deletion stops, and the URL has to lead to the place the folder was
             // moved to.
             std::filesystem::rename(quarantine, m_folder / "moved");
             return std::string();
         },
         movedDuringRemoval,
         [&](const std::string&) { return m_folder / "moved/item"; },
         {"sub", "sub/f"}},
        {"a held folder of the item unlinked",
         "sub",
         [&](const std::string& quarantine) {
             EXPECT_EQ(::rmdir((quarantine + "/item/sub").c_str()), 0);
             return std::string();
         },
         movedDuringRemoval,
         inPlace,
         {}},
        {"a held folder of the item replaced by another",
         "sub",
         [&](const std::string& quarantine) {
             EXPECT_EQ(::rmdir((quarantine + "/item/sub").c_str()), 0);
             // The new folder has the old one's name and mode and is just as empty. Only its
             // identity shows that it is not the folder the deletion holds open, and it has to be
             // kept.
             test::makeFolder(quarantine + "/item/sub", 0755);
             return std::string();
         },
         movedDuringRemoval,
         inPlace,
         {"sub"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(mid);
        std::filesystem::remove_all(away);
        std::filesystem::remove_all(m_folder / "moved");
        test::makeFolder(mid, 0755);
        test::makeFolder(parent, 0700);
        test::makeFolder(item, 0755);
        test::writeFile(item + "/a", "first");
        test::makeFolder(item + "/sub", 0755);
        test::writeFile(item + "/sub/f", "inner");
        const Snapshot expected =
            CD::snapshot(URL::fileURL(item), m_configuration, nullptr, ContentPolicy::metadataOnly, nullptr);
        std::string quarantine;
        std::string refusal;
        const auto outcome = test::removalOutcome([&] {
            return CD::delete_(URL::fileURL(item), expected, m_configuration, nullptr,
                               [&](const RemovalBoundary& boundary) {
                                   if (quarantine.empty() && boundary.stage == Stage::beforeUnlink &&
                                       boundary.relative == c.at) {
                                       quarantine = parent + "/" + boundary.quarantineName;
                                       refusal = c.change(quarantine);
                                   }
                               });
        });
        ASSERT_FALSE(quarantine.empty());
        if (!refusal.empty()) {
            GTEST_SKIP() << "the sandbox refused a bind mount: " << refusal;
        }
        if (c.reason.empty()) {
            EXPECT_EQ(outcome.kind, "returned") << outcome.description;
            EXPECT_FALSE(outcome.url);
            EXPECT_EQ(test::treeBelow(parent), std::vector<std::string>{});
            continue;
        }
        EXPECT_EQ(outcome.kind, "recovery") << outcome.description;
        EXPECT_EQ(outcome.message, c.reason);
        const std::string remains = c.remainsAt(quarantine);
        // With the ancestor mounted over itself the old path reads the same but passes through
        // another mount, so no URL is given. The mount is taken away before the remains are listed
        // and before the next case clears the tree.
        if (!c.confirmed) {
            EXPECT_FALSE(outcome.url);
            test::unmount(mid);
        } else {
            ASSERT_TRUE(outcome.url);
            EXPECT_EQ(outcome.url->path(), remains);
        }
        EXPECT_EQ(test::treeBelow(remains), c.remains);
        expectCanaryIntact();
    }
}

// Every descriptor the deletion holds (the chain, the parent, the item, the
// quarantine, one per folder level, the proven entries) is closed when it returns and
// when it stops at any moment, before the move or after it.
TEST_F(RemovalTest, ClosesEveryDescriptorOnSuccessAndOnEveryFailure) {
    struct Moment {
        Stage stage;
        std::string at;
    };
    // The entry without a moment is the undisturbed run. The others stop the deletion at
    // successive points, so that each time a different set of descriptors is open: early on only
    // those for the proof, later also the quarantine and the folders of the item.
    const std::vector<std::optional<Moment>> moments{
        std::nullopt,
        Moment{Stage::beforeQuarantine, ""},
        Moment{Stage::quarantineCreated, ""},
        Moment{Stage::quarantineNamed, ""},
        Moment{Stage::beforeMove, ""},
        Moment{Stage::afterMove, ""},
        Moment{Stage::beforeRemoval, ""},
        Moment{Stage::folderNamed, ""},
        Moment{Stage::beforeUnlink, "a"},
        Moment{Stage::beforeUnlink, "sub/f"},
        Moment{Stage::beforeUnlinkCall, "sub/f"},
        Moment{Stage::beforeUnlink, "sub"},
        Moment{Stage::beforeUnlinkCall, "sub"},
        Moment{Stage::beforeQuarantineRemoval, ""},
        Moment{Stage::beforeUnlinkCall, ""},
    };
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment ? ::testing::Message() << "stage " << static_cast<int>(moment->stage) << " at '"
                                                   << moment->at << "'"
                            : ::testing::Message() << "success");
        std::filesystem::remove_all(m_parent);
        test::makeFolder(m_parent, 0700);
        makeShapedItem();
        const Snapshot expected = take();
        bool failed = false;
        // Created after the snapshot and directly before the deletion, so that only descriptors
        // opened by the deletion are counted. The check right after the call comes before the
        // expectations, while nothing else has been opened.
        const test::DescriptorLeakCheck leaks;
        const auto outcome = remove(expected, [&](const RemovalBoundary& boundary) {
            // The last condition concerns the moment with an empty path before an unlink call. It
            // lets the item's own folder pass and waits until the item is gone, so that the
            // failure strikes at the quarantine's removal.
            if (!failed && moment && boundary.stage == moment->stage && boundary.relative == moment->at &&
                (boundary.stage != Stage::beforeUnlinkCall || !moment->at.empty() ||
                 !test::entryExists(quarantineAt(boundary) + "/item"))) {
                failed = true;
                // An error thrown by the hook takes the same way out as one found by the deletion
                // itself. Its text arrives unchanged as the outcome's message, and only the kind
                // depends on whether the item had been moved.
                throw CoreError::unsafe("stopped by the test");
            }
        });
        leaks.expectNoLeak();
        // Guards against a moment that is never reached, in which case the run would be a plain
        // success and its missing leak would prove nothing about failures.
        EXPECT_EQ(failed, moment.has_value());
        if (!moment) {
            EXPECT_EQ(outcome.kind, "returned") << outcome.description;
            continue;
        }
        // The quarantine is first proven by name before the move.
        const bool beforeMove = moment->stage == Stage::beforeQuarantine ||
                                moment->stage == Stage::quarantineCreated ||
                                moment->stage == Stage::quarantineNamed || moment->stage == Stage::beforeMove;
        EXPECT_EQ(outcome.kind, beforeMove ? "core" : "recovery") << outcome.description;
        EXPECT_EQ(outcome.message, "stopped by the test");
    }
}

// The error keeps the reason on its own and builds the full description from the prefix and the
// reason. With a URL nothing is added, as the caller can show the place itself.
TEST(CleanupRecoveryErrorTest, DescribesWhereTheRemainsLie) {
    const CleanupRecoveryError located(URL::fileURL("/x/.sorvel-recovery-A/item"),
                                       "Файл изменился при перемещении");
    EXPECT_STREQ(located.what(),
                 "Удаление остановлено; оставшиеся данные сохранены: Файл изменился при перемещении");
    EXPECT_EQ(located.url()->path(), "/x/.sorvel-recovery-A/item");
    EXPECT_EQ(located.reason(), "Файл изменился при перемещении");
    // Without a URL the description gains a sentence saying that the current path could not be
    // confirmed, so the user is told that data remain even though no place is named.
    const CleanupRecoveryError lost(std::nullopt, "Операция отменена");
    EXPECT_STREQ(lost.what(), "Удаление остановлено; оставшиеся данные сохранены: Операция отменена. Текущий "
                              "путь не удалось безопасно подтвердить");
}

TEST(RecoveryPathTest, ConfirmsOnlyAnObjectStillReachable) {
    TemporaryFolder folder;
    test::makeFolder(folder / "dir", 0700);
    test::writeFile(folder / "dir/file", "x");
    // The descriptors stay open through all the steps below and keep referring to the same two
    // objects, whatever happens to their names. That is what the path has to be derived from.
    const UniqueFd dir(::open((folder / "dir").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd file(::open((folder / "dir/file").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(dir.valid() && file.valid());
    ASSERT_TRUE(CD::recoveryPath(file.get()));
    // The path is worked out anew from the descriptor at each call, and nothing is remembered from
    // an earlier one. After the folder is renamed, the same descriptor therefore gives the new
    // path.
    EXPECT_EQ(CD::recoveryPath(file.get())->path(), folder / "dir/file");
    EXPECT_EQ(CD::recoveryPath(dir.get())->path(), folder / "dir");

    std::filesystem::rename(folder / "dir", folder / "renamed");
    EXPECT_EQ(CD::recoveryPath(file.get())->path(), folder / "renamed/file") << "it follows the object";

    std::filesystem::remove(folder / "renamed/file");
    EXPECT_FALSE(CD::recoveryPath(file.get())) << "an unlinked object reads \"(deleted)\"";
    // Another object put where the unlinked one was is not it.
    test::writeFile(folder / "renamed/file", "y");
    // The path exists again, but behind it is a different file. Finding something under the name
    // is not enough: it has to be the object the descriptor holds, or else an error would send the
    // user to the wrong data.
    EXPECT_FALSE(CD::recoveryPath(file.get()));
    // A descriptor that is not open yields no path either, so a caller that has nothing to show
    // gets the empty result and not an exception.
    EXPECT_FALSE(CD::recoveryPath(-1));
}

} // namespace
} // namespace sorvel::cleanup_descriptor_removal_test
