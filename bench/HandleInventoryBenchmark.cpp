// Times the open-handle inventory of the whole machine beside a bare run of the
// lister it is built on, alternating the two, and prints the medians, their ratio,
// the share of the parse, and the time of the descriptor readers over /proc for
// every process.
//
//   HandleInventoryBenchmark [rounds]
//   HandleInventoryBenchmark capture ROUNDS FOLDER
//   HandleInventoryBenchmark classify LISTING...
//
// Default: 7 rounds. The inventory makes a second attempt whenever the first ends
// incomplete (a process nobody may read, such as init in a container): the number
// of lister runs per call is printed beside the ratio.
//
// `capture` runs the inventory's own listing ROUNDS times (beside whatever load the
// machine has: a churn of short-lived processes, a build) and keeps every listing
// the parser refuses in FOLDER (which must exist), with the record it refused at;
// `classify` prints that record for listings kept before, raw as the lister wrote
// them (the runner's replacement of bytes that are not UTF-8 is made here too).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>

#include <core/model/UnicodeText.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/DirectoryStream.hpp>
#include <system/activity/CleanupHandleParsing.hpp>
#include <system/activity/CleanupNativeDescriptorProofs.hpp>
#include <system/activity/MacCleanupActivityService.hpp>

#include "ListerRuns.hpp"

namespace {

using namespace sorvel;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

const URL& lister() {
    static const URL url = URL::fileURL("/usr/bin/lsof");
    return url;
}

// Counts the full listings of the inventory.
class CountingRunner final : public WorkspaceCommandRunning {
public:
    WorkspaceCommandResult run(const URL& executable, const std::vector<std::string>& arguments,
                               double timeout, std::int64_t outputLimit, std::stop_token stop) override {
        if (bench::listerRunOf(arguments) == bench::ListerRun::fullListing) {
            ++runs;
        }
        return m_runner.run(executable, arguments, timeout, outputLimit, std::move(stop));
    }

    // Listings of the whole machine only: not the probe, not a process's own.
    std::atomic<int> runs{0};

private:
    WorkspaceCommandRunner m_runner;
};

std::vector<std::int32_t> everyProcess() {
    std::vector<std::int32_t> pids;
    const UniqueFd proc = platform::openPath("/proc", O_RDONLY | O_DIRECTORY);
    platform::DirectoryStream stream = platform::DirectoryStream::over(proc.get());
    while (const auto name = stream.next()) {
        if (!name->empty() && std::ranges::all_of(*name, [](char c) { return c >= '0' && c <= '9'; })) {
            pids.push_back(std::stoi(std::string(*name)));
        }
    }
    return pids;
}

// The record the parser refused the listing at, or "accepted".
std::string refusalOf(const WorkspaceCommandResult& result) {
    try {
        (void)CleanupProbeParsing::handleInventory(result);
        return "accepted";
    } catch (const CleanupProbeParsing::HandleListingRefusal& refusal) {
        return refusal.where();
    }
}

int capture(int rounds, const std::string& folder) {
    WorkspaceCommandRunner runner;
    std::map<std::string, int> rules;
    int refused = 0;
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
        WorkspaceCommandResult result;
        try {
            result = runner.run(lister(), {"+w", "-n", "-P", "-F0pfntDi"}, 8, 16'777'216, {});
        } catch (const std::exception& error) {
            // A listing that did not end in time is the load's, not the parser's.
            std::cout << "round " << round << ": " << error.what() << std::endl;
            ++failed;
            continue;
        }
        const std::string where = refusalOf(result);
        if (where == "accepted") {
            continue;
        }
        ++refused;
        const std::string name = folder + "/refused-" + std::to_string(round) + ".bin";
        std::ofstream(name, std::ios::binary) << result.output;
        std::cout << name << " (status " << result.status << "): " << where << std::endl;
        ++rules[where.substr(where.find(": ") + 2)];
    }
    std::cout << refused << " of " << rounds - failed << " listings refused (" << failed << " did not run)\n";
    for (const auto& [rule, count] : rules) {
        std::cout << "  " << count << ": " << rule << "\n";
    }
    return 0;
}

int classify(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        std::ifstream stream(file, std::ios::binary);
        std::ostringstream raw;
        raw << stream.rdbuf();
        std::cout << file << ": " << refusalOf({0, unicode::replacingInvalidUTF8(raw.str())}) << "\n";
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 3 && arguments[0] == "capture") {
        return capture(std::max(1, std::stoi(arguments[1])), arguments[2]);
    }
    if (arguments.size() >= 2 && arguments[0] == "classify") {
        return classify({arguments.begin() + 1, arguments.end()});
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    auto runner = std::make_shared<CountingRunner>();
    MacCleanupActivityService service(runner);
    WorkspaceCommandRunner bare;

    std::vector<double> bareTimes;
    std::vector<double> inventoryTimes;
    std::vector<double> parseTimes;
    std::vector<double> runsPerCall;
    std::string outcome;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        const WorkspaceCommandResult plain =
            bare.run(lister(), {"+w", "-n", "-P", "-F0pfntDi"}, 8, 16'777'216, {});
        bareTimes.push_back(secondsSince(start));

        const int before = runner->runs.load();
        start = Clock::now();
        try {
            outcome = std::to_string(service.handleInventory().size()) + " paths, complete";
        } catch (const CleanupPartialHandleInventory& partial) {
            outcome = std::to_string(partial.paths.size()) + " paths, partial: " + partial.failure.reason();
        } catch (const CleanupHandleProbeFailure& failure) {
            outcome = "failed: " + failure.reason();
        }
        inventoryTimes.push_back(secondsSince(start));
        runsPerCall.push_back(runner->runs.load() - before);

        start = Clock::now();
        try {
            (void)CleanupProbeParsing::handleInventory(plain);
        } catch (const CleanupProbeParsing::HandleListingRefusal& refusal) {
            std::cerr << "the bare listing did not parse: " << refusal.where() << "\n";
        }
        parseTimes.push_back(secondsSince(start));
    }

    // The readers of the descriptor proofs, over every process of the machine.
    CleanupNativeVnodeSystem system;
    const std::vector<std::int32_t> pids = everyProcess();
    std::size_t descriptors = 0;
    std::size_t unreadable = 0;
    const auto start = Clock::now();
    for (const std::int32_t pid : pids) {
        try {
            (void)system.identity(pid);
        } catch (const std::exception&) {
            ++unreadable;
        }
        descriptors += system.descriptorInventory(pid).entries.size();
        (void)system.listingStatus(pid, CleanupDescriptorListing::descriptors);
        (void)system.listingStatus(pid, CleanupDescriptorListing::fileMappings);
    }
    const double readers = secondsSince(start);

    const double bareMedian = median(bareTimes);
    const double inventoryMedian = median(inventoryTimes);
    const double runs = median(runsPerCall);
    std::cout << "rounds                      " << rounds << "\n"
              << "bare lsof -F0pfnt (median)  " << bareMedian << " s\n"
              << "handleInventory() (median)  " << inventoryMedian << " s, " << runs
              << " full listings per call\n"
              << "  outcome                   " << outcome << "\n"
              << "ratio                       " << inventoryMedian / bareMedian << "\n"
              << "ratio per full listing      " << inventoryMedian / bareMedian / std::max(1.0, runs) << "\n"
              << "parse (median)              " << median(parseTimes) << " s, "
              << 100 * median(parseTimes) / bareMedian << " % of the bare listing\n"
              << "/proc readers, " << pids.size() << " processes, " << descriptors << " descriptors, "
              << unreadable << " unreadable: " << readers << " s\n";
    return 0;
}
