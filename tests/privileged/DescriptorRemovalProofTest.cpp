// What the helper leaves where only root can reach it is only what it proved: a folder
// exchanged into the bundle's name just before the move goes back out untouched, and a
// finishing deletes only the entries its record holds, whatever someone who kept a
// descriptor inside the bundle put into it afterwards. The user owns the applications
// folder, as he owns his ~/Applications; each case runs on a small tmpfs and a small
// ext4 alike, whose inode numbers and listing orders differ.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <privileged/DescriptorRemoval.hpp>
#include <privileged/RemovalPaths.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <core/RemovalTestSupport.hpp>
#include <core/applications/RemovalRecord.hpp>
#include <platform/UniqueFd.hpp>
#include <support/BundleFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/RemovalFixtures.hpp>
#include <support/SmallFileSystem.hpp>
#include <support/TemporaryFolder.hpp>

#include "StoppedDeletion.hpp"

namespace sorvel::descriptor_removal_proof_test {
namespace {

using Stage = RemovalCheckpoint::Stage;
using test::entryExists;
using test::makeFolder;
using test::SmallFileSystem;
using test::writeFile;

const unsigned user = test::nobodyID();
constexpr const char* evilIdentifier = "org.example.evil";
constexpr const char* rootIdentifier = "org.example.root";
const std::string replaced = "Пакет был заменён перед удалением";

const char* kindName(SmallFileSystem::Kind kind) {
    return kind == SmallFileSystem::Kind::ext4 ? "ext4" : "tmpfs";
}

// Every entry below `folder` with its kind, owner and bytes: two trees compare equal
// only when nothing in them was deleted, added or changed.
std::map<std::string, std::string> contentsBelow(const std::string& folder, bool withOwners = true) {
    std::map<std::string, std::string> contents;
    if (!entryExists(folder)) {
        return {{"", "missing"}};
    }
    for (const std::string& relative : test::treeBelow(folder)) {
        const std::string path = folder + "/" + relative;
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        std::string value = withOwners ? std::to_string(status.st_uid) + " " : std::string();
        if (S_ISDIR(status.st_mode)) {
            value += "folder";
        } else if (S_ISLNK(status.st_mode)) {
            value += "link " + std::filesystem::read_symlink(path).string();
        } else {
            value += "file " + test::readFile(path);
        }
        contents.emplace(relative, value);
    }
    return contents;
}

// The paths below `folder`; {"missing"} when there is no such folder, so that a case
// that went wrong does not keep the next one from running.
std::vector<std::string> namesBelow(const std::string& folder) {
    return entryExists(folder) ? test::treeBelow(folder) : std::vector<std::string>{"missing"};
}

// A bundle with a program, two resources and a link, all of `owner`.
void makeOwnedBundle(const std::string& path, const std::string& identifier, unsigned owner) {
    test::makeBundle(path, identifier, "Bundle");
    makeFolder(path + "/Contents/MacOS");
    writeFile(path + "/Contents/MacOS/program", identifier);
    makeFolder(path + "/Contents/Resources");
    writeFile(path + "/Contents/Resources/a.txt", "a of " + identifier);
    writeFile(path + "/Contents/Resources/b.txt", "b of " + identifier);
    test::makeSymlink("MacOS/program", path + "/Contents/current");
    for (const std::string& relative : test::treeBelow(path)) {
        EXPECT_EQ(::lchown((path + "/" + relative).c_str(), owner, owner), 0);
    }
    EXPECT_EQ(::lchown(path.c_str(), owner, owner), 0);
}

// The user's applications folder on a small file system of its own, with a folder
// beside it that a test moves things in from.
class UsersDisk {
public:
    explicit UsersDisk(SmallFileSystem::Kind kind) {
        makeFolder(m_mount, 0755);
        m_disk = std::make_unique<SmallFileSystem>(m_mount, kind);
        if (!m_disk->refusal().empty()) {
            return;
        }
        makeFolder(root, 0755);
        makeFolder(outside, 0755);
        EXPECT_EQ(::chown(root.c_str(), user, user), 0);
    }

    const std::string& refusal() const { return m_disk->refusal(); }

private:
    test::TemporaryFolder m_folder;
    const std::string m_mount = m_folder / "disk";
    std::unique_ptr<SmallFileSystem> m_disk;

public:
    const std::string root = m_mount + "/Applications";
    const std::string outside = m_mount + "/Outside";
};

std::string removeWith(const PrivilegedRemovalRequest& request, const std::string& root,
                       const std::function<void(const RemovalCheckpoint&)>& checkpoint) {
    DescriptorRemovalSeams seams;
    seams.checkpoint = checkpoint;
    return test::failureOf([&] {
        DescriptorRemoval removal(request, test::scopeInside(root), true, seams);
        removal.remove();
    });
}

// `partlyDeleted`, when given, takes what the failure says the finishing deleted.
std::string finish(const std::string& remains, const std::string& root, const std::string& owner = "",
                   std::optional<PartialDeletion>* partlyDeleted = nullptr) {
    return test::failureOf([&] {
        DescriptorRemoval removal(test::removalRequest(remains, owner, user), test::scopeInside(root), true);
        try {
            removal.remove();
        } catch (const PrivilegedRemovalError& error) {
            if (partlyDeleted != nullptr) {
                *partlyDeleted = error.partlyDeleted();
            }
            throw;
        }
    });
}

class DescriptorRemovalProofTest : public test::LeakCheckedTest {
protected:
    void SetUp() override {
        if (!test::isRoot()) {
            GTEST_SKIP() << "the helper and its private folder are root's";
        }
    }
};

// The user's loop exchanges his bundle's name with another bundle's between the
// validation and the move, and makes a folder at the name once the move emptied it.
TEST_F(DescriptorRemovalProofTest, ABundleExchangedInBeforeTheMoveGoesBackUntouched) {
    const struct {
        const char* name;
        unsigned evilOwner;
    } owners[] = {{"the user's bundle", user}, {"two bundles of root's", 0}};
    for (const auto kind : {SmallFileSystem::Kind::tmpfs, SmallFileSystem::Kind::ext4}) {
        for (const auto& owner : owners) {
            for (const bool killed : {false, true}) {
                SCOPED_TRACE(::testing::Message() << kindName(kind) << ", " << owner.name
                                                  << (killed ? ", the helper killed after the move" : ""));
                UsersDisk disk(kind);
                if (test::recordSkip(disk.refusal())) {
                    continue;
                }
                const std::string evil = disk.root + "/Evil.app";
                const std::string other = disk.root + "/Root.app";
                const std::string restored = disk.root + "/Evil (восстановлено).app";
                makeOwnedBundle(evil, evilIdentifier, owner.evilOwner);
                makeOwnedBundle(other, rootIdentifier, 0);
                const auto evilTree = contentsBelow(evil);
                const auto otherTree = contentsBelow(other);
                const PrivilegedRemovalRequest request = test::removalRequest(evil, evilIdentifier, user);
                const auto race = [&](const RemovalCheckpoint& at) {
                    if (at.stage == Stage::beforeMove) {
                        EXPECT_TRUE(test::exchange(evil, other));
                    } else if (at.stage == Stage::afterMove && at.relative.empty()) {
                        makeFolder(evil, 0755);
                        EXPECT_EQ(::chown(evil.c_str(), user, user), 0);
                        return true;
                    }
                    return false;
                };
                if (killed) {
                    ASSERT_EQ(test::stopDeletion(request, test::scopeInside(disk.root), race), "");
                    const std::vector<std::string> left = test::privateFoldersIn(disk.root);
                    ASSERT_EQ(left.size(), 1u);
                    EXPECT_EQ(contentsBelow(left.front() + "/item"), otherTree) << "the move took the other";
                    EXPECT_EQ(finish(left.front(), disk.root),
                              std::string(DescriptorRemoval::returnedRemains) + restored + ". " + replaced);
                } else {
                    EXPECT_EQ(removeWith(request, disk.root, [&](const RemovalCheckpoint& at) { race(at); }),
                              std::string(DescriptorRemoval::renamedBack) + restored + ". " + replaced);
                }
                EXPECT_EQ(contentsBelow(restored), otherTree) << "nothing of the other bundle was deleted";
                EXPECT_EQ(contentsBelow(other), evilTree);
                EXPECT_EQ(namesBelow(evil), std::vector<std::string>{});
                EXPECT_TRUE(test::privateFoldersIn(disk.root).empty());
            }
        }
    }
}

// How the user takes a name beside his bundle in advance.
enum class Taking { folder, link, fifo };

// The user takes the bundle's numbered restored names ("Evil (восстановлено).app" …
// "Evil (восстановлено 100).app"), each as `taking` or, for none, each of the three
// kinds in turn.
void takeNumberedNames(const std::string& root, std::optional<Taking> taking) {
    for (int attempt = 1; attempt <= RemovalPaths::restoredNameAttempts; ++attempt) {
        const std::string path = root + "/" + RemovalPaths::restoredName("Evil.app", attempt);
        switch (taking.value_or(static_cast<Taking>(attempt % 3))) {
        case Taking::folder:
            makeFolder(path, 0755);
            break;
        case Taking::link:
            test::makeSymlink("/nonexistent", path);
            break;
        case Taking::fifo:
            EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
            break;
        }
        EXPECT_EQ(::lchown(path.c_str(), user, user), 0) << path;
    }
}

// The names beside the bundle that none of the user's took: where the helper put back
// what its private folder held.
std::vector<std::string> restoredBeside(const std::string& root) {
    std::vector<std::string> found;
    const std::regex random("Evil \\(восстановлено [0-9A-F]{12}\\)\\.app");
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, random)) {
            found.push_back(root + "/" + name);
        }
    }
    return found;
}

// With every numbered name beside the bundle taken, what the private folder holds still
// goes back out, under a name nobody could take in advance: the exchange of the test
// above, live and with the helper killed after the move.
TEST_F(DescriptorRemovalProofTest, WithEveryNumberedNameTakenTheRemainsStillGoBackOut) {
    const struct {
        const char* name;
        std::optional<Taking> taking;
    } takings[] = {{"folders", Taking::folder},
                   {"links", Taking::link},
                   {"named pipes", Taking::fifo},
                   {"all three", std::nullopt}};
    for (const auto kind : {SmallFileSystem::Kind::tmpfs, SmallFileSystem::Kind::ext4}) {
        for (const auto& taking : takings) {
            for (const bool killed : {false, true}) {
                SCOPED_TRACE(::testing::Message() << kindName(kind) << ", the names taken as " << taking.name
                                                  << (killed ? ", the helper killed after the move" : ""));
                UsersDisk disk(kind);
                if (test::recordSkip(disk.refusal())) {
                    continue;
                }
                const std::string evil = disk.root + "/Evil.app";
                const std::string other = disk.root + "/Root.app";
                makeOwnedBundle(evil, evilIdentifier, user);
                makeOwnedBundle(other, rootIdentifier, 0);
                takeNumberedNames(disk.root, taking.taking);
                const auto otherTree = contentsBelow(other);
                const PrivilegedRemovalRequest request = test::removalRequest(evil, evilIdentifier, user);
                const auto race = [&](const RemovalCheckpoint& at) {
                    if (at.stage == Stage::beforeMove) {
                        EXPECT_TRUE(test::exchange(evil, other));
                    } else if (at.stage == Stage::afterMove && at.relative.empty()) {
                        makeFolder(evil, 0755);
                        EXPECT_EQ(::chown(evil.c_str(), user, user), 0);
                        return true;
                    }
                    return false;
                };
                std::string result;
                if (killed) {
                    ASSERT_EQ(test::stopDeletion(request, test::scopeInside(disk.root), race), "");
                    const std::vector<std::string> left = test::privateFoldersIn(disk.root);
                    ASSERT_EQ(left.size(), 1u);
                    result = finish(left.front(), disk.root);
                } else {
                    result = removeWith(request, disk.root, [&](const RemovalCheckpoint& at) { race(at); });
                }
                const std::vector<std::string> restored = restoredBeside(disk.root);
                ASSERT_EQ(restored.size(), 1u) << result;
                EXPECT_EQ(result, std::string(killed ? DescriptorRemoval::returnedRemains
                                                     : DescriptorRemoval::renamedBack) +
                                      restored.front() + ". " + replaced);
                EXPECT_EQ(contentsBelow(restored.front()), otherTree)
                    << "nothing of the other bundle was deleted";
                EXPECT_TRUE(test::privateFoldersIn(disk.root).empty());
            }
        }
    }
}

// Every name the helper tries is taken right before its try (as if the user could
// foresee even the random ones): it gives up after the bound, with the remains and
// their record kept in the private folder, never trying on.
TEST_F(DescriptorRemovalProofTest, TheTriesOfRestoredNamesAreBounded) {
    UsersDisk disk(SmallFileSystem::Kind::tmpfs);
    if (test::recordSkip(disk.refusal())) {
        return;
    }
    const std::string evil = disk.root + "/Evil.app";
    const std::string other = disk.root + "/Root.app";
    makeOwnedBundle(evil, evilIdentifier, user);
    makeOwnedBundle(other, rootIdentifier, 0);
    const auto otherTree = contentsBelow(other);
    // Past this many, the names are left free: an unbounded loop then ends too, and
    // this test fails instead of hanging.
    constexpr int enough = 1'000;
    int tries = 0;
    std::string privateFolder;
    const std::string result = removeWith(
        test::removalRequest(evil, evilIdentifier, user), disk.root, [&](const RemovalCheckpoint& at) {
            if (at.stage == Stage::beforeMove) {
                EXPECT_TRUE(test::exchange(evil, other));
            } else if (at.stage == Stage::beforeRestore && ++tries <= enough) {
                privateFolder = at.privateFolder;
                if (!test::entryExists(disk.root + "/" + at.relative)) {
                    makeFolder(disk.root + "/" + at.relative, 0755);
                }
            }
        });
    EXPECT_EQ(tries, 1 + RemovalPaths::restoredNameAttempts + RemovalPaths::randomRestoredNameAttempts);
    ASSERT_FALSE(privateFolder.empty());
    EXPECT_EQ(result, std::string(DescriptorRemoval::keptForRecovery) + disk.root + "/" + privateFolder +
                          "/item. " + replaced);
    EXPECT_TRUE(test::entryExists(disk.root + "/" + privateFolder + "/record"));
    EXPECT_EQ(contentsBelow(disk.root + "/" + privateFolder + "/item"), otherTree)
        << "the other bundle, whole";
}

// A process of the user holds a descriptor of the bundle's Contents; the helper is
// killed after its move; the user takes the bundle's name and moves a tree of root's
// (which he cannot delete himself) into the bundle through the descriptor. The
// finishing deletes what the helper proved and nothing of that tree.
TEST_F(DescriptorRemovalProofTest, WhatEnteredThroughAHeldDescriptorIsNeverDeleted) {
    for (const auto kind : {SmallFileSystem::Kind::tmpfs, SmallFileSystem::Kind::ext4}) {
        for (const std::string owner : {"", evilIdentifier}) {
            SCOPED_TRACE(::testing::Message() << kindName(kind) << (owner.empty() ? "" : ", owner named"));
            UsersDisk disk(kind);
            if (test::recordSkip(disk.refusal())) {
                continue;
            }
            const std::string bundle = disk.root + "/Evil.app";
            const std::string restored = disk.root + "/Evil (восстановлено).app";
            makeOwnedBundle(bundle, evilIdentifier, user);
            const UniqueFd contents(
                ::open((bundle + "/Contents").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            ASSERT_GE(contents.get(), 0);
            ASSERT_EQ(test::stopDeletion(test::removalRequest(bundle, evilIdentifier, user),
                                         test::scopeInside(disk.root), test::atCheckpoint(Stage::afterMove)),
                      "");
            const std::vector<std::string> left = test::privateFoldersIn(disk.root);
            ASSERT_EQ(left.size(), 1u);
            makeFolder(bundle, 0755);
            const std::string planted = disk.outside + "/Planted";
            makeFolder(planted, 0755);
            makeFolder(planted + "/deep", 0755);
            writeFile(planted + "/deep/precious", "precious");
            writeFile(planted + "/notes", "notes");
            // A file of the bundle replaced under its name is no more proven than a new one.
            writeFile(disk.outside + "/a.txt", "mine");
            const auto plantedTree = contentsBelow(planted);
            ASSERT_EQ(::renameat(AT_FDCWD, planted.c_str(), contents.get(), "Planted"), 0);
            ASSERT_EQ(
                ::renameat(AT_FDCWD, (disk.outside + "/a.txt").c_str(), contents.get(), "Resources/a.txt"),
                0);
            // What goes: the information file, the program and its folder, b.txt and the link.
            const std::uint64_t provenBytes =
                test::readFile(left.front() + "/item/Contents/Info.plist").size() +
                test::readFile(left.front() + "/item/Contents/MacOS/program").size() +
                test::readFile(left.front() + "/item/Contents/Resources/b.txt").size();

            std::optional<PartialDeletion> partlyDeleted;
            const std::string result = finish(left.front(), disk.root, owner, &partlyDeleted);
            EXPECT_EQ(partlyDeleted, (PartialDeletion{5, provenBytes}));
            EXPECT_TRUE(result == std::string(DescriptorRemoval::uncheckedKept) + restored +
                                      "/Contents/Planted, " + restored + "/Contents/Resources/a.txt" ||
                        result == std::string(DescriptorRemoval::uncheckedKept) + restored +
                                      "/Contents/Resources/a.txt, " + restored + "/Contents/Planted")
                << result;
            EXPECT_EQ(contentsBelow(restored + "/Contents/Planted"), plantedTree) << "kept byte for byte";
            EXPECT_EQ(test::readFile(restored + "/Contents/Resources/a.txt"), "mine");
            EXPECT_EQ(namesBelow(restored),
                      (std::vector<std::string>{"Contents", "Contents/Planted", "Contents/Planted/deep",
                                                "Contents/Planted/deep/precious", "Contents/Planted/notes",
                                                "Contents/Resources", "Contents/Resources/a.txt"}))
                << "the proven entries went";
            EXPECT_EQ(namesBelow(bundle), std::vector<std::string>{});
            EXPECT_TRUE(test::privateFoldersIn(disk.root).empty());
        }
    }
}

// A finishing is admitted only by a record of root's that describes this folder and
// this "item"; otherwise nothing is deleted, and an "item" that is not the recorded
// bundle goes back out under the bundle's name.
TEST_F(DescriptorRemovalProofTest, OnlyARecordOfThisFolderAndItemAdmitsAFinishing) {
    using Alter = std::function<void(const std::string& remains, const std::string& outside)>;
    const auto rewriteRecord = [](const std::function<void(RemovalRecord&)>& change) -> Alter {
        return [change](const std::string& remains, const std::string&) {
            const std::string path = remains + "/record";
            RemovalRecord record = RemovalRecordFile::decode(test::readFile(path));
            change(record);
            writeFile(path, RemovalRecordFile::encode(record));
        };
    };
    const std::string foreign(RemovalRecordFile::foreignRecord);
    const struct {
        const char* name;
        Alter alter;
        std::string expected;
        // Where the bundle's files are afterwards, below the applications folder: "" for
        // the remains' own "item".
        std::string where;
    } cases[] = {
        {"another inode as item",
         [](const std::string& remains, const std::string& outside) {
             std::filesystem::rename(remains + "/item", outside + "/item");
             std::filesystem::copy(outside + "/item", remains + "/item",
                                   std::filesystem::copy_options::recursive |
                                       std::filesystem::copy_options::copy_symlinks);
             std::filesystem::remove_all(outside + "/item");
         },
         std::string(DescriptorRemoval::returnedRemains) + "<bundle>. " + replaced, "Evil.app"},
        {"item of another owner",
         [](const std::string& remains, const std::string&) {
             EXPECT_EQ(::lchown((remains + "/item").c_str(), 0, 0), 0);
         },
         std::string(DescriptorRemoval::returnedRemains) + "<bundle>. Владелец пакета изменился", "Evil.app"},
        {"a record naming another owner",
         rewriteRecord([](RemovalRecord& record) { record.bundleIdentifier = "org.example.other"; }),
         "Владелец пакета изменился", ""},
        {"a record of another folder", rewriteRecord([](RemovalRecord& record) { ++record.folder.inode; }),
         foreign, ""},
        {"a record of another item", rewriteRecord([](RemovalRecord& record) { ++record.item.inode; }),
         std::string(DescriptorRemoval::returnedRemains) + "<bundle>. " + replaced, "Evil.app"},
        {"no record",
         [](const std::string& remains, const std::string&) {
             EXPECT_EQ(::unlink((remains + "/record").c_str()), 0);
         },
         std::string(DescriptorRemoval::unrecordedRemains) + "<remains>", ""},
        {"a record not root's",
         [](const std::string& remains, const std::string&) {
             EXPECT_EQ(::lchown((remains + "/record").c_str(), user, user), 0);
         },
         foreign, ""},
        {"a record others may read",
         [](const std::string& remains, const std::string&) {
             EXPECT_EQ(::chmod((remains + "/record").c_str(), 0644), 0);
         },
         foreign, ""},
        {"a record with a second link",
         [](const std::string& remains, const std::string& outside) {
             EXPECT_EQ(::link((remains + "/record").c_str(), (outside + "/record").c_str()), 0);
         },
         foreign, ""},
        {"a record cut short",
         [](const std::string& remains, const std::string&) {
             const std::string path = remains + "/record";
             EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(test::readFile(path).size() / 2)), 0);
         },
         foreign, ""},
        {"a link for the record",
         [](const std::string& remains, const std::string& outside) {
             std::filesystem::rename(remains + "/record", outside + "/record");
             test::makeSymlink(outside + "/record", remains + "/record");
         },
         std::string(DescriptorRemoval::foreignRemainsEntries), ""},
    };
    for (const auto kind : {SmallFileSystem::Kind::tmpfs, SmallFileSystem::Kind::ext4}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << kindName(kind) << ", " << c.name);
            UsersDisk disk(kind);
            if (test::recordSkip(disk.refusal())) {
                continue;
            }
            const std::string bundle = disk.root + "/Evil.app";
            makeOwnedBundle(bundle, evilIdentifier, user);
            const auto bytes = contentsBelow(bundle, false);
            ASSERT_EQ(test::stopDeletion(test::removalRequest(bundle, evilIdentifier, user),
                                         test::scopeInside(disk.root), test::atCheckpoint(Stage::afterMove)),
                      "");
            const std::vector<std::string> left = test::privateFoldersIn(disk.root);
            ASSERT_EQ(left.size(), 1u);
            const std::string remains = left.front();
            c.alter(remains, disk.outside);
            std::string expected = c.expected;
            for (const auto& [marker, value] :
                 {std::pair<std::string, std::string>{"<bundle>", bundle}, {"<remains>", remains}}) {
                if (const auto at = expected.find(marker); at != std::string::npos) {
                    expected.replace(at, marker.size(), value);
                }
            }
            EXPECT_EQ(finish(remains, disk.root), expected);
            const std::string where = c.where.empty() ? remains + "/item" : disk.root + "/" + c.where;
            // Owners aside: a copy made by root is root's.
            EXPECT_EQ(contentsBelow(where, false), bytes) << "nothing was deleted or changed";
            EXPECT_EQ(test::privateFoldersIn(disk.root).empty(), !c.where.empty())
                << "only an item that is not the recorded bundle leaves its folder";
        }
    }
}

} // namespace
} // namespace sorvel::descriptor_removal_proof_test
