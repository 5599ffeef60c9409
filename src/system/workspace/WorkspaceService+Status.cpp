/*
 * Builds the system status report and condenses the power source's text into one line. status()
 * takes the sampler's counters first, then power, memory and the home volume, gathering warnings
 * in that order. The power text and its warning are cached in members guarded by m_mutex, which is
 * released while the source is read. parsePower splits its input with pieces and trimmedLine; both
 * return views, so the text must outlive them, while the final description is an owned string.
 */
#include <charconv>
#include <chrono>

#include <core/model/PercentText.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <platform/BootClock.hpp>
#include <system/workspace/NativeSystemCounters.hpp>
#include <system/workspace/WorkspaceService+Folders.hpp>
#include <system/workspace/WorkspaceService.hpp>

namespace sorvel {

namespace {

// The power source is read at most once per this many seconds of uptime.
constexpr double powerRefreshSeconds = 30;

constexpr std::string_view undetermined = "Источник питания не удалось определить по системному отчёту.";
constexpr std::string_view memoryUnavailable = "Использование памяти недоступно.";

std::string_view trimmedLine(std::string_view line) {
    const auto first = line.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = line.find_last_not_of(" \t\r\n\v\f");
    return line.substr(first, last - first + 1);
}

// Keeps empty pieces: "a;;b" gives "a", "", "b", and an empty text gives one empty piece. When no
// separator is left, find returns npos, min cuts it to the text's size, and start then moves past
// the size and ends the loop.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

double bootUptime() {
    return std::chrono::duration<double>(platform::BootClock::now().time_since_epoch()).count();
}

} // namespace

// Reads strictly: an unknown source, charge or state gives nullopt rather than a partial line. For
// example, "Now drawing from 'Battery Power'" followed by "-InternalBattery-0 (id=1) 85%;
// discharging; 3:10" gives "От батареи · 85" and the percent suffix.
std::optional<std::string> WorkspaceService::parsePower(std::string_view text) {
    std::vector<std::string_view> lines;
    for (const std::string_view raw : pieces(text, '\n')) {
        if (const std::string_view line = trimmedLine(raw); !line.empty()) {
            lines.push_back(line);
        }
    }
    if (lines.empty() || !lines[0].starts_with("Now drawing from ")) {
        return std::nullopt;
    }
    std::string source;
    if (lines[0] == "Now drawing from 'AC Power'") {
        source = "От сети";
    } else if (lines[0] == "Now drawing from 'Battery Power'") {
        source = "От батареи";
    } else {
        return std::nullopt;
    }
    // Starting at the second line is valid because the list was found non-empty above. Only the
    // first matching battery is described.
    const auto battery = std::find_if(lines.begin() + 1, lines.end(), [](std::string_view line) {
        return line.starts_with("-InternalBattery-");
    });
    // A machine without an internal battery is no error: the source alone is the answer.
    if (battery == lines.end()) {
        return source;
    }
    std::vector<std::string_view> parts;
    for (const std::string_view part : pieces(*battery, ';')) {
        if (const std::string_view trimmed = trimmedLine(part); !trimmed.empty()) {
            parts.push_back(trimmed);
        }
    }
    if (parts.size() < 2) {
        return std::nullopt;
    }
    // The charge is the last word of the first part, so "-InternalBattery-0 (id=1) 85%" leaves
    // "85%".
    const auto lastBlank = parts[0].find_last_of(" \t");
    std::string_view token = lastBlank == std::string_view::npos ? parts[0] : parts[0].substr(lastBlank + 1);
    if (!token.ends_with('%')) {
        return std::nullopt;
    }
    token.remove_suffix(1);
    // One sign at most: the reading below takes a "-" of its own, so a "+" goes only
    // before a digit.
    if (token.starts_with('+')) {
        token.remove_prefix(1);
        if (token.starts_with('-')) {
            return std::nullopt;
        }
    }
    // Every character must belong to the number: "85x" stops early and is refused, "-5" parses but
    // falls below 0, and a number too large for int sets the error. A lone "%" leaves an empty
    // token, refused as well.
    int percent = -1;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), percent);
    if (token.empty() || error != std::errc() || end != token.data() + token.size() || percent < 0 ||
        percent > 100) {
        return std::nullopt;
    }
    // The state must match exactly. "discharging" is accepted without a suffix, since the source
    // already tells it.
    std::string suffix;
    if (parts[1] == "charged") {
        suffix = " · Заряжен";
    } else if (parts[1] == "charging") {
        suffix = " · Заряжается";
    } else if (parts[1] != "discharging") {
        return std::nullopt;
    }
    return source + " · " + std::to_string(percent) + std::string(percentSuffix) + suffix;
}

SystemStatusReport WorkspaceService::status() {
    // The sampler is its own actor; the service's lock is not held while it reads.
    SystemCounterSample sample = m_sampler.sample();
    std::vector<std::string> warnings = std::move(sample.warnings);

    const double uptime = m_sources.uptime ? m_sources.uptime() : bootUptime();
    std::unique_lock lock(m_mutex);
    // After a refresh at uptime 100, a call at 129.9 uses the cache and one at 130 reads again. A
    // failed reading counts as a refresh too, so its warning is repeated until the interval has
    // passed.
    if (!m_cachedPowerAt || uptime - *m_cachedPowerAt >= powerRefreshSeconds) {
        // Stored before the reading, so that a report made meanwhile finds a fresh
        // cache with neither text nor warning.
        m_cachedPowerAt = uptime;
        m_cachedPower.reset();
        m_cachedPowerWarning.reset();
        lock.unlock();
        std::optional<std::string> power;
        std::optional<std::string> warning;
        try {
            // Two failures are told apart: a report that came but did not parse gets the fixed
            // text, while an exception passes on its own cause.
            power = parsePower(m_power->report());
            if (!power) {
                warning = std::string(undetermined);
            }
        } catch (const std::exception& error) {
            warning = "Питание недоступно: " + std::string(error.what());
        }
        lock.lock();
        m_cachedPower = std::move(power);
        m_cachedPowerWarning = std::move(warning);
    }
    // Copied while the lock is held, because another call may reset the cache as soon as it is
    // released.
    const std::optional<std::string> power = m_cachedPower;
    if (m_cachedPowerWarning) {
        warnings.push_back(*m_cachedPowerWarning);
    }
    lock.unlock();

    const NativeSystemCounters::Memory memory =
        m_sources.memory ? m_sources.memory() : NativeSystemCounters::memory();
    if (!memory.used) {
        warnings.emplace_back(memoryUnavailable);
    }
    const workspaceFolders::VolumeCapacity volume =
        workspaceFolders::volume(m_sources.homeFolder.value_or(currentHomeFolder()));

    SystemStatusReport report;
    report.sampleInterval = sample.sampleInterval;
    report.cpuPercent = sample.cpuPercent;
    report.memoryUsed = memory.used;
    report.memoryTotal = memory.total;
    report.diskCapacity = volume.total;
    report.diskAvailable = volume.available;
    report.networkReceivedPerSecond = sample.networkReceivedPerSecond;
    report.networkSentPerSecond = sample.networkSentPerSecond;
    report.powerDescription = power;
    report.processes = std::move(sample.processes);
    report.warnings = std::move(warnings);
    // Taken last, so the date marks when the readings were finished, not when they began.
    report.date = std::chrono::system_clock::now();
    return report;
}

} // namespace sorvel
