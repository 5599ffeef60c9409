/*
 * Feeds hand-made counter snapshots to a sampler and checks the rates it derives from two
 * neighbouring ones. The sampler is built with nullptr and is handed its snapshots directly, so
 * uptimes and counters are exact and no real clock is involved. It remembers the last snapshot
 * between calls, which makes the order of sample calls part of each test and is why the table
 * tests build a new sampler for each row. A rate that cannot be computed is expected as nullopt,
 * not as zero.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <system/workspace/SystemStatusSampler.hpp>

namespace sorvel::system_status_sampler_test {
namespace {

using Ticks = std::optional<std::vector<std::uint64_t>>;
using Network = std::optional<std::map<std::string, NetworkCounter>>;

// Process CPU time is counted in nanoseconds: a growth of this much over an interval of 1.0 reads
// as 100 percent.
constexpr std::uint64_t second = 1'000'000'000;

// Groups left out stay nullopt or empty, so a test supplies just the counters it is about. The
// note carries the uptime through std::to_string, which prints six decimals: 100 becomes "note
// 100.000000", the text the first test expects among the warnings.
SystemCounterSnapshot snapshot(double uptime, Ticks ticks = std::nullopt,
                               std::vector<ProcessCounter> processes = {}, Network network = std::nullopt) {
    return {uptime,
            std::move(ticks),
            std::move(processes),
            std::move(network),
            {"note " + std::to_string(uptime)}};
}

// The name follows from the pid, so two snapshots of one pid can differ only in start and CPU
// time, the two values that decide whether a share can be computed.
ProcessCounter process(std::int32_t pid, std::uint64_t start, std::optional<std::uint64_t> cpu) {
    return {pid, "p" + std::to_string(pid), start, cpu, 4096};
}

// The difference is added to a first uptime of 50; nullopt as the interval means that the CPU and
// network rates must be missing too.
struct IntervalCase {
    double difference;
    std::optional<double> interval;
};

TEST(SystemStatusSampler, TheFirstSampleHasNoRatesButKeepsTheSnapshot) {
    SystemStatusSampler sampler(nullptr);
    const auto first = sampler.sample(
        snapshot(100, Ticks({1, 1, 1, 1}), {process(7, 5, second)}, Network({{"eth0", {10, 10}}})));
    EXPECT_EQ(first.sampleInterval, std::nullopt);
    EXPECT_EQ(first.cpuPercent, std::nullopt);
    EXPECT_EQ(first.networkReceivedPerSecond, std::nullopt);
    EXPECT_EQ(first.networkSentPerSecond, std::nullopt);
    ASSERT_EQ(first.processes.size(), 1u);
    // A process is listed from the first sample on, with its share left empty until there is an
    // earlier CPU time to compare with.
    EXPECT_EQ(first.processes[0], (WorkspaceProcessRecord{7, "p7", std::nullopt, 4096, 5}));
    EXPECT_EQ(first.warnings, std::vector<std::string>{"note 100.000000"});
    // The stored snapshot is the one just taken: the next sample has rates.
    const auto second_ = sampler.sample(
        snapshot(101, Ticks({31, 11, 61, 1}), {process(7, 5, 2 * second)}, Network({{"eth0", {20, 30}}})));
    EXPECT_EQ(second_.sampleInterval, 1.0);
    // The tick deltas are 30, 10, 60 and 0. The third counter is idle time, so 40 of 100 ticks
    // were busy.
    EXPECT_EQ(second_.cpuPercent, 40.0);
    EXPECT_EQ(second_.processes[0].cpuPercent, 100.0);
    // Received grew from 10 to 20 and sent from 10 to 30, over one second.
    EXPECT_EQ(second_.networkReceivedPerSecond, 10u);
    EXPECT_EQ(second_.networkSentPerSecond, 20u);
}

TEST(SystemStatusSampler, OnlyAnIntervalAboveZeroUpToTenSecondsIsUsable) {
    // The upper bound is inclusive: 10 passes and 10.5 does not. Zero would mean dividing by zero,
    // and -1 stands for an uptime that went back. The fractions are exact in binary, so the
    // doubles can be compared with EXPECT_EQ.
    const std::vector<IntervalCase> cases{
        {0, std::nullopt}, {-1, std::nullopt}, {10, 10.0}, {10.5, std::nullopt}, {0.25, 0.25}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.difference);
        SystemStatusSampler sampler(nullptr);
        sampler.sample(snapshot(50, Ticks({0, 0, 0, 0}), {}, Network({{"eth0", {0, 0}}})));
        // Ticks and network counters both grow properly here, so a missing rate can only come from
        // the interval.
        const auto sample = sampler.sample(
            snapshot(50 + testCase.difference, Ticks({5, 0, 5, 0}), {}, Network({{"eth0", {100, 0}}})));
        EXPECT_EQ(sample.sampleInterval, testCase.interval);
        EXPECT_EQ(sample.cpuPercent.has_value(), testCase.interval.has_value());
        EXPECT_EQ(sample.networkReceivedPerSecond.has_value(), testCase.interval.has_value());
    }
    // After an unusable interval the next sample compares with the new snapshot.
    SystemStatusSampler sampler(nullptr);
    sampler.sample(snapshot(1));
    // 19 seconds after the first one, so this sample has no interval, yet it must still replace
    // the stored snapshot. Had the one at 1 been kept, the next difference would be 21 and
    // unusable again, instead of 22 - 20 = 2.
    sampler.sample(snapshot(20));
    EXPECT_EQ(sampler.sample(snapshot(22)).sampleInterval, 2.0);
}

// One pair of tick lists, taken two seconds apart, and the load expected from them; nullopt in
// before or after is a snapshot without ticks.
struct CpuCase {
    std::string name;
    Ticks before;
    Ticks after;
    std::optional<double> expected;
};

TEST(SystemStatusSampler, SystemLoadFromTickDeltas) {
    // Load is the non-idle part of the summed deltas. All idle gives a real 0.0, while a sum of
    // zero has nothing to divide by and gives nullopt. One counter going back (5 to 4) voids the
    // whole result, since an unsigned difference would wrap to a huge number. In the last row 25
    // of 100 ticks are idle, which leaves 75.
    const std::vector<CpuCase> cases{
        {"30/10/60/0", Ticks({100, 100, 100, 100}), Ticks({130, 110, 160, 100}), 40.0},
        {"all idle", Ticks({1, 1, 1, 1}), Ticks({1, 1, 101, 1}), 0.0},
        {"all zero deltas", Ticks({1, 1, 1, 1}), Ticks({1, 1, 1, 1}), std::nullopt},
        {"one counter back", Ticks({5, 5, 5, 5}), Ticks({6, 4, 9, 5}), std::nullopt},
        {"no ticks before", std::nullopt, Ticks({1, 1, 1, 1}), std::nullopt},
        {"no ticks now", Ticks({1, 1, 1, 1}), std::nullopt, std::nullopt},
        {"short list", Ticks({1, 1, 1}), Ticks({2, 2, 2}), std::nullopt},
        {"nice counts as busy", Ticks({0, 0, 0, 0}), Ticks({0, 0, 25, 75}), 75.0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        SystemStatusSampler sampler(nullptr);
        // Uptimes 10 and 12 form a usable interval, so a nullopt below is due to the ticks. The
        // load is a ratio of ticks and is not divided by the two seconds.
        sampler.sample(snapshot(10, testCase.before));
        EXPECT_EQ(sampler.sample(snapshot(12, testCase.after)).cpuPercent, testCase.expected);
    }
}

TEST(SystemStatusSampler, ProcessSharesAreNotClampedAndNeedTheSameProcess) {
    SystemStatusSampler sampler(nullptr);
    // Uptimes 0.5 and 1.5 are exactly one second apart, so a share is simply the growth in CPU
    // seconds times 100.
    sampler.sample(snapshot(0.5, std::nullopt,
                            {process(1, 10, second), process(2, 10, second), process(3, 10, second),
                             process(4, 10, std::nullopt), process(5, 10, 3 * second), process(6, 10, 0)}));
    // The result keeps the order of this second list. Pid 8 is new and stands before pid 6, so
    // index 5 is pid 8 and index 6 is pid 6; matching by position instead of by pid would pair the
    // wrong processes.
    const auto sample =
        sampler.sample(snapshot(1.5, std::nullopt,
                                {process(1, 10, second + second / 2), process(2, 10, 3 * second + second / 2),
                                 process(3, 99, 2 * second), process(4, 10, 2 * second),
                                 process(5, 10, 2 * second), process(8, 10, second), process(6, 10, 0)}));
    ASSERT_EQ(sample.processes.size(), 7u);
    EXPECT_EQ(sample.processes[0].cpuPercent, 50.0);         // 0.5 s in 1 s
    EXPECT_EQ(sample.processes[1].cpuPercent, 250.0);        // 2.5 s: several cores
    EXPECT_EQ(sample.processes[2].cpuPercent, std::nullopt); // pid reused: another start
    EXPECT_EQ(sample.processes[2].startTime, 99u);
    EXPECT_EQ(sample.processes[3].cpuPercent, std::nullopt); // no time before
    EXPECT_EQ(sample.processes[4].cpuPercent, std::nullopt); // time went back
    EXPECT_EQ(sample.processes[5].cpuPercent, std::nullopt); // new process
    // Unchanged CPU time is a known share of zero, unlike the missing ones above.
    EXPECT_EQ(sample.processes[6].cpuPercent, 0.0);
}

// Counters by interface name, two seconds apart. Received and sent are expected to be both present
// or both missing.
struct NetworkCase {
    std::string name;
    Network before;
    Network after;
    std::optional<std::uint64_t> received;
    std::optional<std::uint64_t> sent;
};

TEST(SystemStatusSampler, NetworkRatesOverTheCountedInterfaces) {
    // Deltas are summed over the interfaces and divided by the interval: (2000 + 500) / 2 = 1250.
    // Both snapshots must name the same interfaces, and one counter going back drops both rates,
    // even though sent grew in that row. The last row crosses 2^32, which a 32-bit counter would
    // not survive: 2000 / 2 = 1000.
    const std::vector<NetworkCase> cases{
        {"eth0 and wlan0", Network({{"eth0", {1000, 7}}, {"wlan0", {0, 9}}}),
         Network({{"eth0", {3000, 7}}, {"wlan0", {500, 9}}}), 1250u, 0u},
        {"an interface appeared", Network({{"eth0", {0, 0}}}),
         Network({{"eth0", {10, 10}}, {"wlan0", {0, 0}}}), std::nullopt, std::nullopt},
        {"an interface went", Network({{"eth0", {0, 0}}, {"wlan0", {0, 0}}}), Network({{"eth0", {10, 10}}}),
         std::nullopt, std::nullopt},
        {"renamed", Network({{"eth0", {0, 0}}}), Network({{"eth1", {10, 10}}}), std::nullopt, std::nullopt},
        {"a counter went back", Network({{"eth0", {5000, 0}}}), Network({{"eth0", {10, 10}}}), std::nullopt,
         std::nullopt},
        {"none now", Network({{"eth0", {0, 0}}}), Network(std::map<std::string, NetworkCounter>{}),
         std::nullopt, std::nullopt},
        {"unreadable before", std::nullopt, Network({{"eth0", {0, 0}}}), std::nullopt, std::nullopt},
        {"beyond 4 GiB", Network({{"eth0", {4'294'967'000, 0}}}), Network({{"eth0", {4'294'969'000, 2}}}),
         1000u, 1u},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        SystemStatusSampler sampler(nullptr);
        sampler.sample(snapshot(0, std::nullopt, {}, testCase.before));
        const auto sample = sampler.sample(snapshot(2, std::nullopt, {}, testCase.after));
        EXPECT_EQ(sample.networkReceivedPerSecond, testCase.received);
        EXPECT_EQ(sample.networkSentPerSecond, testCase.sent);
    }
    // A set change gives no rates once; the next sample has them again.
    SystemStatusSampler sampler(nullptr);
    sampler.sample(snapshot(0, std::nullopt, {}, Network({{"eth0", {0, 0}}})));
    sampler.sample(snapshot(1, std::nullopt, {}, Network({{"eth0", {0, 0}}, {"wlan0", {0, 0}}})));
    // Compared with the snapshot at 1, which already has both interfaces: (8 + 2) / 1 = 10.
    EXPECT_EQ(sampler.sample(snapshot(2, std::nullopt, {}, Network({{"eth0", {8, 4}}, {"wlan0", {2, 0}}})))
                  .networkReceivedPerSecond,
              10u);
}

} // namespace
} // namespace sorvel::system_status_sampler_test
