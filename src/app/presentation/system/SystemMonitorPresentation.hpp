#pragma once

// The status screen's resources and what it says of them: the four tiles (CPU,
// memory, free space, network receive rate) with their titles, symbols, accent
// colours and value texts, the detail pane's secondary figure, subtitle and scale
// label, the chart value of a history point, the time of day of a sample, the
// hover lookup and the tooltip's texts, and the texts of the screen's header and
// method disclosure. Pure functions over the published report and history.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <app/presentation/common/ColorPair.hpp>
#include <app/presentation/system/SystemStatusHistory.hpp>
#include <core/model/Date.hpp>
#include <core/model/RawValue.hpp>
#include <system/workspace/WorkspaceModels.hpp>

namespace sorvel {

enum class SystemMonitorResource { cpu, memory, disk, network };
template <>
struct EnumCases<SystemMonitorResource> {
    static constexpr std::array all{SystemMonitorResource::cpu, SystemMonitorResource::memory,
                                    SystemMonitorResource::disk, SystemMonitorResource::network};
};
std::string_view rawValue(SystemMonitorResource resource);

std::string_view title(SystemMonitorResource resource);
// A symbol name of the icon table.
std::string_view symbol(SystemMonitorResource resource);
// Disk and network share one colour.
ColorPair accent(SystemMonitorResource resource);
// The line under the detail pane's value.
std::string_view subtitle(SystemMonitorResource resource);

// The resource's figure of the report: the CPU percentage, used memory, free space
// or the receive rate with "/с"; "Недоступно" without a report or the figure.
std::string value(SystemMonitorResource resource, const std::optional<SystemStatusReport>& report);

// What a tile and the detail pane's large value show: "Измеряем…" without a report,
// and for CPU while the sample has neither an interval nor a percentage (the first
// sample has nothing to compare with); else value().
std::string tileValue(SystemMonitorResource resource, const std::optional<SystemStatusReport>& report);

// Right of the detail pane's value: "из <total>" for memory and disk, "↑ <send
// rate>/с" for network; none for CPU.
std::optional<std::string> secondaryValue(SystemMonitorResource resource,
                                          const std::optional<SystemStatusReport>& report);

// The chart's value of a point: a finite CPU percentage, or the byte figure (bytes
// per second for network) as a double; none when the point lacks it.
std::optional<double> historyValue(SystemMonitorResource resource, const SystemStatusHistoryPoint& point);

// The fixed top of the chart's scale: memory total or disk capacity; none for CPU
// and network, and without a report.
std::optional<std::uint64_t> chartTotal(SystemMonitorResource resource,
                                        const std::optional<SystemStatusReport>& report);

// The label above the chart: "100 %", the total, or "Скорость · Б/с".
std::string scaleText(SystemMonitorResource resource, const std::optional<SystemStatusReport>& report);

// The chart is drawn once at least two points have a chart value.
bool showsChart(SystemMonitorResource resource, std::span<const SystemStatusHistoryPoint> history);

// The second line of the hover tooltip: "Нет данных" without a value; the CPU
// percentage; else the value held to 0…2^63, made a whole byte count and written as
// number, space and unit ("/с" after it for network).
std::string tooltipValue(SystemMonitorResource resource, const SystemStatusHistoryPoint& point);

namespace SystemMonitorPresentation {

// The time of day of a sample in the local time zone, 24-hour, "09:05:07";
// "Недоступно" for a date the calendar cannot hold.
std::string time(Date date);

// The point nearest in time to the position `fraction` (0 the first date, 1 the
// last; held to 0…1) of the history's span (at least one second); on a tie the
// earlier point. None for an empty history or a fraction that is not finite.
std::optional<std::size_t> nearestHistoryIndex(std::span<const SystemStatusHistoryPoint> history,
                                               double fraction);

// The tiles stand in 2 columns below this width of the content, in 4 from it on.
inline constexpr double wideTileWidth = 620;
int tileColumns(double contentWidth);

// The subtitle of the header: "Измеряем…" before the first sample, else
// "Измерено " and the time of the report.
std::string measuredText(const std::optional<SystemStatusReport>& report);

// The pause button: its symbol, its text and its help, from whether sampling is
// enabled and whether the loop runs.
struct PauseButton {
    std::string_view symbol;
    std::string_view text;
    std::string_view help;

    bool operator==(const PauseButton&) const = default;
};
PauseButton pauseButton(bool monitoringEnabled, bool isLive);

// "Метод измерения и ограничения", with " · " and the number of the report's
// warnings when there are any.
std::string methodLabel(const std::optional<SystemStatusReport>& report);
// "Питание: " and the report's power description, or "Недоступно".
std::string powerLine(const std::optional<SystemStatusReport>& report);

namespace texts {
inline constexpr std::string_view measuring = "Измеряем…";
inline constexpr std::string_view noHistory = "История появится после нескольких измерений";
inline constexpr std::string_view noData = "Нет данных";
inline constexpr std::string_view networkLegend = "↓ Получение   ┄ ↑ Отправка";
inline constexpr std::string_view historyLabelPrefix = "История: ";
inline constexpr std::string_view method =
    "CPU системы измеряется между снимками: 100\u00A0% — все логические ядра. CPU процесса: 100\u00A0% "
    "соответствует одному ядру и может превышать 100\u00A0%. RSS процесса нельзя суммировать как "
    "физическую память приложений. Диск показывает место, не I/O. Сеть — активные физические "
    "интерфейсы всей системы, без VPN и loopback; это не трафик отдельных процессов.";
} // namespace texts

} // namespace SystemMonitorPresentation

} // namespace sorvel
