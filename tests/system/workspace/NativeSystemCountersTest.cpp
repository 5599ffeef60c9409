/*
 * Checks how kernel counters are parsed, first on fixed texts and a made-up interface tree, then
 * against the running system. The parsing tests hand text straight to the functions, so their
 * expected numbers are exact; the live ones can only ask for plausible values. Child supplies a
 * process with known behaviour, which the process reader and the sampler must then find by its
 * pid. The tests depend on Linux: the proc file formats, prctl and the interface flags.
 */
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <net/if.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <platform/ProcessEntry.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/workspace/NativeSystemCounters.hpp>

namespace sorvel::native_system_counters_test {
namespace {

using namespace std::chrono_literals;
namespace counters = NativeSystemCounters;

// A child that spins until killed, or sleeps when `busy` is false, named `name`.
class Child {
public:
    // The forked child stays in the endless loop and never returns into the test code; only the
    // signal from the destructor ends it.
    Child(bool busy, const std::string& name = {}) {
        m_pid = ::fork();
        if (m_pid == 0) {
            if (!name.empty()) {
                ::prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
            }
            // Volatile keeps the compiler from dropping the counting loop, whose result nobody
            // reads.
            volatile std::uint64_t spin = 0;
            for (;;) {
                if (busy) {
                    spin = spin + 1;
                } else {
                    ::pause();
                }
            }
        }
    }
    // SIGKILL cannot be ignored, and waiting afterwards reaps the child, so no zombie stays behind
    // for later process counts.
    ~Child() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// The result order is user, system, idle, nice.
TEST(NativeSystemCounters, CpuTicksFoldTheKernelsColumnsIntoFour) {
    // Interrupt, soft interrupt and steal time go into system, 30 + 6 + 7 + 8 = 51, and waiting
    // for I/O goes into idle, 400 + 5 = 405. The guest columns 90 and 1 are left out, as the
    // kernel already includes them in user and nice.
    EXPECT_EQ(
        counters::parseCpuTicks("cpu  100 2 30 400 5 6 7 8 90 1\ncpu0 1 2 3 4 5 6 7 8 9 10\nintr 1 2\n"),
        (std::vector<std::uint64_t>{100, 30 + 6 + 7 + 8, 400 + 5, 2}));
    // 64-bit counters; an older kernel without guest columns.
    EXPECT_EQ(counters::parseCpuTicks("cpu 18446744073709551615 0 0 0 0 0 0 0\n"),
              (std::vector<std::uint64_t>{18446744073709551615u, 0, 0, 0}));
    // A line for a single core is no substitute for the total. Too few columns, a non-number or
    // empty text likewise give no value rather than a partial one.
    EXPECT_EQ(counters::parseCpuTicks("cpu0 1 2 3 4 5 6 7 8\n"), std::nullopt);
    EXPECT_EQ(counters::parseCpuTicks("cpu  1 2 3\n"), std::nullopt);
    EXPECT_EQ(counters::parseCpuTicks("cpu  1 2 x 4 5 6 7 8\n"), std::nullopt);
    EXPECT_EQ(counters::parseCpuTicks(""), std::nullopt);
    const auto real = counters::read().hostTicks;
    ASSERT_TRUE(real);
    EXPECT_EQ(real->size(), 4u);
}

TEST(NativeSystemCounters, NetworkDevicesAndThePhysicalInterfaceRule) {
    // Covers a name padded with blanks, a count directly after the colon, and names containing the
    // bar that also divides the headings, so a bar alone cannot mark a heading.
    const std::string text =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
        "drop fifo colls carrier compressed\n"
        "    lo:    3267      29    0    0    0     0          0         0     3267      29    0 "
        "   0    0     0       0          0\n"
        "  eth0: 8589934592 10 0 0 0 0 0 0 123 4 0 0 0 0 0 0\n"
        "wlan0:5 1 0 0 0 0 0 0 6 1 0 0 0 0 0 0\n"
        // Linux allows "|" in a name, as in the heading lines.
        "   a|b: 7 1 0 0 0 0 0 0 8 1 0 0 0 0 0 0\n"
        "|:9 1 0 0 0 0 0 0 10 1 0 0 0 0 0 0\n";
    const auto all = counters::parseNetworkDevices(text);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 5u);
    // Received bytes are the first column and sent bytes the ninth. The value is 2 to the power
    // 33, too large for a 32-bit counter.
    EXPECT_EQ(all->at("eth0"), (NetworkCounter{8'589'934'592u, 123}));
    EXPECT_EQ(all->at("wlan0"), (NetworkCounter{5, 6}));
    EXPECT_EQ(all->at("a|b"), (NetworkCounter{7, 8}));
    EXPECT_EQ(all->at("|"), (NetworkCounter{9, 10}));
    // One malformed line rejects the whole text instead of quietly dropping an interface.
    EXPECT_EQ(counters::parseNetworkDevices("  eth0: 1 2 3\n"), std::nullopt);

    test::TemporaryFolder sysfs;
    for (const char* name : {"eth0", "wlan0", "lo", "br0", "veth1", "tun0"}) {
        test::makeFolder(sysfs / name);
    }
    // A device entry below the interface marks it as backed by hardware. For wlan0 it is a link
    // whose target does not exist here, so the entry's presence must be enough.
    test::makeFolder(sysfs / "eth0/device");
    test::makeSymlink("../../devices/x", sysfs / "wlan0/device");
    // Gives lo a device entry too, so that its loopback flag is what excludes it.
    test::makeFolder(sysfs / "lo/device");
    const unsigned running = IFF_UP | IFF_RUNNING | IFF_BROADCAST;
    // An interface counts only when it is both up and running and has a device entry; br0 and
    // veth1 fail for want of the entry. The name ".." leads to a folder that exists, yet must not
    // be counted.
    const struct {
        const char* name;
        unsigned flags;
        bool counted;
    } cases[]{
        {"eth0", running, true},
        {"wlan0", running, true},
        {"eth0", IFF_UP, false},
        {"eth0", IFF_RUNNING, false},
        {"lo", running | IFF_LOOPBACK, false},
        {"br0", running, false},
        {"veth1", running, false},
        {"tun0", running | IFF_POINTOPOINT, false},
        {"missing", running, false},
        {"..", running, false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(counters::isPhysicalInterface(sysfs.path(), testCase.name, testCase.flags),
                  testCase.counted)
            << testCase.name << " " << testCase.flags;
    }
}

TEST(NativeSystemCounters, MemoryFromMeminfo) {
    // Used memory is total minus available, 16000 - 4000 = 12000 kB, turned into bytes; MemFree
    // plays no part.
    const auto both =
        counters::parseMemory("MemTotal:       16000 kB\nMemFree: 1 kB\nMemAvailable:    4000 kB\n");
    EXPECT_EQ(both.total, 16'000u * 1024);
    EXPECT_EQ(both.used, 12'000u * 1024);
    // More available than total gives 0 used; a plain unsigned subtraction would wrap to a huge
    // number.
    const auto capped = counters::parseMemory("MemTotal: 10 kB\nMemAvailable: 20 kB\n");
    EXPECT_EQ(capped.used, 0u);
    const auto noAvailable = counters::parseMemory("MemTotal: 10 kB\nMemFree: 2 kB\n");
    EXPECT_EQ(noAvailable.total, 10'240u);
    // Without MemAvailable the used amount stays unknown, and MemFree does not stand in for it.
    EXPECT_EQ(noAvailable.used, std::nullopt);
    const auto none = counters::parseMemory("MemFree: 2 kB\n");
    EXPECT_EQ(none.total, std::nullopt);
    EXPECT_EQ(none.used, std::nullopt);
    const auto real = counters::memory();
    EXPECT_TRUE(real.total && real.used);
}

TEST(NativeSystemCounters, ProcessNames) {
    EXPECT_EQ(counters::processName("/usr/bin/bash", "bash", 5), "bash");
    // Linux appends " (deleted)" to the link of a running program whose file was removed; the
    // suffix goes, the blank inside the name stays.
    EXPECT_EQ(counters::processName("/tmp/old tool (deleted)", "old", 5), "old tool");
    // A path without a last component falls back to the command name, and an empty command name
    // falls back to the pid.
    EXPECT_EQ(counters::processName("/", "init", 1), "init");
    EXPECT_EQ(counters::processName(std::nullopt, "kworker/0:1", 9), "kworker/0:1");
    EXPECT_EQ(counters::processName(std::nullopt, "", 123), "PID 123");
}

TEST(NativeSystemCounters, ReadsProcessesAndCountsTheVanished) {
    // The blanks and parentheses would break a parser that splits the stat record at blanks or
    // stops at the first closing parenthesis.
    Child named(false, "a b) (c");
    // The child renames itself after the fork; on a loaded machine that can take a while.
    for (const auto deadline = std::chrono::steady_clock::now() + 60s;
         platform::ProcessEntry::open(named.pid()).status().name != "a b) (c" &&
         std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(5ms);
    }
    // Exits at once and is reaped below, which leaves a pid that no longer belongs to a process.
    const pid_t gonePid = ::fork();
    if (gonePid == 0) {
        ::_exit(0);
    }
    ::waitpid(gonePid, nullptr, 0);
    // Only the vanished process counts as a failure; 0 and -4 are no process ids and are passed
    // over silently. The counters keep the order of the request.
    const auto reading = counters::readProcesses({::getpid(), named.pid(), gonePid, 0, -4});
    EXPECT_EQ(reading.failures, 1);
    ASSERT_EQ(reading.counters.size(), 2u);
    const auto& self = reading.counters[0];
    EXPECT_EQ(self.pid, ::getpid());
    EXPECT_EQ(self.name, "sorvel_system_tests");
    EXPECT_GT(self.residentBytes.value_or(0), 0u);
    EXPECT_TRUE(self.cpuNanoseconds);
    EXPECT_GT(self.start, 0u);
    // The child runs the test program's image but its command name holds blanks and
    // parentheses, which the stat record keeps inside the outer parentheses.
    EXPECT_EQ(reading.counters[1].pid, named.pid());
    const auto status = platform::ProcessEntry::open(named.pid()).status();
    EXPECT_EQ(status.name, "a b) (c");
    // Both readings must agree on the start time, which stays fixed for a process's whole life.
    EXPECT_EQ(status.startTicks, reading.counters[1].start);
    EXPECT_GT(status.residentPages, 0u);
    const auto ids = counters::processIDs();
    ASSERT_TRUE(ids);
    EXPECT_NE(std::find(ids->begin(), ids->end(), ::getpid()), ids->end());
}

TEST(NativeSystemCounters, ABusyChildShowsItsShareOverTwoSamples) {
    Child busy(true);
    SystemStatusSampler sampler(nullptr);
    // Empty both when the child is not in the sample and when its share is not known yet.
    const auto shareOf = [&](const SystemCounterSample& sample) -> std::optional<double> {
        for (const auto& record : sample.processes) {
            if (record.id == busy.pid()) {
                return record.cpuPercent;
            }
        }
        return std::nullopt;
    };
    // The child's own tick counts around the two samples are the truth the share is
    // held against: on a loaded machine a busy child may get well under one core.
    const auto ticks = [&] {
        const auto status = platform::ProcessEntry::open(busy.pid()).status();
        return status.userTicks + status.systemTicks;
    };
    // The tick readings lie just inside the two samples, so they cover almost the same span as the
    // sampler's interval.
    const auto first = sampler.sample();
    const auto ticksBefore = ticks();
    // A share needs the difference between two samples, so the first one cannot have any.
    EXPECT_EQ(shareOf(first), std::nullopt);
    std::this_thread::sleep_for(1s);
    const auto ticksAfter = ticks();
    const auto second = sampler.sample();
    ASSERT_TRUE(second.sampleInterval);
    // Ticks become seconds through the clock rate, then a percentage of one core: 90 ticks at 100
    // per second over 1 second give 90.
    const double truth = static_cast<double>(ticksAfter - ticksBefore) * 100.0 /
                         static_cast<double>(::sysconf(_SC_CLK_TCK)) / *second.sampleInterval;
    // If the child hardly ran, the comparison below would say nothing, so the test stops here.
    ASSERT_GT(truth, 5.0) << "the busy child did not run";
    // The margin of 15 points allows for the gap between tick readings and samples, and for the
    // coarse ticks.
    EXPECT_NEAR(shareOf(second).value_or(0), truth, 15.0);
    EXPECT_TRUE(second.cpuPercent);
    EXPECT_EQ(second.warnings[0], "Сеть: активные физические интерфейсы; VPN и loopback не учитываются.");
    EXPECT_EQ(second.warnings[1], "GPU и температура недоступны через текущий публичный источник.");
}

} // namespace
} // namespace sorvel::native_system_counters_test
