// A project's node_modules that another Sorvel of the same user is deleting, met by a
// folder scan over the real activity service (lsof, the kernel's leases): while that
// deletion runs, its quarantine holds what is left of the folder and the deleting
// process holds its folders open. The scan keeps it and says that the deletion is
// still under way; once that process is killed, the same folder is what an
// interrupted deletion left, offered to finish.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <core/CleanupTreeFixtures.hpp>
#include <core/RecipeCatalogFixture.hpp>
#include <core/RemovalTestSupport.hpp>
#include <core/descriptor/CleanupDescriptor+Removal.hpp>
#include <core/evaluation/EvaluationFixtures.hpp>
#include <core/service/CleanupService.hpp>
#include <core/service/CleanupServiceScanSupport.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/ActivityFakes.hpp>
#include <system/PatientActivity.hpp>

namespace sorvel::deletion_under_way_scan_test {
namespace {

namespace CD = CleanupDescriptor;

void giveAwayTree(const std::string& root) {
    ASSERT_EQ(::lchown(root.c_str(), test::nobodyID(), test::nobodyID()), 0) << root;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), test::nobodyID(), test::nobodyID()), 0) << entry.path();
    }
}

// "<name> = <eligibility kind>: <reason>" for the item at `path`, or "not listed".
std::string rowOf(const CleanupScanReport& report, const std::string& path) {
    const auto item = std::ranges::find_if(
        report.items, [&](const CleanupCandidate& candidate) { return candidate.url.path() == path; });
    if (item == report.items.end()) {
        return "not listed";
    }
    const bool offered = item->eligibility.kind == CleanupEligibility::Kind::recommended;
    return item->name + " = " + (offered ? "offered" : "kept: " + item->eligibility.reason);
}

// The cleanup's own deletion of `item`, in a child process that stops before its first
// unlink of `pausedAt` and waits there until it is killed: as another Sorvel of the
// user, started as any program (so its descriptors are readable to the user's lsof).
class DeletionElsewhere {
public:
    DeletionElsewhere(const std::string& item, const std::string& pausedAt,
                      const CleanupConfiguration& configuration) {
        CleanupRecipeContext context = test::toolCacheContext(std::filesystem::path(item).parent_path());
        context.dependencyArtifact = true;
        context.allowsSymlinkEntries = true;
        const URL url = URL::fileURL(item, true);
        const CD::Snapshot expected =
            CD::snapshot(url, configuration, &context, CD::ContentPolicy::hashContents, nullptr);
        const std::string parent = std::filesystem::path(item).parent_path();
        int ready[2] = {-1, -1};
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::prctl(PR_SET_DUMPABLE, 1);
            try {
                CD::delete_(url, expected, configuration, &context, [&](const CD::RemovalBoundary& boundary) {
                    if (boundary.stage == CD::RemovalBoundary::Stage::beforeUnlink &&
                        boundary.relative == pausedAt) {
                        const std::string quarantine = parent + "/" + boundary.quarantineName;
                        static_cast<void>(::write(ready[1], quarantine.data(), quarantine.size()));
                        ::close(ready[1]);
                        ::pause();
                    }
                });
            } catch (...) {
            }
            ::_exit(1);
        }
        ::close(ready[1]);
        char buffer[4096];
        for (ssize_t got; (got = ::read(ready[0], buffer, sizeof buffer)) != 0;) {
            if (got > 0) {
                m_quarantine.append(buffer, static_cast<std::size_t>(got));
            } else if (errno != EINTR) {
                break;
            }
        }
        ::close(ready[0]);
    }
    DeletionElsewhere(const DeletionElsewhere&) = delete;
    DeletionElsewhere& operator=(const DeletionElsewhere&) = delete;
    ~DeletionElsewhere() { kill(); }

    // Empty when the deletion did not reach its pause.
    const std::string& quarantine() const { return m_quarantine; }

    void kill() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    std::string m_quarantine;
};

TEST(DeletionUnderWayScan, ADeletionStillRunningElsewhereIsKeptAsUnderWayUntilItIsKilled) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "needs root to become another user";
    }
    if (::access("/usr/bin/lsof", X_OK) != 0) {
        GTEST_SKIP() << "lsof is not installed";
    }
    test::CatalogHome home;
    home.file("projects/app/package.json", R"({"name":"app"})");
    home.file("projects/app/node_modules/react/index.js", "module.exports = {};\n");
    home.file("projects/app/node_modules/react/package.json", R"({"name":"react"})");
    home.file("projects/app/node_modules/.package-lock.json", "{}");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home / "projects")) {
        test::dateEntry(entry.path().string(), test::oldEntry);
    }
    giveAwayTree(home.home());

    const std::string verdict = test::runAsNobody([&]() -> std::string {
        ::setenv("HOME", home.home().c_str(), 1);
        const CleanupConfiguration configuration = test::catalogConfiguration(home.home());
        // What the programs answer, however busy the machine: no bound of the scan or
        // of the open-file check is spent waiting for them (PatientActivity.hpp).
        const auto activity = test::patientActivityService(std::make_shared<test::FixedApplications>());
        CleanupService service(configuration, activity, [] { return std::vector<ExclusionRule>{}; }, {},
                               test::stillClock(), {}, {});
        const auto scan = [&] {
            return service.scanManual(URL::fileURL(home / "projects/app", true), ExclusionScope::projects, {},
                                      {}, {});
        };
        DeletionElsewhere other(home / "projects/app/node_modules", "react/index.js", configuration);
        if (other.quarantine().empty()) {
            return std::string("the other deletion did not reach its pause");
        }
        std::string failures;
        const CleanupScanReport during = scan();
        const std::string whileRunning = rowOf(during, other.quarantine());
        if (whileRunning != "Удаление ещё идёт: node_modules = kept: Есть открытые файлы") {
            failures += "while it runs: " + whileRunning + "; ";
        }
        if (!during.warnings.empty()) {
            failures += "while it runs, the report notes " + during.warnings.front().message + "; ";
        }
        other.kill();
        const CleanupScanReport after = scan();
        const std::string afterKill = rowOf(after, other.quarantine());
        if (afterKill != "Остаток прерванного удаления: node_modules = offered") {
            failures += "once killed: " + afterKill + "; ";
        }
        return failures;
    });
    EXPECT_EQ(verdict, "");
}

} // namespace
} // namespace sorvel::deletion_under_way_scan_test
