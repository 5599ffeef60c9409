// The removal engine's guards at the moments between its checks and the remover's
// calls, on fixture homes: what the user may not remove reaches the privileged path
// whole, a mount is never entered, a name taken at the last moment is a failure that
// names the entry, and every check after a wait is made again.

#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/RemovalTestSupport.hpp>
#include <core/applications/RemovalEngineFixture.hpp>
#include <core/model/CoreError.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <platform/SystemCall.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>

namespace sorvel::removal_engine_safety_test {
namespace {

using test::entryExists;
using test::folderURL;
using test::idsOf;
using test::outcomesOf;

constexpr const char* toolID = "org.example.tool";

std::string systemError(const std::string& path, const char* reason) {
    return "Системная операция unlinkat не удалась для «" + path + "»: " + reason;
}

class RemovalEngineSafetyTest : public test::LeakCheckedTest {
protected:
    RemovalEngineSafetyTest() {
        test::makeApp(bundle, toolID, "Tool");
        test::writeFile(bundle + "/Contents/PkgInfo", "APPL????");
        caches = fixture.libraryEntry("Caches", toolID, true);
        support = fixture.libraryEntry("Application Support", toolID, true);
        candidates = fixture.relatedOf(bundle);
    }

    RemovalResult prepareAndRemove(const std::set<std::string>& selection) {
        const auto engine = fixture.engine(exclusions);
        const RemovalPlan plan = engine->prepare(candidates, selection);
        return engine->remove(plan.id, stop.get_token());
    }

    // The bundle's removal refused as a user's would be, before anything is touched.
    void refuseBundle() {
        fixture.remover->script = [this](const URL& url) {
            if (url.path() == bundle) {
                throw platform::SystemCallError("unlinkat", EACCES, bundle);
            }
            return false;
        };
    }

    test::RemovalFixture fixture;
    std::string bundle = fixture.systemRoot() + "/Tool.app";
    std::string caches;
    std::string support;
    std::vector<FileCandidate> candidates;
    std::shared_ptr<WorkspaceExclusionMatching> exclusions;
    std::stop_source stop;
};

// What `sudo mv Tool.app /Applications/` leaves: the folder is root's 0755, the bundle
// the user's. The user's removal could empty the bundle but never unlink it; it must
// not start, and the privileged path must get the whole bundle at once.
TEST_F(RemovalEngineSafetyTest, AUserBundleInAFolderTheUserCannotWriteGoesWholeToThePrivilegedPath) {
    ASSERT_EQ(::chmod(fixture.folder.path().c_str(), 0755), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(bundle)) {
        SORVEL_SKIP_IF_REFUSED(test::giveToOwner(entry.path(), test::nobodyID(), test::nobodyID()));
    }
    SORVEL_SKIP_IF_REFUSED(test::giveToOwner(bundle, test::nobodyID(), test::nobodyID()));
    const std::vector<std::string> contents = test::treeBelow(bundle);
    const auto engine = fixture.engine();
    const RemovalPlan plan = engine->prepare(candidates, {bundle});
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        bool wholeAtPrompt = false;
        fixture.privileged->onPrepare = [&](const PrivilegedRemovalRequest&) {
            wholeAtPrompt = test::treeBelow(bundle) == contents;
        };
        const std::vector<std::string> outcomes = outcomesOf(engine->remove(plan.id));
        if (outcomes != std::vector<std::string>{"Tool.app | deleted"}) {
            return outcomes.empty() ? "no outcome" : outcomes[0];
        }
        if (fixture.privileged->requests.size() != 1 || fixture.privileged->commits != 1) {
            return "the privileged path was not used once";
        }
        return wholeAtPrompt ? "" : "the bundle was emptied before the prompt";
    });
    EXPECT_EQ(verdict, "");
    EXPECT_EQ(test::treeBelow(bundle), contents) << "the user's removal touched nothing";
}

// A bundle the user may remove, whose removal is refused for permission once part of
// it is gone (a folder inside turned read-only meanwhile): the failure is the item's,
// never handed on, since what the privileged path would find is no longer the bundle.
TEST_F(RemovalEngineSafetyTest, APermissionRefusalAfterPartOfTheBundleWentIsAFailure) {
    ASSERT_EQ(::chmod(fixture.folder.path().c_str(), 0755), 0);
    const std::string own = fixture.userRoot() + "/Own.app";
    test::makeApp(own, toolID, "Tool");
    test::writeFile(own + "/Contents/PkgInfo", "APPL????");
    for (const std::string& path : {fixture.userRoot(), own, own + "/Contents", own + "/Contents/Info.plist",
                                    own + "/Contents/PkgInfo"}) {
        SORVEL_SKIP_IF_REFUSED(test::giveToUnprivileged(path));
    }
    // Two copies of one identifier: the bundle alone is selected.
    candidates = fixture.relatedOf(own);
    const auto engine = fixture.engine();
    const RemovalPlan plan = engine->prepare(candidates, {own});
    const std::string verdict = test::runUnprivileged([&]() -> std::string {
        int seen = 0;
        fixture.remover->beforeUnlink = [&](const std::string&) {
            if (++seen == 2) {
                ::chmod((own + "/Contents").c_str(), 0555);
            }
        };
        const std::vector<std::string> outcomes = outcomesOf(engine->remove(plan.id));
        const std::string expected = "Own.app | failed: Системная операция unlinkat не удалась для «";
        if (outcomes.size() != 1 || !outcomes[0].starts_with(expected) ||
            !outcomes[0].ends_with("»: отказано в доступе")) {
            return outcomes.empty() ? "no outcome" : outcomes[0];
        }
        return fixture.privileged->requests.empty() ? "" : "handed to the privileged path";
    });
    EXPECT_EQ(verdict, "");
    EXPECT_TRUE(entryExists(own + "/Contents"));
}

// A leftover folder that became a mount point after the plan was made (here bound
// onto itself, so its identity is unchanged): nothing under the mount is touched.
TEST_F(RemovalEngineSafetyTest, AnItemThatBecameAMountPointFailsWithNothingBelowTouched) {
    const auto engine = fixture.engine();
    const RemovalPlan plan = engine->prepare(candidates, {support});
    SORVEL_SKIP_IF_REFUSED(test::bindMount(support, support));
    const RemovalResult result = engine->remove(plan.id);
    const bool kept = entryExists(support + "/data");
    test::unmount(support);
    EXPECT_EQ(outcomesOf(result),
              std::vector<std::string>{"org.example.tool | failed: " +
                                       systemError(support, "ссылка между разными устройствами")});
    EXPECT_TRUE(kept);
}

// Between the remover's last proof of an entry and its unlink, the entry's name is
// taken. Either way the outcome is a failure naming the entry, never `deleted`.
TEST_F(RemovalEngineSafetyTest, ANameTakenAtTheLastMomentFailsNamingTheEntry) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        std::string outcome;
        bool newcomerKept;
    };
    const std::string entry = caches + "/data";
    const std::string outside = fixture.folder / "outside";
    const std::vector<Case> cases{
        {"a file renamed over the name",
         [&](const std::string& path) {
             test::writeFile(outside, "newcomer");
             ASSERT_EQ(::rename(outside.c_str(), path.c_str()), 0);
         },
         "Файл заменён или удалён другой программой перед удалением: " + entry, true},
        {"the entry moved away and another put in its place",
         [&](const std::string& path) {
             ASSERT_EQ(::rename(path.c_str(), outside.c_str()), 0);
             test::writeFile(path, "newcomer");
         },
         "Имя подменено перед удалением, удалён другой объект: " + entry, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.remover->beforeUnlink = [&](const std::string& path) {
            if (path == entry) {
                c.change(path);
            }
        };
        EXPECT_EQ(outcomesOf(prepareAndRemove({caches})),
                  std::vector<std::string>{"org.example.tool | failed: " + c.outcome});
        EXPECT_EQ(entryExists(entry), c.newcomerKept);
        std::filesystem::remove_all(caches);
        std::filesystem::remove(outside);
        caches = fixture.libraryEntry("Caches", toolID, true);
        candidates = fixture.relatedOf(bundle);
    }
}

// The user's own remover stopped after part of a folder went: the item failed, with
// the cause, and its result says what went, which History and the banner then tell.
TEST_F(RemovalEngineSafetyTest, AnItemTheRemoverDeletedInPartSaysWhatWent) {
    test::writeFile(caches + "/more", "1234567");
    int unlinks = 0;
    std::string stoppedAt;
    fixture.remover->beforeUnlink = [&](const std::string& path) {
        if (++unlinks == 2) {
            stoppedAt = path;
            ASSERT_EQ(::rename(path.c_str(), (fixture.folder / "moved-away").c_str()), 0);
            test::writeFile(path, "impostor");
        }
    };
    const RemovalResult result = prepareAndRemove({caches});
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(outcomesOf(result),
              std::vector<std::string>{"org.example.tool | failed: Имя подменено перед удалением, удалён "
                                       "другой объект: " +
                                       stoppedAt});
    const std::uint64_t firstBytes = stoppedAt.ends_with("/more") ? 5 : 7;
    EXPECT_EQ(result.items[0].partlyDeleted, (PartialDeletion{1, firstBytes}));

    // Nothing of the item deleted, only the impostor its first unlink took: a plain
    // failure with its cause, no account of a part.
    test::writeFile(caches + "/again", "kept");
    std::string taken;
    fixture.remover->beforeUnlink = [&](const std::string& path) {
        if (taken.empty()) {
            taken = path;
            ASSERT_EQ(::rename(path.c_str(), (fixture.folder / "moved-again").c_str()), 0);
            test::writeFile(path, "impostor");
        }
    };
    const RemovalResult untouched = prepareAndRemove({caches});
    ASSERT_EQ(untouched.items.size(), 1u);
    EXPECT_EQ(taken, caches + "/again");
    EXPECT_EQ(
        outcomesOf(untouched),
        std::vector<std::string>{
            "org.example.tool | failed: Имя подменено перед удалением, удалён другой объект: " + taken});
    EXPECT_EQ(untouched.items[0].partlyDeleted, std::nullopt);
    EXPECT_EQ(test::readFile(fixture.folder / "moved-again"), "kept");
}

// The item is swapped by a rename after the engine's last ancestor check and before
// the remover first looks at it: the recorded identity stops the remover.
TEST_F(RemovalEngineSafetyTest, AnItemSwappedBeforeTheRemoverLooksIsLeftAlone) {
    const std::string away = fixture.folder / "away";
    fixture.remover->script = [&](const URL& url) {
        if (url.path() == caches) {
            EXPECT_EQ(::rename(caches.c_str(), away.c_str()), 0);
            test::makeFolder(caches);
            test::writeFile(caches + "/other", "other");
        }
        return false;
    };
    EXPECT_EQ(outcomesOf(prepareAndRemove({caches})),
              std::vector<std::string>{"org.example.tool | failed: Файл изменился или защищён: " + caches});
    EXPECT_EQ(test::readFile(caches + "/other"), "other");
    EXPECT_EQ(test::readFile(away + "/data"), "12345");
}

// Whatever the remover throws, the item failed: it may have deleted part of it. Only
// the engine's own cancellation check skips an item.
TEST_F(RemovalEngineSafetyTest, RemoverErrorsFailAndOnlyCancellationSkips) {
    struct Case {
        const char* name;
        std::string item;
        std::function<void()> fail;
        std::string outcome;
    };
    const std::string inside = caches + "/data";
    const std::vector<Case> cases{
        {"a system error", caches, [&] { throw platform::SystemCallError("unlinkat", EIO, inside); },
         "org.example.tool | failed: " + systemError(inside, "ошибка ввода-вывода")},
        {"a refusal mid-tree", caches,
         [&] { throw CoreError::unsafe("Файл изменился или защищён: " + inside); },
         "org.example.tool | failed: Файл изменился или защищён: " + inside},
        {"a partial removal", caches, [&] { throw PartialRemovalError("Часть удалена"); },
         "org.example.tool | failed: Часть удалена"},
        {"a privileged-path error", caches, [] { throw PrivilegedRemovalError::unsafe("Пакет изменился"); },
         "org.example.tool | failed: Пакет изменился"},
        {"a cancellation inside the remover", caches, [] { throw CancellationError(); },
         "org.example.tool | failed: Операция отменена"},
        {"a foreign exception", caches, [] { throw std::runtime_error("english"); },
         "org.example.tool | failed: Не удалось удалить файл из-за внутренней ошибки"},
        // Refused for permission once part of the bundle was gone: never handed on.
        {"a partial removal of a bundle", bundle,
         [] { throw PartialRemovalError("Отказано после удаления"); },
         "Tool.app | failed: Отказано после удаления"},
        // A bundle: no step of its validation after the running check looks at the stop.
        {"a stop requested before the removal call", bundle, {}, "Tool.app | skipped: Удаление отменено"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stop = std::stop_source();
        fixture.privileged = std::make_shared<test::FakePrivilegedRemoval>();
        fixture.remover->removed.clear();
        fixture.remover->script = [&](const URL& url) {
            if (url.path() == c.item) {
                c.fail();
            }
            return true;
        };
        // The last wait before the removal call: the check that follows sees the stop.
        fixture.activity->onAsk = [&](const URL&) {
            if (!c.fail) {
                stop.request_stop();
            }
        };
        EXPECT_EQ(outcomesOf(prepareAndRemove({c.item})), std::vector<std::string>{c.outcome});
        EXPECT_TRUE(fixture.privileged->requests.empty());
        EXPECT_EQ(fixture.remover->removed.size(), c.fail ? 1u : 0u);
    }
}

// The running check waits on another service; a rule saved or a bundle changed
// meanwhile must still stop the item, through the checks repeated after the wait.
TEST_F(RemovalEngineSafetyTest, WhatChangesDuringTheRunningCheckStillStopsTheItem) {
    const auto store = std::make_shared<ExclusionStore>(folderURL(fixture.library()));
    exclusions = store;
    struct Case {
        const char* name;
        std::string item;
        std::function<void()> change;
        std::string outcome;
    };
    const std::vector<Case> cases{
        {"an exclusion rule saved", caches,
         [&] { store->save({ExclusionRule(UUID::random(), folderURL(caches), ExclusionScope::all, true)}); },
         "org.example.tool | skipped: Путь добавлен в исключения"},
        {"the bundle now of another identifier", bundle,
         [&] {
             test::writeFile(
                 bundle + "/Contents/Info.plist",
                 test::xmlPlist({{"CFBundleIdentifier", "org.example.other"}, {"CFBundleName", "Tool"}}));
         },
         "Tool.app | skipped: Непроверенный пакет приложения"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool changed = false;
        fixture.activity->onAsk = [&](const URL&) {
            if (!changed) {
                changed = true;
                c.change();
            }
        };
        EXPECT_EQ(outcomesOf(prepareAndRemove({c.item})), std::vector<std::string>{c.outcome});
        EXPECT_TRUE(changed);
        EXPECT_TRUE(entryExists(c.item));
        EXPECT_TRUE(fixture.remover->removed.empty());
    }
}

// The administrator prompt is the longest wait of a removal: once the session is
// open, the item is validated and its folders compared again, and a change ends the
// session without a commit.
TEST_F(RemovalEngineSafetyTest, TheWaitForTheAdministratorIsFollowedByTheChecksAgain) {
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string outcome;
    };
    const std::string root = fixture.systemRoot();
    const std::vector<Case> cases{
        {"the owner started", [&] { fixture.activity->runningIdentifiers = {toolID}; },
         "Tool.app | skipped: Приложение запущено"},
        {"the bundle moved into a new folder of the same path",
         [&] {
             ASSERT_EQ(::rename(root.c_str(), (root + "-old").c_str()), 0);
             test::makeFolder(root);
             ASSERT_EQ(::rename((root + "-old/Tool.app").c_str(), bundle.c_str()), 0);
         },
         "Tool.app | skipped: Путь или родительская папка изменились после подтверждения"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.privileged = std::make_shared<test::FakePrivilegedRemoval>();
        fixture.privileged->onPrepare = [&](const PrivilegedRemovalRequest&) {
            c.change();
        };
        fixture.activity->runningIdentifiers.clear();
        refuseBundle();
        EXPECT_EQ(outcomesOf(prepareAndRemove({bundle})), std::vector<std::string>{c.outcome});
        EXPECT_EQ(fixture.privileged->commits, 0);
        EXPECT_EQ(fixture.privileged->cancels, 1);
        EXPECT_TRUE(entryExists(bundle + "/Contents/Info.plist"));
    }
}

} // namespace
} // namespace sorvel::removal_engine_safety_test
