/*
 * Checks what WorkspaceService::disk reports for a folder: the order and sizes of its top-level
 * entries, the warnings, and whether the report is complete. The tests build real trees in
 * temporary folders and compare the report with exact values. A recording matcher takes the place
 * of the exclusion rules and keeps the paths it was asked about, which shows how far a walk got.
 * Its whilePending hook runs test code in the middle of a walk, so a test can cancel, rename or
 * delete at a known entry.
 */
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <support/DescriptorLeakCheck.hpp>
#include <support/FreeInodes.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/workspace/WorkspaceFakes.hpp>
#include <system/workspace/WorkspaceService.hpp>

namespace sorvel::disk_usage_test {
namespace {

using namespace std::chrono_literals;
using test::TemporaryFolder;

// These texts are compared whole with the report, so the space that ends each prefix matters as
// much as the wording.
const std::string readFailure = "Не удалось прочитать папку: ";
const std::string partial = "Размер прочитан не полностью: ";
const std::string detail = "Просмотр данных. Удаление требует отдельной проверки и подтверждения.";
const std::string budget = "Достигнут предел проверки; остальные области не прочитаны.";
const std::string stopped = "Проверка остановлена; прочитана только часть данных.";

void writeBytes(const std::string& path, std::size_t count) {
    test::writeFile(path, std::string(count, 'x'));
}

// A failed ASSERT_GE returns from this helper only, and needs it to return void; the calling test
// then goes on with fewer files.
void makeFiles(const std::string& folder, int count) {
    test::makeFolder(folder);
    for (int index = 0; index < count; ++index) {
        const int fd =
            ::open((folder + "/f" + std::to_string(index)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
}

class DiskUsage : public test::LeakCheckedTest {
protected:
    std::shared_ptr<test::RecordingMatcher> matcher = std::make_shared<test::RecordingMatcher>();

    // Passes on the matcher pointer as it is now: a test that replaces the matcher must do so
    // before this call, while a hook set on the same matcher later still takes effect. The runner
    // is null because nothing here runs a maintenance task.
    WorkspaceService service(int maximumNodes = WorkspaceService::defaultMaximumNodes) {
        return WorkspaceService(matcher, nullptr, URL::fileURL(history.path()), maximumNodes, false);
    }
    std::vector<std::string> itemNames(const DiskUsageReport& report) {
        std::vector<std::string> names;
        for (const auto& item : report.items) {
            names.push_back(item.name);
        }
        return names;
    }

    // The measured trees and the history folder are separate, so the history folder cannot turn up
    // as an entry of a measured root.
    TemporaryFolder folder;
    TemporaryFolder history;
};

TEST_F(DiskUsage, AnEmptyRootIsCompleteWithNothingMeasured) {
    test::makeFolder(folder / "root");
    const URL root = URL::fileURL(folder / "root", true);
    const auto report = service().disk(root);
    EXPECT_EQ(report.root, root);
    EXPECT_TRUE(report.items.empty());
    EXPECT_TRUE(report.warnings.empty());
    // Zero is a real measurement here; a root that cannot be read has no size at all, as the next
    // test shows.
    EXPECT_EQ(report.measuredSize, 0u);
    EXPECT_TRUE(report.isComplete);
    // The values depend on the machine, so only their presence is checked.
    EXPECT_TRUE(report.capacity && report.available);
}

TEST_F(DiskUsage, ARootThatCannotBeListedGivesOneWarningAndNoSize) {
    test::writeFile(folder / "file");
    // A missing path has no volume to ask about, while a plain file is no folder to list but still
    // lies on a volume with known capacity.
    const struct {
        std::string path;
        std::string warning;
        bool volumeKnown;
    } cases[]{
        {folder / "missing", readFailure + "нет такого файла или папки", false},
        {folder / "file", readFailure + "не является папкой", true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.path);
        const auto report = service().disk(URL::fileURL(testCase.path));
        EXPECT_TRUE(report.items.empty());
        EXPECT_EQ(report.warnings, std::vector<std::string>{testCase.warning});
        EXPECT_EQ(report.measuredSize, std::nullopt);
        EXPECT_FALSE(report.isComplete);
        EXPECT_EQ(report.capacity.has_value(), testCase.volumeKnown);
        EXPECT_EQ(report.available.has_value(), testCase.volumeKnown);
    }
    // Both cases share one matcher, so this covers them together: a root that cannot be listed
    // leads to no exclusion question.
    EXPECT_TRUE(matcher->questions.empty());
}

TEST_F(DiskUsage, MeasuresEachTopLevelEntryLargestFirst) {
    const std::string root = folder / "root";
    test::makeFolder(root);
    test::makeFolder(root + "/docs");
    writeBytes(root + "/docs/a", 100);
    test::makeFolder(root + "/docs/inner");
    writeBytes(root + "/docs/inner/b", 50);
    test::makeFolder(root + "/docs/empty");
    writeBytes(root + "/big", 1000);
    writeBytes(root + "/zero", 0);
    ::truncate((root + "/big").c_str(), 1'000'000); // a sparse tail counts by length
    // Sets only the modification time, and must follow the writes into docs, since adding an entry
    // to a folder changes that time. The 987,654,321 nanoseconds are there to be dropped: the
    // report is expected to hold 1,700,000,000 whole seconds, not the next one.
    timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 987'654'321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/docs").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

    const auto report = service().disk(URL::fileURL(root, true));
    EXPECT_TRUE(report.warnings.empty());
    EXPECT_TRUE(report.isComplete);
    EXPECT_EQ(itemNames(report), (std::vector<std::string>{"big", "docs", "zero"}));
    // 1,000,000 for big, 100 + 50 for docs and 0 for zero; the folders add nothing for themselves.
    EXPECT_EQ(report.measuredSize, 1'000'150u);
    const auto& docs = report.items[1];
    EXPECT_EQ(docs.id, root + "/docs");
    EXPECT_EQ(docs.url, URL::fileURL(root + "/docs", true));
    EXPECT_EQ(docs.kind, WorkspaceFileKind::folder);
    EXPECT_EQ(docs.size, 150u);
    EXPECT_EQ(docs.modifiedAt, Date(std::chrono::seconds(1'700'000'000)));
    EXPECT_EQ(docs.status, "Прочитано");
    EXPECT_EQ(docs.detail, detail);
    EXPECT_TRUE(docs.isProtected);
    EXPECT_EQ(report.items[0].kind, WorkspaceFileKind::file);
    EXPECT_EQ(report.items[2].size, 0u);
    // Every top-level entry was asked about, with the disk scope, in name order.
    EXPECT_EQ(matcher->questions, (std::vector<std::string>{root + "/big", root + "/docs", root + "/zero"}));
    EXPECT_EQ(matcher->scopes, std::vector<ExclusionScope>(3, ExclusionScope::disk));
}

TEST_F(DiskUsage, LinksAreNeverFollowedAndMakeTheirSizeUnknown) {
    const std::string root = folder / "root";
    test::makeFolder(root);
    writeBytes(folder / "target", 10);
    test::makeSymlink(folder / "target", root + "/link");
    test::makeFolder(root + "/holder");
    writeBytes(root + "/holder/file", 5);
    // A link deep inside a folder costs the whole top-level entry its size, although the 5 bytes
    // beside it can be read.
    test::makeSymlink(folder / "target", root + "/holder/deep-link");
    writeBytes(root + "/plain", 10);
    writeBytes(root + "/plain2", 10);

    const auto report = service().disk(URL::fileURL(root));
    // Unknown sizes sort as 0, after the known ones in name order.
    EXPECT_EQ(itemNames(report), (std::vector<std::string>{"plain", "plain2", "holder", "link"}));
    // plain and plain2 give 10 each. The 5 bytes in holder are left out, because an entry of
    // unknown size adds nothing to the total.
    EXPECT_EQ(report.measuredSize, 20u);
    EXPECT_EQ(report.warnings,
              (std::vector<std::string>{partial + root + "/holder", partial + root + "/link"}));
    const auto& link = report.items[3];
    // A link has no kind of its own in the report; it is listed as a file without a size.
    EXPECT_EQ(link.kind, WorkspaceFileKind::file);
    EXPECT_EQ(link.size, std::nullopt);
    EXPECT_EQ(link.status, "Размер неизвестен");
    EXPECT_EQ(report.items[2].kind, WorkspaceFileKind::folder);
    EXPECT_FALSE(report.isComplete);
}

TEST_F(DiskUsage, NeverLeavesTheRootsMountNorAFileSystemNorABindMount) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "mounting needs root";
    }
    const std::string root = folder / "root";
    test::makeFolder(root);
    test::makeFolder(root + "/tmpfs");
    SORVEL_SKIP_IF_REFUSED(test::mountTmpfs(root + "/tmpfs"));
    // Written after the mount, so the file lies on the tmpfs and not in the folder underneath it.
    writeBytes(root + "/tmpfs/inside", 7);
    // The source is in the same temporary folder as the root, so the bind mount shows the same
    // file system under another mount. Comparing device numbers alone would not tell it from an
    // ordinary folder.
    test::makeFolder(folder / "source");
    writeBytes(folder / "source/inside", 9);
    test::makeFolder(root + "/bound");
    const std::string refusal = test::bindMount(folder / "source", root + "/bound");
    if (!refusal.empty()) {
        // The skip leaves the test at once, so the tmpfs has to come off first; a folder with
        // something mounted on it cannot be removed.
        test::unmount(root + "/tmpfs");
        GTEST_SKIP() << "the sandbox refused: " << refusal;
    }
    test::makeFolder(root + "/holder");
    test::makeFolder(root + "/holder/nested");
    writeBytes(root + "/plain", 3);

    const auto report = service().disk(URL::fileURL(root));
    // The report is already finished, so the mounts can go before the checks.
    test::unmount(root + "/bound");
    test::unmount(root + "/tmpfs");
    // Unknown counts as 0 in the order: name order among the empty folder.
    EXPECT_EQ(itemNames(report), (std::vector<std::string>{"plain", "bound", "holder", "tmpfs"}));
    EXPECT_EQ(report.items[1].kind, WorkspaceFileKind::folder);
    EXPECT_EQ(report.items[1].size, std::nullopt);
    EXPECT_EQ(report.items[3].size, std::nullopt);
    // holder contains only an empty folder, so its zero is known, unlike the two mounts that
    // merely sort as zero. That is why it has no warning.
    EXPECT_EQ(report.items[2].size, 0u);
    EXPECT_EQ(report.warnings,
              (std::vector<std::string>{partial + root + "/bound", partial + root + "/tmpfs"}));
}

TEST_F(DiskUsage, AnExcludedEntryIsLeftOutWithAWarning) {
    const std::string root = folder / "root";
    test::makeFolder(root);
    writeBytes(root + "/a", 4);
    test::makeFolder(root + "/private");
    writeBytes(root + "/private/secret", 40);
    // Has to come before service(), which would otherwise hand over the matcher that excludes
    // nothing.
    matcher = std::make_shared<test::RecordingMatcher>(std::set<std::string>{root + "/private"});

    const auto report = service().disk(URL::fileURL(root));
    EXPECT_EQ(itemNames(report), std::vector<std::string>{"a"});
    // The 40 bytes in private are not counted, yet the total stays known; the gap shows in the
    // warning and in isComplete.
    EXPECT_EQ(report.measuredSize, 4u);
    EXPECT_EQ(report.warnings, std::vector<std::string>{"Исключено из проверки: " + root + "/private"});
    EXPECT_FALSE(report.isComplete);
}

TEST_F(DiskUsage, TheBudgetEndsTheWalkAfterTheEntryThatUsedItUp) {
    // The tree takes 30,004 inodes: 30,000 files, the folders root, a and more, and the file b.
    if (const std::string shortage = test::inodeShortage(folder.path(), 30'005); !shortage.empty()) {
        GTEST_SKIP() << shortage;
    }
    const std::string root = folder / "root";
    test::makeFolder(root);
    makeFiles(root + "/a", 30'000 / 2);
    makeFiles(root + "/a/more", 30'000 / 2);
    writeBytes(root + "/b", 1);

    // Below a there are 30,001 nodes, the files and the folder more, so a budget of 20,000 runs
    // out inside a in whatever order its entries are read.
    const auto report = service(20'000).disk(URL::fileURL(root));
    EXPECT_EQ(itemNames(report), std::vector<std::string>{"a"});
    EXPECT_EQ(report.items[0].size, std::nullopt);
    EXPECT_EQ(report.warnings, (std::vector<std::string>{partial + root + "/a", budget}));
    // Zero and not nullopt: the root was listed, but its only reported entry has no known size to
    // add.
    EXPECT_EQ(report.measuredSize, 0u);
    // The entry left out was never asked about.
    EXPECT_EQ(matcher->questions, std::vector<std::string>{root + "/a"});
}

TEST_F(DiskUsage, ABudgetBelowOneCountsAsOneNode) {
    const std::string root = folder / "root";
    test::makeFolder(root);
    writeBytes(root + "/a", 2);
    writeBytes(root + "/b", 3);
    // 0 and -5 are raised to 1. That one node is enough to finish a, which therefore has no
    // partial warning, and b meets the spent budget.
    for (const int nodes : {0, -5, 1}) {
        auto workspace = service(nodes);
        EXPECT_EQ(workspace.maximumNodes(), 1);
        const auto report = workspace.disk(URL::fileURL(root));
        EXPECT_EQ(itemNames(report), std::vector<std::string>{"a"});
        EXPECT_EQ(report.warnings, std::vector<std::string>{budget});
    }
}

TEST_F(DiskUsage, FoldersBelowSixtyFourLevelsAreNotRead) {
    for (const int depth : {63, 64}) {
        SCOPED_TRACE(depth);
        // A fresh tree for each depth keeps top as the only entry of the root.
        TemporaryFolder tree;
        std::string path = tree / "top";
        test::makeFolder(path);
        // top is level 1 and the loop adds depth - 1 folders, so the deepest folder is at level 63
        // or 64.
        for (int level = 1; level < depth; ++level) {
            path += "/d";
            test::makeFolder(path);
        }
        writeBytes(path + "/file", 6); // at `depth` below the root
        const auto report = service().disk(URL::fileURL(tree.path()));
        ASSERT_EQ(report.items.size(), 1u);
        // What a folder at level 63 holds is still read and gives the 6 bytes; a folder at level
        // 64 is not read, which makes the size of top unknown.
        EXPECT_EQ(report.items[0].size, depth == 63 ? std::optional<std::uint64_t>(6) : std::nullopt);
    }
}

TEST_F(DiskUsage, CancellationBeforeAndDuringTheWalk) {
    const std::string root = folder / "root";
    test::makeFolder(root);
    writeBytes(root + "/a", 1);
    writeBytes(root + "/b", 2);
    writeBytes(root + "/c", 3);
    {
        std::stop_source source;
        // With the stop already requested nothing is read, so there is no size at all, in contrast
        // to the partial total of the second run.
        source.request_stop();
        const auto report = service().disk(URL::fileURL(root), source.get_token());
        EXPECT_TRUE(report.items.empty());
        EXPECT_EQ(report.warnings, std::vector<std::string>{stopped});
        EXPECT_EQ(report.measuredSize, std::nullopt);
    }
    // A stop that comes while b is asked about makes b unknown and ends the walk.
    std::stop_source source;
    // Questions come in name order, so a is already measured when the stop arrives and c has not
    // been reached.
    matcher->whilePending = [&](const std::string& path) {
        if (path == root + "/b") {
            source.request_stop();
        }
    };
    const auto report = service().disk(URL::fileURL(root), source.get_token());
    EXPECT_EQ(itemNames(report), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(report.items[1].size, std::nullopt);
    EXPECT_EQ(report.warnings, (std::vector<std::string>{partial + root + "/b", stopped}));
    // Only the 1 byte of a; b is listed, but its 2 bytes are not counted.
    EXPECT_EQ(report.measuredSize, 1u);
}

TEST_F(DiskUsage, TheRootReplacedDuringAnExclusionCheckEndsTheWalk) {
    const std::string root = folder / "root";
    test::makeFolder(root);
    writeBytes(root + "/a", 1);
    writeBytes(root + "/b", 2);
    writeBytes(root + "/c", 3);
    matcher->whilePending = [&](const std::string& path) {
        if (path == root + "/b") {
            // The path now names a different folder from the one the walk began with. A failed
            // ASSERT_EQ leaves only this hook, not the test.
            ASSERT_EQ(::rename(root.c_str(), (folder / "old").c_str()), 0);
            test::makeFolder(root);
            // The 2000 bytes make it plain if the walk ever measured the new folder in place of
            // the old one.
            writeBytes(root + "/b", 2000);
        }
    };
    const auto report = service().disk(URL::fileURL(root));
    // The entry being asked about is dropped here, whereas cancellation keeps it with an unknown
    // size.
    EXPECT_EQ(itemNames(report), std::vector<std::string>{"a"});
    EXPECT_EQ(report.warnings, std::vector<std::string>{readFailure + "устаревший дескриптор файла"});
    EXPECT_EQ(report.measuredSize, 1u);
}

TEST_F(DiskUsage, AMatcherErrorEndsTheWalkAndAVanishedEntryIsNoAccess) {
    const std::string root = folder / "root";
    test::makeFolder(root);
    writeBytes(root + "/a", 1);
    writeBytes(root + "/b", 2);
    writeBytes(root + "/c", 3);
    writeBytes(root + "/d", 4);
    // The two faults differ in reach. Deleting b costs only b, with a warning for its path, and
    // the walk goes on to c; the error thrown for c ends the walk, so d appears neither among the
    // items nor in the warnings.
    matcher->whilePending = [&](const std::string& path) {
        if (path == root + "/b") {
            ASSERT_EQ(::unlink((root + "/b").c_str()), 0);
        }
        if (path == root + "/c") {
            throw Error("Правила исключений не читаются");
        }
    };
    const auto report = service().disk(URL::fileURL(root));
    EXPECT_EQ(itemNames(report), std::vector<std::string>{"a"});
    EXPECT_EQ(report.warnings, (std::vector<std::string>{"Нет доступа: " + root + "/b",
                                                         readFailure + "Правила исключений не читаются"}));
}

TEST_F(DiskUsage, NamesThatAreNotUTF8AreMeasuredThroughTheirBytes) {
    const std::string root = folder / "root";
    test::makeFolder(root);
    // The byte FF never occurs in UTF-8, so this name cannot be shown as it is stored on disk.
    test::makeFolder(root + "/bad\xFF");
    writeBytes(root + "/bad\xFF/file", 5);
    test::makeFolder(root + "/holder");
    test::makeFolder(root + "/holder/deep");
    writeBytes(root + "/holder/deep/\xFE\xFF", 8);

    const auto report = service().disk(URL::fileURL(root));
    EXPECT_TRUE(report.warnings.empty());
    ASSERT_EQ(report.items.size(), 2u);
    EXPECT_EQ(report.items[0].name, "holder");
    EXPECT_EQ(report.items[0].size, 8u);
    // The invalid byte appears as U+FFFD, the bytes EF BF BD, in both name and id. The 5 bytes
    // could not have been found through that shown name, so the size proves that the walk used the
    // original bytes.
    EXPECT_EQ(report.items[1].name, "bad\xEF\xBF\xBD");
    EXPECT_EQ(report.items[1].id, root + "/bad\xEF\xBF\xBD");
    EXPECT_EQ(report.items[1].size, 5u);
}

TEST_F(DiskUsage, AnotherCallRunsWhileAnExclusionCheckIsPending) {
    const std::string root = folder / "root";
    test::makeFolder(root);
    writeBytes(root + "/a", 1);
    test::makeFolder(folder / "other");
    writeBytes(folder / "other/x", 2);
    auto workspace = service();
    // Starts as a value other than ready, so the test also fails if the hook never runs.
    std::future_status inner = std::future_status::deferred;
    std::optional<DiskUsageReport> innerReport;
    matcher->whilePending = [&](const std::string& path) {
        // The inner call puts its own question about other/x to the same matcher. Without this
        // return the hook would start yet another call from there.
        if (path != root + "/a") {
            return;
        }
        // launch::async forces a second thread, so the inner call really overlaps the outer one,
        // which is still waiting for its answer about a. A service that kept a lock during the
        // question would not be ready within 10 seconds.
        auto future =
            std::async(std::launch::async, [&] { return workspace.disk(URL::fileURL(folder / "other")); });
        inner = future.wait_for(10s);
        innerReport = future.get();
    };
    workspace.disk(URL::fileURL(root));
    EXPECT_EQ(inner, std::future_status::ready);
    ASSERT_TRUE(innerReport);
    EXPECT_EQ(innerReport->measuredSize, 2u);
}

} // namespace
} // namespace sorvel::disk_usage_test
