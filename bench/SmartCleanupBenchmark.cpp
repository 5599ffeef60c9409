// Times the one-click cleanup against the two-step one (a files scan, a plan of every
// recommended item and its removal) and rm -rf, on the same generated home in the
// same run, over the real activity service (ps, lsof, the kernel's leases), and
// counts the programs each started:
//
//   SmartCleanupBenchmark SCRATCH_FOLDER [ITEMS]
//   SmartCleanupBenchmark generate SCRATCH_FOLDER ITEMS
//   SmartCleanupBenchmark smart|twostep SCRATCH_FOLDER
//
// The first form builds, inside SCRATCH_FOLDER (which must exist and hold nothing of
// value), a home laid out as this platform lays it out with ITEMS (default 120) idle
// old cache folders of three small files each below its ".cache", and measures each
// way three times on a fresh copy; the best time counts. `generate` only builds the
// home and `smart` or `twostep` runs one cleanup of a home already built, so that
// `strace -f -c` counts the system calls of one way alone (rm -rf of the same
// folders is the peer).

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <core/service/CleanupService.hpp>
#include <platform/BaseFolders.hpp>
#include <platform/UniqueFd.hpp>
#include <system/activity/MacCleanupActivityService.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

#include "ListerRuns.hpp"
#include "PeerProcess.hpp"

namespace {

using namespace sorvel;
using Clock = std::chrono::steady_clock;

// 90 days, 7,776,000 seconds, which age() subtracts from the current time.
constexpr std::int64_t oldSeconds = 90LL * 24 * 3600;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sets both the access and the modification time to 90 days ago, in whole seconds. lutimes changes
// a symbolic link itself and not its target.
void age(const std::string& path) {
    const timeval now{::time(nullptr) - oldSeconds, 0};
    const timeval times[2] = {now, now};
    ::lutimes(path.c_str(), times);
}

// Shared by generate() and the rm -rf run in main, so that both work on the same folders.
std::string cacheFolder(const std::string& home) {
    return home + "/.cache";
}

// Needs a home without earlier items: the parent folders may exist already, but a file left from a
// previous build makes the O_EXCL open fail and the function throw. Zero items give a home with an
// empty cache folder.
void generate(const std::string& home, int items) {
    std::filesystem::create_directories(cacheFolder(home));
    std::filesystem::create_directories(home + "/tmp");
    ::chmod(home.c_str(), 0700);
    for (int item = 0; item < items; ++item) {
        // Counting from 1000 keeps the names equally long for up to 9,000 items; the default 120
        // run from 1000 to 1119.
        const std::string folder = cacheFolder(home) + "/com.example.idle" + std::to_string(1000 + item);
        std::filesystem::create_directory(folder);
        for (const char* name : {"a.bin", "b.bin", "index"}) {
            const std::string file = folder + "/" + name;
            const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (!fd.valid() || ::write(fd.get(), "cache data", 10) != 10) {
                throw std::runtime_error("write " + file);
            }
            // Must follow the write, which sets the modification time to the present. The
            // descriptor is still open here, but closing it after this leaves the times alone.
            age(file);
        }
        // Comes after the three files, because creating an entry in a folder renews the folder's
        // own modification time.
        age(folder);
    }
}

// Counts the programs the activity service starts.
class CountingRunner final : public WorkspaceCommandRunning {
public:
    WorkspaceCommandResult run(const URL& executable, const std::vector<std::string>& arguments,
                               double timeout, std::int64_t outputLimit, std::stop_token stop) override {
        {
            // Held only while counting. The block ends before the program starts, so calls from
            // several threads can still run their programs side by side.
            const std::lock_guard lock(m_mutex);
            // Only the arguments of lsof are classified; a program at any other path, such as ps,
            // counts as other.
            switch (executable.path() == "/usr/bin/lsof" ? bench::listerRunOf(arguments)
                                                         : bench::ListerRun::other) {
            case bench::ListerRun::probe:
                ++probes;
                break;
            case bench::ListerRun::fullListing:
                ++fullListings;
                break;
            case bench::ListerRun::processListing:
                ++processListings;
                break;
            case bench::ListerRun::other:
                ++others;
                break;
            }
        }
        return m_runner.run(executable, arguments, timeout, outputLimit, std::move(stop));
    }

    // Guards the four counters while run() raises them. They are public so that clean() can copy
    // them once the cleanup has returned.
    std::mutex m_mutex;
    int probes = 0;
    int fullListings = 0;
    int processListings = 0;
    int others = 0;

private:
    WorkspaceCommandRunner m_runner;
};

// Derives every folder from the given home, not from the current user's. The three zero ages are
// the minimum ages for caches, temporary files and logs, in that order.
CleanupConfiguration configurationOf(const std::string& home) {
    const URL homeURL = URL::fileURL(home, true);
    const URL library = homeURL.appendingPathComponent("Library", true);
    return CleanupConfiguration(
        homeURL, library, homeURL.appendingPathComponent("tmp", true), {}, 100'000, 16,
        CleanupConfiguration::Age(0), CleanupConfiguration::Age(0), CleanupConfiguration::Age(0),
        std::nullopt, CleanupFolders::forBaseFolders(homeURL, library, platform::baseFolders(home, {})));
}

// The time stays the first member because main starts its best results with Outcome{1e9}, which
// sets the seconds and leaves the rest at their defaults.
struct Outcome {
    double seconds = 0;
    std::size_t deleted = 0;
    // Why items were not deleted, with how many each.
    std::map<std::string, int> reasons = {};
    int probes = 0;
    int fullListings = 0;
    int processListings = 0;
    int others = 0;
};

// Returns the number of deleted items and adds the others to the outcome's reasons; the caller
// stores the returned number. With 120 results, two of them skipped for the same reason, it
// returns 118 and raises that reason by 2.
std::size_t deletedIn(const RemovalResult& result, Outcome& outcome) {
    for (const RemovalItemResult& item : result.items) {
        if (item.status.kind != RemovalStatus::Kind::deleted) {
            ++outcome.reasons[item.status.reason];
        }
    }
    return static_cast<std::size_t>(std::ranges::count_if(result.items, [](const RemovalItemResult& item) {
        return item.status.kind == RemovalStatus::Kind::deleted;
    }));
}

// Runs one cleanup of a home that must already be built. The service is constructed before the
// clock starts, while the tallying of results falls inside the measured time. Keeping a reference
// to the runner here lets its counters be read afterwards.
Outcome clean(const std::string& home, bool smart) {
    auto runner = std::make_shared<CountingRunner>();
    auto activity = std::make_shared<MacCleanupActivityService>(runner);
    CleanupService service(configurationOf(home), activity, [] { return std::vector<ExclusionRule>{}; }, {},
                           bootClock(), {}, {});
    Outcome outcome;
    const auto start = Clock::now();
    if (smart) {
        const CleanupStreamingResult result =
            service.runSmartCleanup(UUID::random(), {}, [](const CleanupStreamingProgress&) {}, {});
        outcome.deleted = deletedIn(result.removalResult, outcome);
        // The prefix keeps the scan's reasons apart from removal reasons of the same wording,
        // since both go into one map.
        for (const CleanupCandidate& item : result.report.items) {
            if (item.eligibility.kind != CleanupEligibility::Kind::recommended) {
                ++outcome.reasons["kept by the scan: " + item.eligibility.reason];
            }
        }
    } else {
        // The order is fixed by the data: prepare() takes the report with the chosen ids, and
        // remove() takes the id of the plan that prepare() returns.
        const CleanupScanReport report = service.scan(CleanupScanMode::files, {}, {});
        std::set<std::string> selected;
        for (const CleanupCandidate& item : report.items) {
            if (item.eligibility.kind == CleanupEligibility::Kind::recommended) {
                selected.insert(item.id);
            }
        }
        // With nothing recommended no plan is made, and the outcome keeps zero deleted items.
        if (!selected.empty()) {
            const CleanupRemovalPlan plan = service.prepare(report, selected, {});
            outcome.deleted = deletedIn(service.remove(plan.id, {}), outcome);
        }
    }
    outcome.seconds = secondsSince(start);
    outcome.probes = runner->probes;
    outcome.fullListings = runner->fullListings;
    outcome.processListings = runner->processListings;
    outcome.others = runner->others;
    return outcome;
}

// The reasons come out sorted by their text, as the map holds them.
void print(const char* name, const Outcome& outcome) {
    std::cout << name << ": " << outcome.seconds << " s, " << outcome.deleted << " deleted, "
              << outcome.probes << " lsof probes, " << outcome.fullListings << " full lsof listings, "
              << outcome.processListings << " per-process listings, " << outcome.others
              << " other programs\n";
    for (const auto& [reason, count] : outcome.reasons) {
        std::cout << "  not deleted (" << count << "): " << reason << "\n";
    }
}

// Returns the exit status for a wrong call, 2, distinct from the 1 that main returns after an
// exception.
int usage() {
    std::cerr << "usage: SmartCleanupBenchmark SCRATCH_FOLDER [ITEMS]\n"
                 "       SmartCleanupBenchmark generate SCRATCH_FOLDER ITEMS\n"
                 "       SmartCleanupBenchmark smart|twostep SCRATCH_FOLDER\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        if (arguments.empty()) {
            return usage();
        }
        // A mode is taken only when both its word and the number of arguments match; any other
        // command line is read as SCRATCH_FOLDER [ITEMS]. All forms use the same "home" subfolder,
        // so a home built here is the one a later smart or twostep run cleans.
        if (arguments[0] == "generate" && arguments.size() == 3) {
            generate(arguments[1] + "/home", std::stoi(arguments[2]));
            return 0;
        }
        if ((arguments[0] == "smart" || arguments[0] == "twostep") && arguments.size() == 2) {
            print(arguments[0].c_str(), clean(arguments[1] + "/home", arguments[0] == "smart"));
            return 0;
        }
        const std::string scratch = arguments[0];
        const int items = arguments.size() > 1 ? std::stoi(arguments[1]) : 120;
        const std::string home = scratch + "/home";
        // Starts far above any real time, so the first run of each way replaces it.
        Outcome bestSmart{1e9};
        Outcome bestTwoStep{1e9};
        double bestRm = 1e9;
        for (int round = 0; round < 3; ++round) {
            // Each round takes the ways in turn, one-click, two-step, then rm, so that a slow
            // spell of the machine is less likely to hit all the runs of one way. That makes nine
            // builds in all.
            for (int way = 0; way < 3; ++way) {
                // Every run needs a fresh tree, as the previous one deleted from it and generate()
                // refuses existing files. A missing home is no error here.
                std::filesystem::remove_all(home);
                generate(home, items);
                if (way == 2) {
                    // Names each item folder, not the cache folder itself, so rm removes the items
                    // and leaves their parent. With 120 items the command has 122 words.
                    std::vector<std::string> command{"/bin/rm", "-rf"};
                    for (const auto& entry : std::filesystem::directory_iterator(cacheFolder(home))) {
                        command.push_back(entry.path().string());
                    }
                    bestRm = std::min(bestRm, bench::runPeer(command).wallSeconds);
                    continue;
                }
                const Outcome outcome = clean(home, way == 0);
                Outcome& best = way == 0 ? bestSmart : bestTwoStep;
                // Replaces the whole outcome, so the printed counts and reasons belong to the
                // fastest run and are not sums or averages.
                if (outcome.seconds < best.seconds) {
                    best = outcome;
                }
            }
        }
        std::filesystem::remove_all(home);
        std::cout << items << " idle cache folders, best of three\n";
        print("one-click cleanup", bestSmart);
        print("files scan + prepare + remove", bestTwoStep);
        std::cout << "rm -rf: " << bestRm << " s\n";
        // Below 1 the one-click way was faster: 0.2 s against 0.4 s prints 0.5.
        std::cout << "one-click / two-step: " << bestSmart.seconds / bestTwoStep.seconds << "\n";
        return 0;
    } catch (const std::exception& error) {
        // Also reached when an item count is not a number, since std::stoi throws.
        std::cerr << error.what() << "\n";
        return 1;
    }
}
