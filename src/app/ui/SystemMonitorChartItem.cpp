/*
 * Draws a resource's history as a chart and supplies the texts of the tooltip over it. The setters
 * store a value, emit its signal and ask for a repaint; paint() then computes the whole geometry
 * afresh from the current points and size. Hovering stores only the index of the nearest point,
 * and the tooltip getters look it up among the current points at each call. hoverChanged therefore
 * also goes out when the history or the resource changes, not just when the pointer moves.
 */
#include <QHoverEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <cmath>

#include <app/presentation/system/SystemMonitorChart.hpp>
#include <app/ui/QtText.hpp>
#include <app/ui/SystemMonitorChartItem.hpp>

namespace sorvel {

namespace {

QPen pen(const ChartStroke& stroke, QColor color) {
    // The two opacities multiply: a colour at 0.5 under a stroke of 0.5 is drawn at 0.25.
    color.setAlphaF(static_cast<float>(color.alphaF() * stroke.opacity));
    QPen made(color);
    made.setWidthF(stroke.width);
    made.setCapStyle(stroke.cap == ChartStroke::Cap::round ? Qt::RoundCap : Qt::FlatCap);
    made.setJoinStyle(stroke.join == ChartStroke::Join::round ? Qt::RoundJoin : Qt::MiterJoin);
    made.setMiterLimit(stroke.miterLimit);
    if (!stroke.dashes.empty()) {
        made.setDashPattern(QList<qreal>(stroke.dashes.begin(), stroke.dashes.end()));
    }
    return made;
}

// Each polyline needs at least one point, since front() of an empty one is undefined. It becomes a
// path of its own, so joins and dashes run on through its points while nothing links it to the
// next polyline.
void strokeLines(QPainter& painter, const std::vector<ChartPolyline>& lines, const QPen& linePen) {
    painter.setPen(linePen);
    painter.setBrush(Qt::NoBrush);
    for (const ChartPolyline& line : lines) {
        QPainterPath path;
        path.moveTo(line.front().x, line.front().y);
        for (std::size_t index = 1; index < line.size(); ++index) {
            path.lineTo(line[index].x, line[index].y);
        }
        painter.drawPath(path);
    }
}

} // namespace

SystemMonitorChartItem::SystemMonitorChartItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // Without this the item receives none of the hover events handled below.
    setAcceptHoverEvents(true);
    setAntialiasing(true);
}

void SystemMonitorChartItem::paint(QPainter* painter) {
    const double chartWidth = width();
    const double chartHeight = height();
    // A total that is zero, negative or not a number gives no fixed top. The cap of 1.8e19 lies
    // just below 2^64 (about 1.845e19); converting a double beyond that range to the integer type
    // is undefined.
    const std::optional<std::uint64_t> fixedTop =
        m_total > 0 ? std::optional(static_cast<std::uint64_t>(std::min(m_total, 1.8e19))) : std::nullopt;
    const ChartGeometry geometry =
        SystemMonitorChart::geometry(m_resource, points(), fixedTop, chartWidth, chartHeight);
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The geometry lies inside already; the clip keeps the pens' widths in too.
    painter->setClipRect(QRectF(0, 0, chartWidth, chartHeight));
    // The grid's pen is thinner than a pixel, whose dashes the raster painter would
    // count in pixels: its dashes are drawn one by one, solid.
    ChartStroke grid = SystemMonitorChart::gridStroke();
    // The runs are computed while the stroke still has its dashes; clearing them afterwards makes
    // the pen solid. One set of runs serves every grid line, as all span the same width.
    const auto runs = SystemMonitorChart::dashRuns(chartWidth, grid);
    grid.dashes.clear();
    painter->setPen(pen(grid, m_gridColor));
    for (const double y : geometry.gridY) {
        for (const auto& [from, to] : runs) {
            painter->drawLine(QPointF(from, y), QPointF(to, y));
        }
    }
    // Both series share one colour and differ only by stroke; the sent lines come second and so
    // lie on top.
    strokeLines(*painter, geometry.value, pen(SystemMonitorChart::valueStroke(), m_color));
    strokeLines(*painter, geometry.sent, pen(SystemMonitorChart::sentStroke(), m_color));
}

void SystemMonitorChartItem::setHistory(QObject* history) {
    // An object of another type casts to null, so passing one clears the history just as null
    // does.
    auto* series = qobject_cast<SystemStatusHistorySeries*>(history);
    if (series == m_history) {
        return;
    }
    // The old series would otherwise go on triggering repaints of a chart that no longer shows it.
    if (m_history) {
        disconnect(m_history, nullptr, this, nullptr);
    }
    m_history = series;
    if (m_history) {
        connect(m_history, &SystemStatusHistorySeries::changed, this,
                &SystemMonitorChartItem::historyUpdated);
        // A series deleted elsewhere must refresh the item too, or its last picture would stay on
        // the screen.
        connect(m_history, &QObject::destroyed, this, &SystemMonitorChartItem::historyUpdated);
    }
    emit historyChanged();
    historyUpdated();
}

QString SystemMonitorChartItem::resourceName() const {
    return qText(rawValue(m_resource));
}

void SystemMonitorChartItem::setResourceName(const QString& name) {
    const std::optional<SystemMonitorResource> resource =
        fromRawValue<SystemMonitorResource>(name.toStdString());
    // An unknown name is ignored and the current resource stays.
    if (!resource || *resource == m_resource) {
        return;
    }
    m_resource = *resource;
    emit resourceChanged();
    // The tooltip's value text depends on the resource, so it has to be read again even though the
    // hovered index is the same.
    emit hoverChanged();
    update();
}

void SystemMonitorChartItem::setColor(const QColor& color) {
    // Comparing first keeps a binding that yields the same colour again from signalling and
    // repainting; the other setters do likewise.
    if (color != m_color) {
        m_color = color;
        emit colorChanged();
        update();
    }
}

void SystemMonitorChartItem::setGridColor(const QColor& color) {
    if (color != m_gridColor) {
        m_gridColor = color;
        emit gridColorChanged();
        update();
    }
}

void SystemMonitorChartItem::setTotal(double total) {
    if (total != m_total) {
        m_total = total;
        emit totalChanged();
        update();
    }
}

bool SystemMonitorChartItem::tooltipVisible() const {
    return hoveredPoint() != nullptr;
}

QString SystemMonitorChartItem::tooltipTime() const {
    const SystemStatusHistoryPoint* point = hoveredPoint();
    return point ? qText(SystemMonitorPresentation::time(point->date)) : QString();
}

QString SystemMonitorChartItem::tooltipValue() const {
    const SystemStatusHistoryPoint* point = hoveredPoint();
    return point ? qText(sorvel::tooltipValue(m_resource, *point)) : QString();
}

QString SystemMonitorChartItem::accessibilityLabel() const {
    return qText(SystemMonitorPresentation::texts::historyLabelPrefix) + qText(title(m_resource));
}

void SystemMonitorChartItem::hoverAt(double x) {
    // The position is passed as a fraction of the width: 30 in a chart 120 wide is 0.25. The floor
    // of 1 avoids a division by zero while the item has no width.
    const std::optional<std::size_t> index =
        SystemMonitorPresentation::nearestHistoryIndex(points(), x / std::max(width(), 1.0));
    // Moves that stay nearest to the same point emit nothing, so the tooltip's texts are not
    // rebuilt for each event.
    if (index != m_hoveredIndex) {
        m_hoveredIndex = index;
        emit hoverChanged();
    }
}

void SystemMonitorChartItem::hoverLeft() {
    if (m_hoveredIndex) {
        m_hoveredIndex.reset();
        emit hoverChanged();
    }
}

void SystemMonitorChartItem::hoverEnterEvent(QHoverEvent* event) {
    hoverAt(event->position().x());
}

void SystemMonitorChartItem::hoverMoveEvent(QHoverEvent* event) {
    hoverAt(event->position().x());
}

void SystemMonitorChartItem::hoverLeaveEvent(QHoverEvent*) {
    hoverLeft();
}

// The span is a view of the series' points, not a copy, so callers fetch it anew for each use
// instead of keeping it.
std::span<const SystemStatusHistoryPoint> SystemMonitorChartItem::points() const {
    if (const SystemStatusHistorySeries* series = m_history.data()) {
        return series->points();
    }
    return {};
}

const SystemStatusHistoryPoint* SystemMonitorChartItem::hoveredPoint() const {
    const std::span<const SystemStatusHistoryPoint> shown = points();
    // The history may have become shorter since the pointer moved: index 5 with four points left
    // gives null, which hides the tooltip and empties its texts.
    if (!m_hoveredIndex || *m_hoveredIndex >= shown.size()) {
        return nullptr;
    }
    return &shown[*m_hoveredIndex];
}

// Runs when the series changes or is destroyed, and directly from setHistory.
void SystemMonitorChartItem::historyUpdated() {
    // The index stays: the tooltip now names whichever point sits there.
    emit hoverChanged();
    update();
}

} // namespace sorvel
