/*
 * Runs the inventory walk over small trees on a real file system and checks what it measures and
 * what it reports. The access flag selects the mode: measuring adds up file sizes and marks the
 * figure partial when something could not be counted, while access mode looks for what would
 * hinder a cleanup. There, refused places are collected as issues, and the first problem of
 * another kind becomes the incomplete text. Many tests steer the walk through its callbacks: the
 * boundary is told the URL and the operation, so a test can change the tree or throw at an exact
 * moment. Tests that need privileges can be skipped where the system refuses the preparation.
 */
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/CleanupTreeFixtures.hpp>
#include <core/descriptor/CleanupInventory.hpp>
#include <core/progress/CleanupTraversalBudget.hpp>
#include <core/recipes/CleanupRecipeContext.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_inventory_test {
namespace {

using CleanupInventory::WalkResult;
using Operation = CleanupAccessIssue::Operation;
using test::TemporaryFolder;

// Puts the separate seconds and nanoseconds back together before casting, so the fraction survives
// as far as the resolution of Date allows and the result can be compared for equality.
Date modificationOf(const std::string& path) {
    const auto metadata = test::metadataAt(path);
    return Date(
        std::chrono::duration_cast<Date::duration>(std::chrono::seconds(metadata.modifiedSeconds) +
                                                   std::chrono::nanoseconds(metadata.modifiedNanoseconds)));
}

// The members are initialised in the order of their declaration, and both the target path and the
// configuration are built from m_folder, so the folder has to stay first. m_target is only a path:
// each test creates the object there, or leaves it missing on purpose.
class InventoryTest : public test::LeakCheckedTest {
protected:
    // The defaults leave out the budget and all guards, so a test names only the one it is about.
    // The recipe context is always null here; a test that needs one calls CleanupInventory::walk()
    // directly.
    WalkResult walk(const std::string& path, bool access, CleanupTraversalBudget* budget = nullptr,
                    const CleanupInventory::Excluded& excluded = {},
                    const CleanupInventory::Boundary& boundary = {},
                    const CleanupInventory::RootProtection& protection = {},
                    const CleanupInventory::RootSensitivity& sensitivity = {}) const {
        return CleanupInventory::walk(URL::fileURL(path), m_configuration, access, nullptr, budget, excluded,
                                      boundary, protection, sensitivity);
    }

    TemporaryFolder m_folder;
    const std::string m_target = m_folder / "target";
    CleanupConfiguration m_configuration = test::treeConfiguration(m_folder / "home");
};

TEST_F(InventoryTest, MeasuresASingleFile) {
    test::writeFile(m_target, "12345");
    const auto result = walk(m_target, false);
    EXPECT_EQ(result.measurement.size, 5u);
    EXPECT_FALSE(result.measurement.isPartial);
    EXPECT_EQ(result.measurement.modifiedAt, modificationOf(m_target));
    EXPECT_TRUE(result.issues.empty());
    EXPECT_FALSE(result.incomplete);
}

TEST_F(InventoryTest, MeasuresAFolderTreeByItsOwnTime) {
    test::makeFolder(m_target, 0755);
    // An empty folder measures zero and is complete: the size of the folder object itself is not
    // counted.
    EXPECT_EQ(walk(m_target, false).measurement.size, 0u);
    EXPECT_FALSE(walk(m_target, false).measurement.isPartial);

    test::makeFolder(m_target + "/a", 0755);
    test::makeFolder(m_target + "/a/b", 0755);
    test::writeFile(m_target + "/a/b/deep", "1234");
    test::writeFile(m_target + "/top", "12");
    // Both names of a hard-linked file count in measuring mode.
    ASSERT_EQ(::link((m_target + "/top").c_str(), (m_target + "/a/second").c_str()), 0);
    test::makeSymlink("/etc/passwd", m_target + "/link");
    const auto result = walk(m_target, false);
    // "deep" gives 4 bytes, "top" gives 2 and its second name another 2, which makes 8. The link
    // adds nothing, neither its own length nor the file it points to.
    EXPECT_EQ(result.measurement.size, 8u);
    EXPECT_FALSE(result.measurement.isPartial);
    EXPECT_EQ(result.measurement.modifiedAt, modificationOf(m_target));
}

TEST_F(InventoryTest, ReportsAMissingTargetAsPartial) {
    const auto measured = walk(m_target, false);
    // An absent size is not the same as zero: zero is a measured result, as for the empty folder,
    // while here nothing could be read.
    EXPECT_FALSE(measured.measurement.size);
    EXPECT_TRUE(measured.measurement.isPartial);
    EXPECT_FALSE(measured.measurement.modifiedAt);
    const auto access = walk(m_target, true);
    EXPECT_TRUE(access.measurement.isPartial);
    // A problem text ends with the operation and the path at which it came up. The later tests
    // compare this form exactly, so a change to it affects them all.
    EXPECT_EQ(access.incomplete, "Путь недоступен или содержит ссылку [metadata: " + m_target + "]");
}

TEST_F(InventoryTest, NeverFollowsALinkAsTheTarget) {
    test::makeFolder(m_folder / "real", 0755);
    test::writeFile(m_folder / "real/file", "123");
    test::makeSymlink(m_folder / "real", m_target);
    const auto result = walk(m_target, false);
    // Following the link would have given the 3 bytes of "real/file". The link counts as fully
    // measured with size zero, not as a partial result.
    EXPECT_EQ(result.measurement.size, 0u);
    EXPECT_FALSE(result.measurement.isPartial);
}

TEST_F(InventoryTest, DoesNotEnterAnotherMount) {
    test::makeFolder(m_target, 0755);
    test::writeFile(m_target + "/file", "123");
    test::makeFolder(m_target + "/mnt", 0755);
    test::makeFolder(m_folder / "elsewhere", 0755);
    test::writeFile(m_folder / "elsewhere/big", std::string(1000, 'x'));
    test::makeFolder(m_target + "/bound", 0755);
    SORVEL_SKIP_IF_REFUSED(test::mountTmpfs(m_target + "/mnt"));
    // Written after the mount, so that the 500 bytes lie on the tmpfs and not in the folder hidden
    // beneath it.
    test::writeFile(m_target + "/mnt/inside", std::string(500, 'y'));
    // The bind mount shows a folder of the same file system, so its device number equals the
    // target's and a comparison of devices alone would not notice it. The tmpfs has a device of
    // its own, so the two mounts cover both cases.
    SORVEL_SKIP_IF_REFUSED(test::bindMount(m_folder / "elsewhere", m_target + "/bound"));

    const auto measured = walk(m_target, false);
    EXPECT_EQ(measured.measurement.size, 3u) << "neither the tmpfs nor the bind mount is entered";
    EXPECT_TRUE(measured.measurement.isPartial);

    const auto access = walk(m_target, true);
    EXPECT_TRUE(access.measurement.isPartial);
    // The first of the two mounts the listing meets.
    const std::string prefix = "Устройство изменилось во время проверки [metadata: " + m_target;
    ASSERT_TRUE(access.incomplete);
    EXPECT_TRUE(*access.incomplete == prefix + "/bound]" || *access.incomplete == prefix + "/mnt]")
        << *access.incomplete;
}

TEST_F(InventoryTest, StopsWhenTheBudgetIsSpent) {
    test::makeFolder(m_target, 0755);
    for (const char* name : {"a", "b", "c", "d"}) {
        test::writeFile(m_target + "/" + name, "12");
    }
    // The target itself is charged too: of three objects one goes to the folder and two to files,
    // so 2 + 2 = 4 bytes are counted. All four files have the same size, so the order of the
    // listing does not matter.
    CleanupTraversalBudget budget(3, std::nullopt, bootClock(), std::string(texts::fileCheckTimedOut), {},
                                  {});
    const auto measured = walk(m_target, false, &budget);
    EXPECT_EQ(measured.measurement.size, 4u) << "the folder and two files were charged";
    EXPECT_TRUE(measured.measurement.isPartial);

    // The first walk has used up its budget, so the second one needs a fresh one to get as far.
    CleanupTraversalBudget second(3, std::nullopt, bootClock(), std::string(texts::fileCheckTimedOut), {},
                                  {});
    const auto access = walk(m_target, true, &second);
    EXPECT_TRUE(access.measurement.isPartial);
    EXPECT_EQ(access.incomplete,
              "Превышен лимит количества проверяемых объектов [metadata: " + m_target + "]");

    // A hundred objects would be plenty for the folder and its four files, so only the duration of
    // zero can stop this walk. The text given to the budget comes back as the problem, at the
    // target.
    CleanupTraversalBudget expired(100, CleanupDuration(0), bootClock(),
                                   "Подготовка доступа заняла слишком много времени.", {}, {});
    EXPECT_EQ(walk(m_target, true, &expired).incomplete,
              "Подготовка доступа заняла слишком много времени. [metadata: " + m_target + "]");

    test::makeFolder(m_target + "/sub", 0755);
    test::writeFile(m_target + "/sub/deep", "1");
    // "sub/deep" lies two levels below the target, past the limit of 1. No budget is passed, so
    // the limit has to come from the configuration.
    m_configuration = test::treeConfiguration(m_folder / "home", 100, 1);
    EXPECT_TRUE(walk(m_target, false).measurement.isPartial) << "beyond maxDepth without a budget";
}

TEST_F(InventoryTest, LeavesSpecialFilesUnopened) {
    test::makeFolder(m_target, 0755);
    ASSERT_EQ(::mkfifo((m_target + "/pipe").c_str(), 0600), 0);
    test::writeFile(m_target + "/file", "1");
    const auto measured = walk(m_target, false);
    EXPECT_EQ(measured.measurement.size, 1u);
    // The pipe cannot be counted like a file, so the figure is partial although the one byte of
    // "file" is in it. Opening a fifo could block until its other end is opened.
    EXPECT_TRUE(measured.measurement.isPartial);
    const auto access = walk(m_target, true);
    EXPECT_FALSE(access.measurement.isPartial) << "a pipe is left alone in access mode";
    EXPECT_TRUE(access.issues.empty());
}

TEST_F(InventoryTest, AFolderThatChangesWhileListedOnlyBreaksAMeasurement) {
    test::makeFolder(m_target, 0755);
    // Adds a file whenever the target is listed, which changes the folder's modification time. The
    // pause keeps the new time apart from the old one where the file system's clock moves in
    // coarse steps. The name contains a clock value so that the second walk also creates an entry;
    // rewriting an existing file would leave the folder's time as it was.
    const auto addEntry = [&](const URL& url, Operation operation) {
        if (operation == Operation::enumerate && url.path() == m_target) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            test::writeFile(m_target + "/new-" + std::to_string(::getpid()) + "-" +
                            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        }
    };
    EXPECT_TRUE(walk(m_target, false, nullptr, {}, addEntry).measurement.isPartial);
    const auto access = walk(m_target, true, nullptr, {}, addEntry);
    // A new entry in the folder is no problem for access mode. The next test shows what is one in
    // both modes: a changed mode, or another folder under the same name.
    EXPECT_FALSE(access.measurement.isPartial);
    EXPECT_FALSE(access.incomplete);
}

TEST_F(InventoryTest, RecordsAFolderChangedBeforeOrWhileItIsRead) {
    // Each change is made at the boundary of one operation on "sub": before it is
    // opened, the opened folder is compared with the one read by name; after it was
    // listed, the held folder and its name are read again.
    const std::string sub = m_target + "/sub";
    const std::string other = m_folder / "other";
    // Moves the folder aside instead of deleting it, so a descriptor already held on it stays
    // valid and unchanged while the name leads to another inode.
    const auto swap = [&] {
        std::filesystem::rename(sub, m_folder / "aside");
        std::filesystem::rename(other, sub);
    };
    // The folder is created with 0755, so this changes its mode and change time but none of its
    // entries.
    const auto chmod = [&] {
        ASSERT_EQ(::chmod(sub.c_str(), 0700), 0);
    };
    struct Case {
        const char* name;
        Operation at;
        std::function<void()> change;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"the mode before the open", Operation::openForMetadata, chmod, "Файл изменился перед проверкой"},
        {"another folder under the name before the open", Operation::openForMetadata, swap,
         "Файл изменился перед проверкой"},
        {"the mode while listed", Operation::enumerate, chmod, "Файл изменился во время проверки"},
        // The held folder is untouched: only the second reading by name sees the swap.
        {"another folder under the name while listed", Operation::enumerate, swap,
         "Файл изменился во время проверки"},
    };
    for (const bool access : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (access ? " (access)" : " (measuring)"));
            // Each round needs a new tree: a swap uses up "other" and leaves "aside" behind, and a
            // changed mode would still be there for the next case.
            std::filesystem::remove_all(m_target);
            std::filesystem::remove_all(m_folder / "aside");
            std::filesystem::remove_all(other);
            test::makeFolder(m_target, 0755);
            test::makeFolder(sub, 0755);
            test::makeFolder(other, 0755);
            test::writeFile(m_target + "/keep", "12345");
            bool changed = false;
            const auto result = walk(m_target, access, nullptr, {}, [&](const URL& url, Operation operation) {
                // The change is made once only, at the first matching call. A second swap would
                // throw, as "other" has already been moved away.
                if (!changed && operation == c.at && url.path() == sub) {
                    changed = true;
                    c.change();
                }
            });
            // Shows that the walk really reached this operation on "sub", so that the result below
            // belongs to the change.
            EXPECT_TRUE(changed);
            EXPECT_TRUE(result.measurement.isPartial);
            if (access) {
                // The text names the metadata operation in all these cases, although the change is
                // made at the open or the listing: the problem is noticed when the metadata is
                // compared.
                EXPECT_EQ(result.incomplete, c.expected + " [metadata: " + sub + "]");
            }
        }
    }
}

TEST_F(InventoryTest, LeavesAloneWhatACleanupWouldNeverTouch) {
    test::makeFolder(m_target, 0755);
    // Every entry has a reason of its own to be left alone: a secret name, another owner, a second
    // hard link, and the exclusion callback.
    test::makeFolder(m_target + "/.ssh", 0700);
    test::writeFile(m_target + "/foreign");
    SORVEL_SKIP_IF_REFUSED(test::giveToOwner(m_target + "/foreign", test::nobodyID(), test::nobodyID()));
    test::writeFile(m_target + "/linked");
    ASSERT_EQ(::link((m_target + "/linked").c_str(), (m_target + "/linked-too").c_str()), 0);
    test::makeFolder(m_target + "/excluded", 0755);
    std::vector<std::string> metadataReads;
    const auto boundary = [&](const URL& url, Operation operation) {
        if (operation == Operation::metadata) {
            metadataReads.push_back(url.lastPathComponent());
        }
        // Metadata may be read, as the owner and the link count are known only from it. Any
        // further operation on an entry throws, which would show up below as a partial result.
        if (url.lastPathComponent() != "target" && operation != Operation::metadata) {
            throw CoreError::unsafe("touched " + url.lastPathComponent());
        }
    };
    const auto excluded = [&](const URL& url) {
        return url.lastPathComponent() == "excluded";
    };
    const auto result = walk(m_target, true, nullptr, excluded, boundary);
    EXPECT_FALSE(result.measurement.isPartial) << result.incomplete.value_or("");
    EXPECT_TRUE(std::ranges::find(metadataReads, ".ssh") == metadataReads.end())
        << "a secret name is not read";
}

// Access mode asks for access only where a cleanup could delete: an entry whose flags
// forbid its deletion, and a tree off its recipe's file system, are left unopened,
// however the opening would go.
TEST_F(InventoryTest, AccessModeLeavesUndeletableAndForeignNodesUnopened) {
    test::makeFolder(m_target, 0755);
    test::writeFile(m_target + "/frozen");
    test::makeFolder(m_target + "/sealed", 0755);
    SORVEL_SKIP_IF_REFUSED(test::setImmutable(m_target + "/frozen", true));
    SORVEL_SKIP_IF_REFUSED(test::setAppendOnly(m_target + "/sealed", true));
    // Every entry's opening would be refused, the target's own aside.
    std::vector<std::string> opened;
    const auto refuseOpening = [&](const URL& url, Operation operation) {
        if (operation != Operation::metadata) {
            // Noted before the throw, so that a refused attempt is in the list as well.
            opened.push_back(url.lastPathComponent());
            if (url.path() != m_target) {
                throw CleanupAccessError(url, EACCES);
            }
        }
    };
    const auto flagged = walk(m_target, true, nullptr, {}, refuseOpening);
    EXPECT_EQ(opened, (std::vector<std::string>{"target", "target"})) << "opened and listed, nothing more";
    EXPECT_TRUE(flagged.issues.empty());
    EXPECT_FALSE(flagged.incomplete);

    // A recipe whose file system is another: nothing of the tree is opened.
    test::setImmutable(m_target + "/frozen", false);
    // With both attributes gone, the device is the only reason left not to open anything.
    test::setAppendOnly(m_target + "/sealed", false);
    CleanupRecipeContext elsewhere = test::toolCacheContext(m_target);
    // Makes the recipe's device differ from the tree's without a second file system.
    elsewhere.boundaryDevice += 1;
    opened.clear();
    // Unlike in the walk before, not even the target is opened, so "opened" stays empty and the
    // refusing boundary is never put to use.
    const auto foreign = CleanupInventory::walk(URL::fileURL(m_target), m_configuration, true, &elsewhere,
                                                nullptr, {}, refuseOpening, {}, {});
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(foreign.issues.empty());
    EXPECT_FALSE(foreign.incomplete);
}

TEST_F(InventoryTest, KeepsTheFirstProblemAndRecordsFailingGuards) {
    test::makeFolder(m_target, 0755);
    test::makeFolder(m_target + "/a", 0755);
    test::makeFolder(m_target + "/b", 0755);
    // Both subfolders fail; which comes first is the file system's order, so the boundary records it.
    std::vector<std::string> failed;
    const auto boundary = [&](const URL& url, Operation operation) {
        if (operation == Operation::enumerate && url.path() != m_target) {
            // Recorded before the throw, so the first name in the list is the one whose problem
            // has to be kept.
            failed.push_back(url.lastPathComponent());
            throw CoreError::unsafe("problem " + url.lastPathComponent());
        }
    };
    const auto result = walk(m_target, true, nullptr, {}, boundary);
    ASSERT_EQ(failed.size(), 2u) << "the walk goes on past the first problem";
    // Only the first problem is kept as text; the second subfolder was tried too but does not
    // replace it. The operation named is the one at which the callback threw.
    EXPECT_EQ(result.incomplete,
              "problem " + failed.front() + " [enumerate: " + m_target + "/" + failed.front() + "]");
    EXPECT_TRUE(result.measurement.isPartial);

    const auto failingExclusion =
        walk(m_target, true, nullptr, [](const URL&) -> bool { throw CoreError::unsafe("exclusion"); });
    // An exclusion that throws counts neither as yes nor as no: the walk reports it as a problem
    // at the target.
    EXPECT_EQ(failingExclusion.incomplete, "exclusion [metadata: " + m_target + "]");
}

TEST_F(InventoryTest, HonoursTheRootGuards) {
    test::makeFolder(m_target, 0755);
    const auto sensitive = [](const URL&) {
        throw CleanupDecisionError(CleanupDecisionReason::sensitiveData, "deno");
    };
    // Refused as sensitive before the walk, the target is simply kept: the result is complete with
    // size zero, and no problem is reported.
    const auto kept = walk(m_target, true, nullptr, {}, {}, sensitive);
    EXPECT_FALSE(kept.measurement.isPartial);
    EXPECT_EQ(kept.measurement.size, 0u);
    EXPECT_FALSE(kept.measurement.modifiedAt) << "the target was not even read";

    const auto refused = walk(m_target, true, nullptr, {}, {}, [](const URL&) {
        throw CleanupDecisionError(CleanupDecisionReason::unsupportedRecipe, "recipe");
    });
    // The same guard with any reason tested here other than sensitive data makes the result
    // partial and its message the problem text.
    EXPECT_TRUE(refused.measurement.isPartial);
    EXPECT_EQ(refused.incomplete, "recipe [metadata: " + m_target + "]");

    int calls = 0;
    const auto afterwards = walk(m_target, true, nullptr, {}, {}, [&](const URL&) {
        // The guard is asked again once the target has been walked. Passing the first call and
        // refusing the second plays a target that became sensitive in between.
        if (++calls == 2) {
            throw CleanupDecisionError(CleanupDecisionReason::sensitiveData, "changed meanwhile");
        }
    });
    EXPECT_EQ(afterwards.incomplete, "changed meanwhile [metadata: " + m_target + "]")
        << "after the walk a sensitive refusal is a problem like any other";

    // The last callback answers by its return value instead of throwing; true leaves the target
    // unread, with a complete result.
    const auto skipped = walk(m_target, true, nullptr, {}, {}, {}, [](const URL&) { return true; });
    EXPECT_FALSE(skipped.measurement.isPartial);
    EXPECT_FALSE(skipped.measurement.modifiedAt);
}

TEST_F(InventoryTest, LeavesATargetInAnImmutableParentAlone) {
    test::makeFolder(m_folder / "frozen", 0755);
    test::makeFolder(m_folder / "frozen/target", 0755);
    SORVEL_SKIP_IF_REFUSED(test::setImmutable(m_folder / "frozen", true));
    // Removing an entry changes its parent folder, which the immutable attribute forbids, so there
    // is nothing here to ask access for. The target carries no attribute itself; the parent has to
    // be looked at.
    const auto result = walk(m_folder / "frozen/target", true);
    EXPECT_FALSE(result.measurement.isPartial);
    EXPECT_TRUE(result.issues.empty());
    // No time was taken from the target, so it was left out and not measured.
    EXPECT_FALSE(result.measurement.modifiedAt);
}

TEST_F(InventoryTest, CollectsRefusedPlacesAsIssuesWithoutPrivileges) {
    // Root ignores permission bits, so the walk runs as nobody over nobody's own tree.
    ::chmod(m_folder.path().c_str(), 0755);
    test::makeFolder(m_target, 0755);
    test::makeFolder(m_target + "/closed", 0755);
    test::makeFolder(m_target + "/closed-too", 0755);
    test::makeFolder(m_target + "/open", 0755);
    test::writeFile(m_target + "/open/file", "1");
    test::writeFile(m_target + "/unreadable", "1");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_target)) {
        SORVEL_SKIP_IF_REFUSED(test::giveToUnprivileged(entry.path()));
    }
    // The iterator does not yield the folder it starts from, so the target is handed over
    // separately.
    SORVEL_SKIP_IF_REFUSED(test::giveToUnprivileged(m_target));
    // Write and search for the owner, but no read: the system refuses to open them.
    ::chmod((m_target + "/closed").c_str(), 0300);
    ::chmod((m_target + "/closed-too").c_str(), 0300);
    ::chmod((m_target + "/unreadable").c_str(), 0200);

    // The checks inside report by text: the first one that fails returns what went wrong, and the
    // test compares this verdict outside the unprivileged run.
    const std::string verdict = test::runUnprivileged([&]() -> std::string {
        // The owner may well list "open", so the refusal is thrown here. That gives one issue from
        // a listing beside the three from opening.
        const auto refuseListing = [&](const URL& url, Operation operation) {
            if (operation == Operation::enumerate && url.lastPathComponent() == "open") {
                throw CleanupAccessError(url, EACCES);
            }
        };
        const auto result = walk(m_target, true, nullptr, {}, refuseListing);
        std::vector<CleanupAccessIssue> expected{
            {URL::fileURL(m_target + "/closed"), Operation::openForMetadata, EACCES},
            {URL::fileURL(m_target + "/closed-too"), Operation::openForMetadata, EACCES},
            {URL::fileURL(m_target + "/open"), Operation::enumerate, EACCES},
            {URL::fileURL(m_target + "/unreadable"), Operation::openForMetadata, EACCES},
        };
        auto issues = result.issues;
        // The order of the entries is up to the file system, so the issues are sorted by path, the
        // order in which the expected list is written.
        std::ranges::sort(issues, {}, [](const CleanupAccessIssue& issue) { return issue.url.path(); });
        if (issues != expected) {
            std::string text = "issues:";
            for (const auto& issue : result.issues) {
                text += " " + issue.url.path() + "/" + std::to_string(static_cast<int>(issue.operation));
            }
            return text;
        }
        // Refusals make the result partial but stay out of the incomplete text, which is for
        // problems of other kinds.
        if (!result.measurement.isPartial || result.incomplete) {
            return "expected a partial result without other problems";
        }
        // Measuring the same tree sees the refusals only as a partial figure.
        const auto measured = walk(m_target, false);
        // One byte from "open/file" and one from "unreadable" make 2: a size comes from the
        // metadata, which needs no read permission on the file. The figure is partial because the
        // two closed folders cannot be listed.
        if (!measured.measurement.isPartial || measured.measurement.size != 2u || !measured.issues.empty()) {
            return "measuring mode must be partial, count both files without opening them and list no issues";
        }
        return {};
    });
    EXPECT_EQ(verdict, "");
}

} // namespace
} // namespace sorvel::cleanup_inventory_test
