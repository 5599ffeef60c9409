// Every store's write on a file system with no room left, an ext4 without a free
// block (the temporary file is made, its bytes are refused) and a tmpfs without a
// free inode (no temporary file can be made), and a first save whose data folder
// cannot be made: the error names the lack of space, the stored file stays byte for
// byte as it was, and no temporary file is left beside it.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <core/policy/FilePolicy.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <core/stores/HistoryStore.hpp>
#include <core/stores/OwnershipStore.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/SmallFileSystem.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/ActivityFakes.hpp>
#include <system/update/FileUpdatePolicyCache.hpp>
#include <system/update/UpdatePolicyFixtures.hpp>
#include <system/workspace/WorkspaceFakes.hpp>
#include <system/workspace/WorkspaceService.hpp>

namespace sorvel::store_writes_on_a_full_disk_test {
namespace {

using test::SmallFileSystem;

const std::string noSpace = "на устройстве не осталось места";

// The file system at "disk" in a fresh folder, holding a Library folder as the
// stores expect it (the data folder "Library/Application Support/Sorvel") and the
// cache folder of the update policy.
class StoreDisk {
public:
    explicit StoreDisk(SmallFileSystem::Kind kind) {
        test::makeFolder(m_mount, 0755);
        m_disk = std::make_unique<SmallFileSystem>(m_mount, kind);
        if (m_disk->refusal().empty()) {
            test::makeFolder(m_mount + "/Library", 0755);
            test::makeFolder(m_mount + "/Library/Application Support", 0755);
            test::makeFolder(m_mount + "/Caches", 0700);
        }
    }
    const std::string& refusal() const { return m_disk->refusal(); }
    SmallFileSystem& disk() { return *m_disk; }

    URL library() const { return URL::fileURL(m_mount + "/Library", true); }
    std::string dataFolder() const { return m_mount + "/Library/Application Support/Sorvel"; }
    std::string cacheFolder() const { return m_mount + "/Caches"; }

    FilePolicy policy() const {
        return FilePolicy(ScanConfiguration({URL::fileURL(m_mount + "/Applications", true)}, library(), {},
                                            test::ownTestIdentifier, 3, 100'000),
                          {});
    }

private:
    test::TemporaryFolder m_folder;
    const std::string m_mount = m_folder / "disk";
    std::unique_ptr<SmallFileSystem> m_disk;
};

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

// One store: the folder and the file it writes, one write of it, and what its error
// must say. A write returns the error's text, or "" when it succeeded.
struct Store {
    const char* name;
    std::function<std::string(const StoreDisk&)> folder;
    std::string file;
    std::function<std::string(const StoreDisk&, int round)> write;
    // The error's text, given whether a first save had to make the data folder.
    std::function<bool(const std::string& text, bool first)> names;
};

std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

bool endsWithTheCause(const std::string& text) {
    return text.ends_with(": " + noSpace);
}

const std::vector<Store>& stores() {
    static const std::vector<Store> table{
        {"exclusions", [](const StoreDisk& disk) { return disk.dataFolder(); }, "exclusions.json",
         [](const StoreDisk& disk, int round) {
             return errorOf([&] {
                 ExclusionStore(disk.library())
                     .save({ExclusionRule(UUID::random(),
                                          URL::fileURL("/tmp/rule-" + std::to_string(round), true),
                                          ExclusionScope::all, true)});
             });
         },
         [](const std::string& text, bool first) {
             // The folder's mkdir through the errno mapping, or the temporary file's
             // open or write.
             return first ? text == "Недостаточно места на диске"
                          : text == "Не удалось записать исключения: " + noSpace ||
                                text == "Не удалось сохранить исключения: " + noSpace;
         }},
        {"removal history", [](const StoreDisk& disk) { return disk.dataFolder(); }, "history.json",
         [](const StoreDisk& disk, int) {
             return errorOf([&] { HistoryStore(StoragePaths(disk.library())).append(removal()); });
         },
         [](const std::string& text, bool) {
             return endsWithTheCause(text);
         }},
        {"ownership", [](const StoreDisk& disk) { return disk.dataFolder(); }, "ownership.json",
         [](const StoreDisk& disk, int round) {
             return errorOf([&] { disk.policy().saveObservations(owners("Tool " + std::to_string(round))); });
         },
         [](const std::string& text, bool) {
             return endsWithTheCause(text);
         }},
        {"maintenance history", [](const StoreDisk& disk) { return disk.dataFolder(); }, "maintenance.json",
         [](const StoreDisk& disk, int) {
             WorkspaceService service(
                 std::make_shared<test::RecordingMatcher>(),
                 std::make_shared<test::ScriptedRunner>(std::deque<test::ScriptedRunner::Step>{}),
                 URL::fileURL(disk.dataFolder(), true), 20'000, false);
             const auto results = service.runMaintenance({MaintenanceTask::dns});
             return results.size() == 2 && results[1].status.kind == MaintenanceStatus::Kind::failed
                        ? results[1].status.text
                        : std::string();
         },
         [](const std::string& text, bool) {
             return text == "Не удалось сохранить историю обслуживания: " + noSpace;
         }},
        {"update policy cache", [](const StoreDisk& disk) { return disk.cacheFolder() + "/UpdatePolicies"; },
         "policy.json",
         [](const StoreDisk& disk, int round) {
             return errorOf([&] {
                 FileUpdatePolicyCache(disk.cacheFolder() + "/UpdatePolicies/policy.json")
                     .save(CachedUpdatePolicy{.policy = test::updatePolicy(10, 12 + round),
                                              .fetchedAt = test::updateTestNow()});
             });
         },
         [](const std::string& text, bool) {
             return endsWithTheCause(text);
         }},
    };
    return table;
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

TEST(StoreWritesOnAFullDisk, EachStoreNamesTheLackOfSpaceAndKeepsItsFileAsItWas) {
    for (const auto kind : {SmallFileSystem::Kind::ext4, SmallFileSystem::Kind::tmpfs}) {
        for (const Store& store : stores()) {
            for (const bool first : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << (kind == SmallFileSystem::Kind::ext4 ? "ext4 without a free block"
                                                                     : "tmpfs without a free inode")
                             << ", " << store.name << (first ? ", first save" : ", a later save"));
                StoreDisk disk(kind);
                if (test::recordSkip(disk.refusal())) {
                    continue;
                }
                const std::string folder = store.folder(disk);
                const std::string path = folder + "/" + store.file;
                std::string before;
                if (!first) {
                    ASSERT_EQ(store.write(disk, 0), "");
                    before = test::readFile(path);
                    ASSERT_FALSE(before.empty());
                }
                if (test::recordSkip(disk.disk().fill())) {
                    continue;
                }
                const std::string text = store.write(disk, 1);
                EXPECT_TRUE(store.names(text, first)) << text;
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
} // namespace sorvel::store_writes_on_a_full_disk_test
