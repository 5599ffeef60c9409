// The second readings of the descriptor layer: each case changes the tree at the one
// moment between two readings that only the later reading can see, so that each
// case fails when that reading is left out.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/CleanupTreeFixtures.hpp>
#include <core/RemovalTestSupport.hpp>
#include <core/descriptor/CleanupDescriptor+Listing.hpp>
#include <core/descriptor/CleanupDescriptor+Removal.hpp>
#include <core/progress/CleanupTraversalBudget.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_descriptor_re_read_test {
namespace {

namespace CD = CleanupDescriptor;
using CD::ContentPolicy;
using CD::RemovalBoundary;
using CD::Snapshot;
using Stage = CD::RemovalBoundary::Stage;
using test::outcome;
using test::TemporaryFolder;

const std::string denoProtected = "Каталог Deno содержит постоянные данные и защищён";
const std::string permissionsChanged = "Права или владелец файла изменились";

class ReReadTest : public test::LeakCheckedTest {
protected:
    void SetUp() override {
        test::makeFolder(m_parent, 0700);
        test::makeFolder(m_item, 0755);
        // A change of mode is seen only from a mode the run's umask did not make.
        test::writeFile(m_item + "/a", "first", 0644);
        test::makeFolder(m_item + "/sub", 0755);
        test::writeFile(m_item + "/sub/f", "inner", 0644);
    }

    TemporaryFolder m_folder;
    const std::string m_parent = m_folder / "parent";
    const std::string m_item = m_parent + "/item";
    const std::string m_deno = m_folder / "deno-link";
    // The Deno directory is named by a path that does not exist yet, so that a test can
    // make it resolve into the item at any moment.
    CleanupConfiguration m_configuration = test::treeConfiguration(m_folder / "home", 250'000, 64, m_deno);
};

// Snapshot: an object read by name, then through its descriptor, then by name again;
// the chain, the Deno directory and a repository's provenance before and after the walk.
TEST_F(ReReadTest, ASnapshotSeesAChangeBetweenItsTwoReadings) {
    const std::string grandparent = m_folder.path();
    const mode_t grandparentMode = test::permissionBits(grandparent);
    struct Case {
        const char* name;
        // Run at the content boundary of the physical path `at`.
        std::string at;
        std::function<void()> change;
        std::function<void()> undo;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"a folder above the parent changes its mode during the walk", m_item,
         [&] { ASSERT_EQ(::chmod(grandparent.c_str(), grandparentMode ^ S_IXOTH), 0); },
         [&] { ::chmod(grandparent.c_str(), grandparentMode); }, "core: Родительская папка изменилась"},
        {"the Deno directory comes to resolve into the item during the walk", m_item,
         [&] { test::makeSymlink(m_item, m_deno); }, [&] { std::filesystem::remove(m_deno); },
         "decision sensitiveData: " + denoProtected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string result = outcome([&] {
            static_cast<void>(CD::snapshot(URL::fileURL(m_item), m_configuration, nullptr,
                                           ContentPolicy::metadataOnly, nullptr, 0, [&](const URL& url) {
                                               if (url.path() == c.at) {
                                                   c.change();
                                               }
                                           }));
        });
        c.undo();
        EXPECT_EQ(result, c.expected);
    }
}

// Enumeration root: the folder read by name, then opened; the open folder must be the
// named one in every field, or the listing would be another folder's.
TEST_F(ReReadTest, ARootComparesTheOpenedFolderWithTheNamedOne) {
    const std::string other = m_parent + "/other";
    const std::string aside = m_parent + "/aside";
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases{
        {"another folder of the same shape renamed under the name",
         [&] {
             std::filesystem::rename(m_item, aside);
             std::filesystem::rename(other, m_item);
         }},
        {"the folder's mode",
         [&] {
             ASSERT_EQ(::chmod(m_item.c_str(), 0700), 0);
         }},
        {"an entry written into the folder",
         [&] {
             test::writeFile(m_item + "/late", "late");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_parent);
        SetUp();
        test::makeFolder(other, 0755);
        test::writeFile(other + "/not-the-item", "other");
        // A written entry must show in the folder's times whatever their resolution.
        const struct timespec past[2] = {{1'000'000, 0}, {1'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, m_item.c_str(), past, 0), 0);
        const URL root = URL::fileURL(m_item, true);
        ASSERT_EQ(CD::manualRoot(root, m_configuration, nullptr), (std::vector<std::string>{"a", "sub"}));
        bool changed = false;
        EXPECT_EQ(outcome([&] {
                      CD::manualRoot(root, m_configuration, nullptr, [&](const URL& url) {
                          EXPECT_EQ(url.path(), root.path());
                          changed = true;
                          c.change();
                      });
                  }),
                  "core: Папка изменилась перед чтением");
        EXPECT_TRUE(changed);
    }
}

TEST_F(ReReadTest, ASnapshotComparesTheOpenedObjectWithTheNamedOne) {
    // The file is changed after it was looked up by name and opened, before its own
    // descriptor is read: only the comparison of the two readings names the moment.
    const std::string file = m_item + "/a";
    bool changed = false;
    CleanupTraversalBudget budget(100, std::nullopt, bootClock(), "deadline",
                                  [&](const std::optional<URL>& url, bool counted) {
                                      if (!changed && !counted && url && url->path() == file) {
                                          changed = true;
                                          ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
                                      }
                                  },
                                  {});
    EXPECT_EQ(outcome([&] {
                  static_cast<void>(CD::snapshot(URL::fileURL(m_item), m_configuration, nullptr,
                                                 ContentPolicy::metadataOnly, &budget));
              }),
              "core: Файл изменился перед чтением");
    EXPECT_TRUE(changed);
}

// The same moment: the opened object is held to the entry rules itself, so a second
// name or an undeletable flag it got after its name was read is refused as what it
// is, not only as a change.
TEST_F(ReReadTest, ASnapshotHoldsTheOpenedObjectToTheEntryRules) {
    const std::string file = m_item + "/a";
    const std::string second = m_folder / "second";
    struct Case {
        const char* name;
        std::function<std::string()> change;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"a second name",
         [&] { return ::link(file.c_str(), second.c_str()) == 0 ? std::string() : "link refused"; },
         "decision unsafeFilesystem: Жёсткие ссылки защищены"},
        {"an immutable flag", [&] { return test::setImmutable(file, true); },
         "core: Флаги файловой системы запрещают удаление объекта"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string refusal;
        bool changed = false;
        CleanupTraversalBudget budget(100, std::nullopt, bootClock(), "deadline",
                                      [&](const std::optional<URL>& url, bool counted) {
                                          if (!changed && !counted && url && url->path() == file) {
                                              changed = true;
                                              refusal = c.change();
                                          }
                                      },
                                      {});
        const std::string result = outcome([&] {
            static_cast<void>(CD::snapshot(URL::fileURL(m_item), m_configuration, nullptr,
                                           ContentPolicy::metadataOnly, &budget));
        });
        test::setImmutable(file, false);
        std::filesystem::remove(second);
        if (test::recordSkip(refusal)) {
            continue;
        }
        EXPECT_TRUE(changed);
        EXPECT_EQ(result, c.expected);
    }
}

TEST_F(ReReadTest, ASnapshotProvesTheRepositoryAgainAfterTheWalk) {
    if (::access("/usr/bin/git", X_OK) != 0) {
        GTEST_SKIP() << "git is not installed";
    }
    const std::string repository = m_parent + "/mirror.git";
    const std::string command = "/usr/bin/git init --quiet --bare '" + repository + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string item = repository + "/objects/info";
    ASSERT_TRUE(std::filesystem::is_directory(item));
    auto context = test::toolCacheContext(repository);
    context.requiresBareRepository = true;
    const auto take = [&](const CD::ContentBoundary& boundary) {
        return outcome([&] {
            static_cast<void>(CD::snapshot(URL::fileURL(item), m_configuration, &context,
                                           ContentPolicy::metadataOnly, nullptr, 0, boundary));
        });
    };
    ASSERT_EQ(take({}), "");
    // A working copy appears beside the objects while the item is read.
    EXPECT_EQ(take([&](const URL& url) {
                  if (url.path() == item) {
                      test::makeFolder(repository + "/.git", 0755);
                  }
              }),
              "core: Рабочая копия репозитория защищена");
}

TEST_F(ReReadTest, ASnapshotChargesPermittedLinksToTheBudget) {
    test::makeSymlink("../elsewhere", m_item + "/link");
    auto context = test::toolCacheContext(m_item);
    context.allowsSymlinkEntries = true;
    std::vector<std::string> reported;
    CleanupTraversalBudget budget(10, std::nullopt, bootClock(), "deadline",
                                  [&](const std::optional<URL>& url, bool) {
                                      if (url) {
                                          reported.push_back(url->path());
                                      }
                                  },
                                  {});
    static_cast<void>(
        CD::snapshot(URL::fileURL(m_item), m_configuration, &context, ContentPolicy::metadataOnly, &budget));
    EXPECT_EQ(reported, (std::vector<std::string>{m_item, m_item + "/a", m_item + "/link", m_item + "/sub",
                                                  m_item + "/sub/f"}));
    EXPECT_EQ(budget.remaining(), 5);
}

TEST_F(ReReadTest, AFolderRemovedWhileHeldListsAsEmpty) {
    // The kernel refuses to read a removed folder (ENOENT); it holds nothing, so its
    // listing is empty, as the C library reads it too. A removal proves such a folder
    // by name before its unlink, so it is never mistaken for the emptied one.
    const std::string gone = m_folder / "gone";
    test::makeFolder(gone, 0755);
    const UniqueFd folder(::open(gone.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    ASSERT_EQ(::rmdir(gone.c_str()), 0);
    EXPECT_EQ(CD::names(folder.get(), 100, URL::fileURL(gone, true), nullptr, {}),
              std::vector<std::string>{});
}

// Removal: before every unlink the entry and every folder above it are proven again;
// a change made after the entry was first proven is caught by the final proof alone.
TEST_F(ReReadTest, TheFinalProofBeforeAnUnlinkSeesEveryChange) {
    const std::string outside = m_folder / "outside";
    struct Case {
        const char* name;
        Stage stage;
        std::string at;
        // Given the quarantined item's path.
        std::function<void(const std::string&)> change;
        std::string reason;
        // Below the quarantined item when the deletion stops.
        std::vector<std::string> remains;
        bool withLink = false;
    };
    const std::vector<Case> cases{
        {"the file's mode",
         Stage::beforeUnlink,
         "sub/f",
         [](const std::string& item) { ASSERT_EQ(::chmod((item + "/sub/f").c_str(), 0600), 0); },
         permissionsChanged,
         {"sub", "sub/f"}},
        {"the file's owner",
         Stage::beforeUnlink,
         "sub/f",
         [](const std::string& item) {
             SORVEL_SKIP_IF_REFUSED(test::giveToOwner(item + "/sub/f", test::nobodyID(), test::nobodyID()));
         },
         permissionsChanged,
         {"sub", "sub/f"}},
        {"the mode of the folder holding the file",
         Stage::beforeUnlink,
         "sub/f",
         [](const std::string& item) { ASSERT_EQ(::chmod((item + "/sub").c_str(), 0700), 0); },
         permissionsChanged,
         {"sub", "sub/f"}},
        {"the mode of the item itself",
         Stage::beforeUnlink,
         "a",
         [](const std::string& item) { ASSERT_EQ(::chmod(item.c_str(), 0700), 0); },
         permissionsChanged,
         {"a", "sub", "sub/f"}},
        {"the Deno directory now resolving into the item",
         Stage::beforeUnlink,
         "sub/f",
         [&](const std::string& item) { test::makeSymlink(item + "/sub", m_deno); },
         denoProtected,
         {"sub", "sub/f"}},
        {"the Deno directory resolving into the item before a folder goes",
         Stage::beforeUnlink,
         "sub",
         [&](const std::string& item) { test::makeSymlink(item, m_deno); },
         denoProtected,
         {"sub"}},
        {"the Deno directory resolving into the item before a link goes",
         Stage::beforeUnlink,
         "0-link",
         [&](const std::string& item) { test::makeSymlink(item, m_deno); },
         denoProtected,
         {"0-link", "a", "sub", "sub/f"},
         true},
        {"the file renamed away before the call",
         Stage::beforeUnlinkCall,
         "sub/f",
         [&](const std::string& item) { std::filesystem::rename(item + "/sub/f", outside); },
         "Не удалось удалить подтверждённый файл",
         {"sub"}},
        {"a file written into the emptied folder before the call",
         Stage::beforeUnlinkCall,
         "sub",
         [](const std::string& item) { test::writeFile(item + "/sub/late", "late"); },
         "Не удалось удалить подтверждённый файл",
         {"sub", "sub/late"}},
        {"the link renamed away before the call",
         Stage::beforeUnlinkCall,
         "0-link",
         [&](const std::string& item) { std::filesystem::rename(item + "/0-link", outside); },
         "Не удалось удалить ссылку",
         {"a", "sub", "sub/f"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_parent);
        std::filesystem::remove(m_deno);
        std::filesystem::remove_all(outside);
        SetUp();
        if (c.withLink) {
            test::makeSymlink("../elsewhere", m_item + "/0-link");
        }
        auto context = test::toolCacheContext(m_item);
        context.allowsSymlinkEntries = c.withLink;
        const CleanupRecipeContext* recipe = c.withLink ? &context : nullptr;
        const Snapshot expected =
            CD::snapshot(URL::fileURL(m_item), m_configuration, recipe, ContentPolicy::metadataOnly, nullptr);
        std::string quarantine;
        const test::DescriptorLeakCheck leaks;
        const test::SkipCount skips;
        const auto result = test::removalOutcome([&] {
            return CD::delete_(URL::fileURL(m_item), expected, m_configuration, recipe,
                               [&](const RemovalBoundary& boundary) {
                                   if (quarantine.empty() && boundary.stage == c.stage &&
                                       boundary.relative == c.at) {
                                       quarantine = m_parent + "/" + boundary.quarantineName;
                                       c.change(quarantine + "/item");
                                   }
                               });
        });
        leaks.expectNoLeak();
        std::filesystem::remove(m_deno);
        if (skips.grew()) {
            continue;
        }
        ASSERT_FALSE(quarantine.empty());
        EXPECT_EQ(result.kind, "recovery") << result.description;
        EXPECT_EQ(result.message, c.reason);
        EXPECT_EQ(test::treeBelow(quarantine + "/item"), c.remains);
    }
}

// Removal: a held folder proven by its name must also still hang below the held
// folder above it; a folder moved away right after its name was proven would
// otherwise have its entries unlinked outside the quarantine.
TEST_F(ReReadTest, AFolderMovedAfterItsNameWasProvenStopsTheDeletion) {
    const std::string moved = m_folder / "moved";
    struct Case {
        const char* name;
        Stage stage;
        std::string at;
        // The folder to move away, given the quarantine's path.
        std::function<std::string(const std::string&)> folder;
        std::string kind;
        std::vector<std::string> keptThere;
    };
    const std::vector<Case> cases{
        {"the quarantine, before the item moves into it",
         Stage::quarantineNamed,
         "",
         [](const std::string& quarantine) { return quarantine; },
         "core",
         {}},
        {"the item, before its first entry goes",
         Stage::folderNamed,
         "",
         [](const std::string& quarantine) { return quarantine + "/item"; },
         "recovery",
         {"a", "sub", "sub/f"}},
        {"a folder of the item, before its entry goes",
         Stage::folderNamed,
         "sub",
         [](const std::string& quarantine) { return quarantine + "/item/sub"; },
         "recovery",
         {"f"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_parent);
        std::filesystem::remove_all(moved);
        SetUp();
        const auto tree = test::treeBelow(m_item);
        const Snapshot expected = CD::snapshot(URL::fileURL(m_item), m_configuration, nullptr,
                                               ContentPolicy::metadataOnly, nullptr);
        bool changed = false;
        const auto result = test::removalOutcome([&] {
            return CD::delete_(URL::fileURL(m_item), expected, m_configuration, nullptr,
                               [&](const RemovalBoundary& boundary) {
                                   if (!changed && boundary.stage == c.stage && boundary.relative == c.at) {
                                       changed = true;
                                       std::filesystem::rename(
                                           c.folder(m_parent + "/" + boundary.quarantineName), moved);
                                   }
                               });
        });
        ASSERT_TRUE(changed);
        EXPECT_EQ(result.kind, c.kind) << result.description;
        EXPECT_EQ(result.message, "Папка перемещена во время удаления");
        EXPECT_EQ(test::treeBelow(moved), c.keptThere) << "nothing is unlinked where the folder went";
        if (c.kind == "core") {
            EXPECT_EQ(test::treeBelow(m_item), tree) << "the item stays in its place";
        }
    }
}

} // namespace
} // namespace sorvel::cleanup_descriptor_re_read_test
