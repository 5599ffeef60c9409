/*
 * Collects CPU, process, network and memory figures from Linux's /proc, with getifaddrs and
 * /sys/class/net to pick out the network interfaces. read() assembles a snapshot from the first
 * three, while memory() is a separate entry point. The parsers work on text alone and split it
 * into views, so that text must outlive the views. A missing file, a malformed number or an
 * arithmetic overflow travels upwards as an empty optional, and read() turns an absent group into
 * a warning while the other groups still get filled.
 */
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/model/RussianCount.hpp>
#include <platform/BootClock.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/DirectoryStream.hpp>
#include <platform/Error.hpp>
#include <platform/ProcessEntry.hpp>
#include <platform/SystemCall.hpp>
#include <system/workspace/NativeSystemCounters.hpp>

namespace sorvel::NativeSystemCounters {

namespace {

constexpr std::size_t procFileLimit = 1 << 20;
constexpr std::string_view deletedSuffix = " (deleted)";

// Turns the platform layer's exceptions into an empty result, so callers handle a missing file
// like any other absent value.
std::optional<std::string> readProcFile(const std::string& path) {
    try {
        const UniqueFd fd = platform::openPath(path, O_RDONLY | O_CLOEXEC);
        std::string text = platform::readUpTo(fd.get(), procFileLimit);
        // Text of more than 1,048,576 bytes counts as unreadable and is not parsed.
        if (text.size() > procFileLimit) {
            return std::nullopt;
        }
        return text;
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Accepts only a whole field of decimal digits: "12x", "-1", an empty field and a value above 64
// bits all give nothing.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// The blank-separated fields of one line.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start < line.size()) {
        start = line.find_first_not_of(" \t", start);
        if (start == std::string_view::npos) {
            break;
        }
        // The last field has no blank after it; min turns the npos of that search into the end of
        // the line.
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        result.push_back(line.substr(start, end - start));
        start = end;
    }
    return result;
}

// A final line break adds no empty line, but empty lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b". The views point into `text`.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// The builtin reports overflow instead of letting the sum wrap round to a small, plausible number.
std::optional<std::uint64_t> checkedSum(std::initializer_list<std::uint64_t> values) {
    std::uint64_t sum = 0;
    for (const std::uint64_t value : values) {
        if (__builtin_add_overflow(sum, value, &sum)) {
            return std::nullopt;
        }
    }
    return sum;
}

std::optional<std::uint64_t> checkedProduct(std::uint64_t one, std::uint64_t other) {
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(one, other, &product)) {
        return std::nullopt;
    }
    return product;
}

// Clock ticks in nanoseconds, exact for any tick rate.
std::optional<std::uint64_t> ticksToNanoseconds(std::uint64_t ticks, std::uint64_t perSecond) {
    // Whole seconds and the remainder are scaled apart, because multiplying all ticks at once
    // would overflow much sooner. 250 ticks at 100 per second give 2 × 1,000,000,000 plus 50 ×
    // 1,000,000,000 / 100, together 2,500,000,000. `perSecond` must not be 0; readProcesses checks
    // that.
    const auto whole = checkedProduct(ticks / perSecond, 1'000'000'000);
    const std::uint64_t rest = (ticks % perSecond) * 1'000'000'000 / perSecond;
    if (!whole) {
        return std::nullopt;
    }
    return checkedSum({*whole, rest});
}

// Interface flags as the kernel reports them with its operational state
// (IFF_RUNNING), which /sys/class/net/<name>/flags leaves out.
std::optional<std::map<std::string, unsigned>> interfaceFlags() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::map<std::string, unsigned> flags;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs lists an interface once for each address and may leave the address null. The
        // packet entry describes the link itself, so an interface without an IP address is found
        // as well.
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_PACKET &&
            entry->ifa_name != nullptr) {
            flags[entry->ifa_name] = entry->ifa_flags;
        }
    }
    ::freeifaddrs(list);
    return flags;
}

} // namespace

std::optional<std::vector<std::uint64_t>> parseCpuTicks(std::string_view procStat) {
    for (const std::string_view line : lines(procStat)) {
        // The blank in the prefix matters: it selects the total over all processors and passes
        // over "cpu0", "cpu1" and so on.
        if (!line.starts_with("cpu ")) {
            continue;
        }
        const auto values = fields(line.substr(4));
        // Eight columns are needed; later ones are ignored. Too few, or one that is no number,
        // rejects the text, since a partial total would mislead.
        if (values.size() < 8) {
            return std::nullopt;
        }
        std::uint64_t parsed[8];
        for (std::size_t index = 0; index < 8; ++index) {
            const auto value = number(values[index]);
            if (!value) {
                return std::nullopt;
            }
            parsed[index] = *value;
        }
        // user nice system idle iowait irq softirq steal
        const auto system = checkedSum({parsed[2], parsed[5], parsed[6], parsed[7]});
        const auto idle = checkedSum({parsed[3], parsed[4]});
        if (!system || !idle) {
            return std::nullopt;
        }
        // The order differs from the file's: nice moves to the end. "cpu  100 5 40 800 20 3 2 1"
        // gives system 40+3+2+1 = 46 and idle 800+20 = 820, so the result is 100, 46, 820, 5.
        return std::vector<std::uint64_t>{parsed[0], *system, *idle, parsed[1]};
    }
    return std::nullopt;
}

std::optional<std::map<std::string, NetworkCounter>> parseNetworkDevices(std::string_view procNetDev) {
    std::map<std::string, NetworkCounter> counters;
    for (const std::string_view line : lines(procNetDev)) {
        // The two heading lines hold no ":"; a name may hold anything but ":", "/"
        // and white space, "|" included, and the counters are plain numbers, so the
        // name ends at the last ":".
        const std::size_t colon = line.rfind(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const auto names = fields(line.substr(0, colon));
        const auto values = fields(line.substr(colon + 1));
        // One malformed interface line rejects the whole table, so a caller never takes a partial
        // list for a complete one.
        if (names.size() != 1 || values.size() < 16) {
            return std::nullopt;
        }
        const auto received = number(values[0]);
        // Eight receive columns come before the transmit columns, and each group starts with its
        // bytes: hence indexes 0 and 8.
        const auto sent = number(values[8]);
        if (!received || !sent) {
            return std::nullopt;
        }
        counters[std::string(names[0])] = {*received, *sent};
    }
    return counters;
}

bool isPhysicalInterface(const std::string& sysfsNet, const std::string& name, unsigned flags) {
    constexpr unsigned upAndRunning = IFF_UP | IFF_RUNNING;
    // Both flags must be set, so they are compared with the mask and not merely tested for
    // non-zero. The name becomes a path component below; a slash, "." or ".." would make the
    // lookup leave the interface's own directory.
    if ((flags & upAndRunning) != upAndRunning || (flags & IFF_LOOPBACK) != 0 || name.empty() ||
        name.find('/') != std::string::npos || name == "." || name == "..") {
        return false;
    }
    const std::string device = sysfsNet + "/" + name + "/device";
    // The entry is a link into the device tree; its presence is what counts.
    struct stat status {};
    return ::lstat(device.c_str(), &status) == 0;
}

std::optional<std::map<std::string, NetworkCounter>> networkCounters() {
    const auto flags = interfaceFlags();
    const auto text = readProcFile("/proc/net/dev");
    if (!flags || !text) {
        return std::nullopt;
    }
    auto all = parseNetworkDevices(*text);
    if (!all) {
        return std::nullopt;
    }
    std::map<std::string, NetworkCounter> physical;
    for (const auto& [name, counter] : *all) {
        const auto found = flags->find(name);
        // The flags and the table are read one after the other, so an interface can appear in
        // between; without flags it is left out.
        if (found != flags->end() && isPhysicalInterface("/sys/class/net", name, found->second)) {
            physical[name] = counter;
        }
    }
    // An empty map means the lists were read but no interface qualified, which differs from the
    // empty optional above.
    return physical;
}

std::optional<std::vector<pid_t>> processIDs() {
    try {
        const UniqueFd proc = platform::openPath("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        platform::DirectoryStream stream = platform::DirectoryStream::over(proc.get());
        std::vector<pid_t> pids;
        while (const auto name = stream.next()) {
            pid_t pid = 0;
            const auto [end, error] = std::from_chars(name->data(), name->data() + name->size(), pid);
            // The whole name must be a positive number, which drops entries such as "self" and
            // "meminfo".
            if (error == std::errc() && end == name->data() + name->size() && pid > 0) {
                pids.push_back(pid);
            }
        }
        return pids;
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::string processName(std::optional<std::string> executablePath, std::string_view commandName, pid_t pid) {
    if (executablePath) {
        std::string_view path = *executablePath;
        // Linux adds this suffix to the link target once the running executable has been unlinked:
        // "/usr/bin/tool (deleted)" becomes "tool".
        if (path.ends_with(deletedSuffix)) {
            path.remove_suffix(deletedSuffix.size());
        }
        const std::size_t slash = path.rfind('/');
        const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
        // A path that ends in a slash leaves nothing here, and the command name is tried next.
        if (!last.empty()) {
            return std::string(last);
        }
    }
    if (!commandName.empty()) {
        return std::string(commandName);
    }
    return "PID " + std::to_string(pid);
}

// Reads each process on its own, so the result may hold fewer counters than `pids`. Non-positive
// ids are skipped without counting as failures.
ProcessReading readProcesses(const std::vector<pid_t>& pids) {
    // sysconf returns -1 on failure; the checks below then leave out the figure that depends on
    // the value, but keep the process.
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    ProcessReading reading;
    reading.counters.reserve(pids.size());
    for (const pid_t pid : pids) {
        if (pid <= 0) {
            continue;
        }
        // The try covers a single process: one that exits between listing and reading adds to
        // `failures` and the loop goes on. The counter is stored last, so no half-filled entry
        // remains.
        try {
            const platform::ProcessEntry entry = platform::ProcessEntry::open(pid);
            const platform::ProcessEntry::Status status = entry.status();
            ProcessCounter counter;
            counter.pid = pid;
            // The start time is kept beside the pid because Linux reuses pids; the pair tells a
            // new process from an old one with the same number.
            counter.start = status.startTicks;
            if (ticksPerSecond > 0) {
                if (const auto ticks = checkedSum({status.userTicks, status.systemTicks})) {
                    counter.cpuNanoseconds =
                        ticksToNanoseconds(*ticks, static_cast<std::uint64_t>(ticksPerSecond));
                }
            }
            if (pageSize > 0) {
                counter.residentBytes =
                    checkedProduct(status.residentPages, static_cast<std::uint64_t>(pageSize));
            }
            counter.name = processName(entry.executablePath(), status.name, pid);
            reading.counters.push_back(std::move(counter));
        } catch (const Error&) {
            ++reading.failures;
        }
    }
    return reading;
}

SystemCounterSnapshot read() {
    SystemCounterSnapshot snapshot;
    // These two notes are present in each snapshot, whatever succeeds; warnings about failures
    // follow them.
    snapshot.warnings = {std::string(networkNote), std::string(sensorsNote)};

    const auto stat = readProcFile("/proc/stat");
    snapshot.hostTicks = stat ? parseCpuTicks(*stat) : std::nullopt;
    if (!snapshot.hostTicks) {
        snapshot.warnings.emplace_back("Загрузка CPU недоступна.");
    }

    const auto pids = processIDs();
    // An empty list is treated like an unreadable one, since a usable /proc would show at least
    // the calling process.
    if (!pids || pids->empty()) {
        snapshot.warnings.emplace_back("Список процессов недоступен.");
    } else {
        ProcessReading reading = readProcesses(*pids);
        snapshot.processes = std::move(reading.counters);
        if (reading.failures > 0) {
            snapshot.warnings.push_back(
                "Не удалось прочитать " +
                russianCount(static_cast<long long>(reading.failures), counted::processes) +
                ": завершены или доступ ограничен системой.");
        }
    }

    snapshot.network = networkCounters();
    // No qualifying interface gives the same warning as a failed read, but the snapshot still
    // keeps the two cases apart.
    if (!snapshot.network || snapshot.network->empty()) {
        snapshot.warnings.emplace_back("Счётчики физических сетевых интерфейсов недоступны.");
    }

    snapshot.uptime = std::chrono::duration<double>(platform::BootClock::now().time_since_epoch()).count();
    return snapshot;
}

Memory parseMemory(std::string_view meminfo) {
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> available;
    for (const std::string_view line : lines(meminfo)) {
        const auto values = fields(line);
        // Only lines of name, number and "kB" count, which passes over entries without a unit,
        // such as the huge page counts.
        if (values.size() != 3 || values[2] != "kB") {
            continue;
        }
        const auto kibibytes = number(values[1]);
        if (!kibibytes) {
            continue;
        }
        if (values[0] == "MemTotal:") {
            // If the conversion to bytes overflows, the value is empty and is treated below as if
            // the line were absent.
            total = checkedProduct(*kibibytes, 1024);
        } else if (values[0] == "MemAvailable:") {
            available = checkedProduct(*kibibytes, 1024);
        }
    }
    if (!total) {
        return {};
    }
    if (!available) {
        return {std::nullopt, total};
    }
    // Capping the available amount at the total keeps the unsigned subtraction from wrapping. 1000
    // kB in total with 400 kB available gives 1,024,000 - 409,600 = 614,400 bytes used; with 1200
    // kB available it gives 0.
    return {*total - std::min(*available, *total), total};
}

Memory memory() {
    const auto text = readProcFile("/proc/meminfo");
    // An unreadable file gives the same result as one without MemTotal: both values empty.
    return text ? parseMemory(*text) : Memory{};
}

} // namespace sorvel::NativeSystemCounters
