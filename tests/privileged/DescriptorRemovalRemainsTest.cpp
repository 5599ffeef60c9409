// What a deletion stopped after its move leaves in its private folder, finished by a
// later request for that folder; and the helper's proofs that a folder is one of its
// own remains, each shown by a look-alike that differs in that one respect.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <privileged/DescriptorRemoval.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <core/RemovalTestSupport.hpp>
#include <core/model/UUID.hpp>
#include <support/BundleFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/RemovalFixtures.hpp>
#include <support/TemporaryFolder.hpp>

#include "StoppedDeletion.hpp"

namespace sorvel::descriptor_removal_remains_test {
namespace {

using Stage = RemovalCheckpoint::Stage;
using test::entryExists;
using test::makeFolder;
using test::writeFile;

constexpr const char* identifier = test::victimIdentifier;
// The tests compare failure messages whole, so each of these texts stands for one kind of refusal.
// A case that is refused for the wrong reason fails just as one that is not refused at all.
const std::string unsafeFolder = "Небезопасная временная папка";
const std::string foreignEntries = "Временная папка удаления содержит посторонние объекты";
const std::string mountsExcluded = "Точки подключения исключены из удаления";
const std::string outsideScope = "Пакет не входит в разрешённую область удаления";

// Lays out two sibling folders in a temporary one: "Applications", the only root of the scope, and
// "Outside", whose sentinel is the target of a link inside the bundle. Deleting the bundle must
// unlink that link and leave the sentinel, which the tests read afterwards. The remains are made
// by a real deletion that stoppedAfresh stops, then handed to finish as a new request.
class DescriptorRemovalRemainsTest : public test::LeakCheckedTest {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so no test meets a fixture without
        // its folders.
        if (!test::isRoot()) {
            GTEST_SKIP() << "the helper's private folder is root's";
        }
        makeFolder(root);
        makeFolder(folder / "Outside");
        writeFile(folder / "Outside/sentinel", "sentinel");
        makeBundle();
    }

    void makeBundle() const {
        test::makeVictimBundle(bundle);
        test::makeSymlink(folder / "Outside/sentinel", bundle + "/Contents/Resources/outside");
    }

    // The deletion of a bundle made afresh, stopped at `stopHere`; the private folder it left.
    std::string stoppedAfresh(const std::function<bool(const RemovalCheckpoint&)>& stopHere) const {
        // The tables call this once per case, and an earlier round may have left a bundle under
        // this path. remove_all does not fail when nothing is there.
        std::filesystem::remove_all(bundle);
        makeBundle();
        // The request comes after makeBundle because it carries the identity of the bundle and its
        // parent folders as they are on disk. One taken earlier would describe the bundle just
        // removed.
        const std::string stop = test::stopDeletion(test::removalRequest(bundle, identifier, 501),
                                                    test::scopeInside(root), stopHere);
        // An empty text means the deletion stopped where it was told to. EXPECT is used rather
        // than ASSERT because ASSERT returns without a value, which a function returning a string
        // does not allow.
        EXPECT_EQ(stop, "");
        const std::vector<std::string> left = test::privateFoldersIn(root);
        // Exactly one private folder may exist, so every round of a table has to clear away its
        // own before the next begins. With none, the result is an empty string, which callers
        // check before building paths from it.
        EXPECT_EQ(left.size(), 1u);
        return left.empty() ? std::string() : left.front();
    }

    // Validates the remains at `remains` as the request names them and deletes them.
    std::string finish(const std::string& remains, const std::string& owner = "",
                       const std::function<void()>& beforeRemove = {}) const {
        // failureOf turns an exception into its text and gives "no error" when there is none. The
        // constructor validates, beforeRemove runs while the validated object is alive, and remove
        // deletes, so a failure at either step ends up in the same result.
        return test::failureOf([&] {
            DescriptorRemoval removal(test::removalRequest(remains, owner, 501), test::scopeInside(root),
                                      true);
            // The default argument is an empty std::function, which tests as false and would throw
            // if called.
            if (beforeRemove) {
                beforeRemove();
            }
            removal.remove();
        });
    }

    // Declared first because root and bundle are built from it, and members are initialised in the
    // order of their declaration.
    test::TemporaryFolder folder;
    const std::string root = folder / "Applications";
    const std::string bundle = root + "/Victim.app";
};

TEST_F(DescriptorRemovalRemainsTest, FinishesWhatADeletionStoppedAfterItsMoveLeft) {
    // The stops follow the deletion from the move to nearly its end, so finishing is tried on a
    // whole tree, on partly emptied ones and on one without its information file. Each row gives a
    // stage and the path inside the bundle at which it stops. The owner is named in one row and
    // left empty in the others, since remains can be finished either way.
    const struct {
        const char* name;
        Stage stage;
        // Relative to the bundle; empty for the move, which concerns the bundle as a whole.
        std::string relative;
        // Whether the information file is still there: it goes last.
        bool informed;
        std::string owner;
    } cases[] = {
        {"right after the move", Stage::afterMove, "", true, ""},
        {"at a file's last check", Stage::beforeFinalCheck, "Contents/Resources/a.txt", true, ""},
        {"before a file's unlink, owner named", Stage::beforeUnlink, "Contents/MacOS/victim", true,
         identifier},
        {"before the information file's unlink", Stage::beforeUnlink, "Contents/Info.plist", true, ""},
        {"with the information file gone", Stage::beforeFinalCheck, "Contents", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops at the first checkpoint that matches both. For the last row this is the final
        // check of "Contents", reached once its children are gone but before the folder itself is
        // removed.
        const std::string remains = stoppedAfresh(test::atCheckpoint(c.stage, c.relative));
        ASSERT_FALSE(remains.empty());
        EXPECT_FALSE(entryExists(bundle));
        // Holds for the last row too: "Contents" still stands there while Info.plist in it is
        // already gone, which the next line checks through c.informed.
        EXPECT_TRUE(entryExists(remains + "/item/Contents"));
        EXPECT_EQ(entryExists(remains + "/item/Contents/Info.plist"), c.informed);

        EXPECT_EQ(finish(remains, c.owner), "no error");
        // An empty tree shows that the private folder went along with its item, and it also lets
        // the next round count a single private folder.
        EXPECT_EQ(test::treeBelow(root), std::vector<std::string>{});
        EXPECT_EQ(test::treeBelow(folder / "Outside"), std::vector<std::string>{"sentinel"});
        EXPECT_EQ(test::readFile(folder / "Outside/sentinel"), "sentinel");
    }
}

TEST_F(DescriptorRemovalRemainsTest, AnEmptiedPrivateFolderGoesToo) {
    // The name has the form the helper gives its folders, a fixed prefix and a UUID, and the mode
    // below is the one it accepts. With no "item" inside, only the folder itself is left to
    // remove.
    const std::string remains = root + "/.Zelto-removal-" + UUID::random().string();
    makeFolder(remains, 0700);
    EXPECT_EQ(finish(remains), "no error");
    EXPECT_FALSE(entryExists(remains));
    // The bundle made by SetUp stands beside the private folder and must not be touched by
    // finishing it.
    EXPECT_TRUE(entryExists(bundle + "/Contents/Info.plist"));
}

// Each look-alike differs from the helper's remains in one respect and is refused
// with that respect's reason before anything is deleted.
TEST_F(DescriptorRemovalRemainsTest, ItsOwnRemainsOnlyByFormOwnerMountAndContents) {
    using Alter = std::function<std::string(const std::string& remains)>;
    // A change that leaves the remains where they are.
    const auto inPlace = [](std::function<void(const std::string&)> change) -> Alter {
        // The change is captured by value because the returned function outlives the call to
        // inPlace and runs only when the table is walked.
        return [change](const std::string& remains) {
            change(remains);
            return remains;
        };
    };
    // A change the sandbox may refuse: the case is then skipped.
    const auto unlessRefused = [](std::function<std::string(const std::string&)> change) -> Alter {
        return [change](const std::string& remains) {
            // The change returns the reason it was refused, or an empty text when it took effect.
            // The meaning turns round here: an empty path tells the loop to skip the case.
            return test::recordSkip(change(remains)) ? std::string() : remains;
        };
    };
    // The rows use designated initialisers, so a row names only what sets it apart and takes the
    // other members from the defaults: no owner named, the bundle's program kept, nothing to undo.
    const struct {
        const char* name;
        // Alters the remains at the path; returns the path to request, or "" when the
        // change was refused.
        Alter alter;
        std::string expected;
        std::string owner = "";
        // Below the requested path: what must still be there once the change is undone.
        std::string kept = "/item/Contents/MacOS/victim";
        // Run after the request has been refused and before the loop looks for the kept entry,
        // because a mount hides what lies under it and an immutable folder cannot be cleaned up.
        std::function<void(const std::string& requested)> undo = {};
    } cases[] = {
        {.name = "another owner's folder",
         .alter = inPlace([](const std::string& remains) {
             EXPECT_EQ(test::giveToOwner(remains, test::nobodyID(), test::nobodyID()), "");
         }),
         .expected = unsafeFolder},
        {.name = "other permission bits",
         .alter = inPlace([](const std::string& remains) { EXPECT_EQ(::chmod(remains.c_str(), 0750), 0); }),
         .expected = unsafeFolder},
        {.name = "another entry beside item",
         .alter = inPlace([](const std::string& remains) { writeFile(remains + "/notes.txt", "mine"); }),
         .expected = foreignEntries,
         .kept = "/notes.txt"},
        {.name = "a file named item",
         .alter = inPlace([](const std::string& remains) {
             // The folder still has one entry and that entry has the right name, so only its kind,
             // a file where a directory belongs, can give it away.
             std::filesystem::remove_all(remains + "/item");
             writeFile(remains + "/item", "mine");
         }),
         .expected = foreignEntries,
         .kept = "/item"},
        {.name = "a file system mounted on the folder",
         .alter = unlessRefused([](const std::string& remains) {
             // The mount covers the folder with a root directory of its own. Giving that root mode
             // 0700 keeps the permission check from refusing it first, so the mount stays the one
             // difference. When the mount is refused, the condition is already true and chmod is
             // not run on the plain folder.
             const std::string refusal = test::mountTmpfs(remains);
             EXPECT_TRUE(!refusal.empty() || ::chmod(remains.c_str(), 0700) == 0);
             return refusal;
         }),
         .expected = mountsExcluded,
         .undo =
             [](const std::string& requested) {
                 // Uncovers the real folder again; the program inside it can be seen only after
                 // this.
                 test::unmount(requested);
             }},
        {.name = "a folder bound over item",
         .alter = unlessRefused([this](const std::string& remains) {
             // The bound folder has a "Contents" of its own and so looks like an item. Its file
             // "keep" would be lost if the deletion went through the mount, which undo checks
             // after unmounting.
             makeFolder(folder / "Outside/bound");
             makeFolder(folder / "Outside/bound/Contents");
             writeFile(folder / "Outside/bound/Contents/keep", "keep");
             return test::bindMount(folder / "Outside/bound", remains + "/item");
         }),
         .expected = mountsExcluded,
         .undo =
             [this](const std::string& requested) {
                 test::unmount(requested + "/item");
                 EXPECT_EQ(test::readFile(folder / "Outside/bound/Contents/keep"), "keep");
             }},
        {.name = "a name the helper does not write",
         .alter =
             [](const std::string& remains) {
                 // The whole UUID, its first digit made a letter: a random UUID's digits
                 // may all be decimal, in its last group one time in 280, and read the
                 // same in either case.
                 std::string lower = remains;
                 // A UUID is written as 32 hexadecimal digits and 4 hyphens, 36 characters, so
                 // this is the index of its first digit. The prefix before it keeps its capitals.
                 const std::size_t uuid = lower.size() - 36;
                 lower[uuid] = 'a';
                 for (std::size_t index = uuid; index < lower.size(); ++index) {
                     lower[index] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[index])));
                 }
                 std::filesystem::rename(remains, lower);
                 // The folder now has this name, so the loop must request, check and clean up this
                 // path and not the one it started from.
                 return lower;
             },
         .expected = outsideScope},
        {.name = "another application's identifier asked for",
         .alter = inPlace([](const std::string&) {}),
         .expected = "Владелец пакета изменился",
         .owner = "org.example.other"},
        {.name = "a system identifier inside",
         .alter = inPlace([](const std::string& remains) {
             // The request names no owner here, so the system identifier can be found only by
             // reading this file within the remains.
             writeFile(remains + "/item/Contents/Info.plist",
                       test::xmlPlist({{"CFBundleIdentifier", "com.apple.finder"}}));
         }),
         .expected = outsideScope},
        {.name = "a named pipe for the information file",
         .alter = inPlace([](const std::string& remains) {
             // A blocking open of a pipe that nobody writes to would wait without end. The
             // expected text shows that the pipe is refused rather than waited on.
             std::filesystem::remove(remains + "/item/Contents/Info.plist");
             EXPECT_EQ(::mkfifo((remains + "/item/Contents/Info.plist").c_str(), 0644), 0);
         }),
         .expected = "Непроверенные метаданные приложения"},
        {.name = "an immutable folder",
         .alter = unlessRefused([](const std::string& remains) { return test::setImmutable(remains, true); }),
         .expected = std::string(DescriptorRemoval::flagsForbidDeletion) + "<path>",
         .undo =
             [](const std::string& requested) {
                 // The flag has to be cleared before the loop's clean-up, since even root cannot
                 // remove entries from an immutable folder.
                 EXPECT_EQ(test::setImmutable(requested, false), "");
             }},
        {.name = "remains outside the scope",
         .alter =
             [this](const std::string& remains) {
                 // The folder keeps its name and, being renamed within the same temporary folder,
                 // its contents and mode, so only its place is wrong.
                 const std::string moved =
                     folder / ("Outside/" + std::filesystem::path(remains).filename().string());
                 std::filesystem::rename(remains, moved);
                 return moved;
             },
         .expected = outsideScope},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string remains = stoppedAfresh(test::atCheckpoint(Stage::afterMove));
        ASSERT_FALSE(remains.empty());
        const std::string requested = c.alter(remains);
        // Only this case is left out. Its remains are removed all the same, or stoppedAfresh would
        // count two private folders in the next round.
        if (requested.empty()) {
            std::filesystem::remove_all(remains);
            continue;
        }
        // The table is const and the folder's UUID is new in each round, so the path is filled
        // into a copy. The marker ends the text, and everything from it onwards is replaced.
        std::string expected = c.expected;
        if (const auto marker = expected.find("<path>"); marker != std::string::npos) {
            expected.replace(marker, std::string::npos, requested);
        }
        EXPECT_EQ(finish(requested, c.owner), expected);
        // Must come before the check below, for the reason given at the member.
        if (c.undo) {
            c.undo(requested);
        }
        EXPECT_TRUE(entryExists(requested + c.kept)) << "nothing was deleted";
        EXPECT_EQ(test::readFile(folder / "Outside/sentinel"), "sentinel");
        // Takes the requested path because some changes move the folder; the path it started from
        // may no longer exist.
        std::filesystem::remove_all(requested);
    }
}

// What changes between the validation and the deletion: a change of the folder stops
// the finishing before anything of the remains is unlinked; a change inside "item" is
// never deleted, and what is left of "item" goes back under the bundle's name.
TEST_F(DescriptorRemovalRemainsTest, ChangesAfterTheValidationStopTheFinishing) {
    // Joined to three bases below: the bundle's own path, "<remains>/item" and "<outside>/item" or
    // "<outside>/moved/item", depending on where the case leaves the program.
    const std::string victim = "/Contents/MacOS/victim";
    const struct {
        const char* name;
        std::function<void(const std::string& remains)> change;
        std::string expected;
        // What must be there afterwards ("<remains>" and "<outside>" stand for those folders).
        std::vector<std::string> kept;
        // What must be gone.
        std::vector<std::string> gone = {};
    } cases[] = {
        {"a file put into item",
         [](const std::string& remains) { writeFile(remains + "/item/Contents/late", "late"); },
         std::string(DescriptorRemoval::uncheckedKept) + bundle + "/Contents/late",
         {bundle + "/Contents/late"},
         {bundle + victim, bundle + "/Contents/Info.plist"}},
        {"an entry put beside item",
         [](const std::string& remains) { writeFile(remains + "/late", "late"); },
         foreignEntries,
         {"<remains>/item" + victim}},
        {"item taken out",
         [this](const std::string& remains) {
             // The private folder itself stays as validated, only without its item, so nothing may
             // be deleted and the item must be whole where it was taken.
             std::filesystem::rename(remains + "/item", folder / "Outside/item");
         },
         std::string(DescriptorRemoval::contentsChanged),
         {"<outside>/item" + victim}},
        {"another owner written into the information file",
         [](const std::string& remains) {
             // The item is still the same directory and only its owner has changed. The program
             // must be back under the bundle's path, which shows that the item was returned before
             // its files were unlinked.
             writeFile(remains + "/item/Contents/Info.plist",
                       test::xmlPlist({{"CFBundleIdentifier", "org.example.other"}}));
         },
         std::string(DescriptorRemoval::returnedRemains) + bundle + ". Владелец пакета изменился",
         {bundle + victim}},
        {"the folder opened to others",
         [](const std::string& remains) { EXPECT_EQ(::chmod(remains.c_str(), 0755), 0); },
         unsafeFolder,
         {"<remains>/item" + victim}},
        {"the folder replaced",
         [this](const std::string& remains) {
             // The new folder has the same path and mode, so only its identity tells it from the
             // validated one. The old folder still exists elsewhere, so the two cannot share an
             // inode number.
             std::filesystem::rename(remains, folder / "Outside/moved");
             makeFolder(remains, 0700);
         },
         "Пакет изменился",
         {"<outside>/moved/item" + victim}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string remains = stoppedAfresh(test::atCheckpoint(Stage::afterMove));
        ASSERT_FALSE(remains.empty());
        // The change runs inside finish, after the constructor has accepted the remains and before
        // remove is called.
        EXPECT_EQ(finish(remains, "", [&] { c.change(remains); }), c.expected);
        // Works on a copy, so the path in the table stays as written for the failure message. A
        // path that starts with no marker, such as one under the bundle, comes back unchanged.
        const auto placed = [&](std::string path) {
            // The first pair spells out its type because the element type of the list cannot be
            // deduced from bare braces. For example, "<outside>/item/Contents" becomes the path of
            // "Outside" followed by "/item/Contents".
            for (const auto& [marker, value] : {std::pair<std::string, std::string>{"<remains>", remains},
                                                {"<outside>", folder / "Outside"}}) {
                if (path.starts_with(marker)) {
                    path.replace(0, marker.size(), value);
                }
            }
            return path;
        };
        for (const std::string& path : c.kept) {
            EXPECT_TRUE(entryExists(placed(path))) << path;
        }
        for (const std::string& path : c.gone) {
            EXPECT_FALSE(entryExists(placed(path))) << path;
        }
        // Clears each place where a case may have left the item: in its private folder, returned
        // as the bundle, or moved outside. Most of these are absent in a given round, which
        // remove_all accepts.
        std::filesystem::remove_all(remains);
        std::filesystem::remove_all(bundle);
        std::filesystem::remove_all(folder / "Outside/item");
        std::filesystem::remove_all(folder / "Outside/moved");
    }
}

} // namespace
} // namespace sorvel::descriptor_removal_remains_test
