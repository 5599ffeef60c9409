// The one-click cleanup of a fixture home, run by an ordinary user over the real
// activity service (ps, lsof, the kernel's leases), with root's processes holding
// some files, the user's own holding another, and ssh-agent running: the idle old
// caches go, everything held or young stays.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <core/service/CleanupServiceScanSupport.hpp>
#include <support/LoopDeviceTurn.hpp>
#include <support/Privileges.hpp>
#include <system/ActivityFakes.hpp>
#include <system/HoldingChild.hpp>
#include <system/PatientActivity.hpp>
#include <system/activity/MacCleanupActivityService.hpp>
#include <system/activity/RealSmartCleanup.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

namespace sorvel::ordinary_user_cleanup_test {
namespace {

using test::HoldingChild;

void giveToNobody(const std::string& root) {
    ASSERT_EQ(::lchown(root.c_str(), test::nobodyID(), test::nobodyID()), 0) << root;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), test::nobodyID(), test::nobodyID()), 0) << entry.path();
    }
}

// ssh-agent in the foreground, listening on `socket`; killed and reaped with its owner.
// It binds the socket's bare name in the socket's folder, which it starts in: a socket's
// address is too short for a path below a long TMPDIR.
class Agent {
public:
    explicit Agent(const std::string& socket) {
        const std::string folder = socket.substr(0, socket.rfind('/'));
        const std::string name = socket.substr(socket.rfind('/') + 1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        char* const arguments[] = {const_cast<char*>("ssh-agent"), const_cast<char*>("-D"),
                                   const_cast<char*>("-a"), const_cast<char*>(name.c_str()), nullptr};
        m_started = ::posix_spawn(&m_pid, "/usr/bin/ssh-agent", &actions, nullptr, arguments, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        // It is running once its socket is there: soon, unless every core is busy.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (m_started && !test::entryExists(socket) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_started = m_started && test::entryExists(socket);
    }
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;
    ~Agent() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

    bool started() const { return m_started; }

private:
    pid_t m_pid = -1;
    bool m_started = false;
};

TEST(OrdinaryUserCleanup, DeletesTheIdleOldCachesAndKeepsWhatIsHeldOrYoung) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "needs root to become another user";
    }
    if (::access("/usr/bin/ssh-agent", X_OK) != 0) {
        GTEST_SKIP() << "ssh-agent is not installed";
    }
    test::CatalogHome home;
    const std::vector<std::string> idle{"Library/Caches/com.example.idle",
                                        "Library/Caches/com.example.spare"};
    for (const std::string& folder : idle) {
        test::oldFolder(home, folder);
    }
    for (const char* folder : {"Library/Caches/com.example.root-held", "Library/Caches/com.example.mapped",
                               "Library/Caches/com.example.own-held"}) {
        test::oldFolder(home, folder);
    }
    // Caches are recreated, so even a young one goes; a young temporary file stays.
    home.file("tmp/fresh.txt");
    giveToNobody(home.home());

    // Root's processes, which lsof run by the user cannot read.
    const std::string rootHeld = home / "Library/Caches/com.example.root-held/data";
    HoldingChild holder([&] { return ::open(rootHeld.c_str(), O_RDONLY) >= 0; });
    const std::string mapped = home / "Library/Caches/com.example.mapped/data";
    HoldingChild mapper([&] {
        const int fd = ::open(mapped.c_str(), O_RDONLY);
        const bool ok = fd >= 0 && ::mmap(nullptr, 3, PROT_READ, MAP_PRIVATE, fd, 0) != MAP_FAILED;
        return ::close(fd) == 0 && ok;
    });
    ASSERT_FALSE(holder.refused());
    ASSERT_FALSE(mapper.refused());

    const std::string verdict = test::runAsNobody([&]() -> std::string {
        const Agent agent(home / "agent.sock");
        if (!agent.started()) {
            return "ssh-agent did not start";
        }
        const std::string ownHeld = home / "Library/Caches/com.example.own-held/data";
        HoldingChild own([&] { return ::open(ownHeld.c_str(), O_RDONLY) >= 0; });
        if (own.refused()) {
            return "the user's holder did not start";
        }
        const CleanupStreamingResult result = test::realSmartCleanup(home.home());
        std::string failures;
        if (result.errorMessage) {
            failures += "the run ended: " + *result.errorMessage + "; ";
        }
        const auto offered = [&](const std::string& relative) {
            return std::ranges::find_if(result.report.items, [&](const CleanupCandidate& candidate) {
                return candidate.url.path() == home / relative;
            });
        };
        // An idle cache that stays says why: its reading in the scan, or its removal's.
        for (const std::string& folder : idle) {
            if (!test::entryExists(home / folder)) {
                continue;
            }
            const auto item = offered(folder);
            std::string why = item == result.report.items.end() ? "not offered" : item->eligibility.reason;
            for (const RemovalItemResult& removal : result.removalResult.items) {
                if (removal.originalURL.path() == home / folder) {
                    why += " / " + removal.status.reason;
                }
            }
            failures += folder + " was kept (" + why + "); ";
        }
        // What stays, and the reason the user reads for it.
        const std::vector<std::pair<std::string, std::string>> kept{
            {"Library/Caches/com.example.root-held", "Есть открытые файлы"},
            {"Library/Caches/com.example.mapped", "Есть открытые файлы"},
            {"Library/Caches/com.example.own-held", "Есть открытые файлы"},
            {"tmp/fresh.txt", "Файлы слишком новые или возраст неизвестен"}};
        for (const auto& [relative, reason] : kept) {
            if (!test::entryExists(home / relative)) {
                failures += relative + " was deleted; ";
            }
            const auto item =
                std::ranges::find_if(result.report.items, [&](const CleanupCandidate& candidate) {
                    return candidate.url.path() == home / relative;
                });
            if (item == result.report.items.end()) {
                failures += relative + " is not offered; ";
            } else if (item->eligibility.kind != CleanupEligibility::Kind::protected_ ||
                       item->eligibility.reason != reason) {
                failures += relative + " reads " + item->eligibility.reason + "; ";
            }
        }
        return failures;
    });
    EXPECT_EQ(verdict, "");
}

// The real runner, each run with the time it needs (PatientActivity.hpp), counting the
// open-file lister's listings of the whole machine and of single processes.
class CountedListerRunner final : public test::PatientCommandRunner {
public:
    WorkspaceCommandResult run(const URL& executable, const std::vector<std::string>& arguments,
                               double timeout, std::int64_t outputLimit, std::stop_token stop) override {
        if (executable.path() == "/usr/bin/lsof" && !arguments.empty() && arguments.front() == "+w") {
            const auto selection = std::ranges::find(arguments, "-p");
            const bool machine = selection == arguments.end() ||
                                 (selection + 1 != arguments.end() && (selection + 1)->starts_with('^'));
            ++(machine ? machineListings : processListings);
        }
        return PatientCommandRunner::run(executable, arguments, timeout, outputLimit, std::move(stop));
    }

    std::atomic<int> machineListings{0};
    std::atomic<int> processListings{0};
};

// A folder scan asks the open-file question of every item: one inventory of the
// machine serves them all, so a hundred disk images are judged within the scan's
// budget even when lsof cannot read root's processes and each file needs its lease.
// The budget is the listings' number: one or two of the machine, never one for each
// item. Their time (bench/ManualScanBenchmark user … live) is no test's: the scan's
// and the inventory's clock stands still, so that a loaded machine cannot spend them.
TEST(OrdinaryUserCleanup, AFolderScanOfAHundredItemsEndsWithinItsBudget) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "needs root to become another user";
    }
    // Its installers are asked of the machine's image list.
    const test::LoopDeviceTurn turn(test::LoopDeviceTurn::Kind::reads);
    constexpr int count = 100;
    test::CatalogHome home;
    home.folder("work");
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(home / ("work/" + std::to_string(1000 + i) + ".dmg"));
        test::writeFile(files.back(), "image");
        test::dateEntry(files.back(), test::oldEntry);
    }
    giveToNobody(home.home());
    // One held by root, which lsof run by the user cannot read.
    HoldingChild holder([&] { return ::open(files.front().c_str(), O_RDONLY) >= 0; });
    ASSERT_FALSE(holder.refused());

    const std::string verdict = test::runAsNobody([&]() -> std::string {
        const auto runner = std::make_shared<CountedListerRunner>();
        const auto activity =
            test::patientActivityService(std::make_shared<test::FixedApplications>(), runner);
        CleanupService service(test::catalogConfiguration(home.home()), activity,
                               [] { return std::vector<ExclusionRule>{}; }, {}, test::stillClock(), {}, {});
        const CleanupScanReport report =
            service.scanManual(URL::fileURL(home / "work", true), ExclusionScope::installers, {}, {}, {});
        std::string failures;
        for (const auto& [category, state] : report.categoryStates) {
            if (state.kind != CleanupCategoryState::Kind::complete) {
                failures += std::string(rawValue(category)) + " ended " + state.reason + "; ";
            }
        }
        if (report.items.size() != count) {
            failures += std::to_string(report.items.size()) + " items; ";
        }
        // The first listing ends incomplete over root's processes; one more may follow.
        if (runner->machineListings < 1 || runner->machineListings > 2) {
            failures += std::to_string(runner->machineListings) + " listings of the machine; ";
        }
        // A listing of its own for each process the machine's listing left unsettled,
        // never one for each item.
        if (runner->processListings >= count) {
            failures += std::to_string(runner->processListings) + " listings of single processes; ";
        }
        for (const CleanupCandidate& item : report.items) {
            const bool held = item.url.path() == files.front();
            // Root's holder is not the user's to see: the open file is named.
            const std::string expected =
                held ? "Есть открытые файлы: " + files.front() : "Удаление личного файла по явному выбору";
            // Where other loop devices of the machine are in doubt, none of them this
            // test's, the held one stays for that doubt, which its lease cannot end
            // while it is held.
            const bool othersDoubt = held &&
                                     item.eligibility.reason.starts_with("Список образов неполный: ") &&
                                     !item.eligibility.reason.contains(home.home());
            if (item.eligibility.reason != expected && !othersDoubt) {
                failures += item.url.path() + " reads " + item.eligibility.reason + "; ";
            }
        }
        return failures;
    });
    EXPECT_EQ(verdict, "");
}

} // namespace
} // namespace sorvel::ordinary_user_cleanup_test
