// An uninstall reads the machine's program list a fixed few times, whatever the number
// of its items: once for the related files (or the leftovers), once for the whole
// preparation and once for the whole removal, taken before its first deletion and never
// the preparation's. A stop during any of these readings ends it and deletes nothing.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <core/applications/LinuxHomeFixture.hpp>
#include <core/applications/RemovalEngineFixture.hpp>

namespace sorvel::uninstall_program_readings_test {
namespace {

using test::desktopEntry;
using test::folderURL;

const std::string notes2ID = "com.example.notes2";
const std::vector<std::string> notes2Entries{".cache/com.example.notes2", ".config/com.example.notes2",
                                             ".config/Notes2", ".local/share/com.example.notes2",
                                             ".local/share/Notes2"};

class UninstallProgramReadingsTest : public ::testing::Test {
protected:
    UninstallProgramReadingsTest() { test::placeNotes2(home); }

    std::unique_ptr<RemovalEngine> engine() const {
        return std::make_unique<RemovalEngine>(home.linuxConfiguration(), activity, home.registration,
                                               remover, privileged, 501, nullptr);
    }

    // Notes2's related files, or, with `departed`, the leftovers its bundle left once gone.
    std::vector<FileCandidate> candidates(bool departed) const {
        const auto scanner = home.linuxScanner();
        const RelatedFilesReport report = scanner->scanRelatedFiles(
            scanner->inspectApplication(folderURL(home.home() + "/Applications/Notes2.app")));
        if (!departed) {
            return report.candidates;
        }
        std::filesystem::remove_all(home.home() + "/Applications/Notes2.app");
        const LeftoversReport leftovers =
            scanner->scanLeftovers(scanner->scanApplications(), *home.registration);
        return leftovers.groups.empty() ? std::vector<FileCandidate>{} : leftovers.groups.front().candidates;
    }

    bool exists(const std::string& relative) const { return test::entryExists(home.home() + "/" + relative); }

    test::LinuxHome home;
    std::shared_ptr<test::FakeActivity> activity = std::make_shared<test::FakeActivity>();
    std::shared_ptr<test::ScriptedRemover> remover = std::make_shared<test::ScriptedRemover>();
    std::shared_ptr<test::FakePrivilegedRemoval> privileged = std::make_shared<test::FakePrivilegedRemoval>();
};

TEST_F(UninstallProgramReadingsTest, EachPhaseReadsTheListOnceWhateverItsItems) {
    struct PhaseCase {
        const char* name;
        bool departed;
        std::vector<std::string> expected;
    };
    const std::vector<PhaseCase> cases{
        {"an application: its bundle and five folders, two of them named by its name",
         false,
         {"com.example.notes2 | deleted", "com.example.notes2 | deleted", "Notes2 | deleted",
          "com.example.notes2 | deleted", "Notes2 | deleted", "Notes2.app | deleted"}},
        {"a departed application's five leftovers",
         true,
         {"com.example.notes2 | deleted", "Notes2 | deleted", "com.example.notes2 | deleted",
          "Notes2 | deleted", "com.example.notes2 | deleted"}},
    };
    for (const PhaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int start = home.programs->reads();
        const std::vector<FileCandidate> found = candidates(c.departed);
        ASSERT_EQ(found.size(), c.expected.size());
        // The leftovers' scan reads after the related files' scan that recorded them.
        EXPECT_EQ(home.programs->reads(), start + (c.departed ? 2 : 1)) << "the scan";
        const int scanned = home.programs->reads();

        const auto removal = engine();
        std::vector<bool> told;
        const auto tell = [&](bool reading) {
            told.push_back(reading);
        };
        const RemovalPlan plan = removal->prepare(found, test::idsOf(found), tell, {});
        EXPECT_EQ(home.programs->reads(), scanned + 1) << "the preparation";
        EXPECT_EQ(told, (std::vector<bool>{true, false})) << "the preparation";

        told.clear();
        EXPECT_EQ(test::outcomesOf(removal->remove(plan.id, tell, {})), c.expected);
        EXPECT_EQ(home.programs->reads(), scanned + 2) << "the removal";
        EXPECT_EQ(told, (std::vector<bool>{true, false})) << "the removal";
        // The next case starts from the same home again.
        test::placeNotes2(home);
    }
}

// Nothing of a bundle's proof asks the list: neither phase reads it, nor tells of it.
TEST_F(UninstallProgramReadingsTest, ABundleAloneNeverReadsTheList) {
    const std::vector<FileCandidate> found = candidates(false);
    const int scanned = home.programs->reads();
    const std::string bundle = home.home() + "/Applications/Notes2.app";
    const auto removal = engine();
    std::vector<bool> told;
    const auto tell = [&](bool reading) {
        told.push_back(reading);
    };
    const RemovalPlan plan = removal->prepare(found, {bundle}, tell, {});
    EXPECT_EQ(test::outcomesOf(removal->remove(plan.id, tell, {})),
              std::vector<std::string>{"Notes2.app | deleted"});
    EXPECT_EQ(home.programs->reads(), scanned);
    EXPECT_EQ(told, std::vector<bool>{});
}

// A program installed after the preparation is in the removal's own reading, which is
// taken before anything is deleted and judges every item.
TEST_F(UninstallProgramReadingsTest, TheRemovalReadsTheListAfreshBeforeItsFirstDeletion) {
    const std::vector<FileCandidate> found = candidates(false);
    const auto removal = engine();
    const RemovalPlan plan = removal->prepare(found, test::idsOf(found));
    const int prepared = home.programs->reads();
    home.programs->add(desktopEntry("notes2", "Notes2", "/usr/bin/notes2"));

    std::vector<std::size_t> deletedWhenRead;
    const RemovalResult result = removal->remove(plan.id,
                                                 [&](bool reading) {
                                                     if (reading) {
                                                         deletedWhenRead.push_back(remover->removed.size());
                                                     }
                                                 },
                                                 {});
    const std::string claimed = "skipped: Может принадлежать другой программе: Notes2 (notes2.desktop)";
    EXPECT_EQ(test::outcomesOf(result),
              (std::vector<std::string>{"com.example.notes2 | deleted", "com.example.notes2 | deleted",
                                        "Notes2 | " + claimed, "com.example.notes2 | deleted",
                                        "Notes2 | " + claimed, "Notes2.app | deleted"}));
    EXPECT_EQ(home.programs->reads(), prepared + 1);
    EXPECT_EQ(deletedWhenRead, std::vector<std::size_t>{0});
    EXPECT_TRUE(exists(".config/Notes2/Notes2.conf"));
    EXPECT_TRUE(exists(".local/share/Notes2/index.db"));
}

// The list's reading is held as a slow folder holds it; the stop reaches the reader,
// which ends, and the phase ends as cancelled: a preparation keeps no plan, a removal
// deletes nothing.
TEST_F(UninstallProgramReadingsTest, AStopDuringAReadingEndsItAndDeletesNothing) {
    for (const bool removing : {false, true}) {
        SCOPED_TRACE(removing ? "the removal's reading" : "the preparation's reading");
        // The preparation's case leaves the home as it was; each case holds a list of its own.
        home.programs = std::make_shared<test::FakePrograms>();
        const std::vector<FileCandidate> found = candidates(false);
        const auto removal = engine();
        std::optional<RemovalPlan> plan;
        if (removing) {
            plan = removal->prepare(found, test::idsOf(found));
        }
        home.programs->hold();

        std::stop_source stop;
        std::optional<RemovalResult> result;
        std::string preparation;
        std::thread phase([&, token = stop.get_token()] {
            if (removing) {
                result = removal->remove(
                    plan->id, [](bool) {}, token);
                return;
            }
            try {
                static_cast<void>(removal->prepare(
                    found, test::idsOf(found), [](bool) {}, token));
                preparation = "prepared";
            } catch (const CancellationError&) {
                preparation = "cancelled";
            } catch (const std::exception& error) {
                preparation = error.what();
            }
        });
        const bool held = home.programs->waitUntilHeld(1);
        stop.request_stop();
        const bool ended = home.programs->waitUntilEndedByStop(1);
        if (!held || !ended) {
            // The stop never reached the reading: let it go so that the test fails, not hangs.
            home.programs->release();
        }
        phase.join();
        EXPECT_TRUE(held);
        EXPECT_TRUE(ended);
        EXPECT_EQ(home.programs->held(), 1);
        if (removing) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(test::outcomesOf(*result),
                      (std::vector<std::string>{"com.example.notes2 | skipped: Удаление отменено",
                                                "com.example.notes2 | skipped: Удаление отменено",
                                                "Notes2 | skipped: Удаление отменено",
                                                "com.example.notes2 | skipped: Удаление отменено",
                                                "Notes2 | skipped: Удаление отменено",
                                                "Notes2.app | skipped: Удаление отменено"}));
        } else {
            EXPECT_EQ(preparation, "cancelled");
        }
        EXPECT_EQ(removal->keptPlanCount(), 0U);
        EXPECT_EQ(remover->removed, std::vector<std::string>{});
        for (const std::string& entry : notes2Entries) {
            EXPECT_TRUE(exists(entry)) << entry;
        }
        EXPECT_TRUE(exists("Applications/Notes2.app/Contents/Info.plist"));
    }
}

} // namespace
} // namespace sorvel::uninstall_program_readings_test
