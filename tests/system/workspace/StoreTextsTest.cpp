// What every store tells the user, store by store: a file damaged in a record's
// case, a write the folder refuses, a disk without a free block (an ext4: the
// temporary file is made, its bytes are refused) and without a free inode (a tmpfs:
// no temporary file can be made), and an oversize file, a link, a FIFO and a folder
// in the file's place. The exact Russian texts, no Latin letter but in the file's
// own name, never a temporary file's; on a full disk the stored file stays byte for
// byte as it was, also where a first save cannot make its folder.

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/policy/FilePolicy.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <core/stores/HistoryStore.hpp>
#include <core/stores/OwnershipStore.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/SmallFileSystem.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/ActivityFakes.hpp>
#include <system/startup/StartupControlReceiptStore.hpp>
#include <system/update/FileUpdatePolicyCache.hpp>
#include <system/update/UpdatePolicyFixtures.hpp>
#include <system/workspace/WorkspaceFakes.hpp>
#include <system/workspace/WorkspaceService.hpp>

namespace sorvel::store_texts_test {
namespace {

using test::SmallFileSystem;

// A place for the stores: a Library folder as they expect it (the data folder
// "Library/Application Support/Sorvel", the receipts' folder beside it) and the
// cache folder of the update policy, on a small file system of its own or in a
// plain temporary folder.
class StorePlace {
public:
    explicit StorePlace(std::optional<SmallFileSystem::Kind> kind = std::nullopt) {
        test::makeFolder(m_root, 0755);
        if (kind) {
            m_disk = std::make_unique<SmallFileSystem>(m_root, *kind);
        }
        if (refusal().empty()) {
            test::makeFolder(m_root + "/Library", 0755);
            test::makeFolder(m_root + "/Library/Application Support", 0755);
            test::makeFolder(m_root + "/Caches", 0700);
        }
    }
    std::string refusal() const { return m_disk ? m_disk->refusal() : std::string(); }
    SmallFileSystem& disk() { return *m_disk; }

    URL home() const { return URL::fileURL(m_root, true); }
    URL library() const { return URL::fileURL(m_root + "/Library", true); }
    std::string dataFolder() const { return m_root + "/Library/Application Support/Sorvel"; }
    std::string cacheFolder() const { return m_root + "/Caches"; }

    FilePolicy policy() const {
        return FilePolicy(ScanConfiguration({URL::fileURL(m_root + "/Applications", true)}, library(), {},
                                            test::ownTestIdentifier, 3, 100'000),
                          {});
    }

private:
    test::TemporaryFolder m_folder;
    const std::string m_root = m_folder / "place";
    std::unique_ptr<SmallFileSystem> m_disk;
};

std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

RemovalResult removal() {
    return RemovalResult{UUID::random(),
                         dateFromReferenceSeconds(700'000'000.5),
                         {RemovalItemResult{URL::fileURL("/tmp/item", false), std::nullopt,
                                            RemovalStatus::deleted(), 1, std::nullopt}}};
}

ObservedOwners owners(const std::string& name) {
    return {
        {"org.example.tool", ObservedOwner{"org.example.tool", name, URL::fileURL("/A/Tool.app", true), {}}}};
}

StartupControlIdentity receipt(int round) {
    const auto me = static_cast<std::uint32_t>(::getuid());
    return {me, "gui/" + std::to_string(me),           "org.example.a",     "/agents/a.plist",
            42, static_cast<std::uint64_t>(round + 1), std::string(64, 'e')};
}

WorkspaceService maintenance(const StorePlace& place) {
    return WorkspaceService(std::make_shared<test::RecordingMatcher>(),
                            std::make_shared<test::ScriptedRunner>(std::deque<test::ScriptedRunner::Step>{}),
                            URL::fileURL(place.dataFolder(), true), 20'000, false);
}

// What the maintenance run says of its history after the prefix the state's Part
// gives it; "" when the history was kept.
std::string maintenanceSaveText(const StorePlace& place) {
    const std::string prefix = "Не удалось сохранить историю обслуживания: ";
    const auto results = maintenance(place).runMaintenance({MaintenanceTask::dns});
    if (results.size() != 2 || results[1].status.kind != MaintenanceStatus::Kind::failed) {
        return "";
    }
    const std::string& text = results[1].status.text;
    EXPECT_TRUE(text.starts_with(prefix)) << text;
    return text.substr(prefix.size());
}

// One store: where its file lies, a write and a read of it, and what it says in
// each case ("%F" stands for the file's path). A write or a read returns the error's
// text, or "" when it succeeded; the receipts are read by their save, since a lookup
// never fails.
struct Store {
    const char* name;
    std::function<std::string(const StorePlace&)> folder;
    std::string file;
    std::function<std::string(const StorePlace&, int round)> write;
    std::function<std::string(const StorePlace&)> read;
    // A record damaged in its case (or, for a store without tagged records, in one
    // of its values), and what the read says of it.
    std::string damagedBytes;
    std::string damaged;
    // The folder refuses the new file (chattr +i); the disk has no room.
    std::string failedWrite;
    std::string noSpace;
    // A file one byte over the store's bound (none without a bound), a link to a
    // good copy, a FIFO and a folder in the file's place.
    std::size_t oversizeBytes;
    std::string oversize;
    std::string link;
    std::string fifo;
    std::string folderInPlace;
};

const std::string unknownCase = "» повреждён: неизвестный или неоднозначный вид записи";

const std::vector<Store>& stores() {
    static const std::vector<Store> table{
        {"removal history", [](const StorePlace& place) { return place.dataFolder(); }, "history.json",
         [](const StorePlace& place, int) {
             return errorOf([&] { HistoryStore(StoragePaths(place.library())).append(removal()); });
         },
         [](const StorePlace& place) {
             return errorOf([&] { HistoryStore(StoragePaths(place.library())).load(); });
         },
         R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":1.5,"items":[)"
         R"({"originalURL":"file:///tmp/item","status":{"delted":{}}}]}])",
         "Файл «%F" + unknownCase, "Файл «%F» не записан: операция не разрешена",
         "Файл «%F» не записан: недостаточно места на диске", 0, "", "Символическая ссылка исключена: %F",
         // The file policy's own texts, which name no path for a special file.
         "Специальный файл исключён", "Хранилище не является файлом: %F"},
        {"ownership observations", [](const StorePlace& place) { return place.dataFolder(); },
         "ownership.json",
         [](const StorePlace& place, int round) {
             return errorOf(
                 [&] { place.policy().saveObservations(owners("Tool " + std::to_string(round))); });
         },
         [](const StorePlace& place) { return errorOf([&] { place.policy().observations(); }); },
         R"({"org.example.tool":{"bundleIdentifier":"org.example.tool","name":"Tool",)"
         R"("applicationURL":"file:///A/Tool.app/","paths":{"/p":{"device":1,"inode":2,"kind":"fil"}}}})",
         "Файл «%F» повреждён: неизвестное значение поля", "Файл «%F» не записан: операция не разрешена",
         "Файл «%F» не записан: недостаточно места на диске", 0, "", "Символическая ссылка исключена: %F",
         "Специальный файл исключён", "Хранилище не является файлом: %F"},
        {"exclusions", [](const StorePlace& place) { return place.dataFolder(); }, "exclusions.json",
         [](const StorePlace& place, int round) {
             return errorOf([&] {
                 ExclusionStore(place.library())
                     .save({ExclusionRule(UUID::random(),
                                          URL::fileURL("/tmp/rule-" + std::to_string(round), true),
                                          ExclusionScope::all, true)});
             });
         },
         [](const StorePlace& place) { return errorOf([&] { ExclusionStore(place.library()).load(); }); },
         R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","url":"file:///tmp/rule/","scope":"clen",)"
         R"("isEnabled":true}])",
         "Файл «%F» повреждён: неизвестное значение перечисления",
         "Файл «%F» не записан: операция не разрешена", "Файл «%F» не записан: недостаточно места на диске",
         ExclusionStore::maximumFileBytes + 1, "Файл «%F» больше 1\u00A0000\u00A0000\u00A0байт",
         "Файл «%F» является символической ссылкой", "Файл «%F» является именованным каналом",
         "Файл «%F» является папкой"},
        {"maintenance history", [](const StorePlace& place) { return place.dataFolder(); },
         "maintenance.json", [](const StorePlace& place, int) { return maintenanceSaveText(place); },
         [](const StorePlace& place) {
             return errorOf([&] { maintenance(place).loadMaintenanceHistory(); });
         },
         R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":1.5,"task":"dns",)"
         R"("status":{"/ompleted":{"message":"x"}}}])",
         "Файл «%F" + unknownCase, "Файл «%F» не записан: операция не разрешена",
         "Файл «%F» не записан: недостаточно места на диске", WorkspaceService::maximumHistoryBytes + 1,
         "Файл «%F» больше 2\u00A0000\u00A0000\u00A0байт", "Файл «%F» является символической ссылкой",
         "Файл «%F» является именованным каналом", "Файл «%F» является папкой"},
        {"receipts",
         [](const StorePlace& place) {
             return StartupControlReceiptStore::defaultURL(place.home()).deletingLastPathComponent().path();
         },
         "receipts.json",
         [](const StorePlace& place, int round) {
             return errorOf([&] {
                 StartupControlReceiptStore{StartupControlReceiptStore::defaultURL(place.home()),
                                            static_cast<std::uint32_t>(::getuid())}
                     .save(receipt(round));
             });
         },
         [](const StorePlace& place) {
             return errorOf([&] {
                 StartupControlReceiptStore{StartupControlReceiptStore::defaultURL(place.home()),
                                            static_cast<std::uint32_t>(::getuid())}
                     .save(receipt(9));
             });
         },
         "[]", "Файл «%F» повреждён: ожидался объект", "Файл «%F» не записан: операция не разрешена",
         "Файл «%F» не записан: недостаточно места на диске", startupFileByteLimit + 1,
         "Файл «%F» больше 1\u00A0МБ", "Файл «%F» является символической ссылкой",
         "Файл «%F» является именованным каналом", "Файл «%F» является папкой"},
        // Its size bound is the update policy's own error.
        {"update policy cache",
         [](const StorePlace& place) { return place.cacheFolder() + "/UpdatePolicies"; }, "policy.json",
         [](const StorePlace& place, int round) {
             return errorOf([&] {
                 FileUpdatePolicyCache(place.cacheFolder() + "/UpdatePolicies/policy.json")
                     .save(CachedUpdatePolicy{.policy = test::updatePolicy(10, 12 + round),
                                              .fetchedAt = test::updateTestNow()});
             });
         },
         [](const StorePlace& place) {
             return errorOf(
                 [&] { FileUpdatePolicyCache(place.cacheFolder() + "/UpdatePolicies/policy.json").load(); });
         },
         "{}", "Файл «%F» повреждён: нет обязательного поля", "Файл «%F» не записан: операция не разрешена",
         "Файл «%F» не записан: недостаточно места на диске", UpdatePolicy::maximumBytes + 1,
         "Политика обновлений слишком большая", "Файл «%F» является символической ссылкой",
         "Файл «%F» является именованным каналом", "Файл «%F» является папкой"},
    };
    return table;
}

std::string withFile(std::string text, const std::string& path) {
    for (std::size_t at = text.find("%F"); at != std::string::npos; at = text.find("%F", at + path.size())) {
        text.replace(at, 2, path);
    }
    return text;
}

// What the user reads holds no Latin letter once the file's own name is taken out,
// and no temporary file's name.
void expectUserText(const std::string& text, const std::string& path) {
    std::string rest = text;
    for (std::size_t at = rest.find(path); at != std::string::npos; at = rest.find(path)) {
        rest.erase(at, path.size());
    }
    EXPECT_FALSE(std::regex_search(rest, std::regex("[A-Za-z]"))) << text;
    EXPECT_EQ(text.find(".tmp"), std::string::npos) << text;
    EXPECT_EQ(text.find("/."), std::string::npos) << "a hidden file: " << text;
}

// Every entry of the folder but the store's own file.
std::vector<std::string> othersIn(const std::string& folder, const std::string& file) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) {
        return names;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename() != file) {
            names.push_back(entry.path().filename());
        }
    }
    return names;
}

TEST(StoreTexts, EachStoreNamesWhatItFoundInTheFilesPlace) {
    for (const Store& store : stores()) {
        struct Found {
            const char* name;
            std::function<void(const std::string& path, const std::string& good)> make;
            std::string text;
        };
        const std::vector<Found> found{
            {"a damaged record",
             [&](const std::string& path, const std::string&) { test::writeFile(path, store.damagedBytes); },
             store.damaged},
            {"an oversize file",
             [&](const std::string& path, const std::string&) {
                 test::writeFile(path, std::string(store.oversizeBytes, ' '));
             },
             store.oversize},
            {"a link to a good copy",
             [&](const std::string& path, const std::string& good) {
                 test::writeFile(path + ".good", good);
                 ASSERT_EQ(::chmod((path + ".good").c_str(), 0600), 0);
                 test::makeSymlink(path + ".good", path);
             },
             store.link},
            {"a FIFO",
             [](const std::string& path, const std::string&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
             store.fifo},
            {"a folder", [](const std::string& path, const std::string&) { test::makeFolder(path, 0700); },
             store.folderInPlace},
        };
        for (const Found& entry : found) {
            if (entry.text.empty()) {
                continue; // no bound to pass
            }
            SCOPED_TRACE(::testing::Message() << store.name << ", " << entry.name);
            const StorePlace place;
            ASSERT_EQ(store.write(place, 0), "");
            const std::string path = store.folder(place) + "/" + store.file;
            const std::string good = test::readFile(path);
            ASSERT_EQ(::unlink(path.c_str()), 0);
            entry.make(path, good);
            if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) {
                ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
            }
            const std::string text = store.read(place);
            EXPECT_EQ(text, withFile(entry.text, path));
            expectUserText(text, path);
        }
    }
}

TEST(StoreTexts, AWriteTheFolderRefusesNamesTheStoresFileAndKeepsIt) {
    for (const Store& store : stores()) {
        SCOPED_TRACE(store.name);
        const StorePlace place;
        ASSERT_EQ(store.write(place, 0), "");
        const std::string folder = store.folder(place);
        const std::string path = folder + "/" + store.file;
        const std::string before = test::readFile(path);
        if (test::recordSkip(test::setImmutable(folder, true))) {
            continue;
        }
        const std::string text = store.write(place, 1);
        EXPECT_EQ(test::setImmutable(folder, false), "");
        EXPECT_EQ(text, withFile(store.failedWrite, path));
        expectUserText(text, path);
        EXPECT_EQ(test::readFile(path), before);
        EXPECT_EQ(othersIn(folder, store.file), std::vector<std::string>{}) << "no temporary is left";
    }
}

TEST(StoreWritesOnAFullDisk, EachStoreNamesTheLackOfSpaceAndKeepsItsFileAsItWas) {
    for (const auto kind : {SmallFileSystem::Kind::ext4, SmallFileSystem::Kind::tmpfs}) {
        for (const Store& store : stores()) {
            for (const bool first : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << (kind == SmallFileSystem::Kind::ext4 ? "ext4 without a free block"
                                                                     : "tmpfs without a free inode")
                             << ", " << store.name << (first ? ", first save" : ", a later save"));
                StorePlace place(kind);
                if (test::recordSkip(place.refusal())) {
                    continue;
                }
                const std::string folder = store.folder(place);
                const std::string path = folder + "/" + store.file;
                std::string before;
                if (!first) {
                    ASSERT_EQ(store.write(place, 0), "");
                    before = test::readFile(path);
                    ASSERT_FALSE(before.empty());
                }
                if (test::recordSkip(place.disk().fill())) {
                    continue;
                }
                const std::string text = store.write(place, 1);
                // The first save's data folder cannot be made either: the same words.
                EXPECT_EQ(text, withFile(store.noSpace, path));
                expectUserText(text, path);
                if (first) {
                    EXPECT_FALSE(std::filesystem::exists(path));
                } else {
                    EXPECT_EQ(test::readFile(path), before) << "byte for byte";
                }
                EXPECT_EQ(othersIn(folder, store.file), std::vector<std::string>{}) << "no temporary is left";
            }
        }
    }
}

} // namespace
} // namespace sorvel::store_texts_test
