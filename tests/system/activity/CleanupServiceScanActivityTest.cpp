#include <cerrno>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <core/service/CleanupServiceScanSupport.hpp>
#include <system/PatientActivity.hpp>
#include <system/activity/MacCleanupActivityService.hpp>

namespace sorvel::cleanup_service_scan_activity_test {
namespace {

// A real process that holds one file open (as its standard input) until its owner
// goes; it is killed and reaped then.
class FileHolder {
public:
    explicit FileHolder(const std::string& path) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, path.c_str(), O_RDONLY, 0);
        char* const arguments[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
        const int spawned = ::posix_spawn(&m_pid, "/bin/sleep", &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            throw std::runtime_error("could not start /bin/sleep");
        }
    }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;
    ~FileHolder() {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

private:
    pid_t m_pid = -1;
};

// The fixture home scanned through the real activity service: its process list, its
// open-file lister and git. Whatever the service cannot prove idle stays.
TEST(CleanupServiceScanActivity, NothingTheActivityServiceDoubtsIsRecommended) {
    test::CatalogHome home;
    test::buildEveryRootFamily(home);
    test::oldFolder(home, "Library/Caches/com.example.held");
    const FileHolder holder(home / "Library/Caches/com.example.held/data");

    // What the programs answer, however busy the machine is: no bound of the scan or of
    // the open-file check is spent waiting for them.
    const auto activity = test::patientActivityService(nullptr);
    CleanupService service(test::catalogConfiguration(home.home()), activity,
                           [] { return std::vector<ExclusionRule>{}; }, {}, test::stillClock(), {}, {});
    const CleanupScanReport report = service.scan(CleanupScanMode::files, {}, {});

    const std::string held = home / "Library/Caches/com.example.held";
    const std::shared_ptr<CleanupActivityChecking> again = activity->operationActivitySnapshot();
    bool heldFound = false;
    for (const CleanupCandidate& item : report.items) {
        if (item.id == held) {
            heldFound = true;
            EXPECT_EQ(item.eligibility.kind, CleanupEligibility::Kind::protected_) << item.eligibility.reason;
        }
        if (item.eligibility.kind != CleanupEligibility::Kind::recommended) {
            continue;
        }
        // Asked again, the service still finds nothing open there. (Where the machine
        // lets it prove nothing, nothing is recommended at all.)
        const CleanupHandleObservation answer = again->openHandleObservation(item.url);
        EXPECT_EQ(answer, CleanupHandleObservation::inactive()) << item.id << ": " << answer.reason;
    }
    EXPECT_TRUE(heldFound);
    // Every root is listed and the home's targets were judged.
    EXPECT_EQ(report.roots.size(), 21U);
    EXPECT_FALSE(report.items.empty());
}

} // namespace
} // namespace sorvel::cleanup_service_scan_activity_test
