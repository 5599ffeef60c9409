#pragma once

// The machine's cumulative counters and the rates between two readings. Load and
// rates are differences, so the sampler keeps the previous snapshot and turns the
// pair into one sample. An actor: one sample at a time, each against the one
// before it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <system/workspace/WorkspaceModels.hpp>

namespace sorvel {

struct ProcessCounter {
    // Always above 0.
    std::int32_t pid = 0;
    std::string name;
    // The start of the process in clock ticks since boot; with `pid` it names one
    // process across readings.
    std::uint64_t start = 0;
    // User and system CPU time; nil when the sum does not fit.
    std::optional<std::uint64_t> cpuNanoseconds;
    std::optional<std::uint64_t> residentBytes;

    bool operator==(const ProcessCounter&) const = default;
};

// The cumulative byte counters of one interface (64-bit here: no wrap at 4 GiB).
struct NetworkCounter {
    std::uint64_t received = 0;
    std::uint64_t sent = 0;

    bool operator==(const NetworkCounter&) const = default;
};

struct SystemCounterSnapshot {
    // Seconds since boot, sleep included; read after every other counter.
    double uptime = 0;
    // user, system, idle, nice; nil when the CPU counters could not be read.
    std::optional<std::vector<std::uint64_t>> hostTicks;
    // In the order the process list returned them; empty when it was unavailable.
    std::vector<ProcessCounter> processes;
    // Nil when the interface list was unavailable.
    std::optional<std::map<std::string, NetworkCounter>> network;
    std::vector<std::string> warnings;
};

struct SystemCounterSample {
    // Nil without a previous snapshot or outside 0 < interval <= 10 s.
    std::optional<double> sampleInterval;
    std::optional<double> cpuPercent;
    std::vector<WorkspaceProcessRecord> processes;
    // Both present or both nil.
    std::optional<std::uint64_t> networkReceivedPerSecond;
    std::optional<std::uint64_t> networkSentPerSecond;
    std::vector<std::string> warnings;
};

// Where a snapshot comes from, so that a test can hand the sampler its own.
class SystemCounterReading {
public:
    virtual ~SystemCounterReading() = default;
    virtual SystemCounterSnapshot read() = 0;
};

class SystemStatusSampler {
public:
    // Without `counters` the machine's own are read.
    explicit SystemStatusSampler(std::shared_ptr<SystemCounterReading> counters = nullptr);

    // Reads the counters and samples them against the previous reading.
    SystemCounterSample sample();
    // Samples `current` against the previous snapshot and keeps it as the new one.
    SystemCounterSample sample(SystemCounterSnapshot current);

private:
    SystemCounterSample sampleLocked(const std::unique_lock<std::mutex>& lock, SystemCounterSnapshot current);

    const std::shared_ptr<SystemCounterReading> m_counters;
    std::mutex m_mutex;
    // guarded by m_mutex
    std::optional<SystemCounterSnapshot> m_previous;
};

} // namespace sorvel
