/*
 * Checks the store that keeps startup receipts as one JSON object, keyed by agent path, in a
 * private folder under Application Support. The tests drive save and contains against a temporary
 * home, then look at the bytes, modes and names left on disk. When the stored file or its folder
 * is unacceptable, contains answers false while save throws, so a damaged store reads as empty but
 * is not overwritten. Refusals with a defined cause are matched by error kind and exact text.
 */
#include <functional>

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/FileReadError.hpp>
#include <platform/FileWriteError.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/startup/StartupControlReceiptStore.hpp>

namespace sorvel::startup_control_receipt_store_test {
namespace {

using test::TemporaryFolder;

class StartupControlReceiptStoreTest : public test::LeakCheckedTest {};

const std::uint32_t me = static_cast<std::uint32_t>(::getuid());

// Builds an identity from fixed values without creating anything at the path. Two calls with the
// same path and inode give equal identities, so a test can rebuild one instead of keeping it.
StartupControlIdentity identityAt(const std::string& path, std::uint64_t inode = 7) {
    return {me, "gui/" + std::to_string(me), "org.example.a", path, 42, inode, std::string(64, 'e')};
}

// A home whose Application Support folder exists, as the store demands.
struct Home {
    TemporaryFolder folder;
    // Must stay below folder: members are initialised in declaration order, and the store's
    // location is derived from folder.path().
    StartupControlReceiptStore store;

    Home() : store{StartupControlReceiptStore::defaultURL(URL::fileURL(folder.path(), true)), me} {
        test::makeFolder(folder / "Library");
        test::makeFolder(folder / "Library/Application Support");
    }
    std::string directory() const { return folder / "Library/Application Support/SorvelStartupControl"; }
    std::string file() const { return directory() + "/receipts.json"; }
};

// Returns an empty list when the folder cannot be opened, so a missing folder and an empty one
// look alike. Names come in readdir order, unsorted, so comparing with a literal list is stable
// for one entry at most.
std::vector<std::string> entries(const std::string& path) {
    std::vector<std::string> names;
    DIR* stream = ::opendir(path.c_str());
    if (stream == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(stream);
    return names;
}

TEST_F(StartupControlReceiptStoreTest, SavesAddAndReplaceAndNeverRemove) {
    Home home;
    const StartupControlIdentity first = identityAt("/agents/a.plist");
    EXPECT_FALSE(home.store.contains(first)) << "no folder yet";

    home.store.save(first);
    EXPECT_EQ(test::permissionBits(home.directory()), 0700u);
    EXPECT_EQ(test::permissionBits(home.file()), 0600u);
    // Pins the exact bytes: the path is the key, the serialized identity is the value, and there
    // is no whitespace or final newline.
    EXPECT_EQ(test::readFile(home.file()), "{\"/agents/a.plist\":" + json::serialize(Json(first)) + "}");
    EXPECT_TRUE(home.store.contains(first));

    // Each change leaves the path alone, so the stored receipt is still found by its key. The
    // answer must then come from comparing the other fields.
    const std::vector<std::function<void(StartupControlIdentity&)>> nearMisses{
        [](auto& value) { value.digest[0] = 'f'; },
        [](auto& value) { value.inode += 1; },
        [](auto& value) { value.device += 1; },
        [](auto& value) { value.label += "x"; },
    };
    for (const auto& change : nearMisses) {
        StartupControlIdentity other = first;
        change(other);
        EXPECT_FALSE(home.store.contains(other));
    }

    // Same path, but inode 8 instead of 7: the new receipt takes the place of the old one under
    // that key.
    const StartupControlIdentity replaced = identityAt("/agents/a.plist", 8);
    home.store.save(replaced);
    EXPECT_TRUE(home.store.contains(replaced));
    EXPECT_FALSE(home.store.contains(first)) << "one receipt per path";
    const StartupControlIdentity second = identityAt("/agents/b.plist");
    home.store.save(second);
    EXPECT_TRUE(home.store.contains(replaced));
    EXPECT_TRUE(home.store.contains(second));
    EXPECT_EQ(entries(home.directory()), std::vector<std::string>{"receipts.json"})
        << "no temporary name left";
}

TEST_F(StartupControlReceiptStoreTest, UnsafeOrMalformedFilesBlockSavesAndReadAsAbsent) {
    struct Case {
        std::string name;
        std::function<void(const Home&)> spoil;
    };
    const std::vector<Case> cases{
        {"group-readable folder",
         [](const Home& home) {
             ::chmod(home.directory().c_str(), 0750);
         }},
        {"other-readable file",
         [](const Home& home) {
             ::chmod(home.file().c_str(), 0604);
         }},
        {"file is a link to a valid file",
         [](const Home& home) {
             ::rename(home.file().c_str(), (home.folder / "valid.json").c_str());
             // The link leads to the file the store itself wrote, with content and mode unchanged,
             // so the link is the sole reason for refusal.
             test::makeSymlink(home.folder / "valid.json", home.file());
         }},
        {"a JSON array",
         [](const Home& home) {
             test::writeFile(home.file(), "[]");
         }},
        {"not JSON",
         [](const Home& home) {
             test::writeFile(home.file(), "{");
         }},
        {"member without digest",
         [](const Home& home) {
             // Key and path still agree here; the missing field alone makes the file malformed.
             Json member = identityAt("/agents/a.plist");
             member.erase("digest");
             test::writeFile(home.file(), json::serialize(Json{{"/agents/a.plist", member}}));
         }},
        {"another owner",
         [](const Home& home) {
             // Giving a file to another user needs root, which is why the loop below skips this
             // case for any other user.
             if (::chown(home.file().c_str(), me + 1, me + 1) != 0) {
                 ADD_FAILURE() << "chown";
             }
         }},
        {"a folder in place of the file",
         [](const Home& home) {
             ::unlink(home.file().c_str());
             // The regular file has to go first, because a folder cannot be made over it. Mode
             // 0700 keeps permissions from being the reason for refusal.
             test::makeFolder(home.file(), 0700);
         }},
    };
    for (const Case& item : cases) {
        if (item.name == "another owner" && me != 0) {
            continue;
        }
        Home home;
        const StartupControlIdentity identity = identityAt("/agents/a.plist");
        home.store.save(identity);
        item.spoil(home);
        // Reading must answer false without throwing, while saving a receipt for a different path
        // must throw. Otherwise one new save could silently replace a file the store could not
        // understand.
        EXPECT_FALSE(home.store.contains(identity)) << item.name;
        EXPECT_ANY_THROW(home.store.save(identityAt("/agents/b.plist"))) << item.name;
        EXPECT_FALSE(home.store.contains(identityAt("/agents/b.plist"))) << item.name;
    }
}

// A receipt proves something only about the file it names, filed under that name: a
// file holding one that is not is damaged, and no receipt in it counts.
TEST_F(StartupControlReceiptStoreTest, AReceiptFiledElsewhereOrWithARelativePathSpoilsTheFile) {
    // Fails the test if the save returns normally. An exception of another type is not caught
    // here, so it leaves the test body and fails the test as well.
    const auto expectCorrupt = [&](const std::function<void()>& save, const std::string& name,
                                   const std::string& corrupt) {
        try {
            save();
            ADD_FAILURE() << name << ": saved";
        } catch (const platform::FileReadError& error) {
            EXPECT_EQ(error.kind(), platform::FileReadError::Kind::corruptFile) << name;
            EXPECT_EQ(error.what(), corrupt) << name;
        }
    };
    const StartupControlIdentity good = identityAt("/agents/good.plist");
    struct Case {
        std::string name;
        std::string key;
        StartupControlIdentity receipt;
    };
    // In the first case the key and the receipt's own path differ. In the other two they agree, so
    // the form of the path is what spoils the file.
    const std::vector<Case> cases{
        {"filed under another path", "/agents/other.plist", identityAt("/agents/a.plist")},
        {"a relative path", "agents/a.plist", identityAt("agents/a.plist")},
        {"an empty path", "", identityAt("")},
    };
    for (const Case& item : cases) {
        Home home;
        home.store.save(good);
        ASSERT_TRUE(home.store.contains(good));
        // The bad entry is added beside the good one, which stays intact. That contains(good) then
        // turns false shows that the whole file is rejected, not the single entry.
        Json receipts = json::parse(test::readFile(home.file()));
        receipts[item.key] = item.receipt;
        // The mode is set to 0600 after the write, so that permissions cannot be what the store
        // objects to.
        test::writeFile(home.file(), json::serialize(receipts));
        ::chmod(home.file().c_str(), 0600);
        const std::string before = test::readFile(home.file());

        EXPECT_FALSE(home.store.contains(good)) << item.name;
        EXPECT_FALSE(home.store.contains(item.receipt)) << item.name;
        expectCorrupt([&] { home.store.save(identityAt("/agents/b.plist")); }, item.name,
                      "Файл «" + home.file() +
                          "» повреждён: запись хранится не под путём, который она называет");
        EXPECT_EQ(test::readFile(home.file()), before) << item.name;
    }

    Home home;
    home.store.save(good);
    const std::string before = test::readFile(home.file());
    // Here the path is refused on its way in, before the file changes. The message names no file,
    // since the stored one is in order and its receipt still counts.
    expectCorrupt([&] { home.store.save(identityAt("agents/a.plist")); }, "saving a relative path",
                  "Данные не удалось прочитать: они повреждены или имеют неверный формат");
    EXPECT_EQ(test::readFile(home.file()), before);
    EXPECT_TRUE(home.store.contains(good));
}

TEST_F(StartupControlReceiptStoreTest, MissingParentsAreRefusedNotBuilt) {
    TemporaryFolder folder;
    const StartupControlReceiptStore store{
        StartupControlReceiptStore::defaultURL(URL::fileURL(folder.path(), true)), me};
    // Returns the error text for the caller to compare, or an empty string once a save that
    // wrongly succeeded has been recorded as a failure.
    const auto refusal = [&](const std::string& why) {
        try {
            store.save(identityAt("/agents/a.plist"));
            ADD_FAILURE() << why << ": saved";
        } catch (const platform::FileReadError& error) {
            EXPECT_EQ(error.kind(), platform::FileReadError::Kind::noPermission) << why;
            return std::string(error.what());
        }
        return std::string();
    };
    EXPECT_EQ(refusal("no Library folder"), "Папка «" + (folder / "Library") + "» не найдена");
    EXPECT_FALSE(test::entryExists(folder / "Library"));

    // The path now resolves to real folders through the link, so a refusal can only come from
    // checking the parents themselves for links.
    test::makeFolder(folder / "Real");
    test::makeFolder(folder / "Real/Application Support");
    test::makeSymlink(folder / "Real", folder / "Library");
    EXPECT_EQ(refusal("a link above"), "Папка «" + (folder / "Library") + "» является символической ссылкой");
    EXPECT_FALSE(test::entryExists(folder / "Real/Application Support/SorvelStartupControl"));
}

TEST_F(StartupControlReceiptStoreTest, AnOversizedSaveLeavesTheOldFile) {
    Home home;
    home.store.save(identityAt("/agents/a.plist"));
    const std::string before = test::readFile(home.file());
    try {
        // The path alone is 8 + 1,048,576 = 1,048,584 bytes, past 1 MiB before any JSON is added
        // around it.
        home.store.save(identityAt("/agents/" + std::string(1'048'576, 'p')));
        ADD_FAILURE() << "saved past the limit";
    } catch (const platform::FileWriteError& error) {
        // This kind reports the store's own size limit here; the disk need not be full.
        EXPECT_EQ(error.kind(), platform::FileWriteError::Kind::outOfSpace);
        EXPECT_EQ(error.what(), "Файл «" + home.file() + "» не записан: он стал бы больше 1\u00A0МБ");
    }
    EXPECT_EQ(test::readFile(home.file()), before);
    EXPECT_EQ(entries(home.directory()), std::vector<std::string>{"receipts.json"});
}

} // namespace
} // namespace sorvel::startup_control_receipt_store_test
