/*
 * Supplies the texts, symbols, accent colours and chart figures of the status screen for each
 * monitored resource. The functions at namespace level switch on the resource and read the latest
 * report or one history point; those in SystemMonitorPresentation format times, find the history
 * point under a chart position and word the controls. historyValue() is the shared source for
 * history: showsChart() and tooltipValue() both go through it, so they agree on which points have
 * data. A missing report is ordinary input throughout, standing for the time before the first
 * measurement.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/presentation/system/SystemMonitorPresentation.hpp>
#include <app/presentation/system/SystemStatusPresentation.hpp>

namespace sorvel {

namespace {

constexpr std::string_view unavailable = "Недоступно";

std::string bytesText(std::uint64_t count) {
    return ByteSizePresentation::joined(ByteSizePresentation::parts(count));
}

// Returns before the unit is added, so the word for a missing rate never carries "/с".
std::string rateText(std::optional<std::uint64_t> rate) {
    if (!rate) {
        return std::string(unavailable);
    }
    return sizeText(rate) + "/с";
}

// Keeps absence as absence instead of turning it into zero. Counts above 2^53 may be rounded,
// since a double has 53 bits of precision.
std::optional<double> asDouble(std::optional<std::uint64_t> value) {
    if (!value) {
        return std::nullopt;
    }
    return static_cast<double>(*value);
}

// Signed: negative when `to` is earlier than `from`, so callers that need a distance take the
// absolute value.
double secondsBetween(Date from, Date to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

std::string_view rawValue(SystemMonitorResource resource) {
    switch (resource) {
    case SystemMonitorResource::cpu:
        return "cpu";
    case SystemMonitorResource::memory:
        return "memory";
    case SystemMonitorResource::disk:
        return "disk";
    case SystemMonitorResource::network:
        return "network";
    }
    // The switches over the resource have no default, so a compiler can point out a missing case
    // when an enumerator is added. A value outside the enumerators is undefined behaviour here.
    std::unreachable();
}

std::string_view title(SystemMonitorResource resource) {
    switch (resource) {
    case SystemMonitorResource::cpu:
        return "CPU";
    case SystemMonitorResource::memory:
        return "Память";
    case SystemMonitorResource::disk:
        return "Диск";
    case SystemMonitorResource::network:
        return "Сеть";
    }
    std::unreachable();
}

std::string_view symbol(SystemMonitorResource resource) {
    switch (resource) {
    case SystemMonitorResource::cpu:
        return "cpu";
    case SystemMonitorResource::memory:
        return "memorychip";
    case SystemMonitorResource::disk:
        return "internaldrive";
    case SystemMonitorResource::network:
        return "network";
    }
    std::unreachable();
}

ColorPair accent(SystemMonitorResource resource) {
    switch (resource) {
    case SystemMonitorResource::cpu:
        return {0x2463D4, 0x80CAFF};
    case SystemMonitorResource::memory:
        return {0x7157AC, 0xC6B1F0};
    case SystemMonitorResource::disk:
    // Disk and network share one accent, so colour alone does not tell them apart.
    case SystemMonitorResource::network:
        return {0x1C7B6C, 0x8ADBBD};
    }
    std::unreachable();
}

std::string_view subtitle(SystemMonitorResource resource) {
    switch (resource) {
    case SystemMonitorResource::cpu:
        return "Загрузка всей системы · 100\u00A0% — все логические ядра";
    case SystemMonitorResource::memory:
        return "Использованная системная память";
    case SystemMonitorResource::disk:
        return "Свободное место · том домашней папки, не скорость I/O";
    case SystemMonitorResource::network:
        return "Получение · физические интерфейсы всей системы";
    }
    std::unreachable();
}

std::string value(SystemMonitorResource resource, const std::optional<SystemStatusReport>& report) {
    switch (resource) {
    case SystemMonitorResource::cpu:
        return SystemStatusPresentation::percent(report ? report->cpuPercent : std::nullopt);
    case SystemMonitorResource::memory:
        return metricSize(report ? report->memoryUsed : std::nullopt);
    case SystemMonitorResource::disk:
        // The disk figure is free space, not used space, unlike memory. historyValue() reads the
        // same field, so the tile and the chart agree and the line falls as the disk fills up.
        return metricSize(report ? report->diskAvailable : std::nullopt);
    case SystemMonitorResource::network:
        return rateText(report ? report->networkReceivedPerSecond : std::nullopt);
    }
    std::unreachable();
}

std::string tileValue(SystemMonitorResource resource, const std::optional<SystemStatusReport>& report) {
    if (!report) {
        return std::string(SystemMonitorPresentation::texts::measuring);
    }
    // A CPU load without a sample interval is still being measured, so it is not reported as
    // missing. Once there is an interval, an absent percentage goes through value() like any other
    // figure.
    if (resource == SystemMonitorResource::cpu && !report->sampleInterval && !report->cpuPercent) {
        return std::string(SystemMonitorPresentation::texts::measuring);
    }
    return value(resource, report);
}

std::optional<std::string> secondaryValue(SystemMonitorResource resource,
                                          const std::optional<SystemStatusReport>& report) {
    switch (resource) {
    case SystemMonitorResource::cpu:
        return std::nullopt;
    case SystemMonitorResource::memory:
        return "из " + metricSize(report ? report->memoryTotal : std::nullopt);
    case SystemMonitorResource::disk:
        return "из " + metricSize(report ? report->diskCapacity : std::nullopt);
    case SystemMonitorResource::network:
        return "↑ " + rateText(report ? report->networkSentPerSecond : std::nullopt);
    }
    std::unreachable();
}

std::optional<double> historyValue(SystemMonitorResource resource, const SystemStatusHistoryPoint& point) {
    switch (resource) {
    case SystemMonitorResource::cpu:
        // A NaN or infinite load is treated as no data, so it breaks the chart line and gets the
        // no-data tooltip instead of spoiling the arithmetic.
        if (point.cpuPercent && std::isfinite(*point.cpuPercent)) {
            return point.cpuPercent;
        }
        return std::nullopt;
    case SystemMonitorResource::memory:
        return asDouble(point.memoryUsed);
    case SystemMonitorResource::disk:
        return asDouble(point.diskAvailable);
    case SystemMonitorResource::network:
        return asDouble(point.networkReceivedPerSecond);
    }
    std::unreachable();
}

// Only memory and disk have a total to scale against. CPU needs none because its scale is fixed at
// 100, and network has no upper limit, so chartMaximum() takes the largest rate in the history.
std::optional<std::uint64_t> chartTotal(SystemMonitorResource resource,
                                        const std::optional<SystemStatusReport>& report) {
    if (!report) {
        return std::nullopt;
    }
    switch (resource) {
    case SystemMonitorResource::memory:
        return report->memoryTotal;
    case SystemMonitorResource::disk:
        return report->diskCapacity;
    case SystemMonitorResource::cpu:
    case SystemMonitorResource::network:
        return std::nullopt;
    }
    std::unreachable();
}

std::string scaleText(SystemMonitorResource resource, const std::optional<SystemStatusReport>& report) {
    switch (resource) {
    case SystemMonitorResource::cpu:
        return "100\u00A0%";
    case SystemMonitorResource::memory:
        return metricSize(report ? report->memoryTotal : std::nullopt);
    case SystemMonitorResource::disk:
        return metricSize(report ? report->diskCapacity : std::nullopt);
    case SystemMonitorResource::network:
        // Network has no total to name, so the label gives the unit of the scale instead of its
        // top value.
        return "Скорость · Б/с";
    }
    std::unreachable();
}

bool showsChart(SystemMonitorResource resource, std::span<const SystemStatusHistoryPoint> history) {
    std::size_t withValue = 0;
    for (const SystemStatusHistoryPoint& point : history) {
        // The counter grows only when the point has a value, because && skips the increment
        // otherwise. The scan stops at the second such point, and the two need not be neighbours.
        if (historyValue(resource, point) && ++withValue == 2) {
            return true;
        }
    }
    return false;
}

std::string tooltipValue(SystemMonitorResource resource, const SystemStatusHistoryPoint& point) {
    const std::optional<double> chartValue = historyValue(resource, point);
    if (!chartValue) {
        return std::string(SystemMonitorPresentation::texts::noData);
    }
    if (resource == SystemMonitorResource::cpu) {
        return SystemStatusPresentation::percent(chartValue);
    }
    // 2^63 is exact as a double and fits the unsigned count; parts() holds it to the
    // largest signed count.
    constexpr double top = 9'223'372'036'854'775'808.0;
    // The cap keeps the cast below defined: the largest 64-bit count becomes 2^64 as a double,
    // which no longer fits the type it came from. The comparison also sends a negative value or
    // NaN to 0.
    const double held = *chartValue >= 0 ? std::min(*chartValue, top) : 0;
    std::string text = bytesText(static_cast<std::uint64_t>(held));
    if (resource == SystemMonitorResource::network) {
        text += "/с";
    }
    return text;
}

namespace SystemMonitorPresentation {

std::string time(Date date) {
    // Rounds down rather than towards zero, so half a second before the epoch becomes -1 and not
    // 0, and every displayed second covers a full second.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
    const auto clock = static_cast<std::time_t>(seconds);
    std::tm local{};
    // The comparison catches a count that does not survive conversion to a narrower time_t.
    // localtime_r returns null when the date cannot be expressed as calendar time, and it fills
    // the caller's struct, so no static buffer is shared between threads.
    if (static_cast<long long>(clock) != static_cast<long long>(seconds) || !localtime_r(&clock, &local)) {
        return std::string(unavailable);
    }
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::optional<std::size_t> nearestHistoryIndex(std::span<const SystemStatusHistoryPoint> history,
                                               double fraction) {
    if (history.empty() || !std::isfinite(fraction)) {
        return std::nullopt;
    }
    const Date first = history.front().date;
    // The same span as in SystemMonitorChart::geometry(), including the one-second minimum, so a
    // fraction of the chart's width means the same moment as the drawn x. Changing one without the
    // other would make the tooltip describe a different point from the one under the pointer.
    const double span = std::max(secondsBetween(first, history.back().date), 1.0);
    // A position outside the chart counts as its nearest edge.
    const double target = std::clamp(fraction, 0.0, 1.0) * span;
    std::size_t nearest = 0;
    double nearestDistance = std::abs(secondsBetween(first, history[0].date) - target);
    // Every point is checked because the dates need not ascend once the wall clock has been set
    // back, which rules out a binary search.
    for (std::size_t index = 1; index < history.size(); ++index) {
        const double distance = std::abs(secondsBetween(first, history[index].date) - target);
        // The strict comparison lets the earlier point win a tie. With points at 0, 10 and 20 s
        // and a fraction of 0.25, the target is 5 s, both first points are 5 s away, and index 0
        // stays.
        if (distance < nearestDistance) {
            nearest = index;
            nearestDistance = distance;
        }
    }
    return nearest;
}

int tileColumns(double contentWidth) {
    // A width of exactly wideTileWidth already gets four columns.
    return contentWidth < wideTileWidth ? 2 : 4;
}

std::string measuredText(const std::optional<SystemStatusReport>& report) {
    if (!report) {
        return std::string(texts::measuring);
    }
    return "Измерено " + time(report->date);
}

// `isLive` matters only while monitoring is enabled: it separates a running measurement from one
// that is waiting. The last text names what a click would do, not the current state.
PauseButton pauseButton(bool monitoringEnabled, bool isLive) {
    if (!monitoringEnabled) {
        return {"play.fill", "Пауза", "Продолжить измерения"};
    }
    return {"pause.fill", isLive ? "Обновляется" : "Ожидание", "Приостановить измерения"};
}

std::string methodLabel(const std::optional<SystemStatusReport>& report) {
    std::string label = "Метод измерения и ограничения";
    // The number of warnings is added only when there are some, so the label never ends in a zero.
    if (report && !report->warnings.empty()) {
        label += " · " + std::to_string(report->warnings.size());
    }
    return label;
}

std::string powerLine(const std::optional<SystemStatusReport>& report) {
    // Covers both a missing report and a report without a description; the dereferences below rely
    // on this check.
    const bool known = report && report->powerDescription;
    return "Питание: " + (known ? *report->powerDescription : std::string(unavailable));
}

} // namespace SystemMonitorPresentation

} // namespace sorvel
