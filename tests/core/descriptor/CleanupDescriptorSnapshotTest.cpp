/*
 * Checks how a file tree is recorded before it may be deleted: which trees the walk accepts, the
 * text of the refusal for the others, and which differences make two recordings unequal. The
 * fixture builds a private parent with a small item on the real file system, and a test then
 * alters the tree, the configuration, the recipe context or the budget before calling the snapshot
 * code. Failures are mostly compared as strings, where an empty string means the tree was
 * accepted. Races are played out through the content hook, which receives a node's URL in the
 * middle of the walk. The comparison tests at the end mix real trees with hand-built records,
 * changing one aspect per case.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/CleanupFakeClock.hpp>
#include <core/CleanupTreeFixtures.hpp>
#include <core/descriptor/CleanupDescriptor+Snapshot.hpp>
#include <core/progress/CleanupTraversalBudget.hpp>
#include <platform/SystemCall.hpp>
#include <support/AccountFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <support/UnixSocket.hpp>

namespace sorvel::cleanup_descriptor_snapshot_test {
namespace {

namespace CD = CleanupDescriptor;
using CD::ContentPolicy;
using CD::Metadata;
using CD::Snapshot;
using test::outcome;
using test::TemporaryFolder;

// These are the strings that outcome gives for a refusal: a prefix for the error's type, such as
// "core: " or "decision <reason>: ", followed by the message. The tests match them in full, so a
// reworded message has to be changed here too.
const std::string sharedOrForeign = "core: Общие, специальные и чужие файлы защищены";
const std::string changedText = "core: Файл изменился или не прошёл безопасную проверку";
const std::string movedText = "core: Файл перемещён во время чтения";
const std::string linkText = "core: Символическая ссылка защищена";
const std::string flagsText = "core: Флаги файловой системы запрещают удаление объекта";
const std::string parentText = "core: Родительская папка общая, недоступна или изменилась";
const std::string limitText = "decision enumerationLimit: Превышен лимит обхода";

// Adds bytes to an existing file through its own inode, so the size and times change while the
// identity stays the same. A failed assertion leaves only this helper; the caller carries on with
// the file as it is.
void appendTo(const std::string& path, const std::string& bytes) {
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_TRUE(fd.valid()) << path;
    ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A private parent folder holding the item "item", itself a folder with one file.
class SnapshotTest : public test::LeakCheckedTest {
protected:
    // The modes matter: the parent is closed to group and others, so it passes the privacy test
    // unless a case opens it up. "contents" is 8 bytes long, and the size and node counts in the
    // tests below rest on this one file.
    void SetUp() override {
        test::makeFolder(m_parent, 0700);
        test::makeFolder(m_item, 0755);
        test::writeFile(m_item + "/file.txt", "contents");
    }

    // Lets a refusal escape as an exception, for tests that need the snapshot or the error object
    // itself. The depth offset is fixed at 0, and m_configuration is read at the time of the call,
    // so a test may replace it between two calls.
    Snapshot take(ContentPolicy policy = ContentPolicy::metadataOnly,
                  const CleanupRecipeContext* context = nullptr, const CD::ContentBoundary& boundary = {},
                  CleanupTraversalBudget* budget = nullptr) const {
        return CD::snapshot(URL::fileURL(m_item), m_configuration, context, policy, budget, 0, boundary);
    }
    // Runs take and drops the snapshot, leaving just the outcome text: empty on success, otherwise
    // the refusal.
    std::string attempt(ContentPolicy policy = ContentPolicy::metadataOnly,
                        const CleanupRecipeContext* context = nullptr,
                        const CD::ContentBoundary& boundary = {},
                        CleanupTraversalBudget* budget = nullptr) const {
        return outcome([&] { static_cast<void>(take(policy, context, boundary, budget)); });
    }
    // Serves paths other than the item, without a recipe, hook or budget. The path goes in as
    // written, so it may be missing, too long or not valid UTF-8.
    std::string attemptAt(const std::string& path, ContentPolicy policy = ContentPolicy::metadataOnly) const {
        return outcome([&] {
            static_cast<void>(CD::snapshot(URL::fileURL(path), m_configuration, nullptr, policy, nullptr));
        });
    }

    // The order of these members matters: they are initialised from top to bottom, and each path
    // is built from the one before it. The folder is also destroyed last, after the strings
    // derived from it.
    TemporaryFolder m_folder;
    const std::string m_parent = m_folder / "parent";
    const std::string m_item = m_parent + "/item";
    // Not const, unlike the paths, because the limit test swaps in configurations with smaller
    // bounds.
    CleanupConfiguration m_configuration = test::treeConfiguration(m_folder / "home");
};

TEST_F(SnapshotTest, RecordsTheTreeItsChainAndItsSize) {
    // With file.txt the tree holds 8 + 5 + 0 = 13 bytes, spread over two levels and including an
    // empty file.
    test::makeFolder(m_item + "/sub", 0755);
    test::writeFile(m_item + "/sub/b", "12345");
    test::writeFile(m_item + "/a", "");
    const Snapshot snapshot = take(ContentPolicy::hashContents);

    std::vector<std::string> keys;
    for (const auto& [key, node] : snapshot.nodes) {
        keys.push_back(key);
    }
    // Keys are paths relative to the item, and the item itself has the empty key. The map yields
    // them in sorted order, which puts "sub" ahead of "sub/b".
    EXPECT_EQ(keys, (std::vector<std::string>{"", "a", "file.txt", "sub", "sub/b"}));
    EXPECT_EQ(snapshot.nodes.at("").children, (std::vector<std::string>{"a", "file.txt", "sub"}));
    // Children are bare names, not keys: the node stored under "sub/b" is listed here as "b".
    EXPECT_EQ(snapshot.nodes.at("sub").children, std::vector<std::string>{"b"});
    // Hashing applies to file contents, so a folder stays without a digest even under
    // hashContents.
    EXPECT_FALSE(snapshot.nodes.at("sub").digest);
    EXPECT_EQ(snapshot.size, 13u);
    EXPECT_EQ(snapshot.nodes.at("file.txt").metadata, test::metadataAt(m_item + "/file.txt"));

    // The SHA-256 of empty input.
    const Sha256::Digest empty{0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14, 0x9a, 0xfb, 0xf4,
                               0xc8, 0x99, 0x6f, 0xb9, 0x24, 0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b,
                               0x93, 0x4c, 0xa4, 0x95, 0x99, 0x1b, 0x78, 0x52, 0xb8, 0x55};
    // An empty file still gets a digest. This keeps "hashed and empty" apart from "not hashed",
    // which the last lines of this test check.
    EXPECT_EQ(snapshot.nodes.at("a").digest, empty);

    // The snapshot's date is the modification time of the item itself, down to the nanosecond, not
    // the latest time found anywhere in the tree.
    const Metadata item = test::metadataAt(m_item);
    EXPECT_EQ(snapshot.modifiedAt.time_since_epoch(), std::chrono::seconds(item.modifiedSeconds) +
                                                          std::chrono::nanoseconds(item.modifiedNanoseconds));

    std::vector<std::string> ancestors;
    for (const auto& [key, identity] : snapshot.ancestors) {
        EXPECT_EQ(identity.kind, FileKind::directory);
        ancestors.push_back(key);
    }
    // Each ancestor's path is a prefix of the next one, so sorted order runs from the root down to
    // the direct parent.
    EXPECT_EQ(ancestors.front(), "/");
    EXPECT_EQ(ancestors.back(), m_parent) << "the parent has the longest key; the item is not an ancestor";
    EXPECT_EQ(snapshot.ancestorMetadata.size(), snapshot.ancestors.size());

    // The size comes from metadata, so it is the same 13 bytes when no file is read.
    const Snapshot metadataOnly = take();
    EXPECT_EQ(metadataOnly.size, 13u);
    EXPECT_FALSE(metadataOnly.nodes.at("a").digest);
}

TEST_F(SnapshotTest, SnapshotsASingleFile) {
    const auto snapshot = CD::snapshot(URL::fileURL(m_item + "/file.txt"), m_configuration, nullptr,
                                       ContentPolicy::hashContents, nullptr);
    // A file given as the item takes the empty key that a folder would have, and is the sole node.
    ASSERT_EQ(snapshot.nodes.size(), 1u);
    EXPECT_EQ(snapshot.size, 8u);
    EXPECT_TRUE(snapshot.nodes.at("").digest);
    // The folder that was the item in other tests is now the last ancestor, because the chain ends
    // at the direct parent of whatever is recorded.
    EXPECT_EQ(snapshot.ancestors.rbegin()->first, m_item);
}

// Each hostile tree with the refusal it must meet. The item is parent/item in a fresh
// folder unless the case names another path below that folder; `build` receives the
// item and the folder and returns why the sandbox refused it, if it did.
struct HostileCase {
    const char* name;
    // Returns an empty string when the tree was built, and otherwise the reason it could not be.
    // The loop treats any text as a cause to skip the case.
    std::function<std::string(const std::string& item, const std::string& folder)> build;
    // An empty text means that the tree must be accepted. The table holds such cases beside the
    // refused ones, to show where the line runs.
    std::string expected;
    ContentPolicy policy = ContentPolicy::metadataOnly;
    // Relative to the fresh folder, not to the item, as in "parent/item/pipe". Empty selects the
    // item itself.
    std::string itemOverride = {};
};

TEST_F(SnapshotTest, RefusesHostileTrees) {
    const test::SharedTestGroup groups;
    const std::vector<HostileCase> cases{
        {"a symbolic link as the item",
         [](const std::string& item, const std::string&) {
             // The real folder is moved aside and stays valid, so the link has a good target. The
             // refusal is therefore about the link and not about a missing path.
             std::filesystem::rename(item, item + "-real");
             test::makeSymlink(item + "-real", item);
             return std::string();
         },
         sharedOrForeign},
        {"a symbolic link inside the item",
         [](const std::string& item, const std::string& folder) {
             test::makeSymlink(folder, item + "/outside");
             return std::string();
         },
         linkText},
        {"a symbolic link on the chain",
         [](const std::string& item, const std::string& folder) {
             // "chain" leads to the real item, so chain/file.txt does exist and is a plain file.
             // Only a component above it is a link.
             test::makeSymlink(item, folder + "/chain");
             return std::string();
         },
         "core: Путь недоступен или содержит ссылку", ContentPolicy::metadataOnly, "chain/file.txt"},
        {"a hard link",
         [](const std::string& item, const std::string& folder) {
             // The second name lies outside the item, so the walk never meets it. The file's link
             // count of 2 is the only sign.
             return ::link((item + "/file.txt").c_str(), (folder + "/second").c_str()) == 0 ? std::string()
                                                                                            : "link refused";
         },
         "decision unsafeFilesystem: Жёсткие ссылки защищены"},
        {"a file of another owner",
         [](const std::string& item, const std::string&) {
             // Giving a file away normally needs privileges, so an ordinary user sees this case
             // skipped rather than failed.
             return ::chown((item + "/file.txt").c_str(), test::nobodyID(), test::nobodyID()) == 0
                        ? std::string()
                        : "chown refused";
         },
         sharedOrForeign},
        {"an immutable entry",
         [](const std::string& item, const std::string&) {
             return test::setImmutable(item + "/file.txt", true);
         },
         flagsText},
        {"an append-only folder inside the item",
         [](const std::string& item, const std::string&) {
             test::makeFolder(item + "/log", 0755);
             return test::setAppendOnly(item + "/log", true);
         },
         flagsText},
        {"an append-only parent",
         [](const std::string& item, const std::string&) {
             // The flag sits on the parent, not on an entry of the tree, and so the refusal speaks
             // of the parent folder instead of the flags.
             return test::setAppendOnly(std::filesystem::path(item).parent_path().string(), true);
         },
         parentText},
        {"a parent writable by a shared group",
         [](const std::string& item, const std::string&) {
             ::chmod(std::filesystem::path(item).parent_path().c_str(), 0770);
             // The mode 0770 is the same as in the next case, which is accepted. What differs is
             // the group that owns the folder.
             return test::giveSharedGroup(std::filesystem::path(item).parent_path());
         },
         std::string("core: ") + test::sharedGroupReason},
        {"a parent writable by the user's own group",
         [](const std::string& item, const std::string&) {
             ::chmod(std::filesystem::path(item).parent_path().c_str(), 0770);
             // Group write alone is no reason to refuse, as long as the group is the user's own.
             return std::string();
         },
         ""},
        {"a file writable by a shared group",
         [](const std::string& item, const std::string&) {
             ::chmod((item + "/file.txt").c_str(), 0664);
             // The group rule holds inside the item as well as for its parent, and gives the same
             // reason.
             return test::giveSharedGroup(item + "/file.txt");
         },
         std::string("core: ") + test::sharedGroupReason},
        {"a folder and a file writable by the user's own group",
         [](const std::string& item, const std::string&) {
             ::chmod(item.c_str(), 0775);
             ::chmod((item + "/file.txt").c_str(), 0664);
             return std::string();
         },
         ""},
        {"a tmpfs mounted inside the item",
         [](const std::string& item, const std::string&) {
             test::makeFolder(item + "/mnt", 0755);
             return test::mountTmpfs(item + "/mnt");
         },
         sharedOrForeign},
        {"a folder of the same file system bind-mounted inside the item",
         [](const std::string& item, const std::string& folder) {
             test::makeFolder(folder + "/elsewhere", 0755);
             test::makeFolder(item + "/bound", 0755);
             // Both folders are on one file system, so their device numbers agree. The case passes
             // only if the mount itself is told apart.
             return test::bindMount(folder + "/elsewhere", item + "/bound");
         },
         sharedOrForeign},
        {"a bind-mount cycle",
         [](const std::string& item, const std::string&) {
             test::makeFolder(item + "/loop", 0755);
             // The item appears again beneath itself with the same device and inode. It must be
             // refused at the mount point, before the walk enters the folder.
             return test::bindMount(item, item + "/loop");
         },
         sharedOrForeign},
        {"a FIFO inside the item",
         [](const std::string& item, const std::string&) {
             return ::mkfifo((item + "/pipe").c_str(), 0600) == 0 ? std::string() : "mkfifo refused";
         },
         sharedOrForeign},
        {"a FIFO as the item",
         [](const std::string& item, const std::string&) {
             // A plain blocking open for reading would wait for a writer that never comes. Since
             // the pipe is the item and contents are to be hashed, a type check made too late
             // could show up as a hanging test.
             return ::mkfifo((item + "/pipe").c_str(), 0600) == 0 ? std::string() : "mkfifo refused";
         },
         sharedOrForeign, ContentPolicy::hashContents, "parent/item/pipe"},
        {"a Unix socket inside the item",
         [](const std::string& item, const std::string&) {
             return test::bindUnixSocket(item + "/socket").refusal;
         },
         sharedOrForeign},
        {"a secret folder inside the item",
         [](const std::string& item, const std::string&) {
             // The folder is empty, so its name alone has to cause the refusal.
             test::makeFolder(item + "/.ssh", 0700);
             return std::string();
         },
         "decision sensitiveData: Папка содержит защищённые данные"},
        {"a secret file whose name is not UTF-8",
         [](const std::string& item, const std::string&) {
             // The byte 0xFF cannot occur in UTF-8. The name must still be recognised as
             // sensitive, instead of ending in the error about undecodable names.
             test::writeFile(item + "/Cookies\xFF");
             return std::string();
         },
         "decision sensitiveData: Папка содержит защищённые данные"},
        {"a secret folder on the item's path",
         [](const std::string& item, const std::string&) {
             // The target is the file below .ssh, which is itself named plainly. The refusal comes
             // from a component above it, and its text speaks of the path rather than of the
             // folder's contents.
             test::makeFolder(item + "/.ssh", 0700);
             test::writeFile(item + "/.ssh/config");
             return std::string();
         },
         "decision sensitiveData: Путь содержит защищённые данные", ContentPolicy::metadataOnly,
         "parent/item/.ssh/config"},
        {"a read-only file when contents are hashed",
         [](const std::string& item, const std::string&) {
             ::chmod((item + "/file.txt").c_str(), 0444);
             // Mode 0444 lacks owner write. It is the combination with hashContents that is
             // refused; with metadata only, the same file passes, as a later test shows.
             return std::string();
         },
         sharedOrForeign, ContentPolicy::hashContents},
        {"a folder without owner write",
         [](const std::string& item, const std::string&) {
             // Mode 0500 lets the owner list and enter the folder but not change it, and removing
             // an entry needs write permission on the folder that holds it.
             test::makeFolder(item + "/locked", 0500);
             return std::string();
         },
         sharedOrForeign},
        {"a folder without owner search",
         [](const std::string& item, const std::string&) {
             // Mode 0600 has owner write but no search permission, so it passes the rule of the
             // case above and meets a refusal with its own text.
             test::makeFolder(item + "/unsearchable", 0600);
             return std::string();
         },
         "core: Каталог недоступен для безопасного удаления"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case gets a fresh folder, so links, modes, flags and mounts left by one case cannot
        // decide the result of the next.
        TemporaryFolder folder;
        const std::string parent = folder / "parent";
        const std::string item = parent + "/item";
        test::makeFolder(parent, 0700);
        test::makeFolder(item, 0755);
        test::writeFile(item + "/file.txt", "contents");
        const std::string refusal = testCase.build(item, folder.path());
        if (!refusal.empty()) {
            // The case is skipped by hand because GTEST_SKIP would leave the whole test and drop
            // the remaining cases.
            std::cout << "[ SKIPPED  ] " << testCase.name << ": the sandbox refused: " << refusal << "\n";
            continue;
        }
        const std::string target = testCase.itemOverride.empty() ? item : folder / testCase.itemOverride;
        EXPECT_EQ(outcome([&] {
                      static_cast<void>(CD::snapshot(URL::fileURL(target), m_configuration, nullptr,
                                                     testCase.policy, nullptr));
                  }),
                  testCase.expected);
    }
}

TEST_F(SnapshotTest, NamesTheHardLinkedFileInTheRefusal) {
    // The second name is outside the item, so the path named in the error below has to be the one
    // met during the walk.
    ASSERT_EQ(::link((m_item + "/file.txt").c_str(), (m_folder / "second").c_str()), 0);
    try {
        static_cast<void>(take());
        FAIL() << "a hard-linked file was recorded";
    } catch (const CleanupDecisionError& error) {
        EXPECT_EQ(error.reason(), CleanupDecisionReason::unsafeFilesystem);
        EXPECT_EQ(error.metadataProtection(), CleanupMetadataProtection::hardLink(
                                                  URL::fileURL(m_item).appendingPathComponent("file.txt")));
    }
    // A folder with many links is fine.
    std::filesystem::remove(m_folder / "second");
    // On many file systems every subfolder adds a link to its parent through "..", so three of
    // them bring the item to 2 + 3 = 5 links. The hard-link rule must not be applied to folders.
    for (const char* name : {"x", "y", "z"}) {
        test::makeFolder(m_item + "/" + name, 0755);
    }
    EXPECT_EQ(attempt(), "");
}

TEST_F(SnapshotTest, NeverRecordsTheDenoDirectory) {
    const URL home = URL::fileURL(m_folder / "home", true);
    // The last argument is the protected Deno directory. It is placed inside the item so that the
    // three paths tested below contain it, equal it and lie beside it.
    const CleanupConfiguration configuration(home, home.appendingPathComponent("Library", true),
                                             home.appendingPathComponent("tmp", true), {}, 100, 8,
                                             CleanupConfiguration::Age(0), CleanupConfiguration::Age(0),
                                             CleanupConfiguration::Age(0), m_item + "/deno");
    test::makeFolder(m_item + "/deno", 0755);
    // Uses the local configuration. The fixture's helpers would pass m_configuration, which knows
    // nothing of this directory.
    const auto attemptWith = [&](const std::string& path) {
        return outcome([&] {
            static_cast<void>(CD::snapshot(URL::fileURL(path), configuration, nullptr,
                                           ContentPolicy::metadataOnly, nullptr));
        });
    };
    const std::string protectedText =
        "decision sensitiveData: Каталог Deno содержит постоянные данные и защищён";
    EXPECT_EQ(attemptWith(m_item), protectedText) << "the item contains the directory";
    EXPECT_EQ(attemptWith(m_item + "/deno"), protectedText);
    // A sibling of the protected directory is still accepted, so the rule covers the directory and
    // what contains it, not the whole neighbourhood.
    EXPECT_EQ(attemptWith(m_item + "/file.txt"), "");
}

TEST_F(SnapshotTest, AcceptsAReadOnlyFileOnlyWithoutHashing) {
    ::chmod((m_item + "/file.txt").c_str(), 0444);
    // Recording metadata does not require owner write on a file; hashing does. The two calls
    // differ in the policy alone.
    EXPECT_EQ(attempt(ContentPolicy::metadataOnly), "");
    EXPECT_EQ(attempt(ContentPolicy::hashContents), sharedOrForeign);
}

TEST_F(SnapshotTest, RefusesAFileThatGrowsWhileItIsHashed) {
    const std::string file = m_item + "/file.txt";
    // Adds 4 bytes when the walk reports the file, taking it from 8 to 12. The refusal shows that
    // the hook runs after the file was first examined; a change made earlier would simply have
    // been recorded.
    const auto grow = [&](const URL& url) {
        if (url.path() == file) {
            appendTo(file, "more");
        }
    };
    EXPECT_EQ(attempt(ContentPolicy::hashContents, nullptr, grow), changedText);
}

TEST_F(SnapshotTest, RefusesAnEntrySwappedForALinkBetweenTheChecks) {
    test::makeFolder(m_item + "/sub", 0755);
    test::makeFolder(m_folder / "outside", 0755);
    const std::string sub = m_item + "/sub";
    // The folder is moved out of the item but stays on the same file system, so a descriptor
    // already open on it remains valid while its old name leads to a link.
    const auto swap = [&] {
        std::filesystem::rename(sub, m_parent + "/away");
        test::makeSymlink(m_folder / "outside", sub);
    };
    const auto restore = [&] {
        // This removes the link and not the folder it points to. It has to go first, since a
        // folder cannot be renamed onto a link.
        std::filesystem::remove(sub);
        std::filesystem::rename(m_parent + "/away", sub);
    };
    // Swapped once the folder is open: the rename moves the folder's change time, which
    // its own descriptor shows before its name is looked up again.
    EXPECT_EQ(attempt(ContentPolicy::metadataOnly, nullptr,
                      [&](const URL& url) {
                          if (url.path() == sub) {
                              swap();
                          }
                      }),
              changedText);
    // The next walk has to start from a real folder again, otherwise it would meet the link
    // without any swap taking place.
    restore();
    // Swapped before the folder holding it is listed: the listing meets the link.
    EXPECT_EQ(attempt(ContentPolicy::metadataOnly, nullptr,
                      [&](const URL& url) {
                          if (url.path() == m_item) {
                              swap();
                          }
                      }),
              linkText);
    restore();
}

TEST_F(SnapshotTest, RefusesANameThatLeadsElsewhereAfterTheWalk) {
    // A mount over a name leaves the object read through its descriptor untouched, so
    // only the second lookup by name can see that the name now leads elsewhere.
    test::makeFolder(m_item + "/sub", 0755);
    const std::string sub = m_item + "/sub";
    std::string refusal;
    // Returns a hook that mounts over the path as soon as the walk reports it. The path is copied
    // because the hook outlives this call's parameter, while refusal is shared with the test so
    // that it can see why a mount failed.
    const auto mountOver = [&](const std::string& path) {
        return [&, path](const URL& url) {
            if (url.path() == path && refusal.empty()) {
                refusal = test::mountTmpfs(path);
            }
        };
    };
    const std::string entry = attempt(ContentPolicy::metadataOnly, nullptr, mountOver(sub));
    // Whether mounting is permitted is known only after the walk, since the hook does the
    // mounting. If it was refused, there is nothing to unmount.
    SORVEL_SKIP_IF_REFUSED(refusal);
    EXPECT_EQ(entry, movedText);
    // The mount has to be gone before the next walk, which would otherwise refuse the foreign
    // mount inside the item and never reach the lookup under test.
    test::unmount(sub);
    EXPECT_EQ(attempt(ContentPolicy::metadataOnly, nullptr, mountOver(m_item)), movedText);
    test::unmount(m_item);
    // With both mounts removed the same tree is accepted, so the two refusals came from the mounts
    // alone.
    EXPECT_EQ(attempt(), "");
}

TEST_F(SnapshotTest, TranslatesContentHookFailures) {
    const URL node = URL::fileURL(m_item + "/file.txt");
    const URL other = URL::fileURL("/elsewhere/refused");
    // Wraps an exception into a hook that throws it at file.txt only; the item itself is passed
    // without an error. The result is the text that reaches the caller.
    const auto failing = [&](std::function<void()> raise) {
        return attempt(ContentPolicy::metadataOnly, nullptr, [&, raise](const URL& url) {
            if (url == node) {
                raise();
            }
        });
    };
    // A system call error carries no URL of its own, so a permission failure is reported against
    // the node being visited. EACCES is 13 on Linux.
    EXPECT_EQ(failing([] { throw platform::SystemCallError("open", EACCES, "x"); }),
              "access 13 " + node.path());
    // An access error already names its own location, and that is kept instead of the visited
    // node's. It reads as 13 here even though it was raised with EPERM.
    EXPECT_EQ(failing([&] { throw CleanupAccessError(other, EPERM); }), "access 13 /elsewhere/refused");
    // ENOENT is not a permission failure, so it is not turned into an access error.
    EXPECT_TRUE(failing([] { throw platform::SystemCallError("open", ENOENT, "x"); }).starts_with("other: "));
    EXPECT_EQ(failing([] { throw CoreError::unsafe("hook"); }), "core: hook");
}

TEST_F(SnapshotTest, RefusesPathsThatCannotBeProvedSafe) {
    // "/" contains the Deno directory, and that test comes first.
    EXPECT_EQ(outcome([&] {
                  static_cast<void>(CD::snapshot(URL::fileURL("/"), m_configuration, nullptr,
                                                 ContentPolicy::metadataOnly, nullptr));
              }),
              "decision sensitiveData: Каталог Deno содержит постоянные данные и защищён");
    // A well-formed URL that is not a file URL. The parse is asserted first because the optional
    // is dereferenced right after.
    const auto parse = URL::parse("https://example.com/item");
    ASSERT_TRUE(parse);
    EXPECT_EQ(outcome([&] {
                  static_cast<void>(
                      CD::snapshot(*parse, m_configuration, nullptr, ContentPolicy::metadataOnly, nullptr));
              }),
              changedText);
    // 1023 bytes pass the length test (and then find nothing); 1024 do not.
    const std::string base = m_parent + "/";
    // Pads the path to exactly 1023 bytes: a base of 40 would get 983 letters. The base has to be
    // shorter than 1023, as the subtraction is unsigned and would wrap round.
    const std::string exact = base + std::string(1023 - base.size(), 'n');
    EXPECT_EQ(attemptAt(exact), "core: Путь недоступен или содержит ссылку");
    EXPECT_EQ(attemptAt(exact + "n"), changedText);

    // The file really exists, so the refusal is about its name. The missing path two lines below
    // gives a different text.
    test::writeFile(m_parent + "/\xFF");
    EXPECT_EQ(attemptAt(m_parent + "/\xFF"), "core: Имя файла не является текстом UTF-8");
    EXPECT_EQ(attemptAt(m_parent + "/missing"), "core: Путь недоступен или содержит ссылку");
}

TEST_F(SnapshotTest, AnItemDirectlyUnderTheRootNeedsAPrivateRoot) {
    // Only a "/" of the current user that nobody else may write lets the item be looked
    // up at all; a missing one then ends in the errno mapping.
    struct stat root {};
    ASSERT_EQ(::lstat("/", &root), 0);
    // The mask keeps owner write and search (0300) and the write bits of group and others (0022).
    // Mode 0755 gives 0300 and is private; 0775 gives 0320 and 0555 gives 0100, and neither is.
    const bool privateRoot = root.st_uid == ::getuid() && (root.st_mode & 0322) == 0300;
    EXPECT_EQ(attemptAt("/sorvel-no-such-item"),
              privateRoot ? "core: Путь недоступен или содержит ссылку" : parentText);
}

TEST_F(SnapshotTest, BoundsTheNodeCountAndTheDepth) {
    // The item and its one file: two objects.
    m_configuration = test::treeConfiguration(m_folder / "home", 2);
    EXPECT_EQ(attempt(), "");
    // The third object, after the item and file.txt, goes over the limit of two.
    test::writeFile(m_item + "/second");
    EXPECT_EQ(attempt(), limitText);

    std::filesystem::remove(m_item + "/second");
    test::makeFolder(m_item + "/d1", 0755);
    test::makeFolder(m_item + "/d1/d2", 0755);
    // A limit of 100 objects rules out the count as the cause, leaving the depth limit of 2. d1 is
    // at depth 1 and d2 at depth 2, which still passes; the file added next is at depth 3.
    m_configuration = test::treeConfiguration(m_folder / "home", 100, 2);
    EXPECT_EQ(attempt(), "");
    test::writeFile(m_item + "/d1/d2/deep");
    EXPECT_EQ(attempt(), limitText);
    // With a budget passed in, the same tree that is too deep is refused in different words. Its
    // allowance of 100 objects is more than enough, so it is still the depth that fails.
    CleanupTraversalBudget budget(100, std::nullopt, bootClock(), "deadline", {}, {});
    EXPECT_EQ(attempt(ContentPolicy::metadataOnly, nullptr, {}, &budget),
              "decision enumerationLimit: Превышена максимальная глубина проверки");
    // The depth offset counts the levels above the item.
    std::filesystem::remove(m_item + "/d1/d2/deep");
    // An offset of 1 puts d2 at depth 1 + 2 = 3, above the limit, although the tree on its own was
    // accepted a few lines earlier.
    EXPECT_EQ(outcome([&] {
                  static_cast<void>(CD::snapshot(URL::fileURL(m_item), m_configuration, nullptr,
                                                 ContentPolicy::metadataOnly, nullptr, 1));
              }),
              limitText);
}

TEST_F(SnapshotTest, StopsAtTheWalkDeadlineAndOnCancellation) {
    test::FakeCleanupClock clock;
    // Every read of the clock moves it on by ten seconds.
    const CleanupClock ticking = [&] {
        clock.advance(std::chrono::seconds(10));
        return clock.clock()();
    };
    const URL item = URL::fileURL(m_item);
    const URL file = URL::fileURL(m_item + "/file.txt");
    // Calls the inner function, which also takes the clock and the stop token. The same URL is
    // passed twice, as the place to read and as the logical location.
    const auto walk = [&](const URL& url, ContentPolicy policy, std::stop_token stop = {}) {
        return outcome([&] {
            static_cast<void>(
                CD::snapshotImpl(url, url, m_configuration, nullptr, policy, nullptr, 0, {}, ticking, stop));
        });
    };
    // Running out of time is reported with the same text as too many objects, although this tree
    // has just two.
    EXPECT_EQ(walk(item, ContentPolicy::metadataOnly), limitText);
    // For a single hashed file, the time runs out during the reading and gives the text of the
    // read limit instead.
    EXPECT_EQ(walk(file, ContentPolicy::hashContents), "core: Превышен лимит чтения");
    std::stop_source stop;
    // The stop is requested before the walk begins. It wins over the deadline, even though the
    // clock still jumps ahead on every read.
    stop.request_stop();
    EXPECT_EQ(walk(item, ContentPolicy::metadataOnly, stop.get_token()), "cancelled");
}

TEST_F(SnapshotTest, ReportsAndChargesEveryNodeToTheBudget) {
    std::vector<std::string> reported;
    CleanupTraversalBudget budget(10, std::nullopt, bootClock(), "deadline",
                                  [&](const std::optional<URL>& url, bool) {
                                      // The callback's URL is optional, so reports without one are
                                      // left out of the list.
                                      if (url) {
                                          reported.push_back(url->path());
                                      }
                                  },
                                  {});
    static_cast<void>(take(ContentPolicy::metadataOnly, nullptr, {}, &budget));
    // The item is reported before its contents. Two nodes charged to a budget of 10 leave 8.
    EXPECT_EQ(reported, (std::vector<std::string>{m_item, m_item + "/file.txt"}));
    EXPECT_EQ(budget.remaining(), 8);
}

// Adds a recipe context whose root is the item itself, so the recipe's rules apply to the walk.
class SnapshotContextTest : public SnapshotTest {
protected:
    void SetUp() override {
        // The base has to run first, because the context describes an item that must already
        // exist. Tests add entries after this point and are still accepted, so the check of the
        // recipe's root does not insist on its recorded times.
        SnapshotTest::SetUp();
        m_context = test::toolCacheContext(m_item);
    }
    // Optional because it can be filled only in SetUp. Tests pass its address, so changes to its
    // fields take effect on the next walk.
    std::optional<CleanupRecipeContext> m_context;
};

TEST_F(SnapshotContextTest, RecordsPermittedLinksWithoutFollowingThem) {
    // The target does not exist. A walk that tried to follow the link would fail, while one that
    // merely records it succeeds.
    test::makeSymlink("../elsewhere", m_item + "/link");
    EXPECT_EQ(attempt(ContentPolicy::metadataOnly, &*m_context), linkText)
        << "links need the recipe's consent";
    m_context->allowsSymlinkEntries = true;
    const Snapshot snapshot = take(ContentPolicy::metadataOnly, &*m_context);
    const CD::Node& link = snapshot.nodes.at("link");
    // The target is kept as written in the link, neither resolved nor made absolute.
    EXPECT_EQ(link.linkTarget, "../elsewhere");
    EXPECT_TRUE(link.children.empty());
    EXPECT_FALSE(link.digest);
    EXPECT_TRUE(link.metadata.isSymbolicLink());
    // Consent covers the recording of metadata only: when contents are to be hashed, a link is
    // refused despite the recipe.
    EXPECT_EQ(attempt(ContentPolicy::hashContents, &*m_context), linkText);
    // Changes the owner of the link. Consent does not extend to links that belong to somebody
    // else.
    SORVEL_SKIP_IF_REFUSED(test::giveToOwner(m_item + "/link", test::nobodyID(), test::nobodyID()));
    EXPECT_EQ(attempt(ContentPolicy::metadataOnly, &*m_context), linkText);
}

// A recipe that tolerates its cache database tolerates it only as a plain file with
// one link: as a folder, as a link or as a second name of a file it is refused, inside
// the item and as the item itself.
TEST_F(SnapshotContextTest, TheToleratedCacheDatabaseMustBeAPlainFile) {
    const std::string onlyFile =
        "decision sensitiveData: Исключение рецепта разрешает только обычный файл без жёстких ссылок";
    m_context->allowsCacheDatabase = true;
    // Links are permitted here on purpose. The link case below then fails because of the rule for
    // the database, not for want of consent.
    m_context->allowsSymlinkEntries = true;
    test::writeFile(m_item + "/Cache.db", "rows");
    EXPECT_EQ(attempt(ContentPolicy::metadataOnly, &*m_context), "") << "the plain file";

    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const std::vector<Case> cases{
        {"a folder",
         [](const std::string& path) {
             test::makeFolder(path, 0755);
         }},
        {"a link",
         [](const std::string& path) {
             test::makeSymlink("file.txt", path);
         }},
        {"a second name",
         [&](const std::string& path) {
             // This gives file.txt and Cache.db one inode with two links. The assertion leaves
             // only the lambda, so a failed link shows up again as a mismatch in the loop.
             ASSERT_EQ(::link((m_item + "/file.txt").c_str(), path.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever the previous round left under the name, be it a file, a folder or a
        // link. A link is removed without touching file.txt, its target.
        std::filesystem::remove_all(m_item + "/Cache.db");
        c.make(m_item + "/Cache.db");
        EXPECT_EQ(attempt(ContentPolicy::metadataOnly, &*m_context), onlyFile);
    }

    // The item itself, a folder under the tolerated name right below the recipe's root.
    std::filesystem::remove_all(m_item + "/Cache.db");
    std::filesystem::remove(m_item + "/file.txt");
    test::makeFolder(m_item + "/Cache.db", 0755);
    test::writeFile(m_item + "/Cache.db/rows", "rows");
    EXPECT_EQ(outcome([&] {
                  static_cast<void>(CD::snapshot(URL::fileURL(m_item + "/Cache.db"), m_configuration,
                                                 &*m_context, ContentPolicy::metadataOnly, nullptr));
              }),
              onlyFile);
}

TEST_F(SnapshotContextTest, AppliesTheRecipeRules) {
    EXPECT_EQ(attempt(ContentPolicy::metadataOnly, &*m_context), "");

    // The recipe's root is a file inside the item, so the item lies above the root and is not
    // covered by the recipe.
    auto outside = test::toolCacheContext(m_item + "/file.txt");
    EXPECT_EQ(attempt(ContentPolicy::metadataOnly, &outside), "core: Объект вне подтверждённого рецепта");

    // Works on a copy with one field altered, so the accepted context at the top of the test is
    // the baseline for each refusal.
    auto otherDevice = *m_context;
    // Only the mount ID is changed, and yet the text speaks of another device: moving to a
    // different mount counts as leaving the boundary.
    otherDevice.boundaryMountID += 1;
    EXPECT_EQ(attempt(ContentPolicy::metadataOnly, &otherDevice),
              "decision unsafeFilesystem: Переход на другое устройство защищён");

    auto changedRoot = *m_context;
    changedRoot.rootMetadata.inode += 1;
    EXPECT_EQ(attempt(ContentPolicy::metadataOnly, &changedRoot), "core: Корень рецепта изменился");
    // An ancestor that is the recipe's root is held to the recorded root too.
    auto changedAncestor = test::toolCacheContext(m_parent);
    changedAncestor.rootMetadata.inode += 1;
    EXPECT_EQ(attempt(ContentPolicy::metadataOnly, &changedAncestor), "core: Корень рецепта изменился");
}

TEST_F(SnapshotContextTest, RefusesDotComponentsThatTheRecipeTestCannotSee) {
    // The recipe and sensitivity tests read the path as text; the kernel resolves "..".
    // Without the refusal this path passes as lying in the recipe and records a sibling
    // folder outside it.
    test::makeFolder(m_item + "/sub", 0755);
    test::makeFolder(m_parent + "/other", 0755);
    // The sibling folder is real and has content, so a lookup by the kernel would succeed and the
    // path's text has to be what stops it.
    test::writeFile(m_parent + "/other/precious", "x");
    // The first path resolves step by step: item/sub, then item, then parent, then parent/other,
    // although its text begins with the item's path. The other two stay inside the item and are
    // refused all the same, one with a dot at the end and one in the middle.
    for (const std::string& path : {m_item + "/sub/../../other", m_item + "/sub/.", m_item + "/./sub"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(outcome([&] {
                      static_cast<void>(CD::snapshot(URL::fileURL(path), m_configuration, &*m_context,
                                                     ContentPolicy::metadataOnly, nullptr));
                  }),
                  changedText);
        // The refusal does not depend on a recipe being present.
        EXPECT_EQ(attemptAt(path), changedText);
    }
    // The logical location is judged by its text as well.
    EXPECT_EQ(outcome([&] {
                  static_cast<void>(CD::snapshotImpl(
                      URL::fileURL(m_item + "/sub"), URL::fileURL(m_item + "/sub/../sub"), m_configuration,
                      &*m_context, ContentPolicy::metadataOnly, nullptr, 0, {}, bootClock()));
              }),
              changedText);
}

TEST_F(SnapshotContextTest, KeepsTheMarkersOfABareRepository) {
    if (::access("/usr/bin/git", X_OK) != 0) {
        GTEST_SKIP() << "git is not installed";
    }
    // The quotes keep a path with spaces together as one argument; the path itself must not
    // contain a single quote. Output is discarded, so the exit status is the only sign of failure.
    const std::string command = "/usr/bin/git init --quiet --bare '" + m_item + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    test::writeFile(m_item + "/objects/HEAD", "an object folder's entry, not a marker");
    // The context is taken again once git has filled the folder, so that the recorded root
    // describes the repository.
    m_context = test::toolCacheContext(m_item);
    m_context->requiresBareRepository = true;
    const auto snapshotOf = [&](const std::string& path) {
        return outcome([&] {
            static_cast<void>(CD::snapshot(URL::fileURL(path), m_configuration, &*m_context,
                                           ContentPolicy::metadataOnly, nullptr));
        });
    };
    // Directly under the root every marker is kept, in any case, whether or not an
    // entry of that spelling exists.
    for (const char* name : {"HEAD", "Head", "head", "config", "objects", "refs", "REFS"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(snapshotOf(m_item + "/" + name),
                  "decision sensitiveData: Маркеры происхождения репозитория сохраняются");
    }
    // One level deeper the marker test does not apply: the repository's provenance
    // decides, and here every marker is in place.
    EXPECT_EQ(snapshotOf(m_item + "/objects/HEAD"), "");
    EXPECT_EQ(snapshotOf(m_item + "/objects/info"), "");
    // This file lies directly under the root, where the marker test does apply, but its name is
    // not one of the markers.
    EXPECT_EQ(snapshotOf(m_item + "/file.txt"), "");
    // Once the root has lost a marker it no longer proves to be a bare repository: the
    // same items fail on the missing marker.
    std::filesystem::remove(m_item + "/HEAD");
    EXPECT_EQ(snapshotOf(m_item + "/objects/HEAD"), "core: Путь недоступен или содержит ссылку");
    EXPECT_EQ(snapshotOf(m_item + "/file.txt"), "core: Путь недоступен или содержит ссылку");
}

// A recipe without a producer tests every ancestor from the home folder down; the
// folders that hold the home (root's, and here the shared temporary folder) are
// pinned but not held to the user's privacy rule.
TEST(SnapshotAncestors, OnlyTheHomeAndTheFoldersBelowItMustBePrivate) {
    TemporaryFolder folder;
    // Everybody may write to this folder, yet the first attempt below is accepted, since it lies
    // above the home.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0) << "a folder above the home that others can write";
    const std::string home = folder / "home";
    test::makeFolder(home, 0755);
    test::makeFolder(home + "/work", 0755);
    test::makeFolder(home + "/work/item", 0755);
    const CleanupConfiguration configuration = test::treeConfiguration(home);
    CleanupRecipeContext context = test::toolCacheContext(home + "/work");
    // Removing the producer is what brings the ancestors under the test. The root stays at work,
    // so the item is one level below it.
    context.kind = CleanupRecipeContext::Kind::generic;
    context.producer.reset();
    // Reads the context by reference, so the metadata replaced near the end of the test is seen by
    // the last attempt.
    const auto attempt = [&] {
        return outcome([&] {
            static_cast<void>(CD::snapshot(URL::fileURL(home + "/work/item"), configuration, &context,
                                           ContentPolicy::metadataOnly, nullptr));
        });
    };
    EXPECT_EQ(attempt(), "");
    const test::SharedTestGroup groups;
    ASSERT_EQ(::chmod(home.c_str(), 0775), 0);
    EXPECT_EQ(attempt(), "") << "the home writable by the user's own group";
    // The mode is still 0775. Only the group changes, which turns the accepted home into a refused
    // one.
    SORVEL_SKIP_IF_REFUSED(test::giveSharedGroup(home));
    EXPECT_EQ(attempt(), std::string("decision unsafeFilesystem: ") + test::sharedGroupReason)
        << "the home writable by a shared group";
    // Mode 0757 takes write away from the group and gives it to others, so the shared group no
    // longer plays a part and the general text appears.
    ASSERT_EQ(::chmod(home.c_str(), 0757), 0);
    EXPECT_EQ(attempt(), "decision unsafeFilesystem: Предок кэша общий или недоступен") << "the home itself";
    // The home has to be private again, or it would be refused before the folder below it could
    // matter.
    ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
    SORVEL_SKIP_IF_REFUSED(test::giveToOwner(home + "/work", test::nobodyID(), test::nobodyID()));
    // The new owner is also written into the recorded root, so that the privacy rule is what
    // refuses the folder and not a root that differs from the record.
    context.rootMetadata = test::metadataAt(home + "/work");
    EXPECT_EQ(attempt(), "decision unsafeFilesystem: Предок кэша общий или недоступен")
        << "a folder below it";
}

TEST(SnapshotComparison, MatchesTheSameUntouchedTree) {
    TemporaryFolder folder;
    const std::string parent = folder / "parent";
    const std::string item = parent + "/item";
    test::makeFolder(parent, 0700);
    test::makeFolder(item, 0755);
    test::writeFile(item + "/file", "a");
    const auto configuration = test::treeConfiguration(folder / "home");
    const auto take = [&](ContentPolicy policy = ContentPolicy::metadataOnly) {
        return CD::snapshot(URL::fileURL(item), configuration, nullptr, policy, nullptr);
    };
    const Snapshot first = take();
    EXPECT_TRUE(first.matches(take()));
    // The tree is the same, but recordings made under different policies are not comparable.
    EXPECT_FALSE(first.matches(take(ContentPolicy::hashContents)));

    // An entry beside the item changes the parent's times and links, not the match.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    test::makeFolder(parent + "/sibling", 0755);
    EXPECT_TRUE(first.matches(take()));

    // A change inside the item does.
    appendTo(item + "/file", "b");
    const Snapshot grown = take();
    EXPECT_FALSE(first.matches(grown));

    // So does a changed mode of an ancestor.
    ::chmod(folder.path().c_str(), 0711);
    // Compared with the grown snapshot because the first one already differs through the longer
    // file and would prove nothing about the mode.
    EXPECT_FALSE(grown.matches(take()));
}

// Builds a small record by hand, without touching the disk: a folder with one file and "/" as its
// sole ancestor. Every part that the cases below change is present here.
Snapshot sampleSnapshot() {
    Metadata metadata;
    metadata.device = 1;
    metadata.inode = 2;
    metadata.mode = S_IFDIR | 0755;
    metadata.links = 2;
    Snapshot snapshot{ContentPolicy::metadataOnly, {}, {}, {}, 0, Date()};
    snapshot.nodes[""] = CD::Node{metadata, std::nullopt, {"f"}, std::nullopt};
    Metadata file = metadata;
    file.inode = 3;
    file.mode = S_IFREG | 0644;
    file.links = 1;
    // The file has a digest although the policy is metadataOnly, so that the cases can alter or
    // remove one. The comparison looks at the fields and does not ask whether they suit the
    // policy.
    snapshot.nodes["f"] = CD::Node{file, Sha256::Digest{}, {}, std::nullopt};
    // The identity says inode 9 while the metadata says 2. Each is compared with its counterpart
    // in the other snapshot and not with the other, so the two maps can be tested apart.
    snapshot.ancestors["/"] = FileIdentity{1, 9, FileKind::directory};
    snapshot.ancestorMetadata["/"] = metadata;
    return snapshot;
}

TEST(SnapshotComparison, ComparesEveryFieldThatMatters) {
    const Snapshot base = sampleSnapshot();
    // Without this baseline the mismatches below would mean nothing, as a comparison that always
    // failed would pass them too.
    ASSERT_TRUE(base.matches(base));
    // Each entry changes one aspect of a fresh copy, so a field left out of the comparison is
    // named by the failing case. A new field that matters needs an entry of its own.
    const std::vector<std::pair<const char*, std::function<void(Snapshot&)>>> breaking{
        {"policy",
         [](Snapshot& s) {
             s.policy = ContentPolicy::hashContents;
         }},
        {"a node's device",
         [](Snapshot& s) {
             s.nodes["f"].metadata.device += 1;
         }},
        {"a node's mount",
         [](Snapshot& s) {
             s.nodes["f"].metadata.mountID += 1;
         }},
        {"a node's inode",
         [](Snapshot& s) {
             s.nodes["f"].metadata.inode += 1;
         }},
        {"a node's owner",
         [](Snapshot& s) {
             s.nodes["f"].metadata.uid += 1;
         }},
        {"a node's group",
         [](Snapshot& s) {
             s.nodes["f"].metadata.gid += 1;
         }},
        {"a node's mode",
         [](Snapshot& s) {
             // Flips the owner's execute bit: 0644 becomes 0744, while the file type stays the
             // same.
             s.nodes["f"].metadata.mode ^= 0100;
         }},
        {"a node's links",
         [](Snapshot& s) {
             s.nodes["f"].metadata.links += 1;
         }},
        {"a node's flags",
         [](Snapshot& s) {
             s.nodes["f"].metadata.flags = 2;
         }},
        {"a node's size",
         [](Snapshot& s) {
             s.nodes["f"].metadata.size += 1;
         }},
        {"a node's modification seconds",
         [](Snapshot& s) {
             s.nodes["f"].metadata.modifiedSeconds += 1;
         }},
        {"a node's modification nanoseconds",
         [](Snapshot& s) {
             s.nodes["f"].metadata.modifiedNanoseconds += 1;
         }},
        {"a node's change seconds",
         [](Snapshot& s) {
             s.nodes["f"].metadata.changedSeconds += 1;
         }},
        {"a node's change nanoseconds",
         [](Snapshot& s) {
             s.nodes["f"].metadata.changedNanoseconds += 1;
         }},
        {"a digest",
         [](Snapshot& s) {
             s.nodes["f"].digest->at(0) = 1;
         }},
        {"a missing digest",
         [](Snapshot& s) {
             s.nodes["f"].digest.reset();
         }},
        {"children",
         [](Snapshot& s) {
             // Only the list of names grows; no node "g" is added. The case of the extra node
             // below is the reverse.
             s.nodes[""].children.push_back("g");
         }},
        {"a link target",
         [](Snapshot& s) {
             s.nodes["f"].linkTarget = "x";
         }},
        {"an extra node",
         [](Snapshot& s) {
             s.nodes["g"] = s.nodes["f"];
         }},
        {"an ancestor identity",
         [](Snapshot& s) {
             // Leaves the ancestor's metadata as it was, so the identity map has to be compared in
             // its own right.
             s.ancestors["/"].inode += 1;
         }},
        {"an extra ancestor",
         [](Snapshot& s) {
             s.ancestors["/a"] = s.ancestors["/"];
         }},
        {"an ancestor's device",
         [](Snapshot& s) {
             s.ancestorMetadata["/"].device += 1;
         }},
        {"an ancestor's mount",
         [](Snapshot& s) {
             s.ancestorMetadata["/"].mountID += 1;
         }},
        {"an ancestor's inode",
         [](Snapshot& s) {
             s.ancestorMetadata["/"].inode += 1;
         }},
        {"an ancestor's owner",
         [](Snapshot& s) {
             s.ancestorMetadata["/"].uid += 1;
         }},
        {"an ancestor's group",
         [](Snapshot& s) {
             s.ancestorMetadata["/"].gid += 1;
         }},
        {"an ancestor's mode",
         [](Snapshot& s) {
             // Flips the group's write bit, turning 0755 into 0775.
             s.ancestorMetadata["/"].mode ^= 0020;
         }},
        {"an ancestor's flags",
         [](Snapshot& s) {
             s.ancestorMetadata["/"].flags = 4;
         }},
        {"another ancestor key",
         [](Snapshot& s) {
             // The number of entries and their values stay the same and just the key differs, so
             // comparing sizes and values would not be enough.
             s.ancestorMetadata["/b"] = s.ancestorMetadata["/"];
             s.ancestorMetadata.erase("/");
         }},
    };
    for (const auto& [name, change] : breaking) {
        Snapshot changed = base;
        change(changed);
        EXPECT_FALSE(base.matches(changed)) << name;
        // The reverse direction catches a comparison that walks through one side only and
        // overlooks entries that the other side has in addition.
        EXPECT_FALSE(changed.matches(base)) << name;
    }
    // Links, size and times of an ancestor change whenever something is added or removed beside
    // the item, so they must not break a match.
    const std::vector<std::pair<const char*, std::function<void(Snapshot&)>>> harmless{
        {"an ancestor's links",
         [](Snapshot& s) {
             s.ancestorMetadata["/"].links += 1;
         }},
        {"an ancestor's size",
         [](Snapshot& s) {
             s.ancestorMetadata["/"].size += 1;
         }},
        {"an ancestor's times",
         [](Snapshot& s) {
             s.ancestorMetadata["/"].modifiedSeconds += 1;
             s.ancestorMetadata["/"].modifiedNanoseconds += 1;
             s.ancestorMetadata["/"].changedSeconds += 1;
             s.ancestorMetadata["/"].changedNanoseconds += 1;
         }},
        {"the size",
         [](Snapshot& s) {
             // The total is not compared by itself. A real change in size shows in the node's own
             // metadata, which is.
             s.size += 1;
         }},
        {"the modification date",
         [](Snapshot& s) {
             // The same goes for the date: the item's node already holds the modification time
             // that it is taken from.
             s.modifiedAt += std::chrono::seconds(1);
         }},
    };
    for (const auto& [name, change] : harmless) {
        Snapshot changed = base;
        change(changed);
        EXPECT_TRUE(base.matches(changed)) << name;
    }
}

TEST(MetadataComparison, EqualsAfterRenameIgnoresOnlyTheChangeTime) {
    Metadata base;
    base.device = 1;
    base.inode = 2;
    base.uid = 3;
    base.gid = 4;
    base.mode = S_IFREG | 0644;
    base.links = 1;
    base.size = 10;
    base.modifiedSeconds = 100;
    base.modifiedNanoseconds = 5;
    base.changedSeconds = 100;
    base.changedNanoseconds = 5;
    base.mountID = 7;
    // Covers the fields apart from the two of the change time, which a rename is allowed to move.
    const std::vector<std::pair<const char*, std::function<void(Metadata&)>>> breaking{
        {"device",
         [](Metadata& m) {
             m.device += 1;
         }},
        {"mount",
         [](Metadata& m) {
             m.mountID += 1;
         }},
        {"inode",
         [](Metadata& m) {
             m.inode += 1;
         }},
        {"uid",
         [](Metadata& m) {
             m.uid += 1;
         }},
        {"gid",
         [](Metadata& m) {
             m.gid += 1;
         }},
        {"mode",
         [](Metadata& m) {
             m.mode ^= 0100;
         }},
        {"links",
         [](Metadata& m) {
             m.links += 1;
         }},
        {"flags",
         [](Metadata& m) {
             m.flags = 2;
         }},
        {"size",
         [](Metadata& m) {
             m.size += 1;
         }},
        {"modifiedSeconds",
         [](Metadata& m) {
             m.modifiedSeconds += 1;
         }},
        {"modifiedNanoseconds",
         [](Metadata& m) {
             m.modifiedNanoseconds += 1;
         }},
    };
    for (const auto& [name, change] : breaking) {
        Metadata changed = base;
        change(changed);
        EXPECT_FALSE(base.equalsAfterRename(changed)) << name;
    }
    // Moves both parts of the change time, the seconds and the nanoseconds, since ignoring just
    // one of them would not be enough after a rename.
    Metadata renamed = base;
    renamed.changedSeconds += 60;
    renamed.changedNanoseconds += 1;
    EXPECT_TRUE(base.equalsAfterRename(renamed));
    EXPECT_NE(base, renamed) << "plain equality still sees the change time";
}

// Confirms on a real file system what the test above assumes with made-up values.
TEST(MetadataComparison, ARealRenameChangesOnlyTheChangeTime) {
    TemporaryFolder folder;
    test::makeFolder(folder / "before", 0755);
    test::writeFile(folder / "before/inside");
    const Metadata before = test::metadataAt(folder / "before");
    // Keeps the change time set by the rename apart from the one set at creation; otherwise the
    // last check could fail on a coarse clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The folder stays under the same parent and on the same file system, so its inode, links,
    // size and modification time should survive the rename.
    std::filesystem::rename(folder / "before", folder / "after");
    const Metadata after = test::metadataAt(folder / "after");
    EXPECT_TRUE(before.equalsAfterRename(after));
    EXPECT_NE(before, after) << "the rename moved the change time";
}

} // namespace
} // namespace sorvel::cleanup_descriptor_snapshot_test
