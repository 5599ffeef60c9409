#pragma once

// The machine's counters as Linux gives them: CPU ticks from /proc/stat, the
// processes of /proc, byte counters of the physical interfaces from /proc/net/dev
// and memory from /proc/meminfo. Readers never throw: what cannot be read is left
// out and noted. The parsers take the file texts, so that fixtures can stand in for
// the files.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <system/workspace/SystemStatusSampler.hpp>

namespace sorvel::NativeSystemCounters {

inline constexpr std::string_view networkNote =
    "Сеть: активные физические интерфейсы; VPN и loopback не учитываются.";
inline constexpr std::string_view sensorsNote =
    "GPU и температура недоступны через текущий публичный источник.";

// One snapshot of every counter; the uptime is read last.
SystemCounterSnapshot read();

// user, system, idle, nice of the first "cpu " line: system holds irq, softirq and
// steal, idle holds iowait. guest and guest_nice are already inside user and nice.
std::optional<std::vector<std::uint64_t>> parseCpuTicks(std::string_view procStat);

// Every interface of /proc/net/dev with its received and sent bytes.
std::optional<std::map<std::string, NetworkCounter>> parseNetworkDevices(std::string_view procNetDev);

// A physical interface that carries traffic: up and running, not loopback, and
// backed by a device (`<sysfsNet>/<name>/device` exists), which bridges, veth, tun
// and the other virtual interfaces are not.
bool isPhysicalInterface(const std::string& sysfsNet, const std::string& name, unsigned flags);

// The counters of the physical interfaces; nil when the list cannot be read.
std::optional<std::map<std::string, NetworkCounter>> networkCounters();

struct ProcessReading {
    std::vector<ProcessCounter> counters;
    // Processes that could not be read: gone between listing and reading, or not
    // visible to this user.
    int failures = 0;
};

// The numeric entries of /proc; nil when /proc cannot be listed.
std::optional<std::vector<pid_t>> processIDs();
ProcessReading readProcesses(const std::vector<pid_t>& pids);

// The display name: the executable's file name (" (deleted)" dropped), else the
// process's command name, else "PID " and the number.
std::string processName(std::optional<std::string> executablePath, std::string_view commandName, pid_t pid);

struct Memory {
    std::optional<std::uint64_t> used;
    std::optional<std::uint64_t> total;
};

// total MemTotal, used MemTotal - MemAvailable (at most total); without
// MemAvailable used is nil, without MemTotal both are.
Memory parseMemory(std::string_view meminfo);
Memory memory();

} // namespace sorvel::NativeSystemCounters
