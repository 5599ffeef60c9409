#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/RemovalTestSupport.hpp>
#include <core/applications/NativeFileRemover.hpp>
#include <platform/SystemCall.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::native_file_remover_test {
namespace {

using test::entryExists;
using test::failureOf;
using test::makeFolder;
using test::TemporaryFolder;
using test::writeFile;

std::string systemError(const char* call, const std::string& path, const char* reason) {
    return std::string("Системная операция ") + call + " не удалась для «" + path + "»: " + reason;
}

// The identity a plan would have recorded for the entry now; none for a missing one.
RemovalIdentity recorded(const std::string& path) {
    try {
        return removalIdentityAt(path);
    } catch (const platform::SystemCallError&) {
        return {};
    }
}

void removeWith(NativeFileRemover remover, const std::string& path) {
    remover.removeItem(URL::fileURL(path, false), recorded(path));
}

// What a removal that stopped part way told: what it deleted and why it stopped; no
// count when it did not stop so.
struct StoppedPartWay {
    std::optional<PartialDeletion> deleted;
    std::string text;
};

StoppedPartWay stoppedPartWay(NativeFileRemover remover, const std::string& path) {
    try {
        removeWith(std::move(remover), path);
    } catch (const PartialRemovalError& error) {
        return {error.deleted(), error.description()};
    }
    return {};
}

class NativeFileRemoverTest : public test::LeakCheckedTest {
protected:
    void remove(const std::string& path) { removeWith(NativeFileRemover(), path); }

    TemporaryFolder folder;
};

TEST_F(NativeFileRemoverTest, RemovesFilesTreesAndLinksThemselves) {
    writeFile(folder / "file", "x");
    remove(folder / "file");
    EXPECT_FALSE(entryExists(folder / "file"));

    makeFolder(folder / "tree");
    makeFolder(folder / "tree/a");
    makeFolder(folder / "tree/a/b");
    writeFile(folder / "tree/a/b/deep", "1");
    writeFile(folder / "tree/.hidden", "2");
    makeFolder(folder / "tree/empty");
    writeFile(folder / "outside", "keep");
    test::makeSymlink(folder / "outside", folder / "tree/a/link");
    writeFile(folder / "tree/hard");
    ASSERT_EQ(::link((folder / "tree/hard").c_str(), (folder / "hard-outside").c_str()), 0);
    remove(folder / "tree");
    EXPECT_FALSE(entryExists(folder / "tree"));
    EXPECT_EQ(test::readFile(folder / "outside"), "keep");
    EXPECT_TRUE(entryExists(folder / "hard-outside"));

    makeFolder(folder / "target");
    writeFile(folder / "target/kept");
    test::makeSymlink(folder / "target", folder / "link");
    remove(folder / "link");
    EXPECT_FALSE(entryExists(folder / "link"));
    EXPECT_TRUE(entryExists(folder / "target/kept"));
}

TEST_F(NativeFileRemoverTest, RefusalsAreSystemErrorsInRussian) {
    makeFolder(folder / "real");
    writeFile(folder / "real/file");
    test::makeSymlink(folder / "real", folder / "linked");
    EXPECT_EQ(failureOf([&] { remove(folder / "linked/file"); }),
              systemError("openat", folder / "linked", "не является папкой"));
    EXPECT_TRUE(entryExists(folder / "real/file"));

    EXPECT_EQ(failureOf([&] { remove(folder / "missing"); }),
              systemError("statx", folder / "missing", "нет такого файла или папки"));
    try {
        remove(folder / "missing");
        ADD_FAILURE() << "a vanished item must fail";
    } catch (const platform::SystemCallError& error) {
        EXPECT_EQ(error.code(), ENOENT);
    }
    EXPECT_EQ(failureOf([] { NativeFileRemover().removeItem(URL::fileURL("/", true), recorded("/")); }),
              systemError("unlinkat", "/", "недопустимый аргумент"));
}

TEST_F(NativeFileRemoverTest, PermissionRefusalKeepsItsErrno) {
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    makeFolder(folder / "closed", 0755);
    writeFile(folder / "closed/file");
    SORVEL_SKIP_IF_REFUSED(test::nobodyRefusal());
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        try {
            remove(folder / "closed/file");
        } catch (const platform::SystemCallError& error) {
            const std::string expected =
                systemError("unlinkat", folder / "closed/file", "отказано в доступе");
            return error.code() == EACCES && error.description() == expected ? "" : error.description();
        }
        return "removed without permission";
    });
    EXPECT_EQ(verdict, "");
    EXPECT_TRUE(entryExists(folder / "closed/file"));

    writeFile(folder / "closed/frozen");
    SORVEL_SKIP_IF_REFUSED(test::setImmutable(folder / "closed/frozen", true));
    try {
        remove(folder / "closed/frozen");
        ADD_FAILURE() << "an immutable file was removed";
    } catch (const platform::SystemCallError& error) {
        EXPECT_EQ(error.code(), EPERM);
    }
    EXPECT_TRUE(entryExists(folder / "closed/frozen"));
    test::setImmutable(folder / "closed/frozen", false);
}

TEST_F(NativeFileRemoverTest, NeverCrossesAMount) {
    struct MountCase {
        const char* name;
        std::function<std::string(const std::string&)> mount;
    };
    makeFolder(folder / "elsewhere");
    for (const MountCase& c : {
             MountCase{"tmpfs",
                       [](const std::string& at) {
                           return test::mountTmpfs(at);
                       }},
             MountCase{"bind mount",
                       [&](const std::string& at) {
                           return test::bindMount(folder / "elsewhere", at);
                       }},
         }) {
        makeFolder(folder / "tree");
        makeFolder(folder / "tree/mount");
        const std::string refusal = c.mount(folder / "tree/mount");
        if (!refusal.empty()) {
            ASSERT_EQ(::rmdir((folder / "tree/mount").c_str()), 0);
            ASSERT_EQ(::rmdir((folder / "tree").c_str()), 0);
            GTEST_SKIP() << c.name << ": the sandbox refused: " << refusal;
        }
        writeFile(folder / "tree/mount/below", "keep");
        EXPECT_EQ(failureOf([&] { remove(folder / "tree"); }),
                  systemError("unlinkat", folder / "tree/mount", "ссылка между разными устройствами"))
            << c.name;
        EXPECT_EQ(test::readFile(folder / "tree/mount/below"), "keep") << c.name;
        test::unmount(folder / "tree/mount");
        remove(folder / "tree");
        EXPECT_FALSE(entryExists(folder / "tree")) << c.name;
    }
}

// A mount anywhere below the item is found by the walk before the first unlink. Of
// the two trees one lists the file before the mount, whatever order the file system
// keeps (by name or by creation), so a removal that met the mount only on its way
// would already have deleted that file.
TEST_F(NativeFileRemoverTest, AMountBelowTheItemIsFoundBeforeAnythingIsDeleted) {
    makeFolder(folder / "elsewhere");
    for (const auto& [file, mount] : {std::pair{"a", "b"}, std::pair{"b", "a"}}) {
        const std::string tree = folder / "tree";
        makeFolder(tree);
        const bool fileFirst = std::string(file) == "a";
        if (fileFirst) {
            writeFile(tree + "/" + file, "kept");
        }
        makeFolder(tree + "/" + mount);
        if (!fileFirst) {
            writeFile(tree + "/" + file, "kept");
        }
        SORVEL_SKIP_IF_REFUSED(test::bindMount(folder / "elsewhere", tree + "/" + mount));
        EXPECT_EQ(failureOf([&] { remove(tree); }),
                  systemError("unlinkat", tree + "/" + mount, "ссылка между разными устройствами"));
        test::unmount(tree + "/" + mount);
        EXPECT_EQ(test::readFile(tree + "/" + file), "kept") << "file " << file;
        std::filesystem::remove_all(tree);
    }
}

// A leftover that is itself a mount point, as a bind mount at its name is: compared
// with its parent before it is entered, so that nothing of the mounted tree goes.
TEST_F(NativeFileRemoverTest, NeverEntersAnItemThatIsAMountPoint) {
    struct MountCase {
        const char* name;
        std::string source;
    };
    makeFolder(folder / "source");
    writeFile(folder / "source/below", "keep");
    for (const MountCase& c : {MountCase{"another folder mounted at the item", folder / "source"},
                               MountCase{"the item mounted onto itself", folder / "item"}}) {
        makeFolder(folder / "item");
        writeFile(folder / "item/below", "keep");
        const std::string refusal = test::bindMount(c.source, folder / "item");
        if (!refusal.empty()) {
            std::filesystem::remove_all(folder / "item");
            GTEST_SKIP() << c.name << ": the sandbox refused: " << refusal;
        }
        EXPECT_EQ(failureOf([&] { remove(folder / "item"); }),
                  systemError("unlinkat", folder / "item", "ссылка между разными устройствами"))
            << c.name;
        EXPECT_EQ(test::readFile(folder / "item/below"), "keep") << c.name;
        test::unmount(folder / "item");
        EXPECT_EQ(test::readFile(folder / "item/below"), "keep") << c.name;
        std::filesystem::remove_all(folder / "item");
    }
    EXPECT_EQ(test::readFile(folder / "source/below"), "keep");
}

TEST_F(NativeFileRemoverTest, AnObjectSwappedInBeforeTheUnlinkIsCaught) {
    makeFolder(folder / "tree");
    writeFile(folder / "tree/file", "original");
    NativeFileRemover swapping([&](const std::string& path) {
        if (path == folder / "tree/file") {
            ASSERT_EQ(::rename(path.c_str(), (folder / "moved-away").c_str()), 0);
            writeFile(path, "impostor");
        }
    });
    EXPECT_EQ(failureOf([&] { removeWith(swapping, folder / "tree"); }),
              "Имя подменено перед удалением, удалён другой объект: " + folder / "tree/file");
    // The held original was never unlinked; the removal stopped before the folder.
    EXPECT_EQ(test::readFile(folder / "moved-away"), "original");
    EXPECT_TRUE(entryExists(folder / "tree"));

    makeFolder(folder / "dir");
    NativeFileRemover swappingFolder([&](const std::string& path) {
        if (path == folder / "dir") {
            ASSERT_EQ(::rename(path.c_str(), (folder / "dir-away").c_str()), 0);
            makeFolder(path);
        }
    });
    EXPECT_EQ(failureOf([&] { removeWith(swappingFolder, folder / "dir"); }),
              "Имя подменено перед удалением, удалён другой объект: " + folder / "dir");
    EXPECT_TRUE(entryExists(folder / "dir-away"));
}

// A removal stopped after part of the tree went says what went: the entries
// unlinked and the bytes of the files among them, a file still linked elsewhere
// freeing none of its bytes.
TEST_F(NativeFileRemoverTest, APartialRemovalCountsWhatItDeleted) {
    makeFolder(folder / "tree");
    for (const std::string name : {"a", "b", "c", "d", "e"}) {
        // "a" holds 1 byte, "b" 2, and so on.
        writeFile(folder / ("tree/" + name), std::string(static_cast<std::size_t>(name[0] - 'a' + 1), 'x'));
    }
    ASSERT_EQ(::link((folder / "tree/b").c_str(), (folder / "elsewhere").c_str()), 0);
    // The removal is stopped at the first entry after "b", the tree itself at the latest.
    std::vector<std::string> announced;
    bool pastTheLinkedFile = false;
    NativeFileRemover stopping([&](const std::string& path) {
        announced.push_back(path);
        if (pastTheLinkedFile) {
            const std::string away = folder / "moved-away";
            ASSERT_EQ(::rename(path.c_str(), away.c_str()), 0);
            if (path == folder / "tree") {
                makeFolder(path);
            } else {
                writeFile(path, "impostor");
            }
            pastTheLinkedFile = false;
            return;
        }
        pastTheLinkedFile = path == folder / "tree/b";
    });
    const auto [deleted, text] = stoppedPartWay(stopping, folder / "tree");
    ASSERT_TRUE(deleted.has_value()) << "the removal did not stop part-way";
    ASSERT_GE(announced.size(), 2u);
    EXPECT_EQ(text, "Имя подменено перед удалением, удалён другой объект: " + announced.back());
    std::uint64_t bytes = 0;
    for (std::size_t index = 0; index + 1 < announced.size(); ++index) {
        const std::string name = announced[index].substr(announced[index].rfind('/') + 1);
        EXPECT_FALSE(entryExists(announced[index])) << name;
        if (name != "b") {
            bytes += static_cast<std::uint64_t>(name[0] - 'a' + 1);
        }
    }
    // The impostor taken in the stopped entry's place is no entry of the item.
    EXPECT_EQ(deleted->entries, announced.size() - 1);
    EXPECT_EQ(deleted->bytes, bytes);
    EXPECT_EQ(test::readFile(folder / "elsewhere"), "xx");
}

// A folder the removal emptied and removed is one of the entries that went: stopped at
// the item itself, whose name another folder took, the count holds the file and the
// folder below it, and the bytes of the file.
TEST_F(NativeFileRemoverTest, AFolderItEmptiedAndRemovedCountsAsAnEntry) {
    makeFolder(folder / "tree");
    makeFolder(folder / "tree/sub");
    writeFile(folder / "tree/sub/file", "123");
    NativeFileRemover stopping([&](const std::string& path) {
        if (path == folder / "tree") {
            ASSERT_EQ(::rename(path.c_str(), (folder / "moved-away").c_str()), 0);
            makeFolder(path);
        }
    });
    const auto [deleted, text] = stoppedPartWay(stopping, folder / "tree");
    EXPECT_EQ(text, "Имя подменено перед удалением, удалён другой объект: " + folder / "tree");
    EXPECT_EQ(deleted, (PartialDeletion{2, 3}));
    EXPECT_EQ(test::treeBelow(folder / "moved-away"), std::vector<std::string>{});
}

// Whatever the user may not unlink is found before anything is touched, and the
// refusal is the unlink's own errno, so that the engine hands the whole item to the
// privileged path instead of an emptied one.
TEST_F(NativeFileRemoverTest, WhatTheUserCannotUnlinkIsFoundBeforeAnythingIsTouched) {
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    // Returns why the system refused to give a path away, or nothing.
    const auto toNobody = [](std::initializer_list<std::string> paths) {
        for (const std::string& path : paths) {
            if (std::string refusal = test::giveToOwner(path, test::nobodyID(), test::nobodyID());
                !refusal.empty()) {
                return refusal;
            }
        }
        return std::string();
    };
    struct Case {
        const char* name;
        std::string item;
        std::string refused;
        int code;
        // Builds the case as root; returns why the sandbox refused, or nothing.
        std::function<std::string()> build;
    };
    std::vector<Case> cases{
        {"a user's folder in a folder the user cannot write", folder / "closed/item", folder / "closed/item",
         EACCES,
         [&] {
             makeFolder(folder / "closed", 0755);
             makeFolder(folder / "closed/item", 0755);
             writeFile(folder / "closed/item/file", "kept");
             return toNobody({folder / "closed/item", folder / "closed/item/file"});
         }},
        {"another user's open folder in a sticky folder", folder / "sticky/item", folder / "sticky/item",
         EPERM,
         [&] {
             makeFolder(folder / "sticky", 01777);
             ::chmod((folder / "sticky").c_str(), 01777);
             makeFolder(folder / "sticky/item", 0777);
             ::chmod((folder / "sticky/item").c_str(), 0777);
             writeFile(folder / "sticky/item/file", "kept");
             return toNobody({folder / "sticky/item/file"});
         }},
        {"an append-only folder above the item", folder / "append/item", folder / "append/item", EPERM,
         [&] {
             makeFolder(folder / "append", 0755);
             makeFolder(folder / "append/item", 0755);
             writeFile(folder / "append/item/file", "kept");
             const std::string refusal =
                 toNobody({folder / "append", folder / "append/item", folder / "append/item/file"});
             return refusal.empty() ? test::setAppendOnly(folder / "append", true) : refusal;
         }},
    };
    // Something inside that cannot go, beside a plain file: in one of the two trees
    // the file is listed first, whatever order the file system keeps (by name or by
    // creation), so a removal that met the refusal only on its way would have deleted it.
    const auto inside = [&](const std::string& item, bool plainFirst, bool rootsFolder,
                            std::string& refusal) {
        const std::string plain = item + (plainFirst ? "/a" : "/b");
        const std::string special = item + (plainFirst ? "/b" : "/a");
        makeFolder(item.substr(0, item.rfind('/')), 0755);
        makeFolder(item, 0755);
        if (plainFirst) {
            writeFile(plain, "kept");
        }
        makeFolder(special, 0755);
        writeFile(special + "/file", "kept");
        if (!plainFirst) {
            writeFile(plain, "kept");
        }
        refusal = toNobody({item.substr(0, item.rfind('/')), item, plain});
        if (refusal.empty() && !rootsFolder) {
            refusal = toNobody({special, special + "/file"});
        }
        return special + "/file";
    };
    for (const bool plainFirst : {true, false}) {
        const std::string tag = plainFirst ? "-1" : "-2";
        const std::string locked = folder / ("locked" + tag) + "/item";
        std::string lockedRefusal;
        const std::string lockedFile = inside(locked, plainFirst, true, lockedRefusal);
        cases.push_back(
            {"a folder inside that the user cannot write", locked, lockedFile, EACCES, [lockedRefusal] {
                 return lockedRefusal;
             }});
        const std::string frozen = folder / ("frozen" + tag) + "/item";
        std::string frozenRefusal;
        const std::string frozenFile = inside(frozen, plainFirst, false, frozenRefusal);
        const std::string refusal =
            frozenRefusal.empty() ? test::setImmutable(frozenFile, true) : frozenRefusal;
        cases.push_back({"an immutable file inside", frozen, frozenFile, EPERM, [refusal] {
                             return refusal;
                         }});
    }
    std::vector<std::string> refusals;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string refusal = c.build();
        if (!refusal.empty()) {
            refusals.push_back(std::string(c.name) + ": " + refusal);
            continue;
        }
        const std::vector<std::string> before = test::treeBelow(c.item);
        const std::string verdict = test::runAsNobody([&]() -> std::string {
            try {
                remove(c.item);
            } catch (const platform::SystemCallError& error) {
                const std::string expected = systemError(
                    "unlinkat", c.refused, c.code == EACCES ? "отказано в доступе" : "операция не разрешена");
                return error.code() == c.code && error.description() == expected ? "" : error.description();
            } catch (const Error& error) {
                return error.description();
            }
            return "removed";
        });
        EXPECT_EQ(verdict, "");
        EXPECT_EQ(test::treeBelow(c.item), before) << "nothing below the item was touched";
    }
    test::setAppendOnly(folder / "append", false);
    for (const Case& c : cases) {
        if (c.code == EPERM && c.refused.ends_with("/file")) {
            test::setImmutable(c.refused, false);
        }
    }
    if (!refusals.empty()) {
        GTEST_SKIP() << "the sandbox refused: " << refusals.front();
    }
}

// A rename over the entry's name at the last moment takes the proven object's last
// link itself, so the link count after the unlink would read as proven: the removal
// must see the drop before the call and unlink nothing.
TEST_F(NativeFileRemoverTest, ANameTakenByARenameOverIsNeverUnlinked) {
    struct Case {
        const char* name;
        std::string at;
        std::function<void(const std::string&)> renameOver;
    };
    const std::vector<Case> cases{
        {"a file", "tree/sub/file",
         [&](const std::string& path) {
             writeFile(folder / "newcomer", "newcomer");
             ASSERT_EQ(::rename((folder / "newcomer").c_str(), path.c_str()), 0);
         }},
        {"an emptied folder", "tree/sub",
         [&](const std::string& path) {
             makeFolder(folder / "newcomer");
             ASSERT_EQ(::rename((folder / "newcomer").c_str(), path.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeFolder(folder / "tree");
        makeFolder(folder / "tree/sub");
        writeFile(folder / "tree/sub/file", "original");
        const std::string at = folder / c.at;
        NativeFileRemover renaming([&](const std::string& path) {
            if (path == at) {
                c.renameOver(path);
            }
        });
        EXPECT_EQ(failureOf([&] { removeWith(renaming, folder / "tree"); }),
                  "Файл заменён или удалён другой программой перед удалением: " + at);
        EXPECT_TRUE(entryExists(at)) << "the newcomer keeps the name";
        EXPECT_TRUE(entryExists(folder / "tree/sub"));
        std::filesystem::remove_all(folder / "tree");
    }
}

// The recorded object is required at the item before anything is entered: one that
// took its name since goes untouched, and so does the one that left.
TEST_F(NativeFileRemoverTest, RequiresTheRecordedObjectAtTheItem) {
    makeFolder(folder / "item");
    writeFile(folder / "item/own", "own");
    const RemovalIdentity before = recorded(folder / "item");
    ASSERT_EQ(::rename((folder / "item").c_str(), (folder / "away").c_str()), 0);
    makeFolder(folder / "item");
    writeFile(folder / "item/other", "other");
    EXPECT_EQ(failureOf([&] { NativeFileRemover().removeItem(URL::fileURL(folder / "item", true), before); }),
              "Файл изменился или защищён: " + folder / "item");
    EXPECT_EQ(test::readFile(folder / "item/other"), "other");
    EXPECT_EQ(test::readFile(folder / "away/own"), "own");

    // The same object recorded as a file, or on another mount, is not it either.
    RemovalIdentity asFile = recorded(folder / "away");
    asFile.file.kind = FileKind::file;
    RemovalIdentity elsewhere = recorded(folder / "away");
    elsewhere.mountID += 1;
    for (const RemovalIdentity& wrong : {asFile, elsewhere}) {
        EXPECT_EQ(
            failureOf([&] { NativeFileRemover().removeItem(URL::fileURL(folder / "away", true), wrong); }),
            "Файл изменился или защищён: " + folder / "away");
    }
    EXPECT_EQ(test::readFile(folder / "away/own"), "own");
}

// The depth bound of the privileged removal, checked before the first unlink: a
// folder 257 levels below the item is refused with nothing deleted, 256 are removed.
TEST_F(NativeFileRemoverTest, BoundsTheDepthBeforeTheFirstUnlink) {
    for (const int levels : {257, 256}) {
        SCOPED_TRACE(levels);
        std::string deepest = folder / "tree";
        makeFolder(deepest);
        writeFile(deepest + "/first", "first");
        for (int level = 1; level <= levels; ++level) {
            deepest += "/d";
            makeFolder(deepest);
        }
        const std::string refusal = failureOf([&] { remove(folder / "tree"); });
        if (levels > NativeFileRemover::deepestLevel) {
            EXPECT_EQ(refusal, "Пакет содержит слишком глубокие папки");
            EXPECT_TRUE(entryExists(folder / "tree/first"));
            EXPECT_TRUE(entryExists(deepest));
            std::filesystem::remove_all(folder / "tree");
        } else {
            EXPECT_EQ(refusal, "no error");
            EXPECT_FALSE(entryExists(folder / "tree"));
        }
    }
}

} // namespace
} // namespace sorvel::native_file_remover_test
