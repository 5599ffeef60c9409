#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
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
#include <support/TemporaryFolder.hpp>

#include "StoppedDeletion.hpp"

namespace sorvel::descriptor_removal_deletion_test {
namespace {

using test::entryExists;
using test::makeFolder;
using test::readFile;
using test::writeFile;

constexpr const char* identifier = "org.example.victim";

class DescriptorRemovalDeletionTest : public test::LeakCheckedTest {
protected:
    DescriptorRemovalDeletionTest() : root(folder / "Applications"), bundle(root + "/Victim.app") {
        makeFolder(root);
        makeFolder(folder / "Outside");
        writeFile(folder / "Outside/sentinel", "sentinel");
        test::makeBundle(bundle, identifier, "Victim");
        makeFolder(bundle + "/Contents/MacOS");
        writeFile(bundle + "/Contents/MacOS/victim", "program");
        makeFolder(bundle + "/Contents/Resources");
        writeFile(bundle + "/Contents/Resources/a.txt", "a");
        writeFile(bundle + "/Contents/Resources/b.txt", "b");
        test::makeSymlink("MacOS/victim", bundle + "/Contents/current");
        test::makeSymlink(folder / "Outside/sentinel", bundle + "/Contents/Resources/outside");
    }

    std::string removeWith(const std::function<void(const RemovalCheckpoint&)>& checkpoint = {}) {
        DescriptorRemovalSeams seams;
        seams.checkpoint = checkpoint;
        partlyDeleted.reset();
        return test::failureOf([&] {
            DescriptorRemoval removal(test::removalRequest(bundle, identifier, 501), test::scopeInside(root),
                                      true, seams);
            try {
                removal.remove();
            } catch (const PrivilegedRemovalError& error) {
                partlyDeleted = error.partlyDeleted();
                throw;
            }
        });
    }

    // A failure's text when the remains went back under the bundle's name: the error
    // alone while nothing was deleted yet, else where the rest lies before it. Which
    // entries go before the changed one depends on the order the folder lists them.
    std::string backUnderItsName(const std::string& error) const {
        return partlyDeleted ? std::string(DescriptorRemoval::returnedRemains) + bundle + ". " + error
                             : error;
    }

    // Names in the bundle's parent that a deletion's private folder would have.
    std::vector<std::string> privateFolders() const {
        std::vector<std::string> found;
        DIR* stream = ::opendir(root.c_str());
        EXPECT_NE(stream, nullptr);
        while (const dirent* entry = ::readdir(stream)) {
            if (std::string_view(entry->d_name).starts_with(".Zelto-removal-")) {
                found.emplace_back(entry->d_name);
            }
        }
        ::closedir(stream);
        return found;
    }

    // The path of an entry below the bundle while it lies in the private folder.
    std::string moved(const RemovalCheckpoint& at, const std::string& relative) const {
        return root + "/" + at.privateFolder + "/item/" + relative;
    }

    test::TemporaryFolder folder;
    const std::string root;
    const std::string bundle;
    // What the last removeWith()'s failure said it had deleted.
    std::optional<PartialDeletion> partlyDeleted;
};

TEST_F(DescriptorRemovalDeletionTest, DeletesTheWholeBundleAndNothingElse) {
    // A hard link to a file outside, and entries of another owner.
    ASSERT_EQ(::link((folder / "Outside/sentinel").c_str(), (bundle + "/Contents/Resources/hard").c_str()),
              0);
    if (test::isRoot()) {
        ASSERT_EQ(::lchown((bundle + "/Contents/Resources").c_str(), test::nobodyID(), test::nobodyID()), 0);
        ASSERT_EQ(
            ::lchown((bundle + "/Contents/Resources/a.txt").c_str(), test::nobodyID(), test::nobodyID()), 0);
        ASSERT_EQ(::chmod((bundle + "/Contents/Resources").c_str(), 0500), 0);
    }
    EXPECT_EQ(removeWith(), "no error");
    EXPECT_FALSE(entryExists(bundle));
    EXPECT_TRUE(privateFolders().empty());
    EXPECT_EQ(readFile(folder / "Outside/sentinel"), "sentinel");
    struct stat sentinel {};
    ASSERT_EQ(::lstat((folder / "Outside/sentinel").c_str(), &sentinel), 0);
    EXPECT_EQ(sentinel.st_nlink, 1u);
}

TEST_F(DescriptorRemovalDeletionTest, BundleReplacedBeforeCommit) {
    DescriptorRemoval removal(test::removalRequest(bundle, identifier, 501), test::scopeInside(root), true);
    ASSERT_EQ(::rename(bundle.c_str(), (folder / "Old.app").c_str()), 0);
    test::makeBundle(bundle, identifier, "Victim");
    EXPECT_EQ(test::failureOf([&] { removal.remove(); }), "Пакет изменился");
    EXPECT_TRUE(entryExists(folder / "Old.app/Contents/Resources/a.txt"));
    EXPECT_TRUE(entryExists(bundle + "/Contents/Info.plist"));
    EXPECT_TRUE(privateFolders().empty());
}

// Each change is made at the moment an entry of the moved bundle is about to get
// its final check; the deletion must stop and the remains go back under their name.
TEST_F(DescriptorRemovalDeletionTest, ChangesDuringTheDeletionStopItAndMoveTheRemainsBack) {
    const struct {
        const char* name;
        RemovalCheckpoint::Stage stage;
        std::string relative;
        std::function<void(const RemovalCheckpoint&, const std::string& outside)> change;
        std::string expected;
    } cases[] = {
        {"a named pipe swapped in", RemovalCheckpoint::Stage::beforeFinalCheck, "Contents/Resources/a.txt",
         [&](const RemovalCheckpoint& at, const std::string&) {
             ASSERT_EQ(::unlink(moved(at, "Contents/Resources/a.txt").c_str()), 0);
             ASSERT_EQ(::mkfifo(moved(at, "Contents/Resources/a.txt").c_str(), 0600), 0);
         },
         "Специальные файлы исключены из удаления"},
        {"a subfolder moved out and replaced", RemovalCheckpoint::Stage::beforeFinalCheck,
         "Contents/Resources/a.txt",
         [&](const RemovalCheckpoint& at, const std::string& outside) {
             ASSERT_EQ(::rename(moved(at, "Contents/Resources").c_str(), outside.c_str()), 0);
             makeFolder(moved(at, "Contents/Resources"));
         },
         "Папка перемещена во время удаления"},
        {"a subfolder moved out", RemovalCheckpoint::Stage::beforeFinalCheck, "Contents/Resources/a.txt",
         [&](const RemovalCheckpoint& at, const std::string& outside) {
             ASSERT_EQ(::rename(moved(at, "Contents/Resources").c_str(), outside.c_str()), 0);
         },
         "Файл недоступен или изменился"},
        {"a file swapped in the gap before its unlink", RemovalCheckpoint::Stage::beforeUnlink,
         "Contents/Resources/a.txt",
         [&](const RemovalCheckpoint& at, const std::string& outside) {
             makeFolder(outside);
             ASSERT_EQ(::rename(moved(at, "Contents/Resources/a.txt").c_str(), (outside + "/a.txt").c_str()),
                       0);
             writeFile(moved(at, "Contents/Resources/a.txt"), "substitute");
         },
         "Имя подменено перед удалением, удалён другой объект: " + bundle + "/Contents/Resources/a.txt"},
        {"a folder swapped in the gap before its removal", RemovalCheckpoint::Stage::beforeUnlink,
         "Contents/Resources",
         [&](const RemovalCheckpoint& at, const std::string& outside) {
             ASSERT_EQ(::rename(moved(at, "Contents/Resources").c_str(), outside.c_str()), 0);
             makeFolder(moved(at, "Contents/Resources"));
         },
         "Имя подменено перед удалением, удалён другой объект: " + bundle + "/Contents/Resources"},
        {"another file renamed over the entry before its final check",
         RemovalCheckpoint::Stage::beforeFinalCheck, "Contents/Resources/a.txt",
         [&](const RemovalCheckpoint& at, const std::string& outside) {
             writeFile(outside, "newcomer");
             ASSERT_EQ(::rename(outside.c_str(), moved(at, "Contents/Resources/a.txt").c_str()), 0);
         },
         "Файл заменён или удалён другой программой перед удалением: " + bundle +
             "/Contents/Resources/a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder elsewhere;
        const std::string outside = elsewhere / "moved";
        bool reached = false;
        const std::string result = removeWith([&](const RemovalCheckpoint& at) {
            if (at.stage == c.stage && at.relative == c.relative && !reached) {
                reached = true;
                c.change(at, outside);
            }
        });
        EXPECT_TRUE(reached);
        EXPECT_EQ(result, backUnderItsName(c.expected));
        // Entries before the changed one may already be gone; their folder is not.
        EXPECT_TRUE(entryExists(bundle + "/Contents")) << "the remains are back under their name";
        EXPECT_TRUE(privateFolders().empty());
        EXPECT_EQ(readFile(folder / "Outside/sentinel"), "sentinel");
        // Whatever was moved out of the bundle is untouched.
        if (entryExists(outside + "/a.txt")) {
            EXPECT_EQ(readFile(outside + "/a.txt"), "a");
        }
        // Rebuild the bundle for the next case.
        std::filesystem::remove_all(bundle);
        test::makeBundle(bundle, identifier, "Victim");
        makeFolder(bundle + "/Contents/Resources");
        writeFile(bundle + "/Contents/Resources/a.txt", "a");
        writeFile(bundle + "/Contents/Resources/b.txt", "b");
    }
}

// A file renamed over an entry's name in the last gap takes the proven file's last
// link itself, so the link count after the unlink would read as proven: the drop is
// seen before the call, the newcomer stays, and the remains go back.
TEST_F(DescriptorRemovalDeletionTest, ANameTakenByARenameOverIsNeverUnlinked) {
    writeFile(folder / "Outside/newcomer", "newcomer");
    bool reached = false;
    const std::string result = removeWith([&](const RemovalCheckpoint& at) {
        if (at.stage == RemovalCheckpoint::Stage::beforeUnlink && at.relative == "Contents/Resources/a.txt" &&
            !reached) {
            reached = true;
            ASSERT_EQ(::rename((folder / "Outside/newcomer").c_str(),
                               moved(at, "Contents/Resources/a.txt").c_str()),
                      0);
        }
    });
    ASSERT_TRUE(reached);
    EXPECT_EQ(result, backUnderItsName("Файл заменён или удалён другой программой перед удалением: " +
                                       bundle + "/Contents/Resources/a.txt"));
    EXPECT_EQ(readFile(bundle + "/Contents/Resources/a.txt"), "newcomer");
    EXPECT_TRUE(privateFolders().empty());
}

// The administrator approves removing the bundle as the validation walk saw it. What
// the user puts into it or changes in it afterwards (here between "ready" and
// "commit") stops the deletion before anything is deleted.
TEST_F(DescriptorRemovalDeletionTest, OnlyWhatTheValidationRecordedIsDeleted) {
    struct Case {
        const char* name;
        std::function<void()> change;
        bool needsRoot;
    };
    const std::string intruder = folder / "Outside/Intruder";
    const std::vector<Case> cases{
        {"a folder of another owner moved in",
         [&] {
             makeFolder(intruder);
             writeFile(intruder + "/precious", "precious");
             ASSERT_EQ(::rename(intruder.c_str(), (bundle + "/Contents/Intruder").c_str()), 0);
         },
         false},
        {"a file replaced under its name",
         [&] {
             writeFile(folder / "Outside/precious", "precious");
             ASSERT_EQ(::rename((folder / "Outside/precious").c_str(),
                                (bundle + "/Contents/Resources/a.txt").c_str()),
                       0);
         },
         false},
        {"a file given another owner",
         [&] { ASSERT_EQ(::lchown((bundle + "/Contents/Resources/a.txt").c_str(), 1, 1), 0); }, true},
        {"a file linked from outside",
         [&] {
             ASSERT_EQ(
                 ::link((bundle + "/Contents/Resources/a.txt").c_str(), (folder / "Outside/linked").c_str()),
                 0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !test::isRoot()) {
            continue;
        }
        std::filesystem::remove_all(bundle);
        std::filesystem::remove_all(folder / "Outside");
        makeFolder(folder / "Outside");
        writeFile(folder / "Outside/sentinel", "sentinel");
        test::makeBundle(bundle, identifier, "Victim");
        makeFolder(bundle + "/Contents/Resources");
        writeFile(bundle + "/Contents/Resources/a.txt", "a");
        DescriptorRemoval removal(test::removalRequest(bundle, identifier, 501), test::scopeInside(root),
                                  true);
        c.change();
        const std::vector<std::string> before = test::treeBelow(bundle);
        EXPECT_EQ(test::failureOf([&] { removal.remove(); }), "Содержимое пакета изменилось после проверки");
        EXPECT_EQ(test::treeBelow(bundle), before) << "nothing was deleted";
        EXPECT_TRUE(privateFolders().empty());
    }
}

// The same rule while the deletion runs: every entry is matched with its record at
// its final check, right before its unlink.
TEST_F(DescriptorRemovalDeletionTest, AnEntryChangedDuringTheDeletionStopsIt) {
    struct Case {
        const char* name;
        // Given the moved bundle's Resources folder, the entry at its final check
        // and the other file of that folder.
        std::function<void(const std::string& folder, const std::string& at, const std::string& other)>
            change;
    };
    const std::string outside = folder / "Outside";
    const std::vector<Case> cases{
        {"another file put in place of one not yet deleted",
         [&](const std::string& resources, const std::string&, const std::string& other) {
             writeFile(outside + "/newcomer", "newcomer");
             ASSERT_EQ(::rename((outside + "/newcomer").c_str(), (resources + "/" + other).c_str()), 0);
         }},
        {"the entry linked from elsewhere before its final check",
         [&](const std::string& resources, const std::string& at, const std::string&) {
             ASSERT_EQ(::link((resources + "/" + at).c_str(), (outside + "/linked").c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string changedAt;
        std::string other;
        const std::string result = removeWith([&](const RemovalCheckpoint& at) {
            if (at.stage != RemovalCheckpoint::Stage::beforeFinalCheck || !changedAt.empty() ||
                !at.relative.starts_with("Contents/Resources/") ||
                (at.relative != "Contents/Resources/a.txt" && at.relative != "Contents/Resources/b.txt")) {
                return;
            }
            changedAt = at.relative.substr(std::string("Contents/Resources/").size());
            other = changedAt == "a.txt" ? "b.txt" : "a.txt";
            c.change(moved(at, "Contents/Resources"), changedAt, other);
        });
        ASSERT_FALSE(changedAt.empty());
        EXPECT_EQ(result, backUnderItsName("Содержимое пакета изменилось после проверки"));
        EXPECT_TRUE(entryExists(bundle + "/Contents")) << "the remains are back under their name";
        EXPECT_TRUE(privateFolders().empty());
        if (std::string(c.name).starts_with("another")) {
            EXPECT_EQ(readFile(bundle + "/Contents/Resources/" + other), "newcomer");
        }
        std::filesystem::remove_all(bundle);
        std::filesystem::remove(outside + "/linked");
        test::makeBundle(bundle, identifier, "Victim");
        makeFolder(bundle + "/Contents/Resources");
        writeFile(bundle + "/Contents/Resources/a.txt", "a");
        writeFile(bundle + "/Contents/Resources/b.txt", "b");
    }
}

TEST_F(DescriptorRemovalDeletionTest, NameTakenWhileInThePrivateFolder) {
    std::string privateFolder;
    const std::string result = removeWith([&](const RemovalCheckpoint& at) {
        if (at.stage == RemovalCheckpoint::Stage::beforeFinalCheck &&
            at.relative == "Contents/Resources/a.txt") {
            privateFolder = at.privateFolder;
            makeFolder(bundle);
            writeFile(bundle + "/newcomer", "new");
            ASSERT_EQ(::unlink(moved(at, "Contents/Resources/a.txt").c_str()), 0);
            ASSERT_EQ(::mkfifo(moved(at, "Contents/Resources/a.txt").c_str(), 0600), 0);
        }
    });
    ASSERT_FALSE(privateFolder.empty());
    // Nothing stays where only root can reach it: the remains go beside the new folder.
    const std::string restored = root + "/Victim (восстановлено).app";
    EXPECT_EQ(result, std::string(DescriptorRemoval::renamedBack) + restored +
                          ". Специальные файлы исключены из удаления");
    EXPECT_EQ(readFile(bundle + "/newcomer"), "new");
    EXPECT_TRUE(entryExists(restored + "/Contents/Info.plist"));
    EXPECT_TRUE(privateFolders().empty());
}

// When no name beside the bundle can take the remains (a full folder, an immutable
// one), they stay in the private folder with the record of what was proven. A folder
// that refuses a name refuses every other: the first refusal ends the tries.
TEST_F(DescriptorRemovalDeletionTest, RemainsStayInThePrivateFolderWhenNoNameCanTakeThem) {
    std::string privateFolder;
    std::string refusal;
    std::vector<std::string> tried;
    const std::string result = removeWith([&](const RemovalCheckpoint& at) {
        if (at.stage == RemovalCheckpoint::Stage::beforeFinalCheck &&
            at.relative == "Contents/Resources/a.txt") {
            privateFolder = at.privateFolder;
            makeFolder(bundle);
            ASSERT_EQ(::unlink(moved(at, "Contents/Resources/a.txt").c_str()), 0);
            ASSERT_EQ(::mkfifo(moved(at, "Contents/Resources/a.txt").c_str(), 0600), 0);
            refusal = test::setImmutable(root, true);
        } else if (at.stage == RemovalCheckpoint::Stage::beforeRestore) {
            tried.push_back(at.relative);
        }
    });
    ASSERT_FALSE(privateFolder.empty());
    if (test::recordSkip(refusal)) {
        return;
    }
    EXPECT_EQ(test::setImmutable(root, false), "");
    // Its own name taken, the first restored name refused.
    EXPECT_EQ(tried, (std::vector<std::string>{"Victim.app", "Victim (восстановлено).app"}));
    EXPECT_EQ(result, "Удаление остановлено. Оставшиеся файлы сохранены для восстановления: " + root + "/" +
                          privateFolder + "/item. Специальные файлы исключены из удаления");
    EXPECT_TRUE(entryExists(root + "/" + privateFolder + "/item/Contents/Info.plist"));
    EXPECT_TRUE(entryExists(root + "/" + privateFolder + "/record"));
}

// What the helper tells the application before the deletion's first change: nothing
// beside the bundle or in it has changed when it is told, for a bundle and for the
// remains of a deletion stopped after its move alike; and the name of the private
// folder it is about to make, which is the one the bundle then moves into.
TEST_F(DescriptorRemovalDeletionTest, TheStartIsToldBeforeAnythingChanges) {
    // Every path below the applications folder with its inode and size.
    const auto snapshot = [&] {
        std::vector<std::string> entries;
        for (const std::string& relative : test::treeBelow(root)) {
            struct stat status {};
            EXPECT_EQ(::lstat((root + "/" + relative).c_str(), &status), 0) << relative;
            entries.push_back(relative + " " + std::to_string(status.st_ino) + " " +
                              std::to_string(status.st_size));
        }
        return entries;
    };
    for (const bool remains : {false, true}) {
        SCOPED_TRACE(remains ? "the remains of a stopped deletion" : "a bundle");
        PrivilegedRemovalRequest request = test::removalRequest(bundle, identifier, 501);
        if (remains) {
            ASSERT_EQ(test::stopDeletion(request, test::scopeInside(root),
                                         test::atCheckpoint(RemovalCheckpoint::Stage::afterMove)),
                      "");
            const std::vector<std::string> left = test::privateFoldersIn(root);
            ASSERT_EQ(left.size(), 1u);
            request = test::removalRequest(left.front(), "", 501);
        }
        const std::vector<std::string> before = snapshot();
        int told = 0;
        std::string toldFolder = "none told";
        // The private folder the deletion then makes, where a bundle moves in.
        std::string made;
        DescriptorRemovalSeams seams;
        seams.checkpoint = [&](const RemovalCheckpoint& at) {
            if (at.stage == RemovalCheckpoint::Stage::beforeMove) {
                made = at.privateFolder;
                EXPECT_TRUE(test::entryExists(root + "/" + made));
            }
        };
        DescriptorRemoval removal(request, test::scopeInside(root), true, seams);
        removal.remove([&](const std::string& privateFolder) {
            ++told;
            toldFolder = privateFolder;
            EXPECT_EQ(snapshot(), before);
        });
        EXPECT_EQ(told, 1);
        // It names the folder it is about to make; finishing remains, it makes none.
        EXPECT_EQ(toldFolder, made);
        EXPECT_EQ(made.empty(), remains);
        EXPECT_TRUE(test::treeBelow(root).empty());
        test::makeBundle(bundle, identifier, "Victim");
    }
}

// A deletion stopped after part of the bundle went says what went, and where the rest
// lies: back under the bundle's own name here.
TEST_F(DescriptorRemovalDeletionTest, AStopAfterPartOfTheBundleWentSaysWhatWentAndWhereTheRestIs) {
    const std::string result = removeWith([&](const RemovalCheckpoint& at) {
        if (at.stage == RemovalCheckpoint::Stage::beforeFinalCheck && at.relative == "Contents/Info.plist") {
            ASSERT_EQ(::unlink(moved(at, "Contents/Info.plist").c_str()), 0);
            ASSERT_EQ(::mkfifo(moved(at, "Contents/Info.plist").c_str(), 0600), 0);
        }
    });
    EXPECT_EQ(result, std::string(DescriptorRemoval::returnedRemains) + bundle +
                          ". Специальные файлы исключены из удаления");
    // Every entry but the information file, listed last: the program (7 bytes), two
    // resources of 1 byte, two links and their two folders.
    EXPECT_EQ(partlyDeleted, (PartialDeletion{7, 9}));
    EXPECT_EQ(test::treeBelow(bundle), (std::vector<std::string>{"Contents", "Contents/Info.plist"}));
    EXPECT_TRUE(privateFolders().empty());
}

// A file whose other name outside the bundle stays frees none of its bytes: its unlink
// is counted as an entry that went, without them.
TEST_F(DescriptorRemovalDeletionTest, AFileStillLinkedElsewhereFreesNoneOfItsBytes) {
    ASSERT_EQ(::link((bundle + "/Contents/MacOS/victim").c_str(), (folder / "Outside/program").c_str()), 0);
    removeWith([&](const RemovalCheckpoint& at) {
        if (at.stage == RemovalCheckpoint::Stage::beforeFinalCheck && at.relative == "Contents/Info.plist") {
            ASSERT_EQ(::unlink(moved(at, "Contents/Info.plist").c_str()), 0);
            ASSERT_EQ(::mkfifo(moved(at, "Contents/Info.plist").c_str(), 0600), 0);
        }
    });
    // The seven entries of the stop above, the program's seven bytes left out.
    EXPECT_EQ(partlyDeleted, (PartialDeletion{7, 2}));
    EXPECT_EQ(readFile(folder / "Outside/program"), "program");
}

// A second helper asked to finish the first one's private folder while the first is
// still at work (only the proven entries go) leaves the first nothing to put back: it
// says so, naming no folder that is gone.
TEST_F(DescriptorRemovalDeletionTest, AFolderAnotherRemovalFinishedIsNotNamedAsKeeping) {
    std::string second;
    bool reached = false;
    const std::string result = removeWith([&](const RemovalCheckpoint& at) {
        if (at.stage == RemovalCheckpoint::Stage::beforeFinalCheck &&
            at.relative == "Contents/Resources/a.txt" && !reached) {
            reached = true;
            second = test::failureOf([&] {
                DescriptorRemoval finishing(test::removalRequest(root + "/" + at.privateFolder, "", 501),
                                            test::scopeInside(root), true);
                finishing.remove();
            });
        }
    });
    ASSERT_TRUE(reached);
    EXPECT_EQ(second, "no error");
    EXPECT_EQ(result, std::string(DescriptorRemoval::finishedByAnother) + "Файл недоступен или изменился");
    EXPECT_TRUE(test::treeBelow(root).empty());
    EXPECT_EQ(readFile(folder / "Outside/sentinel"), "sentinel");
}

// Root cannot unlink an entry with an immutable or append-only flag, nor an entry of
// such a folder. The whole bundle is proven free of them before the first unlink, by
// the validation for what was there then and by the walk after the move for what
// came later, so a bundle holding one stays whole (its information file with it).
TEST_F(DescriptorRemovalDeletionTest, AnUndeletableEntryStopsTheRemovalBeforeAnythingIsDeleted) {
    makeFolder(bundle + "/Contents/Resources/deep");
    writeFile(bundle + "/Contents/Resources/deep/locked", "locked");
    using Flag = std::string (*)(const std::string&, bool);
    const struct {
        const char* name;
        std::string entry;
        Flag flag;
        bool afterValidation;
        // What the deletion says when it is not the flags' own text.
        const char* deletionText = nullptr;
    } cases[] = {
        {"an immutable file deep inside", bundle + "/Contents/Resources/deep/locked", test::setImmutable,
         false},
        {"an append-only folder", bundle + "/Contents/Resources/deep", test::setAppendOnly, false},
        {"an immutable bundle", bundle, test::setImmutable, false},
        {"a file made immutable after the validation", bundle + "/Contents/Resources/deep/locked",
         test::setImmutable, true},
        {"a folder made append-only after the validation", bundle + "/Contents/Resources",
         test::setAppendOnly, true},
        // Such a folder cannot be moved: the deletion stops before the move.
        {"a bundle made append-only after the validation", bundle, test::setAppendOnly, true,
         "Пакет изменился перед удалением"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> before = test::treeBelow(bundle);
        std::string validation = "no error";
        std::string deletion = "not run";
        {
            if (!c.afterValidation) {
                SORVEL_SKIP_IF_REFUSED(c.flag(c.entry, true));
            }
            std::optional<DescriptorRemoval> removal;
            validation = test::failureOf([&] {
                removal.emplace(test::removalRequest(bundle, identifier, 501), test::scopeInside(root), true);
            });
            if (c.afterValidation) {
                SORVEL_SKIP_IF_REFUSED(c.flag(c.entry, true));
            }
            if (removal) {
                deletion = test::failureOf([&] { removal->remove(); });
            }
        }
        c.flag(c.entry, false);
        const std::string expected = "Флаги файловой системы запрещают удаление объекта: " + c.entry;
        EXPECT_EQ(validation, c.afterValidation ? "no error" : expected);
        EXPECT_EQ(deletion, !c.afterValidation ? "not run" : c.deletionText ? c.deletionText : expected);
        EXPECT_EQ(test::treeBelow(bundle), before) << "nothing was deleted";
        EXPECT_EQ(readFile(bundle + "/Contents/Resources/deep/locked"), "locked");
        EXPECT_TRUE(entryExists(bundle + "/Contents/Info.plist"));
        EXPECT_TRUE(privateFolders().empty());
    }
}

TEST_F(DescriptorRemovalDeletionTest, DeadlineStopsTheDeletion) {
    auto now = platform::BootClock::now();
    bool late = false;
    DescriptorRemovalSeams seams;
    seams.clock = [&] {
        return late ? now + std::chrono::seconds(90) : now;
    };
    // Late from the first entry's final check on: "Contents" at least is still to come.
    seams.checkpoint = [&](const RemovalCheckpoint&) {
        late = true;
    };
    DescriptorRemoval removal(test::removalRequest(bundle, identifier, 501), test::scopeInside(root), true,
                              seams);
    EXPECT_EQ(test::failureOf([&] { removal.remove(); }), "Превышен лимит безопасного удаления");
    EXPECT_TRUE(entryExists(bundle + "/Contents"));
    EXPECT_TRUE(privateFolders().empty());
}

TEST_F(DescriptorRemovalDeletionTest, MountInsideFoundBeforeAnythingIsDeleted) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "mounting needs root";
    }
    makeFolder(folder / "Elsewhere");
    writeFile(folder / "Elsewhere/keep", "keep");
    // Mounted once the validation has passed, as another process could.
    DescriptorRemoval removal(test::removalRequest(bundle, identifier, 501), test::scopeInside(root), true);
    makeFolder(bundle + "/Contents/Volume");
    SORVEL_SKIP_IF_REFUSED(test::bindMount(folder / "Elsewhere", bundle + "/Contents/Volume"));
    const std::string result = test::failureOf([&] { removal.remove(); });
    test::unmount(bundle + "/Contents/Volume");
    EXPECT_EQ(result, "Точки подключения исключены из удаления");
    EXPECT_EQ(readFile(folder / "Elsewhere/keep"), "keep");
    EXPECT_TRUE(entryExists(bundle + "/Contents/Resources/a.txt"))
        << "nothing deleted before the walk passed";
}

} // namespace
} // namespace sorvel::descriptor_removal_deletion_test
