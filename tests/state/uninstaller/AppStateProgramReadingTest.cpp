// While the preparation or the removal reads the machine's program list, which may take
// seconds on a desktop of many entries, the window says so and goes on answering; the
// uninstall reads the list a fixed few times, whatever the number of its files; closing
// the window during the removal's reading ends it and deletes nothing.

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <state/uninstaller/AppStateFixture.hpp>
#include <sys/inotify.h>
#include <unistd.h>

#include <app/state/uninstaller/ApplicationDetail.hpp>
#include <app/state/uninstaller/RemovalConfirmation.hpp>
#include <core/applications/LinuxHomeFixture.hpp>
#include <platform/UniqueFd.hpp>
#include <system/applications/InstalledProgramsReader.hpp>

namespace sorvel::app_state_program_reading_test {
namespace {

using test::eventually;

const QString checkingPrograms = QStringLiteral("Проверка установленных программ…");
const std::vector<std::string> notes2Files{
    ".cache/com.example.notes2/render.cache", ".config/com.example.notes2/settings.ini",
    ".config/Notes2/Notes2.conf", ".local/share/com.example.notes2/notes.db", ".local/share/Notes2/index.db"};

// How often the kernel saw each file of one folder opened; its events are taken in as
// the test goes, so that its queue never overflows.
class OpenCounts {
public:
    explicit OpenCounts(const std::string& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        m_watching = m_fd && ::inotify_add_watch(m_fd.get(), folder.c_str(), IN_OPEN) >= 0;
    }
    bool watching() const { return m_watching; }

    void takeIn() {
        alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
        for (;;) {
            const ssize_t length = ::read(m_fd.get(), buffer.data(), buffer.size());
            if (length <= 0) {
                return;
            }
            for (ssize_t at = 0; at < length;) {
                inotify_event event{};
                std::memcpy(&event, buffer.data() + at, sizeof event);
                overflowed = overflowed || (event.mask & IN_Q_OVERFLOW) != 0;
                if (event.len > 0 && (event.mask & IN_ISDIR) == 0) {
                    ++opens[std::string(buffer.data() + at + sizeof event)];
                }
                at += static_cast<ssize_t>(sizeof event + event.len);
            }
        }
    }

    std::map<std::string, int> opens;
    bool overflowed = false;

private:
    UniqueFd m_fd;
    bool m_watching = false;
};

// How many events an inotify instance queues before it drops them; 0 when unknown.
int queuedEventLimit() {
    std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
    int events = 0;
    return limit >> events ? events : 0;
}

class AppStateProgramReadingTest : public ::testing::Test {
protected:
    AppStateProgramReadingTest() { test::placeNotes2(fixture.applications); }

    std::string home() const { return test::homeOf(fixture.applications); }
    std::string notes2() const { return home() + "/Applications/Notes2.app"; }
    bool stays(const std::string& relative) const { return test::entryExists(home() + "/" + relative); }

    // Notes2 selected with its default ticks: the bundle and its five folders.
    AppState& loaded(std::shared_ptr<const InstalledProgramsReading> programs) {
        fixture.configuration = test::linuxConfigurationOf(fixture.applications, std::move(programs));
        AppState& state = fixture.make();
        state.refresh();
        fixture.settle();
        state.select(notes2());
        fixture.settle();
        EXPECT_EQ(state.selections().at(notes2()).size(), 6U);
        return state;
    }

    // Each item's status, as "name | deleted" or "name | skipped: reason".
    static std::vector<std::string> outcomes(const RemovalResult& result) {
        std::vector<std::string> lines;
        for (const RemovalItemResult& item : result.items) {
            lines.push_back(item.originalURL.lastPathComponent() + " | " +
                            (item.status.kind == RemovalStatus::Kind::deleted
                                 ? std::string("deleted")
                                 : "skipped: " + item.status.reason));
        }
        return lines;
    }

    test::AppStateFixture fixture;
};

// The readings are held as a slow folder of entries would hold them: meanwhile the
// window's thread goes on, and the line comes from the worker, posted.
TEST_F(AppStateProgramReadingTest, TheWindowSaysWhatThePreparationAndTheRemovalWaitFor) {
    const auto programs = std::make_shared<test::FakePrograms>();
    AppState& state = loaded(programs);
    ApplicationDetail detail(state);
    RemovalConfirmation confirmation(state);
    EXPECT_EQ(detail.waitNote(), QString());

    programs->hold();
    state.prepare();
    ASSERT_TRUE(eventually([&] { return detail.waitNote() == checkingPrograms; }));
    EXPECT_EQ(programs->held(), 1);
    EXPECT_TRUE(state.preparing());
    EXPECT_FALSE(detail.canPrepare());
    EXPECT_EQ(confirmation.waitNote(), QString());
    programs->release();
    ASSERT_TRUE(eventually([&] { return state.plan().has_value(); }));
    EXPECT_EQ(detail.waitNote(), QString());
    EXPECT_EQ(confirmation.waitNote(), QString());

    state.remove(false);
    ASSERT_TRUE(eventually([&] { return confirmation.waitNote() == checkingPrograms; }));
    EXPECT_EQ(programs->held(), 2);
    EXPECT_TRUE(confirmation.removing());
    EXPECT_FALSE(confirmation.confirmEnabled());
    // The preparation's place says nothing of the removal's wait.
    EXPECT_EQ(detail.waitNote(), QString());
    // Read before anything goes.
    for (const std::string& file : notes2Files) {
        EXPECT_TRUE(stays(file)) << file;
    }
    programs->stopHolding();
    fixture.settle();
    EXPECT_FALSE(state.removing());
    EXPECT_FALSE(state.readingPrograms());
    EXPECT_EQ(confirmation.waitNote(), QString());
    ASSERT_TRUE(state.latestResult());
    EXPECT_EQ(outcomes(*state.latestResult()),
              (std::vector<std::string>{"com.example.notes2 | deleted", "com.example.notes2 | deleted",
                                        "Notes2 | deleted", "com.example.notes2 | deleted",
                                        "Notes2 | deleted", "Notes2.app | deleted"}));
}

// Closing the window stops the removal: the stop reaches the reading, which ends, and
// the removal ends before its first deletion, recorded as stopped.
TEST_F(AppStateProgramReadingTest, AWindowClosedDuringTheRemovalsReadingDeletesNothing) {
    const auto programs = std::make_shared<test::FakePrograms>();
    AppState& state = loaded(programs);
    state.prepare();
    fixture.settle();
    ASSERT_TRUE(state.plan());
    programs->hold();
    state.remove(false);
    ASSERT_TRUE(programs->waitUntilHeld(1));

    std::thread watchdog([&] {
        // Only if the stop never reaches the reading: the test then fails, not hangs.
        if (!programs->waitUntilEndedByStop(1)) {
            programs->stopHolding();
        }
    });
    fixture.state.reset();
    watchdog.join();
    EXPECT_EQ(programs->endedByStop(), 1);
    for (const std::string& file : notes2Files) {
        EXPECT_TRUE(stays(file)) << file;
    }
    EXPECT_TRUE(stays("Applications/Notes2.app/Contents/Info.plist"));
    const std::vector<RemovalResult> history = fixture.history->load();
    ASSERT_EQ(history.size(), 1U);
    EXPECT_EQ(outcomes(history.front()),
              (std::vector<std::string>{
                  "com.example.notes2 | skipped: Удаление отменено",
                  "com.example.notes2 | skipped: Удаление отменено", "Notes2 | skipped: Удаление отменено",
                  "com.example.notes2 | skipped: Удаление отменено", "Notes2 | skipped: Удаление отменено",
                  "Notes2.app | skipped: Удаление отменено"}));
}

// The machine's reader over 2,000 desktop entries, each open of each entry counted by
// the kernel: the whole uninstall through the window opens each a few times, however
// many of Notes2's folders need the list.
TEST_F(AppStateProgramReadingTest, AnUninstallOpensEachDesktopEntryAFewTimes) {
    const std::string entries = fixture.applications.folder / "machine/applications";
    test::makeFolders(entries);
    constexpr int entryCount = 2000;
    for (int index = 0; index < entryCount; ++index) {
        const std::string id = "tool" + std::to_string(index);
        test::writeFile(entries + "/" + id + ".desktop", "[Desktop Entry]\nType=Application\nName=Tool " +
                                                             std::to_string(index) + "\nExec=/usr/bin/" + id +
                                                             " %F\n");
    }
    OpenCounts counts(entries);
    if (!counts.watching()) {
        GTEST_SKIP() << "the kernel gives no inotify watch here";
    }
    // Six opens of each entry must fit in the kernel's queue of events between two looks.
    if (queuedEventLimit() < 6 * entryCount + 100) {
        GTEST_SKIP() << "the kernel's inotify queue holds too few events here";
    }

    AppState& state =
        loaded(std::make_shared<InstalledProgramsReader>(InstalledProgramFolders{{entries}, {}, {}}));
    counts.takeIn();
    state.prepare();
    fixture.settle();
    counts.takeIn();
    ASSERT_TRUE(state.plan());
    state.remove(false);
    fixture.settle();
    counts.takeIn();

    ASSERT_FALSE(counts.overflowed) << "more opens than six of each entry between two looks";
    ASSERT_TRUE(state.latestResult());
    EXPECT_EQ(outcomes(*state.latestResult()),
              (std::vector<std::string>{"com.example.notes2 | deleted", "com.example.notes2 | deleted",
                                        "Notes2 | deleted", "com.example.notes2 | deleted",
                                        "Notes2 | deleted", "Notes2.app | deleted"}));
    ASSERT_EQ(counts.opens.size(), static_cast<std::size_t>(entryCount));
    int most = 0;
    for (const auto& [name, opened] : counts.opens) {
        most = std::max(most, opened);
    }
    // The related files, the preparation and the removal: one reading each.
    EXPECT_LE(most, 6);
    EXPECT_GE(most, 3);
}

} // namespace
} // namespace sorvel::app_state_program_reading_test
