// The system's stores read the files of their current format kept under tests/formats,
// written by hand from the field lists: a key renamed in both the writer and the
// reader, which a round trip would accept, fails here.

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/model/InternetDate.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/ActivityFakes.hpp>
#include <system/startup/StartupControlReceiptStore.hpp>
#include <system/update/FileUpdatePolicyCache.hpp>
#include <system/workspace/WorkspaceFakes.hpp>
#include <system/workspace/WorkspaceService.hpp>

namespace sorvel::system_stored_formats_test {
namespace {

using namespace std::chrono_literals;

// The history file stores dates as seconds from this day, so expected dates are written as an
// offset from it.
const Date since2001 = std::chrono::sys_days{std::chrono::year{2001} / std::chrono::January / 1};

// SORVEL_STORED_FORMATS must be a string macro supplied by the build, naming the folder of kept
// files.
std::string keptFormat(const std::string& name) {
    return test::readFile(std::string(SORVEL_STORED_FORMATS) + "/" + name);
}

// The store under test works on a copy, so nothing it writes can reach the kept file. The mode is
// set by chmod after writing, so it does not depend on the umask.
void placeKept(const std::string& name, const std::string& path) {
    test::writeFile(path, keptFormat(name));
    ::chmod(path.c_str(), 0600);
}

TEST(SystemStoredFormats, TheMaintenanceHistoryReadsItsKeptFile) {
    const test::TemporaryFolder root;
    test::makeFolder(root / "Sorvel", 0700);
    placeKept("maintenance.json", root / "Sorvel/maintenance.json");
    // The runner gets no steps and the matcher no exclusions, as this test only reads the history
    // from the given folder.
    WorkspaceService service(std::make_shared<test::RecordingMatcher>(),
                             std::make_shared<test::ScriptedRunner>(std::deque<test::ScriptedRunner::Step>{}),
                             URL::fileURL(root / "Sorvel"), 20'000, false);
    const std::vector<MaintenanceResult> history = service.loadMaintenanceHistory();
    // Stops the test on a wrong count, because the lines below index up to 3.
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[0].id, *UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // The half second checks that the fraction of the stored number survives reading.
    EXPECT_EQ(history[0].date, since2001 + 700'000'000s + 500ms);
    EXPECT_EQ(history[0].task, MaintenanceTask::dns);
    // Compares the kind of status together with its text, so a message read under the wrong kind
    // fails as well.
    EXPECT_EQ(history[0].status, MaintenanceStatus::completed("Кэш DNS очищен"));
    EXPECT_EQ(history[1].id, *UUID::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
    EXPECT_EQ(history[1].date, since2001 + 700'000'001s);
    EXPECT_EQ(history[1].task, MaintenanceTask::quickLook);
    EXPECT_EQ(history[1].status, MaintenanceStatus::skipped("Нужны права администратора"));
    EXPECT_EQ(history[2].task, MaintenanceTask::pnpmStore);
    EXPECT_EQ(history[2].status, MaintenanceStatus::failed("pnpm не найден"));
    EXPECT_EQ(history[3].task, MaintenanceTask::spotlight);
    EXPECT_EQ(history[3].status, MaintenanceStatus::completed("Индекс поиска перестроен"));
}

TEST(SystemStoredFormats, TheStartupReceiptsReadTheirKeptFile) {
    const test::TemporaryFolder home;
    test::makeFolder(home / "Library");
    test::makeFolder(home / "Library/Application Support");
    test::makeFolder(home / "Library/Application Support/SorvelStartupControl", 0700);
    placeKept("receipts.json", home / "Library/Application Support/SorvelStartupControl/receipts.json");
    // The path is derived from the home folder by defaultURL, while the file was placed by a path
    // spelled out above. If the default location moves, the lookup below fails instead of quietly
    // starting with an empty store.
    const StartupControlReceiptStore store(
        StartupControlReceiptStore::defaultURL(URL::fileURL(home.path(), true)),
        static_cast<std::uint32_t>(::getuid()));
    // Must repeat the kept entry value for value, since the lookup compares whole identities. A
    // field added to the identity needs a value both here and in the kept file.
    StartupControlIdentity kept{501,
                                "gui/501",
                                "org.example.agent",
                                "/Users/u/Library/LaunchAgents/org.example.agent.plist",
                                16'777'220,
                                12'345'678'901,
                                "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"};
    EXPECT_TRUE(store.contains(kept));
    // The smallest possible change to one number must already make the receipt unknown.
    kept.inode += 1;
    EXPECT_FALSE(store.contains(kept)) << "every field counts";
}

TEST(SystemStoredFormats, TheUpdatePolicyCacheReadsItsKeptFile) {
    const test::TemporaryFolder folder;
    // The cache is given the full path of its file, so the copy may carry a name other than that
    // of the kept one.
    placeKept("update-policy.json", folder / "entry.json");
    FileUpdatePolicyCache cache(folder / "entry.json");
    const std::optional<CachedUpdatePolicy> entry = cache.load();
    // The entry is dereferenced from here on, so a file that was not accepted has to end the test
    // at this point.
    ASSERT_TRUE(entry);
    // In this format dates are Internet date texts, unlike the numeric seconds of the maintenance
    // history.
    EXPECT_EQ(entry->fetchedAt, *InternetDate::parse("2025-06-01T00:00:00Z"));
    const UpdatePolicy& policy = entry->policy;
    EXPECT_EQ(policy.schemaVersion, 1);
    EXPECT_EQ(policy.minimumBuild, 10);
    EXPECT_EQ(policy.latestBuild, 12);
    EXPECT_EQ(policy.latestVersion, "3.1");
    EXPECT_EQ(policy.updateURL, *URL::parse("https://example.com/download"));
    EXPECT_EQ(policy.message, "Исправлена ошибка");
    EXPECT_EQ(policy.expiresAt, *InternetDate::parse("2025-07-01T00:00:00Z"));
}

} // namespace
} // namespace sorvel::system_stored_formats_test
