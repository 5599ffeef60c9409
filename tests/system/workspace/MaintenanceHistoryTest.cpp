/*
 * Checks how WorkspaceService reads maintenance.json and appends to it: what counts as an empty
 * history, which files and folders it refuses, and what a save leaves in the folder. The tests set
 * up contents, modes, owners and links by hand, then call loadMaintenanceHistory or
 * runMaintenance. Each call of service() makes a new service, so what a later call sees comes from
 * the disk. A failed save shows up as one extra result after those of the tasks, so the number of
 * results tells whether the history was kept.
 */
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/PosixError.hpp>
#include <support/AccountFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/ActivityFakes.hpp>
#include <system/workspace/WorkspaceFakes.hpp>
#include <system/workspace/WorkspaceService.hpp>

namespace sorvel::maintenance_history_test {
namespace {

const std::string saveFailure = "Не удалось сохранить историю обслуживания: ";
// One valid result in compact form; its reason "old" tells it apart from what a run adds.
const std::string stored = R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":1.5,"task":"dns",)"
                           R"("status":{"skipped":{"reason":"old"}}}])";

// The Sorvel folder is not created here, because its absence, mode and owner are what several
// tests are about.
class MaintenanceHistory : public test::LeakCheckedTest {
protected:
    std::string folderPath() const { return root / "Sorvel"; }
    std::string filePath() const { return root / "Sorvel/maintenance.json"; }

    WorkspaceService service() {
        // The runner gets an empty script, as no test here relies on the output of a command.
        return WorkspaceService(
            std::make_shared<test::RecordingMatcher>(),
            std::make_shared<test::ScriptedRunner>(std::deque<test::ScriptedRunner::Step>{}),
            URL::fileURL(folderPath()), 20'000, false);
    }

    // A run of one skipped task must keep its result, report the history error and
    // leave the file byte for byte as it was.
    void expectRunKeepsTheFile(const std::string& errorText) {
        // Needs a regular file that can be read whole, both before and after the run.
        const std::string before = test::readFile(filePath());
        const auto results = service().runMaintenance({MaintenanceTask::dns});
        // Stops here if the extra result is missing, since the lines below index it. Result 0 is
        // the task itself; result 1 is the failed save, reported under the same task.
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0].task, MaintenanceTask::dns);
        EXPECT_EQ(results[1].task, MaintenanceTask::dns);
        EXPECT_EQ(results[1].status, MaintenanceStatus::failed(saveFailure + errorText));
        EXPECT_EQ(test::readFile(filePath()), before);
    }

    test::TemporaryFolder root;
};

TEST_F(MaintenanceHistory, AMissingFolderOrFileIsAnEmptyHistory) {
    EXPECT_TRUE(service().loadMaintenanceHistory().empty());
    test::makeFolder(folderPath(), 0700);
    EXPECT_TRUE(service().loadMaintenanceHistory().empty());
    // Reading an absent history must not create the file.
    EXPECT_FALSE(test::entryExists(filePath()));
}

TEST_F(MaintenanceHistory, ReadsWhatIsStoredAndAppendsToIt) {
    test::makeFolder(folderPath(), 0700);
    test::writeFile(filePath(), stored);
    const auto history = service().loadMaintenanceHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].status, MaintenanceStatus::skipped("old"));
    service().runMaintenance({MaintenanceTask::spotlight});
    const auto after = service().loadMaintenanceHistory();
    ASSERT_EQ(after.size(), 2u);
    // The stored entry has to survive being decoded and written again unchanged, and the new one
    // goes after it.
    EXPECT_EQ(after[0], history[0]);
    EXPECT_EQ(after[1].task, MaintenanceTask::spotlight);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folderPath()), {}), 1);
}

// What a save killed before its rename left behind goes with the next save; an
// entry that only looks like one stays.
TEST_F(MaintenanceHistory, TheNextSaveRemovesOnlyItsOwnStaleTemporaryFiles) {
    const std::string uuid = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    test::makeFolder(folderPath(), 0700);
    test::writeFile(filePath(), stored);
    // Both have the exact shape that is cleaned up: the prefix, then an upper-case UUID and
    // nothing more, on a regular file with one link that belongs to the user.
    const std::vector<std::string> stale{".maintenance-" + uuid, ".maintenance-" + UUID::random().string()};
    for (const std::string& name : stale) {
        test::writeFile(folderPath() + "/" + name, "[");
    }
    // These three differ in name only: lower-case letters, something after the UUID, or another
    // prefix.
    const std::string lower = ".maintenance-6f9619ff-8b86-d011-b42d-00c04fc964ff";
    const std::string longer = ".maintenance-" + uuid + ".json";
    const std::string otherStore = ".maintenance.json." + uuid + ".tmp";
    // From here on the names are right, and only the kind of entry, the number of links or the
    // owner keeps each one from being removed.
    const std::string linked = ".maintenance-00000000-0000-0000-0000-000000000001";
    const std::string hardLinked = ".maintenance-00000000-0000-0000-0000-000000000002";
    const std::string folder = ".maintenance-00000000-0000-0000-0000-000000000003";
    const std::string foreign = ".maintenance-00000000-0000-0000-0000-000000000004";
    for (const std::string& name : {lower, longer, otherStore, hardLinked}) {
        test::writeFile(folderPath() + "/" + name, "[");
    }
    test::writeFile(root / "target", "[");
    test::makeSymlink(root / "target", folderPath() + "/" + linked);
    // The second name lies outside the folder, so it raises the link count to 2 without adding an
    // entry to the listing compared below.
    ASSERT_EQ(::link((folderPath() + "/" + hardLinked).c_str(), (root / "second").c_str()), 0);
    test::makeFolder(folderPath() + "/" + folder, 0700);
    std::vector<std::string> kept{"maintenance.json", lower, longer, otherStore, linked, hardLinked, folder};
    // Giving a file to another user needs root, so without it this entry is neither created nor
    // expected.
    if (test::isRoot()) {
        test::writeFile(folderPath() + "/" + foreign, "[");
        ASSERT_EQ(::chown((folderPath() + "/" + foreign).c_str(), test::nobodyID(), test::nobodyID()), 0);
        kept.push_back(foreign);
    }

    const auto results = service().runMaintenance({MaintenanceTask::dns});
    // A single result means the save went through; after a failed one the listing below would say
    // nothing about cleaning up.
    ASSERT_EQ(results.size(), 1u) << "the history was kept";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folderPath())) {
        left.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order, so both lists are sorted before they are compared.
    std::sort(left.begin(), left.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
    EXPECT_EQ(service().loadMaintenanceHistory().size(), 2u);
}

// Each names the file and what was found in its place; the number the callers know
// it by stays.
TEST_F(MaintenanceHistory, AFileThatCannotBeTrustedIsNeverRead) {
    // prepare runs with a new, empty Sorvel folder in place. The expected text carries marks
    // because the real paths differ from run to run.
    struct Case {
        std::string name;
        std::function<std::string()> prepare; // returns a skip reason, or empty
        int error;
        std::string text; // "%F" stands for the file, "%D" for its folder
    };
    // The oversized file is one byte over the limit of 2,000,000. The last case swaps the folder
    // itself for a link, so its error is ENOTDIR and its text names the folder, not the file.
    const std::vector<Case> cases{
        {"a link",
         [&] {
             test::writeFile(root / "elsewhere.json", stored);
             test::makeSymlink(root / "elsewhere.json", filePath());
             return std::string();
         },
         EACCES, "Файл «%F» является символической ссылкой"},
        {"a second hard link",
         [&] {
             test::writeFile(filePath(), stored);
             EXPECT_EQ(::link(filePath().c_str(), (root / "second").c_str()), 0);
             return std::string();
         },
         EACCES, "У файла «%F» есть другие жёсткие ссылки"},
        {"owned by another user",
         [&] {
             if (!test::isRoot()) {
                 return std::string("chown needs root");
             }
             test::writeFile(filePath(), stored);
             EXPECT_EQ(::chown(filePath().c_str(), test::nobodyID(), test::nobodyID()), 0);
             return std::string();
         },
         EACCES, "Файл «%F» принадлежит другому пользователю"},
        {"a folder",
         [&] {
             test::makeFolder(filePath());
             return std::string();
         },
         EACCES, "Файл «%F» является папкой"},
        {"a pipe",
         [&] {
             EXPECT_EQ(::mkfifo(filePath().c_str(), 0600), 0);
             return std::string();
         },
         EACCES, "Файл «%F» является именованным каналом"},
        {"2,000,001 bytes",
         [&] {
             test::writeFile(filePath(), std::string(2'000'001, ' '));
             return std::string();
         },
         EACCES, "Файл «%F» больше 2\u00A0000\u00A0000\u00A0байт"},
        {"a link in the folder path",
         [&] {
             std::filesystem::remove(folderPath());
             test::makeFolder(root / "real", 0700);
             test::writeFile(root / "real/maintenance.json", stored);
             test::makeSymlink(root / "real", folderPath());
             return std::string();
         },
         ENOTDIR, "Папка «%D» является символической ссылкой"},
    };
    const auto texted = [&](std::string text) {
        for (const auto& [mark, path] : {std::pair{"%F", filePath()}, std::pair{"%D", folderPath()}}) {
            // Replaces the first occurrence of a mark, which is enough for texts that hold one;
            // the length 2 is that of "%F" and "%D".
            if (const std::size_t at = text.find(mark); at != std::string::npos) {
                text.replace(at, 2, path);
            }
        }
        return text;
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Some cases also leave entries beside the folder, so these go too; link, for example,
        // fails if "second" already exists.
        std::filesystem::remove_all(folderPath());
        std::filesystem::remove(root / "second");
        std::filesystem::remove(root / "elsewhere.json");
        std::filesystem::remove_all(root / "real");
        test::makeFolder(folderPath(), 0700);
        const std::string skip = testCase.prepare();
        if (!skip.empty()) {
            // GTEST_SKIP would end the whole test here, together with the cases still to come.
            std::cout << "skipped case " << testCase.name << ": " << skip << "\n";
            continue;
        }
        EXPECT_EQ(test::errnoOf([&] { service().loadMaintenanceHistory(); }), testCase.error);
        EXPECT_EQ(test::failureOf([&] { service().loadMaintenanceHistory(); }), texted(testCase.text));
        // The helper compares file contents, which a folder does not have, and opening a pipe to
        // read normally waits for a writer.
        if (testCase.name != "a folder" && testCase.name != "a pipe") {
            expectRunKeepsTheFile(texted(testCase.text));
        }
    }
}

TEST_F(MaintenanceHistory, TheSizeLimitIsTwoMillionBytes) {
    test::makeFolder(folderPath(), 0700);
    // One stored result whose reason makes the compact file exactly 2,000,000 bytes.
    const std::string head = R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":1.5,"task":"dns",)"
                             R"("status":{"skipped":{"reason":")";
    const std::string tail = R"("}}}])";
    // The reason is filled with as many letters as head and tail leave free, so the total is right
    // whatever their lengths.
    const std::string atLimit = head + std::string(2'000'000 - head.size() - tail.size(), 'r') + tail;
    ASSERT_EQ(atLimit.size(), 2'000'000u);
    test::writeFile(filePath(), atLimit);
    // Exactly 2,000,000 bytes still load; the table above refuses one byte more.
    EXPECT_EQ(service().loadMaintenanceHistory().size(), 1u);
    // Appending would pass the limit: the save fails and the file keeps its content.
    expectRunKeepsTheFile("Файл «" + filePath() +
                          "» не записан: он стал бы больше 2\u00A0000\u00A0000\u00A0байт");
}

TEST_F(MaintenanceHistory, AFolderOthersMayWriteIsNotWrittenTo) {
    const test::SharedTestGroup groups;
    test::makeFolder(folderPath(), 0770);
    // A mode given when a folder is created is cut down by the umask, which often clears the group
    // write bit this test depends on; chmod sets it exactly.
    ASSERT_EQ(::chmod(folderPath().c_str(), 0770), 0);
    SORVEL_SKIP_IF_REFUSED(test::giveSharedGroup(folderPath()));
    const auto results = service().runMaintenance({MaintenanceTask::dns});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].status,
              MaintenanceStatus::failed(saveFailure + "Папка «" + folderPath() +
                                        "» открыта для записи другим пользователям: группа "
                                        "sorvelshared общая с другими пользователями"));
    EXPECT_FALSE(test::entryExists(filePath()));
    // The group has no rights now and everyone else may write, so the expected text no longer
    // names a group.
    ASSERT_EQ(::chmod(folderPath().c_str(), 0707), 0);
    EXPECT_EQ(service().runMaintenance({MaintenanceTask::dns})[1].status,
              MaintenanceStatus::failed(saveFailure + "Папка «" + folderPath() +
                                        "» открыта для записи другим пользователям"));
    EXPECT_FALSE(test::entryExists(filePath()));
    if (test::isRoot()) {
        // With the mode back at 0700 the foreign owner is the only reason left to refuse the save.
        ASSERT_EQ(::chmod(folderPath().c_str(), 0700), 0);
        ASSERT_EQ(::chown(folderPath().c_str(), test::nobodyID(), test::nobodyID()), 0);
        EXPECT_EQ(service().runMaintenance({MaintenanceTask::dns}).size(), 2u);
        EXPECT_FALSE(test::entryExists(filePath()));
    }
}

// A folder made under a umask of 0002, whose group is the user's own.
TEST_F(MaintenanceHistory, AFolderOfTheUsersOwnGroupIsWrittenTo) {
    const test::SharedTestGroup groups;
    test::makeFolder(folderPath(), 0775);
    // The group write bit is set as in the test before, but no shared group is given to the
    // folder, so it alone must not block the save.
    ASSERT_EQ(::chmod(folderPath().c_str(), 0775), 0);
    EXPECT_EQ(service().runMaintenance({MaintenanceTask::dns}).size(), 1u) << "no failed save";
    EXPECT_EQ(service().loadMaintenanceHistory().size(), 1u);
}

TEST_F(MaintenanceHistory, ContentThatDoesNotDecodeIsKept) {
    test::makeFolder(folderPath(), 0700);
    // The JSON itself is well formed; only the task name "defrag" is unknown, which makes this a
    // decoding error.
    test::writeFile(filePath(), R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":1,"task":"defrag",)"
                                R"("status":{"skipped":{"reason":"x"}}}])");
    EXPECT_THROW(service().loadMaintenanceHistory(), DecodingError);
    // One entry that does not decode fails the whole save. Writing the new result alone would wipe
    // out the stored history.
    expectRunKeepsTheFile("Файл «" + filePath() + "» повреждён: неизвестная задача обслуживания");
}

TEST_F(MaintenanceHistory, AnEmptyRunWithAnUnreadableFileReportsNothing) {
    test::makeFolder(folderPath(), 0700);
    test::writeFile(filePath(), "not json");
    // With no tasks there is no result to append, so the unreadable file does not lead to the
    // extra failed result seen in the other tests.
    EXPECT_TRUE(service().runMaintenance({}).empty());
    EXPECT_EQ(test::readFile(filePath()), "not json");
}

} // namespace
} // namespace sorvel::maintenance_history_test
