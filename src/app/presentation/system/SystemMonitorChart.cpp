/*
 * Converts a resource's history into clipped polylines and supplies the strokes to draw them with.
 * geometry() fixes the scale through chartMaximum(), builds a Frame from the history's dates and
 * the chart's size, and hands it to polylines(). That maps each point with position(), joins
 * neighbouring points into segments and passes them to addSegment(), which clips them and extends
 * or starts a line. dashRuns() stands apart and splits a length into its drawn stretches.
 */
#include <algorithm>
#include <cmath>
#include <functional>

#include <app/presentation/system/SystemMonitorChart.hpp>

namespace sorvel::SystemMonitorChart {

namespace {

// The mapping from dates and values to coordinates. position() divides by `span` and `maximum`, so
// both must stay above zero; geometry() ensures it.
struct Frame {
    Date first;
    double span = 1;
    double maximum = 1;
    double width = 0;
    double height = 0;
};

std::optional<ChartPoint> position(const Frame& frame, Date date, std::optional<double> value) {
    if (!value) {
        return std::nullopt;
    }
    // With a span of 120 s and a width of 600, a point 60 s after the first lands at 300. A date
    // before the first gives a negative x, which is left for clipping.
    const double x = frame.width * std::chrono::duration<double>(date - frame.first).count() / frame.span;
    const double ratio = *value / frame.maximum;
    // Only y is limited here. A value of 150 on a scale of 100 has ratio 1.5, held to 1, so y is
    // 0, the top edge.
    const double y = ratio >= 0 ? frame.height * (1 - std::min(ratio, 1.0)) : frame.height;
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return std::nullopt;
    }
    return ChartPoint{x, y};
}

// Liang–Barsky: the part of the segment a–b inside the chart, as the fractions of
// its length where it enters and leaves; none when it misses the chart.
std::optional<std::pair<double, double>> clipped(ChartPoint a, ChartPoint b, double width, double height) {
    // The whole segment is kept at first, and each edge can only narrow it. For a.x = -50, b.x =
    // 50 and width 100, the left edge raises `enter` to 0.5 and the right edge leaves `leave` at
    // 1.
    double enter = 0;
    double leave = 1;
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const auto edge = [&](double p, double q) {
        // The segment runs parallel to this edge, so there is no crossing to divide for: it lies
        // wholly on the inner side or misses the chart.
        if (p == 0) {
            return q >= 0;
        }
        const double t = q / p;
        if (p < 0) {
            enter = std::max(enter, t);
        } else {
            leave = std::min(leave, t);
        }
        return enter <= leave;
    };
    if (edge(-dx, a.x) && edge(dx, width - a.x) && edge(-dy, a.y) && edge(dy, height - a.y)) {
        return std::pair{enter, leave};
    }
    return std::nullopt;
}

// The point at t of the segment, held to the chart against rounding at its edge.
ChartPoint along(ChartPoint a, ChartPoint b, double t, double width, double height) {
    // Unclipped ends are returned exactly, without arithmetic, so neighbouring segments share
    // identical points.
    if (t == 0) {
        return a;
    }
    if (t == 1) {
        return b;
    }
    return {std::clamp(a.x + (b.x - a.x) * t, 0.0, width), std::clamp(a.y + (b.y - a.y) * t, 0.0, height)};
}

// Adds the segment a–b, clipped, to the polylines: it continues the last one when
// it starts where that one ends, else it starts a new one.
void addSegment(std::vector<ChartPolyline>& lines, bool& continuing, ChartPoint a, ChartPoint b, double width,
                double height) {
    const auto part = clipped(a, b, width, height);
    if (!part) {
        continuing = false;
        return;
    }
    const ChartPoint from = along(a, b, part->first, width, height);
    const ChartPoint to = along(a, b, part->second, width, height);
    // `continuing` is true only after a point was added to the last line, so `lines` is not empty
    // below. When it holds and the segment starts inside, `from` is already that line's last point
    // and must not be added twice.
    if (!continuing || part->first != 0) {
        lines.push_back({from});
    }
    lines.back().push_back(to);
    // A segment cut short left the chart, so the next one has to start a new line where it comes
    // back in.
    continuing = part->second == 1;
}

std::vector<ChartPolyline>
polylines(const Frame& frame, std::span<const SystemStatusHistoryPoint> history,
          const std::function<std::optional<double>(const SystemStatusHistoryPoint&)>& value) {
    std::vector<ChartPolyline> lines;
    std::optional<ChartPoint> previous;
    bool continuing = false;
    for (const SystemStatusHistoryPoint& point : history) {
        const std::optional<ChartPoint> current = position(frame, point.date, value(point));
        if (current && previous) {
            addSegment(lines, continuing, *previous, *current, frame.width, frame.height);
        } else {
            continuing = false;
        }
        // Stored even when empty: a gap must also keep the next point from being joined to the one
        // before the gap. A point with gaps on both sides therefore draws nothing.
        previous = current;
    }
    return lines;
}

} // namespace

ChartStroke gridStroke() {
    return {0.5, ChartStroke::Cap::flat, ChartStroke::Join::miter, 10, {6, 8}, 1};
}

ChartStroke valueStroke() {
    return {2, ChartStroke::Cap::round, ChartStroke::Join::round, 10, {}, 1};
}

ChartStroke sentStroke() {
    // Dashes are multiples of the width, so this is 4 on and 3 off.
    return {2, ChartStroke::Cap::flat, ChartStroke::Join::miter, 10, {2, 1.5}, 0.65};
}

std::vector<std::pair<double, double>> dashRuns(double length, const ChartStroke& stroke) {
    std::vector<std::pair<double, double>> runs;
    if (!(length > 0) || !std::isfinite(length)) {
        return runs;
    }
    double period = 0;
    for (const double dash : stroke.dashes) {
        period += std::max(dash, 0.0) * stroke.width;
    }
    // Without a positive period the loop below would never advance; this also covers a stroke with
    // no dashes, whose size would be a zero divisor there.
    if (!(period > 0)) {
        runs.emplace_back(0, length);
        return runs;
    }
    double at = 0;
    // Even entries are drawn and odd ones skipped. For the grid stroke and a length of 10, the
    // runs are 0 to 3 and 7 to 10.
    for (std::size_t index = 0; at < length; index = (index + 1) % stroke.dashes.size()) {
        const double next = at + std::max(stroke.dashes[index], 0.0) * stroke.width;
        if (index % 2 == 0 && next > at) {
            runs.emplace_back(at, std::min(next, length));
        }
        at = next;
    }
    return runs;
}

double chartMaximum(SystemMonitorResource resource, std::span<const SystemStatusHistoryPoint> history,
                    std::optional<std::uint64_t> total) {
    if (resource == SystemMonitorResource::cpu) {
        return 100;
    }
    if (total && *total != 0) {
        return static_cast<double>(*total);
    }
    double sent = 0;
    std::optional<double> largest;
    for (const SystemStatusHistoryPoint& point : history) {
        if (resource == SystemMonitorResource::network && point.networkSentPerSecond) {
            sent = std::max(sent, static_cast<double>(*point.networkSentPerSecond));
        }
        if (const std::optional<double> value = historyValue(resource, point)) {
            largest = largest ? std::max(*largest, *value) : *value;
        }
    }
    if (largest && *largest >= 1) {
        return std::max(sent, *largest);
    }
    // The floor of 1 keeps the scale usable as a divisor when the history is empty or all zeros.
    return std::max(sent, 1.0);
}

ChartGeometry geometry(SystemMonitorResource resource, std::span<const SystemStatusHistoryPoint> history,
                       std::optional<std::uint64_t> total, double width, double height) {
    ChartGeometry result;
    result.maximum = chartMaximum(resource, history, total);
    result.gridY = {0, height / 2, height};
    // A chart without area (not laid out yet) has nothing inside to draw.
    if (history.empty() || !(width > 0 && height > 0) || !std::isfinite(width) || !std::isfinite(height)) {
        return result;
    }
    Frame frame;
    frame.first = history.front().date;
    // The minimum of one second avoids dividing by zero for a single point, and by a negative span
    // when the last date precedes the first.
    frame.span = std::max(std::chrono::duration<double>(history.back().date - frame.first).count(), 1.0);
    frame.maximum = result.maximum;
    frame.width = width;
    frame.height = height;
    result.value = polylines(frame, history, [resource](const SystemStatusHistoryPoint& point) {
        return historyValue(resource, point);
    });
    if (resource == SystemMonitorResource::network) {
        result.sent = polylines(frame, history, [](const SystemStatusHistoryPoint& point) {
            return point.networkSentPerSecond
                       ? std::optional(static_cast<double>(*point.networkSentPerSecond))
                       : std::nullopt;
        });
    }
    return result;
}

} // namespace sorvel::SystemMonitorChart
