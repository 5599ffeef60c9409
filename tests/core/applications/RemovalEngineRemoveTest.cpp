#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/applications/RemovalEngineFixture.hpp>
#include <platform/SystemCall.hpp>
#include <support/BundleFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/ListingOrder.hpp>
#include <support/Privileges.hpp>
#include <support/SmallFileSystem.hpp>

namespace sorvel::removal_engine_remove_test {
namespace {

using test::entryExists;
using test::folderURL;
using test::idsOf;
using test::outcomesOf;

constexpr const char* toolID = "org.example.tool";

class RemovalEngineRemoveTest : public test::LeakCheckedTest {
protected:
    RemovalEngineRemoveTest() {
        test::makeApp(bundle, toolID, "Tool");
        caches = fixture.libraryEntry("Caches", toolID, true);
        preferences = fixture.libraryEntry("Preferences", std::string(toolID) + ".plist", false);
        logs = fixture.libraryEntry("Logs", toolID, true);
        candidates = fixture.relatedOf(bundle);
    }

    RemovalResult prepareAndRemove(const std::vector<FileCandidate>& selection, std::stop_token stop = {}) {
        const auto engine = fixture.engine();
        const RemovalPlan plan = engine->prepare(candidates, idsOf(selection));
        return engine->remove(plan.id, stop);
    }

    // The bundle's own removal refused as a user's would be.
    void refuseBundle(int code) {
        fixture.remover->script = [this, code](const URL& url) {
            if (url.path() == bundle) {
                throw platform::SystemCallError("unlinkat", code, bundle + "/Contents/Info.plist");
            }
            return false;
        };
    }

    test::RemovalFixture fixture;
    std::string bundle = fixture.systemRoot() + "/Tool.app";
    std::string caches;
    std::string preferences;
    std::string logs;
    std::vector<FileCandidate> candidates;
};

TEST_F(RemovalEngineRemoveTest, FilesFirstThenTheBundle) {
    ASSERT_EQ(candidates.size(), 4u);
    const auto engine = fixture.engine();
    const RemovalPlan plan = engine->prepare(candidates, idsOf(candidates));
    const RemovalResult result = engine->remove(plan.id);
    EXPECT_EQ(result.id, plan.id);
    EXPECT_EQ(outcomesOf(result),
              (std::vector<std::string>{"org.example.tool | deleted", "org.example.tool.plist | deleted",
                                        "org.example.tool | deleted", "Tool.app | deleted"}));
    for (const RemovalItemResult& item : result.items) {
        EXPECT_EQ(item.trashURL, std::nullopt);
        EXPECT_EQ(item.size, std::nullopt);
        EXPECT_EQ(item.recoveryURL, std::nullopt);
    }
    for (const std::string& path : {bundle, caches, preferences, logs}) {
        EXPECT_FALSE(entryExists(path)) << path;
    }
    // Single use: the second call finds no plan.
    EXPECT_TRUE(engine->remove(plan.id).items.empty());
    EXPECT_TRUE(engine->remove(UUID::random()).items.empty());
    EXPECT_TRUE(fixture.privileged->requests.empty());
}

TEST_F(RemovalEngineRemoveTest, RunningOwnerSkipsEveryItem) {
    const auto engine = fixture.engine();
    const RemovalPlan plan = engine->prepare(candidates, idsOf(candidates));
    fixture.activity->runningIdentifiers = {toolID};
    EXPECT_EQ(outcomesOf(engine->remove(plan.id)),
              (std::vector<std::string>{"org.example.tool | skipped: Приложение запущено",
                                        "org.example.tool.plist | skipped: Приложение запущено",
                                        "org.example.tool | skipped: Приложение запущено",
                                        "Tool.app | skipped: Приложение запущено"}));
    EXPECT_TRUE(entryExists(bundle) && entryExists(caches));
    // The probes: the item itself and the owner's installed bundle, in text order.
    EXPECT_EQ(fixture.activity->asked.front(), bundle);
}

TEST_F(RemovalEngineRemoveTest, ParentFolderReplacedAfterConfirmation) {
    const auto engine = fixture.engine();
    const RemovalPlan plan = engine->prepare(candidates, {caches});
    const std::string folder = fixture.library() + "/Caches";
    ASSERT_EQ(::rename(folder.c_str(), (folder + "-old").c_str()), 0);
    test::makeFolder(folder);
    ASSERT_EQ(::rename((folder + "-old/" + toolID).c_str(), caches.c_str()), 0);
    EXPECT_EQ(outcomesOf(engine->remove(plan.id)),
              std::vector<std::string>{
                  "org.example.tool | skipped: Путь или родительская папка изменились после подтверждения"});
    EXPECT_TRUE(entryExists(caches));
}

TEST_F(RemovalEngineRemoveTest, PermissionRefusalOfTheBundleGoesToThePrivilegedPath) {
    struct PrivilegedCase {
        const char* name;
        std::optional<PrivilegedRemovalError> prepareError;
        std::optional<PrivilegedRemovalError> commitError;
        std::string outcome;
        int commits;
    };
    const std::vector<PrivilegedCase> cases{
        {"commits", std::nullopt, std::nullopt, "Tool.app | deleted", 1},
        {"unavailable", PrivilegedRemovalError::unavailable("Помощник недоступен"), std::nullopt,
         "Tool.app | failed: Помощник недоступен", 0},
        {"unsafe", PrivilegedRemovalError::unsafe("Пакет изменился"), std::nullopt,
         "Tool.app | skipped: Пакет изменился", 0},
        {"failed", PrivilegedRemovalError::failed("Сбой помощника"), std::nullopt,
         "Tool.app | failed: Сбой помощника", 0},
        {"prompt dismissed", PrivilegedRemovalError::cancelled(), std::nullopt,
         "Tool.app | skipped: Удаление отменено при запросе прав администратора", 0},
        {"commit refused", std::nullopt, PrivilegedRemovalError::failed("Помощник не подтвердил удаление"),
         "Tool.app | failed: Помощник не подтвердил удаление", 1},
    };
    for (const PrivilegedCase& c : cases) {
        fixture.privileged = std::make_shared<test::FakePrivilegedRemoval>();
        fixture.privileged->prepareError = c.prepareError;
        fixture.privileged->commitError = c.commitError;
        refuseBundle(EACCES);
        const auto engine = fixture.engine();
        const RemovalPlan plan = engine->prepare(candidates, {bundle, caches});
        EXPECT_EQ(outcomesOf(engine->remove(plan.id)),
                  (std::vector<std::string>{"org.example.tool | deleted", c.outcome}))
            << c.name;
        ASSERT_EQ(fixture.privileged->requests.size(), 1u) << c.name;
        const PrivilegedRemovalRequest& request = fixture.privileged->requests[0];
        EXPECT_EQ(request.userID, 501u);
        EXPECT_EQ(request.item.id, bundle);
        EXPECT_EQ(request.ancestors, FilePolicy(fixture.configuration(), {}).ancestors(folderURL(bundle)));
        EXPECT_EQ(fixture.privileged->commits, c.commits) << c.name;
        EXPECT_EQ(fixture.privileged->cancels, c.prepareError ? 0 : 1) << c.name;
        // Restore the cache entry for the next case.
        fixture.libraryEntry("Caches", toolID, true);
        candidates = fixture.relatedOf(bundle);
    }
}

// A helper that stopped after deleting part of the bundle never left it alone, even
// when the reason is a refusal: the item failed, and says what went.
TEST_F(RemovalEngineRemoveTest, ABundleThePrivilegedPathDeletedInPartFailedWithWhatWent) {
    const std::string reason = "Удаление остановлено. Оставшиеся файлы возвращены: " + bundle +
                               ". Папка перемещена во время удаления";
    for (const auto& error :
         {PrivilegedRemovalError::unsafe(reason), PrivilegedRemovalError::failed(reason)}) {
        fixture.privileged = std::make_shared<test::FakePrivilegedRemoval>();
        fixture.privileged->commitError = error.partlyDeleting(PartialDeletion{3101, 3'200'000});
        refuseBundle(EACCES);
        const auto engine = fixture.engine();
        const RemovalResult result = engine->remove(engine->prepare(candidates, {bundle}).id);
        ASSERT_EQ(result.items.size(), 1u);
        EXPECT_EQ(outcomesOf(result), std::vector<std::string>{"Tool.app | failed: " + reason});
        EXPECT_EQ(result.items[0].partlyDeleted, (PartialDeletion{3101, 3'200'000}));
        EXPECT_EQ(result.items[0].recoveryURL, std::nullopt);
    }
}

// Where a stopped helper left what is left of the bundle goes into the item's result,
// and so into the history, which later names those remains by this bundle.
TEST_F(RemovalEngineRemoveTest, WhereAStoppedHelperLeftTheBundleIsKeptWithIt) {
    const URL remains = URL::fileURL(
        fixture.systemRoot() + "/.Zelto-removal-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D/item", true);
    fixture.privileged->commitError =
        PrivilegedRemovalError::failed(
            "Удаление остановилось, не завершившись. Следующее удаление завершит его")
            .leavingRemainsAt(remains);
    refuseBundle(EACCES);
    const auto engine = fixture.engine();
    const RemovalResult result = engine->remove(engine->prepare(candidates, {bundle}).id);
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(
        outcomesOf(result),
        std::vector<std::string>{
            "Tool.app | failed: Удаление остановилось, не завершившись. Следующее удаление завершит его"});
    EXPECT_EQ(result.items[0].recoveryURL, remains);
}

TEST_F(RemovalEngineRemoveTest, OnlyAPermissionRefusalOfABundleEscalates) {
    refuseBundle(EIO);
    EXPECT_EQ(outcomesOf(prepareAndRemove({candidates[0]})),
              std::vector<std::string>{"Tool.app | failed: Системная операция unlinkat не удалась для «" +
                                       bundle + "/Contents/Info.plist»: ошибка ввода-вывода"});
    fixture.remover->script = [&](const URL& url) {
        if (url.path() == caches) {
            throw platform::SystemCallError("unlinkat", EACCES, caches + "/data");
        }
        return false;
    };
    EXPECT_EQ(
        outcomesOf(prepareAndRemove({candidates[1]})),
        std::vector<std::string>{"org.example.tool | failed: Системная операция unlinkat не удалась для «" +
                                 caches + "/data»: отказано в доступе"});
    EXPECT_TRUE(fixture.privileged->requests.empty());

    // Without a privileged service the bundle's refusal is its failure.
    refuseBundle(EPERM);
    fixture.privileged = nullptr;
    EXPECT_EQ(outcomesOf(prepareAndRemove({candidates[0]}))[0].rfind("Tool.app | failed: ", 0), 0u);
}

TEST_F(RemovalEngineRemoveTest, AnImmutableBundleEscalatesWithTheRealRemover) {
    SORVEL_SKIP_IF_REFUSED(test::setImmutable(bundle + "/Contents/Info.plist", true));
    const RemovalResult result = prepareAndRemove({candidates[0]});
    test::setImmutable(bundle + "/Contents/Info.plist", false);
    EXPECT_EQ(outcomesOf(result), std::vector<std::string>{"Tool.app | deleted"});
    EXPECT_EQ(fixture.privileged->requests.size(), 1u);
    EXPECT_EQ(fixture.privileged->cancels, 1);
}

TEST_F(RemovalEngineRemoveTest, AsAnotherUser) {
    ASSERT_EQ(::chmod(fixture.folder.path().c_str(), 0755), 0);
    const auto engine = fixture.engine();
    const RemovalPlan plan = engine->prepare(candidates, {bundle, caches});
    SORVEL_SKIP_IF_REFUSED(test::nobodyRefusal());
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        const RemovalResult result = engine->remove(plan.id);
        const std::vector<std::string> outcomes = outcomesOf(result);
        if (outcomes.size() != 2 || !outcomes[0].starts_with("org.example.tool | failed: ") ||
            outcomes[0].find("отказано в доступе") == std::string::npos) {
            return "related file: " + (outcomes.empty() ? std::string("none") : outcomes[0]);
        }
        if (outcomes[1] != "Tool.app | deleted") {
            return "bundle: " + outcomes[1];
        }
        if (fixture.privileged->requests.size() != 1 || fixture.privileged->cancels != 1) {
            return "privileged path used " + std::to_string(fixture.privileged->requests.size()) + " times";
        }
        return "";
    });
    EXPECT_EQ(verdict, "");
}

TEST_F(RemovalEngineRemoveTest, StopAfterTheFirstOfFour) {
    std::stop_source stop;
    fixture.remover->script = [&](const URL&) {
        stop.request_stop();
        return false;
    };
    EXPECT_EQ(outcomesOf(prepareAndRemove(candidates, stop.get_token())),
              (std::vector<std::string>{
                  "org.example.tool | deleted", "org.example.tool.plist | skipped: Удаление отменено",
                  "org.example.tool | skipped: Удаление отменено", "Tool.app | skipped: Удаление отменено"}));
    EXPECT_FALSE(entryExists(caches));
    EXPECT_TRUE(entryExists(bundle) && entryExists(preferences) && entryExists(logs));
}

} // namespace
} // namespace sorvel::removal_engine_remove_test

namespace sorvel::removal_engine_remove_test {
namespace {

// A removal killed part-way through the bundle (a crash, the OOM killer): the hook
// before each unlink stops it as a kill would, after each of the entries before the
// way to the information file in turn. What is left must still be listed as the
// application, by its information file, and the next uninstall must finish it.
//
// Each file system lists a folder in an order of its own, so the bundle is built on a
// small tmpfs and on a small ext4, and each entry on the way to the information file
// is kept from the end of its folder's listing: only the removal's own order can leave
// the way to the last.
class StoppedUninstallTest : public RemovalEngineRemoveTest {
protected:
    // `way`: each folder of the bundle ("" for the bundle) with its entry on the way to
    // the information file, from the bundle down.
    void stopAfterEachEntryBeforeTheWay(const std::function<void()>& build,
                                        const std::vector<std::pair<std::string, std::string>>& way,
                                        const std::string& information) {
        for (const auto kind : {test::SmallFileSystem::Kind::tmpfs, test::SmallFileSystem::Kind::ext4}) {
            SCOPED_TRACE(kind == test::SmallFileSystem::Kind::tmpfs ? "tmpfs" : "ext4");
            std::filesystem::remove_all(bundle);
            const test::SmallFileSystem disk(fixture.systemRoot(), kind);
            if (!test::recordSkip(disk.refusal())) {
                stopAfterEachEntry(build, way, information);
            }
            std::filesystem::remove_all(bundle);
        }
    }

    void stopAfterEachEntry(const std::function<void()>& build,
                            const std::vector<std::pair<std::string, std::string>>& way,
                            const std::string& information) {
        // Builds the bundle afresh; returns the unlinks before the way's own entries
        // and the bundle.
        const auto arranged = [&] {
            std::filesystem::remove_all(bundle);
            build();
            for (const auto& [folder, entry] : way) {
                test::keepFromListingEnd(folder.empty() ? bundle : bundle + "/" + folder, entry,
                                         test::ListingEnd::last);
            }
            int entries = 0;
            for (auto it = std::filesystem::recursive_directory_iterator(bundle);
                 it != std::filesystem::recursive_directory_iterator(); ++it) {
                ++entries;
            }
            return entries - static_cast<int>(way.size());
        };
        for (int removed = 1; removed <= arranged(); ++removed) {
            SCOPED_TRACE(::testing::Message() << "stopped after " << removed << " entries");
            int unlinks = 0;
            fixture.remover->beforeUnlink = [&](const std::string& path) {
                if (path.starts_with(bundle) && unlinks++ == removed) {
                    throw Error("stopped");
                }
            };
            EXPECT_EQ(outcomesOf(prepareAndRemove({theBundle()})),
                      std::vector<std::string>{"Tool.app | failed: stopped"});
            fixture.remover->beforeUnlink = {};
            ASSERT_TRUE(entryExists(information)) << "the information file goes last";

            const ApplicationInventory inventory = fixture.scanner()->scanApplications();
            ASSERT_EQ(inventory.applications.size(), 1u) << "the rest is still listed";
            EXPECT_EQ(inventory.applications[0].bundleIdentifier, toolID);
            EXPECT_TRUE(inventory.warnings.empty());
            const RemovalResult result = prepareAndRemove({theBundle()});
            EXPECT_EQ(outcomesOf(result), std::vector<std::string>{"Tool.app | deleted"});
            EXPECT_FALSE(entryExists(bundle));
        }
    }

    // The bundle as the user would pick it, from a fresh look at what it holds.
    FileCandidate theBundle() {
        candidates = fixture.relatedOf(bundle);
        for (const FileCandidate& candidate : candidates) {
            if (candidate.url.path() == bundle) {
                return candidate;
            }
        }
        ADD_FAILURE() << "the bundle is not offered";
        return candidates.at(0);
    }
};

TEST_F(StoppedUninstallTest, AnUninstallStoppedAfterEachOfItsFirstEntriesIsFinishedByTheNextOne) {
    stopAfterEachEntryBeforeTheWay(
        [&] {
            test::makeApp(bundle, toolID, "Tool");
            test::makeFolder(bundle + "/Contents/MacOS");
            test::writeFile(bundle + "/Contents/MacOS/Tool", "binary");
            test::makeFolder(bundle + "/Contents/Resources");
            test::writeFile(bundle + "/Contents/Resources/a", "a");
            test::writeFile(bundle + "/Contents/PkgInfo", "APPL????");
            test::writeFile(bundle + "/aa", "beside Contents");
        },
        {{"", "Contents"}, {"Contents", "Info.plist"}}, bundle + "/Contents/Info.plist");
}

// A wrapped bundle's information file is its inner bundle's Info.plist: the way to it
// (Wrapper, the inner bundle, that file) goes last, so a stopped uninstall still
// leaves an application the next one finishes.
TEST_F(StoppedUninstallTest, AWrappedBundleStoppedAfterEachOfItsFirstEntriesIsFinishedByTheNextOne) {
    const std::string information = bundle + "/Wrapper/Game.app/Info.plist";
    stopAfterEachEntryBeforeTheWay(
        [&] {
            test::makeFolder(bundle);
            test::makeFolder(bundle + "/Wrapper");
            test::makeFolder(bundle + "/Wrapper/Game.app");
            test::writeFile(information,
                            test::xmlPlist({{"CFBundleIdentifier", toolID}, {"CFBundleName", "Tool"}}));
            test::writeFile(bundle + "/Wrapper/Game.app/Game", "binary");
            test::writeFile(bundle + "/Wrapper/BundleMetadata.plist", "metadata");
            test::writeFile(bundle + "/aa", "beside Wrapper");
        },
        {{"", "Wrapper"}, {"Wrapper", "Game.app"}, {"Wrapper/Game.app", "Info.plist"}}, information);
}

// What is left of a bundle once its information file has gone, or a folder named as
// a bundle that never had one, is no application: the scan names the bundle, and no
// Wrapper it never had.
TEST_F(RemovalEngineRemoveTest, ABundleWithoutInformationIsNotReportedAsAMissingWrapper) {
    std::filesystem::remove_all(bundle);
    test::makeFolder(bundle);
    test::makeFolder(bundle + "/Contents");
    test::makeFolder(bundle + "/Contents/Resources");
    const ApplicationInventory inventory = fixture.scanner()->scanApplications();
    EXPECT_TRUE(inventory.applications.empty());
    ASSERT_EQ(inventory.warnings.size(), 1u);
    ASSERT_TRUE(inventory.warnings[0].path);
    EXPECT_EQ(inventory.warnings[0].path->path(), bundle);
    EXPECT_EQ(inventory.warnings[0].message, "Не удалось проверить пакет приложения");
}

} // namespace
} // namespace sorvel::removal_engine_remove_test
