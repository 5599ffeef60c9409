#pragma once

// The history chart of the status screen as plain geometry: the scale, the three
// dashed grid lines, the value line and, for network, the dashed send line, each
// as polylines in the chart's own coordinates (x to the right, y down, the chart
// W × H). The painted item only strokes what it is given.
//
// A point's x is its time since the first point over the history's span (at least
// one second), its y its value over the scale, a value above the scale at the top
// and a negative one at the bottom. A point without a value breaks its line. Every
// polyline is clipped to the chart: when the wall clock was set back, later points
// lie far left of the chart (or far right of it), and only the part of the line
// inside is drawn. A polyline holds at least two points.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <app/presentation/system/SystemMonitorPresentation.hpp>

namespace sorvel {

struct ChartPoint {
    double x = 0;
    double y = 0;

    bool operator==(const ChartPoint&) const = default;
};

using ChartPolyline = std::vector<ChartPoint>;

// How a line is stroked. Dashes are in pen widths: the grid's 3 on, 4 off at width
// 0.5 is {6, 8}. (The raster painter counts the dashes of a pen thinner than one
// pixel in pixels, so the painted item lays out such dashes itself: dashRuns().)
struct ChartStroke {
    enum class Cap { flat, round };
    enum class Join { miter, round };

    double width = 1;
    Cap cap = Cap::flat;
    Join join = Join::miter;
    double miterLimit = 10;
    std::vector<double> dashes; // empty: solid
    double opacity = 1;

    bool operator==(const ChartStroke&) const = default;
};

struct ChartGeometry {
    double maximum = 1;
    // Top, middle and bottom, across the whole width.
    std::vector<double> gridY;
    std::vector<ChartPolyline> value;
    // Network only: the send rate on the same scale.
    std::vector<ChartPolyline> sent;

    bool operator==(const ChartGeometry&) const = default;
};

namespace SystemMonitorChart {

ChartStroke gridStroke();
ChartStroke valueStroke();
ChartStroke sentStroke();

// The top of the scale: 100 for CPU; a non-zero `total`; else the largest value
// (with network's largest send rate), at least 1.
double chartMaximum(SystemMonitorResource resource, std::span<const SystemStatusHistoryPoint> history,
                    std::optional<std::uint64_t> total);

// The drawn stretches [from, to) of a straight dashed line `length` long, from its
// start; the whole line for a solid stroke.
std::vector<std::pair<double, double>> dashRuns(double length, const ChartStroke& stroke);

ChartGeometry geometry(SystemMonitorResource resource, std::span<const SystemStatusHistoryPoint> history,
                       std::optional<std::uint64_t> total, double width, double height);

} // namespace SystemMonitorChart

} // namespace sorvel
