/*
 * Turns pairs of counter snapshots into CPU, process and network rates. Each sample call stores
 * its snapshot as the base for the next one, so the first call has no rates. A mutex guards that
 * shared snapshot. Where two snapshots cannot be compared, the rate is left empty instead of being
 * guessed.
 */
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include <system/workspace/NativeSystemCounters.hpp>
#include <system/workspace/SystemStatusSampler.hpp>

namespace sorvel {

namespace {

// Snapshots further apart than this give no rates, since the average would say little about the
// present.
constexpr double longestInterval = 10;
constexpr std::size_t tickCount = 4;
constexpr std::size_t idleIndex = 2;

class MachineCounters final : public SystemCounterReading {
public:
    SystemCounterSnapshot read() override { return NativeSystemCounters::read(); }
};

// Load is the share of ticks that were not idle: deltas of 30, 10, 50 and 10 make a total of 100
// with 50 idle, so 50 percent.
std::optional<double> cpuLoad(const SystemCounterSnapshot& previous, const SystemCounterSnapshot& current) {
    if (!previous.hostTicks || !current.hostTicks || previous.hostTicks->size() != tickCount ||
        current.hostTicks->size() != tickCount) {
        return std::nullopt;
    }
    double deltas[tickCount];
    double total = 0;
    for (std::size_t index = 0; index < tickCount; ++index) {
        const std::uint64_t now = (*current.hostTicks)[index];
        const std::uint64_t before = (*previous.hostTicks)[index];
        // The ticks are unsigned, so subtracting from a smaller value would wrap to a huge delta.
        if (now < before) {
            return std::nullopt;
        }
        deltas[index] = static_cast<double>(now - before);
        total += deltas[index];
    }
    if (total <= 0) {
        return std::nullopt;
    }
    const double percent = (total - deltas[idleIndex]) / total * 100;
    if (std::isnan(percent) || percent < 0) {
        return 0.0;
    }
    return std::min(percent, 100.0);
}

// CPU time of 0.5 s within 2 s gives 25 percent. There is no cap at 100, because threads on
// several cores can use more time than has passed.
std::optional<double> processShare(const ProcessCounter& current, const ProcessCounter* previous,
                                   double interval) {
    // A pid can be reused, so the start must match too; otherwise a new process would be measured
    // against an old one.
    if (previous == nullptr || previous->start != current.start || !previous->cpuNanoseconds ||
        !current.cpuNanoseconds || *current.cpuNanoseconds < *previous->cpuNanoseconds) {
        return std::nullopt;
    }
    const double share =
        static_cast<double>(*current.cpuNanoseconds - *previous->cpuNanoseconds) / (interval * 1e9) * 100;
    if (!std::isfinite(share)) {
        return std::nullopt;
    }
    return share;
}

// Both rates or neither; no wrap correction: a counter that went back gives none.
void networkRates(const SystemCounterSnapshot& previous, const SystemCounterSnapshot& current,
                  double interval, SystemCounterSample& sample) {
    // Equal sizes, together with the lookup of each name below, mean that both snapshots hold the
    // same interfaces. One that came or went would distort the sums.
    if (!previous.network || !current.network || current.network->empty() ||
        previous.network->size() != current.network->size()) {
        return;
    }
    double received = 0;
    double sent = 0;
    for (const auto& [name, now] : *current.network) {
        const auto before = previous.network->find(name);
        if (before == previous.network->end() || now.received < before->second.received ||
            now.sent < before->second.sent) {
            return;
        }
        received += static_cast<double>(now.received - before->second.received);
        sent += static_cast<double>(now.sent - before->second.sent);
    }
    const double receivedRate = received / interval;
    const double sentRate = sent / interval;
    // Converting a double of 2^64 or more to a 64-bit unsigned integer is undefined, so such rates
    // are dropped before the cast.
    constexpr double limit = 18446744073709551616.0; // 2^64
    const auto usable = [](double rate) {
        return std::isfinite(rate) && rate >= 0 && rate < limit;
    };
    if (usable(receivedRate) && usable(sentRate)) {
        sample.networkReceivedPerSecond = static_cast<std::uint64_t>(receivedRate);
        sample.networkSentPerSecond = static_cast<std::uint64_t>(sentRate);
    }
}

} // namespace

SystemStatusSampler::SystemStatusSampler(std::shared_ptr<SystemCounterReading> counters)
    : m_counters(counters ? std::move(counters) : std::make_shared<MachineCounters>()) {
}

SystemCounterSample SystemStatusSampler::sample() {
    // Locked before the read, so that concurrent callers store their snapshots in the order they
    // were taken.
    std::unique_lock lock(m_mutex);
    return sampleLocked(lock, m_counters->read());
}

SystemCounterSample SystemStatusSampler::sample(SystemCounterSnapshot current) {
    std::unique_lock lock(m_mutex);
    return sampleLocked(lock, std::move(current));
}

// The unused lock parameter makes callers show that they hold the mutex.
SystemCounterSample SystemStatusSampler::sampleLocked(const std::unique_lock<std::mutex>& /*lock*/,
                                                      SystemCounterSnapshot current) {
    // The base is replaced even when no rate can be given, so after a long pause the next call can
    // measure again.
    const std::optional<SystemCounterSnapshot> previous = std::exchange(m_previous, current);
    SystemCounterSample result;
    result.warnings = current.warnings;

    std::optional<double> interval;
    if (previous) {
        const double difference = current.uptime - previous->uptime;
        // Uptimes of 100 and 102.5 give an interval of 2.5; 100 and 115 give none. The lower bound
        // also keeps zero out of the divisions.
        if (difference > 0 && difference <= longestInterval) {
            interval = difference;
        }
    }
    result.sampleInterval = interval;
    if (interval) {
        result.cpuPercent = cpuLoad(*previous, current);
    }
    // The pointers refer to entries of previous, which stays alive and unchanged until this method
    // returns.
    std::unordered_map<std::int32_t, const ProcessCounter*> before;
    if (previous) {
        before.reserve(previous->processes.size());
        for (const auto& counter : previous->processes) {
            before[counter.pid] = &counter;
        }
    }
    result.processes.reserve(current.processes.size());
    for (const auto& counter : current.processes) {
        std::optional<double> share;
        if (interval) {
            const auto found = before.find(counter.pid);
            share = processShare(counter, found == before.end() ? nullptr : found->second, *interval);
        }
        // Every current process is listed, with an empty share when it has no usable predecessor.
        result.processes.push_back({counter.pid, counter.name, share, counter.residentBytes, counter.start});
    }
    if (interval) {
        networkRates(*previous, current, *interval, result);
    }
    return result;
}

} // namespace sorvel
